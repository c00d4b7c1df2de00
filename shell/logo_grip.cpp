#include "shell/logo_grip.h"

#include <gtk/gtk.h>

#include "shell/picture_button_accessible.h"

namespace vitrel {

namespace {

LogoGrip* gripOf(void* widget) {
  return dynamic_cast<LogoGrip*>(Glib::wrap(static_cast<GtkWidget*>(widget)));
}

void toggleFromReader(void* widget) {
  if (LogoGrip* grip = gripOf(widget)) grip->signal_toggle_asked().emit();
}

bool checkedForReader(void* widget) {
  LogoGrip* grip = gripOf(widget);
  return grip != nullptr && grip->on();
}

}  // namespace

LogoGrip::LogoGrip(const Glib::RefPtr<Gdk::Pixbuf>& lit)
    : Glib::ObjectBase("VitrelLogoGrip"),
      m_lit(Cairo::RefPtr<Cairo::Surface>(new Cairo::Surface(
          gdk_cairo_surface_create_from_pixbuf(lit->gobj(), 1, nullptr), true))) {
  gtk_widget_class_set_accessible_type(
      GTK_WIDGET_GET_CLASS(gobj()),
      ToggleButtonAccessibleType(kName, toggleFromReader, checkedForReader));
  // Drawn on the window's own surface, over the skin; its events come through an input-only
  // window of its own.
  set_visible_window(false);
  set_can_focus(false);
  set_size_request(lit->get_width(), lit->get_height());
  add_events(Gdk::BUTTON_PRESS_MASK | Gdk::BUTTON_RELEASE_MASK | Gdk::BUTTON_MOTION_MASK);
}

void LogoGrip::setOn(bool on) {
  if (on == m_on) return;
  m_on = on;
  queue_draw();
  if (auto accessible = get_accessible())
    atk_object_notify_state_change(accessible->gobj(), ATK_STATE_CHECKED, on);
}

bool LogoGrip::on_draw(const Cairo::RefPtr<Cairo::Context>& cr) {
  if (!m_on) return false;
  cr->set_source(m_lit, 0, 0);
  // Each pixel a square of whole device pixels on a scaled screen, as the skin beneath.
  cairo_pattern_set_filter(cairo_get_source(cr->cobj()), CAIRO_FILTER_NEAREST);
  cr->paint();
  return false;
}

}  // namespace vitrel
