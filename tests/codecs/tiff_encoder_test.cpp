// The TIFF encoder: round trips at every depth it writes and for each
// compression libtiff encodes, read back by our decoder and by Pillow; the
// tags it writes; and the saves it refuses.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "QZCImageObject.h"
#include "QZOptions.h"
#include "TestSupport.h"
#include "io/QZProductInfo.h"
#include "TiffTestFiles.h"

namespace {

using pxvtest::tiff::Bytes;
using pxvtest::tiff::Decode;
using pxvtest::tiff::Encode;
using Progress = pxvtest::RecordingProgress;

// A picture whose pixels differ from row to row and column to column; the
// colour table (1, 4 and 8 bits) is a spread of colours, the alpha of 32-bit
// pictures varies.
QZCImageData Picture(int bpp, int width = 37, int height = 23) {
  QZCImageData image;
  // EXPECT rather than ASSERT, because gtest's ASSERT macros return without a value and so cannot
  // be used in a function that returns a picture.
  EXPECT_TRUE(image.Create(width, height, bpp));
  if (bpp <= 8) {
    const int entries = image.GetNumColorEntries();
    for (int i = 0; i < entries; ++i) {
      // Red sits in the low byte, green next, blue third. Entry 1 becomes red 53, green 248, blue
      // 108. The masks wrap what leaves the byte range: at entry 37 green is 255 - 259 = -4, kept
      // as 252. As 53 is odd, no two of up to 256 entries share a red value, so a wrong index
      // shows up as a wrong colour.
      const DWORD c = static_cast<DWORD>((i * 53) & 0xFF) | static_cast<DWORD>((255 - i * 7) & 0xFF) << 8 |
                      static_cast<DWORD>((i * 91 + 17) & 0xFF) << 16;
      image.SetColorForIndex(i, c);
    }
    // The spread would give two arbitrary colours here. Black then white gives the one-bit picture
    // the ordinary order, which the encoder writes as PHOTOMETRIC_MINISBLACK.
    if (bpp == 1) {
      image.SetColorForIndex(0, 0x000000);
      image.SetColorForIndex(1, 0xFFFFFF);
    }
  }
  for (int y = 0; y < height; ++y) {
    unsigned char* row = image.GetBits(0, y);
    const long bytes = image.GetBytesPerLine();
    // Fills raw bytes whatever the depth, so they serve as packed indices, colour channels or
    // alpha. The (k * y) % 7 term keeps one row from being just a shifted copy of another: at y =
    // 2, k = 3 the byte is 87 + 26 + 6 = 119.
    for (long k = 0; k < bytes; ++k) row[k] = static_cast<unsigned char>((k * 29 + y * 13 + (k * y) % 7) & 0xFF);
    if (bpp == 16)
      for (int x = 0; x < width; ++x) row[2 * x + 1] &= 0x7F;  // 5-5-5: the top bit is unused
  }
  return image;
}

// Colours of every pixel, as GetColorFromPixel answers them (alpha masked
// off for depths that hold none).
std::vector<DWORD> Colours(QZCImageData& image, bool withAlpha) {
  // The result is row by row from y = 0, so pixel (x, y) is at y * width + x. The Pillow
  // comparison relies on this order to match its bytes by position.
  std::vector<DWORD> out;
  for (int y = 0; y < image.GetHeight(); ++y)
    for (int x = 0; x < image.GetWidth(); ++x) {
      const DWORD c = image.GetColorFromPixel(x, y);
      out.push_back(withAlpha ? c : (c & 0xFFFFFF));
    }
  return out;
}

// Pillow's decode of the file as "mode\n" and RGB(A) bytes.
bool PillowDecode(const std::string& path, std::string& mode, std::string& pixels, std::string& why) {
  if (pxvtest::PythonWithPil().empty()) {
    why = "Pillow (python3-pil for /usr/bin/python3) not found at configure time";
    return false;
  }
  // The script stands in single quotes for the shell, so its own strings use double quotes. It
  // writes to sys.stdout.buffer because pixel bytes are binary and must not pass through text
  // encoding. Any mode other than RGBA is converted to RGB, which leaves the caller just two pixel
  // sizes to handle.
  const std::string command = pxvtest::PythonWithPil() +
                              " -c 'import sys; from PIL import Image; im = Image.open(sys.argv[1]); "
                              "sys.stdout.buffer.write(im.mode.encode() + b\"\\n\" + "
                              "im.convert(\"RGBA\" if im.mode == \"RGBA\" else \"RGB\").tobytes())' '" +
                              path + "' 2>/dev/null";
  std::string out;
  // Pixel data may itself hold newline bytes. The split is still right because find answers the
  // first one, and that is the one written straight after the mode name.
  if (pxvtest::Run(command, &out) != 0 || out.find('\n') == std::string::npos) {
    why = "Pillow failed: " + command;
    return false;
  }
  mode = out.substr(0, out.find('\n'));
  pixels = out.substr(out.find('\n') + 1);
  return true;
}

// A row of the list below. oneBitOnly marks the schemes that code black and white runs only, which
// the round trip skips at other depths.
struct Compression {
  long value;
  const char* name;
  bool oneBitOnly;
};

// JPEG is left out because these schemes are all checked for exact equality, which a lossy one
// cannot meet; it has its own test with a tolerance.
const Compression kCompressions[] = {
    {COMPRESSION_NONE, "none", false},         {COMPRESSION_LZW, "LZW", false},
    {COMPRESSION_ADOBE_DEFLATE, "Deflate", false}, {COMPRESSION_DEFLATE, "old Deflate", false},
    {COMPRESSION_PACKBITS, "PackBits", false},  {COMPRESSION_LZMA, "LZMA", false},
    {COMPRESSION_ZSTD, "ZSTD", false},          {COMPRESSION_CCITTRLE, "CCITT RLE", true},
    {COMPRESSION_CCITTFAX3, "fax group 3", true}, {COMPRESSION_CCITTFAX4, "fax group 4", true},
};

// The parameter is the bit depth of the source picture.
class TiffRoundTrip : public ::testing::TestWithParam<int> {};

// Each scheme is checked twice: first with our own decoder, then with Pillow. The second reading
// matters because an error made alike in our encoder and decoder would cancel out in the first.
TEST_P(TiffRoundTrip, EveryCompressionLoadsBackIdenticallyAndOpensInPillow) {
  const int bpp = GetParam();
  QZCImageData source = Picture(bpp);
  // Alpha 0 everywhere would be written opaque; this picture has some.
  if (bpp == 32) source.GetBits(0, 0)[3] = 7;
  const bool indexed = bpp <= 8;
  for (const Compression& c : kCompressions) {
    if (c.oneBitOnly && bpp != 1) continue;
    SCOPED_TRACE(::testing::Message() << bpp << " bits, " << c.name);
    QZCEncoderOptionsTIFF options;
    ASSERT_TRUE(options.SetOption(QZOPT_ENC_TIFF_COMPRESSION, c.value));
    Bytes file;
    ASSERT_EQ(Encode(source, file, &options), 0);

    QZCImageData back;
    ASSERT_EQ(Decode(file, back), 0);
    // 4-bit pictures come back one index per byte, 16-bit ones as 24-bit.
    const int expectedDepth = bpp == 4 ? 8 : bpp == 16 ? 24 : bpp;
    ASSERT_EQ(back.GetBitsPerPixel(), expectedDepth);
    // Colours are compared, not raw rows, since 4-bit and 16-bit pictures come back in another
    // layout. For 16 bits this also requires that the 5-bit channels widen to the same 8-bit
    // values on both sides.
    EXPECT_EQ(Colours(back, bpp == 32), Colours(source, bpp == 32));
    if (indexed && bpp != 4) {
      // The indices themselves, up to the last pixel's bits (the fax codes
      // do not carry the padding after it).
      const long bits = source.GetWidth() * bpp;
      for (int y = 0; y < source.GetHeight(); ++y) {
        // At 1 bit and width 37 there are 37 bits in a row: memcmp covers 4 whole bytes, and 5
        // bits remain in the next one. The mask is then 0xFF << 3, cut to 0xF8, which keeps those
        // 5 high bits. At 8 bits the remainder is 0 and no byte past the pixels is read.
        ASSERT_EQ(std::memcmp(back.GetBits(0, y), source.GetBits(0, y), static_cast<size_t>(bits / 8)), 0);
        if (bits % 8 != 0) {
          const unsigned char mask = static_cast<unsigned char>(0xFF << (8 - bits % 8));
          ASSERT_EQ(back.GetBits(0, y)[bits / 8] & mask, source.GetBits(0, y)[bits / 8] & mask);
        }
      }
    }

    pxvtest::TempDir dir;
    ASSERT_TRUE(pxvtest::WriteFile(dir.File("out.tif"), file));
    std::string mode, pixels, why;
    // By this point our own round trip has passed, so the continue for LZMA and ZSTD gives up only
    // the Pillow half of the check for that scheme.
    if (!PillowDecode(dir.File("out.tif"), mode, pixels, why)) {
      // Pillow's libtiff may lack a scheme libtiff here encodes.
      if (c.value == COMPRESSION_LZMA || c.value == COMPRESSION_ZSTD) continue;
      PXV_REFERENCE_UNAVAILABLE(why);
    }
    const size_t channels = mode == "RGBA" ? 4 : 3;
    ASSERT_EQ(pixels.size(), static_cast<size_t>(source.GetWidth() * source.GetHeight()) * channels) << mode;
    // Asking for alpha at every depth is harmless: the colour comparison masks the top byte off,
    // and that byte is looked at only when Pillow answers four channels.
    const std::vector<DWORD> ours = Colours(source, true);
    for (size_t i = 0; i < ours.size(); ++i) {
      const unsigned char* p = reinterpret_cast<const unsigned char*>(pixels.data()) + i * channels;
      // Pillow's bytes come as R, G, B, so they are assembled with red lowest to match the DWORD
      // layout of GetColorFromPixel.
      const DWORD theirs = p[0] | p[1] << 8 | p[2] << 16;
      ASSERT_EQ(theirs, ours[i] & 0xFFFFFF) << "pixel " << i << ", Pillow mode " << mode;
      if (channels == 4) {
        ASSERT_EQ(p[3], ours[i] >> 24) << "pixel " << i;
      }
    }
  }
}

// The generator names each instance after its depth, such as 24bpp, in place of gtest's running
// index. gtest accepts only letters, digits and underscores in such names.
INSTANTIATE_TEST_SUITE_P(Depths, TiffRoundTrip, ::testing::Values(1, 4, 8, 16, 24, 32),
                         [](const ::testing::TestParamInfo<int>& info) {
                           return std::to_string(info.param) + "bpp";
                         });

// JPEG inside TIFF is lossy: the picture comes back close, not equal, and
// only direct-colour pictures can be written that way.
TEST(TiffEncoder, JpegCompressionForDirectColourOnly) {
  pxvtest::MessageBoxCapture boxes;  // libtiff refuses JPEG for palette pictures
  QZCEncoderOptionsTIFF options;
  options.SetOption(QZOPT_ENC_TIFF_COMPRESSION, static_cast<long>(COMPRESSION_JPEG));
  for (int bpp : {1, 4, 8, 16, 24, 32}) {
    SCOPED_TRACE(::testing::Message() << bpp << " bits");
    QZCImageData source;
    ASSERT_TRUE(source.Create(64, 48, bpp));
    // A smooth gradient, which JPEG keeps closely; the noisy bytes of Picture would not suit a
    // tight tolerance. Red reaches 63 * 4 = 252 and green 47 * 5 = 235, so neither spills into the
    // next channel, and blue stays at 0x40.
    for (int y = 0; y < 48; ++y)
      for (int x = 0; x < 64; ++x)
        source.SetColorForPixel(x, y, static_cast<DWORD>(x * 4) | static_cast<DWORD>(y * 5) << 8 | 0x400000u);
    Bytes file;
    const LONG code = Encode(source, file, &options);
    if (bpp <= 8) {
      EXPECT_EQ(code, QZERR_FORMAT);
      continue;
    }
    ASSERT_EQ(code, 0);
    QZCImageData back;
    ASSERT_EQ(Decode(file, back), 0);
    ASSERT_EQ(back.GetWidth(), 64);
    // Holds the largest difference found in any channel of any pixel, so one badly wrong pixel
    // fails the test even when the average is good.
    int worst = 0;
    const std::vector<DWORD> a = Colours(source, false), b = Colours(back, false);
    for (size_t i = 0; i < a.size(); ++i)
      for (int shift = 0; shift <= 16; shift += 8)
        worst = std::max(worst, std::abs(int((a[i] >> shift) & 0xFF) - int((b[i] >> shift) & 0xFF)));
    EXPECT_LE(worst, 24);
    pxvtest::TempDir dir;
    ASSERT_TRUE(pxvtest::WriteFile(dir.File("jpeg.tif"), file));
    std::string mode, pixels, why;
    if (!PillowDecode(dir.File("jpeg.tif"), mode, pixels, why)) PXV_REFERENCE_UNAVAILABLE(why);
    // Only the amount of data is compared, because another JPEG decoder may round differently: 64
    // * 48 * 3 = 9216 bytes for RGB, 12288 for RGBA.
    EXPECT_EQ(pixels.size(), 64u * 48u * (mode == "RGBA" ? 4 : 3)) << mode;
  }
}

// The file's directory, read back with libtiff.
class Directory {
 public:
  // A constructor cannot use ASSERT, so a failed open is recorded and m_tif stays null. Callers
  // that go on to use the handle can test *d first.
  explicit Directory(const Bytes& file) {
    EXPECT_TRUE(pxvtest::WriteFile(m_dir.File("d.tif"), file));
    m_tif = TIFFOpen(m_dir.File("d.tif").c_str(), "r");
    EXPECT_NE(m_tif, nullptr);
  }
  // The body runs before the members are destroyed, so the file is closed while m_dir still
  // exists.
  ~Directory() {
    if (m_tif != nullptr) TIFFClose(m_tif);
  }
  TIFF* operator*() const { return m_tif; }
  // For tags libtiff hands out as one 16-bit value only. TIFFGetField takes untyped variadic
  // arguments, so a tag of another type needs its own variable, as the width, height and
  // resolutions do in the tests. The 0xFFFF start value makes the caller's comparison fail too
  // when the tag is absent.
  uint16_t Short(uint32_t tag) const {
    uint16_t v = 0xFFFF;
    EXPECT_TRUE(TIFFGetField(m_tif, tag, &v)) << "tag " << tag;
    return v;
  }
  // The text is copied out of memory that libtiff owns, so the result stays valid after the file
  // is closed. The placeholder avoids building a string from a null pointer and shows up readably
  // in a failed comparison.
  std::string Text(uint32_t tag) const {
    const char* v = nullptr;
    if (!TIFFGetField(m_tif, tag, &v) || v == nullptr) return "(missing)";
    return v;
  }

