/*
 * Turns user actions into runs of xdotool, one process per action, each given up to ten seconds.
 * Pointer moves are confirmed by reading the position back through Xlib, while clicks and keys
 * report only whether xdotool succeeded.
 */
#include "input.h"

#include <iostream>

#include "poll.h"
#include "process.h"
#include "x_session.h"

// Xlib last: its macros (None, Bool, Status) clash with gtest.
#include <X11/Xlib.h>

namespace e2e::input {

bool xdotool(const std::vector<std::string>& args) {
  auto& x = XSession::get();
  SpawnOptions o;
  o.argv = {"xdotool"};
  o.argv.insert(o.argv.end(), args.begin(), args.end());
  o.env = x.xEnv();
  o.env.push_back("PATH=" + envOr("PATH", "/usr/bin:/bin"));
  o.stderrPath = x.tempDir() + "/xdotool.err";
  Process p(o);
  const auto st = p.waitExit(std::chrono::seconds(10));
  if (!st || !st->success()) {
    std::cerr << "[e2e] xdotool";
    for (const auto& a : args) std::cerr << " " << a;
    std::cerr << " failed: " << (st ? st->describe() : std::string("timed out")) << "\n";
    return false;
  }
  return true;
}

Point pointer() {
  Display* dpy = XSession::get().dpy();
  Window root = None, child = None;
  int rx = 0, ry = 0, wx = 0, wy = 0;
  unsigned int mask = 0;
  // Only the root-relative position is used; the other outputs are there because the call requires
  // them.
  XQueryPointer(dpy, DefaultRootWindow(dpy), &root, &child, &rx, &ry, &wx, &wy, &mask);
  return {rx, ry};
}

bool moveTo(Point p) {
  if (!xdotool({"mousemove", std::to_string(p.x), std::to_string(p.y)})) return false;
  // Waits for the server to report the exact target, so a following click lands there.
  return waitUntil([&] { return pointer() == p; }, std::chrono::seconds(2), milliseconds(2));
}

bool press(int button) { return xdotool({"mousedown", std::to_string(button)}); }
bool release(int button) { return xdotool({"mouseup", std::to_string(button)}); }
bool click(int button) { return xdotool({"click", std::to_string(button)}); }

bool doubleClick(int delayMs, int button) {
  return xdotool({"click", "--repeat", "2", "--delay", std::to_string(delayMs),
                  std::to_string(button)});
}

bool key(const std::string& keysym) { return xdotool({"key", "--clearmodifiers", keysym}); }

bool type(const std::string& text, int delayMs) {
  // The "--" ends option parsing, so text that begins with a dash is typed.
  return xdotool({"type", "--delay", std::to_string(delayMs), "--", text});
}

bool park() {
  const auto& x = XSession::get();
  // On a 1280x800 screen this is (1278, 798).
  return moveTo({x.screenWidth() - 2, x.screenHeight() - 2});
}

}  // namespace e2e::input
