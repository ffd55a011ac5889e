// TIFF load and save through the image object, side by side with libtiff
// driven on its own: a scanline loop over the same bytes in memory into the
// same layout (blue, green, red rows padded to 4 bytes), and the same rows
// written back. The ratio of each pair is what the library adds.
//
// Pictures: 4000 x 3000 (12 megapixels) RGB, uncompressed, LZW and Deflate,
// in libtiff's default strips.
//
// Run on one core, with interleaved repetitions:
//   taskset -c 3 bench_tiff --benchmark_repetitions=5 --benchmark_enable_random_interleaving=true
//            --benchmark_report_aggregates_only=true
// Peak memory of one load, each in a fresh process:
//   bench_tiff --peak
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <tiffio.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "BenchPictures.h"
#include "QZCImageObject.h"
#include "QZOptions.h"

namespace {

constexpr int kWidth = 4000;
constexpr int kHeight = 3000;
const uint16_t kCompressions[3] = {COMPRESSION_NONE, COMPRESSION_LZW, COMPRESSION_ADOBE_DEFLATE};
const char* const kNames[3] = {"none", "lzw", "deflate"};

using Bytes = std::vector<unsigned char>;

// ---------------------------------------------------------------------------
// Memory procedures for bare libtiff.

struct Memory {
  const unsigned char* data = nullptr;  // reading
  Bytes* out = nullptr;                 // writing
  uint64_t size = 0;
  uint64_t position = 0;
};

tmsize_t MemRead(thandle_t h, void* buffer, tmsize_t n) {
  Memory* m = static_cast<Memory*>(h);
  if (m->position >= m->size) return 0;
  const uint64_t k = std::min<uint64_t>(static_cast<uint64_t>(n), m->size - m->position);
  std::memcpy(buffer, m->data + m->position, k);
  m->position += k;
  return static_cast<tmsize_t>(k);
}
tmsize_t MemWrite(thandle_t h, void* buffer, tmsize_t n) {
  Memory* m = static_cast<Memory*>(h);
  const uint64_t end = m->position + static_cast<uint64_t>(n);
  if (m->out->size() < end) m->out->resize(end);
  std::memcpy(m->out->data() + m->position, buffer, static_cast<size_t>(n));
  m->position = end;
  m->size = m->out->size();
  return n;
}
tmsize_t NoReadWrite(thandle_t, void*, tmsize_t) { return 0; }
toff_t MemSeek(thandle_t h, toff_t offset, int whence) {
  Memory* m = static_cast<Memory*>(h);
  const uint64_t base = whence == SEEK_CUR ? m->position : whence == SEEK_END ? m->size : 0;
  m->position = base + offset;
  return m->position;
}
int MemClose(thandle_t) { return 0; }
toff_t MemSize(thandle_t h) { return static_cast<Memory*>(h)->size; }
int NoMap(thandle_t, void**, toff_t*) { return 0; }
void NoUnmap(thandle_t, void*, toff_t) {}

// ---------------------------------------------------------------------------
// Pictures and files.

QZCImageData& Picture() {
  static QZCImageData image;
  if (!image.IsLoaded()) pxvbench::Generate(kWidth, kHeight, image);
  return image;
}

long Stride() { return (kWidth * 3 + 3) & ~3L; }

// The file, written by bare libtiff from the picture into out (emptied
// first; its capacity is kept, as the library's save below keeps its
// stream's).
void WriteBare(uint16_t compression, Bytes& out) {
  QZCImageData& image = Picture();
  out.clear();
  Memory m;
  m.out = &out;
  TIFF* tif = TIFFClientOpen("bench", "w", &m, NoReadWrite, MemWrite, MemSeek, MemClose, MemSize, NoMap, NoUnmap);
  TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, static_cast<uint32_t>(kWidth));
  TIFFSetField(tif, TIFFTAG_IMAGELENGTH, static_cast<uint32_t>(kHeight));
  TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 8);
  TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 3);
  TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
  TIFFSetField(tif, TIFFTAG_COMPRESSION, compression);
  Bytes line(static_cast<size_t>(kWidth) * 3);
  for (int y = 0; y < kHeight; ++y) {
    const unsigned char* in = image.GetBits(0, y);
    for (int x = 0; x < kWidth; ++x) {
      line[3 * x] = in[3 * x + 2];
      line[3 * x + 1] = in[3 * x + 1];
      line[3 * x + 2] = in[3 * x];
    }
    if (TIFFWriteScanline(tif, line.data(), static_cast<uint32_t>(y), 0) == -1) break;
  }
  TIFFClose(tif);
}