 private:
  pxvtest::TempDir m_dir;
  TIFF* m_tif = nullptr;
};

TEST(TiffEncoder, WritesTheTagsOfEachDepth) {
  struct Case {
    int bpp;
    uint16_t bits, samples, photometric;
  };
  // The file's depth need not be the picture's: 16-bit pictures are written as three 8-bit
  // samples, while 4-bit ones stay at 4 bits in the file although our decoder widens them.
  const Case cases[] = {
      {1, 1, 1, PHOTOMETRIC_MINISBLACK}, {4, 4, 1, PHOTOMETRIC_PALETTE}, {8, 8, 1, PHOTOMETRIC_PALETTE},
      {16, 8, 3, PHOTOMETRIC_RGB},       {24, 8, 3, PHOTOMETRIC_RGB},     {32, 8, 4, PHOTOMETRIC_RGB},
  };
  const QZProductInfo& product = QZGetProductInfo();
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.bpp << " bits");
    QZCImageData image = Picture(c.bpp);
    // The two axes differ so that swapped resolutions would be noticed.
    image.GetBitmapInfoHeader()->biXPelsPerMeter = 11811;  // 300 dpi
    image.GetBitmapInfoHeader()->biYPelsPerMeter = 2835;   // 72 dpi
    Bytes file;
    ASSERT_EQ(Encode(image, file), 0);
    Directory d(file);
    ASSERT_NE(*d, nullptr);
    uint32_t width = 0, height = 0;
    TIFFGetField(*d, TIFFTAG_IMAGEWIDTH, &width);
    TIFFGetField(*d, TIFFTAG_IMAGELENGTH, &height);
    EXPECT_EQ(width, 37u);
    EXPECT_EQ(height, 23u);
    EXPECT_EQ(d.Short(TIFFTAG_ORIENTATION), ORIENTATION_TOPLEFT);
    EXPECT_EQ(d.Short(TIFFTAG_BITSPERSAMPLE), c.bits);
    EXPECT_EQ(d.Short(TIFFTAG_SAMPLESPERPIXEL), c.samples);
    EXPECT_EQ(d.Short(TIFFTAG_PLANARCONFIG), PLANARCONFIG_CONTIG);
    EXPECT_EQ(d.Short(TIFFTAG_PHOTOMETRIC), c.photometric);
    EXPECT_EQ(d.Short(TIFFTAG_COMPRESSION), COMPRESSION_NONE) << "no options: uncompressed";
    EXPECT_EQ(d.Text(TIFFTAG_DOCUMENTNAME), product.companyName);
    EXPECT_EQ(d.Text(TIFFTAG_ARTIST), product.webAddress);
    EXPECT_EQ(d.Text(TIFFTAG_IMAGEDESCRIPTION), product.mailAddress);
    EXPECT_EQ(d.Text(TIFFTAG_SOFTWARE), product.productName);
    EXPECT_EQ(d.Text(TIFFTAG_COPYRIGHT), "");
    EXPECT_EQ(d.Short(TIFFTAG_RESOLUTIONUNIT), RESUNIT_INCH);
    float x = 0, y = 0;
    TIFFGetField(*d, TIFFTAG_XRESOLUTION, &x);
    TIFFGetField(*d, TIFFTAG_YRESOLUTION, &y);
    // Pixels per metre times 0.0254 gives pixels per inch: 299.9994 across and 72.009 down. With
    // this tolerance the second value also shows that the result is not rounded to whole dpi.
    EXPECT_NEAR(x, 11811 * 0.0254, 1e-3);
    EXPECT_NEAR(y, 2835 * 0.0254, 1e-3);
    uint16_t extraCount = 0;
    uint16_t* extra = nullptr;
    // The count is meaningful only if the call succeeds, hence the order of the two conditions.
    // Only 32-bit pictures have a fourth sample to declare.
    const bool hasExtra = TIFFGetField(*d, TIFFTAG_EXTRASAMPLES, &extraCount, &extra) != 0 && extraCount > 0;
    EXPECT_EQ(hasExtra, c.bpp == 32);
    if (hasExtra) {
      EXPECT_EQ(extraCount, 1);
      EXPECT_EQ(extra[0], EXTRASAMPLE_UNSPECIFIED);
    }
    if (c.photometric == PHOTOMETRIC_PALETTE) {
      uint16_t *r = nullptr, *g = nullptr, *b = nullptr;
      ASSERT_TRUE(TIFFGetField(*d, TIFFTAG_COLORMAP, &r, &g, &b));
      // TIFF colour maps hold 16-bit values, and the encoder scales by 256: red 53 of entry 1
      // becomes 13568, and a full 255 becomes 65280, not 65535.
      for (int i = 0; i < (1 << c.bits); ++i) {
        const DWORD colour = image.GetColorFromIndex(i);
        ASSERT_EQ(r[i], (colour & 0xFF) * 256) << "entry " << i;
        ASSERT_EQ(g[i], ((colour >> 8) & 0xFF) * 256) << "entry " << i;
        ASSERT_EQ(b[i], ((colour >> 16) & 0xFF) * 256) << "entry " << i;
      }
    }
  }
}

