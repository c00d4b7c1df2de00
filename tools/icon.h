// The window icon: a small rendering of the skin, a blue panel in a grey rim with a light V.
#pragma once

#include "image.h"

namespace art::icon {

inline constexpr int kSize = 32;
// The sizes the desktop's icon theme is given; kSize among them.
inline constexpr int kThemeSizes[] = {16, 32, 48, 64, 128, 256};

// The design is laid out on a kSize grid and sampled at `size` pixels a side, so every size is
// the same drawing rather than a rescaled bitmap.
RgbaImage draw(int size = kSize);

}  // namespace art::icon
