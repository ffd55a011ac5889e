// JPEG load and save of a 12-megapixel picture held in memory: through the
// image object, against the JPEG library's own decode and encode of the same
// bytes into and from rows of the same layout (blue, green, red, filler; the
// same DCT method, the float one that loads and saves use by default), and
// against Pillow on the same file.
//
//   bench_jpeg --benchmark_repetitions=5 --benchmark_report_aggregates_only=true
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include <unistd.h>

#include <jpeglib.h>

#include "QZCImageObject.h"
#include "VectorOStream.h"

namespace {

constexpr int kWidth = 4000;
constexpr int kHeight = 3000;
constexpr int kQuality = 90;

// A picture with gradients, fine texture and grain, so that it compresses
// like a photograph rather than like a flat test card.
std::vector<unsigned char> MakeBgrx() {
  std::vector<unsigned char> bgrx(static_cast<size_t>(kWidth) * kHeight * 4);
  std::mt19937 random(12345);
  for (int y = 0; y < kHeight; ++y) {
    unsigned char* p = &bgrx[static_cast<size_t>(y) * kWidth * 4];
    for (int x = 0; x < kWidth; ++x, p += 4) {
      const int grain = static_cast<int>(random() % 17) - 8;
      const int texture = ((x * 13 + y * 7) % 23) - 11;
      auto clamp = [](int v) { return static_cast<unsigned char>(v < 0 ? 0 : v > 255 ? 255 : v); };
      p[0] = clamp(x * 255 / kWidth + grain + texture);
      p[1] = clamp(y * 255 / kHeight + grain - texture);
      p[2] = clamp(((x + y) / 40) % 2 ? 180 + grain : 70 + grain + texture);
      p[3] = 0;
    }
  }
  return bgrx;
}

[[noreturn]] void BenchErrorExit(j_common_ptr cinfo) {
  char text[JMSG_LENGTH_MAX];
  (*cinfo->err->format_message)(cinfo, text);
  std::fprintf(stderr, "libjpeg: %s\n", text);
  std::abort();
}

// The library's encode with the settings the encoder uses (4:2:0, baseline,
// no optimisation) at the given DCT method.
std::vector<unsigned char> LibjpegEncode(const std::vector<unsigned char>& bgrx, J_DCT_METHOD dct) {
  jpeg_compress_struct cinfo;
  jpeg_error_mgr jerr;
  cinfo.err = jpeg_std_error(&jerr);
  jerr.error_exit = BenchErrorExit;
  jpeg_create_compress(&cinfo);
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&cinfo, &buffer, &size);
  cinfo.image_width = kWidth;
  cinfo.image_height = kHeight;
  cinfo.input_components = 4;
  cinfo.in_color_space = JCS_EXT_BGRX;
  jpeg_set_defaults(&cinfo);
  cinfo.dct_method = dct;
  jpeg_set_quality(&cinfo, kQuality, TRUE);
  jpeg_start_compress(&cinfo, TRUE);
  while (cinfo.next_scanline < cinfo.image_height) {
    JSAMPROW row = const_cast<unsigned char*>(&bgrx[static_cast<size_t>(cinfo.next_scanline) * kWidth * 4]);
    jpeg_write_scanlines(&cinfo, &row, 1);
  }
  jpeg_finish_compress(&cinfo);
  jpeg_destroy_compress(&cinfo);
  std::vector<unsigned char> out(buffer, buffer + size);
  std::free(buffer);
  return out;
}

const std::vector<unsigned char>& Picture() {
  static const std::vector<unsigned char> bgrx = MakeBgrx();
  return bgrx;
}

// The file every load reads: quality 90, 4:2:0.
const std::vector<unsigned char>& File() {
  static const std::vector<unsigned char> file = LibjpegEncode(Picture(), JDCT_ISLOW);
  return file;
}

std::string FilePath() {
  static std::string path;
  if (path.empty()) {
    char name[] = "/tmp/bench_jpeg.XXXXXX";
    const int fd = mkstemp(name);
    if (fd < 0) std::abort();
    const std::vector<unsigned char>& file = File();
    if (write(fd, file.data(), file.size()) != static_cast<ssize_t>(file.size())) std::abort();
    close(fd);
    path = name;
  }
  return path;
}

