// The window icon: a small rendering of the skin, a blue panel in a grey rim with a light V.
#pragma once

#include "image.h"

namespace art::icon {

inline constexpr int kSize = 32;

RgbaImage draw();

}  // namespace art::icon
