// Window region from a skin: our scan plus one cairo region call, against a plain sequential
// read of the same pixel buffer and against GDK's own region-from-mask routine.
//
// Two pictures: the shipped skin (resources/skin.gif, decoded by the program's loader) and a
// synthetic 4000 x 3000 skin of about 1.7 million runs. GDK joins one rectangle per run into
// the growing region, and each join copies the region built so far; with rows that differ from
// each other that grows with the square of the runs, and a picture like that does not finish in
// any reasonable time. The synthetic skin therefore repeats its rows in three tall bands (as a
// real skin repeats its panel rows), which keeps GDK's region small and its cost near one
// union per run: the comparison is GDK at its best.
//
// Usage: bench_shaping [--skin=PATH] [google benchmark flags]
#include <benchmark/benchmark.h>
#include <gdk/gdk.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <unistd.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#endif

#include "pixelbuffer/cdibsection.h"
#include "shell/picture_loader.h"
#include "shell/region.h"
#include "shaping/modcomm.h"

namespace {

using namespace vitrel;

struct SurfaceDestroy {
  void operator()(cairo_surface_t* s) const { cairo_surface_destroy(s); }
};

// A picture loaded into a DIB buffer as the program loads it, its key, and the same shape as
// an A1 mask (bit set where the pixel is not key-coloured) for GDK.
struct Skin {
  std::string name;
  cDIBSection dib;
  std::int32_t key = 0;
  std::unique_ptr<cairo_surface_t, SurfaceDestroy> mask;
  std::size_t runs = 0;

  PixelView view() const { return PixelView(dib.DIBSectionBitsPtr(), dib.BytesPerScanLine(), dib.Height()); }
};

bool prepare(Skin& skin, const Picture& picture) {
  skin.dib.CreateFromPicture(picture);
  if (skin.dib.hDib() == 0) return false;
  const PixelView v = skin.view();
  const std::int32_t w = skin.dib.Width(), h = skin.dib.Height();
  skin.key = v(0, 0) + v(1, 0) * 256 + v(2, 0) * 65536;
  skin.mask.reset(cairo_image_surface_create(CAIRO_FORMAT_A1, w, h));
  std::uint8_t* m = cairo_image_surface_get_data(skin.mask.get());
  const int stride = cairo_image_surface_get_stride(skin.mask.get());
  std::memset(m, 0, static_cast<std::size_t>(stride) * static_cast<std::size_t>(h));
  for (std::int32_t t = 0; t < h; ++t) {
    const std::uint8_t* row = v.row(h - 1 - t);  // mask rows top-down, buffer rows bottom-up
    std::uint8_t* out = m + static_cast<std::ptrdiff_t>(t) * stride;
    for (std::int32_t x = 0; x < w; ++x) {
      const std::int32_t value = row[3 * x] | (row[3 * x + 1] << 8) | (row[3 * x + 2] << 16);
      if (value != skin.key) out[x / 8] |= static_cast<std::uint8_t>(1u << (x % 8));  // little-endian A1
    }
  }
  cairo_surface_mark_dirty(skin.mask.get());
  skin.runs = RegionRectsFromDIB(v, w, h, skin.key, 0, 0).size();
  return true;
}

// The synthetic skin: transparent border 8 pixels wide, and inside it three bands of rows, each
// band one fixed-seed random row repeated.
Picture syntheticSkin(std::int32_t w, std::int32_t h) {
  std::mt19937 rng(424242);
  std::bernoulli_distribution toggle(0.2835);  // ~567 runs a row of 4000
  std::vector<std::uint8_t> rgba(static_cast<std::size_t>(w) * static_cast<std::size_t>(h) * 4, 0);
  std::vector<std::uint8_t> pattern(static_cast<std::size_t>(w));
  const std::int32_t border = 8;
  for (std::int32_t y = border; y < h - border; ++y) {
    if ((y - border) % ((h - 2 * border + 2) / 3) == 0) {
      bool on = false;
      for (std::int32_t x = 0; x < w; ++x) {
        if (toggle(rng)) on = !on;
        pattern[static_cast<std::size_t>(x)] = on && x >= border && x < w - border;
      }
    }
    for (std::int32_t x = 0; x < w; ++x) {
      if (!pattern[static_cast<std::size_t>(x)]) continue;
      std::uint8_t* p = &rgba[(static_cast<std::size_t>(y) * static_cast<std::size_t>(w) + static_cast<std::size_t>(x)) * 4];
      p[0] = static_cast<std::uint8_t>(40 + x % 200);  // a gradient, never black
      p[1] = static_cast<std::uint8_t>(40 + y % 200);
      p[2] = 200;
      p[3] = 255;
    }
  }
  return Picture::fromRgba(w, h, rgba.data(), w * 4);
}

#if defined(__x86_64__) && defined(__GNUC__)
__attribute__((target("avx2"))) std::uint64_t sumBytesAvx2(const std::uint8_t* p, std::size_t n) {
  __m256i acc = _mm256_setzero_si256();
  const __m256i zero = _mm256_setzero_si256();
  std::size_t i = 0;
  for (; i + 128 <= n; i += 128) {
    const auto* v = reinterpret_cast<const __m256i*>(p + i);
    acc = _mm256_add_epi64(acc, _mm256_sad_epu8(_mm256_loadu_si256(v), zero));
    acc = _mm256_add_epi64(acc, _mm256_sad_epu8(_mm256_loadu_si256(v + 1), zero));
    acc = _mm256_add_epi64(acc, _mm256_sad_epu8(_mm256_loadu_si256(v + 2), zero));
    acc = _mm256_add_epi64(acc, _mm256_sad_epu8(_mm256_loadu_si256(v + 3), zero));
  }
  std::uint64_t lanes[4];
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(lanes), acc);
  std::uint64_t sum = lanes[0] + lanes[1] + lanes[2] + lanes[3];
  for (; i < n; ++i) sum += p[i];
  return sum;
}
#endif

