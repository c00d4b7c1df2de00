#pragma once
// A key of the whole desktop: a passive grab of one key with its modifiers on the root window,
// so the key reaches this program whichever window has the keyboard focus.
//
// The server matches a grab's modifiers exactly, and the lock keys (Caps Lock, Num Lock,
// Scroll Lock) are modifiers too: a grab of Ctrl+Shift+D alone would miss the key while Num
// Lock is lit. So the key is grabbed once for every combination of the lock modifiers the
// keyboard has.
//
// Only one client can hold a grab of a key combination; when another program holds one of
// them, the grab fails as a whole and nothing is kept, so that no lock state has the key
// taken from that program.
#include <gdk/gdk.h>

#include <functional>
#include <vector>

namespace vitrel {

class DesktopKeyGrab {
 public:
  DesktopKeyGrab(guint keyval, GdkModifierType modifiers, std::function<void(guint32 time)> pressed);
  ~DesktopKeyGrab();
  DesktopKeyGrab(const DesktopKeyGrab&) = delete;
  DesktopKeyGrab& operator=(const DesktopKeyGrab&) = delete;

  // Grabs the key on the root window of `display`; false when it is not an X11 display, the
  // keyboard has no such key, or another client holds it. Grabbing again while held does
  // nothing and answers true.
  bool grab(GdkDisplay* display);
  // Lets go of every combination (also done on destruction).
  void release();
  bool held() const { return m_display != nullptr; }

  // The lock modifiers' masks for `lockMasks`: every subset of them, the empty one first.
  static std::vector<unsigned> LockCombinations(const std::vector<unsigned>& lockMasks);

 private:
  static GdkFilterReturn onEvent(GdkXEvent* xevent, GdkEvent* event, gpointer self);

  guint m_keyval;
  unsigned m_modifiers;  // X modifier masks
  std::function<void(guint32 time)> m_pressed;  // with the press's server time
  GdkDisplay* m_display = nullptr;
  int m_keycode = 0;
  std::vector<unsigned> m_grabbed;  // the masks held
};

}  // namespace vitrel
