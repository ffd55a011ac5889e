// Loads from memory of a 12-megapixel raw PPM and of a 12-megapixel
// run-length Sun raster (8 bits, flat runs of random length with short
// literals between them, as drawings have), in megapixels per second,
// against memcpy of the picture's bytes into a fresh block in the same run
// (1.00), and against Pillow loading the same bytes on the same CPU.
//
// Run pinned to one core: taskset -c N build/bench/bench_pnm_ras
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <random>
#include <string>
#include <vector>

#include <unistd.h>

#include "QZCImageObject.h"

namespace {

// Builds a PPM and a Sun raster in memory, times loading them and times plain copies of pictures
// of the same two sizes, then prints how they compare. Each file is made on first use and kept in
// a static, so the benchmarks, the Pillow run and the printed sizes share the same bytes. Reporter
// collects times under the benchmarks' full names, and main looks them up by those exact strings,
// so renaming a benchmark or changing its arguments means changing main too.
constexpr int kWidth = 4000;
constexpr int kHeight = 3000;  // 12 megapixels
constexpr double kMegapixels = kWidth * double{kHeight} / 1e6;

std::vector<unsigned char>& PpmFile() {
  static std::vector<unsigned char> file;
  if (!file.empty()) return file;
  const std::string header = "P6\n" + std::to_string(kWidth) + " " + std::to_string(kHeight) + "\n255\n";
  file.assign(header.begin(), header.end());
  // The fixed seed gives the same bytes on each run, so results can be compared between runs.
  std::mt19937 random(24);
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x) {
      file.push_back(static_cast<unsigned char>((x + y) / 28 + (random() & 7)));
      file.push_back(static_cast<unsigned char>(y / 12 + (random() & 7)));
      file.push_back(static_cast<unsigned char>(x / 16 + (random() & 7)));
    }
  return file;
}

// Appends the most significant byte first, as the Sun header needs: 4000 goes out as 00 00 0F A0.
void Put32(std::vector<unsigned char>& b, uint32_t v) {
  for (int k = 3; k >= 0; --k) b.push_back(static_cast<unsigned char>(v >> (8 * k)));
}

std::vector<unsigned char>& RasFile() {
  static std::vector<unsigned char> file;
  if (!file.empty()) return file;
  std::vector<unsigned char> data;
  std::mt19937 random(8);
  // One byte stream over the whole picture (rows of 4000 bytes, no padding),
  // as the format's writers make it: runs may cross rows.
  const size_t total = size_t{kWidth} * kHeight;
  // i counts decoded pixels, not coded bytes; the min with total - i keeps the last stretch from
  // passing the end of the picture.
  for (size_t i = 0; i < total;) {
    const bool literal = random() % 5 == 0;
    if (literal) {
      const size_t n = std::min<size_t>(3 + random() % 8, total - i);
      for (size_t k = 0; k < n; ++k) {
        const unsigned char v = static_cast<unsigned char>(random());
        data.push_back(v);
        // 0x80 opens a run, so a literal 0x80 is followed by a zero; without it the reader would
        // take the next bytes for a count and a value.
        if (v == 0x80) data.push_back(0);
      }
      i += n;
    } else {
      const size_t n = std::min<size_t>(4 + random() % 120, total - i);
      data.push_back(0x80);
      // The count byte holds the length less one: 4 pixels of value 9 become 80 03 09, and the
      // longest run, 123, stores 122.
      data.push_back(static_cast<unsigned char>(n - 1));
      data.push_back(static_cast<unsigned char>(random()));
      i += n;
    }
  }
  // The header comes after the coding because its fifth word is the length of the coded data.
  Put32(file, 0x59A66A95);
  Put32(file, kWidth);
  Put32(file, kHeight);
  Put32(file, 8);
  Put32(file, static_cast<uint32_t>(data.size()));
  Put32(file, 2);
  Put32(file, 1);
  Put32(file, 768);
  // The colour map is stored by planes, all reds, then greens, then blues; index 10 becomes (10,
  // 245, 10).
  for (int plane = 0; plane < 3; ++plane)
    for (int i = 0; i < 256; ++i) file.push_back(static_cast<unsigned char>(plane == 1 ? 255 - i : i));
  file.insert(file.end(), data.begin(), data.end());
  return file;
}

size_t PictureBytes(int bits) { return size_t{kWidth} * kHeight * static_cast<size_t>(bits / 8); }

void SetRate(benchmark::State& state) {
  // The counter holds pixels per iteration, which the library multiplies by the iterations and
  // divides by the time: 10 loads in 0.5 s show as 240M/s.
  state.counters["MP/s"] = benchmark::Counter(kMegapixels * 1e6, benchmark::Counter::kIsIterationInvariantRate,
                                              benchmark::Counter::kIs1000);
}

