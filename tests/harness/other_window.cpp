/*
 * Opens a plain window on the session's shared X connection and deals with the window manager
 * through _NET_ACTIVE_WINDOW: activeWindow reads that property of the root, requestActivation
 * sends a message of the same name. XSync makes the server handle the requests before the
 * functions return, but the window manager acts in its own time, so a caller has to wait for the
 * focus to change.
 */
#include "other_window.h"

#include "x_session.h"

// Xlib last: its macros clash with gtest.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace e2e {

OtherWindow::OtherWindow() {
  Display* dpy = XSession::get().dpy();
  const int screen = DefaultScreen(dpy);
  m_window = XCreateSimpleWindow(dpy, DefaultRootWindow(dpy), 0, 0, 200, 120, 0,
                                 BlackPixel(dpy, screen), WhitePixel(dpy, screen));
  XStoreName(dpy, m_window, "another program");
  XClassHint hint{const_cast<char*>("other"), const_cast<char*>("Other")};
  XSetClassHint(dpy, m_window, &hint);
  XMapWindow(dpy, m_window);
  XSync(dpy, False);
}

OtherWindow::~OtherWindow() {
  Display* dpy = XSession::get().dpy();
  XDestroyWindow(dpy, m_window);
  XSync(dpy, False);
}

XWindow activeWindow() { return windowProperty(rootWindow(), "_NET_ACTIVE_WINDOW").value_or(0); }

void requestActivation(XWindow w) {
  Display* dpy = XSession::get().dpy();
  XEvent e{};
  e.xclient.type = ClientMessage;
  e.xclient.window = w;
  e.xclient.message_type = XInternAtom(dpy, "_NET_ACTIVE_WINDOW", False);
  e.xclient.format = 32;
  e.xclient.data.l[0] = 2;  // from a pager: the window manager obeys at once
  e.xclient.data.l[1] = CurrentTime;
  // Goes to the root with the substructure masks because the window manager listens there; w
  // itself is only named in the event.
  XSendEvent(dpy, DefaultRootWindow(dpy), False, SubstructureRedirectMask | SubstructureNotifyMask,
             &e);
  XSync(dpy, False);
}

}  // namespace e2e
