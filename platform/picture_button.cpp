#include "platform/picture_button.h"

#include <gdkmm/general.h>

namespace vitrel {

PictureButton::PictureButton(const Glib::RefPtr<Gdk::Pixbuf>& picture, const Glib::ustring& tooltip,
                             const Glib::RefPtr<Gdk::Cursor>& pointer)
    : m_picture(picture), m_pointer(pointer) {
  set_tooltip_text(tooltip);
  set_can_focus(false);
  add_events(Gdk::BUTTON_PRESS_MASK | Gdk::BUTTON_RELEASE_MASK);
  set_size_request(picture->get_width(), picture->get_height());
}

void PictureButton::setPointer(const Glib::RefPtr<Gdk::Cursor>& pointer) {
  m_pointer = pointer;
  if (get_realized()) get_window()->set_cursor(m_pointer);
}

void PictureButton::on_realize() {
  Gtk::EventBox::on_realize();
  get_window()->set_cursor(m_pointer);
}

bool PictureButton::on_draw(const Cairo::RefPtr<Cairo::Context>& cr) {
  Gtk::EventBox::on_draw(cr);  // the box's own background, behind a picture's clear pixels
  Gdk::Cairo::set_source_pixbuf(cr, m_picture, 0, 0);
  // On a scaled screen each picture pixel fills a square of whole device pixels, as the skin's
  // do, rather than being smeared into its neighbours and the bar around the button.
  cairo_pattern_set_filter(cairo_get_source(cr->cobj()), CAIRO_FILTER_NEAREST);
  cr->paint();
  return true;
}

bool PictureButton::on_button_press_event(GdkEventButton* event) {
  if (event->type == GDK_BUTTON_PRESS && event->button == GDK_BUTTON_PRIMARY) m_pressed = true;
  return true;  // presses on a button never reach the window behind it
}

bool PictureButton::on_button_release_event(GdkEventButton* event) {
  if (event->button != GDK_BUTTON_PRIMARY || !m_pressed) return true;
  m_pressed = false;
  const Gtk::Allocation size = get_allocation();
  if (event->x >= 0 && event->y >= 0 && event->x < size.get_width() &&
      event->y < size.get_height()) {
    m_clicked.emit();
  }
  return true;
}

}  // namespace vitrel
