// Helpers of the PNG tests: PNG files written with libpng itself (for the
// cases no collected file has), a chunk walker, and streams that fail.
#ifndef PXV_TESTS_SUPPORT_PNG_TEST_SUPPORT_H
#define PXV_TESTS_SUPPORT_PNG_TEST_SUPPORT_H

#include <dirent.h>
#include <gtest/gtest.h>
#include <png.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "QZCImageData.h"
#include "QZRGB.h"
#include "QZStreams.h"
#include "TestSupport.h"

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
  // One entry per row, so height entries in all, each with at least the bytes libpng reckons for
  // the width: 5 grey pixels at depth 2 are 10 bits, so 2 bytes; one RGB pixel at depth 16 takes
  // 6.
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

// libpng's write callback. The io pointer must be the Bytes that WriteWithLibpng hands to
// png_set_write_fn; libpng calls this many times per file, so the data is appended.
inline void AppendBytes(png_structp png, png_bytep data, size_t length) {
  Bytes* out = static_cast<Bytes*>(png_get_io_ptr(png));
  out->insert(out->end(), data, data + length);
}

// Nothing is buffered here, but the callback must still be given: with a null one libpng falls
// back to its own flush, which takes the io pointer for a FILE*.
inline void NoFlush(png_structp) {}

// Returns the finished file in memory, or empty bytes when libpng reports an error. A caller that
// expects a valid file should therefore check for empty first.
inline Bytes WriteWithLibpng(const Recipe& recipe) {
  Bytes out;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  // With no error handler of its own, libpng prints its message and jumps back here. The jump
  // target has to be set before the calls below, since they may fail on a recipe libpng refuses.
  if (setjmp(png_jmpbuf(png)) != 0) {
    png_destroy_write_struct(&png, &info);
    return Bytes();
  }
  png_set_write_fn(png, &out, AppendBytes, NoFlush);
  // The header goes first because libpng checks other chunks, such as the palette's length,
  // against its depth and colour type. The setters only fill info; png_write_info then writes the
  // chunks in the order PNG demands.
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
  // libpng wants an array of non-const row pointers. They point into the recipe's own rows, so no
  // pixels are copied here.
  for (const Bytes& r : recipe.rows) rows.push_back(const_cast<png_bytep>(r.data()));
  // Reads recipe.height pointers whatever the size of the vector. For an interlaced file the rows
  // are still full width; libpng picks the pixels of each Adam7 pass out of them.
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
  // A chunk is 4 bytes of length, 4 of type, the body and 4 of CRC, so 12 bytes besides the body.
  // The IHDR after the 8-byte signature has a body of 13, at bytes 16 to 28, and the next chunk
  // starts at 8 + 12 + 13 = 33.
  std::vector<Chunk> out;
  size_t pos = 8;
  while (pos + 12 <= file.size()) {
    // The length is big-endian. The top bytes are widened to unsigned before the shift, so a first
    // byte of 128 or more does not reach an int's sign bit.
    const uint32_t length = (uint32_t{file[pos]} << 24) | (uint32_t{file[pos + 1]} << 16) |
                            (uint32_t{file[pos + 2]} << 8) | file[pos + 3];
    // A length that runs past the end stops the walk. The chunks before it are still returned, so
    // a cut file gives a shorter list and no error.
    if (pos + 12 + length > file.size()) break;
    Chunk c;
    c.type.assign(reinterpret_cast<const char*>(&file[pos + 4]), 4);
    c.body.assign(file.begin() + static_cast<long>(pos + 8), file.begin() + static_cast<long>(pos + 8 + length));
    out.push_back(c);
    pos += 12 + length;
  }
  return out;
}

// ---------------------------------------------------------------------------
// The PNG files the tests read, and the reference decodes: Pillow's decode
// of each valid file brought through the decoder's transformations by
// tools/png_reference.py, as ranges a channel may fall in (gamma rounding).

inline std::vector<std::string> ListPng(const std::string& dir) {
  std::vector<std::string> names;
  DIR* d = opendir(dir.c_str());
  // A folder that can't be opened counts as one without pictures.
  if (d == nullptr) return names;
  while (dirent* e = readdir(d)) {
    const std::string name = e->d_name;
    // The match is case-sensitive, and a file called just ".png" is left out.
    if (name.size() > 4 && name.compare(name.size() - 4, 4, ".png") == 0) names.push_back(name);
  }
  closedir(d);
  // readdir gives no fixed order; sorting keeps the order of the tests the same from run to run.
  std::sort(names.begin(), names.end());
  return names;
}

