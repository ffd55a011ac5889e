// JPEG-2000 load and save of a 12-megapixel picture held in memory, through
// the image object, against bare OpenJPEG with the same parameters (strict
// decoding, no threads; lossless 5/3 with the colour transform, one layer,
// six resolution levels) on the same bytes: its decode into its own planes,
// and its encode of planes filled from the same rows into memory.
//
// Each benchmark runs ours and OpenJPEG's once untimed, then twice each in
// the order ours, OpenJPEG, OpenJPEG, ours, and reports the mean times (the
// thread's CPU time) and their ratio. About a minute; pin it to one core:
//
//   taskset -c 2 bench_jp2
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <vector>

#include <openjpeg.h>

#include "../tests/support/Jp2MemoryStreams.h"
#include "../tests/support/VectorOStream.h"
#include "BenchPictures.h"
#include "QZCImageObject.h"

namespace {

constexpr int kWidth = 4000;
constexpr int kHeight = 3000;

using jp2test::Bytes;

QZCImageData& Picture() {
  static QZCImageData* picture = nullptr;
  if (picture == nullptr) {
    picture = new QZCImageData;
    pxvbench::Generate(kWidth, kHeight, *picture);
  }
  return *picture;
}

const Bytes& File() {
  static Bytes file;
  if (file.empty()) {
    QZCImageObject object;
    if (!object.Attach(Picture())) std::abort();
    pxvtest::VectorOStream out;
    if (!object.Save(&out, QZFT_JP2, nullptr)) std::abort();
    file = out.Data();
  }
  return file;
}

// --- bare OpenJPEG -----------------------------------------------------------

void DecodeWithOpenJpeg(const Bytes& file) {
  jp2test::Source source = {&file, 0};
  opj_stream_t* stream = jp2test::OpenSource(source);
  opj_codec_t* codec = opj_create_decompress(OPJ_CODEC_JP2);
  opj_codec_set_threads(codec, 0);
  opj_dparameters_t parameters;
  opj_set_default_decoder_parameters(&parameters);
  opj_setup_decoder(codec, &parameters);
  opj_decoder_set_strict_mode(codec, OPJ_TRUE);
  opj_image_t* image = nullptr;
  if (!opj_read_header(stream, codec, &image) || !opj_decode(codec, stream, image) ||
      !opj_end_decompress(codec, stream))
    std::abort();
  benchmark::DoNotOptimize(image->comps[0].data[1000]);
  opj_stream_destroy(stream);
  opj_destroy_codec(codec);
  opj_image_destroy(image);
}

size_t EncodeWithOpenJpeg(QZCImageData& picture) {
  opj_image_cmptparm_t parameters[3];
  std::memset(parameters, 0, sizeof parameters);
  for (opj_image_cmptparm_t& p : parameters) {
    p.dx = p.dy = 1;
    p.w = kWidth;
    p.h = kHeight;
    p.prec = 8;
  }
  opj_image_t* image = opj_image_create(3, parameters, OPJ_CLRSPC_SRGB);
  image->x1 = kWidth;
  image->y1 = kHeight;
  for (int y = 0; y < kHeight; ++y) {
    const unsigned char* row = picture.GetBits(0, y);
    const size_t at = static_cast<size_t>(y) * kWidth;
    for (int x = 0; x < kWidth; ++x) {
      image->comps[0].data[at + x] = row[3 * x + 2];
      image->comps[1].data[at + x] = row[3 * x + 1];
      image->comps[2].data[at + x] = row[3 * x];
    }
  }
  opj_cparameters_t coding;
  opj_set_default_encoder_parameters(&coding);
  coding.tcp_numlayers = 1;
  coding.cp_disto_alloc = 1;
  coding.tcp_rates[0] = 0;
  coding.tcp_mct = 1;
  jp2test::Sink sink;
  opj_stream_t* stream = jp2test::OpenSink(sink);
  opj_codec_t* codec = opj_create_compress(OPJ_CODEC_JP2);
  opj_codec_set_threads(codec, 0);
  if (!opj_setup_encoder(codec, &coding, image) || !opj_start_compress(codec, image, stream) ||
      !opj_encode(codec, stream) || !opj_end_compress(codec, stream))
    std::abort();
  opj_stream_destroy(stream);
  opj_destroy_codec(codec);
  opj_image_destroy(image);
  return sink.data.size();
}

// --- side by side --------------------------------------------------------------

// The thread's own CPU time: both sides run on this one thread, and other
// work on a shared machine does not count against either.
double CpuMilliseconds() {
  timespec t;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

template <typename Ours, typename Bare>
void Compare(benchmark::State& state, Ours ours, Bare bare) {
  double oursMs = 0, bareMs = 0;
  // One untimed round first: the allocator settles on its large blocks and
  // the caches fill, for whichever side would come first otherwise.
  ours();
  bare();
  for (auto _ : state) {
    // Ours, OpenJPEG, OpenJPEG, ours: each side once in each place.
    const double t0 = CpuMilliseconds();
    ours();
    const double t1 = CpuMilliseconds();
    bare();
    const double t2 = CpuMilliseconds();
    bare();
    const double t3 = CpuMilliseconds();
    ours();
    const double t4 = CpuMilliseconds();
    oursMs = ((t1 - t0) + (t4 - t3)) / 2;
    bareMs = ((t2 - t1) + (t3 - t2)) / 2;
    state.SetIterationTime((t4 - t0) / 1000.0);
  }
  state.counters["ours_ms"] = oursMs;
  state.counters["openjpeg_ms"] = bareMs;
  state.counters["ratio"] = bareMs > 0 ? oursMs / bareMs : 0.0;
}

void BM_Load(benchmark::State& state) {
  const Bytes& file = File();
  QZCImageObject object;
  Compare(
      state,
      [&] {
        if (!object.Load(const_cast<unsigned char*>(file.data()), static_cast<long>(file.size()), nullptr))
          std::abort();
      },
      [&] { DecodeWithOpenJpeg(file); });
  state.counters["MB"] = static_cast<double>(file.size()) / 1e6;
}

void BM_Save(benchmark::State& state) {
  QZCImageObject object;
  if (!object.Attach(Picture())) std::abort();
  size_t ours = 0, bare = 0;
  Compare(
      state,
      [&] {
        pxvtest::VectorOStream out;
        if (!object.Save(&out, QZFT_JP2, nullptr)) std::abort();
        ours = out.Data().size();
      },
      [&] { bare = EncodeWithOpenJpeg(Picture()); });
  // Both write the same code stream: the same parameters.
  state.counters["same_size"] = ours == bare ? 1 : 0;
}

BENCHMARK(BM_Load)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);
BENCHMARK(BM_Save)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
