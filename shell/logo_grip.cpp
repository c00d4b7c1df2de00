#include "shell/logo_grip.h"

#include <gdk/gdk.h>
#include <gtk/gtk-a11y.h>
#include <gtk/gtk.h>

namespace vitrel {

namespace {

// The accessible kind: a toggle button named kName, its state read from the grip.
struct GripAccessible {
  GtkContainerAccessible parent;
};
struct GripAccessibleClass {
  GtkContainerAccessibleClass parent;
};

AtkObjectClass* g_parentClass = nullptr;

LogoGrip* gripOf(gpointer accessible) {
  GtkWidget* widget = gtk_accessible_get_widget(GTK_ACCESSIBLE(accessible));
  return widget ? dynamic_cast<LogoGrip*>(Glib::wrap(widget)) : nullptr;
}

void initialize(AtkObject* accessible, gpointer data) {
  g_parentClass->initialize(accessible, data);
  accessible->role = ATK_ROLE_TOGGLE_BUTTON;
}

const gchar* name(AtkObject* accessible) {
  if (const gchar* given = g_parentClass->get_name(accessible)) return given;
  return LogoGrip::kName;
}

AtkStateSet* refStateSet(AtkObject* accessible) {
  AtkStateSet* states = g_parentClass->ref_state_set(accessible);
  if (LogoGrip* grip = gripOf(accessible)) {
    atk_state_set_add_state(states, ATK_STATE_CHECKABLE);
    if (grip->on()) atk_state_set_add_state(states, ATK_STATE_CHECKED);
  }
  return states;
}

gint actionCount(AtkAction*) { return 1; }
const gchar* actionName(AtkAction*, gint i) { return i == 0 ? "click" : nullptr; }

gboolean toggleLater(gpointer widget) {
  if (auto* grip = dynamic_cast<LogoGrip*>(Glib::wrap(GTK_WIDGET(widget))))
    if (grip->get_mapped()) grip->signal_toggle_asked().emit();
  return G_SOURCE_REMOVE;
}

gboolean doAction(AtkAction* action, gint i) {
  GtkWidget* widget = gtk_accessible_get_widget(GTK_ACCESSIBLE(action));
  if (i != 0 || widget == nullptr || !gtk_widget_get_mapped(widget)) return FALSE;
  // The reader has its answer before the window changes under it.
  g_idle_add_full(G_PRIORITY_DEFAULT_IDLE, toggleLater, g_object_ref(widget), g_object_unref);
  return TRUE;
}

void classInit(gpointer klass, gpointer) {
  g_parentClass = ATK_OBJECT_CLASS(g_type_class_peek_parent(klass));
  AtkObjectClass* atk = ATK_OBJECT_CLASS(klass);
  atk->initialize = initialize;
  atk->get_name = name;
  atk->ref_state_set = refStateSet;
}

void actionInit(gpointer iface, gpointer) {
  auto* action = static_cast<AtkActionIface*>(iface);
  action->get_n_actions = actionCount;
  action->get_name = actionName;
  action->do_action = doAction;
}

GType gripAccessibleType() {
  static const GType type = [] {
    const GType t = g_type_register_static_simple(
        GTK_TYPE_CONTAINER_ACCESSIBLE, "VitrelLogoGripAccessible", sizeof(GripAccessibleClass),
        classInit, sizeof(GripAccessible), nullptr, GTypeFlags{});
    const GInterfaceInfo action{actionInit, nullptr, nullptr};
    g_type_add_interface_static(t, ATK_TYPE_ACTION, &action);
    return t;
  }();
  return type;
}

}  // namespace

LogoGrip::LogoGrip(const Glib::RefPtr<Gdk::Pixbuf>& lit)
    : Glib::ObjectBase("VitrelLogoGrip"),
      m_lit(Cairo::RefPtr<Cairo::Surface>(new Cairo::Surface(
          gdk_cairo_surface_create_from_pixbuf(lit->gobj(), 1, nullptr), true))) {
  gtk_widget_class_set_accessible_type(GTK_WIDGET_GET_CLASS(gobj()), gripAccessibleType());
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
