// The hand pointer shown over the picture buttons: a pointing hand, index finger up, in black
// and white with a transparent surround. Its hot spot, the fingertip, is in resources/pointer.h.
#pragma once

#include "image.h"

namespace art::pointer {

inline constexpr int kSize = 32;
inline constexpr int kHotX = 13, kHotY = 4;

IndexedImage hand();

}  // namespace art::pointer