// Into a block allocated for it, as a load allocates its picture.
void MemcpyNew(benchmark::State& state) {
  const size_t bytes = PictureBytes(static_cast<int>(state.range(0)));
  // Filling the source touches its memory before the timing starts.
  std::vector<unsigned char> src(bytes, 7);
  for (auto _ : state) {
    void* dst = std::malloc(bytes);
    std::memcpy(dst, src.data(), bytes);
    benchmark::DoNotOptimize(dst);
    benchmark::ClobberMemory();
    std::free(dst);
  }
  SetRate(state);
}

void Load(benchmark::State& state, const std::vector<unsigned char>& file) {
  for (auto _ : state) {
    // A new object each round puts allocating and freeing the picture inside the measured time.
    QZCImageObject object;
    if (!object.Load(file.data(), static_cast<long>(file.size()))) state.SkipWithError("load failed");
    benchmark::DoNotOptimize(object.GetObjectData().GetBits());
  }
  SetRate(state);
}

// The file is built while the argument is evaluated, before the timed loop begins.
void LoadPPM(benchmark::State& state) { Load(state, PpmFile()); }
void LoadRAS(benchmark::State& state) { Load(state, RasFile()); }

BENCHMARK(MemcpyNew)->Arg(24)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(LoadPPM)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(LoadRAS)->Unit(benchmark::kMillisecond)->UseRealTime();

class Reporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    // Failed runs are left out, and under repetitions the last run of a name replaces the earlier
    // ones.
    for (const Run& r : runs)
      if (!r.error_occurred) ms[r.benchmark_name()] = r.GetAdjustedRealTime();
    ConsoleReporter::ReportRuns(runs);
  }
  std::map<std::string, double> ms;
};

// Pillow's best of five loads of the same bytes, in milliseconds; 0 when
// Pillow is not there.
double PillowMs(const std::vector<unsigned char>& file, const char* name) {
  const std::string path = std::string("/tmp/pxv-bench-") + std::to_string(::getpid()) + "-" + name;
  // The temporary stream closes at the end of this statement, so the file is complete before
  // Python opens it.
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(file.data()),
                                               static_cast<std::streamsize>(file.size()));
  // Image.open reads little more than the header; im.load() makes Pillow decode the pixels.
  const std::string command =
      "/usr/bin/python3 -c 'import io, sys, time\n"
      "from PIL import Image\n"
      "data = open(sys.argv[1], \"rb\").read()\n"
      "best = 1e9\n"
      "for _ in range(5):\n"
      "    t = time.perf_counter(); im = Image.open(io.BytesIO(data)); im.load()\n"
      "    best = min(best, time.perf_counter() - t)\n"
      "print(best * 1000)' " + path + " 2>/dev/null";
  double ms = 0;
  if (FILE* p = ::popen(command.c_str(), "r")) {
    if (std::fscanf(p, "%lf", &ms) != 1) ms = 0;
    ::pclose(p);
  }
  std::remove(path.c_str());
  return ms;
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  Reporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();

  // A benchmark that was filtered out or failed reads as 0 here, and Line then prints no row for
  // it.
  const double ppm = reporter.ms["LoadPPM/real_time"], ras = reporter.ms["LoadRAS/real_time"];
  const double copy24 = reporter.ms["MemcpyNew/24/real_time"], copy8 = reporter.ms["MemcpyNew/8/real_time"];
  const double pilPpm = PillowMs(PpmFile(), "ppm"), pilRas = PillowMs(RasFile(), "ras");
  std::printf("\n%d x %d pixels; raw PPM %zu bytes, RLE Sun raster %zu bytes\n", kWidth, kHeight,
              PpmFile().size(), RasFile().size());
  std::printf("%-22s %9s %10s %12s %12s\n", "", "MP/s", "x memcpy", "Pillow MP/s", "x Pillow");
  auto Line = [](const char* label, double ms, double copy, double pil) {
    if (ms <= 0) return;
    // Ratios above 1 mean the load was faster: at 30 ms, against a 6 ms copy and 45 ms in Pillow,
    // the row shows 400.0, 0.20, 266.7 and 1.50.
    std::printf("%-22s %9.1f %10.2f %12.1f %12.2f\n", label, kMegapixels / ms * 1e3, copy / ms,
                pil > 0 ? kMegapixels / pil * 1e3 : 0.0, pil > 0 ? pil / ms : 0.0);
  };
  Line("raw PPM load (24-bit)", ppm, copy24, pilPpm);
  Line("RLE Sun load (8-bit)", ras, copy8, pilRas);
  return 0;
}
