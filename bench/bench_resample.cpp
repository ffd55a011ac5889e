// Resize of a 24-bit picture with every filter: 4000 x 3000 down to
// 1000 x 750 and 1000 x 750 up to 4000 x 3000. The Mpx/s counter counts the
// pixels of the 4000 x 3000 side, so both directions read alike.
//
// bench/pillow_reference.py runs this program beside Pillow on the same
// pictures (PXV_BENCH_LARGE, PXV_BENCH_SMALL: raw blue, green, red rows
// without padding); without them a picture of the same kind is generated.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "QZCImageData.h"

namespace {

bool LoadRaw(const char* variable, int width, int height, QZCImageData& image) {
  const char* path = std::getenv(variable);
  if (path == nullptr || !image.Create(width, height, 24)) return false;
  FILE* f = std::fopen(path, "rb");
  if (f == nullptr) return false;
  bool ok = true;
  for (int y = 0; y < height && ok; ++y)
    ok = std::fread(image.GetBits(0, y), 3, (size_t)width, f) == (size_t)width;
  std::fclose(f);
  return ok;
}

// Smooth colour fields, a few hard edges and a little noise, as in a photo.
void Generate(int width, int height, QZCImageData& image) {
  image.Create(width, height, 24);
  unsigned seed = 12345;
  for (int y = 0; y < height; ++y) {
    unsigned char* row = image.GetBits(0, y);
    for (int x = 0; x < width; ++x) {
      seed = seed * 1103515245u + 12345u;
      const int noise = (int)((seed >> 16) & 15) - 8;
      const double u = (double)x / width, v = (double)y / height;
      int r = (int)(128 + 100 * std::sin(6.0 * u + 1.0) * std::cos(4.0 * v));
      int g = (int)(128 + 90 * std::sin(3.0 * u * v + 2.0));
      int b = (int)(128 + 110 * std::cos(5.0 * v - 2.0 * u));
      if (((x / 250) + (y / 180)) % 5 == 0) r = 255 - r;
      const int c[3] = {b + noise, g + noise, r + noise};
      for (int k = 0; k < 3; ++k) row[3 * x + k] = (unsigned char)(c[k] < 0 ? 0 : c[k] > 255 ? 255 : c[k]);
    }
  }
}

QZCImageData& Large() {
  static QZCImageData image;
  if (!image.IsLoaded() && !LoadRaw("PXV_BENCH_LARGE", 4000, 3000, image)) Generate(4000, 3000, image);
  return image;
}

QZCImageData& Small() {
  static QZCImageData image;
  if (!image.IsLoaded() && !LoadRaw("PXV_BENCH_SMALL", 1000, 750, image)) Generate(1000, 750, image);
  return image;
}

const char* const kNames[] = {"Default", "Box",     "Bilinear",  "Gaussian", "Hamming",    "Blackman",
                              "Triangle", "Bell",   "BSpline",   "Sinc",     "Lanczos3",   "Mitchell",
                              "Quadratic", "Hermite", "Hanning", "CatmullRom", "Cubic", "WindowedSinc"};

void Resize(benchmark::State& state, bool down) {
  const auto filter = static_cast<QZCImageData::QZResizeFilter>(state.range(0));
  QZCImageData& source = down ? Large() : Small();
  const int width = down ? 1000 : 4000, height = down ? 750 : 3000;
  QZCImageData destination;
  for (auto _ : state) {
    if (!source.Resize(destination, width, height, filter)) state.SkipWithError("Resize failed");
    benchmark::DoNotOptimize(destination.GetBits());
  }
  state.SetLabel(kNames[state.range(0)]);
  state.counters["Mpx/s"] = benchmark::Counter(12.0, benchmark::Counter::kIsIterationInvariantRate);
}

void BM_Downscale(benchmark::State& state) { Resize(state, true); }
void BM_Upscale(benchmark::State& state) { Resize(state, false); }

BENCHMARK(BM_Downscale)->DenseRange(0, 17)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Upscale)->DenseRange(0, 17)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
