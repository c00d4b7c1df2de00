#include "shell/picture_button.h"

#include <gdk/gdk.h>
#include <gtk/gtk.h>

#include "shell/picture_button_accessible.h"

namespace vitrel {

namespace {

void clickFromReader(void* widget) {
  if (auto* button = dynamic_cast<PictureButton*>(Glib::wrap(static_cast<GtkWidget*>(widget))))
    button->signal_clicked().emit();
}

}  // namespace

PictureButton::PictureButton(const Glib::RefPtr<Gdk::Pixbuf>& picture, const Glib::ustring& tooltip,
                             const Glib::RefPtr<Gdk::Cursor>& pointer)
    // A type of its own, so that its accessible kind is set for picture buttons only.
    : Glib::ObjectBase("VitrelPictureButton"), m_picture(picture), m_pointer(pointer) {
  gtk_widget_class_set_accessible_type(GTK_WIDGET_GET_CLASS(gobj()),
                                       PictureButtonAccessibleType(clickFromReader));
  set_tooltip_text(tooltip);
  set_can_focus(false);
  add_events(Gdk::BUTTON_PRESS_MASK | Gdk::BUTTON_RELEASE_MASK);
  showAtScale(get_scale_factor());
  property_scale_factor().signal_changed().connect([this] { showAtScale(get_scale_factor()); });
  add(m_image);
}

void PictureButton::showAtScale(int scale) {
  // Left to itself GTK would stretch the picture over a scaled screen with a smoothing filter,
  // blurring it into the bar around the button. Enlarged here pixel for pixel to the screen's
  // scale, it is drawn one to one: each pixel a square of whole device pixels, as the skin's.
  Glib::RefPtr<Gdk::Pixbuf> shown = m_picture;
  if (scale > 1) {
    shown = m_picture->scale_simple(m_picture->get_width() * scale, m_picture->get_height() * scale,
                                    Gdk::INTERP_NEAREST);
  }
  cairo_surface_t* surface = gdk_cairo_surface_create_from_pixbuf(shown->gobj(), scale, nullptr);
  gtk_image_set_from_surface(m_image.gobj(), surface);  // the image keeps its own reference
  cairo_surface_destroy(surface);
}

void PictureButton::setPointer(const Glib::RefPtr<Gdk::Cursor>& pointer) {
  m_pointer = pointer;
  if (get_realized()) get_window()->set_cursor(m_pointer);
}

void PictureButton::on_realize() {
  Gtk::EventBox::on_realize();
  get_window()->set_cursor(m_pointer);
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
