#pragma once
// Where the window's controls sit, in client coordinates at scale 1 (left, top, width, height),
// and the parts of the view the tests look at.
#include "geometry.h"

namespace e2e {

namespace controls {
inline constexpr Rect txtURL{32, 56, 617, 21};
inline constexpr Rect WB{24, 80, 949, 647};
inline constexpr Rect lblPro{688, 58, 21, 16};
inline constexpr Rect Image8{880, 56, 20, 20};  // less see-through
inline constexpr Rect Image7{856, 56, 20, 20};  // more see-through
inline constexpr Rect Image6{944, 56, 16, 16};  // exit
inline constexpr Rect Image5{808, 56, 19, 19};  // reload
inline constexpr Rect Image4{784, 56, 19, 19};  // stop
inline constexpr Rect Image3{656, 56, 20, 20};  // go
inline constexpr Rect Image2{760, 56, 19, 19};  // forward
inline constexpr Rect Image1{736, 56, 19, 19};  // back
inline constexpr Rect Label1{24, 48, 948, 33};  // drag bar
inline constexpr int kWidth = 1000;
inline constexpr int kHeight = 750;

// A picture button: its name, the file in resources/ that it shows, its tooltip (which is also
// its accessible name) and its place.
struct PictureButton {
  const char* name;
  const char* picture;
  const char* tooltip;
  Rect place;
};
// Image1 to Image8, in that order.
inline constexpr PictureButton kPictureButtons[] = {
    {.name = "Image1", .picture = "image1.bmp", .tooltip = "Nazad", .place = Image1},
    {.name = "Image2", .picture = "image2.bmp", .tooltip = "Napred", .place = Image2},
    {.name = "Image3", .picture = "image3.bmp", .tooltip = "GO", .place = Image3},
    {.name = "Image4", .picture = "image4.bmp", .tooltip = "Stop", .place = Image4},
    {.name = "Image5", .picture = "image5.bmp", .tooltip = "Ucitaj", .place = Image5},
    {.name = "Image6", .picture = "image6.gif", .tooltip = "Izlaz", .place = Image6},
    {.name = "Image7", .picture = "image7.bmp", .tooltip = "Veca providnost", .place = Image7},
    {.name = "Image8", .picture = "image8.bmp", .tooltip = "Manja providnost", .place = Image8},
};
}  // namespace controls

// Part of the view that the test pages' big letter (and their text) never covers.
inline constexpr Rect kMiddleOfThePage{24 + 300, 80 + 250, 600, 350};

}  // namespace e2e
