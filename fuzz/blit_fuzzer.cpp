// Buffer creation and the rectangle copies with random arguments, against a model of every
// bitmap's pixels in picture coordinates. A program of random steps makes DIB buffers
// (cDIBSection::Create with random sizes, edge sizes included), screen-format bitmaps and
// memory contexts, selects bitmaps into contexts, and copies rectangles between them through
// surface::blit, LoadPictureBlt and PaintPicture, including copies of a bitmap onto itself.
// After each copy the target's whole memory must equal the model, row padding included, and at
// the end every object must be released.
#include <algorithm>
#include <cstdint>
#include <memory>
#include <vector>

#include "common/errors.h"
#include "fuzz_input.h"
#include "pixelbuffer/cdibsection.h"
#include "pixelbuffer/surface.h"

namespace {

namespace surface = vitrel::surface;
using surface::Handle;

// What a bitmap should hold: picture rows top first, 3 or 4 bytes a pixel, and its memory
// layout to compare with.
struct Model {
  Handle bitmap = 0;
  bool dib = false;
  std::int32_t width = 0, height = 0, stride = 0;
  std::vector<std::uint8_t> px;  // width * height * bpp, picture order
  int bpp() const { return dib ? 3 : 4; }
  std::uint8_t* at(std::int32_t x, std::int32_t y) {
    return px.data() + (static_cast<std::size_t>(y) * width + x) * bpp();
  }
};

struct Context {
  Handle dc = 0;
  Model* target = nullptr;
};

// A context that draws into a bitmap (a buffer whose re-creation failed has neither).
bool valid(const Context& c) { return c.dc != 0 && c.target != nullptr && c.target->bitmap != 0; }

const std::uint8_t* memoryOf(const Model& m) {
  surface::BitmapInfo info;
  if (!surface::describeBitmap(m.bitmap, info)) return nullptr;
  return m.dib ? static_cast<const std::uint8_t*>(info.bmBits) : surface::screenBitmapBits(m.bitmap);
}

void compare(const Model& m) {
  const std::uint8_t* mem = memoryOf(m);
  FUZZ_CHECK(mem != nullptr);
  for (std::int32_t y = 0; y < m.height; ++y) {
    const std::int32_t memRow = m.dib ? m.height - 1 - y : y;
    const std::uint8_t* row = mem + static_cast<std::ptrdiff_t>(memRow) * m.stride;
    const std::size_t n = static_cast<std::size_t>(m.width) * m.bpp();
    FUZZ_CHECK(std::equal(row, row + n, m.px.data() + static_cast<std::size_t>(y) * n));
    for (std::int32_t p = static_cast<std::int32_t>(n); p < m.stride; ++p) FUZZ_CHECK(row[p] == 0);
  }
}

// The copy as the rule says it: every pixel of the rectangle that lies inside both bitmaps,
// read before anything is written, 24 -> 32 with the unused byte 0, 32 -> 24 dropping it.
void modelCopy(Model& d, std::int32_t dx, std::int32_t dy, std::int32_t w, std::int32_t h,
               const Model& s, std::int32_t sx, std::int32_t sy) {
  struct Write {
    std::int32_t x, y;
    std::uint8_t b[4];
  };
  std::vector<Write> writes;
  // Only rows and columns of the target are visited (a rectangle may be 2^31 wide).
  for (std::int64_t ty = 0; ty < d.height; ++ty) {
    const std::int64_t oy = ty - dy, fy = sy + oy;
    if (oy < 0 || oy >= h || fy < 0 || fy >= s.height) continue;
    for (std::int64_t tx = 0; tx < d.width; ++tx) {
      const std::int64_t ox = tx - dx, fx = sx + ox;
      if (ox < 0 || ox >= w || fx < 0 || fx >= s.width) continue;
      const std::uint8_t* from =
          s.px.data() + (static_cast<std::size_t>(fy) * s.width + static_cast<std::size_t>(fx)) * s.bpp();
      Write wr{static_cast<std::int32_t>(tx), static_cast<std::int32_t>(ty), {from[0], from[1], from[2], 0}};
      if (s.bpp() == 4 && d.bpp() == 4) wr.b[3] = from[3];
      writes.push_back(wr);
    }
  }
  for (const Write& wr : writes) std::copy(wr.b, wr.b + d.bpp(), d.at(wr.x, wr.y));
}

// Pixel bytes from a seed: a few input bytes fill a whole bitmap with varied values.
class Noise {
 public:
  explicit Noise(std::uint32_t seed) : m_state(seed * 2654435761u + 1) {}
  std::uint8_t next() {
    m_state ^= m_state << 13;
    m_state ^= m_state >> 17;
    m_state ^= m_state << 5;
    return static_cast<std::uint8_t>(m_state >> 8);
  }

