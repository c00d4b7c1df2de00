#include "shell/x11_map_retry.h"

#include <gdk/gdkx.h>

#include <string>

// Last: Xlib's macros (None, Status) would break the headers above.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace vitrel {
namespace {

// Long enough for a busy manager to have mapped the window, or at least to have said that it
// manages it, before the window asks again; twenty times, since a manager that has not taken
// the window after ten seconds is not going to.
constexpr guint kTickMs = 500;
constexpr int kTicks = 20;

}  // namespace

void X11MapRetry::watch(GdkWindow* window) {
  stop();
  if (window == nullptr || !GDK_IS_X11_WINDOW(window)) return;
  GdkScreen* screen = gdk_window_get_screen(window);
  Display* dpy = GDK_WINDOW_XDISPLAY(window);
  m_window = window;
  m_root = gdk_screen_get_root_window(screen);
  m_manager = XInternAtom(dpy, "MANAGER", False);
  const std::string selection = "WM_S" + std::to_string(gdk_x11_screen_get_screen_number(screen));
  m_selection = XInternAtom(dpy, selection.c_str(), False);
  // MANAGER goes to the root with StructureNotifyMask; GDK keeps the root's other events.
  gdk_window_set_events(m_root, GdkEventMask(gdk_window_get_events(m_root) | GDK_STRUCTURE_MASK));
  gdk_window_add_filter(m_root, &X11MapRetry::onRootEvent, this);
  m_ticksLeft = kTicks;
  m_tick = g_timeout_add(kTickMs, &X11MapRetry::onTick, this);
}

void X11MapRetry::stop() {
  if (m_root == nullptr) return;
  gdk_window_remove_filter(m_root, &X11MapRetry::onRootEvent, this);
  if (m_tick != 0) g_source_remove(m_tick);
  m_tick = 0;
  m_root = nullptr;
  m_window = nullptr;
}

GdkFilterReturn X11MapRetry::onRootEvent(GdkXEvent* xevent, GdkEvent*, gpointer self) {
  auto* retry = static_cast<X11MapRetry*>(self);
  const auto* e = static_cast<const XEvent*>(xevent);
  if (e->type == ClientMessage && e->xclient.message_type == retry->m_manager &&
      e->xclient.format == 32 &&
      static_cast<unsigned long>(e->xclient.data.l[1]) == retry->m_selection) {
    retry->askAgain();
  }
  return GDK_FILTER_CONTINUE;
}

gboolean X11MapRetry::onTick(gpointer self) {
  auto* retry = static_cast<X11MapRetry*>(self);
  retry->askAgain();
  if (--retry->m_ticksLeft > 0) return G_SOURCE_CONTINUE;
  retry->m_tick = 0;
  return G_SOURCE_REMOVE;
}

void X11MapRetry::askAgain() {
  // Only a window the program still wants shown, as GDK knows it.
  if (m_window == nullptr || !gdk_window_is_visible(m_window)) return;
  Display* dpy = GDK_WINDOW_XDISPLAY(m_window);
  const Window xid = GDK_WINDOW_XID(m_window);
  GdkDisplay* display = gdk_window_get_display(m_window);
  gdk_x11_display_error_trap_push(display);
  XWindowAttributes attributes{};
  const bool known = XGetWindowAttributes(dpy, xid, &attributes) != 0;
  Atom type = 0;
  int format = 0;
  unsigned long count = 0;
  unsigned long after = 0;
  unsigned char* state = nullptr;
  const Atom wmState = XInternAtom(dpy, "WM_STATE", False);
  const bool managed = XGetWindowProperty(dpy, xid, wmState, 0, 2, False, AnyPropertyType, &type,
                                          &format, &count, &after, &state) == Success &&
                       type != 0;
  if (state != nullptr) XFree(state);
  if (known && attributes.map_state == IsUnmapped && !managed) {
    XMapWindow(dpy, xid);
    XFlush(dpy);
  }
  gdk_x11_display_error_trap_pop_ignored(display);
}

}  // namespace vitrel
