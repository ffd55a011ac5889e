// PNG load and save through the image object, side by side with libpng
// doing the same work on its own: reading the same bytes from memory into
// one buffer with no transformations, and writing the same rows at the
// default compression. The ratio of each pair is what the library adds.
//
// Pictures: 4000 x 3000 (12 megapixels), RGB and 8-bit palette, with smooth
// gradients and a little noise so that deflate and the filters work about
// as hard as on a photograph.
//
// On a shared machine single runs wander by several percent; compare means
// of interleaved repetitions:
//   bench_png --benchmark_repetitions=6 --benchmark_enable_random_interleaving=true
//             --benchmark_min_time=0.5 --benchmark_report_aggregates_only=true
#include <benchmark/benchmark.h>
#include <png.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "QZCImageObject.h"
#include "VectorOStream.h"

namespace {

constexpr int kWidth = 4000;
constexpr int kHeight = 3000;

using Bytes = std::vector<unsigned char>;

uint32_t Noise(uint32_t& state) {
  state = state * 1664525u + 1013904223u;
  return state >> 24;
}

// The picture in both forms: our bitmap and plain rows for libpng.
struct Picture {
  QZCImageData image;
  Bytes rows;  // RGB, or indices, width x samples per row, no padding
  std::vector<png_color> palette;
  int samples = 3;
};

const Picture& MakePicture(bool palette) {
  static Picture pictures[2];
  Picture& p = pictures[palette ? 1 : 0];
  if (p.image.IsLoaded()) return p;
  p.samples = palette ? 1 : 3;
  p.image.Create(kWidth, kHeight, palette ? 8 : 24);
  if (palette) {
    for (int i = 0; i < 256; ++i) {
      const png_color c = {static_cast<png_byte>(i), static_cast<png_byte>((i * 7) & 0xFF),
                           static_cast<png_byte>(255 - i)};
      p.palette.push_back(c);
      p.image.SetColorForIndex(i, RGB(c.red, c.green, c.blue));
    }
  }
  p.rows.resize(static_cast<size_t>(kWidth) * kHeight * p.samples);
  uint32_t state = 12345;
  for (int y = 0; y < kHeight; ++y) {
    unsigned char* bits = p.image.GetBits(0, y);
    unsigned char* row = &p.rows[static_cast<size_t>(y) * kWidth * p.samples];
    for (int x = 0; x < kWidth; ++x) {
      const int n = static_cast<int>(Noise(state) & 7);
      if (palette) {
        row[x] = static_cast<unsigned char>(((x / 16 + y / 12) & 0xF0) + (n & 3) + ((x * y) >> 18 & 12));
        bits[x] = row[x];
      } else {
        const unsigned char r = static_cast<unsigned char>(x * 255 / kWidth + n);
        const unsigned char g = static_cast<unsigned char>(y * 255 / kHeight + n);
        const unsigned char b = static_cast<unsigned char>(((x + y) >> 4) + n);
        row[3 * x] = r;
        row[3 * x + 1] = g;
        row[3 * x + 2] = b;
        bits[3 * x] = b;
        bits[3 * x + 1] = g;
        bits[3 * x + 2] = r;
      }
    }
  }
  return p;
}

// ---------------------------------------------------------------------------
// libpng on its own, over memory.

struct MemoryReader {
  const Bytes* data;
  size_t position;
};

void ReadFromMemory(png_structp png, png_bytep out, size_t length) {
  MemoryReader* r = static_cast<MemoryReader*>(png_get_io_ptr(png));
  if (r->position + length > r->data->size()) png_error(png, "end of data");
  std::memcpy(out, r->data->data() + r->position, length);
  r->position += length;
}

void WriteToMemory(png_structp png, png_bytep data, size_t length) {
  Bytes* out = static_cast<Bytes*>(png_get_io_ptr(png));
  out->insert(out->end(), data, data + length);
}

void NoFlush(png_structp) {}

// Writes the picture's plain rows with libpng's defaults.
bool LibpngWrite(const Picture& p, Bytes& out) {
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  std::vector<png_bytep> rows(kHeight);
  if (setjmp(png_jmpbuf(png)) != 0) {
    png_destroy_write_struct(&png, &info);
    return false;
  }
  png_set_write_fn(png, &out, WriteToMemory, NoFlush);
  png_set_IHDR(png, info, kWidth, kHeight, 8, p.samples == 3 ? PNG_COLOR_TYPE_RGB : PNG_COLOR_TYPE_PALETTE,
               PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  if (p.samples == 1) png_set_PLTE(png, info, p.palette.data(), static_cast<int>(p.palette.size()));
  png_write_info(png, info);
  for (int y = 0; y < kHeight; ++y)
    rows[y] = const_cast<png_bytep>(&p.rows[static_cast<size_t>(y) * kWidth * p.samples]);
  png_write_image(png, rows.data());
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  return true;
}

// Reads the file into one buffer, rows as they are stored.
bool LibpngRead(const Bytes& file) {
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  MemoryReader reader = {&file, 0};
  unsigned char* volatile buffer = nullptr;
  std::vector<png_bytep> rows(kHeight);
  if (setjmp(png_jmpbuf(png)) != 0) {
    png_destroy_read_struct(&png, &info, nullptr);
    std::free(buffer);
    return false;
  }
  png_set_read_fn(png, &reader, ReadFromMemory);
  png_read_info(png, info);
  png_read_update_info(png, info);
  const size_t stride = png_get_rowbytes(png, info);
  const png_uint_32 height = png_get_image_height(png, info);
  buffer = static_cast<unsigned char*>(std::malloc(stride * height));
  rows.resize(height);
  for (png_uint_32 y = 0; y < height; ++y) rows[y] = buffer + y * stride;
  png_read_image(png, rows.data());
  png_read_end(png, info);
  png_destroy_read_struct(&png, &info, nullptr);
  benchmark::DoNotOptimize(buffer[stride * height - 1]);
  std::free(buffer);
  return true;
}

const Bytes& FileFor(bool palette) {
  static Bytes files[2];
  Bytes& f = files[palette ? 1 : 0];
  if (f.empty()) LibpngWrite(MakePicture(palette), f);
  return f;
}

// ---------------------------------------------------------------------------

void BM_Load_Pixorvane(benchmark::State& state) {
  const Bytes& file = FileFor(state.range(0) != 0);
  QZCImageObject object;
  for (auto _ : state) {
    if (!object.Load(file.data(), static_cast<long>(file.size()))) state.SkipWithError("load failed");
    benchmark::DoNotOptimize(object.GetObjectData().GetBits());
  }
}

void BM_Load_Libpng(benchmark::State& state) {
  const Bytes& file = FileFor(state.range(0) != 0);
  for (auto _ : state) {
    if (!LibpngRead(file)) state.SkipWithError("read failed");
  }
}

void BM_Save_Pixorvane(benchmark::State& state) {
  const Picture& picture = MakePicture(state.range(0) != 0);
  QZCImageObject object;
  object.Attach(const_cast<QZCImageData&>(picture.image));
  for (auto _ : state) {
    pxvtest::VectorOStream stream;
    stream.Reserve(FileFor(state.range(0) != 0).size() + 4096);
    if (!object.Save(&stream, QZFT_PNG)) state.SkipWithError("save failed");
    benchmark::DoNotOptimize(stream.Data().data());
  }
}

void BM_Save_Libpng(benchmark::State& state) {
  const Picture& picture = MakePicture(state.range(0) != 0);
  for (auto _ : state) {
    Bytes out;
    out.reserve(FileFor(state.range(0) != 0).size() + 4096);
    if (!LibpngWrite(picture, out)) state.SkipWithError("write failed");
    benchmark::DoNotOptimize(out.data());
  }
}

// Argument 0: RGB, 1: 8-bit palette. Each pair runs back to back.
BENCHMARK(BM_Load_Libpng)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_Load_Pixorvane)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_Save_Libpng)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->MinTime(4.0);
BENCHMARK(BM_Save_Pixorvane)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->MinTime(4.0);

}  // namespace

BENCHMARK_MAIN();