 private:
  std::uint32_t m_state;
};

std::int32_t smallSize(vitrel::fuzz::Input& in) { return static_cast<std::int32_t>(in.inRange(-1, 40)); }

std::int32_t coordinate(vitrel::fuzz::Input& in) {
  return in.flag() ? in.edgyInt32(50) : static_cast<std::int32_t>(in.inRange(-45, 45));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  vitrel::fuzz::Input in(data, size);
  const std::size_t liveBefore = surface::liveObjectCount();
  {
    std::vector<std::unique_ptr<Model>> models;
    std::vector<std::unique_ptr<vitrel::cDIBSection>> dibs;  // their models are in `models`
    std::vector<Model*> dibModels;
    std::vector<Context> contexts;

    for (int step = 0; step < 24 && !in.empty(); ++step) {
      switch (in.inRange(0, 6)) {
        case 0: {  // a DIB buffer of a random size
          const std::int32_t w = in.flag() ? in.edgyInt32(40) : smallSize(in);
          const std::int32_t h = in.flag() ? in.edgyInt32(40) : smallSize(in);
          // Sizes that pass every check would need gigabytes; those are left out.
          const std::int64_t stride = (static_cast<std::int64_t>(w) * 3 + 3) & ~std::int64_t{3};
          const bool allocates = w > 0 && h > 0 && stride <= INT32_MAX && stride * h <= INT32_MAX;
          if (allocates && stride * h > (1 << 22)) break;
          auto dib = std::make_unique<vitrel::cDIBSection>();
          bool made = false;
          try {
            made = dib->Create(w, h);
          } catch (const vitrel::OverflowError&) {
            // Sizes whose row or whole block leaves 32 bits; the buffer stays empty.
            FUZZ_CHECK(dib->DIBSectionBitsPtr() == nullptr);
            break;
          }
          FUZZ_CHECK(made == (w >= 1 && h >= 1));
          if (!made) {
            FUZZ_CHECK(dib->hdc() == 0 && dib->DIBSectionBitsPtr() == nullptr);
            break;
          }
          FUZZ_CHECK(dib->Width() == w && dib->Height() == h);
          FUZZ_CHECK(dib->BytesPerScanLine() == stride);
          auto m = std::make_unique<Model>();
          m->bitmap = dib->hDib();
          m->dib = true;
          m->width = w, m->height = h, m->stride = static_cast<std::int32_t>(stride);
          m->px.assign(static_cast<std::size_t>(w) * h * 3, 0);
          // Random content, written in place as callers do.
          std::uint8_t* bits = dib->DIBSectionBitsPtr();
          Noise noise(in.take<std::uint32_t>());
          for (std::int32_t y = 0; y < h; ++y)
            for (std::int32_t x = 0; x < w; ++x)
              for (int c = 0; c < 3; ++c) {
                const std::uint8_t v = noise.next();
                bits[static_cast<std::ptrdiff_t>(h - 1 - y) * stride + x * 3 + c] = v;
                m->at(x, y)[c] = v;
              }
          dibModels.push_back(m.get());
          models.push_back(std::move(m));
          dibs.push_back(std::move(dib));
          break;
        }
        case 1: {  // a screen-format bitmap in a memory context of its own
          const std::int32_t w = smallSize(in), h = smallSize(in);
          const Handle bmp = surface::createScreenBitmap(0, w, h);
          FUZZ_CHECK((bmp != 0) == (w >= 1 && h >= 1));
          if (bmp == 0) break;
          auto m = std::make_unique<Model>();
          m->bitmap = bmp;
          m->width = w, m->height = h, m->stride = w * 4;
          m->px.assign(static_cast<std::size_t>(w) * h * 4, 0);
          std::uint8_t* bits = surface::screenBitmapBits(bmp);
          Noise noise(in.take<std::uint32_t>());
          for (std::size_t i = 0; i < m->px.size(); ++i) bits[i] = m->px[i] = noise.next();
          const Handle dc = surface::createMemoryContext(0);
          FUZZ_CHECK(dc != 0);
          FUZZ_CHECK(surface::selectObject(dc, bmp) == 0);
          contexts.push_back({dc, m.get()});
          models.push_back(std::move(m));
          break;
        }
        case 2:
        case 3: {  // a copy between two contexts (maybe the same one) by surface::blit
          std::vector<Context> all = contexts;
          for (std::size_t i = 0; i < dibs.size(); ++i) all.push_back({dibs[i]->hdc(), dibModels[i]});
          if (all.empty()) break;
          const Context& d = all[static_cast<std::size_t>(in.inRange(0, static_cast<std::int64_t>(all.size()) - 1))];
          const Context& s = all[static_cast<std::size_t>(in.inRange(0, static_cast<std::int64_t>(all.size()) - 1))];
          const std::int32_t dx = coordinate(in), dy = coordinate(in), sx = coordinate(in), sy = coordinate(in);
          const std::int32_t w = in.flag() ? in.edgyInt32(50) : static_cast<std::int32_t>(in.inRange(-2, 50));
          const std::int32_t h = in.flag() ? in.edgyInt32(50) : static_cast<std::int32_t>(in.inRange(-2, 50));
          const std::uint32_t rop = in.inRange(0, 7) != 0 ? surface::SRCCOPY : in.take<std::uint32_t>();
          const bool ok = surface::blit(d.dc, dx, dy, w, h, s.dc, sx, sy, rop);
          FUZZ_CHECK(ok == (valid(d) && valid(s) && rop == surface::SRCCOPY && w >= 0 && h >= 0));
          if (ok) modelCopy(*d.target, dx, dy, w, h, *s.target, sx, sy);
          if (valid(d)) compare(*d.target);
          break;
        }
        case 4: {  // LoadPictureBlt from another context, with the defaults or without
          if (dibs.empty()) break;
          const std::size_t di = static_cast<std::size_t>(in.inRange(0, static_cast<std::int64_t>(dibs.size()) - 1));
          std::vector<Context> all = contexts;
          for (std::size_t i = 0; i < dibs.size(); ++i) all.push_back({dibs[i]->hdc(), dibModels[i]});
          const Context& s = all[static_cast<std::size_t>(in.inRange(0, static_cast<std::int64_t>(all.size()) - 1))];
          const std::int32_t sx = coordinate(in), sy = coordinate(in);
          const std::int32_t w = static_cast<std::int32_t>(in.inRange(-3, 50));
          const std::int32_t h = static_cast<std::int32_t>(in.inRange(-3, 50));
          dibs[di]->LoadPictureBlt(s.dc, sx, sy, w, h);
          Model& d = *dibModels[di];
          if (!valid({dibs[di]->hdc(), &d}) || !valid(s)) break;
          modelCopy(d, 0, 0, w < 0 ? d.width : w, h < 0 ? d.height : h, *s.target, sx, sy);
          compare(d);
          break;
        }
        case 5: {  // PaintPicture into another context
          if (dibs.empty()) break;
          const std::size_t si = static_cast<std::size_t>(in.inRange(0, static_cast<std::int64_t>(dibs.size()) - 1));
          std::vector<Context> all = contexts;
          for (std::size_t i = 0; i < dibs.size(); ++i) all.push_back({dibs[i]->hdc(), dibModels[i]});
          const Context& d = all[static_cast<std::size_t>(in.inRange(0, static_cast<std::int64_t>(all.size()) - 1))];
          const std::int32_t dx = coordinate(in), dy = coordinate(in), sx = coordinate(in), sy = coordinate(in);
          const std::int32_t w = static_cast<std::int32_t>(in.inRange(-3, 50));
          const std::int32_t h = static_cast<std::int32_t>(in.inRange(-3, 50));
          const Model& s = *dibModels[si];
          dibs[si]->PaintPicture(d.dc, dx, dy, w, h, sx, sy);
          if (!valid(d) || !valid({dibs[si]->hdc(), dibModels[si]})) break;
          modelCopy(*d.target, dx, dy, w < 0 ? s.width : w, h < 0 ? s.height : h, s, sx, sy);
          compare(*d.target);
          break;
        }
        case 6: {  // a DIB buffer made again at another size: the old one is released
          if (dibs.empty()) break;
          const std::size_t di = static_cast<std::size_t>(in.inRange(0, static_cast<std::int64_t>(dibs.size()) - 1));
          const std::int32_t w = smallSize(in), h = smallSize(in);
          const bool made = dibs[di]->Create(w, h);
          FUZZ_CHECK(made == (w >= 1 && h >= 1));
          Model& m = *dibModels[di];
          if (!made) {
            // An empty buffer: copies into or out of it copy nothing.
            m.bitmap = 0, m.width = 0, m.height = 0, m.stride = 0, m.px.clear();
            break;
          }
          m.bitmap = dibs[di]->hDib();
          m.width = w, m.height = h, m.stride = dibs[di]->BytesPerScanLine();
          m.px.assign(static_cast<std::size_t>(w) * h * 3, 0);
          compare(m);  // a new buffer is all zero
          break;
        }
      }
    }

    for (const Context& c : contexts) {
      surface::selectObject(c.dc, 0);
      FUZZ_CHECK(surface::deleteContext(c.dc));
      FUZZ_CHECK(surface::deleteObject(c.target->bitmap));
    }
  }
  FUZZ_CHECK(surface::liveObjectCount() == liveBefore);
  return 0;
}
