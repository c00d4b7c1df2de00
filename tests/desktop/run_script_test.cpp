// The README's run command as a newcomer meets it, on a machine without a display: scripts/run.sh
// with a fresh, empty HOME, twice (the first run builds the program and its engine module into a
// build folder of its own, the second has nothing to build). Each run ends by itself, says where
// it saved the screenshot of the browser's window, the picture is that window (its size, the
// skin's colours), and HOME is as empty as before: the virtual desktop's window manager and
// compositor kept their files elsewhere, and so did the browser.
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <iostream>
#include <regex>

#include "harness/fixture.h"

namespace e2e {
namespace {

namespace fs = std::filesystem;

std::vector<std::string> runFolders() {
  std::vector<std::string> out;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator("/tmp", ec))
    if (e.path().filename().string().starts_with("vitrel-run.")) out.push_back(e.path());
  std::sort(out.begin(), out.end());
  return out;
}

TEST(RunScriptTest, ShowsTheWindowTwiceFromAFreshHomeAndLeavesItEmpty) {
  const std::string home = makeTempDir("vitrel-e2e-run-home-");
  const std::string logs = makeTempDir("vitrel-e2e-run-logs-");
  const auto before = runFolders();
  for (int run = 1; run <= 2; ++run) {
    SCOPED_TRACE("run " + std::to_string(run));
    SpawnOptions o;
    o.argv = {RUN_SCRIPT};
    // A login's plain environment, without a display.
    o.env = {"PATH=" + envOr("PATH", "/usr/bin:/bin"), "LANG=C.UTF-8", "HOME=" + home,
             "VITREL_BUILD_DIR=" + std::string(RUN_BUILD_DIR)};
    for (const char* pass : {"VITREL_JOBS", "VITREL_WERROR"})
      if (const char* v = std::getenv(pass)) o.env.push_back(std::string(pass) + "=" + v);
    o.stdoutPath = logs + "/out-" + std::to_string(run);
    o.stderrPath = logs + "/err-" + std::to_string(run);
    const auto start = Clock::now();
    Process script(o);
    const auto status = script.waitExit(std::chrono::minutes(14));
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
    const std::string out = readFile(o.stdoutPath), err = readFile(o.stderrPath);
    std::cout << "[e2e] run.sh run " << run << " took " << took.count() << " ms" << std::endl;
    ASSERT_TRUE(status) << "still running";
    ASSERT_TRUE(status->success()) << status->describe() << "\nstdout:\n"
                                   << out << "\nstderr:\n"
                                   << err;

    std::smatch said;
    const std::regex line(
        "Screenshot of the browser window \\((\\d+) x (\\d+) at -?\\d+,-?\\d+ on "
        "the screen\\): (.*)\n");
    ASSERT_TRUE(std::regex_search(out, said, line)) << out;
    const std::string shot = said[3];
    EXPECT_EQ(shot, std::string(RUN_BUILD_DIR) + "/screenshot.png");
    EXPECT_EQ(said[1], std::to_string(controls::kWidth));
    EXPECT_EQ(said[2], std::to_string(controls::kHeight));
    GError* error = nullptr;
    GdkPixbuf* picture = gdk_pixbuf_new_from_file(shot.c_str(), &error);
    ASSERT_NE(picture, nullptr) << (error != nullptr ? error->message : "");
    EXPECT_EQ(gdk_pixbuf_get_width(picture), controls::kWidth);
    EXPECT_EQ(gdk_pixbuf_get_height(picture), controls::kHeight);
    // The window, not the desktop around it: the blue of the skin's rim down its left edge,
    // and the page area's light blank page in the middle.
    const int stride = gdk_pixbuf_get_rowstride(picture),
              channels = gdk_pixbuf_get_n_channels(picture);
    const guchar* px = gdk_pixbuf_get_pixels(picture);
    const auto at = [&](int x, int y) { return px + y * stride + x * channels; };
    const guchar* rim = at(18, controls::kHeight / 2);
    EXPECT_GT(rim[2], rim[0] + 60) << "no blue rim at the window's left edge";
    const guchar* page = at(controls::WB.x + controls::WB.width / 2, controls::WB.y + 300);
    EXPECT_GT(page[0] + page[1] + page[2], 3 * 200) << "no blank page in the view";
    g_object_unref(picture);

    std::vector<std::string> inHome;
    for (const auto& e : fs::recursive_directory_iterator(home)) inHome.push_back(e.path());
    EXPECT_TRUE(inHome.empty()) << "left in HOME: " << ::testing::PrintToString(inHome);
    EXPECT_EQ(runFolders(), before) << "the virtual desktop's folder was left in /tmp";
  }
  removeTree(home);
  removeTree(logs);
}

}  // namespace
}  // namespace e2e
