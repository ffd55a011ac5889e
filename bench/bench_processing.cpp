// Quarter turns, flips, combining, the histogram, RGB-to-HSL, the point
// filters, convolution and rank filters on a 4000 x 3000 24-bit picture.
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

// Point filters, convolution and rank filters: each round works on a fresh
// copy of the picture (copying it is timed apart, as BM_CopyPicture).
template <class Op>
void RunOnCopy(benchmark::State& state, Op op) {
  QZCImageData image;
  for (auto _ : state) {
    state.PauseTiming();
    image = Large();
    state.ResumeTiming();
    if (!op(image)) state.SkipWithError("operation failed");
    benchmark::DoNotOptimize(image.GetBits());
  }
  Count(state);
}

// An operation of one int argument, the benchmark's first.
void WithArgument(benchmark::State& state, bool (QZCImageData::*op)(int)) {
  const int argument = static_cast<int>(state.range(0));
  RunOnCopy(state, [op, argument](QZCImageData& i) { return (i.*op)(argument); });
}

void BM_Grayscale(benchmark::State& state) { RunOnCopy(state, [](QZCImageData& i) { return i.Grayscale(); }); }
void BM_AdjustContrast(benchmark::State& state) {
  RunOnCopy(state, [](QZCImageData& i) { return i.AdjustContrast(30); });
}
void BM_AdjustHLS(benchmark::State& state) {
  RunOnCopy(state, [](QZCImageData& i) { return i.AdjustHLS(30, 0, 0); });
}
void BM_AdjustGamma(benchmark::State& state) {
  RunOnCopy(state, [](QZCImageData& i) { return i.AdjustGamma(2.2, 2.2, 2.2); });
}
void BM_Sharpen(benchmark::State& state) { RunOnCopy(state, [](QZCImageData& i) { return i.Sharpen(); }); }
// Smooth(3) without its final Normalize would be Convolve with a box of
// ones; the benchmark takes the member as it is.
void BM_Smooth(benchmark::State& state) { WithArgument(state, &QZCImageData::Smooth); }
void BM_Median(benchmark::State& state) { WithArgument(state, &QZCImageData::Median); }
void BM_Erode(benchmark::State& state) { WithArgument(state, &QZCImageData::Erode); }
void BM_Dilate(benchmark::State& state) { WithArgument(state, &QZCImageData::Dilate); }

BENCHMARK(BM_Grayscale)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_AdjustContrast)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_AdjustHLS)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_AdjustGamma)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Sharpen)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Smooth)->Arg(3)->Arg(15)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Median)->Arg(1)->Arg(5)->Arg(30)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Erode)->Arg(1)->Arg(10)->Arg(30)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Dilate)->Arg(10)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
