// What the start-up check of the engine's sandbox costs: the check on its own (bubblewrap with the
// D-Bus proxy in it, until the proxy listens), against bubblewrap running /bin/true, the least
// any check of the sandbox can cost. The program starts the check first thing and waits for it
// only before its window shows, so the time to the window grows by less than this.
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "system/sandbox_check.h"

namespace {

using Clock = std::chrono::steady_clock;

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

double ms(Clock::time_point a, Clock::time_point b) {
  return std::chrono::duration<double, std::milli>(b - a).count();
}

}  // namespace

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::atoi(argv[1]) : 31;
  std::vector<double> check, plain;
  for (int i = 0; i < runs; ++i) {
    auto t0 = Clock::now();
    {
      vitrel::SandboxCheck c;
      c.start();
      if (const auto why = c.finish()) {
        std::fprintf(stderr, "the check failed: %s\n", why->c_str());
        return 1;
      }
    }
    check.push_back(ms(t0, Clock::now()));

    t0 = Clock::now();
    const pid_t pid = fork();
    if (pid == 0) {
      execl(vitrel::SandboxCheck::kBubblewrap, "bwrap", "--die-with-parent", "--unshare-pid",
            "--ro-bind", "/", "/", "--dev", "/dev", "--proc", "/proc", "--", "/bin/true",
            static_cast<char*>(nullptr));
      _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    plain.push_back(ms(t0, Clock::now()));
  }
  std::printf("sandbox check (bubblewrap + D-Bus proxy until it listens): median %.1f ms\n",
              median(check));
  std::printf("bubblewrap running /bin/true:                             median %.1f ms\n",
              median(plain));
  std::printf("ratio check / bare bubblewrap: %.2f (%d runs)\n", median(check) / median(plain),
              runs);
  return 0;
}
