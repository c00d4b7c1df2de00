#include "shell/window_keys.h"

#include <gdk/gdkkeysyms.h>

#include <algorithm>
#include <array>
#include <cmath>

namespace vitrel {

namespace {

constexpr auto kNone = GdkModifierType(0);
constexpr auto kCtrl = GDK_CONTROL_MASK;
constexpr auto kAlt = GDK_MOD1_MASK;
constexpr auto kCtrlShift = GdkModifierType(GDK_CONTROL_MASK | GDK_SHIFT_MASK);
constexpr auto kMatched = GdkModifierType(GDK_SHIFT_MASK | GDK_CONTROL_MASK | GDK_MOD1_MASK);

constexpr auto kShift = GDK_SHIFT_MASK;

constexpr std::array<WindowKey, 34> kWindowKeys = {{
    {GDK_KEY_l, kCtrl, WindowAction::FocusAddress},
    {GDK_KEY_d, kAlt, WindowAction::FocusAddress},
    {GDK_KEY_F6, kNone, WindowAction::FocusAddress},
    {GDK_KEY_Left, kAlt, WindowAction::Back},
    {GDK_KEY_KP_Left, kAlt, WindowAction::Back},
    {GDK_KEY_Right, kAlt, WindowAction::Forward},
    {GDK_KEY_KP_Right, kAlt, WindowAction::Forward},
    {GDK_KEY_F5, kNone, WindowAction::Reload},
    {GDK_KEY_r, kCtrl, WindowAction::Reload},
    {GDK_KEY_Escape, kNone, WindowAction::Stop},
    {GDK_KEY_Down, kCtrlShift, WindowAction::MoreSeeThrough},
    {GDK_KEY_KP_Down, kCtrlShift, WindowAction::MoreSeeThrough},
    {GDK_KEY_Up, kCtrlShift, WindowAction::LessSeeThrough},
    {GDK_KEY_KP_Up, kCtrlShift, WindowAction::LessSeeThrough},
    {GDK_KEY_plus, kCtrl, WindowAction::ZoomIn},
    {GDK_KEY_equal, kCtrl, WindowAction::ZoomIn},
    {GDK_KEY_KP_Add, kCtrl, WindowAction::ZoomIn},
    {GDK_KEY_minus, kCtrl, WindowAction::ZoomOut},
    {GDK_KEY_underscore, kCtrl, WindowAction::ZoomOut},  // Shift+Minus on most layouts
    {GDK_KEY_KP_Subtract, kCtrl, WindowAction::ZoomOut},
    {GDK_KEY_0, kCtrl, WindowAction::ZoomReset},
    {GDK_KEY_KP_0, kCtrl, WindowAction::ZoomReset},
    {GDK_KEY_KP_Insert, kCtrl, WindowAction::ZoomReset},  // keypad 0 with Num Lock off
    {GDK_KEY_w, kCtrl, WindowAction::Close},
    {GDK_KEY_q, kCtrl, WindowAction::Close},
    {GDK_KEY_Back, kNone, WindowAction::Back},  // keyboards with browser keys
    {GDK_KEY_Forward, kNone, WindowAction::Forward},
    {GDK_KEY_f, kCtrl, WindowAction::Find},
    {GDK_KEY_F3, kNone, WindowAction::FindNext},
    {GDK_KEY_g, kCtrl, WindowAction::FindNext},
    {GDK_KEY_F3, kShift, WindowAction::FindPrevious},
    {GDK_KEY_g, kCtrlShift, WindowAction::FindPrevious},
    {GDK_KEY_t, kCtrlShift, WindowAction::ToggleOnTop},
    {GDK_KEY_d, kCtrlShift, WindowAction::ToggleClickThrough},
}};

constexpr std::array<double, 14> kZoomSteps = {0.30, 0.50, 0.67, 0.80, 0.90, 1.00, 1.10,
                                               1.20, 1.33, 1.50, 1.70, 2.00, 2.40, 3.00};

// Levels closer than this are the same step: the engine hands back what it was given, but a
// level set by someone else need not be exact.
constexpr double kSameLevel = 0.005;

}  // namespace

std::span<const WindowKey> WindowKeyTable() { return kWindowKeys; }

std::optional<WindowAction> WindowKeyAction(guint keyval, GdkModifierType modifiers) {
  // Caps Lock or a consumed Shift may turn a letter into a capital.
  const guint key = gdk_keyval_to_lower(keyval);
  const auto mods = GdkModifierType(modifiers & kMatched);
  for (const WindowKey& k : kWindowKeys) {
    if (k.keyval == key && k.modifiers == mods) return k.action;
  }
  return std::nullopt;
}

std::optional<WindowAction> WindowButtonAction(guint button) {
  // X numbers the side buttons 8 (back) and 9 (forward).
  if (button == 8) return WindowAction::Back;
  if (button == 9) return WindowAction::Forward;
  return std::nullopt;
}

std::span<const double> ZoomSteps() { return kZoomSteps; }

double NextZoomLevel(double current, int direction) {
  if (direction > 0) {
    for (double step : kZoomSteps) {
      if (step > current + kSameLevel) return step;
    }
    return kZoomSteps.back();
  }
  if (direction < 0) {
    for (auto it = kZoomSteps.rbegin(); it != kZoomSteps.rend(); ++it) {
      if (*it < current - kSameLevel) return *it;
    }
    return kZoomSteps.front();
  }
  return current;
}

WindowKeys::WindowKeys(GtkWindow* window, Handler act)
    : m_window(window),
      m_buttons(gtk_gesture_multi_press_new(GTK_WIDGET(window))),
      m_act(std::move(act)) {
  // Before the window's own handler, which hands the key to the focused widget (the entry or
  // the page).
  g_signal_connect(window, "key-press-event", G_CALLBACK(onKeyPress), this);

  // In the capture phase the window sees a press before the widget under the pointer: the web
  // view takes every button it does not know for the primary one and would follow a link.
  gtk_gesture_single_set_button(GTK_GESTURE_SINGLE(m_buttons), 0);
  gtk_event_controller_set_propagation_phase(GTK_EVENT_CONTROLLER(m_buttons), GTK_PHASE_CAPTURE);
  g_signal_connect(m_buttons, "pressed", G_CALLBACK(onButtonPressed), this);
}

WindowKeys::~WindowKeys() {
  g_signal_handlers_disconnect_by_data(m_window, this);
  if (m_view) {
    g_signal_handlers_disconnect_by_data(m_view, this);
    g_object_remove_weak_pointer(G_OBJECT(m_view), reinterpret_cast<gpointer*>(&m_view));
  }
  g_signal_handlers_disconnect_by_data(m_buttons, this);
  gtk_event_controller_reset(GTK_EVENT_CONTROLLER(m_buttons));
  g_object_unref(m_buttons);
}

gboolean WindowKeys::onKeyPress(GtkWidget*, GdkEventKey* event, gpointer self) {
  auto& keys = *static_cast<WindowKeys*>(self);
  GtkWidget* focus = gtk_window_get_focus(keys.m_window);
  // The view hands every press to the page and, when the page leaves it alone, the engine hands
  // a copy back to the window, expecting the view to be given that copy next: until it is, the
  // view passes its next press on without showing it to the page. When the focus has left the
  // view in the meantime (a window key such as Ctrl+L while the page was slow to answer the
  // Ctrl, or a click on the address box), the window would give the copy to another widget,
  // and the page's next key would be lost. So the copy goes to the view, wherever the focus is,
  // and it is nobody else's.
  const auto back = std::find_if(keys.m_handedToView.begin(), keys.m_handedToView.end(),
                                 [&](const HandedPress& p) {
                                   return p.time == event->time && p.keyval == event->keyval &&
                                          p.keycode == event->hardware_keycode;
                                 });
  if (back != keys.m_handedToView.end()) {
    // The engine hands them back in order; any older one was kept by the page.
    keys.m_handedToView.erase(keys.m_handedToView.begin(), back + 1);
    if (keys.m_view == nullptr || focus == keys.m_view) return FALSE;
    gtk_widget_event(keys.m_view, reinterpret_cast<GdkEvent*>(event));
    return TRUE;
  }
  // The modifiers that went into making the keyval don't count (Shift in "+").
  GdkModifierType consumed = GdkModifierType(0);
  guint keyval = event->keyval;
  gdk_keymap_translate_keyboard_state(
      gdk_keymap_get_for_display(gdk_window_get_display(event->window)), event->hardware_keycode,
      GdkModifierType(event->state), event->group, &keyval, nullptr, nullptr, &consumed);
  // Except Shift on a letter: Ctrl+Shift+L is not Ctrl+L.
  if (gdk_keyval_to_lower(event->keyval) != gdk_keyval_to_upper(event->keyval)) {
    consumed = GdkModifierType(consumed & ~GDK_SHIFT_MASK);
  }
  auto action = WindowKeyAction(event->keyval, GdkModifierType(event->state & ~consumed));
  // Keys whose keyval the keymap can't explain (sent without a key code) keep every modifier.
  if (!action && consumed != 0)
    action = WindowKeyAction(event->keyval, GdkModifierType(event->state));
  if (action && keys.m_act(*action)) return TRUE;
  if (keys.m_view != nullptr && focus == keys.m_view) {
    if (keys.m_handedToView.size() == kHandedKept) keys.m_handedToView.pop_front();
    keys.m_handedToView.push_back({event->time, event->keyval, event->hardware_keycode});
  }
  return FALSE;
}

void WindowKeys::onButtonPressed(GtkGestureMultiPress* gesture, gint, gdouble, gdouble,
                                 gpointer self) {
  auto& keys = *static_cast<WindowKeys*>(self);
  const guint button = gtk_gesture_single_get_current_button(GTK_GESTURE_SINGLE(gesture));
  const auto action = WindowButtonAction(button);
  if (!action) {
    // Every other press goes on to the widget under the pointer as if this gesture were not
    // there.
    gtk_gesture_set_state(GTK_GESTURE(gesture), GTK_EVENT_SEQUENCE_DENIED);
    return;
  }
  // Claimed, the press and its release stop here.
  gtk_gesture_set_state(GTK_GESTURE(gesture), GTK_EVENT_SEQUENCE_CLAIMED);
  keys.m_act(*action);
}

void WindowKeys::attachView(GtkWidget* view) {
  if (m_view) {
    g_signal_handlers_disconnect_by_data(m_view, this);
    g_object_remove_weak_pointer(G_OBJECT(m_view), reinterpret_cast<gpointer*>(&m_view));
  }
  // The view may go before this object does (a new engine puts a new one in its place).
  m_view = view;
  m_handedToView.clear();
  if (view == nullptr) return;
  g_object_add_weak_pointer(G_OBJECT(view), reinterpret_cast<gpointer*>(&m_view));
  // Before the view's own handler, which would scroll the page (or give the wheel to it).
  g_signal_connect(view, "scroll-event", G_CALLBACK(onViewScroll), this);
}

gboolean WindowKeys::onViewScroll(GtkWidget*, GdkEventScroll* event, gpointer self) {
  auto& keys = *static_cast<WindowKeys*>(self);
  if ((event->state & kMatched) != GDK_CONTROL_MASK) {
    keys.m_wheelDelta = 0;
    return FALSE;
  }
  int steps = 0;
  switch (event->direction) {
    case GDK_SCROLL_UP:
      steps = 1;
      break;
    case GDK_SCROLL_DOWN:
      steps = -1;
      break;
    case GDK_SCROLL_SMOOTH:
      // A wheel's notch is 1.0; a touchpad sends fractions of one.
      keys.m_wheelDelta -= event->delta_y;
      steps = static_cast<int>(std::trunc(keys.m_wheelDelta));
      keys.m_wheelDelta -= steps;
      break;
    default:
      break;
  }
  for (; steps > 0; --steps) keys.m_act(WindowAction::ZoomIn);
  for (; steps < 0; ++steps) keys.m_act(WindowAction::ZoomOut);
  return TRUE;  // a Ctrl+wheel over the page is the window's, whatever it did
}

}  // namespace vitrel
