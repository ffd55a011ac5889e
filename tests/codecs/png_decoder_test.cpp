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
#include "RecordingProgress.h"

namespace {

using pxvtest::png::Bytes;
using pxvtest::png::BaseName;
using pxvtest::png::Files;
using pxvtest::png::Mismatch;
using pxvtest::png::ReadBytes;
using pxvtest::png::Reference;
using pxvtest::png::References;

bool LoadThroughObject(const Bytes& file, QZCImageObject& object, QZCDecoderOptions* options) {
  return object.Load(file.data(), static_cast<long>(file.size()), options);
}

// ---------------------------------------------------------------------------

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
    pxvtest::RecordingProgress progress;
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
      pxvtest::RecordingProgress progress;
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
