// Resample against gdk-pixbuf's bilinear scaling, on the skin picture's pixels, in one run.
//
//   bench_resample [picture]   (default: the skin picture of the source tree)
//
// Each target size is timed both ways; the last lines give the times and the ratio
// gdk-pixbuf time / our time (above 1: ours is faster).
#include <benchmark/benchmark.h>
#include <gdk-pixbuf/gdk-pixbuf.h>

#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "pixelbuffer/cdibsection.h"
#include "pixelbuffer/picture.h"
#include "shell/picture_loader.h"

namespace {

// Loads one picture into a cDIBSection and copies its pixels into a GdkPixbuf, so that both
// scalers start from the same image. main registers a pair of benchmarks for each entry of kSizes,
// and nothing is timed until RunSpecifiedBenchmarks. Recorder keeps the times under the registered
// names, which the closing loop builds again with sizeName to pair them. The source and the pixbuf
// must outlive that run, since the benchmarks hold only a reference and a pointer to them.
struct Size {
  int width, height;
};
constexpr Size kSizes[] = {{1920, 1080}, {640, 480}};

std::string sizeName(const Size& s) {
  return std::to_string(s.width) + "x" + std::to_string(s.height);
}

// The same pixels as an RGB pixbuf, top row first.
GdkPixbuf* pixbufOf(const vitrel::cDIBSection& b) {
  GdkPixbuf* p = gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, b.Width(), b.Height());
  if (p == nullptr) return nullptr;
  guchar* out = gdk_pixbuf_get_pixels(p);
  const int stride = gdk_pixbuf_get_rowstride(p);
  for (int t = 0; t < b.Height(); ++t) {
    // The buffer has its bottom row first: with a height of 480, output row 0 comes from buffer
    // row 479. Each side steps by its own row length, which may include padding.
    const std::uint8_t* s = b.DIBSectionBitsPtr() + (b.Height() - 1 - t) * b.BytesPerScanLine();
    guchar* d = out + t * stride;
    for (int x = 0; x < b.Width(); ++x) {
      // The buffer holds blue, green, red and the pixbuf wants red, green, blue, so bytes 0 and 2
      // change places.
      d[3 * x] = s[3 * x + 2];
      d[3 * x + 1] = s[3 * x + 1];
      d[3 * x + 2] = s[3 * x];
    }
  }
  return p;
}

// Keeps the console output and notes each benchmark's time a run.
class Recorder : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& r : runs) {
      // Failed runs and aggregates are left out. function_name is the registered name without the
      // min_time part of the printed one, so main can look it up.
      if (r.run_type == Run::RT_Iteration && r.error_occurred == false)
        milliseconds[r.run_name.function_name] = r.GetAdjustedRealTime();
    }
    ConsoleReporter::ReportRuns(runs);
  }
  std::map<std::string, double> milliseconds;
};

}  // namespace

int main(int argc, char** argv) {
  // Takes the library's own flags out of argv, so that argv[1], if still there, is the picture's
  // path.
  benchmark::Initialize(&argc, argv);
  const std::string path = argc > 1 ? argv[1] : VITREL_SKIN_PICTURE;
  std::string error;
  const vitrel::Picture picture = vitrel::LoadPictureFromFile(path, &error);
  vitrel::cDIBSection source;
  source.CreateFromPicture(picture);
  if (source.hDib() == 0) {
    std::fprintf(stderr, "can't load %s: %s\n", path.c_str(), error.c_str());
    return 1;
  }
  GdkPixbuf* pixbuf = pixbufOf(source);
  if (pixbuf == nullptr) return 1;
  std::printf("source %s: %d x %d\n", path.c_str(), source.Width(), source.Height());

  for (const Size& s : kSizes) {
    benchmark::RegisterBenchmark(("Resample/" + sizeName(s)).c_str(),
                                 [&source, s](benchmark::State& state) {
                                   for (auto _ : state) {
                                     // Resample takes the height first, unlike
                                     // gdk_pixbuf_scale_simple below.
                                     auto out = source.Resample(s.height, s.width);
                                     if (!out) state.SkipWithError("Resample returned none");
                                     benchmark::DoNotOptimize(out.get());
                                   }
                                 })
        ->Unit(benchmark::kMillisecond)
        ->MinTime(1.0);
    benchmark::RegisterBenchmark(("GdkPixbufBilinear/" + sizeName(s)).c_str(),
                                 [pixbuf, s](benchmark::State& state) {
                                   for (auto _ : state) {
                                     GdkPixbuf* out = gdk_pixbuf_scale_simple(
                                         pixbuf, s.width, s.height, GDK_INTERP_BILINEAR);
                                     benchmark::DoNotOptimize(out);
                                     g_object_unref(out);
                                   }
                                 })
        ->Unit(benchmark::kMillisecond)
        ->MinTime(1.0);
  }

  Recorder recorder;
  benchmark::RunSpecifiedBenchmarks(&recorder);
  benchmark::Shutdown();
  g_object_unref(pixbuf);

  for (const Size& s : kSizes) {
    const auto ours = recorder.milliseconds.find("Resample/" + sizeName(s));
    const auto gdk = recorder.milliseconds.find("GdkPixbufBilinear/" + sizeName(s));
    // A filter flag or a failed run leaves a name without a time; that size then gets no ratio.
    if (ours == recorder.milliseconds.end() || gdk == recorder.milliseconds.end()) continue;
    std::printf(
        "%s: Resample %.3f ms, gdk_pixbuf_scale_simple (bilinear) %.3f ms, ratio gdk/ours %.2f\n",
        sizeName(s).c_str(), ours->second, gdk->second, gdk->second / ours->second);
  }
  return 0;
}
