#include "pixelbuffer/cdibsection.h"

#include "common/arith.h"

namespace vitrel {

cDIBSection::~cDIBSection() { ClearUp(); }

std::int32_t cDIBSection::BytesPerScanLine() const {
  // 3 * Width rounded up to a whole number of 4-byte words, in 32-bit signed arithmetic: from
  // Width 715,827,882 up the sum leaves the range and raises the overflow error.
  return arith::checkedAdd(arith::checkedMul(std::int32_t{3}, m_tBI.biWidth), std::int32_t{3}) &
         ~std::int32_t{3};
}

bool cDIBSection::CreateDIB(Handle lHDC, std::int32_t lWidth, std::int32_t lHeight,
                            Handle& hDib) {
  m_tBI.biSize = sizeof(surface::BitmapInfoHeader);
  m_tBI.biWidth = lWidth;
  m_tBI.biHeight = lHeight;  // positive: bottom-up
  m_tBI.biPlanes = 1;
  m_tBI.biBitCount = 24;
  m_tBI.biCompression = 0;
  // Raises before anything is made when the block can't be sized in 32 bits.
  m_tBI.biSizeImage = arith::checkedMul(BytesPerScanLine(), m_tBI.biHeight);
  hDib = surface::createDibSurface(lHDC, m_tBI, &m_lPtr);
  return hDib != 0;
}

bool cDIBSection::Create(std::int32_t lWidth, std::int32_t lHeight) {
  ClearUp();
  // Over plain memory a DIB below 1 x 1 has no pixel to address, and a negative height would
  // make it top-down, which the layout doesn't describe: such sizes are refused before anything
  // is made, leaving the buffer empty and its header as it was.
  if (lWidth < 1 || lHeight < 1) return false;
  m_hDC = surface::createMemoryContext(0);
  if (m_hDC == 0) return false;
  // An overflow raised here leaves the context made and no DIB; ClearUp releases the context.
  if (CreateDIB(m_hDC, lWidth, lHeight, m_hDib)) {
    m_hBmpPrev = surface::selectObject(m_hDC, m_hDib);
    return true;
  }
  surface::deleteContext(m_hDC);
  m_hDC = 0;
  return false;
}

void cDIBSection::CreateFromPicture(const Picture& picThis) {
  // A picture that is no bitmap leaves the record zero, and Create refuses 0 x 0.
  surface::BitmapInfo tBM{};
  surface::describeBitmap(picThis.Handle(), tBM);
  if (!Create(tBM.bmWidth, tBM.bmHeight)) return;

  const Handle hDCDesk = surface::screenContext();
  if (hDCDesk == 0) return;
  const Handle lhDCC = surface::createMemoryContext(hDCDesk);
  surface::releaseScreenContext(hDCDesk);
  if (lhDCC == 0) return;

  const Handle hBmpOld = surface::selectObject(lhDCC, picThis.Handle());
  LoadPictureBlt(lhDCC);
  surface::selectObject(lhDCC, hBmpOld);
  surface::deleteContext(lhDCC);
}

void cDIBSection::LoadPictureBlt(Handle lHDC, std::int32_t lSrcLeft, std::int32_t lSrcTop,
                                 std::int32_t lSrcWidth, std::int32_t lSrcHeight,
                                 std::uint32_t eRop) {
  const std::int32_t w = lSrcWidth < 0 ? Width() : lSrcWidth;
  const std::int32_t h = lSrcHeight < 0 ? Height() : lSrcHeight;
  surface::blit(m_hDC, 0, 0, w, h, lHDC, lSrcLeft, lSrcTop, eRop);
}

void cDIBSection::PaintPicture(Handle lHDC, std::int32_t lDestLeft, std::int32_t lDestTop,
                               std::int32_t lDestWidth, std::int32_t lDestHeight,
                               std::int32_t lSrcLeft, std::int32_t lSrcTop, std::uint32_t eRop) {
  // The defaults are this buffer's size, whatever the target's.
  const std::int32_t w = lDestWidth < 0 ? Width() : lDestWidth;
  const std::int32_t h = lDestHeight < 0 ? Height() : lDestHeight;
  surface::blit(lHDC, lDestLeft, lDestTop, w, h, m_hDC, lSrcLeft, lSrcTop, eRop);
}

void cDIBSection::ClearUp() {
  if (m_hDC != 0) {
    if (m_hDib != 0) {
      // The DIB can only go once it is no longer the context's target.
      surface::selectObject(m_hDC, m_hBmpPrev);
      surface::deleteObject(m_hDib);
    }
    surface::deleteContext(m_hDC);
  }
  m_hDC = 0;
  m_hDib = 0;
  m_hBmpPrev = 0;
  m_lPtr = nullptr;
}

}  // namespace vitrel