TEST(TiffEncoder, OneBitPhotometricComesFromTheColourTable) {
  struct Case {
    DWORD entry0, entry1;
    uint16_t photometric;
    const char* why;
  };
  // MINISBLACK is expected only in the rows where entry 0 is lower than entry 1 in all three
  // channels. In the fourth row red rises from 16 to 32 while green and blue stay at 16, and that
  // is already enough for MINISWHITE.
  const Case cases[] = {
      {0x000000, 0xFFFFFF, PHOTOMETRIC_MINISBLACK, "black, white"},
      {0xFFFFFF, 0x000000, PHOTOMETRIC_MINISWHITE, "white, black"},
      {0x0000FF, 0xFF0000, PHOTOMETRIC_MINISWHITE, "red, blue: red decreases"},
      {0x101010, 0x101020, PHOTOMETRIC_MINISWHITE, "equal red and green"},
      {0x102030, 0x405060, PHOTOMETRIC_MINISBLACK, "darker in every channel"},
  };
  for (const Case& c : cases) {
    QZCImageData image = Picture(1);
    image.SetColorForIndex(0, c.entry0);
    image.SetColorForIndex(1, c.entry1);
    Bytes file;
    ASSERT_EQ(Encode(image, file), 0);
    Directory d(file);
    EXPECT_EQ(d.Short(TIFFTAG_PHOTOMETRIC), c.photometric) << c.why;
  }
}

