#pragma once
// One X session per test binary: a virtual X server on a free display, a window manager that
// moves windows and a compositor that applies window opacity, each started and waited for by
// polling, and all ended when the binary ends.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "process.h"

struct _XDisplay;

namespace e2e {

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

  const std::string& display() const { return m_display; }  // ":N"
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

  Options m_options;
  std::string m_dir;
  std::string m_display;
  std::string m_dbusAddress;
  std::string m_shotsDir;
  _XDisplay* m_dpy = nullptr;
  Process m_xvfb;
  Process m_dbus;
  Process m_openbox;
  Process m_picom;
};

// Registers the session with gtest; call once from each test binary (see session_main.cpp).
void addXSession();
void addXSession(const XSession::Options& options);

}  // namespace e2e
