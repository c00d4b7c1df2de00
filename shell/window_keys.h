#pragma once
// The window's own keys and mouse buttons, which act wherever the focus is (the address box or
// the page) and before the focused widget sees them:
//
//   Ctrl+L, Alt+D, F6          the address box, its text selected
//   Alt+Left, mouse button 8   back          Alt+Right, mouse button 9   forward
//   F5, Ctrl+R                 reload        Escape while a page loads   stop
//                                            (in the find box: closes it)
//   Ctrl+Shift+Down / Up       more / less see-through
//   Ctrl+Plus, Ctrl+=, Ctrl+Minus, Ctrl+0, Ctrl+wheel over the page     zoom in, out, 100 %
//   Ctrl+F                     find in page   F3, Ctrl+G / Shift+F3, Ctrl+Shift+G   next / previous
//   Ctrl+W, Ctrl+Q             close the window
//   Ctrl+Shift+T               always on top, on and off
//   Ctrl+Shift+D               clicks pass through, on and off (and off from anywhere on the
//                              desktop while on: see DesktopKeyGrab)
//
// All of them are in one table (kWindowKeys); the window says what each action does.
#include <gdk/gdk.h>
#include <gtk/gtk.h>

#include <cstddef>
#include <deque>
#include <functional>
#include <optional>
#include <span>

namespace vitrel {

enum class WindowAction {
  FocusAddress,
  Back,
  Forward,
  Reload,
  Stop,
  MoreSeeThrough,
  LessSeeThrough,
  ZoomIn,
  ZoomOut,
  ZoomReset,
  Close,
  Find,
  FindNext,
  FindPrevious,
  ToggleOnTop,
  ToggleClickThrough,
};

struct WindowKey {
  guint keyval;               // lower case for letters
  GdkModifierType modifiers;  // exactly these of Shift, Ctrl and Alt
  WindowAction action;
};

std::span<const WindowKey> WindowKeyTable();

// The action of a key, given its keyval and the modifiers that did not go into making that
// keyval (Shift is part of "+" on most layouts, so Ctrl+Plus arrives as Ctrl with "plus").
std::optional<WindowAction> WindowKeyAction(guint keyval, GdkModifierType modifiers);

// The mouse's back and forward buttons.
std::optional<WindowAction> WindowButtonAction(guint button);

// The page zoom levels the keys step through, from 30 % to 300 %.
std::span<const double> ZoomSteps();
// The next step up (direction > 0) or down (< 0) from `current`, which need not be a step;
// at either end, that end.
double NextZoomLevel(double current, int direction);

// Catches the table's keys and buttons on `window` and hands their actions to `act`, which
// says whether it acted: a key it did not act on goes on to the focused widget as usual.
// Ctrl+wheel is caught on the web view once it is handed over (attachView).
class WindowKeys {
 public:
  using Handler = std::function<bool(WindowAction)>;

  WindowKeys(GtkWindow* window, Handler act);
  ~WindowKeys();
  WindowKeys(const WindowKeys&) = delete;
  WindowKeys& operator=(const WindowKeys&) = delete;

  // The web view itself (not a container around it), each time the engine makes one.
  void attachView(GtkWidget* view);

 private:
  static gboolean onKeyPress(GtkWidget* window, GdkEventKey* event, gpointer self);
  static void onButtonPressed(GtkGestureMultiPress* gesture, gint presses, gdouble x, gdouble y,
                              gpointer self);
  static gboolean onViewScroll(GtkWidget* view, GdkEventScroll* event, gpointer self);

  // A press handed on to the view, which the engine hands back when the page leaves it alone.
  struct HandedPress {
    guint32 time;
    guint keyval;
    guint16 keycode;
  };
  // The latest few: a press the page takes never comes back.
  static constexpr std::size_t kHandedKept = 16;

  GtkWindow* m_window;
  GtkGesture* m_buttons;
  GtkWidget* m_view = nullptr;
  std::deque<HandedPress> m_handedToView;
  Handler m_act;
  double m_wheelDelta = 0;  // smooth scrolling, carried over until it makes a whole step
};

}  // namespace vitrel
