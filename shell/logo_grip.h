#pragma once
// The word logo above the panel as a switch: while the window lets clicks through, the logo is
// the one part of it that still takes them (the grip), and it is drawn in its lit colours to
// show that the mode is on; a click on it ends the mode. A screen reader finds it as a toggle
// button, checked while clicks pass through, whose action flips it.
//
// It paints nothing while the mode is off: then the logo is bare skin, and presses on it are the
// window's own (the owner forwards them, as for the drag bar).
#include <cairomm/surface.h>
#include <gdkmm/pixbuf.h>
#include <gtkmm/eventbox.h>

namespace vitrel {

class LogoGrip : public Gtk::EventBox {
 public:
  // `lit` is the logo as drawn while the mode is on, with the size of the grip.
  explicit LogoGrip(const Glib::RefPtr<Gdk::Pixbuf>& lit);

  void setOn(bool on);
  bool on() const { return m_on; }

  // Asked to flip by a screen reader (from the main loop).
  sigc::signal<void>& signal_toggle_asked() { return m_toggleAsked; }

  static constexpr const char* kName = "Click-through";

 protected:
  bool on_draw(const Cairo::RefPtr<Cairo::Context>& cr) override;

 private:
  Cairo::RefPtr<Cairo::Surface> m_lit;
  bool m_on = false;
  sigc::signal<void> m_toggleAsked;
};

}  // namespace vitrel
