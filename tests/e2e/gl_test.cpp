// GL stays in the page's process. The window draws with cairo, and the render node the page's
// GL wants comes from the X server, so the window's process loads no GL driver, neither for
// the first page nor for a page that draws with WebGL, which still draws.
#include <gtest/gtest.h>

#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "harness/fixture.h"
#include "harness/http_server.h"

namespace e2e {
namespace {

const Rgb kDrawn{20, 180, 90};

// The page is red unless WebGL clears its canvas, which covers the page, to kDrawn and reads
// the colour back.
const std::string kWebGlPage = R"(<!doctype html><html><head><title>WebGL</title><style>
html, body { margin: 0; height: 100%; overflow: hidden; background: rgb(220, 30, 30); }
canvas { display: block; width: 100%; height: 100%; }
</style></head><body><canvas id="c"></canvas><script>
var canvas = document.getElementById('c');
var gl = canvas.getContext('webgl', {preserveDrawingBuffer: true});
if (gl) {
  gl.clearColor(20 / 255, 180 / 255, 90 / 255, 1);
  gl.clear(gl.COLOR_BUFFER_BIT);
  var px = new Uint8Array(4);
  gl.readPixels(0, 0, 1, 1, gl.RGBA, gl.UNSIGNED_BYTE, px);
  document.title = 'WebGL ' + Array.prototype.join.call(px, ',');
} else {
  canvas.style.display = 'none';
  document.title = 'no WebGL';
}
</script></body></html>)";

// The GL libraries mapped into process `pid`: Mesa's EGL and GLX, its drivers, and LLVM.
std::vector<std::string> GlLibrariesOf(pid_t pid) {
  std::vector<std::string> found;
  std::ifstream maps("/proc/" + std::to_string(pid) + "/maps");
  std::string line;
  while (std::getline(maps, line)) {
    const auto slash = line.rfind('/');
    if (slash == std::string::npos) continue;
    const std::string file = line.substr(slash + 1);
    const bool gl = file.rfind("libEGL_mesa", 0) == 0 || file.rfind("libGLX_mesa", 0) == 0 ||
                    file.rfind("libLLVM", 0) == 0 || file.find("_dri.so") != std::string::npos;
    if (gl && (found.empty() || found.back() != file)) found.push_back(file);
  }
  return found;
}

class GlTest : public ServedAppTest {
 protected:
  void SetUp() override {
    m_server.route("/webgl", pages::fixed(kWebGlPage));
    ServedAppTest::SetUp();
  }
};

TEST_F(GlTest, TheWindowsProcessLoadsNoGlAndPagesStillDrawWithWebGl) {
  ASSERT_TRUE(waitForPage(Rgb{255, 255, 255}, "blank"));
  EXPECT_EQ(GlLibrariesOf(app().pid()), std::vector<std::string>{});

  go(m_server.url("/webgl"));
  ASSERT_TRUE(m_server.waitForRequests("/webgl", 1, std::chrono::seconds(15)));
  ASSERT_TRUE(waitForPage(kDrawn, "webgl")) << "title " << app().title();
  EXPECT_EQ(GlLibrariesOf(app().pid()), std::vector<std::string>{});
  EXPECT_TRUE(app().running());
}

}  // namespace
}  // namespace e2e
