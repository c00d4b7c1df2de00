#include "xsettings.h"

#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <vector>

#include "x_session.h"

// Xlib last: its macros clash with gtest.
#include <X11/Xlib.h>

namespace e2e {

namespace {

void put32(std::vector<unsigned char>& out, std::uint32_t v) {
  unsigned char b[4];
  std::memcpy(b, &v, 4);  // in this machine's byte order, which the header announces
  out.insert(out.end(), b, b + 4);
}

}  // namespace

XSettingsManager::XSettingsManager() {
  Display* dpy = XSession::get().dpy();
  const Window root = DefaultRootWindow(dpy);
  m_window = XCreateSimpleWindow(dpy, root, -10, -10, 1, 1, 0, 0, 0);
  const Atom selection = XInternAtom(dpy, "_XSETTINGS_S0", False);
  publish();  // the settings are there before any client can look for them
  XSetSelectionOwner(dpy, selection, m_window, CurrentTime);
  if (XGetSelectionOwner(dpy, selection) != m_window)
    throw std::runtime_error("another settings manager holds _XSETTINGS_S0");
  // Clients that started earlier learn of the new manager from this message.
  XClientMessageEvent ev{};
  ev.type = ClientMessage;
  ev.window = root;
  ev.message_type = XInternAtom(dpy, "MANAGER", False);
  ev.format = 32;
  ev.data.l[0] = CurrentTime;
  ev.data.l[1] = static_cast<long>(selection);
  ev.data.l[2] = static_cast<long>(m_window);
  XSendEvent(dpy, root, False, StructureNotifyMask, reinterpret_cast<XEvent*>(&ev));
  XSync(dpy, False);
}

XSettingsManager::~XSettingsManager() {
  Display* dpy = XSession::get().dpy();
  XDestroyWindow(dpy, m_window);  // gives up the selection with it
  XSync(dpy, False);
}

void XSettingsManager::set(const std::map<std::string, int>& values) {
  for (const auto& [name, value] : values) m_values[name] = value;
  publish();
}

void XSettingsManager::publish() {
  // The protocol's layout: byte order, 3 pad bytes, serial, count; then per setting its type
  // (0, an integer), a pad byte, the name's length, the name padded to 4, the serial of its
  // last change, and the value.
  ++m_serial;
  std::vector<unsigned char> data;
  const std::uint16_t probe = 1;
  unsigned char first = 0;
  std::memcpy(&first, &probe, 1);
  data.push_back(first == 1 ? LSBFirst : MSBFirst);
  data.insert(data.end(), 3, 0);
  put32(data, static_cast<std::uint32_t>(m_serial));
  put32(data, static_cast<std::uint32_t>(m_values.size()));
  for (const auto& [name, value] : m_values) {
    data.push_back(0);
    data.push_back(0);
    const auto length = static_cast<std::uint16_t>(name.size());
    unsigned char l[2];
    std::memcpy(l, &length, 2);
    data.insert(data.end(), l, l + 2);
    data.insert(data.end(), name.begin(), name.end());
    data.insert(data.end(), (4 - name.size() % 4) % 4, 0);
    put32(data, static_cast<std::uint32_t>(m_serial));
    put32(data, static_cast<std::uint32_t>(value));
  }
  Display* dpy = XSession::get().dpy();
  const Atom settings = XInternAtom(dpy, "_XSETTINGS_SETTINGS", False);
  XChangeProperty(dpy, m_window, settings, settings, 8, PropModeReplace, data.data(),
                  static_cast<int>(data.size()));
  XSync(dpy, False);
}

}  // namespace e2e
