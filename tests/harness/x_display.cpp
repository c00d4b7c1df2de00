#include "x_display.h"

#include <fcntl.h>
#include <gtk/gtk.h>
#include <gtkmm/main.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>

namespace vitrel::testing {

namespace {

using Clock = std::chrono::steady_clock;

// Xvfb writes the number of the display it found free to this pipe once it accepts clients.
std::string readDisplayNumber(int fd) {
  std::string number;
  char c = 0;
  while (read(fd, &c, 1) == 1 && c != '\n') number += c;
  return number;
}

}  // namespace

void XDisplay::SetUp() {
  int pipeFds[2];
  ASSERT_EQ(pipe(pipeFds), 0);
  m_xvfb = fork();
  ASSERT_GE(m_xvfb, 0);
  if (m_xvfb == 0) {
    close(pipeFds[0]);
    const int devNull = open("/dev/null", O_WRONLY);
    dup2(devNull, STDOUT_FILENO);
    dup2(devNull, STDERR_FILENO);
    const std::string fd = std::to_string(pipeFds[1]);
    execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1280x1024x24", "-nolisten",
           "tcp", static_cast<char*>(nullptr));
    _exit(127);
  }
  close(pipeFds[1]);
  const std::string number = readDisplayNumber(pipeFds[0]);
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

void XDisplay::TearDown() {
  if (m_xvfb > 0) {
    kill(m_xvfb, SIGTERM);
    waitpid(m_xvfb, nullptr, 0);
  }
}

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
