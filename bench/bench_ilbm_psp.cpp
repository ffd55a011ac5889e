// IFF and Paint Shop Pro loads from memory, in megapixels per second:
// - a 12-megapixel 8-plane ByteRun1 ILBM, beside memcpy of the file's bytes
//   and beside netpbm's ilbmtoppm decoding the same file (a process per run,
//   writing to /dev/null);
// - a 12-megapixel 24-bit Paint Shop Pro file with zlib channels, beside
//   memcpy of the file's bytes and beside zlib's own uncompress of the same
//   three channels.
// The summary after the table gives each load relative to its references.
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "../tests/codecs/psp_TestFiles.h"
#include "BenchIlbm.h"
#include "QZCImageObject.h"

namespace {

constexpr int kWidth = 4000;
constexpr int kHeight = 3000;  // 12 megapixels
constexpr double kMegapixels = kWidth * double{kHeight} / 1e6;

typedef std::vector<unsigned char> Bytes;


// ByteRun1 of one plane row: runs of 3 or more as repeats, the rest as
// literals.
void PackBits(const unsigned char* p, size_t n, Bytes& out) {
  size_t i = 0;
  while (i < n) {
    size_t run = 1;
    while (i + run < n && run < 128 && p[i + run] == p[i]) ++run;
    if (run >= 3) {
      out.push_back(static_cast<unsigned char>(257 - run));
      out.push_back(p[i]);
      i += run;
      continue;
    }
    size_t k = 0;
    while (i + k < n && k < 128 && !(i + k + 2 < n && p[i + k] == p[i + k + 1] && p[i + k] == p[i + k + 2])) ++k;
    out.push_back(static_cast<unsigned char>(k - 1));
    out.insert(out.end(), p + i, p + i + k);
    i += k;
  }
}

// An 8-bit picture of flat runs of random length with short literals
// between them, as drawings have.
std::vector<unsigned char> Indices() {
  std::mt19937 random(8);
  std::vector<unsigned char> v(static_cast<size_t>(kWidth) * kHeight);
  for (int y = 0; y < kHeight; ++y) {
    unsigned char* row = v.data() + static_cast<size_t>(y) * kWidth;
    for (int x = 0; x < kWidth;) {
      const bool literal = random() % 5 == 0;
      const int n = literal ? 3 + static_cast<int>(random() % 8) : 1 + static_cast<int>(random() % 60);
      const unsigned char c = static_cast<unsigned char>(random());
      for (int k = 0; k < n && x < kWidth; ++k, ++x) row[x] = literal ? static_cast<unsigned char>(random()) : c;
    }
  }
  return v;
}

const Bytes& IlbmFile() {
  static Bytes file;
  if (!file.empty()) return file;
  const std::vector<unsigned char> v = Indices();
  const size_t rowBytes = ((kWidth + 15) >> 3) & ~size_t(1);
  Bytes body, plane(rowBytes);
  for (int y = 0; y < kHeight; ++y)
    for (int p = 0; p < 8; ++p) {
      std::fill(plane.begin(), plane.end(), 0);
      for (int x = 0; x < kWidth; ++x)
        if ((v[static_cast<size_t>(y) * kWidth + x] >> p) & 1)
          plane[x / 8] |= static_cast<unsigned char>(0x80 >> (x & 7));
      PackBits(plane.data(), rowBytes, body);
    }
  Bytes cmap;
  for (int i = 0; i < 256; ++i) cmap.insert(cmap.end(), {static_cast<unsigned char>(i), 0x80, static_cast<unsigned char>(255 - i)});
  file = pxvbench::IlbmForm(kWidth, kHeight, 1, cmap, body);
  return file;
}

struct Psp {
  Bytes file;
  std::vector<Bytes> packed;  // the zlib data of each channel
  size_t channelBytes = 0;
};

// 24 bits: smooth gradients with noise, as a photograph would have.
const Psp& PspFile() {
  static Psp psp;
  if (!psp.file.empty()) return psp;
  std::mt19937 random(24);
  psptest::Recipe s;
  s.width = kWidth;
  s.height = kHeight;
  s.compression = psptest::kZlib;
  s.channels.assign(3, Bytes(static_cast<size_t>(kWidth) * kHeight));
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x) {
      const size_t i = static_cast<size_t>(y) * kWidth + x;
      s.channels[0][i] = static_cast<unsigned char>((x + y) / 28 + (random() & 7));
      s.channels[1][i] = static_cast<unsigned char>(y / 12 + (random() & 7));
      s.channels[2][i] = static_cast<unsigned char>(x / 16 + (random() & 7));
    }
  psp.file = psptest::Write(s);
  for (const Bytes& c : s.channels) psp.packed.push_back(psptest::Zlib(c));
  psp.channelBytes = s.channels[0].size();
  return psp;
}

