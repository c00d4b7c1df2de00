#pragma once
// Screenshots of the whole screen, as the compositor shows it, saved as PNG and read back for
// pixel checks.
#include <optional>
#include <string>

#include "colour.h"
#include "picture.h"

namespace e2e {

// A screenshot of the root window saved as <shots dir>/<test name>-<label>.png via ImageMagick's
// import; the path is printed, and the image is returned for pixel checks.
struct Shot {
  std::string path;
  Image image;
};
// `announce`: print the path (polling loops print only the last one, on failure).
std::optional<Shot> screenshot(const std::string& label, bool announce = true);

}  // namespace e2e
