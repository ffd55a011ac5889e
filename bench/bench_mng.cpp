// MNG first-frame load through the image object, side by side with libmng
// doing the same work on its own: the same bytes read from memory through
// the same callbacks and settings, displayed onto a blue-green-red-alpha
// canvas in one malloc'ed block. The ratio of each pair is what the library
// adds (the signature test, the picture, progress, the block tracking).
//
// Files: 2000 x 1500 pictures saved by our encoder, RGB and RGB with alpha,
// with gradients and a little noise; and, when the corpus is there, a real
// animation (australia1.mng, shown up to its first delay).
//
// On a shared machine single runs wander by several percent; compare means
// of interleaved repetitions, on one core:
//   taskset -c 2 bench_mng --benchmark_repetitions=6 --benchmark_enable_random_interleaving=true
//             --benchmark_min_time=0.5 --benchmark_report_aggregates_only=true
#include <benchmark/benchmark.h>

#include <cstdio>
#define MNG_USE_SO
#include <libmng.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "QZCImageObject.h"
#include "QZStreams.h"
#include "../tests/support/VectorOStream.h"

namespace {

constexpr int kWidth = 2000;
constexpr int kHeight = 1500;

using Bytes = std::vector<unsigned char>;

uint32_t Noise(uint32_t& state) {
  state = state * 1664525u + 1013904223u;
  return state >> 24;
}

const Bytes& Saved(bool alpha) {
  static Bytes files[2];
  Bytes& file = files[alpha ? 1 : 0];
  if (!file.empty()) return file;
  QZCImageObject object;
  QZCImageData& image = object.GetObjectData();
  image.Create(kWidth, kHeight, alpha ? 32 : 24);
  uint32_t state = 777;
  const int step = alpha ? 4 : 3;
  for (int y = 0; y < kHeight; ++y) {
    unsigned char* bits = image.GetBits(0, y);
    for (int x = 0; x < kWidth; ++x) {
      const int n = static_cast<int>(Noise(state) & 7);
      bits[step * x] = static_cast<unsigned char>(((x + y) >> 4) + n);
      bits[step * x + 1] = static_cast<unsigned char>(y * 255 / kHeight + n);
      bits[step * x + 2] = static_cast<unsigned char>(x * 255 / kWidth + n);
      if (alpha) bits[step * x + 3] = static_cast<unsigned char>((x / 8) & 0xFF);
    }
  }
  pxvtest::VectorOStream out;
  if (object.Save(&out, QZFT_MNG)) file = out.Data();
  return file;
}

const Bytes& CorpusFile() {
  static Bytes file;
  static bool tried = false;
  if (tried) return file;
  tried = true;
  const char* root = std::getenv("PXV_CORPUS");
  const std::string path = std::string(root != nullptr ? root : "../shared/corpus") + "/mng/australia1.mng";
  FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) f = std::fopen(("../" + path).c_str(), "rb");
  if (f == nullptr) return file;
  int c;
  while ((c = std::fgetc(f)) != EOF) file.push_back(static_cast<unsigned char>(c));
  std::fclose(f);
  return file;
}

const Bytes& Input(int which) { return which == 2 ? CorpusFile() : Saved(which == 1); }

// ---- bare libmng ----------------------------------------------------------

struct Bare {
  const Bytes* file;
  size_t at = 0;
  unsigned char* canvas = nullptr;
  uint32_t width = 0;
};

