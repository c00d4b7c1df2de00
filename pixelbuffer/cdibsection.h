#pragma once
// cDIBSection: the program's in-memory picture. A 24-bit bottom-up DIB surface with its own
// memory context, whose pixel memory callers read and write in place.
//
// Layout: 3 bytes a pixel (blue, green, red); rows of BytesPerScanLine() bytes (3 * Width
// rounded up to a multiple of 4); memory row 0 is the picture's bottom row.
#include <cstdint>
#include <memory>

#include "pixelbuffer/picture.h"
#include "pixelbuffer/surface.h"

namespace vitrel {

class ClipboardService;

// The clock RandomiseBits seeds its noise from on every call: seconds since local midnight,
// fraction included, as a single-precision value. Replaceable so that a test can hold the
// reading still or move it; nullptr puts the system's clock back.
using TimeOfDayClock = float (*)();
void setNoiseClock(TimeOfDayClock clock);

class cDIBSection {
 public:
  using Handle = surface::Handle;

  cDIBSection() = default;
  ~cDIBSection();
  cDIBSection(const cDIBSection&) = delete;
  cDIBSection& operator=(const cDIBSection&) = delete;

  bool CopyToClipboard(bool bAsDIB = true);
  bool CreateDIB(Handle lHDC, std::int32_t lWidth, std::int32_t lHeight, Handle& hDib);
  void CreateFromPicture(const Picture& picThis);
  bool Create(std::int32_t lWidth, std::int32_t lHeight);
  std::int32_t BytesPerScanLine() const;
  std::int32_t Width() const { return m_tBI.biWidth; }
  std::int32_t Height() const { return m_tBI.biHeight; }
  void LoadPictureBlt(Handle lHDC, std::int32_t lSrcLeft = 0, std::int32_t lSrcTop = 0,
                      std::int32_t lSrcWidth = -1, std::int32_t lSrcHeight = -1,
                      std::uint32_t eRop = surface::SRCCOPY);
  void PaintPicture(Handle lHDC, std::int32_t lDestLeft = 0, std::int32_t lDestTop = 0,
                    std::int32_t lDestWidth = -1, std::int32_t lDestHeight = -1,
                    std::int32_t lSrcLeft = 0, std::int32_t lSrcTop = 0,
                    std::uint32_t eRop = surface::SRCCOPY);
  Handle hdc() const { return m_hDC; }
  Handle hDib() const { return m_hDib; }
  std::uint8_t* DIBSectionBitsPtr() const { return m_lPtr; }
  void RandomiseBits(bool bGray = false);
  void ClearUp();
  // Height first, as callers have always passed it. None when the new buffer can't be made.
  std::unique_ptr<cDIBSection> Resample(std::int32_t lNewHeight, std::int32_t lNewWidth) const;

  const surface::BitmapInfoHeader& header() const { return m_tBI; }
  Handle hBmpPrev() const { return m_hBmpPrev; }

 private:
  void ResampleInto(cDIBSection& cTarget) const;

  Handle m_hDib = 0;
  Handle m_hBmpPrev = 0;
  Handle m_hDC = 0;
  std::uint8_t* m_lPtr = nullptr;
  surface::BitmapInfoHeader m_tBI{};
};

}  // namespace vitrel