// The library's decode of the same bytes into rows of a 32-bit picture:
// blue, green, red, filler, rows padded to 4 bytes (already so at 4 bytes a
// pixel), into a fresh zeroed block as a new picture gets.
void DecodeWithLibjpeg(const std::vector<unsigned char>& file) {
  jpeg_decompress_struct cinfo;
  jpeg_error_mgr jerr;
  cinfo.err = jpeg_std_error(&jerr);
  jerr.error_exit = BenchErrorExit;
  jpeg_create_decompress(&cinfo);
  jpeg_mem_src(&cinfo, file.data(), static_cast<unsigned long>(file.size()));
  jpeg_read_header(&cinfo, TRUE);
  cinfo.out_color_space = JCS_EXT_BGRX;
  cinfo.dct_method = JDCT_FLOAT;
  const size_t stride = static_cast<size_t>(cinfo.image_width) * 4;
  unsigned char* pixels = static_cast<unsigned char*>(std::calloc(stride, cinfo.image_height));
  jpeg_start_decompress(&cinfo);
  while (cinfo.output_scanline < cinfo.output_height) {
    unsigned char* row = pixels + stride * cinfo.output_scanline;
    jpeg_read_scanlines(&cinfo, &row, 1);
  }
  jpeg_finish_decompress(&cinfo);
  jpeg_destroy_decompress(&cinfo);
  benchmark::DoNotOptimize(pixels[stride * 1500 + 400]);
  std::free(pixels);
}

void BM_Load_ImageObject(benchmark::State& state) {
  const std::vector<unsigned char>& file = File();
  QZCImageObject object;
  for (auto _ : state) {
    if (!object.Load(file.data(), static_cast<long>(file.size()))) state.SkipWithError("load failed");
    benchmark::DoNotOptimize(object.GetObjectData().GetBits());
  }
  state.counters["MB"] = static_cast<double>(file.size()) / 1e6;
}

void BM_Load_Libjpeg(benchmark::State& state) {
  const std::vector<unsigned char>& file = File();
  for (auto _ : state) DecodeWithLibjpeg(file);
}

// Pillow in its own process: each iteration's time as Pillow measures it.
void RunPillow(benchmark::State& state, const std::string& body) {
  const std::string script = "import io, sys, time\nfrom PIL import Image\n"
                             "data = open(sys.argv[1], 'rb').read()\n"
                             "for i in range(" + std::to_string(state.max_iterations) + "):\n"
                             "    t = time.perf_counter()\n" + body +
                             "    print(time.perf_counter() - t)\n";
  char name[] = "/tmp/bench_jpeg_py.XXXXXX";
  const int fd = mkstemp(name);
  if (fd < 0 || write(fd, script.data(), script.size()) != static_cast<ssize_t>(script.size())) std::abort();
  close(fd);
  const std::string command = "/usr/bin/python3 " + std::string(name) + " " + FilePath();
  FILE* pipe = popen(command.c_str(), "r");
  std::vector<double> times;
  double t;
  while (pipe != nullptr && std::fscanf(pipe, "%lf", &t) == 1) times.push_back(t);
  if (pipe != nullptr) pclose(pipe);
  std::remove(name);
  size_t i = 0;
  for (auto _ : state) {
    if (i >= times.size()) {
      state.SkipWithError("Pillow did not run (/usr/bin/python3 with PIL needed)");
      break;
    }
    state.SetIterationTime(times[i++]);
  }
}

void BM_Load_Pillow(benchmark::State& state) {
  RunPillow(state, "    im = Image.open(io.BytesIO(data)); im.load()\n");
}

// Saves of the loaded picture (the 32-bit rows the decoder made).
QZCImageData& Loaded() {
  static QZCImageData* image = nullptr;
  if (image == nullptr) {
    static QZCImageObject object;
    if (!object.Load(File().data(), static_cast<long>(File().size()))) std::abort();
    image = &object.GetObjectData();
  }
  return *image;
}

