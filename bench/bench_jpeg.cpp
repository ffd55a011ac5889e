// JPEG load and save of a 12-megapixel picture held in memory: through the
// image object, against the JPEG library's own decode and encode of the same
// bytes into and from rows of the same layout (blue, green, red, filler; the
// same DCT method, the float one that loads and saves use by default), and
// against Pillow on the same file. A 24-bit save runs beside the library's
// encode of the same blue, green, red rows and beside Pillow saving the same
// pixels at the same quality, alternating save for save (Pillow stays
// running in a second process).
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

#include <sys/wait.h>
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
// no optimisation) at the given DCT method, from rows of blue, green, red and
// filler, or of blue, green, red (components 3).
std::vector<unsigned char> LibjpegEncode(const std::vector<unsigned char>& bgrx, J_DCT_METHOD dct,
                                         int components = 4) {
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
  cinfo.input_components = components;
  cinfo.in_color_space = components == 3 ? JCS_EXT_BGR : JCS_EXT_BGRX;
  jpeg_set_defaults(&cinfo);
  cinfo.dct_method = dct;
  jpeg_set_quality(&cinfo, kQuality, TRUE);
  jpeg_start_compress(&cinfo, TRUE);
  while (cinfo.next_scanline < cinfo.image_height) {
    JSAMPROW row =
        const_cast<unsigned char*>(&bgrx[static_cast<size_t>(cinfo.next_scanline) * kWidth * components]);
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

// A new file under /tmp named from stem, holding the bytes; its path.
std::string WriteTemp(const char* stem, const void* data, size_t size) {
  std::string name = std::string("/tmp/") + stem + ".XXXXXX";
  const int fd = mkstemp(&name[0]);
  if (fd < 0 || write(fd, data, size) != static_cast<ssize_t>(size)) std::abort();
  close(fd);
  return name;
}

std::string FilePath() {
  static const std::string path = WriteTemp("bench_jpeg", File().data(), File().size());
  return path;
}

// The library's decode of the same bytes into rows of a 32-bit picture:
// blue, green, red, filler, rows padded to 4 bytes (already so at 4 bytes a
// pixel), into a fresh zeroed block as a new picture gets.
void DecodeWithLibjpeg(const std::vector<unsigned char>& file, J_DCT_METHOD dct = JDCT_FLOAT) {
  jpeg_decompress_struct cinfo;
  jpeg_error_mgr jerr;
  cinfo.err = jpeg_std_error(&jerr);
  jerr.error_exit = BenchErrorExit;
  jpeg_create_decompress(&cinfo);
  jpeg_mem_src(&cinfo, file.data(), static_cast<unsigned long>(file.size()));
  jpeg_read_header(&cinfo, TRUE);
  cinfo.out_color_space = JCS_EXT_BGRX;
  cinfo.dct_method = dct;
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
  const std::string name = WriteTemp("bench_jpeg_py", script.data(), script.size());
  const std::string command = "/usr/bin/python3 " + name + " " + FilePath();
  FILE* pipe = popen(command.c_str(), "r");
  std::vector<double> times;
  double t;
  while (pipe != nullptr && std::fscanf(pipe, "%lf", &t) == 1) times.push_back(t);
  if (pipe != nullptr) pclose(pipe);
  std::remove(name.c_str());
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

// The loaded picture at 24 bits (its rows' first three bytes), and the same
// pixels as Pillow takes them: red, green, blue rows in a raw file.
QZCImageData& Loaded24() {
  static QZCImageData image;
  if (!image.IsLoaded()) {
    if (!image.Create(kWidth, kHeight, 24)) std::abort();
    for (int y = 0; y < kHeight; ++y) {
      const unsigned char* src = Loaded().GetBits(0, y);
      unsigned char* dst = image.GetBits(0, y);
      for (int x = 0; x < kWidth; ++x) std::memcpy(dst + 3 * x, src + 4 * x, 3);
    }
  }
  return image;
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

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0.0 : v[v.size() / 2];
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
  state.counters["ours_ms"] = Median(a);
  state.counters["libjpeg_ms"] = Median(b);
  state.counters["ratio"] = Median(b) > 0 ? Median(a) / Median(b) : 0.0;
}

// The argument is the decoder's DCT option: 2 floating point (the default),
// 0 integer.
void BM_Load_SideBySide(benchmark::State& state) {
  const std::vector<unsigned char>& file = File();
  QZCImageObject object;
  QZCDecoderOptionsJPEG options;
  const int method = static_cast<int>(state.range(0));
  options.SetOption(QZOPT_DEC_JPEG_DCT_METHOD, method);
  SideBySide(
      state,
      [&] {
        if (!object.Load(file.data(), static_cast<long>(file.size()), &options)) std::abort();
      },
      [&] { DecodeWithLibjpeg(file, method == 0 ? JDCT_ISLOW : JDCT_FLOAT); });
}

// The argument is the picture's depth: 32 (the decoder's own rows) or 24.
void BM_Save_SideBySide(benchmark::State& state) {
  const int components = static_cast<int>(state.range(0)) / 8;
  QZCImageData& image = components == 3 ? Loaded24() : Loaded();
  QZCImageObject object;
  if (!object.Attach(image)) std::abort();
  QZCEncoderOptionsJPEG options;
  options.SetOption(QZOPT_ENC_JPEG_QUALITY, kQuality);
  const size_t rowBytes = static_cast<size_t>(kWidth) * components;
  std::vector<unsigned char> rows(rowBytes * kHeight);
  for (int y = 0; y < kHeight; ++y) std::memcpy(&rows[y * rowBytes], image.GetBits(0, y), rowBytes);
  SideBySide(
      state,
      [&] {
        pxvtest::VectorOStream stream;
        stream.Reserve(8u << 20);
        if (!object.Save(&stream, QZFT_JPEG, &options)) std::abort();
      },
      [&] { benchmark::DoNotOptimize(LibjpegEncode(rows, JDCT_FLOAT, components).size()); });
}

std::string RawRgbPath() {
  static std::string path;
  if (path.empty()) {
    std::vector<unsigned char> rgb(static_cast<size_t>(kWidth) * kHeight * 3);
    unsigned char* out = rgb.data();
    for (int y = 0; y < kHeight; ++y) {
      const unsigned char* src = Loaded24().GetBits(0, y);
      for (int x = 0; x < kWidth; ++x, out += 3, src += 3) {
        out[0] = src[2];
        out[1] = src[1];
        out[2] = src[0];
      }
    }
    path = WriteTemp("bench_jpeg_rgb", rgb.data(), rgb.size());
  }
  return path;
}

// Pillow kept running beside the benchmark: each line sent makes it save
// the picture once at the benchmark's quality and answer the seconds it
// measured, so that its saves alternate with ours one for one.
class PillowPeer {
 public:
  PillowPeer() {
    const std::string script =
        "import io, sys, time\nfrom PIL import Image\n"
        "im = Image.frombytes('RGB', (" + std::to_string(kWidth) + ", " + std::to_string(kHeight) +
        "), open(sys.argv[1], 'rb').read())\n"
        "for line in sys.stdin:\n"
        "    out = io.BytesIO()\n"
        "    t = time.perf_counter()\n"
        "    im.save(out, 'JPEG', quality=" + std::to_string(kQuality) + ")\n"
        "    print(time.perf_counter() - t, flush=True)\n";
    int in[2], out[2];
    if (pipe(in) != 0 || pipe(out) != 0) return;
    m_pid = fork();
    if (m_pid == 0) {
      dup2(in[0], 0);
      dup2(out[1], 1);
      close(in[1]);
      close(out[0]);
      execl("/usr/bin/python3", "python3", "-c", script.c_str(), RawRgbPath().c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    close(in[0]);
    close(out[1]);
    m_to = fdopen(in[1], "w");
    m_from = fdopen(out[0], "r");
  }
  ~PillowPeer() {
    if (m_to != nullptr) std::fclose(m_to);
    if (m_from != nullptr) std::fclose(m_from);
    if (m_pid > 0) waitpid(m_pid, nullptr, 0);
  }
  PillowPeer(const PillowPeer&) = delete;
  PillowPeer& operator=(const PillowPeer&) = delete;

  // One save's time in milliseconds, or a negative value when Pillow is not there.
  double Save() {
    double seconds = -1;
    if (m_to == nullptr || m_from == nullptr) return -1;
    if (std::fputs("go\n", m_to) < 0 || std::fflush(m_to) != 0) return -1;
    if (std::fscanf(m_from, "%lf", &seconds) != 1) return -1;
    return seconds * 1e3;
  }

 private:
  pid_t m_pid = -1;
  FILE* m_to = nullptr;
  FILE* m_from = nullptr;
};

// The 24-bit picture saved by us and by Pillow at the same quality, one
// after the other in each iteration; ratio = our median / Pillow's.
void BM_Save24_BesidePillow(benchmark::State& state) {
  QZCImageObject object;
  if (!object.Attach(Loaded24())) std::abort();
  QZCEncoderOptionsJPEG options;
  options.SetOption(QZOPT_ENC_JPEG_QUALITY, kQuality);
  PillowPeer pillow;
  std::vector<double> a, b;
  for (auto _ : state) {
    auto t0 = std::chrono::steady_clock::now();
    pxvtest::VectorOStream stream;
    stream.Reserve(8u << 20);
    if (!object.Save(&stream, QZFT_JPEG, &options)) std::abort();
    auto t1 = std::chrono::steady_clock::now();
    const double theirs = pillow.Save();
    if (theirs < 0) {
      state.SkipWithError("Pillow did not run (/usr/bin/python3 with PIL needed)");
      break;
    }
    a.push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
    b.push_back(theirs);
    state.SetIterationTime((a.back() + b.back()) / 1e3);
  }
  state.counters["ours_ms"] = Median(a);
  state.counters["pillow_ms"] = Median(b);
  state.counters["ratio"] = Median(b) > 0 ? Median(a) / Median(b) : 0.0;
}

// The 24-bit save four ways in each iteration, in turns so that none always
// runs first: ours (the options' default DCT, floating point), the library's
// own encode of the same blue, green, red rows with the same DCT and with
// the integer DCT that Pillow uses, and Pillow. Counters: each one's median
// and best (the least disturbed by the machine's load) in ms, and our time
// over each reference, medians and bests.
void BM_Save24_FourWays(benchmark::State& state) {
  QZCImageObject object;
  if (!object.Attach(Loaded24())) std::abort();
  QZCEncoderOptionsJPEG options;
  options.SetOption(QZOPT_ENC_JPEG_QUALITY, kQuality);
  const size_t rowBytes = static_cast<size_t>(kWidth) * 3;
  std::vector<unsigned char> rows(rowBytes * kHeight);
  for (int y = 0; y < kHeight; ++y) std::memcpy(&rows[y * rowBytes], Loaded24().GetBits(0, y), rowBytes);
  PillowPeer pillow;
  std::vector<double> times[4];
  auto timed = [](auto&& action) {
    const auto t0 = std::chrono::steady_clock::now();
    action();
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
  };
  int turn = 0;
  for (auto _ : state) {
    double taken[4] = {0, 0, 0, 0};
    for (int k = 0; k < 4; ++k) {
      const int which = (k + turn) % 4;
      switch (which) {
        case 0:
          taken[0] = timed([&] {
            pxvtest::VectorOStream stream;
            stream.Reserve(8u << 20);
            if (!object.Save(&stream, QZFT_JPEG, &options)) std::abort();
          });
          break;
        case 1: taken[1] = timed([&] { benchmark::DoNotOptimize(LibjpegEncode(rows, JDCT_FLOAT, 3).size()); }); break;
        case 2: taken[2] = timed([&] { benchmark::DoNotOptimize(LibjpegEncode(rows, JDCT_ISLOW, 3).size()); }); break;
        default: taken[3] = pillow.Save(); break;
      }
    }
    ++turn;
    if (taken[3] < 0) {
      state.SkipWithError("Pillow did not run (/usr/bin/python3 with PIL needed)");
      break;
    }
    for (int k = 0; k < 4; ++k) times[k].push_back(taken[k]);
    state.SetIterationTime((taken[0] + taken[1] + taken[2] + taken[3]) / 1e3);
  }
  if (times[0].empty()) return;
  const char* names[4] = {"ours", "libjpeg_float", "libjpeg_islow", "pillow"};
  double median[4], best[4];
  for (int k = 0; k < 4; ++k) {
    median[k] = Median(times[k]);
    best[k] = *std::min_element(times[k].begin(), times[k].end());
    state.counters[std::string(names[k]) + "_ms"] = median[k];
    state.counters[std::string(names[k]) + "_best_ms"] = best[k];
  }
  for (int k = 1; k < 4; ++k) {
    state.counters[std::string("ours/") + names[k]] = median[0] / median[k];
    state.counters[std::string("best_ours/") + names[k]] = best[0] / best[k];
  }
}

BENCHMARK(BM_Load_SideBySide)->Arg(2)->Arg(0)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(40);
BENCHMARK(BM_Save_SideBySide)->Arg(32)->Arg(24)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(40);
BENCHMARK(BM_Save24_BesidePillow)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(40);
BENCHMARK(BM_Save24_FourWays)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(30);
BENCHMARK(BM_Load_ImageObject)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_Load_Libjpeg)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_Load_Pillow)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(15);
BENCHMARK(BM_Save_ImageObject)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_Save_Libjpeg)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_Save_Pillow)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(15);

}  // namespace

BENCHMARK_MAIN();
