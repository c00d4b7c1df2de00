#pragma once
// Another program's window: a plain top-level window of our own connection, to move the focus
// away from the program under test and back.
#include "app.h"

namespace e2e {

class OtherWindow {
 public:
  OtherWindow();  // mapped; the window manager gives it the focus
  ~OtherWindow();
  OtherWindow(const OtherWindow&) = delete;
  OtherWindow& operator=(const OtherWindow&) = delete;
  XWindow id() const { return m_window; }

 private:
  XWindow m_window = 0;
};

// The window manager's active window (_NET_ACTIVE_WINDOW), 0 when none.
XWindow activeWindow();
// Asks the window manager to activate `w`, as a task bar would.
void requestActivation(XWindow w);

}  // namespace e2e