// A colour table with fewer entries in use than the depth holds: the map
// still has 2^bits entries, the missing ones black.
TEST(TiffEncoder, ShortColourTablesFillTheWholeMap) {
  for (int bpp : {4, 8}) {
    QZCImageData image = Picture(bpp);
    // Picture has already set colours beyond the fifth entry, for example red 9 at entry 5 (5 * 53
    // = 265, wrapped). Lowering the count afterwards means that copying those leftovers into the
    // map would be caught, as black is expected there.
    image.GetBitmapInfoHeader()->biClrUsed = 5;
    ASSERT_EQ(image.GetNumColorEntries(), 5);
    Bytes file;
    ASSERT_EQ(Encode(image, file), 0);
    Directory d(file);
    uint16_t *r = nullptr, *g = nullptr, *b = nullptr;
    ASSERT_TRUE(TIFFGetField(*d, TIFFTAG_COLORMAP, &r, &g, &b));
    for (int i = 0; i < (1 << bpp); ++i) {
      const DWORD colour = i < 5 ? image.GetColorFromIndex(i) : 0;
      ASSERT_EQ(r[i], (colour & 0xFF) * 256) << bpp << " bits, entry " << i;
      ASSERT_EQ(b[i], ((colour >> 16) & 0xFF) * 256) << bpp << " bits, entry " << i;
    }
  }
}

