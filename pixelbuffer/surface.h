#pragma once
// A small drawing-surface layer over plain memory: drawing contexts, 24-bit bottom-up DIB
// surfaces, bitmaps in the screen's 32-bit format, and a rectangle copy between contexts that
// converts formats. Objects are named by non-zero 32-bit handles; 0 means "none".
//
// Everything runs on the GUI thread; the handle table is not locked.
//
// Each creating call can be told to fail (surface::testing), so the failure paths of its callers
// can be exercised for real.
#include <cstddef>
#include <cstdint>

namespace vitrel::surface {

using Handle = std::uint32_t;

// The raster operation "copy the source". It is the only one the program passes.
inline constexpr std::uint32_t SRCCOPY = 0x00CC0020u;

// The 40-byte little-endian bitmap header that describes a DIB surface.
struct BitmapInfoHeader {
  std::uint32_t biSize = 0;
  std::int32_t biWidth = 0;
  std::int32_t biHeight = 0;
  std::uint16_t biPlanes = 0;
  std::uint16_t biBitCount = 0;
  std::uint32_t biCompression = 0;
  std::int32_t biSizeImage = 0;
  std::int32_t biXPelsPerMeter = 0;
  std::int32_t biYPelsPerMeter = 0;
  std::uint32_t biClrUsed = 0;
  std::uint32_t biClrImportant = 0;
};
static_assert(sizeof(BitmapInfoHeader) == 40);

// What describeBitmap reports of a bitmap (the 24-byte record of the original platform).
struct BitmapInfo {
  std::int32_t bmType = 0;
  std::int32_t bmWidth = 0;
  std::int32_t bmHeight = 0;
  std::int32_t bmWidthBytes = 0;
  std::uint16_t bmPlanes = 0;
  std::uint16_t bmBitsPixel = 0;
  void* bmBits = nullptr;
};

// --- contexts -------------------------------------------------------------------------------
// A memory context compatible with `reference` (0: the screen). 0 on failure.
Handle createMemoryContext(Handle reference);
bool deleteContext(Handle dc);
// The context of the whole screen, and its release. 0 on failure.
Handle screenContext();
void releaseScreenContext(Handle dc);

// --- bitmaps --------------------------------------------------------------------------------
// A 24-bit bottom-up DIB laid out as `header` says (rows of BytesPerScanLine bytes, blue, green,
// red). `*bits` receives the pixel address (nullptr on failure). Returns 0 on failure.
Handle createDibSurface(Handle dc, const BitmapInfoHeader& header, std::uint8_t** bits);
// A bitmap of `width` x `height` in the screen's format: 32 bits a pixel, bytes blue, green,
// red, unused, rows top-down, stride width * 4. 0 on failure.
Handle createScreenBitmap(Handle dc, std::int32_t width, std::int32_t height);
// Pixel access to a screen-format bitmap (nullptr for other handles).
std::uint8_t* screenBitmapBits(Handle bitmap);
// Fills `out` for a bitmap handle; returns false (and leaves `out` as it was) for anything else.
bool describeBitmap(Handle bitmap, BitmapInfo& out);
bool deleteObject(Handle object);

// Makes `object` the drawing target of `dc` and returns what it displaced (0 if nothing was
// selected, or on failure).
Handle selectObject(Handle dc, Handle object);

// Copies a w x h rectangle from `src` at (sx, sy) to `dst` at (dx, dy), both in picture
// coordinates (y = 0 at the top), converting between the bitmaps' formats and clipping to both.
// Only SRCCOPY is supported; anything else copies nothing and returns false.
bool blit(Handle dst, std::int32_t dx, std::int32_t dy, std::int32_t w, std::int32_t h,
          Handle src, std::int32_t sx, std::int32_t sy, std::uint32_t rop);

// Live objects, for leak checks in tests.
std::size_t liveObjectCount();

namespace testing {
enum class Call {
  CreateMemoryContext,
  ScreenContext,
  CreateDibSurface,
  CreateScreenBitmap,
};
// The next `count` calls of `call` fail (return 0) after `skip` calls have gone through.
void failCalls(Call call, int count = 1, int skip = 0);
void clearFailures();
}  // namespace testing

}  // namespace vitrel::surface