// Every byte of the buffer, summed as fast as the machine sums bytes: with the widest vectors
// it has, as the scan uses them.
std::uint64_t sumBytes(const std::uint8_t* p, std::size_t n) {
#if defined(__x86_64__) && defined(__GNUC__)
  if (__builtin_cpu_supports("avx2")) return sumBytesAvx2(p, n);
#endif
  std::uint64_t sum = 0;
  std::size_t i = 0;
#if defined(__SSE2__)
  __m128i acc = _mm_setzero_si128();
  const __m128i zero = _mm_setzero_si128();
  for (; i + 64 <= n; i += 64) {
    const auto* v = reinterpret_cast<const __m128i*>(p + i);
    acc = _mm_add_epi64(acc, _mm_sad_epu8(_mm_loadu_si128(v), zero));
    acc = _mm_add_epi64(acc, _mm_sad_epu8(_mm_loadu_si128(v + 1), zero));
    acc = _mm_add_epi64(acc, _mm_sad_epu8(_mm_loadu_si128(v + 2), zero));
    acc = _mm_add_epi64(acc, _mm_sad_epu8(_mm_loadu_si128(v + 3), zero));
  }
  std::uint64_t lanes[2];
  _mm_storeu_si128(reinterpret_cast<__m128i*>(lanes), acc);
  sum = lanes[0] + lanes[1];
#endif
  for (; i < n; ++i) sum += p[i];
  return sum;
}

void BM_ScanAndRegion(benchmark::State& state, const Skin* skin) {
  const PixelView v = skin->view();
  for (auto _ : state) {
    const auto rects = RegionRectsFromDIB(v, skin->dib.Width(), skin->dib.Height(), skin->key, 0, 0);
    CairoRegionPtr region(CairoRegionFromRects(rects));
    benchmark::DoNotOptimize(region.get());
  }
}

// The two halves of the above, to show where the time goes.
void BM_ScanOnly(benchmark::State& state, const Skin* skin) {
  const PixelView v = skin->view();
  for (auto _ : state) {
    auto rects = RegionRectsFromDIB(v, skin->dib.Width(), skin->dib.Height(), skin->key, 0, 0);
    benchmark::DoNotOptimize(rects.data());
  }
}

void BM_RegionOnly(benchmark::State& state, const Skin* skin) {
  const auto rects = RegionRectsFromDIB(skin->view(), skin->dib.Width(), skin->dib.Height(), skin->key, 0, 0);
  for (auto _ : state) {
    CairoRegionPtr region(CairoRegionFromRects(rects));
    benchmark::DoNotOptimize(region.get());
  }
}

void BM_PlainRead(benchmark::State& state, const Skin* skin) {
  const std::size_t n = static_cast<std::size_t>(skin->dib.BytesPerScanLine()) * static_cast<std::size_t>(skin->dib.Height());
  for (auto _ : state) {
    std::uint64_t sum = sumBytes(skin->dib.DIBSectionBitsPtr(), n);
    benchmark::DoNotOptimize(sum);
  }
}

void BM_Gdk(benchmark::State& state, const Skin* skin) {
  for (auto _ : state) {
    CairoRegionPtr region(gdk_cairo_region_create_from_surface(skin->mask.get()));
    benchmark::DoNotOptimize(region.get());
  }
}