std::string IlbmPath() {
  static std::string path;
  if (!path.empty()) return path;
  char name[] = "/tmp/pxv-bench-ilbm-XXXXXX";
  const int fd = mkstemp(name);
  if (fd < 0) return std::string();
  FILE* f = fdopen(fd, "wb");
  const Bytes& file = IlbmFile();
  fwrite(file.data(), 1, file.size(), f);
  fclose(f);
  path = name;
  return path;
}

void SetRate(benchmark::State& state) {
  state.counters["MP/s"] = benchmark::Counter(kMegapixels * 1e6, benchmark::Counter::kIsIterationInvariantRate,
                                              benchmark::Counter::kIs1000);
}

void MemcpyFile(benchmark::State& state, const Bytes& file) {
  for (auto _ : state) {
    void* dst = std::malloc(file.size());
    std::memcpy(dst, file.data(), file.size());
    benchmark::DoNotOptimize(dst);
    benchmark::ClobberMemory();
    std::free(dst);
  }
  SetRate(state);
}

void Load(benchmark::State& state, const Bytes& file) {
  for (auto _ : state) {
    QZCImageObject object;
    if (!object.Load(file.data(), static_cast<long>(file.size()))) state.SkipWithError("load failed");
    benchmark::DoNotOptimize(object.GetObjectData().GetBits());
  }
  SetRate(state);
}

void IlbmMemcpy(benchmark::State& state) { MemcpyFile(state, IlbmFile()); }
void IlbmLoad(benchmark::State& state) { Load(state, IlbmFile()); }
void IlbmToPpm(benchmark::State& state) {
  const std::string path = IlbmPath();
  if (path.empty() || std::system("command -v ilbmtoppm > /dev/null 2>&1") != 0) {
    state.SkipWithError("ilbmtoppm (netpbm) is not installed");
    return;
  }
  const std::string command = "ilbmtoppm '" + path + "' > /dev/null 2>&1";
  for (auto _ : state)
    if (std::system(command.c_str()) != 0) state.SkipWithError("ilbmtoppm failed");
  SetRate(state);
}

void PspMemcpy(benchmark::State& state) { MemcpyFile(state, PspFile().file); }
void PspLoad(benchmark::State& state) { Load(state, PspFile().file); }
void PspInflate(benchmark::State& state) {
  const Psp& psp = PspFile();
  for (auto _ : state) {
    // As a load allocates its channel buffers afresh.
    for (const Bytes& packed : psp.packed) {
      unsigned char* dst = static_cast<unsigned char*>(std::malloc(psp.channelBytes));
      uLongf size = static_cast<uLongf>(psp.channelBytes);
      if (uncompress(dst, &size, packed.data(), static_cast<uLong>(packed.size())) != Z_OK)
        state.SkipWithError("uncompress failed");
      benchmark::DoNotOptimize(dst);
      std::free(dst);
    }
  }
  SetRate(state);
}

BENCHMARK(IlbmMemcpy)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(IlbmLoad)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(IlbmToPpm)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(PspMemcpy)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(PspInflate)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(PspLoad)->Unit(benchmark::kMillisecond)->UseRealTime();

class Reporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& r : runs)
      if (!r.error_occurred) ms[r.benchmark_name()] = r.GetAdjustedRealTime();
    ConsoleReporter::ReportRuns(runs);
  }
  double Get(const std::string& prefix) const {
    for (const auto& kv : ms)
      if (kv.first.compare(0, prefix.size(), prefix) == 0) return kv.second;
    return 0;
  }
  std::map<std::string, double> ms;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  Reporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  if (!IlbmPath().empty()) std::remove(IlbmPath().c_str());

  std::printf("\n%d x %d pixels; ILBM file %zu bytes, Paint Shop Pro file %zu bytes\n", kWidth, kHeight,
              IlbmFile().size(), PspFile().file.size());
  const double il = reporter.Get("IlbmLoad/"), im = reporter.Get("IlbmMemcpy/"), it = reporter.Get("IlbmToPpm/");
  const double pl = reporter.Get("PspLoad/"), pm = reporter.Get("PspMemcpy/"), pz = reporter.Get("PspInflate/");
  if (il > 0)
    std::printf("ILBM load: %.1f MP/s; time x memcpy of the file %.2f; ilbmtoppm takes %.2f x as long\n",
                kMegapixels / il * 1e3, il / im, it > 0 ? it / il : 0.0);
  if (pl > 0)
    std::printf("PSP load:  %.1f MP/s; time x memcpy of the file %.2f; time x zlib uncompress of the channels %.2f\n",
                kMegapixels / pl * 1e3, pl / pm, pz > 0 ? pl / pz : 0.0);
  return 0;
}