void BM_Save_ImageObject(benchmark::State& state) {
  QZCImageObject object;
  if (!object.Attach(Loaded())) std::abort();
  QZCEncoderOptionsJPEG options;
  options.SetOption(QZOPT_ENC_JPEG_QUALITY, kQuality);
  size_t size = 0;
  for (auto _ : state) {
    pxvtest::VectorOStream stream;
    stream.Reserve(8u << 20);
    if (!object.Save(&stream, QZFT_JPEG, &options)) state.SkipWithError("save failed");
    size = stream.Data().size();
  }
  state.counters["MB"] = static_cast<double>(size) / 1e6;
}

void BM_Save_Libjpeg(benchmark::State& state) {
  QZCImageData& image = Loaded();
  std::vector<unsigned char> rows(static_cast<size_t>(kWidth) * kHeight * 4);
  for (int y = 0; y < kHeight; ++y) std::memcpy(&rows[static_cast<size_t>(y) * kWidth * 4], image.GetBits(0, y), kWidth * 4);
  size_t size = 0;
  for (auto _ : state) size = LibjpegEncode(rows, JDCT_FLOAT).size();
  state.counters["MB"] = static_cast<double>(size) / 1e6;
}

void BM_Save_Pillow(benchmark::State& state) {
  RunPillow(state, "    im = Image.open(io.BytesIO(data)); im.load(); out = io.BytesIO()\n"
                   "    t = time.perf_counter()\n"
                   "    im.save(out, 'JPEG', quality=90)\n");
}

// Ours and the library's own, alternating within one run so that both see
// the same machine load; the counters give each one's median and the ratio.
template <typename Ours, typename Reference>
void SideBySide(benchmark::State& state, Ours ours, Reference reference) {
  std::vector<double> a, b;
  for (auto _ : state) {
    auto t0 = std::chrono::steady_clock::now();
    ours();
    auto t1 = std::chrono::steady_clock::now();
    reference();
    auto t2 = std::chrono::steady_clock::now();
    a.push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
    b.push_back(std::chrono::duration<double, std::milli>(t2 - t1).count());
    state.SetIterationTime(std::chrono::duration<double>(t2 - t0).count());
  }
  auto median = [](std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0.0 : v[v.size() / 2];
  };
  state.counters["ours_ms"] = median(a);
  state.counters["libjpeg_ms"] = median(b);
  state.counters["ratio"] = median(b) > 0 ? median(a) / median(b) : 0.0;
}

void BM_Load_SideBySide(benchmark::State& state) {
  const std::vector<unsigned char>& file = File();
  QZCImageObject object;
  SideBySide(
      state,
      [&] {
        if (!object.Load(file.data(), static_cast<long>(file.size()))) std::abort();
      },
      [&] { DecodeWithLibjpeg(file); });
}

void BM_Save_SideBySide(benchmark::State& state) {
  QZCImageObject object;
  if (!object.Attach(Loaded())) std::abort();
  QZCEncoderOptionsJPEG options;
  options.SetOption(QZOPT_ENC_JPEG_QUALITY, kQuality);
  QZCImageData& image = Loaded();
  std::vector<unsigned char> rows(static_cast<size_t>(kWidth) * kHeight * 4);
  for (int y = 0; y < kHeight; ++y) std::memcpy(&rows[static_cast<size_t>(y) * kWidth * 4], image.GetBits(0, y), kWidth * 4);
  SideBySide(
      state,
      [&] {
        pxvtest::VectorOStream stream;
        stream.Reserve(8u << 20);
        if (!object.Save(&stream, QZFT_JPEG, &options)) std::abort();
      },
      [&] { benchmark::DoNotOptimize(LibjpegEncode(rows, JDCT_FLOAT).size()); });
}

BENCHMARK(BM_Load_SideBySide)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(40);
BENCHMARK(BM_Save_SideBySide)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(40);
BENCHMARK(BM_Load_ImageObject)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_Load_Libjpeg)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_Load_Pillow)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(15);
BENCHMARK(BM_Save_ImageObject)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_Save_Libjpeg)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_Save_Pillow)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(15);

}  // namespace

BENCHMARK_MAIN();