const Bytes& File(int which) {
  static Bytes files[3];
  if (files[which].empty()) WriteBare(kCompressions[which], files[which]);
  return files[which];
}

// Bare libtiff's load: scanlines into a padded blue-green-red picture.
bool LoadBare(const Bytes& file, unsigned char* pixels) {
  Memory m;
  m.data = file.data();
  m.size = file.size();
  TIFF* tif = TIFFClientOpen("bench", "r", &m, MemRead, NoReadWrite, MemSeek, MemClose, MemSize, NoMap, NoUnmap);
  if (tif == nullptr) return false;
  Bytes line(static_cast<size_t>(TIFFScanlineSize(tif)));
  bool ok = true;
  for (int y = 0; y < kHeight && ok; ++y) {
    ok = TIFFReadScanline(tif, line.data(), static_cast<uint32_t>(y), 0) != -1;
    unsigned char* out = pixels + static_cast<size_t>(y) * Stride();
    const unsigned char* in = line.data();
    for (int x = 0; x < kWidth; ++x, in += 3, out += 3) {
      out[0] = in[2];
      out[1] = in[1];
      out[2] = in[0];
    }
  }
  TIFFClose(tif);
  return ok;
}

class MemoryOStream : public QZCOStream {
 public:
  long Seek(long offset, long origin) override {
    const long base = origin == QZSEEK_CURRENT ? m_position : origin == QZSEEK_END ? static_cast<long>(m_data.size()) : 0;
    if (base + offset < 0) return -1;
    m_position = base + offset;
    return m_position;
  }
  bool IsOpen() override { return true; }
  void Close() override {}
  long Write(const void* data, long count) override {
    const size_t end = static_cast<size_t>(m_position + count);
    if (m_data.size() < end) m_data.resize(end);
    std::memcpy(m_data.data() + m_position, data, static_cast<size_t>(count));
    m_position += count;
    return count;
  }
  void Reset() {
    m_data.clear();
    m_position = 0;
  }
  size_t Size() const { return m_data.size(); }

 private:
  Bytes m_data;
  long m_position = 0;
};

// ---------------------------------------------------------------------------
// Benchmarks.

void BM_Load_Libtiff(benchmark::State& state) {
  const Bytes& file = File(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    // The picture is made anew each time, as a load through the library does.
    unsigned char* pixels = static_cast<unsigned char*>(std::malloc(static_cast<size_t>(Stride()) * kHeight));
    if (!LoadBare(file, pixels)) state.SkipWithError("load failed");
    benchmark::DoNotOptimize(pixels[12345]);
    std::free(pixels);
  }
  state.SetLabel(kNames[state.range(0)]);
}

void BM_Load_Pixorvane(benchmark::State& state) {
  const Bytes& file = File(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    QZCImageObject object;
    if (!object.Load(file.data(), static_cast<long>(file.size()))) state.SkipWithError("load failed");
    benchmark::DoNotOptimize(object.GetObjectData().GetBits()[12345]);
  }
  state.SetLabel(kNames[state.range(0)]);
}

void BM_Save_Libtiff(benchmark::State& state) {
  const uint16_t compression = kCompressions[state.range(0)];
  Picture();
  Bytes out;
  for (auto _ : state) {
    WriteBare(compression, out);
    benchmark::DoNotOptimize(out.size());
  }
  state.SetLabel(kNames[state.range(0)]);
}

