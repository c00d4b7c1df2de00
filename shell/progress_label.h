#pragma once
// lblPro: the load percentage, dark grey Arial bold on the skin, sized to its caption. It sits
// in an input-only box so a press on it stays with it instead of reaching the window's bare
// surface behind (which would start a move).
#include <gtkmm/eventbox.h>
#include <gtkmm/label.h>

namespace vitrel {

class ProgressLabel : public Gtk::EventBox {
 public:
  ProgressLabel();
  void setCaption(const Glib::ustring& caption) { m_label.set_text(caption); }
  Glib::ustring caption() const { return m_label.get_text(); }

 protected:
  bool on_button_press_event(GdkEventButton* event) override;

 private:
  Gtk::Label m_label;
};

}  // namespace vitrel