mng_ptr MNG_DECL BareAlloc(mng_size_t n) { return std::calloc(1, n); }
void MNG_DECL BareFree(mng_ptr p, mng_size_t) { std::free(p); }
mng_bool MNG_DECL BareOpen(mng_handle) { return MNG_TRUE; }
mng_bool MNG_DECL BareClose(mng_handle) { return MNG_TRUE; }
mng_bool MNG_DECL BareRead(mng_handle h, mng_ptr buffer, mng_uint32 length, mng_uint32p read) {
  Bare* b = static_cast<Bare*>(mng_get_userdata(h));
  const size_t n = std::min<size_t>(length, b->file->size() - b->at);
  std::memcpy(buffer, b->file->data() + b->at, n);
  b->at += n;
  *read = static_cast<mng_uint32>(n);
  return MNG_TRUE;
}
mng_bool MNG_DECL BareHeader(mng_handle h, mng_uint32 width, mng_uint32 height) {
  Bare* b = static_cast<Bare*>(mng_get_userdata(h));
  b->canvas = static_cast<unsigned char*>(std::calloc(static_cast<size_t>(width) * height, 4));
  b->width = width;
  mng_set_canvasstyle(h, MNG_CANVAS_BGRA8);
  return b->canvas != nullptr ? MNG_TRUE : MNG_FALSE;
}
mng_ptr MNG_DECL BareLine(mng_handle h, mng_uint32 line) {
  Bare* b = static_cast<Bare*>(mng_get_userdata(h));
  return b->canvas + static_cast<size_t>(line) * b->width * 4;
}
mng_bool MNG_DECL BareRefresh(mng_handle, mng_uint32, mng_uint32, mng_uint32, mng_uint32) { return MNG_TRUE; }
mng_uint32 MNG_DECL BareTicks(mng_handle) { return 0; }
mng_bool MNG_DECL BareTimer(mng_handle, mng_uint32) { return MNG_TRUE; }
mng_bool MNG_DECL BareError(mng_handle, mng_int32, mng_int8, mng_chunkid, mng_uint32, mng_int32, mng_int32,
                            mng_pchar) {
  return MNG_FALSE;
}

// plain: the file is one still image, which the decoder shows without the
// playback cache.
bool BareLoad(const Bytes& file, bool plain) {
  Bare b;
  b.file = &file;
  mng_handle h = mng_initialize(&b, BareAlloc, BareFree, MNG_NULL);
  if (h == MNG_NULL) return false;
  mng_set_storechunks(h, MNG_FALSE);
  // As the decoder does: otherwise libmng breaks after the first stage of a
  // large image and returns with only its first rows drawn.
  mng_set_doprogressive(h, MNG_FALSE);
  if (plain) mng_set_cacheplayback(h, MNG_FALSE);
  mng_set_bgcolor(h, 0xFFFF, 0xFFFF, 0xFFFF);
  mng_set_usebkgd(h, MNG_TRUE);
  mng_setcb_errorproc(h, BareError);
  mng_setcb_openstream(h, BareOpen);
  mng_setcb_closestream(h, BareClose);
  mng_setcb_readdata(h, BareRead);
  mng_setcb_processheader(h, BareHeader);
  mng_setcb_getcanvasline(h, BareLine);
  mng_setcb_refresh(h, BareRefresh);
  mng_setcb_gettickcount(h, BareTicks);
  mng_setcb_settimer(h, BareTimer);
  const mng_retcode rc = mng_readdisplay(h);
  mng_cleanup(&h);
  benchmark::DoNotOptimize(b.canvas);
  std::free(b.canvas);
  return rc == MNG_NOERROR || rc == MNG_NEEDTIMERWAIT;
}

// ---- the pairs --------------------------------------------------------------

void BM_Load_Pixorvane(benchmark::State& state) {
  const Bytes& file = Input(static_cast<int>(state.range(0)));
  if (file.empty()) {
    state.SkipWithError("input not available");
    return;
  }
  for (auto _ : state) {
    QZCImageObject object;
    if (!object.Load(file.data(), static_cast<long>(file.size()))) state.SkipWithError("load failed");
    benchmark::DoNotOptimize(object.GetObjectData().GetBits());
  }
}

void BM_Load_Libmng(benchmark::State& state) {
  const Bytes& file = Input(static_cast<int>(state.range(0)));
  if (file.empty()) {
    state.SkipWithError("input not available");
    return;
  }
  const bool plain = state.range(0) != 2;
  for (auto _ : state) {
    if (!BareLoad(file, plain)) state.SkipWithError("load failed");
  }
}

// 0: RGB, 1: RGB with alpha, 2: the corpus animation.
BENCHMARK(BM_Load_Pixorvane)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Load_Libmng)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
