#pragma once
// Image1 ... Image8: a picture shown unscaled and borderless, with a tooltip and the hand
// pointer, that acts on a click.
#include <gdkmm/cursor.h>
#include <gdkmm/pixbuf.h>
#include <gtkmm/eventbox.h>
#include <gtkmm/image.h>

namespace vitrel {

class PictureButton : public Gtk::EventBox {
 public:
  PictureButton(const Glib::RefPtr<Gdk::Pixbuf>& picture, const Glib::ustring& tooltip,
                const Glib::RefPtr<Gdk::Cursor>& pointer);

  // A click is a left press and a release over the button, as on any push button: pressing,
  // sliding off and letting go does nothing.
  sigc::signal<void>& signal_clicked() { return m_clicked; }

  void setPointer(const Glib::RefPtr<Gdk::Cursor>& pointer);

 protected:
  void on_realize() override;
  bool on_button_press_event(GdkEventButton* event) override;
  bool on_button_release_event(GdkEventButton* event) override;

 private:
  void showAtScale(int scale);

  Glib::RefPtr<Gdk::Pixbuf> m_picture;
  Gtk::Image m_image;
  Glib::RefPtr<Gdk::Cursor> m_pointer;
  bool m_pressed = false;
  sigc::signal<void> m_clicked;
};

}  // namespace vitrel
