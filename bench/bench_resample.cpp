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

#include "BenchPictures.h"
#include "QZCImageData.h"

namespace {

using pxvbench::Generate;
using pxvbench::LoadRaw;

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
