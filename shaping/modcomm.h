#pragma once
// modComm: fits a window to its skin picture. The scan (RegionRectsFromDIB) is a pure function
// of the pixels; ShapeFormToPicture does the window arithmetic and hands the rectangles over.
#include <cstdint>
#include <vector>

#include "pixelbuffer/picture.h"
#include "pixelbuffer/pixel_view.h"

namespace vitrel {

// One-pixel-high rectangle in window coordinates; right and bottom exclusive.
struct RegionRect {
  std::int32_t left = 0;
  std::int32_t top = 0;
  std::int32_t right = 0;
  std::int32_t bottom = 0;
  friend bool operator==(const RegionRect&, const RegionRect&) = default;
};

// What shaping needs of the window. Lengths as the original window reported them: outer sizes
// in twips, client sizes in pixels.
class ShapeWindow {
 public:
  virtual ~ShapeWindow() = default;
  virtual void SetScaleModePixels() = 0;
  virtual float OuterWidthTwips() = 0;
  virtual float OuterHeightTwips() = 0;
  virtual float ClientWidthPixels() = 0;
  virtual float ClientHeightPixels() = 0;
  virtual float TwipsToPixelsX(float twips) = 0;
  virtual float TwipsToPixelsY(float twips) = 0;
  virtual float TwipsPerPixelX() = 0;
  virtual float TwipsPerPixelY() = 0;
  virtual void SetOuterWidthTwips(float twips) = 0;
  virtual void SetOuterHeightTwips(float twips) = 0;
  virtual const Picture& GetPicture() = 0;
  // The window's new shape: exactly the union of `rects`. The window owns it from here on.
  virtual void SetWindowRegion(std::vector<RegionRect> rects) = 0;
};

std::vector<RegionRect> RegionRectsFromDIB(const PixelView& view, std::int32_t width,
                                           std::int32_t height, std::int32_t key, std::int32_t a,
                                           std::int32_t b);

void ShapeFormToPicture(ShapeWindow& frmThis, std::int32_t& lTransColor);

}  // namespace vitrel