TEST(TiffEncoder, AlphaZeroEverywhereIsWrittenOpaque) {
  QZCImageData image = Picture(32);
  for (int y = 0; y < image.GetHeight(); ++y)
    for (int x = 0; x < image.GetWidth(); ++x) image.GetBits(x, y)[3] = 0;
  Bytes file;
  ASSERT_EQ(Encode(image, file), 0);
  QZCImageData back;
  ASSERT_EQ(Decode(file, back), 0);
  ASSERT_EQ(back.GetBitsPerPixel(), 32);
  for (int y = 0; y < back.GetHeight(); ++y)
    for (int x = 0; x < back.GetWidth(); ++x) ASSERT_EQ(back.GetBits(x, y)[3], 255);
  // Alpha is left out because it changed on purpose from 0 to 255; the other three channels must
  // be untouched.
  EXPECT_EQ(Colours(back, false), Colours(image, false));
}

TEST(TiffEncoder, CompressionComesFromTheOptionsOnly) {
  QZCImageData image = Picture(24);
  // Holds a plain pointer without owning it, so the option objects are declared outside the loop
  // and outlive every case.
  struct Case {
    QZCEncoderOptionsTIFF* options;
    uint16_t compression;
  };
  QZCEncoderOptionsTIFF defaults;
  QZCEncoderOptionsTIFF lzw;
  lzw.SetOption(QZOPT_ENC_TIFF_COMPRESSION, static_cast<long>(COMPRESSION_LZW));
  // Text options are asked for but the file carries the built-in texts.
  QZCEncoderOptionsTIFF texts;
  texts.SetOption(QZOPT_ENC_TIFF_SOFTWARE, "someone else");
  for (const Case& c : {Case{nullptr, COMPRESSION_NONE}, Case{&defaults, COMPRESSION_NONE},
                        Case{&lzw, COMPRESSION_LZW}, Case{&texts, COMPRESSION_NONE}}) {
    Bytes file;
    ASSERT_EQ(Encode(image, file, c.options), 0);
    Directory d(file);
    EXPECT_EQ(d.Short(TIFFTAG_COMPRESSION), c.compression);
    EXPECT_EQ(d.Text(TIFFTAG_SOFTWARE), QZGetProductInfo().productName);
  }
}

