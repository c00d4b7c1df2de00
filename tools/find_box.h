// The find box's pictures: a small grey panel that hangs from the top edge of the page area, its
// rim bevelled like the skin's, and the cross that closes it. The previous and next buttons are
// the round arrows of the back and forward buttons, turned up and down.
#pragma once

#include "image.h"

namespace art::find_box {

inline constexpr int kPanelWidth = 340;
inline constexpr int kPanelHeight = 31;
inline constexpr int kCrossSize = 14;

// kPanelWidth x kPanelHeight with transparency: flat along its top, rounded below.
RgbaImage panel();
// kCrossSize square with transparency: a dark grey cross.
RgbaImage cross();

}  // namespace art::find_box
