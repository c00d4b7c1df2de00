#pragma once
// A window shown while a window manager is taking over the screen may never be mapped.
//
// Its map request goes to the manager once the manager has taken the screen's redirect, and a
// manager still starting up (openbox, when a session starts it together with the program) can
// lose it: it then manages only the windows it finds mapped, and this one is not. Nothing more
// happens for a window that waits for its first map. So until it is mapped, the window asks
// again each time a manager announces itself on the root (ICCCM's MANAGER message for its
// screen), and every half second for a while, for the managers that lose it after announcing
// themselves or never announce. A window that some manager looks after (it set WM_STATE, as it
// does for one kept iconic or on another desktop) is left as that manager keeps it; with no
// manager, the first request maps the window and nothing is asked again.
#include <gdk/gdk.h>

namespace vitrel {

class X11MapRetry {
 public:
  X11MapRetry() = default;
  ~X11MapRetry() { stop(); }
  X11MapRetry(const X11MapRetry&) = delete;
  X11MapRetry& operator=(const X11MapRetry&) = delete;

  // Watches the realized `window`, just asked to be shown; nothing where it is not an X11
  // window.
  void watch(GdkWindow* window);
  // The window is mapped (or going away): the watch ends.
  void stop();

 private:
  static GdkFilterReturn onRootEvent(GdkXEvent* xevent, GdkEvent* event, gpointer self);
  static gboolean onTick(gpointer self);
  void askAgain();

  GdkWindow* m_window = nullptr;  // not owned: the window outlives the watch
  GdkWindow* m_root = nullptr;
  unsigned long m_manager = 0;    // the MANAGER atom
  unsigned long m_selection = 0;  // WM_S<screen>
  guint m_tick = 0;
  int m_ticksLeft = 0;
};

}  // namespace vitrel
