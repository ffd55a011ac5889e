// Octree reduction of a 4000 x 3000 24-bit picture to 256 colours, and the
// median cut to 1 bit. The Mpx/s counter counts the picture's pixels.
//
// bench/pillow_reference.py runs this program beside Pillow on the same
// picture (PXV_BENCH_LARGE: raw blue, green, red rows without padding);
// without it a picture of the same kind is generated.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>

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

void Reduce(benchmark::State& state, int depth) {
  QZCImageData work;
  for (auto _ : state) {
    state.PauseTiming();
    work = Large();
    state.ResumeTiming();
    if (!work.Quantize(depth)) state.SkipWithError("Quantize failed");
    benchmark::DoNotOptimize(work.GetBits());
  }
  state.counters["Mpx/s"] = benchmark::Counter(12.0, benchmark::Counter::kIsIterationInvariantRate);
}

void BM_Octree256(benchmark::State& state) { Reduce(state, 8); }
void BM_MedianCut1(benchmark::State& state) { Reduce(state, 1); }

BENCHMARK(BM_Octree256)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_MedianCut1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
