/*
 * Registers two accessible types with GObject, a push button and a toggle subtype of it, and
 * answers a screen reader's questions about them. The class functions build on the container
 * accessible's own role, name and states. An action passes from doAction to an idle callback,
 * which calls the click function given at registration. Those functions and the toggle's name are
 * file-wide variables, so one set serves all widgets of a kind.
 */
#include "shell/picture_button_accessible.h"

#include <gtk/gtk-a11y.h>
#include <gtk/gtk.h>

namespace vitrel {

namespace {

struct PictureButtonAccessible {
  GtkContainerAccessible parent;
};
struct PictureButtonAccessibleClass {
  GtkContainerAccessibleClass parent;
};

// Set by classInit, which runs once, before the first instance of either type; it stays the
// container's class for toggles too.
AtkObjectClass* g_parentClass = nullptr;
AccessibleClick g_click = nullptr;

// The toggle kind, a subtype.
AtkObjectClass* g_pushClass = nullptr;
GType g_toggleType = 0;
const char* g_toggleName = nullptr;
AccessibleClick g_toggleClick = nullptr;
AccessibleChecked g_toggleChecked = nullptr;
constexpr const char* kNameKey = "vitrel-tooltip-name";

GtkWidget* widgetOf(gpointer accessible) {
  return gtk_accessible_get_widget(GTK_ACCESSIBLE(accessible));
}

void initialize(AtkObject* accessible, gpointer data) {
  g_parentClass->initialize(accessible, data);
  accessible->role = ATK_ROLE_PUSH_BUTTON;
}

const gchar* name(AtkObject* accessible) {
  // A name set on purpose wins; otherwise the tooltip, read afresh so the two never disagree.
  if (const gchar* given = g_parentClass->get_name(accessible)) return given;
  GtkWidget* widget = widgetOf(accessible);
  if (widget == nullptr) return nullptr;
  gchar* tooltip = gtk_widget_get_tooltip_text(widget);
  // The caller does not free a name, so the accessible owns this copy until the next query
  // replaces it or the accessible goes. A null tooltip clears the entry and gives no name.
  g_object_set_data_full(G_OBJECT(accessible), kNameKey, tooltip, g_free);
  return tooltip;
}

gint actionCount(AtkAction*) { return 1; }

const gchar* actionName(AtkAction*, gint i) { return i == 0 ? "click" : nullptr; }

struct PendingClick {
  GtkWidget* widget;
  AccessibleClick click;
};

gboolean clickLater(gpointer data) {
  const auto* pending = static_cast<PendingClick*>(data);
  // The widget may have been hidden or disabled since doAction checked it.
  if (gtk_widget_get_mapped(pending->widget) && gtk_widget_is_sensitive(pending->widget))
    pending->click(pending->widget);
  return G_SOURCE_REMOVE;
}

// Runs when the idle source is removed, whether or not the click was made, and gives back the
// reference doAction took.
void dropPendingClick(gpointer data) {
  auto* pending = static_cast<PendingClick*>(data);
  g_object_unref(pending->widget);
  delete pending;
}

gboolean doAction(AtkAction* action, gint i) {
  GtkWidget* widget = widgetOf(action);
  if (i != 0 || widget == nullptr || !gtk_widget_get_mapped(widget) ||
      !gtk_widget_is_sensitive(widget))
    return FALSE;
  // The reader waits for this answer over the bus; what the click does (which may open a modal
  // dialog) runs after it has been given, as a mouse click's would.
  const bool toggle = g_toggleType != 0 && G_TYPE_CHECK_INSTANCE_TYPE(action, g_toggleType);
  // The reference keeps the widget alive until the idle turn. A toggle is also an instance of the
  // push type, so the test above is for the subtype.
  auto* pending = new PendingClick{GTK_WIDGET(g_object_ref(widget)), toggle ? g_toggleClick : g_click};
  g_idle_add_full(G_PRIORITY_DEFAULT_IDLE, clickLater, pending, dropPendingClick);
  return TRUE;
}

void toggleInitialize(AtkObject* accessible, gpointer data) {
  g_pushClass->initialize(accessible, data);
  accessible->role = ATK_ROLE_TOGGLE_BUTTON;
}

const gchar* toggleName(AtkObject* accessible) {
  // Asks the container's class, not the push button's, whose answer would fall back to the tooltip
  // before the fixed name was reached.
  if (const gchar* given = g_parentClass->get_name(accessible)) return given;
  return g_toggleName;
}

AtkStateSet* toggleStateSet(AtkObject* accessible) {
  // The set comes as a new reference, which passes on to the caller with the states added.
  AtkStateSet* states = g_pushClass->ref_state_set(accessible);
  atk_state_set_add_state(states, ATK_STATE_CHECKABLE);
  GtkWidget* widget = widgetOf(accessible);
  if (widget != nullptr && g_toggleChecked(widget))
    atk_state_set_add_state(states, ATK_STATE_CHECKED);
  return states;
}

void toggleClassInit(gpointer klass, gpointer) {
  g_pushClass = ATK_OBJECT_CLASS(g_type_class_peek_parent(klass));
  AtkObjectClass* atk = ATK_OBJECT_CLASS(klass);
  atk->initialize = toggleInitialize;
  atk->get_name = toggleName;
  atk->ref_state_set = toggleStateSet;
}

void classInit(gpointer klass, gpointer) {
  g_parentClass = ATK_OBJECT_CLASS(g_type_class_peek_parent(klass));
  AtkObjectClass* atk = ATK_OBJECT_CLASS(klass);
  atk->initialize = initialize;
  atk->get_name = name;
}

void actionInit(gpointer iface, gpointer) {
  auto* action = static_cast<AtkActionIface*>(iface);
  action->get_n_actions = actionCount;
  action->get_name = actionName;
  action->do_action = doAction;
}

}  // namespace

GType PictureButtonAccessibleType(AccessibleClick click) {
  // Null leaves the earlier function in place, so the toggle type can ask for its parent type
  // without losing it.
  if (click != nullptr) g_click = click;
  static const GType type = [] {
    const GType t = g_type_register_static_simple(
        GTK_TYPE_CONTAINER_ACCESSIBLE, "VitrelPictureButtonAccessible",
        sizeof(PictureButtonAccessibleClass), classInit, sizeof(PictureButtonAccessible),
        nullptr, GTypeFlags{});
    const GInterfaceInfo action{actionInit, nullptr, nullptr};
    g_type_add_interface_static(t, ATK_TYPE_ACTION, &action);
    return t;
  }();
  return type;
}

GType ToggleButtonAccessibleType(const char* name, AccessibleClick click,
                                 AccessibleChecked checked) {
  // Replaced on every call, though the type is registered once. The name is kept as a pointer, so
  // its text must outlive the accessibles.
  g_toggleName = name;
  g_toggleClick = click;
  g_toggleChecked = checked;
  static const GType type = [] {
    // Its parent's click action is its own; only its kind, name and state differ.
    g_toggleType = g_type_register_static_simple(
        PictureButtonAccessibleType(nullptr), "VitrelToggleButtonAccessible",
        sizeof(PictureButtonAccessibleClass), toggleClassInit, sizeof(PictureButtonAccessible),
        nullptr, GTypeFlags{});
    return g_toggleType;
  }();
  return type;
}

}  // namespace vitrel
