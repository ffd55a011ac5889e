// BMP load and save from memory: a 12-megapixel 24-bit picture and the same
// size at 8 bits with RLE8, in megapixels per second, against memcpy of the
// picture's bytes in the same run (1.00).
//
// Two references: memcpy into a block allocated for it (as a load allocates
// its picture and its copy of the stream: at 36 MB the allocator maps fresh
// pages every time, and touching them costs more than the copy), and memcpy
// into memory reused from one copy to the next (as a save writes into a
// stream whose memory is reused). The summary after the table gives each
// figure relative to both.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "QZCImageObject.h"
#include "VectorOStream.h"

namespace {

constexpr int kWidth = 4000;
constexpr int kHeight = 3000;  // 12 megapixels
constexpr double kMegapixels = kWidth * double{kHeight} / 1e6;

struct Sample {
  QZCImageData picture;
  std::vector<unsigned char> file;
};

// 24 bits: smooth gradients with noise, as a photograph would have.
// 8 bits: flat runs of random length with short literals between them, as
// drawings and screenshots have; RLE8 then compresses it several times.
Sample& Get(int bits) {
  static std::map<int, Sample> samples;
  Sample& s = samples[bits];
  if (s.picture.IsLoaded()) return s;
  std::mt19937 random(bits);
  s.picture.Create(kWidth, kHeight, bits);
  for (int y = 0; y < kHeight; ++y) {
    unsigned char* row = s.picture.GetBits(0, y);
    if (bits == 24) {
      for (int x = 0; x < kWidth; ++x) {
        row[3 * x] = static_cast<unsigned char>(x / 16 + (random() & 7));
        row[3 * x + 1] = static_cast<unsigned char>(y / 12 + (random() & 7));
        row[3 * x + 2] = static_cast<unsigned char>((x + y) / 28 + (random() & 7));
      }
    } else {
      for (int x = 0; x < kWidth;) {
        const bool literal = random() % 5 == 0;
        const int n = literal ? 3 + static_cast<int>(random() % 8) : 1 + static_cast<int>(random() % 60);
        const unsigned char v = static_cast<unsigned char>(random());
        for (int k = 0; k < n && x < kWidth; ++k, ++x) row[x] = literal ? static_cast<unsigned char>(random()) : v;
      }
    }
  }
  QZCImageObject object;
  object.Attach(s.picture);
  pxvtest::VectorOStream out;
  if (!object.Save(&out, QZFT_BMP)) std::abort();
  s.file = out.Data();
  return s;
}

void SetRate(benchmark::State& state, size_t bytes) {
  state.counters["MP/s"] = benchmark::Counter(kMegapixels * 1e6, benchmark::Counter::kIsIterationInvariantRate,
                                              benchmark::Counter::kIs1000);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(bytes));
}

void MemcpyNew(benchmark::State& state) {
  Sample& s = Get(static_cast<int>(state.range(0)));
  const size_t bytes = static_cast<size_t>(s.picture.GetImageSize());
  for (auto _ : state) {
    void* dst = std::malloc(bytes);
    std::memcpy(dst, s.picture.GetBits(), bytes);
    benchmark::DoNotOptimize(dst);
    benchmark::ClobberMemory();
    std::free(dst);
  }
  SetRate(state, bytes);
}

void MemcpyReused(benchmark::State& state) {
  Sample& s = Get(static_cast<int>(state.range(0)));
  const size_t bytes = static_cast<size_t>(s.picture.GetImageSize());
  std::vector<unsigned char> dst(bytes);
  for (auto _ : state) {
    std::memcpy(dst.data(), s.picture.GetBits(), bytes);
    benchmark::DoNotOptimize(dst.data());
    benchmark::ClobberMemory();
  }
  SetRate(state, bytes);
}

void Load(benchmark::State& state) {
  Sample& s = Get(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    QZCImageObject object;
    if (!object.Load(s.file.data(), static_cast<long>(s.file.size()))) state.SkipWithError("load failed");
    benchmark::DoNotOptimize(object.GetObjectData().GetBits());
  }
  SetRate(state, static_cast<size_t>(s.picture.GetImageSize()));
}

void Save(benchmark::State& state) {
  Sample& s = Get(static_cast<int>(state.range(0)));
  QZCImageObject object;
  object.Attach(s.picture);
  pxvtest::VectorOStream out;
  for (auto _ : state) {
    out.Reset();
    if (!object.Save(&out, QZFT_BMP)) state.SkipWithError("save failed");
    benchmark::DoNotOptimize(out.Data().data());
  }
  SetRate(state, static_cast<size_t>(s.picture.GetImageSize()));
}

BENCHMARK(MemcpyNew)->Arg(24)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(MemcpyReused)->Arg(24)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(Load)->Arg(24)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(Save)->Arg(24)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();

// The console table, and each run's time kept for the summary.
class Reporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& r : runs)
      if (!r.error_occurred) seconds[r.benchmark_name()] = r.GetAdjustedRealTime() / 1e3;  // ms
    ConsoleReporter::ReportRuns(runs);
  }
  std::map<std::string, double> seconds;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  Reporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();

  std::printf("\n%d x %d pixels; file sizes: 24-bit %zu bytes, 8-bit RLE8 %zu bytes (picture %ld bytes)\n", kWidth,
              kHeight, Get(24).file.size(), Get(8).file.size(), Get(8).picture.GetImageSize());
  std::printf("%-18s %9s %14s %16s\n", "", "MP/s", "x memcpy (new)", "x memcpy (reused)");
  const char* labels[][2] = {{"24-bit load", "Load/24"},
                             {"24-bit save", "Save/24"},
                             {"8-bit RLE8 load", "Load/8"},
                             {"8-bit RLE8 save", "Save/8"}};
  for (const auto& l : labels) {
    const std::string run = l[1], bits = run.substr(run.find('/'));
    auto Seconds = [&](const std::string& name) {
      const auto it = reporter.seconds.find(name + "/real_time");
      return it == reporter.seconds.end() ? 0.0 : it->second;
    };
    const double t = Seconds(run), fresh = Seconds("MemcpyNew" + bits), reused = Seconds("MemcpyReused" + bits);
    if (t <= 0) continue;
    std::printf("%-18s %9.1f %14.2f %16.2f\n", l[0], kMegapixels / t, fresh / t, reused / t);
  }
  return 0;
}