// The PngSuite copy, plus the shared corpus's other files when it is there.
struct Corpus {
  // Full paths, not bare names.
  std::vector<std::string> valid;
  std::vector<std::string> corrupt;
};

inline const Corpus& Files() {
  // Built on the first call and kept, so the folders are listed once per program and later callers
  // get the same lists.
  static const Corpus corpus = [] {
    Corpus c;
    // Base names taken so far. The first file of a name wins, with the test data before the shared
    // corpus, because References stores its results by base name and two equal names would
    // collide.
    std::set<std::string> seen;
    const std::string data = pxvtest::TestDataDir() + "/png";
    // PngSuite gives its deliberately broken files names that begin with x.
    for (const std::string& n : ListPng(data)) {
      (n[0] == 'x' ? c.corrupt : c.valid).push_back(data + "/" + n);
      seen.insert(n);
    }
    const std::string shared = pxvtest::CorpusDir();
    if (!shared.empty()) {
      for (const std::string& n : ListPng(shared + "/png"))
        if (seen.insert(n).second) c.valid.push_back(shared + "/png/" + n);
      for (const std::string& n : ListPng(shared + "/png/bad"))
        if (seen.insert(n).second) c.corrupt.push_back(shared + "/png/bad/" + n);
    }
    return c;
  }();
  return corpus;
}

// Without a slash rfind gives npos, and npos + 1 wraps to 0, so the whole string comes back.
inline std::string BaseName(const std::string& path) { return path.substr(path.rfind('/') + 1); }

// A file that can't be read marks the test as failed but does not stop it; the caller goes on with
// the bytes returned.
inline Bytes ReadBytes(const std::string& path) {
  Bytes b;
  EXPECT_TRUE(pxvtest::ReadFile(path, b)) << path;
  return b;
}

// ---------------------------------------------------------------------------
// The reference decodes.

struct Reference {
  int depth = 0, width = 0, height = 0, entries = 0;
  // Lowest and highest value allowed, with four bytes per pixel at any depth, so pixel p starts at
  // 4 * p. Mismatch skips the alpha bytes unless depth is 32.
  Bytes low, high;              // blue, green, red, alpha per pixel
  Bytes indices;                // indexed results: Pillow's indices
  Bytes tableLow, tableHigh;    // and the colour table's range
};

// Reads a text line "depth width height entries" and then the raw blocks: low, high and, if
// entries is above 0, indices, tableLow and tableHigh. A 2x2 picture without a table has 16 + 16
// bytes after the line; with 3 entries it has 32 + 4 + 12 + 12 = 60. On false, ref may be partly
// filled.
inline bool ReadReference(const std::string& path, Reference& ref) {
  Bytes raw;
  if (!pxvtest::ReadFile(path, raw)) return false;
  const auto newline = std::find(raw.begin(), raw.end(), '\n');
  if (newline == raw.end()) return false;
  const std::string head(raw.begin(), newline);
  if (std::sscanf(head.c_str(), "%d %d %d %d", &ref.depth, &ref.width, &ref.height, &ref.entries) != 4)
    return false;
  size_t pos = static_cast<size_t>(newline - raw.begin()) + 1;
  // Copies the next n bytes and moves pos on; when fewer are left it changes nothing and answers
  // false.
  auto take = [&](size_t n, Bytes& into) {
    if (pos + n > raw.size()) return false;
    into.assign(raw.begin() + static_cast<long>(pos), raw.begin() + static_cast<long>(pos + n));
    pos += n;
    return true;
  };
  const size_t pixels = static_cast<size_t>(ref.width) * static_cast<size_t>(ref.height);
  if (!take(4 * pixels, ref.low) || !take(4 * pixels, ref.high)) return false;
  if (ref.entries > 0) {
    const size_t table = 4 * static_cast<size_t>(ref.entries);
    if (!take(pixels, ref.indices) || !take(table, ref.tableLow) || !take(table, ref.tableHigh))
      return false;
  }
  // Left-over bytes are an error too, so a script and a reader that disagree on the layout are
  // noticed.
  return pos == raw.size();
}

