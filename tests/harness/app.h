#pragma once
// The program under test, run as the user would run it, and what the X server tells about its
// window.
#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "geometry.h"
#include "process.h"
#include "x_properties.h"

namespace e2e {

// The process id that a window names (_NET_WM_PID), 0 when it names none.
pid_t windowPid(XWindow window);
// The viewable top-level windows on the screen now, larger than a tooltip (a popup list is one
// of them, whether the window manager frames it or not).
std::vector<Rect> viewableTopLevels();
// Waits for a viewable top-level window that is not among `before` (a popup, a dialog).
std::optional<Rect> waitForNewTopLevel(const std::vector<Rect>& before,
                                       std::chrono::milliseconds limit);

// The path of the program: $VITREL_EXE, else the one this build made.
std::string vitrelPath();

class VitrelApp {
 public:
  // Starts the program with a fresh HOME and XDG directories on the session's display, with
  // `args` after the program's name and `extraEnv` ("NAME=value") added to its environment.
  explicit VitrelApp(const std::vector<std::string>& args = {},
                     const std::vector<std::string>& extraEnv = {});
  ~VitrelApp();
  VitrelApp(const VitrelApp&) = delete;
  VitrelApp& operator=(const VitrelApp&) = delete;

  // Polls the window tree every 5 ms for the program's main window: WM_CLASS "vitrel" (name or
  // class, any case), not override-redirect, preferring the one titled "Vitrel Browser".
  // Returns 0 when it did not appear within `limit`.
  XWindow waitForWindow(std::chrono::milliseconds limit = std::chrono::seconds(30));
  // waitForWindow, then until it is viewable and the window manager has placed it.
  bool waitUntilShown(std::chrono::milliseconds limit = std::chrono::seconds(30));
  XWindow window() const { return m_window; }

  // Position on the screen and size of the window (not its frame).
  std::optional<Rect> geometry() const;
  // The bounding shape rectangles, relative to the window; nullopt when the call failed.
  std::optional<std::vector<Rect>> shapeRects() const;
  // The input shape's rectangles, relative to the window, in device pixels (the whole window
  // when none was set); nullopt when the call failed.
  std::optional<std::vector<Rect>> inputShapeRects() const;
  // True when the window is not shaped by the Shape extension (its bounding shape is the
  // default rectangle).
  bool boundingShaped() const;
  // _NET_WM_WINDOW_OPACITY as a byte (0..255), nullopt when the property is absent.
  std::optional<int> opacityProperty() const;
  // The opacity in effect: the property, or 255 when it is absent (fully opaque).
  int opacity() const { return opacityProperty().value_or(255); }
  // Where else the opacity property sits (the window manager's frame, ...), for reports.
  std::string opacityElsewhere() const;
  bool viewable() const;
  std::string title() const;  // _NET_WM_NAME, else WM_NAME

  // Client coordinates (the window is undecorated, so client = window) to screen coordinates.
  Point toScreen(int cx, int cy) const;
  // A part of the window (client coordinates) where it is on the screen; nullopt while the
  // window's place is unknown.
  std::optional<Rect> toScreen(const Rect& client) const;

  bool running() { return m_process.running(); }
  pid_t pid() const { return m_process.pid(); }
  std::optional<ExitStatus> waitExit(std::chrono::milliseconds limit) {
    return m_process.waitExit(limit);
  }
  void stop() { m_process.stop(); }
  std::string stdoutText() const;
  std::string stderrText() const;
  // The last lines of the program's standard error, for failure messages.
  std::string stderrTail(std::size_t lines = 30) const;
  const std::string& homeDir() const { return m_dir; }

 private:
  XWindow findWindow() const;
  std::optional<std::vector<Rect>> shapeOf(int kind) const;
  std::string m_dir;
  Process m_process;
  XWindow m_window = 0;
};

// Waits until the opacity of `app` has read `value` for `hold` without a change.
bool steadyAt(VitrelApp& app, int value, std::chrono::milliseconds hold,
              std::chrono::milliseconds limit = std::chrono::seconds(8));

}  // namespace e2e
