/*
 * Reads window properties, class hints and the window tree over the session's Xlib connection and
 * hands the results back as plain standard containers. List and single-value readers go through
 * one template and text readers through one string helper, while the tree functions build on a
 * single query that is repeated for deeper walks. The connection comes from the running session,
 * so a call outside its SetUp and TearDown throws. Xlib's buffers are copied and freed before a
 * function returns, so callers own what they get. A failed read comes back as an empty value.
 */
#include "x_properties.h"

#include "x_session.h"

// Xlib last: its macros (None, Bool, Status) clash with gtest.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace e2e {

namespace {

Display* dpy() { return XSession::get().dpy(); }

// The property's items as Xlib hands them over (32-bit items arrive as longs), at most `most`.
template <class Item>
std::vector<Item> items(XWindow w, const char* name, Atom type, long most, int format) {
  Atom actual = None;
  int actualFormat = 0;
  unsigned long n = 0, after = 0;
  unsigned char* data = nullptr;
  std::vector<Item> out;
  // A property of another type still gives Success, but with zero items, so `actual` needs no
  // check of its own. The format does matter: Item is a long, and 8-bit or 16-bit data read as
  // longs would run past the buffer. A `format` of 0 skips that check and relies on the type
  // alone.
  if (XGetWindowProperty(dpy(), w, XInternAtom(dpy(), name, False), 0, most, False, type,
                         &actual, &actualFormat, &n, &after, &data) == Success &&
      data != nullptr && (format == 0 || actualFormat == format)) {
    const auto* first = reinterpret_cast<const Item*>(data);
    out.assign(first, first + n);
  }
  if (data != nullptr) XFree(data);
  return out;
}

std::string textProperty(XWindow w, Atom prop, Atom type) {
  Atom actual = None;
  int format = 0;
  unsigned long n = 0, after = 0;
  unsigned char* data = nullptr;
  std::string out;
  // The length counts 32-bit units, so 1024 reads at most 4096 bytes and a longer text arrives
  // cut.
  if (XGetWindowProperty(dpy(), w, prop, 0, 1024, False, type, &actual, &format, &n, &after,
                         &data) == Success &&
      data != nullptr && format == 8)
    out.assign(reinterpret_cast<char*>(data), n);
  // Xlib can hand over a buffer even when the format was refused or no item came, so the free
  // stands outside the test above.
  if (data != nullptr) XFree(data);
  return out;
}

}  // namespace

XWindow rootWindow() { return DefaultRootWindow(dpy()); }

std::optional<unsigned long> cardinalProperty(XWindow w, const char* name) {
  // One unit is asked for, so a longer list yields its first value; size 0 means absent, of
  // another type or not 32-bit.
  const auto v = items<unsigned long>(w, name, XA_CARDINAL, 1, 32);
  if (v.size() != 1) return std::nullopt;
  return v[0];
}

std::optional<XWindow> windowProperty(XWindow w, const char* name) {
  const auto v = items<Window>(w, name, XA_WINDOW, 1, 0);
  if (v.size() != 1) return std::nullopt;
  return v[0];
}

std::vector<XWindow> windowListProperty(XWindow w, const char* name) {
  return items<Window>(w, name, XA_WINDOW, 4096, 0);
}

std::vector<unsigned long> atomListProperty(XWindow w, const char* name) {
  return items<Atom>(w, name, XA_ATOM, 4096, 32);
}

std::string utf8Property(XWindow w, const char* name) {
  return textProperty(w, XInternAtom(dpy(), name, False), XInternAtom(dpy(), "UTF8_STRING", False));
}

std::string windowTitle(XWindow w) {
  std::string t = textProperty(w, XInternAtom(dpy(), "_NET_WM_NAME", False),
                               XInternAtom(dpy(), "UTF8_STRING", False));
  // WM_NAME may be stored under several text types, so any is accepted; the bytes are returned as
  // stored, without conversion.
  if (t.empty()) t = textProperty(w, XA_WM_NAME, AnyPropertyType);
  return t;
}

WmClass wmClass(XWindow w) {
  XClassHint hint{nullptr, nullptr};
  WmClass out;
  // A zero status covers both a missing WM_CLASS and a vanished window; both names then stay
  // empty.
  if (XGetClassHint(dpy(), w, &hint) == 0) return out;
  if (hint.res_name != nullptr) out.name = hint.res_name;
  if (hint.res_class != nullptr) out.className = hint.res_class;
  if (hint.res_name != nullptr) XFree(hint.res_name);
  if (hint.res_class != nullptr) XFree(hint.res_class);
  return out;
}

namespace {

// The window's parent and children, as one XQueryTree tells them; false when `w` is gone.
bool queryTree(XWindow w, Window& root, Window& parent, std::vector<XWindow>& children) {
  Window* list = nullptr;
  unsigned int n = 0;
  if (XQueryTree(dpy(), w, &root, &parent, &list, &n) == 0) return false;
  children.assign(list, list + n);
  if (list != nullptr) XFree(list);
  return true;
}

// Walks depth first with one query per window: if A holds A1 and B is A's sibling, the result is
// A, A1, B. A window that vanishes during the walk adds no children, so the list is not a snapshot
// of one moment.
void collect(XWindow w, std::vector<XWindow>& out) {
  for (XWindow c : childrenOf(w)) {
    out.push_back(c);
    collect(c, out);
  }
}

}  // namespace

std::vector<XWindow> childrenOf(XWindow w) {
  Window root = None, parent = None;
  std::vector<XWindow> children;
  queryTree(w, root, parent, children);
  return children;
}

std::vector<XWindow> descendantsOf(XWindow w) {
  std::vector<XWindow> out;
  collect(w, out);
  return out;
}

XWindow parentOf(XWindow w) {
  Window root = None, parent = None;
  std::vector<XWindow> children;
  // Asked about the root itself, the server reports no parent, which is also 0.
  if (!queryTree(w, root, parent, children) || parent == root) return 0;
  return parent;
}

}  // namespace e2e