void BM_Save_Pixorvane(benchmark::State& state) {
  QZCImageObject object;
  object.GetObjectData() = Picture();
  QZCEncoderOptionsTIFF options;
  options.SetOption(QZOPT_ENC_TIFF_COMPRESSION, static_cast<long>(kCompressions[state.range(0)]));
  MemoryOStream stream;
  for (auto _ : state) {
    stream.Reset();
    if (!object.Save(&stream, QZFT_TIFF, &options)) state.SkipWithError("save failed");
    benchmark::DoNotOptimize(stream.Size());
  }
  state.SetLabel(kNames[state.range(0)]);
}

BENCHMARK(BM_Load_Libtiff)->DenseRange(0, 2)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_Load_Pixorvane)->DenseRange(0, 2)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_Save_Libtiff)->DenseRange(0, 2)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_Save_Pixorvane)->DenseRange(0, 2)->Unit(benchmark::kMillisecond)->MinTime(1.0);

// ---------------------------------------------------------------------------
// Peak memory: a process that holds only the file reads it in and loads it
// once; its peak resident size grows by what the load takes.

long PeakKilobytes() {
  rusage usage;
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

int PeakLoad(const char* path, bool bare) {
  FILE* f = std::fopen(path, "rb");
  if (f == nullptr) return 1;
  // Read at its exact size, so that no growing buffer sets the peak first.
  std::fseek(f, 0, SEEK_END);
  const long size = std::ftell(f);
  std::fseek(f, 0, SEEK_SET);
  Bytes file(static_cast<size_t>(size > 0 ? size : 0));
  const bool read = std::fread(file.data(), 1, file.size(), f) == file.size();
  std::fclose(f);
  if (!read) return 1;
  const long before = PeakKilobytes();
  const double picture = static_cast<double>(Stride()) * kHeight / 1048576.0;
  if (bare) {
    unsigned char* pixels = static_cast<unsigned char*>(std::malloc(static_cast<size_t>(Stride()) * kHeight));
    if (pixels == nullptr || !LoadBare(file, pixels)) return 1;
    std::free(pixels);
  } else {
    QZCImageObject object;
    if (!object.Load(file.data(), static_cast<long>(file.size()))) return 1;
  }
  const long after = PeakKilobytes();
  const double total = after / 1024.0;
  std::printf("%-8s %-9s file %5.1f MB  picture %5.1f MB  peak %6.1f MB (load +%5.1f MB; budget picture + file + "
              "16 MB = %5.1f MB over the process before the file)\n",
              bare ? "libtiff" : "library", path + std::string(path).rfind('/') + 1, file.size() / 1048576.0, picture,
              total, (after - before) / 1024.0, picture + file.size() / 1048576.0 + 16.0);
  return 0;
}

int Peak(const char* self) {
  char dir[] = "/tmp/bench_tiff_XXXXXX";
  if (mkdtemp(dir) == nullptr) return 1;
  for (int i = 0; i < 3; ++i) {
    const std::string path = std::string(dir) + "/" + kNames[i] + ".tif";
    const Bytes& file = File(i);
    FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) return 1;
    std::fwrite(file.data(), 1, file.size(), f);
    std::fclose(f);
  }
  int status = 0;
  for (int i = 0; i < 3; ++i) {
    const std::string path = std::string(dir) + "/" + kNames[i] + ".tif";
    status |= std::system((std::string("'") + self + "' --peak-load '" + path + "'").c_str());
    status |= std::system((std::string("'") + self + "' --peak-load-bare '" + path + "'").c_str());
    std::remove(path.c_str());
  }
  rmdir(dir);
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], "--peak-load") == 0) return PeakLoad(argv[2], false);
  if (argc == 3 && std::strcmp(argv[1], "--peak-load-bare") == 0) return PeakLoad(argv[2], true);
  if (argc == 2 && std::strcmp(argv[1], "--peak") == 0) {
    char self[PATH_MAX];
    const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0) return 1;
    self[n] = 0;
    return Peak(self);
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
