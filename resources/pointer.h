#pragma once
// The hand pointer (hand.gif) points with the tip of its index finger: its hot spot, in pixels
// from the picture's top-left corner.
inline constexpr int kHandHotX = 13, kHandHotY = 4;
inline constexpr int kHandHotSpotX = kHandHotX, kHandHotSpotY = kHandHotY;
