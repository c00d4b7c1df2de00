// The surface layer: a handle table over plain memory.
//
// Objects live in one table keyed by handle. Handles count up from 1 and are not reused while
// the counter has not wrapped, so a stale handle names nothing instead of a newer object.
// A bitmap can be the target of one context at a time, and a bitmap that is some context's
// target can't be deleted: its owner selects the previous target back first, so no context is
// ever left pointing at freed pixels.
#include "pixelbuffer/surface.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <unordered_map>
#include <vector>

namespace vitrel::surface {
namespace {

enum class Kind { MemoryContext, ScreenContext, DibSurface, ScreenBitmap };

struct FreeDeleter {
  void operator()(std::uint8_t* p) const { std::free(p); }
};

struct Object {
  explicit Object(Kind k) : kind(k) {}

  Kind kind;
  // Contexts: the bitmap they draw into (0: none).
  Handle target = 0;
  // Bitmaps: geometry, pixels, and the context they are selected into (0: none).
  std::int32_t width = 0;
  std::int32_t height = 0;
  std::int32_t stride = 0;
  std::unique_ptr<std::uint8_t, FreeDeleter> bits;
  Handle selectedInto = 0;

  bool isContext() const { return kind == Kind::MemoryContext || kind == Kind::ScreenContext; }
  bool isBitmap() const { return kind == Kind::DibSurface || kind == Kind::ScreenBitmap; }
};

struct Failure {
  int skip = 0;
  int count = 0;
};

struct State {
  std::unordered_map<Handle, Object> objects;
  Handle next = 1;
  std::array<Failure, 4> failures{};
};

// Never destroyed: objects owned by other static objects may be released during exit, after
// a static table would already be gone.
State& state() {
  static State* const s = new State;
  return *s;
}

Object* find(Handle h) {
  if (h == 0) return nullptr;
  auto& objects = state().objects;
  auto it = objects.find(h);
  return it == objects.end() ? nullptr : &it->second;
}

// Consumes one call of `call` and tells whether it is to fail.
bool injectedFailure(testing::Call call) {
  Failure& f = state().failures[static_cast<std::size_t>(call)];
  if (f.count <= 0) return false;
  if (f.skip > 0) {
    --f.skip;
    return false;
  }
  --f.count;
  return true;
}

Handle insert(Object&& obj) {
  State& s = state();
  Handle h = s.next;
  while (h == 0 || s.objects.count(h) != 0) ++h;  // only after the counter wrapped
  s.next = h + 1;
  s.objects.emplace(h, std::move(obj));
  return h;
}

// Zero-filled pixel memory; calloc lets the system hand over zero pages lazily.
std::unique_ptr<std::uint8_t, FreeDeleter> allocateBits(std::size_t size) {
  return std::unique_ptr<std::uint8_t, FreeDeleter>(static_cast<std::uint8_t*>(std::calloc(size, 1)));
}

// The bitmap a context draws into, or nullptr.
Object* targetOf(Handle dc) {
  Object* ctx = find(dc);
  if (ctx == nullptr || !ctx->isContext()) return nullptr;
  return find(ctx->target);
}

// Address of picture row y (0 at the top) of a bitmap.
std::uint8_t* pictureRow(const Object& bmp, std::int32_t y) {
  const std::int32_t memoryRow = bmp.kind == Kind::DibSurface ? bmp.height - 1 - y : y;
  return bmp.bits.get() + static_cast<std::ptrdiff_t>(memoryRow) * bmp.stride;
}

int bytesPerPixel(const Object& bmp) { return bmp.kind == Kind::DibSurface ? 3 : 4; }

void copyRow(std::uint8_t* d, int dBpp, const std::uint8_t* s, int sBpp, std::int32_t w) {
  const std::size_t n = static_cast<std::size_t>(w);
  if (dBpp == sBpp) {
    std::memmove(d, s, n * static_cast<std::size_t>(dBpp));
  } else if (dBpp == 4) {  // 24 -> 32: the unused byte is 0
    for (std::size_t x = 0; x < n; ++x, d += 4, s += 3) {
      d[0] = s[0];
      d[1] = s[1];
      d[2] = s[2];
      d[3] = 0;
    }
  } else {  // 32 -> 24
    for (std::size_t x = 0; x < n; ++x, d += 3, s += 4) {
      d[0] = s[0];
      d[1] = s[1];
      d[2] = s[2];
    }
  }
}

}  // namespace

Handle createMemoryContext(Handle reference) {
  if (reference != 0) {
    const Object* ref = find(reference);
    if (ref == nullptr || !ref->isContext()) return 0;
  }
  if (injectedFailure(testing::Call::CreateMemoryContext)) return 0;
  return insert(Object(Kind::MemoryContext));
}

bool deleteContext(Handle dc) {
  Object* ctx = find(dc);
  if (ctx == nullptr || ctx->kind != Kind::MemoryContext) return false;
  // The bitmap outlives the context; it is merely no longer anyone's target.
  if (Object* bmp = find(ctx->target)) bmp->selectedInto = 0;
  state().objects.erase(dc);
  return true;
}

Handle screenContext() {
  if (injectedFailure(testing::Call::ScreenContext)) return 0;
  return insert(Object(Kind::ScreenContext));
}

void releaseScreenContext(Handle dc) {
  const Object* ctx = find(dc);
  if (ctx != nullptr && ctx->kind == Kind::ScreenContext) state().objects.erase(dc);
}

Handle createDibSurface(Handle dc, const BitmapInfoHeader& header, std::uint8_t** bits) {
  if (bits != nullptr) *bits = nullptr;
  if (dc != 0) {
    const Object* ctx = find(dc);
    if (ctx == nullptr || !ctx->isContext()) return 0;
  }
  // Only what the buffer's layout describes: 24-bit, uncompressed, bottom-up, at least 1 x 1.
  if (header.biSize != sizeof(BitmapInfoHeader) || header.biPlanes != 1 ||
      header.biBitCount != 24 || header.biCompression != 0 || header.biWidth < 1 ||
      header.biHeight < 1)
    return 0;
  const std::int64_t stride = (static_cast<std::int64_t>(header.biWidth) * 3 + 3) & ~std::int64_t{3};
  const std::int64_t size = stride * header.biHeight;
  if (stride > INT32_MAX || size > INT32_MAX) return 0;
  if (injectedFailure(testing::Call::CreateDibSurface)) return 0;
  auto memory = allocateBits(static_cast<std::size_t>(size));
  if (!memory) return 0;
  Object obj(Kind::DibSurface);
  obj.width = header.biWidth;
  obj.height = header.biHeight;
  obj.stride = static_cast<std::int32_t>(stride);
  obj.bits = std::move(memory);
  std::uint8_t* address = obj.bits.get();
  const Handle h = insert(std::move(obj));
  if (bits != nullptr) *bits = address;
  return h;
}

Handle createScreenBitmap(Handle dc, std::int32_t width, std::int32_t height) {
  if (dc != 0) {
    const Object* ctx = find(dc);
    if (ctx == nullptr || !ctx->isContext()) return 0;
  }
  if (width < 1 || height < 1) return 0;
  const std::int64_t stride = static_cast<std::int64_t>(width) * 4;
  const std::int64_t size = stride * height;
  if (stride > INT32_MAX || size > INT32_MAX) return 0;
  if (injectedFailure(testing::Call::CreateScreenBitmap)) return 0;
  auto memory = allocateBits(static_cast<std::size_t>(size));
  if (!memory) return 0;
  Object obj(Kind::ScreenBitmap);
  obj.width = width;
  obj.height = height;
  obj.stride = static_cast<std::int32_t>(stride);
  obj.bits = std::move(memory);
  return insert(std::move(obj));
}

std::uint8_t* screenBitmapBits(Handle bitmap) {
  Object* bmp = find(bitmap);
  if (bmp == nullptr || bmp->kind != Kind::ScreenBitmap) return nullptr;
  return bmp->bits.get();
}

bool describeBitmap(Handle bitmap, BitmapInfo& out) {
  const Object* bmp = find(bitmap);
  if (bmp == nullptr || !bmp->isBitmap()) return false;
  out.bmType = 0;
  out.bmWidth = bmp->width;
  out.bmHeight = bmp->height;
  out.bmWidthBytes = bmp->stride;
  out.bmPlanes = 1;
  out.bmBitsPixel = static_cast<std::uint16_t>(bytesPerPixel(*bmp) * 8);
  // As with a device bitmap, a screen-format bitmap's pixels are not handed out here.
  out.bmBits = bmp->kind == Kind::DibSurface ? bmp->bits.get() : nullptr;
  return true;
}

bool deleteObject(Handle object) {
  const Object* bmp = find(object);
  if (bmp == nullptr || !bmp->isBitmap() || bmp->selectedInto != 0) return false;
  state().objects.erase(object);
  return true;
}

Handle selectObject(Handle dc, Handle object) {
  Object* ctx = find(dc);
  if (ctx == nullptr || ctx->kind != Kind::MemoryContext) return 0;
  const Handle previous = ctx->target;
  if (object == previous) return previous;
  Object* bmp = nullptr;
  if (object != 0) {
    bmp = find(object);
    if (bmp == nullptr || !bmp->isBitmap() || bmp->selectedInto != 0) return 0;
  }
  if (Object* old = find(previous)) old->selectedInto = 0;
  ctx->target = object;
  if (bmp != nullptr) bmp->selectedInto = dc;
  return previous;
}

bool blit(Handle dst, std::int32_t dx, std::int32_t dy, std::int32_t w, std::int32_t h, Handle src,
          std::int32_t sx, std::int32_t sy, std::uint32_t rop) {
  if (rop != SRCCOPY) return false;
  Object* d = targetOf(dst);
  const Object* s = targetOf(src);
  if (d == nullptr || s == nullptr || w < 0 || h < 0) return false;

  // Clip the rectangle to both bitmaps, in 64 bits so that no coordinate can wrap.
  std::int64_t x0 = 0, y0 = 0, x1 = w, y1 = h;  // offsets within the rectangle
  x0 = std::max({x0, -static_cast<std::int64_t>(sx), -static_cast<std::int64_t>(dx)});
  y0 = std::max({y0, -static_cast<std::int64_t>(sy), -static_cast<std::int64_t>(dy)});
  x1 = std::min({x1, static_cast<std::int64_t>(s->width) - sx, static_cast<std::int64_t>(d->width) - dx});
  y1 = std::min({y1, static_cast<std::int64_t>(s->height) - sy, static_cast<std::int64_t>(d->height) - dy});
  if (x0 >= x1 || y0 >= y1) return true;  // nothing overlaps: nothing to copy

  const auto cw = static_cast<std::int32_t>(x1 - x0);
  const auto ch = static_cast<std::int32_t>(y1 - y0);
  const auto csx = static_cast<std::int32_t>(sx + x0), csy = static_cast<std::int32_t>(sy + y0);
  const auto cdx = static_cast<std::int32_t>(dx + x0), cdy = static_cast<std::int32_t>(dy + y0);
  const int sBpp = bytesPerPixel(*s), dBpp = bytesPerPixel(*d);

  if (d == s) {
    // A copy within one bitmap may overlap itself: go through a copy of the source rows.
    const std::size_t rowBytes = static_cast<std::size_t>(cw) * static_cast<std::size_t>(sBpp);
    std::vector<std::uint8_t> tmp(rowBytes * static_cast<std::size_t>(ch));
    for (std::int32_t y = 0; y < ch; ++y)
      std::memcpy(tmp.data() + rowBytes * static_cast<std::size_t>(y),
                  pictureRow(*s, csy + y) + static_cast<std::ptrdiff_t>(csx) * sBpp, rowBytes);
    for (std::int32_t y = 0; y < ch; ++y)
      std::memcpy(pictureRow(*d, cdy + y) + static_cast<std::ptrdiff_t>(cdx) * dBpp,
                  tmp.data() + rowBytes * static_cast<std::size_t>(y), rowBytes);
    return true;
  }
  for (std::int32_t y = 0; y < ch; ++y)
    copyRow(pictureRow(*d, cdy + y) + static_cast<std::ptrdiff_t>(cdx) * dBpp, dBpp,
            pictureRow(*s, csy + y) + static_cast<std::ptrdiff_t>(csx) * sBpp, sBpp, cw);
  return true;
}

std::size_t liveObjectCount() { return state().objects.size(); }

namespace testing {

void failCalls(Call call, int count, int skip) {
  state().failures[static_cast<std::size_t>(call)] = Failure{skip, count};
}

void clearFailures() { state().failures = {}; }

}  // namespace testing

}  // namespace vitrel::surface
