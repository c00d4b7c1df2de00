#pragma once
// What the X server tells about windows, read on the session's own connection: properties, the
// window tree. Each read is one round trip and never fails loudly: a window may vanish between two.
#include <optional>
#include <string>
#include <vector>

namespace e2e {

// An X window id (XID), without pulling Xlib's macros into the tests.
using XWindow = unsigned long;

XWindow rootWindow();

// A 32-bit CARDINAL property holding one value (_NET_WM_PID, _NET_WM_WINDOW_OPACITY); nullopt
// when the window has none of that shape.
std::optional<unsigned long> cardinalProperty(XWindow w, const char* name);
// A WINDOW property holding one window (_NET_ACTIVE_WINDOW of the root); nullopt when absent.
std::optional<XWindow> windowProperty(XWindow w, const char* name);
// The windows of a WINDOW list property (_NET_CLIENT_LIST of the root); empty when absent.
std::vector<XWindow> windowListProperty(XWindow w, const char* name);
// The atoms of an ATOM list property (_NET_WM_STATE); empty when absent.
std::vector<unsigned long> atomListProperty(XWindow w, const char* name);
// A UTF8_STRING property (_NET_STARTUP_ID); empty when absent.
std::string utf8Property(XWindow w, const char* name);
// _NET_WM_NAME, else WM_NAME; empty when neither is set.
std::string windowTitle(XWindow w);

// WM_CLASS: the instance's name and the class, each empty when unset.
struct WmClass {
  std::string name;
  std::string className;
};
WmClass wmClass(XWindow w);

std::vector<XWindow> childrenOf(XWindow w);
// Every window below `w`, at any depth, each before its own children.
std::vector<XWindow> descendantsOf(XWindow w);
// The window `w` sits in; 0 when that is the root (or `w` is gone).
XWindow parentOf(XWindow w);

}  // namespace e2e
