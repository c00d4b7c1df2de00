// The picture buttons of the main window. The square ones are opaque, corners included, and
// their corners carry the colour of the grey drag bar they stand on; the exit button keeps a
// transparent surround.
#pragma once

#include "image.h"

namespace art::buttons {

inline constexpr Rgb kBarGrey{192, 192, 192};

enum class Direction { Up, Down, Left, Right };

// 20 x 20: a green rounded square with a white arrow (the opacity steps and GO).
RgbImage arrowSquare(Direction d);
// 19 x 19: a round green button with a white arrow on a light grey square (back, forward).
RgbImage arrowRound(Direction d);
// 19 x 19: a page with a folded corner and two green arrows chasing round a circle (reload).
RgbImage reloadPage();
// 19 x 19: a page with a folded corner and a red X (stop).
RgbImage stopPage();
// 16 x 16 with transparency: a round red button with a white X (exit).
RgbaImage exitButton();

}  // namespace art::buttons
