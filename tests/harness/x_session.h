#pragma once
// One X session per test binary: a virtual X server on a free display, a window manager that
// moves windows and a compositor that applies window opacity, each started and waited for by
// polling, and all ended when the binary ends.
//
// $VITREL_E2E_DESKTOP picks the desktop (see desktopFromName); by default openbox with picom.
// "wayland" runs a headless Wayland compositor instead of an X server, and the X display is the
// XWayland one it starts.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "process.h"

struct _XDisplay;

namespace e2e {

enum class Desktop {
  OpenboxPicom,     // "openbox-picom": openbox moves windows, picom composites
  Openbox,          // "openbox": no compositor, so no window can be see-through
  Xfwm4,            // "xfwm4": Xfce's window manager with its own compositor
  Mutter,           // "mutter": GNOME's, in X11 mode (always compositing)
  Kwin,             // "kwin": KDE's kwin_x11, compositing on GL (Mesa's software renderer)
  NoWindowManager,  // "none": nothing but the X server
  Wayland,          // "wayland": mutter as a headless Wayland compositor, the program on XWayland
};

// Desktop names as $VITREL_E2E_DESKTOP takes them; nullopt for an unknown one.
std::optional<Desktop> desktopFromName(const std::string& name);
const char* desktopName(Desktop d);

class XSession : public ::testing::Environment {
 public:
  static constexpr int kScreenWidth = 1280;
  static constexpr int kScreenHeight = 1024;

  // What a test binary may ask of its session; the defaults suit the window at scale 1.
  struct Options {
    int screenWidth = kScreenWidth;
    int screenHeight = kScreenHeight;
  };

  XSession() = default;
  explicit XSession(Options options) : m_options(options) {}

  int screenWidth() const { return m_options.screenWidth; }
  int screenHeight() const { return m_options.screenHeight; }

  // Replaces the screen's X resources (the RESOURCE_MANAGER property that xrdb loads), e.g.
  // "Xft.dpi:\t144\n"; programs started afterwards read them. An empty text removes them.
  void setResources(const std::string& text);

  void SetUp() override;
  void TearDown() override;

  // The one session of this binary; valid between SetUp and TearDown.
  static XSession& get();

  Desktop desktop() const { return m_desktop; }
  // What the desktop is expected to do for a window, whether or not it does.
  bool hasWindowManager() const { return m_desktop != Desktop::NoWindowManager; }
  bool composites() const {
    return m_desktop != Desktop::NoWindowManager && m_desktop != Desktop::Openbox;
  }
  // False where synthetic (XTEST) input reaches the X clients but not the compositor's own
  // pointer, which is what carries a window-manager move under Wayland.
  bool xtestDrivesWindowManager() const { return m_desktop != Desktop::Wayland; }
  // Whether the screen can be read back with a screenshot (XWayland's root shows nothing).
  bool screenshots() const { return m_desktop != Desktop::Wayland; }

  const std::string& display() const { return m_display; }  // ":N"
  // What an X client of this session needs in its environment: DISPLAY, and XAUTHORITY where
  // the server wants a cookie (XWayland).
  std::vector<std::string> xEnv() const;
  // WAYLAND_DISPLAY for the program, as a Wayland session gives it; empty under X11.
  const std::string& waylandDisplay() const { return m_waylandDisplay; }
  _XDisplay* dpy() const { return m_dpy; }  // our own connection for queries
  const std::string& dbusAddress() const { return m_dbusAddress; }
  const std::string& tempDir() const { return m_dir; }
  // Where screenshots go; printed once at start.
  const std::string& shotsDir() const { return m_shotsDir; }

  // X errors on our connection (a window that vanished between two calls) are counted, not fatal.
  static int errorCount();

  // True while the window manager and the compositor still run.
  bool healthy();
  // True when a compositing manager owns the screen's compositor selection.
  bool compositorRunning() const;

 private:
  void startXvfb();
  void startDbus();
  void startOpenbox();
  void setBlackRoot();
  void startPicom();
  // xfwm4, mutter, kwin: started on the session bus, up once it names itself on the root
  // window and owns the compositor selection (each of them composites).
  void startWindowManager(const std::vector<std::string>& argv, const std::string& logName);
  void waitForWindowManager(Process& wm, const std::string& log);
  void startWayland();

  Options m_options;
  std::string m_dir;
  std::string m_display;
  std::string m_dbusAddress;
  std::string m_shotsDir;
  std::string m_xauthority;
  std::string m_waylandDisplay;
  Desktop m_desktop = Desktop::OpenboxPicom;
  _XDisplay* m_dpy = nullptr;
  Process m_xvfb;
  Process m_dbus;
  Process m_openbox;
  Process m_picom;
  Process m_wm;  // any other window manager, or the Wayland compositor
};

// Registers the session with gtest; call once from each test binary (see session_main.cpp).
// A screen with room for the window at GDK_SCALE 3 (3000 x 2250), centred.
inline constexpr XSession::Options kScaledSession{3200, 2400};

void addXSession();
void addXSession(const XSession::Options& options);

}  // namespace e2e
