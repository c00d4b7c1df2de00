#include "x_display.h"

#include <fcntl.h>
#include <gtk/gtk.h>
#include <gtkmm/main.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

namespace vitrel::testing {

namespace {

using Clock = std::chrono::steady_clock;

std::vector<std::string> currentEnvironment() {
  std::vector<std::string> env;
  for (char** e = environ; *e != nullptr; ++e) env.emplace_back(*e);
  return env;
}

}  // namespace

void XDisplay::SetUp() {
  // Xvfb writes the number of the display it found free to this pipe once it accepts clients.
  int pipeFds[2];
  ASSERT_EQ(pipe2(pipeFds, O_CLOEXEC), 0);
  e2e::SpawnOptions o;
  o.argv = {"Xvfb", "-displayfd", std::to_string(pipeFds[1]), "-screen", "0", "1280x1024x24",
            "-nolisten", "tcp"};
  o.env = currentEnvironment();
  o.keepFd = pipeFds[1];
  try {
    m_xvfb = e2e::Process(o);
  } catch (const std::exception& e) {
    close(pipeFds[0]);
    close(pipeFds[1]);
    FAIL() << e.what() << " (is Xvfb installed?)";
  }
  close(pipeFds[1]);
  const std::string number = e2e::readLine(pipeFds[0], std::chrono::seconds(20)).value_or("");
  close(pipeFds[0]);
  ASSERT_FALSE(number.empty()) << "Xvfb did not start (is it installed?)";
  setenv("DISPLAY", (":" + number).c_str(), 1);
  unsetenv("WAYLAND_DISPLAY");
  // No accessibility bus on this display: GTK would wait for one, and the bridge's connection
  // attempt is all it would add.
  setenv("NO_AT_BRIDGE", "1", 1);
  gdk_set_allowed_backends("x11");
  ASSERT_TRUE(gtk_init_check(nullptr, nullptr)) << "cannot open display :" << number;
  Gtk::Main::init_gtkmm_internals();
}

void XDisplay::TearDown() { m_xvfb.stop(); }

bool IterateUntil(const std::function<bool()>& done, int limitMs) {
  const auto end = Clock::now() + std::chrono::milliseconds(limitMs);
  while (!done()) {
    if (Clock::now() > end) return false;
    if (!g_main_context_iteration(nullptr, FALSE)) usleep(1000);
  }
  return true;
}

void Settle(int ms) {
  const auto end = Clock::now() + std::chrono::milliseconds(ms);
  while (Clock::now() < end) {
    if (!g_main_context_iteration(nullptr, FALSE)) usleep(1000);
  }
}

}  // namespace vitrel::testing
