// Conversion to 24 and 32 bits per pixel, and comparison of two pictures.
#include <gtest/gtest.h>

#include <vector>

#include "QZCImageData.h"

namespace {

// A failed Create is reported by EXPECT and does not stop the caller, since the ASSERT forms
// cannot be used in a function that returns a value. The test then goes on with whatever image it
// got.
QZCImageData Made(int width, int height, int bpp) {
  QZCImageData img;
  EXPECT_TRUE(img.Create(width, height, bpp));
  return img;
}

// Takes whole rows, padding included, so comparing two results also compares their padding. The
// image must be loaded: an empty one answers -1 as its size, which gives no valid range.
std::vector<unsigned char> PixelBytes(QZCImageData& img) {
  return std::vector<unsigned char>(img.GetBits(), img.GetBits() + img.GetImageSize());
}

// ---------------------------------------------------------------------------
// Conversion.

enum class Source { OneBit, FourBit, GreyEightBit, OpaqueEightBit, SixteenBit, TwentyFourBit, ThirtyTwoBit };

// Two pixels of a known source; the expected bytes of each after conversion
// are blue, green, red and (at 32 bits) the fourth byte.
struct ConversionCase {
  Source source;
  int target;
  // Each holds target / 8 bytes, so 3 or 4, without row padding; the test appends that itself.
  std::vector<unsigned char> first, second;
};

// Builds a 2 x 1 picture. It relies on Create zeroing the pixels: where only pixel 1 is written,
// pixel 0 stays at index 0.
QZCImageData MakeSource(Source s) {
  switch (s) {
    case Source::OneBit: {
      QZCImageData img = Made(2, 1, 1);
      img.SetColorForPixel(1, 0, 1);
      return img;
    }
    case Source::FourBit: {
      QZCImageData img = Made(2, 1, 4);
      // The 4-bit grey ramp steps by 16, so index 3 becomes 3 * 16 = 0x30 and index 15 becomes
      // 0xF0.
      img.SetColorForPixel(0, 0, 3);
      img.SetColorForPixel(1, 0, 15);
      return img;
    }
    case Source::GreyEightBit: {
      QZCImageData img = Made(2, 1, 8);
      img.SetColorForPixel(0, 0, 5);
      img.SetColorForPixel(1, 0, 200);
      return img;
    }
    case Source::OpaqueEightBit: {  // entries with 255 in the reserved byte
      QZCImageData img = Made(2, 1, 8);
      // RGBQUAD stores blue, green, red, reserved, so the first entry has blue 0x10 and red 0x30.
      // A 32-bit target carries the reserved byte over as its fourth byte; a 24-bit one drops it.
      RGBQUAD table[2] = {{0x10, 0x20, 0x30, 0xFF}, {0x40, 0x50, 0x60, 0xFF}};
      img.FillColorTable(table, 2);
      img.SetColorForPixel(1, 0, 1);
      return img;
    }
    case Source::SixteenBit: {
      QZCImageData img = Made(2, 1, 16);
      // Pixels are little-endian with five bits per channel, blue lowest. Each full channel is 31
      // and converts to 31 << 3 = 0xF8, not 255.
      img.GetBits()[0] = 0xFF;  // 0x7FFF
      img.GetBits()[1] = 0x7F;
      // Bit 15 must have no effect: the result is plain blue, and the fourth byte at 32 bits is 0.
      img.GetBits()[2] = 0x1F;  // 0x801F: blue, with bit 15 set
      img.GetBits()[3] = 0x80;
      return img;
    }
    case Source::TwentyFourBit: {
      QZCImageData img = Made(2, 1, 24);
      // The colour value holds red in its low byte and blue in bits 16 to 23, so 0x00112233 is
      // stored as the bytes 0x11, 0x22, 0x33.
      img.SetColorForPixel(0, 0, DWORD{0x00112233});
      img.SetColorForPixel(1, 0, DWORD{0x00FFFFFF});
      return img;
    }
    case Source::ThirtyTwoBit: {
      QZCImageData img = Made(2, 1, 32);
      img.SetColorForPixel(0, 0, DWORD{0x80112233});
      img.SetColorForPixel(1, 0, DWORD{0xFF445566});
      return img;
    }
  }
  // Reached only for a value outside the enumeration; the image is then empty and the conversion
  // asserted by the caller fails.
  return QZCImageData();
}

TEST(ImageDataConvert, GivesEachPixelItsColour) {
  const ConversionCase cases[] = {
      {Source::OneBit, 24, {0, 0, 0}, {255, 255, 255}},
      {Source::OneBit, 32, {0, 0, 0, 0}, {255, 255, 255, 0}},
      {Source::FourBit, 24, {0x30, 0x30, 0x30}, {0xF0, 0xF0, 0xF0}},
      {Source::GreyEightBit, 32, {5, 5, 5, 0}, {200, 200, 200, 0}},
      {Source::OpaqueEightBit, 24, {0x10, 0x20, 0x30}, {0x40, 0x50, 0x60}},
      {Source::OpaqueEightBit, 32, {0x10, 0x20, 0x30, 0xFF}, {0x40, 0x50, 0x60, 0xFF}},
      {Source::SixteenBit, 24, {0xF8, 0xF8, 0xF8}, {0xF8, 0, 0}},
      {Source::SixteenBit, 32, {0xF8, 0xF8, 0xF8, 0}, {0xF8, 0, 0, 0}},
      {Source::TwentyFourBit, 32, {0x11, 0x22, 0x33, 0}, {0xFF, 0xFF, 0xFF, 0}},
      {Source::ThirtyTwoBit, 24, {0x11, 0x22, 0x33}, {0x44, 0x55, 0x66}},
  };
  for (const ConversionCase& c : cases) {
    SCOPED_TRACE(testing::Message() << "source " << static_cast<int>(c.source) << ", target " << c.target);
    QZCImageData img = MakeSource(c.source);
    // A non-zero resolution makes it visible that conversion builds a new header: if the old one
    // were kept, the check for 0 below would fail.
    img.GetBitmapInfoHeader()->biXPelsPerMeter = 3937;
    ASSERT_TRUE(c.target == 24 ? img.ConvertTo24BPP() : img.ConvertTo32BPP());
    ASSERT_EQ(img.GetBitsPerPixel(), c.target);
    EXPECT_EQ(img.GetWidth(), 2);
    EXPECT_EQ(img.GetHeight(), 1);
    std::vector<unsigned char> expected = c.first;
    expected.insert(expected.end(), c.second.begin(), c.second.end());
    // Two 24-bit pixels take 6 bytes and the row is padded to 8, so two zero bytes are appended.
    // At 32 bits the 8 bytes already fill the row.
    expected.resize(static_cast<size_t>(img.GetBytesPerLine()), 0);
    EXPECT_EQ(PixelBytes(img), expected);
    // The header is a fresh one.
    EXPECT_EQ(img.GetBitmapInfoHeader()->biXPelsPerMeter, 0);
    EXPECT_EQ(img.GetBitmapInfoHeader()->biClrUsed, 0u);
    // The converted picture is stored top-down, which a negative height expresses.
    EXPECT_EQ(img.GetBitmapInfoHeader()->biHeight, -1);
    EXPECT_EQ(img.GetColorTable(), nullptr);
  }
}

// The conversion walks rows; every pixel must come out exactly as reading
// it with GetColorFromPixel and writing that with SetColorForPixel gives,
// whatever the row padding, the table and its used-colour count hold.
TEST(ImageDataConvert, RowsGiveWhatThePixelAccessorsGive) {
  struct Case {
    int bpp;
    // A count below the table size, such as 5 of 16, leaves random pixels pointing at entries
    // beyond the used ones, and both routes must treat those alike.
    DWORD used;  // 0 keeps Create's count
  } cases[] = {{1, 0}, {1, 1}, {4, 0}, {4, 5}, {8, 0}, {8, 17}, {16, 0}, {24, 0}, {32, 0}};
  unsigned seed = 99;
  // The fixed seed makes each run repeat the same bytes. Bits 16 to 23 are taken because the low
  // bits of such a generator repeat after very few steps.
  auto next = [&seed] { return seed = seed * 1103515245u + 12345u, static_cast<unsigned char>(seed >> 16); };
  for (const Case& c : cases) {
    for (int target : {24, 32}) {
      if (target == c.bpp) continue;  // nothing to convert
      // At 24 bits these widths need 1, 3 and 1 bytes of row padding.
      for (int width : {1, 3, 13}) {
        SCOPED_TRACE(testing::Message() << c.bpp << " bits, used " << c.used << ", to " << target << ", width "
                                        << width);
        QZCImageData source = Made(width, 3, c.bpp);
        // The source's padding gets random bytes too, so any of it that leaked into the converted
        // rows would show up in the comparison.
        for (long i = 0; i < source.GetImageSize(); ++i) source.GetBits()[i] = next();
        if (c.bpp <= 8) {
          RGBQUAD* table = source.GetColorTable();
          for (int i = 0; i < (1 << c.bpp); ++i) table[i] = RGBQUAD{next(), next(), next(), next()};
        }
        // Has to come before the pixels are read for the expected picture, so that the accessors
        // and the conversion work with the same count.
        if (c.used != 0) source.GetBitmapInfoHeader()->biClrUsed = c.used;

        // The expected picture must be complete before the conversion, which replaces the source's
        // pixels in place. Its padding is zero from Create.
        QZCImageData expected = Made(width, 3, target);
        for (int y = 0; y < 3; ++y)
          for (int x = 0; x < width; ++x) expected.SetColorForPixel(x, y, source.GetColorFromPixel(x, y));
        ASSERT_TRUE(target == 24 ? source.ConvertTo24BPP() : source.ConvertTo32BPP());
        EXPECT_EQ(PixelBytes(source), PixelBytes(expected));
      }
    }
  }
}

TEST(ImageDataConvert, SameDepthIsLeftAsItIs) {
  for (int depth : {24, 32}) {
    QZCImageData img = MakeSource(depth == 24 ? Source::TwentyFourBit : Source::ThirtyTwoBit);
    img.GetBitmapInfoHeader()->biXPelsPerMeter = 3937;
    unsigned char* bits = img.GetBits();
    const std::vector<unsigned char> pixels = PixelBytes(img);
    ASSERT_TRUE(depth == 24 ? img.ConvertTo24BPP() : img.ConvertTo32BPP());
    // The same address shows that the pixel block was kept rather than replaced by an equal one.
    EXPECT_EQ(img.GetBits(), bits);
    EXPECT_EQ(PixelBytes(img), pixels);
    EXPECT_EQ(img.GetBitmapInfoHeader()->biXPelsPerMeter, 3937);
  }
}

TEST(ImageDataConvert, RefusesEmptyImagesAndOtherDepthsUnchanged) {
  QZCImageData empty;
  EXPECT_FALSE(empty.ConvertTo24BPP());
  EXPECT_FALSE(empty.ConvertTo32BPP());
  EXPECT_FALSE(empty.IsLoaded());
  // Create accepts these depths although no conversion handles them. At depth 0 the image has no
  // bytes, so there the fill loop does nothing and only the depth check tells.
  for (int bpp : {0, 2, 12, 48}) {
    QZCImageData img = Made(3, 2, bpp);
    for (long i = 0; i < img.GetImageSize(); ++i) img.GetBits()[i] = static_cast<unsigned char>(i * 31 + 7);
    const std::vector<unsigned char> pixels = PixelBytes(img);
    EXPECT_FALSE(img.ConvertTo24BPP()) << bpp;
    EXPECT_FALSE(img.ConvertTo32BPP()) << bpp;
    EXPECT_EQ(img.GetBitsPerPixel(), bpp);
    EXPECT_EQ(PixelBytes(img), pixels);
  }
}

TEST(ImageDataConvert, PicturesWithoutPixelsConvert) {
  // Zero width gives a loaded picture with no bytes, unlike an empty image, which the conversion
  // refuses.
  QZCImageData img = Made(0, 3, 8);
  ASSERT_TRUE(img.ConvertTo32BPP());
  EXPECT_EQ(img.GetBitsPerPixel(), 32);
  EXPECT_EQ(img.GetWidth(), 0);
  EXPECT_EQ(img.GetHeight(), 3);
}

// ---------------------------------------------------------------------------
// Comparison.

// A width x height picture of the given depth whose pixel (x, y) depends
// only on x and y, so that pictures of different sizes agree where they
// overlap.
QZCImageData Gradient(int width, int height, int bpp = 24) {
  QZCImageData img = Made(width, height, bpp);
  // The factor grows by 1 per column and 5 per row, so pixels stay distinct up to a width of 5,
  // the widest used here. Pixel (3, 3) has factor 19 and value 0x00132639.
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) img.SetColorForPixel(x, y, DWORD{0x00010203} * static_cast<DWORD>(1 + x + 5 * y));
  return img;
}

