#include "x_display.h"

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
  e2e::LinePipe told;
  e2e::SpawnOptions o;
  o.argv = {"Xvfb", "-displayfd", std::to_string(told.writeEnd()), "-screen", "0", "1280x1024x24",
            "-nolisten", "tcp"};
  o.env = currentEnvironment();
  o.keepFd = told.writeEnd();
  try {
    m_xvfb = e2e::Process(o);
  } catch (const std::exception& e) {
    FAIL() << e.what() << " (is Xvfb installed?)";
  }
  const std::string number = told.readLine(std::chrono::seconds(20)).value_or("");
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
