// Helpers of the PNG tests: PNG files written with libpng itself (for the
// cases no collected file has), a chunk walker, and streams that fail.
#ifndef PXV_TESTS_SUPPORT_PNG_TEST_SUPPORT_H
#define PXV_TESTS_SUPPORT_PNG_TEST_SUPPORT_H

#include <png.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "QZStreams.h"

namespace pxvtest::png {

using Bytes = std::vector<unsigned char>;

// A PNG to write with libpng: rows hold the file's samples as libpng takes
// them (big-endian 16-bit samples, packed low depths).
struct Recipe {
  png_uint_32 width = 1;
  png_uint_32 height = 1;
  int bitDepth = 8;
  int colorType = PNG_COLOR_TYPE_RGB;
  bool interlaced = false;
  std::vector<Bytes> rows;
  std::vector<png_color> palette;
  Bytes trnsAlphas;           // palette files
  bool trnsColor = false;     // other files
  png_color_16 trnsValue = {};
  bool hasBackground = false;
  png_color_16 background = {};
  bool hasPhys = false;
  png_uint_32 physX = 0, physY = 0;
  int physUnit = PNG_RESOLUTION_UNKNOWN;
  double gamma = 0.0;  // 0: no gAMA chunk
};

inline void AppendBytes(png_structp png, png_bytep data, size_t length) {
  Bytes* out = static_cast<Bytes*>(png_get_io_ptr(png));
  out->insert(out->end(), data, data + length);
}

inline void NoFlush(png_structp) {}

inline Bytes WriteWithLibpng(const Recipe& recipe) {
  Bytes out;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  if (setjmp(png_jmpbuf(png)) != 0) {
    png_destroy_write_struct(&png, &info);
    return Bytes();
  }
  png_set_write_fn(png, &out, AppendBytes, NoFlush);
  png_set_IHDR(png, info, recipe.width, recipe.height, recipe.bitDepth, recipe.colorType,
               recipe.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  if (!recipe.palette.empty())
    png_set_PLTE(png, info, recipe.palette.data(), static_cast<int>(recipe.palette.size()));
  if (!recipe.trnsAlphas.empty())
    png_set_tRNS(png, info, recipe.trnsAlphas.data(), static_cast<int>(recipe.trnsAlphas.size()), nullptr);
  if (recipe.trnsColor) png_set_tRNS(png, info, nullptr, 0, &recipe.trnsValue);
  if (recipe.hasBackground) png_set_bKGD(png, info, &recipe.background);
  if (recipe.hasPhys) png_set_pHYs(png, info, recipe.physX, recipe.physY, recipe.physUnit);
  if (recipe.gamma > 0) png_set_gAMA(png, info, recipe.gamma);
  png_write_info(png, info);
  if (recipe.interlaced) png_set_interlace_handling(png);
  std::vector<png_bytep> rows;
  for (const Bytes& r : recipe.rows) rows.push_back(const_cast<png_bytep>(r.data()));
  png_write_image(png, rows.data());
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  return out;
}

struct Chunk {
  std::string type;
  Bytes body;
};

// The chunks after the signature, as they stand (no CRC check).
inline std::vector<Chunk> Chunks(const Bytes& file) {
  std::vector<Chunk> out;
  size_t pos = 8;
  while (pos + 12 <= file.size()) {
    const uint32_t length = (uint32_t{file[pos]} << 24) | (uint32_t{file[pos + 1]} << 16) |
                            (uint32_t{file[pos + 2]} << 8) | file[pos + 3];
    if (pos + 12 + length > file.size()) break;
    Chunk c;
    c.type.assign(reinterpret_cast<const char*>(&file[pos + 4]), 4);
    c.body.assign(file.begin() + static_cast<long>(pos + 8), file.begin() + static_cast<long>(pos + 8 + length));
    out.push_back(c);
    pos += 12 + length;
  }
  return out;
}

// An output stream into memory whose writes fail once `limit` bytes would
// be passed.
class MemoryOStream : public QZCOStream {
 public:
  long Seek(long, long) override { return -1; }
  bool IsOpen() override { return true; }
  void Close() override {}
  long Write(const void* bytes, long count) override {
    if (count < 0) return -1;
    if (limit >= 0 && static_cast<long>(data.size()) + count > limit) return -1;
    const unsigned char* p = static_cast<const unsigned char*>(bytes);
    data.insert(data.end(), p, p + count);
    return count;
  }
  Bytes data;
  long limit = -1;
};

}  // namespace pxvtest::png

#endif
