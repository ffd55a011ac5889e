// PCX and Targa load and save from memory: a 12-megapixel 24-bit picture as
// a run-length PCX (three planes), a run-length Targa and an uncompressed
// Targa, in megapixels per second, against memcpy of the picture's bytes in
// the same run.
//
// The picture is the raw file PXV_BENCH_LARGE names (4000 x 3000, blue,
// green, red rows, as bench/bench_pcx_tga.py writes it), or a generated one
// of the same kind. With PXV_BENCH_WRITE_DIR set, the three files are
// written there first, so that the script can time Pillow on the very same
// files.
//
// The memcpy references are those of bench_bmp: into a block allocated for
// the copy (as a load allocates its picture) and into memory reused from
// one copy to the next (as a save writes into a stream whose memory is
// reused).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "../tests/support/VectorOStream.h"
#include "BenchPictures.h"
#include "QZCImageObject.h"

namespace {

constexpr int kWidth = 4000;
constexpr int kHeight = 3000;  // 12 megapixels
constexpr double kMegapixels = kWidth * double{kHeight} / 1e6;

struct Format {
  const char* name;
  LONG type;
  bool rle;
};
const Format kFormats[] = {{"pcx", QZFT_PCX, true}, {"tga_rle", QZFT_TGA, true}, {"tga_raw", QZFT_TGA, false}};

QZCImageData& Picture() {
  static QZCImageData picture;
  if (!picture.IsLoaded() && !pxvbench::LoadRaw("PXV_BENCH_LARGE", kWidth, kHeight, picture))
    pxvbench::Generate(kWidth, kHeight, picture);
  return picture;
}

bool SaveAs(QZCImageObject& object, const Format& f, pxvtest::VectorOStream& out) {
  QZCEncoderOptionsTGA options;
  options.SetOption(QZOPT_ENC_TGA_RLE, f.rle);
  return object.Save(&out, f.type, f.type == QZFT_TGA ? &options : nullptr);
}

const std::vector<unsigned char>& File(int format) {
  static std::map<int, std::vector<unsigned char>> files;
  std::vector<unsigned char>& file = files[format];
  if (!file.empty()) return file;
  QZCImageObject object;
  object.Attach(Picture());
  pxvtest::VectorOStream out;
  if (!SaveAs(object, kFormats[format], out)) std::abort();
  file = out.Data();
  return file;
}

void SetRate(benchmark::State& state) {
  state.counters["MP/s"] = benchmark::Counter(kMegapixels * 1e6, benchmark::Counter::kIsIterationInvariantRate,
                                              benchmark::Counter::kIs1000);
}

void MemcpyNew(benchmark::State& state) {
  QZCImageData& picture = Picture();
  const size_t bytes = static_cast<size_t>(picture.GetImageSize());
  for (auto _ : state) {
    void* dst = std::malloc(bytes);
    std::memcpy(dst, picture.GetBits(), bytes);
    benchmark::DoNotOptimize(dst);
    benchmark::ClobberMemory();
    std::free(dst);
  }
  SetRate(state);
}

void MemcpyReused(benchmark::State& state) {
  QZCImageData& picture = Picture();
  const size_t bytes = static_cast<size_t>(picture.GetImageSize());
  std::vector<unsigned char> dst(bytes);
  for (auto _ : state) {
    std::memcpy(dst.data(), picture.GetBits(), bytes);
    benchmark::DoNotOptimize(dst.data());
    benchmark::ClobberMemory();
  }
  SetRate(state);
}

// What every load pays before its first pixel: the picture's block, made
// and cleared.
void Create(benchmark::State& state) {
  for (auto _ : state) {
    QZCImageData image;
    if (!image.Create(kWidth, kHeight, 24)) state.SkipWithError("create failed");
    benchmark::DoNotOptimize(image.GetBits());
  }
  SetRate(state);
}

void Load(benchmark::State& state) {
  const std::vector<unsigned char>& file = File(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    QZCImageObject object;
    if (!object.Load(file.data(), static_cast<long>(file.size()))) state.SkipWithError("load failed");
    benchmark::DoNotOptimize(object.GetObjectData().GetBits());
  }
  SetRate(state);
}

void Save(benchmark::State& state) {
  const Format& f = kFormats[state.range(0)];
  QZCImageObject object;
  object.Attach(Picture());
  pxvtest::VectorOStream out;
  for (auto _ : state) {
    out.Reset();
    if (!SaveAs(object, f, out)) state.SkipWithError("save failed");
    benchmark::DoNotOptimize(out.Data().data());
  }
  SetRate(state);
}

BENCHMARK(MemcpyNew)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(MemcpyReused)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(Create)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(Load)->DenseRange(0, 2)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(Save)->DenseRange(0, 2)->Unit(benchmark::kMillisecond)->UseRealTime();

class Reporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& r : runs)
      if (!r.error_occurred) ms[r.benchmark_name()] = r.GetAdjustedRealTime();
    ConsoleReporter::ReportRuns(runs);
  }
  std::map<std::string, double> ms;
};

void WriteFiles(const char* dir) {
  for (int i = 0; i < 3; ++i) {
    const std::string path = std::string(dir) + "/" + kFormats[i].name + (i == 0 ? ".pcx" : ".tga");
    FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr || std::fwrite(File(i).data(), 1, File(i).size(), f) != File(i).size()) std::abort();
    std::fclose(f);
  }
}

}  // namespace

int main(int argc, char** argv) {
  // Asked for another format (bench_pcx_tga.py reads JSON): no summary.
  bool console = true;
  for (int i = 1; i < argc; ++i)
    if (std::strncmp(argv[i], "--benchmark_format=", 19) == 0 && std::strcmp(argv[i] + 19, "console") != 0)
      console = false;
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  if (const char* dir = std::getenv("PXV_BENCH_WRITE_DIR")) WriteFiles(dir);
  Reporter reporter;
  if (!console) {
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
  }
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();

  std::printf("\n%d x %d pixels, 24 bits (%ld bytes); files: PCX %zu, Targa RLE %zu, Targa raw %zu bytes\n", kWidth,
              kHeight, Picture().GetImageSize(), File(0).size(), File(1).size(), File(2).size());
  std::printf("%-16s %9s %15s %17s\n", "", "MP/s", "x memcpy (new)", "x memcpy (reused)");
  auto Ms = [&](const std::string& name) {
    const auto it = reporter.ms.find(name + "/real_time");
    return it == reporter.ms.end() ? 0.0 : it->second;
  };
  const double fresh = Ms("MemcpyNew"), reused = Ms("MemcpyReused");
  std::printf("%-16s %9.1f %15.2f %17.2f\n", "Create", kMegapixels / (Ms("Create") / 1e3), fresh / Ms("Create"),
              reused / Ms("Create"));
  for (const char* op : {"Load", "Save"}) {
    for (int i = 0; i < 3; ++i) {
      const double t = Ms(std::string(op) + "/" + std::to_string(i));
      if (t <= 0) continue;
      const std::string label = std::string(op) + " " + kFormats[i].name;
      std::printf("%-16s %9.1f %15.2f %17.2f\n", label.c_str(), kMegapixels / (t / 1e3), fresh / t, reused / t);
    }
  }
  return 0;
}
