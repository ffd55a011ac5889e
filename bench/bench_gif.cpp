// GIF load and save through the image object, side by side with giflib doing
// the same work on its own: DGifSlurp of the same bytes from memory, and
// EGifSpew of the same picture. The ratio of each pair is what the library
// adds (the decoder first copies the whole stream, as it must).
//
// Picture: 4000 x 3000 (12 megapixels), 256 colours, smooth gradients with a
// little noise.
//   bench_gif --benchmark_repetitions=5 --benchmark_enable_random_interleaving=true
//             --benchmark_report_aggregates_only=true
#include <benchmark/benchmark.h>
#include <gif_lib.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "QZCImageObject.h"

namespace {

constexpr int kWidth = 4000;
constexpr int kHeight = 3000;
using Bytes = std::vector<unsigned char>;

struct Picture {
  QZCImageData image;
  Bytes file;
  std::vector<GifColorType> colours;
};

int Append(GifFileType* gif, const GifByteType* data, int count) {
  Bytes& out = *static_cast<Bytes*>(gif->UserData);
  out.insert(out.end(), data, data + count);
  return count;
}

struct Input {
  const Bytes* data;
  size_t at;
};

int ReadInput(GifFileType* gif, GifByteType* buffer, int count) {
  Input& in = *static_cast<Input*>(gif->UserData);
  const size_t n = in.at + static_cast<size_t>(count) <= in.data->size() ? count : in.data->size() - in.at;
  std::memcpy(buffer, in.data->data() + in.at, n);
  in.at += n;
  return static_cast<int>(n);
}

const Picture& MakePicture() {
  static Picture p;
  if (p.image.IsLoaded()) return p;
  p.image.Create(kWidth, kHeight, 8);
  for (int i = 0; i < 256; ++i) {
    p.colours.push_back({static_cast<GifByteType>(i), static_cast<GifByteType>((i * 7) & 0xFF),
                         static_cast<GifByteType>(255 - i)});
    p.image.SetColorForIndex(i, RGB(i, (i * 7) & 0xFF, 255 - i));
  }
  uint32_t state = 12345;
  for (int y = 0; y < kHeight; ++y) {
    unsigned char* row = p.image.GetBits(0, y);
    for (int x = 0; x < kWidth; ++x) {
      state = state * 1664525u + 1013904223u;
      row[x] = static_cast<unsigned char>((x / 16 + y / 12 + (state >> 30)) & 0xFF);
    }
  }
  QZCImageObject object;
  object.GetObjectData() = p.image;
  struct Out : QZCOStream {
    Bytes* data;
    long Seek(long, long) override { return -1; }
    bool IsOpen() override { return true; }
    void Close() override {}
    long Write(const void* d, long n) override {
      data->insert(data->end(), static_cast<const unsigned char*>(d), static_cast<const unsigned char*>(d) + n);
      return n;
    }
  } out;
  out.data = &p.file;
  object.Save(&out, QZFT_GIF);
  return p;
}

void BM_LoadOurs(benchmark::State& state) {
  const Picture& p = MakePicture();
  for (auto _ : state) {
    QZCImageObject object;
    if (!object.Load(p.file.data(), static_cast<long>(p.file.size()))) state.SkipWithError("load failed");
    benchmark::DoNotOptimize(object.GetObjectData().GetBits());
  }
  state.counters["MP/s"] = benchmark::Counter(12.0 * state.iterations(), benchmark::Counter::kIsRate);
}

void BM_LoadGiflib(benchmark::State& state) {
  const Picture& p = MakePicture();
  for (auto _ : state) {
    Input in{&p.file, 0};
    int error = 0;
    GifFileType* gif = DGifOpen(&in, ReadInput, &error);
    if (gif == nullptr || DGifSlurp(gif) != GIF_OK) state.SkipWithError("slurp failed");
    benchmark::DoNotOptimize(gif->SavedImages[0].RasterBits);
    DGifCloseFile(gif, &error);
  }
  state.counters["MP/s"] = benchmark::Counter(12.0 * state.iterations(), benchmark::Counter::kIsRate);
}

void BM_SaveOurs(benchmark::State& state) {
  const Picture& p = MakePicture();
  QZCImageObject object;
  QZCImageData copy(p.image);
  object.GetObjectData() = copy;
  Bytes file;
  file.reserve(p.file.size() * 2);
  for (auto _ : state) {
    struct Out : QZCOStream {
      Bytes* data;
      long Seek(long, long) override { return -1; }
      bool IsOpen() override { return true; }
      void Close() override {}
      long Write(const void* d, long n) override {
        data->insert(data->end(), static_cast<const unsigned char*>(d), static_cast<const unsigned char*>(d) + n);
        return n;
      }
    } out;
    file.clear();
    out.data = &file;
    if (!object.Save(&out, QZFT_GIF)) state.SkipWithError("save failed");
  }
  state.counters["MP/s"] = benchmark::Counter(12.0 * state.iterations(), benchmark::Counter::kIsRate);
}

void BM_SaveGiflib(benchmark::State& state) {
  const Picture& p = MakePicture();
  Bytes file;
  file.reserve(p.file.size() * 2);
  for (auto _ : state) {
    file.clear();
    int error = 0;
    GifFileType* gif = EGifOpen(&file, Append, &error);
    gif->SWidth = kWidth;
    gif->SHeight = kHeight;
    gif->SColorResolution = 8;
    gif->SBackGroundColor = 0;
    gif->SColorMap = GifMakeMapObject(256, p.colours.data());
    SavedImage image;
    std::memset(&image, 0, sizeof image);
    image.ImageDesc.Width = kWidth;
    image.ImageDesc.Height = kHeight;
    // EGifSpew writes the rows from SavedImages: our picture's rows, which
    // have no padding at this width (giflib copies them, 12 MB of memcpy).
    image.RasterBits = p.image.GetBits();
    GifMakeSavedImage(gif, &image);
    if (EGifSpew(gif) != GIF_OK) state.SkipWithError("spew failed");
  }
  state.counters["MP/s"] = benchmark::Counter(12.0 * state.iterations(), benchmark::Counter::kIsRate);
}

BENCHMARK(BM_LoadOurs)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_LoadGiflib)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SaveOurs)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SaveGiflib)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