// Keeps each run's time per iteration, by name, for the summary lines.
class RecordingReporter : public benchmark::ConsoleReporter {
 public:
  // Colours only on a terminal, so that the summary lines stay plain text in a log.
  RecordingReporter() : ConsoleReporter(isatty(STDOUT_FILENO) ? OO_Defaults : OO_Tabular) {}

  void ReportRuns(const std::vector<Run>& runs) override {
    // One figure a benchmark: the run itself, or the median when it was repeated.
    for (const Run& r : runs) {
      if (r.error_occurred) continue;
      if (r.run_type == Run::RT_Iteration && r.repetitions <= 1)
        seconds[r.run_name.function_name] = r.real_accumulated_time / static_cast<double>(r.iterations);
      else if (r.run_type == Run::RT_Aggregate && r.aggregate_name == "median")
        seconds[r.run_name.function_name] = r.GetAdjustedRealTime() / benchmark::GetTimeUnitMultiplier(r.time_unit);
    }
    ConsoleReporter::ReportRuns(runs);
  }
  std::map<std::string, double> seconds;
};

// Our region and GDK's must be the same set of pixels, or the timings compare nothing.
bool sameRegion(const Skin& skin, int& boxes) {
  const auto rects = RegionRectsFromDIB(skin.view(), skin.dib.Width(), skin.dib.Height(), skin.key, 0, 0);
  CairoRegionPtr ours(CairoRegionFromRects(rects));
  CairoRegionPtr theirs(gdk_cairo_region_create_from_surface(skin.mask.get()));
  boxes = cairo_region_num_rectangles(ours.get());
  return cairo_region_equal(ours.get(), theirs.get());
}

}  // namespace

int main(int argc, char** argv) {
  std::string skinPath = VITREL_SKIN_PATH;
  std::vector<char*> args;
  for (int i = 0; i < argc; ++i) {
    if (std::strncmp(argv[i], "--skin=", 7) == 0)
      skinPath = argv[i] + 7;
    else
      args.push_back(argv[i]);
  }
  int benchArgc = static_cast<int>(args.size());
  benchmark::Initialize(&benchArgc, args.data());

  Skin skin, large;
  skin.name = "skin";
  large.name = "large";
  std::string error;
  const Picture skinPicture = LoadPictureFromFile(skinPath, &error);
  const bool haveSkin = skinPicture.Handle() != 0 && prepare(skin, skinPicture);
  if (!haveSkin) std::printf("skin: not measured (%s: %s)\n", skinPath.c_str(), error.c_str());
  if (!prepare(large, syntheticSkin(4000, 3000))) {
    std::printf("large: the synthetic skin could not be made\n");
    return 1;
  }

  for (const Skin* s : {&skin, &large}) {
    if (s == &skin && !haveSkin) continue;
    int boxes = 0;
    const bool same = sameRegion(*s, boxes);
    std::printf("%s: %d x %d, %zu runs, key %d, %d boxes in the region, equal to gdk's: %s\n", s->name.c_str(),
                s->dib.Width(), s->dib.Height(), s->runs, s->key, boxes, same ? "yes" : "NO");
    // Each figure is the median of a few repetitions: other work on the machine moves single
    // runs by a tenth or more.
    auto add = [&](const char* what, auto fn) {
      return benchmark::RegisterBenchmark((s->name + "/" + what).c_str(), fn, s)
          ->Unit(benchmark::kMicrosecond)
          ->Repetitions(5)
          ->ReportAggregatesOnly(true);
    };
    add("scan+region", BM_ScanAndRegion);
    add("scan only", BM_ScanOnly);
    add("region only", BM_RegionOnly);
    add("plain read", BM_PlainRead);
    auto* gdk = add("gdk", BM_Gdk);
    if (s == &large) gdk->Iterations(1)->Repetitions(3);  // seconds each
  }

  RecordingReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();

  // Ratios of medians measured in this run; a benchmark left out by a filter gives none.
  auto ratio = [&](const std::string& num, const std::string& den) {
    const auto& t = reporter.seconds;
    const auto n = t.find(num), d = t.find(den);
    if (n == t.end() || d == t.end()) return std::string("?");
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", n->second / d->second);
    return std::string(text);
  };
  if (haveSkin)
    std::printf("skin: %sx plain read, %sx faster than gdk\n", ratio("skin/scan+region", "skin/plain read").c_str(),
                ratio("skin/gdk", "skin/scan+region").c_str());
  std::printf("large: %sx faster than gdk\n", ratio("large/gdk", "large/scan+region").c_str());
  return 0;
}
