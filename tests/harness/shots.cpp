/*
 * Runs import as a child process to save the session's root window as a PNG, then loads the file
 * back for pixel checks. The path comes from the running test and the label, so polling with one
 * label reuses one file. A failed or late import, or an unreadable file, gives nullopt.
 */
#include "shots.h"

#include <gtest/gtest.h>

#include <iostream>

#include "process.h"
#include "x_session.h"

namespace e2e {

std::optional<Shot> screenshot(const std::string& label, bool announce) {
  auto& x = XSession::get();
  std::string name = "shot";
  if (const auto* info = ::testing::UnitTest::GetInstance()->current_test_info())
    name = std::string(info->test_suite_name()) + "." + info->name();
  // Parameterised tests have slashes in their names, which would turn into directories in the
  // path.
  for (char& c : name)
    if (c == '/' || c == ' ') c = '_';
  Shot shot;
  shot.path = x.shotsDir() + "/" + name + "-" + label + ".png";
  SpawnOptions o;
  o.argv = {"import", "-display", x.display(), "-window", "root", shot.path};
  o.env = x.xEnv();
  o.env.push_back("PATH=" + envOr("PATH", "/usr/bin:/bin"));
  o.env.push_back("HOME=" + x.tempDir() + "/home");
  o.stderrPath = x.tempDir() + "/import.err";
  Process p(o);
  const auto st = p.waitExit(std::chrono::seconds(20));
  if (!st || !st->success()) {
    std::cerr << "[e2e] import failed for " << shot.path << "\n";
    return std::nullopt;
  }
  auto img = Image::load(shot.path);
  if (!img) return std::nullopt;
  shot.image = std::move(*img);
  if (announce) std::cout << "[e2e] screenshot " << shot.path << std::endl;
  return shot;
}

}  // namespace e2e
