// Reading PNG files. Every valid file of the PngSuite (tests/data/png) and
// of the shared corpus is loaded through the image object and compared
// pixel by pixel with Pillow's decode of the same file, brought through the
// decoder's transformations by tools/png_reference.py; corrupt and
// truncated files must be refused. Files written here with libpng cover
// what no collected file has.
#include <gtest/gtest.h>
#include <dirent.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "QZCImageObject.h"
#include "TestSupport.h"
#include "codecs/PNGCodec.h"
#include "TestCodecs.h"
#include "PngTestSupport.h"

namespace {

using pxvtest::png::Bytes;

std::vector<std::string> ListPng(const std::string& dir) {
  std::vector<std::string> names;
  DIR* d = opendir(dir.c_str());
  if (d == nullptr) return names;
  while (dirent* e = readdir(d)) {
    const std::string name = e->d_name;
    if (name.size() > 4 && name.compare(name.size() - 4, 4, ".png") == 0) names.push_back(name);
  }
  closedir(d);
  std::sort(names.begin(), names.end());
  return names;
}

// The PngSuite copy, plus the shared corpus's other files when it is there.
struct Corpus {
  std::vector<std::string> valid;
  std::vector<std::string> corrupt;
};

const Corpus& Files() {
  static const Corpus corpus = [] {
    Corpus c;
    std::set<std::string> seen;
    const std::string data = pxvtest::TestDataDir() + "/png";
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

std::string BaseName(const std::string& path) { return path.substr(path.rfind('/') + 1); }

Bytes ReadBytes(const std::string& path) {
  Bytes b;
  EXPECT_TRUE(pxvtest::ReadFile(path, b)) << path;
  return b;
}

// ---------------------------------------------------------------------------
// The reference decodes.

struct Reference {
  int depth = 0, width = 0, height = 0, entries = 0;
  Bytes low, high;              // blue, green, red, alpha per pixel
  Bytes indices;                // indexed results: Pillow's indices
  Bytes tableLow, tableHigh;    // and the colour table's range
};

bool ReadReference(const std::string& path, Reference& ref) {
  Bytes raw;
  if (!pxvtest::ReadFile(path, raw)) return false;
  const auto newline = std::find(raw.begin(), raw.end(), '\n');
  if (newline == raw.end()) return false;
  const std::string head(raw.begin(), newline);
  if (std::sscanf(head.c_str(), "%d %d %d %d", &ref.depth, &ref.width, &ref.height, &ref.entries) != 4)
    return false;
  size_t pos = static_cast<size_t>(newline - raw.begin()) + 1;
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
  return pos == raw.size();
}

// Runs the reference script once per background colour; the results live
// as long as the test program.
class References {
 public:
  static const std::map<std::string, Reference>* For(tagQZRGB background) {
    static std::map<int, std::map<std::string, Reference>> cache;
    static pxvtest::TempDir dir;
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
std::string Mismatch(QZCImageData& image, const Reference& ref) {
  char text[256];
  if (image.GetBitsPerPixel() != ref.depth || image.GetWidth() != ref.width || image.GetHeight() != ref.height) {
    std::snprintf(text, sizeof text, "got %d bits %ldx%ld, want %d bits %dx%d", image.GetBitsPerPixel(),
                  image.GetWidth(), image.GetHeight(), ref.depth, ref.width, ref.height);
    return text;
  }
  const int channels = ref.depth == 32 ? 4 : 3;
  if (ref.entries > 0) {
    const RGBQUAD* table = image.GetColorTable();
    for (int i = 0; i < ref.entries; ++i) {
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
      if (ref.entries > 0 && image.GetIndexFromPixel(x, y) != ref.indices[p]) {
        std::snprintf(text, sizeof text, "index at %d,%d is %d, want %d", x, y, image.GetIndexFromPixel(x, y),
                      ref.indices[p]);
        return text;
      }
      const DWORD colour = image.GetColorFromPixel(x, y);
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

bool LoadThroughObject(const Bytes& file, QZCImageObject& object, QZCDecoderOptions* options) {
  return object.Load(file.data(), static_cast<long>(file.size()), options);
}

// ---------------------------------------------------------------------------

TEST(PngCorpus, EveryValidFileMatchesPillowAfterTheTransformations) {
  const std::map<std::string, Reference>* refs = References::For(tagQZRGB{255, 255, 255});
  if (refs == nullptr) PXV_REFERENCE_UNAVAILABLE("Pillow is not available to /usr/bin/python3");
  ASSERT_GE(Files().valid.size(), 161u);
  for (const std::string& path : Files().valid) {
    SCOPED_TRACE(path);
    const Bytes file = ReadBytes(path);
    QZCImageObject object;
    QZCDecoderOptionsPNG options;
    ASSERT_EQ(object.GetFileType(file.data(), static_cast<long>(file.size())), QZFT_PNG);
    ASSERT_TRUE(LoadThroughObject(file, object, &options));
    EXPECT_EQ(Mismatch(object.GetObjectData(), refs->at(BaseName(path))), "");
  }
}

// The caller's background colour reaches RGB and palette files without a
// bKGD chunk; grey files and files with their own background ignore it.
TEST(PngCorpus, CallersBackgroundColourIsUsedWhereTheFileHasNone) {
  // Mid-tones, so that a colour taken in the wrong gamma shows.
  const tagQZRGB colour = {60, 180, 240};
  const std::map<std::string, Reference>* refs = References::For(colour);
  if (refs == nullptr) PXV_REFERENCE_UNAVAILABLE("Pillow is not available to /usr/bin/python3");
  for (const std::string& path : Files().valid) {
    SCOPED_TRACE(path);
    const Bytes file = ReadBytes(path);
    QZCImageObject object;
    QZCDecoderOptionsPNG options;
    ASSERT_TRUE(options.SetOption(QZOPT_DEC_PNG_BACKGROUND_COLOR, colour));
    ASSERT_TRUE(LoadThroughObject(file, object, &options));
    EXPECT_EQ(Mismatch(object.GetObjectData(), refs->at(BaseName(path))), "");
  }
}

// Without a PNG options object (none at all, or another format's) the
// background is white.
TEST(PngCorpus, BackgroundIsWhiteWithoutPngOptions) {
  const std::map<std::string, Reference>* refs = References::For(tagQZRGB{255, 255, 255});
  if (refs == nullptr) PXV_REFERENCE_UNAVAILABLE("Pillow is not available to /usr/bin/python3");
  const Bytes file = ReadBytes(pxvtest::TestDataDir() + "/png/tp1n3p08.png");
  QZCDecoderOptionsJPEG jpeg;
  QZCDecoderOptions* cases[] = {nullptr, &jpeg};
  for (QZCDecoderOptions* options : cases) {
    QZCImageObject object;
    ASSERT_TRUE(LoadThroughObject(file, object, options));
    EXPECT_EQ(Mismatch(object.GetObjectData(), refs->at("tp1n3p08.png")), "");
  }
}

TEST(PngCorpus, CorruptFilesAreRefusedAndLeaveTheImageEmpty) {
  ASSERT_GE(Files().corrupt.size(), 14u);
  for (const std::string& path : Files().corrupt) {
    SCOPED_TRACE(path);
    const Bytes file = ReadBytes(path);
    QZCImageData image;
    ASSERT_TRUE(image.Create(3, 3, 24));
    QZCMemoryIStream stream;
    ASSERT_TRUE(stream.Open(file.data(), static_cast<long>(file.size())));
    QZCDecoderPNG decoder;
    EXPECT_FALSE(decoder.Load(&stream, &image, nullptr, nullptr));
    EXPECT_FALSE(image.IsLoaded());
  }
}

TEST(PngDecoder, TruncatedFilesFail) {
  const Bytes whole = ReadBytes(pxvtest::TestDataDir() + "/png/basn2c08.png");
  const Bytes interlaced = ReadBytes(pxvtest::TestDataDir() + "/png/basi0g08.png");
  struct Case {
    const Bytes* file;
    size_t keep;
  } cases[] = {
      {&whole, 8},                  // signature only
      {&whole, 33},                 // header chunk only
      {&whole, 60},                 // inside the first IDAT
      {&whole, whole.size() / 2},   // in the middle of the image data
      {&whole, whole.size() - 12},  // everything but IEND
      {&interlaced, interlaced.size() / 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.keep);
    const Bytes cut(c.file->begin(), c.file->begin() + static_cast<long>(c.keep));
    QZCImageObject object;
    EXPECT_FALSE(LoadThroughObject(cut, object, nullptr));
    EXPECT_FALSE(object.GetObjectData().IsLoaded());
  }
}

TEST(PngDecoder, SignatureTest) {
  QZCDecoderPNG decoder;
  EXPECT_EQ(decoder.GetFileType(nullptr), -1);
  struct Case {
    Bytes data;
    LONG answer;
  } cases[] = {
      {{0x89, 'P', 'N', 'G'}, QZFT_PNG},
      {{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'}, QZFT_PNG},
      {{0x89, 'P', 'N'}, -1},
      {{'B', 'M', 0, 0, 0, 0}, -1},
      {{0x88, 'P', 'N', 'G'}, -1},
  };
  for (const Case& c : cases) {
    pxvtest::io::AppIStream stream(c.data);
    stream.Seek(2, QZSEEK_BEGIN);  // the test seeks to the start itself
    EXPECT_EQ(decoder.GetFileType(&stream), c.answer);
  }
  EXPECT_STREQ(decoder.GetName(), "PNG");
  EXPECT_STREQ(decoder.GetDescription(), "Portable Network Graphics");
  EXPECT_STREQ(decoder.GetExtension(), "png");
  EXPECT_EQ(decoder.GetType(), QZCT_DECODER);
}

TEST(PngDecoder, NullArgumentsFailAtOnce) {
  QZCDecoderPNG decoder;
  const Bytes file = ReadBytes(pxvtest::TestDataDir() + "/png/basn0g01.png");
  QZCMemoryIStream stream;
  ASSERT_TRUE(stream.Open(file.data(), static_cast<long>(file.size())));
  QZCImageData image;
  ASSERT_TRUE(image.Create(2, 2, 8));
  EXPECT_FALSE(decoder.Load(nullptr, &image, nullptr, nullptr));
  EXPECT_TRUE(image.IsLoaded());  // untouched
  EXPECT_FALSE(decoder.Load(&stream, nullptr, nullptr, nullptr));
}

// What the decoder reports about transparency through its options.
TEST(PngDecoder, TransparencyIsReportedThroughTheOptions) {
  pxvtest::png::Recipe alphasAboveZero;
  alphasAboveZero.bitDepth = 8;
  alphasAboveZero.colorType = PNG_COLOR_TYPE_PALETTE;
  alphasAboveZero.palette = {{10, 20, 30}, {40, 50, 60}};
  alphasAboveZero.trnsAlphas = {255, 128};
  alphasAboveZero.rows = {{1}};
  pxvtest::png::Recipe alphasWithZero = alphasAboveZero;
  alphasWithZero.palette.push_back({70, 80, 90});
  alphasWithZero.trnsAlphas = {255, 255, 0};
  pxvtest::png::Recipe deep;  // a 16-bit transparent colour: the picture keeps high bytes
  deep.bitDepth = 16;
  deep.colorType = PNG_COLOR_TYPE_RGB;
  deep.trnsColor = true;
  deep.trnsValue.red = 0x1234;
  deep.trnsValue.green = 0x5678;
  deep.trnsValue.blue = 0x9ABC;
  deep.rows = {{0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC}};

  struct Case {
    const char* name;
    Bytes file;
    bool has;
    int index;
    tagQZRGB colour;
  } cases[] = {
      {"palette, first alpha 0 at 2", pxvtest::png::WriteWithLibpng(alphasWithZero), true, 2, {0, 0, 0}},
      {"palette, no alpha 0", pxvtest::png::WriteWithLibpng(alphasAboveZero), true, -1, {0, 0, 0}},
      {"tbbn3p08", ReadBytes(pxvtest::TestDataDir() + "/png/tbbn3p08.png"), true, 0, {0, 0, 0}},
      {"tm3n3p02", ReadBytes(pxvtest::TestDataDir() + "/png/tm3n3p02.png"), true, 0, {0, 0, 0}},
      {"tbrn2c08", ReadBytes(pxvtest::TestDataDir() + "/png/tbrn2c08.png"), true, -1, {255, 255, 255}},
      {"tbbn0g04 (grey)", ReadBytes(pxvtest::TestDataDir() + "/png/tbbn0g04.png"), true, -1, {0, 0, 0}},
      {"16-bit RGB", pxvtest::png::WriteWithLibpng(deep), true, -1, {0x12, 0x56, 0x9A}},
      // No tRNS: the options keep what they held.
      {"basn3p08", ReadBytes(pxvtest::TestDataDir() + "/png/basn3p08.png"), false, -1, {7, 7, 7}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_FALSE(c.file.empty());
    QZCDecoderOptionsPNG options;
    ASSERT_TRUE(options.SetOption(QZOPT_DEC_PNG_TRANSPARENT_COLOR, tagQZRGB{7, 7, 7}));
    QZCImageObject object;
    ASSERT_TRUE(LoadThroughObject(c.file, object, &options));
    bool has = !c.has;
    int index = 99;
    tagQZRGB colour = {1, 1, 1};
    EXPECT_TRUE(options.GetOption(QZOPT_DEC_PNG_HAS_TRANSPARENCY, has));
    EXPECT_TRUE(options.GetOption(QZOPT_DEC_PNG_TRANSPARENT_INDEX, index));
    EXPECT_TRUE(options.GetOption(QZOPT_DEC_PNG_TRANSPARENT_COLOR, colour));
    EXPECT_EQ(has, c.has);
    EXPECT_EQ(index, c.index);
    EXPECT_EQ(colour.red, c.colour.red);
    EXPECT_EQ(colour.green, c.colour.green);
    EXPECT_EQ(colour.blue, c.colour.blue);
  }
}

// A transparent colour without a bKGD chunk: RGB files lay it on the
// caller's colour (white by default); grey files on black, whatever the
// caller's colour. 16-bit files compare all 16 bits, so a pixel that shares
// only the high bytes with the transparent colour stays as it is.
TEST(PngDecoder, TransparentColourWithoutBackgroundChunk) {
  pxvtest::png::Recipe rgb;
  rgb.width = 2;
  rgb.colorType = PNG_COLOR_TYPE_RGB;
  rgb.trnsColor = true;
  rgb.trnsValue.red = 10;
  rgb.trnsValue.green = 20;
  rgb.trnsValue.blue = 30;
  rgb.rows = {{10, 20, 30, 40, 50, 60}};
  pxvtest::png::Recipe deep = rgb;
  deep.bitDepth = 16;
  deep.trnsValue.red = 0x1234;
  deep.trnsValue.green = 0x5678;
  deep.trnsValue.blue = 0x9ABC;
  deep.rows = {{0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC, 0x12, 0x35, 0x56, 0x78, 0x9A, 0xBC}};
  pxvtest::png::Recipe grey;
  grey.width = 2;
  grey.colorType = PNG_COLOR_TYPE_GRAY;
  grey.trnsColor = true;
  grey.trnsValue.gray = 77;
  grey.rows = {{77, 200}};

  const tagQZRGB green = {0, 255, 0};
  struct Case {
    const char* name;
    const pxvtest::png::Recipe* recipe;
    const tagQZRGB* background;  // null: no options object
    int depth;
    DWORD first, second;
  } cases[] = {
      {"RGB, no options", &rgb, nullptr, 24, RGB(255, 255, 255), RGB(40, 50, 60)},
      {"RGB, green", &rgb, &green, 24, RGB(0, 255, 0), RGB(40, 50, 60)},
      {"16-bit RGB, green", &deep, &green, 24, RGB(0, 255, 0), RGB(0x12, 0x56, 0x9A)},
      {"grey, no options", &grey, nullptr, 8, RGB(0, 0, 0), RGB(200, 200, 200)},
      {"grey, green", &grey, &green, 8, RGB(0, 0, 0), RGB(200, 200, 200)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Bytes file = pxvtest::png::WriteWithLibpng(*c.recipe);
    ASSERT_FALSE(file.empty());
    QZCDecoderOptionsPNG options;
    if (c.background != nullptr) {
      ASSERT_TRUE(options.SetOption(QZOPT_DEC_PNG_BACKGROUND_COLOR, *c.background));
    }
    QZCImageObject object;
    ASSERT_TRUE(LoadThroughObject(file, object, c.background != nullptr ? &options : nullptr));
    QZCImageData& image = object.GetObjectData();
    ASSERT_EQ(image.GetBitsPerPixel(), c.depth);
    EXPECT_EQ(image.GetColorFromPixel(0, 0) & 0xFFFFFF, c.first);
    EXPECT_EQ(image.GetColorFromPixel(1, 0) & 0xFFFFFF, c.second);
  }
}

// A grey file below 8 bits, laid on its own background, must show what the
// same picture stored at 8 bits shows (samples, transparent grey and
// background widened alike): exactly for 2-bit files, which are widened to
// 8 bits, and cut to the file's depth for 1- and 4-bit files, which stay
// packed.
TEST(PngDecoder, LowDepthGreyDecodesAsItsEightBitTwin) {
  struct Case {
    const char* name;
    int bitDepth;
    int transparentGrey;  // -1: no tRNS
    int backgroundGrey;   // -1: no bKGD
    double gamma;         // 0: no gAMA
  } cases[] = {
      {"2-bit, tRNS and bKGD", 2, 1, 2, 0.0},
      {"2-bit, tRNS and bKGD, gamma", 2, 1, 2, 1.0},
      {"2-bit, tRNS and bKGD, gamma of the screen", 2, 1, 2, 0.45455},
      {"2-bit, tRNS and black bKGD", 2, 3, 0, 0.0},
      {"2-bit, tRNS only", 2, 1, -1, 0.0},
      {"2-bit, bKGD only", 2, -1, 2, 1.0},
      {"4-bit, tRNS and bKGD", 4, 0, 9, 0.0},
      {"4-bit, tRNS and bKGD, gamma", 4, 0, 9, 1.0},
      {"4-bit, tRNS and bKGD, gamma 0.7", 4, 3, 5, 0.7},
      {"1-bit, tRNS and white bKGD, gamma", 1, 0, 1, 1.0},
      {"1-bit, tRNS and black bKGD, gamma", 1, 1, 0, 1.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const int most = (1 << c.bitDepth) - 1;
    const int step = 255 / most;
    pxvtest::png::Recipe narrow;
    narrow.width = 4;
    narrow.bitDepth = c.bitDepth;
    narrow.colorType = PNG_COLOR_TYPE_GRAY;
    narrow.gamma = c.gamma;
    if (c.transparentGrey >= 0) {
      narrow.trnsColor = true;
      narrow.trnsValue.gray = static_cast<png_uint_16>(c.transparentGrey);
    }
    if (c.backgroundGrey >= 0) {
      narrow.hasBackground = true;
      narrow.background.gray = static_cast<png_uint_16>(c.backgroundGrey);
    }
    pxvtest::png::Recipe wide = narrow;
    wide.bitDepth = 8;
    wide.trnsValue.gray = static_cast<png_uint_16>(narrow.trnsValue.gray * step);
    wide.background.gray = static_cast<png_uint_16>(narrow.background.gray * step);
    // Four samples, the transparent one first.
    const int samples[4] = {c.transparentGrey >= 0 ? c.transparentGrey : 0, most, most / 2, 0};
    Bytes packed((4 * c.bitDepth + 7) / 8, 0);
    wide.rows = {Bytes(4)};
    for (int x = 0; x < 4; ++x) {
      packed[x * c.bitDepth / 8] |= static_cast<unsigned char>(samples[x] << (8 - c.bitDepth - x * c.bitDepth % 8));
      wide.rows[0][x] = static_cast<unsigned char>(samples[x] * step);
    }
    narrow.rows = {packed};

    QZCImageObject got, twin;
    ASSERT_TRUE(LoadThroughObject(pxvtest::png::WriteWithLibpng(narrow), got, nullptr));
    ASSERT_TRUE(LoadThroughObject(pxvtest::png::WriteWithLibpng(wide), twin, nullptr));
    ASSERT_EQ(got.GetObjectData().GetBitsPerPixel(), c.bitDepth == 2 ? 8 : c.bitDepth);
    for (int x = 0; x < 4; ++x) {
      DWORD want = twin.GetObjectData().GetColorFromPixel(x, 0) & 0xFFFFFF;
      if (c.bitDepth != 2) {
        const DWORD v = ((want & 0xFF) >> (8 - c.bitDepth)) * static_cast<DWORD>(step);
        want = v | v << 8 | v << 16;
      }
      EXPECT_EQ(got.GetObjectData().GetColorFromPixel(x, 0) & 0xFFFFFF, want) << x;
    }
  }
}

// pHYs in metres becomes the header's pels per metre; the unitless aspect
// ratio and files without the chunk leave 0.
TEST(PngDecoder, ResolutionComesFromPhysInMetres) {
  pxvtest::png::Recipe inMetres;
  inMetres.colorType = PNG_COLOR_TYPE_GRAY;
  inMetres.rows = {{0}};
  inMetres.hasPhys = true;
  inMetres.physX = 3780;
  inMetres.physY = 2835;
  inMetres.physUnit = PNG_RESOLUTION_METER;
  struct Case {
    const char* name;
    Bytes file;
    LONG x, y;
  } cases[] = {
      {"cdun2c08 (1000 per metre)", ReadBytes(pxvtest::TestDataDir() + "/png/cdun2c08.png"), 1000, 1000},
      {"cdfn2c08 (unit 0)", ReadBytes(pxvtest::TestDataDir() + "/png/cdfn2c08.png"), 0, 0},
      {"basn2c08 (none)", ReadBytes(pxvtest::TestDataDir() + "/png/basn2c08.png"), 0, 0},
      {"3780 x 2835 per metre", pxvtest::png::WriteWithLibpng(inMetres), 3780, 2835},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QZCImageObject object;
    ASSERT_TRUE(LoadThroughObject(c.file, object, nullptr));
    const BITMAPINFOHEADER* header = object.GetObjectData().GetBitmapInfoHeader();
    EXPECT_EQ(header->biXPelsPerMeter, c.x);
    EXPECT_EQ(header->biYPelsPerMeter, c.y);
  }
}

// The colour tables the decoder makes itself.
TEST(PngDecoder, GreyFilesGetAnEvenRamp) {
  struct Case {
    const char* file;
    int bits;
    int step;
  } cases[] = {{"basn0g01.png", 1, 255}, {"basn0g04.png", 4, 17}, {"basn0g08.png", 8, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    QZCImageObject object;
    ASSERT_TRUE(LoadThroughObject(ReadBytes(pxvtest::TestDataDir() + "/png/" + c.file), object, nullptr));
    QZCImageData& image = object.GetObjectData();
    ASSERT_EQ(image.GetBitsPerPixel(), c.bits);
    for (int i = 0; i < (1 << c.bits); ++i) {
      const DWORD v = static_cast<DWORD>(i * c.step);
      EXPECT_EQ(image.GetColorFromIndex(i) & 0xFFFFFF, v | v << 8 | v << 16) << i;
    }
  }
}

// Progress runs once per row the library hands over; the last report of a
// plain file is 101, as the library numbers rows from 1 when it reports.
TEST(PngDecoder, ProgressIsReportedPerRow) {
  struct Case {
    const char* file;
    size_t calls;
    int last;
  } cases[] = {{"basn0g08.png", 32, 101}, {"basi0g08.png", 60, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    const Bytes file = ReadBytes(pxvtest::TestDataDir() + "/png/" + c.file);
    QZCMemoryIStream stream;
    ASSERT_TRUE(stream.Open(file.data(), static_cast<long>(file.size())));
    pxvtest::io::RecordingProgress progress;
    QZCImageData image;
    QZCDecoderPNG decoder;
    ASSERT_TRUE(decoder.Load(&stream, &image, &progress, nullptr));
    ASSERT_EQ(progress.values.size(), c.calls);
    EXPECT_EQ(progress.values.front(), c.file[2] == 'i' ? 1 : 4);
    EXPECT_EQ(progress.values.back(), c.last);
  }
}

TEST(PngDecoder, CancellingFailsTheLoadWithAnEmptyImage) {
  for (const char* name : {"basn2c08.png", "basi0g08.png"}) {
    for (int cancelAt : {1, 10}) {
      SCOPED_TRACE(std::string(name) + " at " + std::to_string(cancelAt));
      const Bytes file = ReadBytes(pxvtest::TestDataDir() + "/png/" + name);
      QZCMemoryIStream stream;
      ASSERT_TRUE(stream.Open(file.data(), static_cast<long>(file.size())));
      pxvtest::io::RecordingProgress progress;
      progress.cancelAt = cancelAt;
      QZCImageData image;
      QZCDecoderPNG decoder;
      EXPECT_FALSE(decoder.Load(&stream, &image, &progress, nullptr));
      EXPECT_FALSE(image.IsLoaded());
      EXPECT_EQ(progress.values.size(), static_cast<size_t>(cancelAt));
    }
  }
}

}  // namespace
