// The GTK clipboard end to end: a probe process puts a buffer on the clipboard of an X server of
// the test's own, and another X client (xclip) reads it back as PNG; the refusal box is found on
// the screen by its title and closed with the keyboard.
#include <fcntl.h>
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "tests/shell/clipboard_pattern.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// A child process of this test, with its standard output on a pipe.
class Child {
 public:
  Child(const std::vector<std::string>& argv, const std::string& display, int keepFd = -1,
        bool quiet = false) {
    int out[2];
    if (pipe2(out, O_CLOEXEC) != 0) return;  // dup2 below clears it on the child's copy
    pid_ = fork();
    if (pid_ == 0) {
      dup2(out[1], STDOUT_FILENO);
      close(out[0]);
      close(out[1]);
      if (quiet) {
        const int null = open("/dev/null", O_WRONLY);
        if (null >= 0) dup2(null, STDERR_FILENO);
      }
      if (!display.empty()) setenv("DISPLAY", display.c_str(), 1);
      // No session bus, so no accessibility bus either: nothing to look for or to start.
      setenv("DBUS_SESSION_BUS_ADDRESS", "disabled:", 1);
      setenv("GDK_BACKEND", "x11", 1);
      std::vector<char*> args;
      for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
      args.push_back(nullptr);
      if (keepFd >= 0) fcntl(keepFd, F_SETFD, 0);  // the one descriptor handed on
      execvp(args[0], args.data());
      _exit(127);
    }
    close(out[1]);
    out_ = out[0];
  }
  ~Child() {
    stop();
    if (out_ >= 0) close(out_);
  }
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  bool started() const { return pid_ > 0; }

  // The next line of output, or nothing when none came within the time.
  std::optional<std::string> readLine(std::chrono::milliseconds timeout) {
    const auto deadline = Clock::now() + timeout;
    for (;;) {
      const auto nl = buffer_.find('\n');
      if (nl != std::string::npos) {
        std::string line = buffer_.substr(0, nl);
        buffer_.erase(0, nl + 1);
        return line;
      }
      if (!fill(deadline)) return std::nullopt;
    }
  }

  // Everything it writes until it closes its output, within the time.
  std::optional<std::string> readAll(std::chrono::milliseconds timeout) {
    const auto deadline = Clock::now() + timeout;
    while (fill(deadline)) {
    }
    if (!eof_) return std::nullopt;
    return std::exchange(buffer_, {});
  }

  // The exit status, waiting up to the time; nothing if it is still running.
  std::optional<int> wait(std::chrono::milliseconds timeout) {
    if (pid_ <= 0) return std::nullopt;  // waitpid(-1) would reap some other child
    const auto deadline = Clock::now() + timeout;
    for (;;) {
      int status = 0;
      const pid_t r = waitpid(pid_, &status, WNOHANG);
      if (r == pid_) {
        pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      }
      if (r < 0 || Clock::now() >= deadline) return std::nullopt;
      std::this_thread::sleep_for(5ms);
    }
  }

  void stop() {
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    if (!wait(3000ms)) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    pid_ = -1;
  }

 private:
  // Reads what is there; false on end of output or when the time is up.
  bool fill(Clock::time_point deadline) {
    if (out_ < 0 || eof_) return false;
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) return false;
    pollfd p{out_, POLLIN, 0};
    const int ready = poll(&p, 1, static_cast<int>(left.count()));
    if (ready < 0 && errno == EINTR) return true;
    if (ready <= 0) return false;
    char chunk[4096];
    const ssize_t n = read(out_, chunk, sizeof chunk);
    if (n <= 0) {
      eof_ = true;
      return false;
    }
    buffer_.append(chunk, static_cast<std::size_t>(n));
    return true;
  }

  pid_t pid_ = -1;
  int out_ = -1;
  bool eof_ = false;
  std::string buffer_;
};

// Runs a short X client to the end and returns its output; nothing when it failed.
std::optional<std::string> runClient(const std::vector<std::string>& argv,
                                     const std::string& display) {
  Child c(argv, display);
  if (!c.started()) return std::nullopt;
  auto out = c.readAll(10000ms);
  const auto status = c.wait(5000ms);
  if (!out || !status || *status != 0) return std::nullopt;
  return out;
}

class ClipboardEndToEnd : public ::testing::Test {
 protected:
  // One X server for the suite, on a display number it picks itself and reports on a pipe.
  static void SetUpTestSuite() {
    int fds[2];
    ASSERT_EQ(pipe2(fds, O_CLOEXEC), 0);
    server_ = new Child({"Xvfb", "-displayfd", std::to_string(fds[1]), "-screen", "0",
                         "1280x1024x24", "-nolisten", "tcp", "-noreset"},
                        "", fds[1], /*quiet=*/true);  // it reports every display in use
    close(fds[1]);
    std::string number;
    pollfd p{fds[0], POLLIN, 0};
    const auto deadline = Clock::now() + 15s;
    while (Clock::now() < deadline && number.find('\n') == std::string::npos) {
      if (poll(&p, 1, 100) > 0) {
        char c[16];
        const ssize_t n = read(fds[0], c, sizeof c);
        if (n <= 0) break;
        number.append(c, static_cast<std::size_t>(n));
      }
    }
    close(fds[0]);
    if (number.find('\n') != std::string::npos)
      // Not ":" + substr(...): GCC 12 at -O3 misreads that insert at the front as an
      // overlapping copy (-Wrestrict).
      display_ = std::string(":").append(number, 0, number.find('\n'));
  }
  static void TearDownTestSuite() {
    delete server_;
    server_ = nullptr;
  }
  void SetUp() override { ASSERT_FALSE(display_.empty()) << "the X server did not start"; }

