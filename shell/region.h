#pragma once
// The window region as cairo holds it, made from the scan's rectangle list. This is the one
// place where our rectangles become cairo's.
#include <cairo.h>

#include <memory>
#include <vector>

#include "shaping/modcomm.h"

namespace vitrel {

struct CairoRegionDestroy {
  void operator()(cairo_region_t* region) const { cairo_region_destroy(region); }
};
using CairoRegionPtr = std::unique_ptr<cairo_region_t, CairoRegionDestroy>;

// A new region, the union of `rects`; the caller owns it (hold it in a CairoRegionPtr). Made in
// one call over the whole list: cairo sorts and merges it in one pass, where joining the
// rectangles one by one would copy the growing region each time.
cairo_region_t* CairoRegionFromRects(const std::vector<RegionRect>& rects);

}  // namespace vitrel