// Runs the reference script once per background colour; the results live
// as long as the test program.
class References {
 public:
  // Returns null when there is no Python with Pillow, or when the script fails, which also fails
  // the test. The pointer stays good for later calls, since a std::map does not move its elements
  // when others are added.
  static const std::map<std::string, Reference>* For(tagQZRGB background) {
    static std::map<int, std::map<std::string, Reference>> cache;
    static pxvtest::TempDir dir;
    // The three channels packed into one number, also used as the folder name: 255, 128, 0 gives
    // 0xFF8000, folder "16744448".
    const int key = background.red << 16 | background.green << 8 | background.blue;
    auto found = cache.find(key);
    if (found != cache.end()) return &found->second;
    if (pxvtest::PythonWithPil().empty()) return nullptr;
    const std::string out = dir.File(std::to_string(key));
    std::string command = "mkdir -p '" + out + "' && '" + pxvtest::PythonWithPil() + "' '" +
                          std::string(PXV_TOOLS_DIR) + "/png_reference.py' '" + out + "' " +
                          std::to_string(background.red) + " " + std::to_string(background.green) + " " +
                          std::to_string(background.blue);
    for (const std::string& f : Files().valid) command += " '" + f + "'";
    std::string log;
    if (pxvtest::Run(command + " 2>&1", &log) != 0) {
      ADD_FAILURE() << "png_reference.py failed: " << log;
      return nullptr;
    }
    // The entry is made only after the script succeeded, so a failed run is not cached and the
    // next call tries again.
    std::map<std::string, Reference>& refs = cache[key];
    for (const std::string& f : Files().valid) {
      Reference r;
      EXPECT_TRUE(ReadReference(out + "/" + BaseName(f) + ".ref", r)) << f;
      refs[BaseName(f)] = r;
    }
    return &refs;
  }
};

// "" when the picture is what the reference allows, else the first fault.
inline std::string Mismatch(QZCImageData& image, const Reference& ref) {
  char text[256];
  if (image.GetBitsPerPixel() != ref.depth || image.GetWidth() != ref.width || image.GetHeight() != ref.height) {
    std::snprintf(text, sizeof text, "got %d bits %ldx%ld, want %d bits %dx%d", image.GetBitsPerPixel(),
                  image.GetWidth(), image.GetHeight(), ref.depth, ref.width, ref.height);
    return text;
  }
  // Alpha is compared only at 32 bits.
  const int channels = ref.depth == 32 ? 4 : 3;
  if (ref.entries > 0) {
    const RGBQUAD* table = image.GetColorTable();
    for (int i = 0; i < ref.entries; ++i) {
      // Put in the reference's order: blue, green, red. The table's fourth byte is stepped over by
      // 4 * i but not compared.
      const BYTE got[3] = {table[i].rgbBlue, table[i].rgbGreen, table[i].rgbRed};
      for (int c = 0; c < 3; ++c) {
        if (got[c] < ref.tableLow[4 * i + c] || got[c] > ref.tableHigh[4 * i + c]) {
          std::snprintf(text, sizeof text, "table entry %d channel %d is %d, want %d..%d", i, c, got[c],
                        ref.tableLow[4 * i + c], ref.tableHigh[4 * i + c]);
          return text;
        }
      }
    }
  }
  for (int y = 0; y < ref.height; ++y) {
    for (int x = 0; x < ref.width; ++x) {
      const size_t p = static_cast<size_t>(y) * ref.width + x;
      // Indices must match exactly, while colours have a range. Two table entries may hold the
      // same colour, so a wrong index could pass the colour check below.
      if (ref.entries > 0 && image.GetIndexFromPixel(x, y) != ref.indices[p]) {
        std::snprintf(text, sizeof text, "index at %d,%d is %d, want %d", x, y, image.GetIndexFromPixel(x, y),
                      ref.indices[p]);
        return text;
      }
      const DWORD colour = image.GetColorFromPixel(x, y);
      // The colour value is 0xAABBGGRR, so 0x80102030 becomes blue 0x10, green 0x20, red 0x30,
      // alpha 0x80, the order of low and high.
      const BYTE got[4] = {static_cast<BYTE>(colour >> 16), static_cast<BYTE>(colour >> 8),
                           static_cast<BYTE>(colour), static_cast<BYTE>(colour >> 24)};
      for (int c = 0; c < channels; ++c) {
        if (got[c] < ref.low[4 * p + c] || got[c] > ref.high[4 * p + c]) {
          std::snprintf(text, sizeof text, "pixel %d,%d channel %d is %d, want %d..%d", x, y, c, got[c],
                        ref.low[4 * p + c], ref.high[4 * p + c]);
          return text;
        }
      }
    }
  }
  return "";
}

}  // namespace pxvtest::png

#endif