TEST(ImageDataCompare, AnswersTheMaskOfDifferences) {
  struct Case {
    const char* what;
    QZCImageData a, b;
    // As the cases show, 2 marks a different depth, 4 a pixel, 8 the width and 16 the height. 1
    // accompanies pixel and size differences but not depth alone: a wider picture gives 8 + 1 = 9,
    // grey against its conversion just 2.
    int mask;
  };
  QZCImageData changed = Gradient(4, 4);
  // The last pixel is the one changed, so a comparison that stopped early would answer 0.
  changed.SetColorForPixel(3, 3, DWORD{0x00ABCDEF});
  QZCImageData grey = Made(3, 2, 8);
  for (int x = 0; x < 3; ++x) grey.SetColorForPixel(x, 1, 40 * x + 1);
  // The conversion works in place, so it runs on a copy and the indexed original stays available
  // for the comparison.
  QZCImageData greyAs24(grey);
  greyAs24.ConvertTo24BPP();
  QZCImageData opaque = MakeSource(Source::OpaqueEightBit);
  QZCImageData opaqueAs24(opaque);
  opaqueAs24.ConvertTo24BPP();
  QZCImageData whiteColumn = Gradient(4, 4, 32);
  QZCImageData narrowWhite = Gradient(3, 4, 32);
  for (int y = 0; y < 4; ++y) whiteColumn.SetColorForPixel(3, y, DWORD{0xFFFFFFFF});

  const Case cases[] = {
      {"equal pictures", Gradient(4, 4), Gradient(4, 4), 0},
      {"taller other, same leading rows", Gradient(4, 4), Gradient(4, 5), 17},
      {"wider other, same leading columns", Gradient(4, 4), Gradient(5, 4), 9},
      {"narrower other: its missing column reads as no colour", Gradient(4, 4), Gradient(3, 4), 13},
      {"narrower this: only this extent is visited", Gradient(3, 4), Gradient(4, 4), 9},
      {"one pixel differs", Gradient(4, 4), changed, 5},
      {"grey indexed against its 24-bit conversion", grey, greyAs24, 2},
      {"opaque table entries against their 24-bit conversion", opaque, opaqueAs24, 7},
      // Opaque white is 0xFFFFFFFF, the value that stands for no colour, so
      // a missing column of it is not seen as a pixel difference.
      {"narrower other beside opaque white", whiteColumn, narrowWhite, 9},
  };
  for (const Case& c : cases) {
    // The picture in a is the receiver, and swapping the two can change the answer: 4 columns
    // against 3 give 13, 3 against 4 give 9.
    QZCImageData a(c.a), b(c.b);
    EXPECT_EQ(a.Compare(&b), c.mask) << c.what;
  }
}

TEST(ImageDataCompare, EmptyOrMissingPicturesAnswerMinusOne) {
  QZCImageData img = Gradient(2, 2);
  QZCImageData empty;
  EXPECT_EQ(img.Compare(&img), 0);
  EXPECT_EQ(img.Compare(&empty), -1);
  EXPECT_EQ(empty.Compare(&img), -1);
  // Even two empty images do not count as equal. A caller has to test for -1 before looking at
  // single bits, because -1 has all of them set.
  EXPECT_EQ(empty.Compare(&empty), -1);
  EXPECT_EQ(img.Compare(nullptr), -1);
}

}  // namespace
