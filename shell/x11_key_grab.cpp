#include "shell/x11_key_grab.h"

#include <X11/Xlib.h>
#include <X11/keysym.h>
#include <gdk/gdkx.h>

namespace vitrel {

namespace {

unsigned xModifiers(GdkModifierType modifiers) {
  unsigned mask = 0;
  if (modifiers & GDK_SHIFT_MASK) mask |= ShiftMask;
  if (modifiers & GDK_CONTROL_MASK) mask |= ControlMask;
  if (modifiers & GDK_MOD1_MASK) mask |= Mod1Mask;
  return mask;
}

// The modifier bit that `keysym` sets on this keyboard (Num Lock is Mod2 on most, but not all,
// keyboards; Scroll Lock is often no modifier at all); 0 when none.
unsigned modifierOf(Display* dpy, KeySym keysym) {
  const KeyCode code = XKeysymToKeycode(dpy, keysym);
  if (code == 0) return 0;
  XModifierKeymap* map = XGetModifierMapping(dpy);
  if (map == nullptr) return 0;
  unsigned mask = 0;
  for (int modifier = 0; modifier < 8 && mask == 0; ++modifier)
    for (int k = 0; k < map->max_keypermod; ++k)
      if (map->modifiermap[modifier * map->max_keypermod + k] == code) {
        mask = 1u << modifier;
        break;
      }
  XFreeModifiermap(map);
  return mask;
}

}  // namespace

DesktopKeyGrab::DesktopKeyGrab(guint keyval, GdkModifierType modifiers,
                               std::function<void(guint32 time)> pressed)
    : m_keyval(keyval), m_modifiers(xModifiers(modifiers)), m_pressed(std::move(pressed)) {}

DesktopKeyGrab::~DesktopKeyGrab() { release(); }

std::vector<unsigned> DesktopKeyGrab::LockCombinations(const std::vector<unsigned>& lockMasks) {
  std::vector<unsigned> out{0};
  unsigned seen = 0;
  for (unsigned lock : lockMasks) {
    // No modifier on this keyboard, or the same one as another lock key's.
    if (lock == 0 || (seen & lock) != 0) continue;
    seen |= lock;
    const std::size_t n = out.size();
    for (std::size_t i = 0; i < n; ++i)
      if ((out[i] & lock) == 0) out.push_back(out[i] | lock);
  }
  return out;
}

bool DesktopKeyGrab::grab(GdkDisplay* display) {
  if (held()) return true;
  if (!GDK_IS_X11_DISPLAY(display)) return false;
  Display* dpy = GDK_DISPLAY_XDISPLAY(display);
  m_keycode = XKeysymToKeycode(dpy, gdk_keyval_to_lower(m_keyval));
  if (m_keycode == 0) return false;
  const Window root = DefaultRootWindow(dpy);
  const std::vector<unsigned> locks = LockCombinations(
      {LockMask, modifierOf(dpy, XK_Num_Lock), modifierOf(dpy, XK_Scroll_Lock)});
  // Another client's grab answers BadAccess, which arrives only after the round trip.
  gdk_x11_display_error_trap_push(display);
  for (unsigned lock : locks)
    XGrabKey(dpy, m_keycode, m_modifiers | lock, root, False, GrabModeAsync, GrabModeAsync);
  const bool refused = gdk_x11_display_error_trap_pop(display) != 0;
  m_display = display;
  m_grabbed = locks;
  if (refused) {
    // Which of them failed the server does not say; letting go of all is harmless for those
    // that another client holds.
    release();
    return false;
  }
  gdk_window_add_filter(nullptr, onEvent, this);
  return true;
}

void DesktopKeyGrab::release() {
  if (!held()) return;
  Display* dpy = GDK_DISPLAY_XDISPLAY(m_display);
  const Window root = DefaultRootWindow(dpy);
  gdk_x11_display_error_trap_push(m_display);
  for (unsigned lock : m_grabbed) XUngrabKey(dpy, m_keycode, m_modifiers | lock, root);
  gdk_x11_display_error_trap_pop_ignored(m_display);
  gdk_window_remove_filter(nullptr, onEvent, this);
  m_grabbed.clear();
  m_display = nullptr;
}

GdkFilterReturn DesktopKeyGrab::onEvent(GdkXEvent* xevent, GdkEvent*, gpointer self) {
  auto& grab = *static_cast<DesktopKeyGrab*>(self);
  const XEvent* e = static_cast<const XEvent*>(xevent);
  if ((e->type != KeyPress && e->type != KeyRelease) || e->xkey.window != e->xkey.root ||
      static_cast<int>(e->xkey.keycode) != grab.m_keycode)
    return GDK_FILTER_CONTINUE;
  // The grab's keys are this object's and nobody else's; the press acts, the release is eaten.
  const unsigned relevant = ShiftMask | ControlMask | Mod1Mask;
  if (e->type == KeyPress && (e->xkey.state & relevant) == grab.m_modifiers) {
    // The handler may let go of the grab, and with it this filter.
    const std::function<void(guint32)> pressed = grab.m_pressed;
    pressed(static_cast<guint32>(e->xkey.time));
  }
  return GDK_FILTER_REMOVE;
}

}  // namespace vitrel