TEST(TiffEncoder, RefusesWhatItCannotWrite) {
  pxvtest::MessageBoxCapture boxes;  // libtiff's errors here are expected
  // Save is called directly where its bool answer matters or an argument is null. The same encoder
  // serves all these blocks, so each refusal also follows earlier failed saves.
  QZCEncoderTIFF encoder;
  {
    pxvtest::VectorOStream stream;
    QZCImageData empty;
    EXPECT_FALSE(encoder.Save(&stream, &empty, nullptr, nullptr));
    EXPECT_TRUE(stream.Data().empty()) << "nothing written for an empty picture";
  }
  {
    // A depth outside the six: nothing is written.
    QZCImageData image = Picture(8);
    // The header is changed after Create, so the picture has real pixels and it is the depth alone
    // that gets it refused.
    image.GetBitmapInfoHeader()->biBitCount = 2;
    pxvtest::VectorOStream stream;
    EXPECT_FALSE(encoder.Save(&stream, &image, nullptr, nullptr));
    EXPECT_TRUE(stream.Data().empty());
  }
  {
    QZCImageData image = Picture(24);
    EXPECT_FALSE(encoder.Save(nullptr, &image, nullptr, nullptr));
    pxvtest::VectorOStream stream;
    EXPECT_FALSE(encoder.Save(&stream, nullptr, nullptr, nullptr));
  }
  // The fax scheme is a valid one, but it codes one-bit pictures only and the source here has 24
  // bits.
  for (long compression : {34712L, 12345L, 65535L, static_cast<long>(COMPRESSION_CCITTFAX4)}) {
    // Schemes libtiff cannot write (or not for this picture) fail the save.
    QZCImageData image = Picture(24);
    QZCEncoderOptionsTIFF options;
    options.SetOption(QZOPT_ENC_TIFF_COMPRESSION, compression);
    Bytes file;
    EXPECT_EQ(Encode(image, file, &options), QZERR_FORMAT) << compression;
  }
  {
    // A stream that stops taking bytes: the save answers false.
    QZCImageData image = Picture(24, 200, 200);
    pxvtest::VectorOStream stream;
    // With no options the pixels are uncompressed and take 200 * 200 * 3 = 120000 bytes, so the
    // stream gives out long before the picture data is complete.
    stream.failAfterBytes = 5000;
    EXPECT_FALSE(encoder.Save(&stream, &image, nullptr, nullptr));
  }
  {
    // The directory is written last: a stream failing there fails too.
    QZCImageData image = Picture(8, 16, 16);
    Bytes whole;
    ASSERT_EQ(Encode(image, whole), 0);
    pxvtest::VectorOStream stream;
    // The first, complete save is there to learn the file's size. The same picture saved the same
    // way then runs out 20 bytes before the end, after the pixels have gone through.
    stream.failAfterBytes = static_cast<long>(whole.size()) - 20;
    EXPECT_FALSE(encoder.Save(&stream, &image, nullptr, nullptr));
  }
}

