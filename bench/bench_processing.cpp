// Quarter turns, flips, combining, the histogram and RGB-to-HSL on a
// 4000 x 3000 24-bit picture.
//
// bench/pillow_processing.py runs this program beside Pillow on the same
// picture (PXV_BENCH_LARGE: raw blue, green, red rows without padding);
// without it a picture of the same kind is generated.
#include <benchmark/benchmark.h>

#include "BenchPictures.h"
#include "QZCColor.h"
#include "QZCHistogram.h"
#include "QZCImageData.h"

namespace {

QZCImageData& Large() {
  static QZCImageData image;
  if (!image.IsLoaded() && !pxvbench::LoadRaw("PXV_BENCH_LARGE", 4000, 3000, image))
    pxvbench::Generate(4000, 3000, image);
  return image;
}

// A second picture for Combine: the first one mirrored, so the pairs vary.
QZCImageData& Other() {
  static QZCImageData image;
  if (!image.IsLoaded()) {
    image = Large();
    image.Mirror();
  }
  return image;
}

void Count(benchmark::State& state) {
  state.counters["Mpx/s"] = benchmark::Counter(12.0, benchmark::Counter::kIsIterationInvariantRate);
}

void BM_Rotate90(benchmark::State& state) {
  QZCImageData image = Large();
  const QZCImageData::QZDirection direction = state.range(0) ? QZCImageData::QZD_CLOCKWISE
                                                             : QZCImageData::QZD_COUNTERCLOCKWISE;
  for (auto _ : state) {
    if (!image.Rotate90(direction)) state.SkipWithError("Rotate90 failed");
    benchmark::DoNotOptimize(image.GetBits());
  }
  Count(state);
}

void BM_Flip(benchmark::State& state) {
  QZCImageData image = Large();
  for (auto _ : state) {
    if (!image.Flip()) state.SkipWithError("Flip failed");
    benchmark::DoNotOptimize(image.GetBits());
  }
  Count(state);
}

void BM_Mirror(benchmark::State& state) {
  QZCImageData image = Large();
  for (auto _ : state) {
    if (!image.Mirror()) state.SkipWithError("Mirror failed");
    benchmark::DoNotOptimize(image.GetBits());
  }
  Count(state);
}

// Pillow's ImageChops.add clamps; its multiply is a x b / 255 truncated,
// which is QZCF_MULTIPLY with divisor 255.
void BM_Combine(benchmark::State& state) {
  const auto mode = static_cast<QZCImageData::QZCombineFunction>(state.range(0));
  const int divisor = mode == QZCImageData::QZCF_MULTIPLY ? 255 : 1;
  QZCImageData image = Large();
  for (auto _ : state) {
    if (!image.Combine(&Other(), mode, 0, 0, 100, true, divisor, 0)) state.SkipWithError("Combine failed");
    benchmark::DoNotOptimize(image.GetBits());
  }
  Count(state);
}

void BM_Histogram(benchmark::State& state) {
  QZCHistogram histogram;
  for (auto _ : state) {
    if (!Large().GetHistogram(&histogram)) state.SkipWithError("GetHistogram failed");
    benchmark::DoNotOptimize(histogram.red[0]);
  }
  Count(state);
}

// Every pixel through QZCColor::RGBtoHSL, as a colour adjustment walks them.
void BM_RgbToHsl(benchmark::State& state) {
  QZCImageData& image = Large();
  for (auto _ : state) {
    double sum = 0.0;
    for (int y = 0; y < 3000; ++y) {
      const unsigned char* p = image.GetBits(0, y);
      for (int x = 0; x < 4000; ++x, p += 3) {
        const tagQZHSL hsl = QZCColor::RGBtoHSL(p[2], p[1], p[0]);
        sum += hsl.hue + hsl.saturation + hsl.lightness;
      }
    }
    benchmark::DoNotOptimize(sum);
  }
  Count(state);
}

BENCHMARK(BM_Rotate90)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Flip)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Mirror)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Combine)->Arg(QZCImageData::QZCF_ADD)->Arg(QZCImageData::QZCF_MULTIPLY)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Histogram)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_RgbToHsl)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