  static Child* server_;
  static std::string display_;
};

Child* ClipboardEndToEnd::server_ = nullptr;
std::string ClipboardEndToEnd::display_;

// A decoded PNG, or null.
GdkPixbuf* decodePng(const std::string& bytes) {
  GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_type("png", nullptr);
  if (loader == nullptr) return nullptr;
  GdkPixbuf* result = nullptr;
  if (gdk_pixbuf_loader_write(loader, reinterpret_cast<const guchar*>(bytes.data()), bytes.size(),
                              nullptr) &&
      gdk_pixbuf_loader_close(loader, nullptr)) {
    result = gdk_pixbuf_loader_get_pixbuf(loader);
    if (result != nullptr) g_object_ref(result);
  }
  g_object_unref(loader);
  return result;
}

TEST_F(ClipboardEndToEnd, AnotherClientReadsTheBufferBackAsPng) {
  namespace pattern = vitrel::clipboard_pattern;
  Child probe({CLIPBOARD_PROBE, "copy"}, display_);
  ASSERT_TRUE(probe.started());
  const auto ready = probe.readLine(15000ms);
  ASSERT_TRUE(ready.has_value()) << "the probe said nothing";
  ASSERT_EQ(*ready, "ready 1");

  const auto targets =
      runClient({"xclip", "-selection", "clipboard", "-t", "TARGETS", "-o"}, display_);
  ASSERT_TRUE(targets.has_value());
  EXPECT_NE(targets->find("image/png\n"), std::string::npos) << *targets;

  const auto png =
      runClient({"xclip", "-selection", "clipboard", "-t", "image/png", "-o"}, display_);
  ASSERT_TRUE(png.has_value());
  GdkPixbuf* image = decodePng(*png);
  ASSERT_NE(image, nullptr) << "not a PNG: " << png->size() << " bytes";
  EXPECT_EQ(gdk_pixbuf_get_width(image), pattern::kWidth);
  EXPECT_EQ(gdk_pixbuf_get_height(image), pattern::kHeight);
  if (gdk_pixbuf_get_width(image) == pattern::kWidth &&
      gdk_pixbuf_get_height(image) == pattern::kHeight) {
    const int channels = gdk_pixbuf_get_n_channels(image);
    const int stride = gdk_pixbuf_get_rowstride(image);
    const guchar* pixels = gdk_pixbuf_read_pixels(image);
    int wrong = 0;
    for (int t = 0; t < pattern::kHeight; ++t) {
      for (int x = 0; x < pattern::kWidth; ++x) {
        const guchar* p = pixels + t * stride + x * channels;
        const auto want = pattern::rgb(x, t);
        if (p[0] != want[0] || p[1] != want[1] || p[2] != want[2]) {
          if (++wrong <= 5)
            ADD_FAILURE() << "pixel " << x << "," << t << " is " << int{p[0]} << " " << int{p[1]}
                          << " " << int{p[2]} << ", expected " << int{want[0]} << " "
                          << int{want[1]} << " " << int{want[2]};
        }
      }
    }
    EXPECT_EQ(wrong, 0);
  }
  g_object_unref(image);
  probe.stop();
}

TEST_F(ClipboardEndToEnd, CopyAsDibShowsTheRefusalUntilItIsClosed) {
  Child probe({CLIPBOARD_PROBE, "message"}, display_);
  ASSERT_TRUE(probe.started());

  // The box is found by its title as soon as it is on the screen.
  std::string window;
  const auto deadline = Clock::now() + 15s;
  while (window.empty() && Clock::now() < deadline) {
    const auto found =
        runClient({"xdotool", "search", "--onlyvisible", "--name", "^Vitrel Browser$"}, display_);
    if (found && !found->empty()) window = found->substr(0, found->find('\n'));
    if (window.empty()) std::this_thread::sleep_for(10ms);
  }
  ASSERT_FALSE(window.empty()) << "no window titled Vitrel Browser";

  const auto shown = probe.readLine(5000ms);
  ASSERT_TRUE(shown.has_value());
  EXPECT_EQ(*shown,
            "shown Vitrel Browser\tI don't know how to put a DIB on the clipboard! Copy as bitmap "
            "instead!!!");

  const auto state = runClient({"xprop", "-id", window, "_NET_WM_STATE"}, display_);
  ASSERT_TRUE(state.has_value());
  EXPECT_NE(state->find("_NET_WM_STATE_MODAL"), std::string::npos) << *state;

  // Still waiting for OK: no result yet.
  EXPECT_FALSE(probe.readLine(300ms).has_value());

  ASSERT_TRUE(runClient({"xdotool", "windowfocus", "--sync", window}, display_).has_value());
  ASSERT_TRUE(runClient({"xdotool", "key", "Return"}, display_).has_value());
  const auto result = probe.readLine(10000ms);
  ASSERT_TRUE(result.has_value()) << "the box did not close";
  EXPECT_EQ(*result, "result 0");
  EXPECT_EQ(probe.wait(10000ms), std::optional<int>(0));
}

}  // namespace