TEST(TiffEncoder, ProgressAfterEachRowAndCancel) {
  for (int bpp : {8, 24}) {
    QZCImageData image = Picture(bpp, 10, 50);
    Progress progress;
    Bytes file;
    ASSERT_EQ(Encode(image, file, nullptr, &progress), 0);
    // One report per row, whatever the depth: 50 rows give 50 values. They run from 1 to 99, so a
    // successful save never reports 100 itself.
    ASSERT_EQ(progress.values.size(), 50u);
    EXPECT_EQ(progress.values.front(), 1);
    EXPECT_EQ(progress.values.back(), 99);
    // This recorder cancels at its third report. Exactly three recorded values show that the
    // encoder stops at once and does not report further rows.
    Progress cancel(3);
    EXPECT_EQ(Encode(image, file, nullptr, &cancel), QZERR_CANCELLED);
    EXPECT_EQ(cancel.values.size(), 3u);
  }
}

TEST(TiffEncoder, SavesToAPathThroughTheImageObject) {
  pxvtest::TempDir dir;
  QZCImageObject object;
  QZCImageData& image = object.GetObjectData();
  QZCImageData picture = Picture(24);
  image = picture;
  const std::vector<WCHAR> path = pxvtest::Wide(dir.File("saved.tif"));
  ASSERT_TRUE(object.Save(path.data(), QZFT_TIFF));
  // A second object does the loading, so the colours compared below can only have come from the
  // file. Unlike Save, Load is given no format.
  QZCImageObject again;
  ASSERT_TRUE(again.Load(path.data()));
  EXPECT_EQ(Colours(again.GetObjectData(), false), Colours(image, false));
}

}  // namespace
