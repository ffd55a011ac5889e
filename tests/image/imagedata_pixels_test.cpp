// Single pixels and colour-table entries of the bitmap.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "QZCImageData.h"
#include "TestSupport.h"

namespace {

// This is also the value of an opaque white 32-bit pixel, so on that depth a read alone cannot
// tell failure from colour.
constexpr DWORD kNoColor = 0xFFFFFFFF;

QZCImageData Made(int width, int height, int bpp) {
  QZCImageData img;
  EXPECT_TRUE(img.Create(width, height, bpp));
  return img;
}

// The widening to 64 bits comes before the multiplication, so the row offset is not computed in
// int. There is no range check: y must be a row of a loaded image.
unsigned char* Row(QZCImageData& img, int y) { return img.GetBits() + int64_t{y} * img.GetBytesPerLine(); }

// ---------------------------------------------------------------------------
// Addresses.

TEST(ImageDataPixels, GetBitsAnswersTheByteOfThePixelOrNull) {
  struct Case {
    int bpp;
    int x;
    long offset;  // of pixel (x, 1) from the start of row 1
  };
  // Below 8 bits several pixels share a byte and the offset rounds down: x = 13 lies in byte 13 /
  // 8 = 1 at 1 bit and in byte 13 / 2 = 6 at 4 bits. From 8 bits on it is x times the pixel size,
  // such as 13 * 3 = 39 at 24 bits.
  const Case cases[] = {{1, 13, 1}, {1, 7, 0}, {4, 13, 6}, {8, 13, 13}, {16, 13, 26}, {24, 13, 39}, {32, 13, 52}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.bpp << " bit");
    // Width 17 puts the last pixel, x = 16, alone in a new byte for the packed depths: byte 2 at 1
    // bit and byte 8 at 4 bits.
    QZCImageData img = Made(17, 3, c.bpp);
    EXPECT_EQ(img.GetBits(c.x, 1), Row(img, 1) + c.offset);
    EXPECT_EQ(img.GetBits(0, 0), img.GetBits());
    const long lastOffset = c.bpp == 1 ? 2 : c.bpp == 4 ? 8 : 16 * (c.bpp / 8);
    EXPECT_EQ(img.GetBits(16, 2), Row(img, 2) + lastOffset);
    // Each coordinate is tried just outside its range on both sides, with the other one valid, so
    // each of the four limits is tested by itself.
    EXPECT_EQ(img.GetBits(17, 0), nullptr);
    EXPECT_EQ(img.GetBits(0, 3), nullptr);
    EXPECT_EQ(img.GetBits(-1, 0), nullptr);
    EXPECT_EQ(img.GetBits(0, -1), nullptr);
  }
}

// Every accessor answers its failure value on an empty picture and on depths
// outside 1, 4, 8, 16, 24 and 32, and writes nothing.
TEST(ImageDataPixels, EmptyImagesAndOddDepthsAnswerFailure) {
  // Depth -1 stands for an image on which Create is never called. The other depths are created
  // successfully and own a pixel block, yet the accessors must still refuse them.
  for (int bpp : {-1, 0, 2, 12, 48}) {
    SCOPED_TRACE(testing::Message() << "depth " << bpp);
    QZCImageData img;
    if (bpp >= 0) {
      ASSERT_TRUE(img.Create(4, 2, bpp));
    }
    // An empty image has no bits to copy, so the snapshot is taken from loaded images only.
    const std::vector<unsigned char> before =
        img.IsLoaded() ? std::vector<unsigned char>(img.GetBits(), img.GetBits() + img.GetImageSize())
                       : std::vector<unsigned char>();
    RGBQUAD entries[2] = {};
    EXPECT_EQ(img.GetBits(0, 0), nullptr);
    EXPECT_EQ(img.GetColorFromPixel(0, 0), kNoColor);
    EXPECT_EQ(img.GetIndexFromPixel(0, 0), -1);
    // SetColorForPixel is overloaded: an int argument is a table index and a DWORD is a colour.
    // The plain 0 here picks the index form, and the cast on the next line picks the colour form.
    EXPECT_FALSE(img.SetColorForPixel(0, 0, 0));
    EXPECT_FALSE(img.SetColorForPixel(0, 0, DWORD{0x00FFFFFF}));
    EXPECT_FALSE(img.SetColorForColor(0, 0x00FFFFFF));
    EXPECT_EQ(img.GetColorFromIndex(0), kNoColor);
    EXPECT_FALSE(img.SetColorForIndex(0, 0x00FFFFFF));
    EXPECT_EQ(img.GetIndexFromColor(0), -1);
    EXPECT_FALSE(img.IsColorInColorTable(0));
    EXPECT_EQ(img.FindNearestPaletteColor(0), -1);
    EXPECT_EQ(img.GetColorTable(), nullptr);
    EXPECT_EQ(img.GetColorTableSize(), 0);
    EXPECT_FALSE(img.FillColorTable(entries, 1));
    if (img.IsLoaded()) {
      EXPECT_EQ(std::vector<unsigned char>(img.GetBits(), img.GetBits() + img.GetImageSize()), before);
    }
  }
}

// ---------------------------------------------------------------------------
// Pixels by depth.

TEST(ImageDataPixels, OneBitPixelsAreBitsFromTheLeft) {
  QZCImageData img = Made(20, 2, 1);
  // Pixel 13 is the sixth pixel of byte 1. The leftmost pixel is bit 7, so this one is bit 7 - 5 =
  // 2, or 0x04.
  ASSERT_TRUE(img.SetColorForPixel(13, 1, 1));
  EXPECT_EQ(Row(img, 1)[1], 0x04);  // bit 2 of byte 1
  EXPECT_EQ(img.GetIndexFromPixel(13, 1), 1);
  EXPECT_EQ(img.GetColorFromPixel(13, 1), 0x00FFFFFFu);
  EXPECT_EQ(img.GetColorFromPixel(12, 1), 0x00000000u);
  ASSERT_TRUE(img.SetColorForPixel(0, 1, 1));
  EXPECT_EQ(Row(img, 1)[0], 0x80);
  // Index 2 equals the entry count and is still accepted, but only its lowest bit is stored, which
  // clears the pixel. Index 3 is the first one refused.
  ASSERT_TRUE(img.SetColorForPixel(13, 1, 2));  // even: cleared
  EXPECT_EQ(Row(img, 1)[1], 0x00);
  EXPECT_FALSE(img.SetColorForPixel(1, 1, 3));  // above the entry count
  EXPECT_FALSE(img.SetColorForPixel(1, 1, -1));
  // Row 0 was never written, so a write that landed in the wrong row would show here.
  EXPECT_EQ(Row(img, 0)[0], 0);
}

TEST(ImageDataPixels, FourBitWritesReplaceOnlyTheirNibble) {
  QZCImageData img = Made(4, 1, 4);
  ASSERT_TRUE(img.SetColorForPixel(1, 0, 7));
  ASSERT_TRUE(img.SetColorForPixel(0, 0, 1));
  // The second write to the same pixel shows that the old nibble is cleared first: merging 2 into
  // 1 would leave 3 and give 0x37 instead of 0x27.
  ASSERT_TRUE(img.SetColorForPixel(0, 0, 2));
  EXPECT_EQ(img.GetBits()[0], 0x27);
  EXPECT_EQ(img.GetIndexFromPixel(0, 0), 2);
  EXPECT_EQ(img.GetIndexFromPixel(1, 0), 7);
  // The default 4-bit table is a grey ramp in steps of 16, so index 7 reads as 0x70 in each
  // channel.
  EXPECT_EQ(img.GetColorFromPixel(1, 0), 0x00707070u);
  // Index 16 equals the entry count of a full table and is accepted; it is
  // masked to the nibble and leaves the neighbour alone.
  ASSERT_TRUE(img.SetColorForPixel(2, 0, 9));
  ASSERT_TRUE(img.SetColorForPixel(3, 0, 16));
  EXPECT_EQ(img.GetBits()[1], 0x90);
  ASSERT_TRUE(img.SetColorForPixel(2, 0, 16));
  EXPECT_EQ(img.GetBits()[1], 0x00);
  EXPECT_FALSE(img.SetColorForPixel(2, 0, 17));
}

TEST(ImageDataPixels, EightBitPixelsAreIndexBytes) {
  QZCImageData img = Made(3, 2, 8);
  ASSERT_TRUE(img.SetColorForPixel(2, 1, 200));
  EXPECT_EQ(Row(img, 1)[2], 200);
  // The default 8-bit table maps each index to the grey of the same value, and 200 is 0xC8.
  EXPECT_EQ(img.GetColorFromPixel(2, 1), 0x00C8C8C8u);
  ASSERT_TRUE(img.SetColorForPixel(2, 1, 256));  // the count itself: wraps to 0
  EXPECT_EQ(Row(img, 1)[2], 0);
  EXPECT_FALSE(img.SetColorForPixel(2, 1, 257));
}

TEST(ImageDataPixels, DirectColourPixelsRoundTrip) {
  struct Case {
    int bpp;
    DWORD written;
    std::vector<unsigned char> bytes;
    DWORD read;
  };
  // Colours hold red in the lowest byte, then green, blue and alpha. At 16 bits each channel loses
  // its low three bits: red 0xFF becomes 31, is stored as 31 << 10 = 0x7C00, low byte first, and
  // reads back as 31 * 8 = 0xF8.
  const Case cases[] = {
      {16, 0x00FFFFFF, {0xFF, 0x7F}, 0x00F8F8F8},
      {16, 0x80FFFFFF, {0xFF, 0x7F}, 0x00F8F8F8},  // alpha ignored, bit 15 stays 0
      {16, 0x000000FF, {0x00, 0x7C}, 0x000000F8},  // red in bits 10..14
      {16, 0x0000FF00, {0xE0, 0x03}, 0x0000F800},
      {16, 0x00FF0000, {0x1F, 0x00}, 0x00F80000},
      {16, 0x00070707, {0x00, 0x00}, 0x00000000},  // below one step of 8
      {24, 0x80112233, {0x11, 0x22, 0x33}, 0x00112233},  // blue, green, red
      {32, 0x80112233, {0x11, 0x22, 0x33, 0x80}, 0x80112233},
      {32, 0xFFFFFFFF, {0xFF, 0xFF, 0xFF, 0xFF}, 0xFFFFFFFF},  // opaque white looks like "no colour"
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.bpp << " bit, 0x" << std::hex << c.written);
    QZCImageData img = Made(3, 2, c.bpp);
    ASSERT_TRUE(img.SetColorForPixel(1, 1, c.written));
    // The number of expected bytes is also the pixel size, so adding it once to the row start
    // leads to pixel x = 1.
    const unsigned char* p = Row(img, 1) + c.bytes.size();
    EXPECT_EQ(std::vector<unsigned char>(p, p + c.bytes.size()), c.bytes);
    EXPECT_EQ(img.GetColorFromPixel(1, 1), c.read);
    EXPECT_EQ(img.GetIndexFromPixel(1, 1), -1);
    EXPECT_FALSE(img.SetColorForPixel(1, 1, 0));  // no index form for direct colour
  }
}

TEST(ImageDataPixels, SixteenBitReadsIgnoreBitFifteen) {
  QZCImageData img = Made(2, 1, 16);
  // The bytes are set directly because SetColorForPixel leaves bit 15 at 0, and the second read
  // needs it set.
  img.GetBits()[0] = 0xFF;
  img.GetBits()[1] = 0x7F;
  EXPECT_EQ(img.GetColorFromPixel(0, 0), 0x00F8F8F8u);
  img.GetBits()[1] = 0xFF;
  EXPECT_EQ(img.GetColorFromPixel(0, 0), 0x00F8F8F8u);
}

TEST(ImageDataPixels, IndexedColourWritesNeedAnExactEntry) {
  QZCImageData img = Made(2, 2, 8);
  ASSERT_TRUE(img.SetColorForPixel(1, 1, DWORD{0x00050505}));
  EXPECT_EQ(img.GetIndexFromPixel(1, 1), 5);
  // The comparison covers the alpha byte as well, and table entries have 0 there. The refused
  // write must leave index 5 in the pixel.
  EXPECT_FALSE(img.SetColorForPixel(1, 1, DWORD{0xFF050505}));  // alpha differs
  EXPECT_EQ(img.GetIndexFromPixel(1, 1), 5);
  // The first of two equal entries wins.
  img.GetColorTable()[9] = img.GetColorTable()[200];
  ASSERT_TRUE(img.SetColorForPixel(0, 0, DWORD{0x00C8C8C8}));
  EXPECT_EQ(img.GetIndexFromPixel(0, 0), 9);
  // Entries past biClrUsed are not searched.
  img.GetBitmapInfoHeader()->biClrUsed = 100;
  EXPECT_FALSE(img.SetColorForPixel(0, 0, DWORD{0x00C8C8C8 + 0x00010101}));
}

// ---------------------------------------------------------------------------
// Colour-table entries.

TEST(ImageDataTable, EntriesDropAlphaWhenWrittenOneByOne) {
  QZCImageData img = Made(1, 1, 8);
  // The colour has alpha 0xFF and red 0xFF. Only the red survives, so the entry reads back with a
  // reserved byte of 0.
  ASSERT_TRUE(img.SetColorForIndex(3, 0xFF0000FF));
  EXPECT_EQ(img.GetColorFromIndex(3), 0x000000FFu);
  const RGBQUAD e = img.GetColorTable()[3];
  EXPECT_EQ(e.rgbRed, 0xFF);
  EXPECT_EQ(e.rgbGreen, 0);
  EXPECT_EQ(e.rgbBlue, 0);
  EXPECT_EQ(e.rgbReserved, 0);
  // The reserved byte of an entry is its colour's alpha.
  img.GetColorTable()[4].rgbReserved = 0xFF;
  EXPECT_EQ(img.GetColorFromIndex(4), 0xFF040404u);
}

TEST(ImageDataTable, TheIndexAfterAFullTableIsTheZeroedSpareEntry) {
  for (int bpp : {1, 4, 8}) {
    SCOPED_TRACE(testing::Message() << bpp << " bit");
    QZCImageData img = Made(1, 1, bpp);
    // For a full table n is 2, 16 or 256. Index n can be read and written, while n + 1 and -1 are
    // refused.
    const int n = img.GetNumColorEntries();
    EXPECT_EQ(img.GetColorFromIndex(n), 0u);
    ASSERT_TRUE(img.SetColorForIndex(n, 0x00ABCDEF));
    EXPECT_EQ(img.GetColorFromIndex(n), 0x00ABCDEFu);
    EXPECT_EQ(img.GetColorFromIndex(n + 1), kNoColor);
    EXPECT_FALSE(img.SetColorForIndex(n + 1, 0));
    EXPECT_EQ(img.GetColorFromIndex(-1), kNoColor);
    EXPECT_FALSE(img.SetColorForIndex(-1, 0));
    // Entry 0 must still be black after the refused writes, which passed colour 0 as well, and
    // after the write to the spare entry.
    EXPECT_EQ(img.GetColorFromIndex(0), 0u);
  }
}

TEST(ImageDataTable, SearchesFindTheFirstMatchInAllThirtyTwoBits) {
  QZCImageData img = Made(1, 1, 4);
  EXPECT_EQ(img.GetIndexFromColor(0x00303030), 3);
  EXPECT_TRUE(img.IsColorInColorTable(0x00303030));
  EXPECT_EQ(img.GetIndexFromColor(0xFF303030), -1);
  EXPECT_FALSE(img.IsColorInColorTable(0x00313131));
  // Entries 8 and 12 now both hold 0x00C0C0C0, and the lower index must be the answer.
  img.GetColorTable()[8] = img.GetColorTable()[12];
  EXPECT_EQ(img.GetIndexFromColor(0x00C0C0C0), 8);
  // The spare entry after the table is not part of the search.
  img.SetColorForIndex(16, 0x00123456);
  EXPECT_EQ(img.GetIndexFromColor(0x00123456), -1);
}

TEST(ImageDataTable, ColourReplacementOnIndexedImagesChangesTheFirstEntryOnly) {
  QZCImageData img = Made(2, 1, 8);
  // Entries 3 and 7 now hold the same colour, and the two pixels below use one each. After the
  // replacement the indices are unchanged, so only the pixel that uses entry 3 changes its colour.
  img.GetColorTable()[7] = img.GetColorTable()[3];
  img.GetColorTable()[3].rgbReserved = 0;
  ASSERT_TRUE(img.SetColorForPixel(0, 0, 3));
  ASSERT_TRUE(img.SetColorForPixel(1, 0, 7));
  ASSERT_TRUE(img.SetColorForColor(0x00030303, 0x80102030));
  EXPECT_EQ(img.GetColorFromIndex(3), 0x00102030u);  // reserved byte 0
  EXPECT_EQ(img.GetColorFromIndex(7), 0x00030303u);
  EXPECT_EQ(img.GetIndexFromPixel(0, 0), 3);
  EXPECT_EQ(img.GetIndexFromPixel(1, 0), 7);
  // On an indexed image a colour that is missing from the table makes the call fail.
  EXPECT_FALSE(img.SetColorForColor(0x00ABCDEF, 0));
}

TEST(ImageDataTable, ColourReplacementOnDirectImagesRewritesEveryMatchingPixel) {
  struct Case {
    int bpp;
    DWORD stored, old, replacement, expected;
    bool matches;
  };
  // The old colour is compared with what GetColorFromPixel returns, not with what was once
  // written. White stored at 16 bits reads as 0x00F8F8F8, so looking for 0x00FFFFFF finds nothing
  // there.
  const Case cases[] = {
      {24, 0x00112233, 0x00112233, 0x00445566, 0x00445566, true},
      {24, 0x00112233, 0xFF112233, 0x00445566, 0x00112233, false},  // 24-bit pixels have alpha 0
      {32, 0x80112233, 0x80112233, 0x7F445566, 0x7F445566, true},
      {16, 0x00FFFFFF, 0x00F8F8F8, 0x000000FF, 0x000000F8, true},   // compared as read back
      {16, 0x00FFFFFF, 0x00FFFFFF, 0x000000FF, 0x00F8F8F8, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.bpp << " bit, old 0x" << std::hex << c.old);
    QZCImageData img = Made(3, 3, c.bpp);
    for (auto [x, y] : {std::pair{0, 0}, std::pair{2, 1}, std::pair{1, 2}}) img.SetColorForPixel(x, y, c.stored);
    // On direct colour the call succeeds even when no pixel matches, as the rows with an unchanged
    // colour show.
    ASSERT_TRUE(img.SetColorForColor(c.old, c.replacement));
    for (int y = 0; y < 3; ++y) {
      for (int x = 0; x < 3; ++x) {
        const bool marked = (x == 0 && y == 0) || (x == 2 && y == 1) || (x == 1 && y == 2);
        // The expected colour goes through a 1x1 image of the same depth, so it is rounded exactly
        // as the tested pixel is. Unmarked pixels must still read as the 0 they were created with.
        QZCImageData fresh = Made(1, 1, c.bpp);
        fresh.SetColorForPixel(0, 0, marked ? c.expected : DWORD{0});
        EXPECT_EQ(img.GetColorFromPixel(x, y), fresh.GetColorFromPixel(0, 0)) << x << "," << y;
      }
    }
  }
}

TEST(ImageDataTable, NearestColourOnOneBitFollowsTheTable) {
  struct Case {
    bool inverted;  // a (white, black) table, as scanners write
    DWORD clrUsed;
    DWORD color;
    int index;
  };
  // The distance is the sum of the absolute channel differences. 0x007F7F7F is 3 * 127 = 381 from
  // black and 3 * 128 = 384 from white, so it goes to black.
  const Case cases[] = {
      {false, 0, 0x00808080, 1},  // 381 < 384: closer to white
      {false, 0, 0x007F7F7F, 0},
      {false, 0, 0x00FF0000, 0},  // 510 > 255
      {false, 0, 0x0000FFFF, 1},
      {false, 0, 0x00807F7F, 0},  // 382 from black, 383 from white
      {false, 0, 0xFFFFFFFF, 1},  // alpha ignored
      // A (black, white) table follows the fixed rule even when biClrUsed
      // names one entry only.
      {false, 1, 0x00FFFFFF, 1},
      {false, 1, 0x007F7F7F, 0},
      {true, 0, 0x00FFFFFF, 0},
      {true, 0, 0x00000000, 1},
      {true, 0, 0x00808080, 0},
      {true, 0, 0x007F7F7F, 1},
      {true, 1, 0x00000000, 0},  // other tables are searched over the entries in use
  };
  for (const Case& c : cases) {
    QZCImageData img = Made(1, 1, 1);
    // RGBQUAD lists blue, green, red and reserved, so this table has white at index 0 and black at
    // index 1, and the expected answers swap.
    if (c.inverted) {
      RGBQUAD table[2] = {{255, 255, 255, 0}, {0, 0, 0, 0}};
      ASSERT_TRUE(img.FillColorTable(table, 2));
    }
    // Set after the table is filled, so that the search sees this value. With one entry in use in
    // the inverted table, only white is searched, and even black gets index 0.
    if (c.clrUsed != 0) img.GetBitmapInfoHeader()->biClrUsed = c.clrUsed;
    EXPECT_EQ(img.FindNearestPaletteColor(c.color), c.index)
        << (c.inverted ? "white, black" : "black, white") << " table, biClrUsed " << c.clrUsed << ", 0x"
        << std::hex << c.color;
  }
}

TEST(ImageDataTable, NearestColourTakesTheFirstOfEqualDistances) {
  QZCImageData img = Made(1, 1, 8);
  RGBQUAD table[8] = {};
  // The filler grey is far from the colour searched for: 167 + 179 + 190 = 536.
  for (int i = 0; i < 8; ++i) table[i] = {200, 200, 200, 0};
  table[2] = {10, 20, 30, 0};   // distance 6 from (33, 21, 10)
  table[5] = {16, 18, 30, 0};   // distance 6 as well
  table[6] = {10, 21, 33, 77};  // distance 0 but beyond biClrUsed
  ASSERT_TRUE(img.FillColorTable(table, 8));
  img.GetBitmapInfoHeader()->biClrUsed = 6;
  EXPECT_EQ(img.FindNearestPaletteColor(0x000A1521), 2);  // r 33, g 21, b 10
  // With seven entries in use entry 6 comes into reach. It matches red 33, green 21 and blue 10
  // exactly, and its reserved byte of 77 does not count against it.
  img.GetBitmapInfoHeader()->biClrUsed = 7;
  EXPECT_EQ(img.FindNearestPaletteColor(0x000A1521), 6);
  EXPECT_EQ(img.FindNearestPaletteColor(0xFF0A1521), 6);  // alpha ignored
  QZCImageData direct = Made(1, 1, 24);
  EXPECT_EQ(direct.FindNearestPaletteColor(0), -1);
}

TEST(ImageDataTable, FillColorTableRespectsTheCapacity) {
  // There are 257 source entries, so even the largest count in the cases stays inside the vector.
  std::vector<RGBQUAD> entries(257, RGBQUAD{1, 2, 3, 4});
  struct Case {
    int bpp, count;
    bool ok;
  };
  const Case cases[] = {{1, 2, true},  {1, 3, false},  {4, 16, true},  {4, 17, false}, {8, 256, true},
                        {8, 5, true},  {8, 257, false}, {8, 0, false},  {8, -1, false}, {24, 1, false}};
  for (const Case& c : cases) {
    QZCImageData img = Made(1, 1, c.bpp);
    EXPECT_EQ(img.FillColorTable(entries.data(), c.count), c.ok) << c.bpp << " bit, " << c.count;
    if (c.ok) {
      // The entry is blue 1, green 2, red 3 and reserved 4, which gives 0x04010203 with the
      // reserved byte on top and red at the bottom.
      EXPECT_EQ(img.GetColorFromIndex(c.count - 1), 0x04010203u);  // the reserved byte too
      // The entry after the last one copied must be untouched. After 5 of 256 it is still the grey
      // 0x00050505; after a full table it is the spare entry, which is 0.
      EXPECT_EQ(img.GetColorFromIndex(c.count), c.count == img.GetNumColorEntries() ? 0u : 0x00010101u * c.count);
      // A partial fill does not shrink the table: after 5 entries at 8 bits biClrUsed is still
      // 256.
      EXPECT_EQ(img.GetBitmapInfoHeader()->biClrUsed, static_cast<DWORD>(QZCImageData::GetNumColorEntries(c.bpp)));
    }
  }
  QZCImageData img = Made(1, 1, 8);
  EXPECT_FALSE(img.FillColorTable(nullptr, 1));
}

TEST(ImageDataTable, TableSizeIsTheEntriesInUse) {
  QZCImageData img = Made(1, 1, 8);
  EXPECT_EQ(img.GetColorTableSize(), 1024);
  img.GetBitmapInfoHeader()->biClrUsed = 16;
  EXPECT_EQ(img.GetColorTableSize(), 64);
  QZCImageData direct = Made(1, 1, 24);
  EXPECT_EQ(direct.GetColorTableSize(), 0);
  QZCImageData empty;
  EXPECT_EQ(empty.GetColorTableSize(), 0);
  // The static overload takes a number of entries, not a depth, and answers four bytes for each.
  // Zero and negative counts give 0.
  EXPECT_EQ(QZCImageData::GetColorTableSize(3), 12);
  EXPECT_EQ(QZCImageData::GetColorTableSize(0), 0);
  EXPECT_EQ(QZCImageData::GetColorTableSize(-5), 0);
  EXPECT_EQ(QZCImageData::GetColorTableSize(0x7FFFFFFF), -1);  // does not fit an int
}

// A biClrUsed below the capacity limits every walk; one above it (written by
// a caller or a file through the header) never takes a walk past the block:
// the sanitizer build checks the reads and writes.
TEST(ImageDataTable, ClrUsedNeverLeadsPastTheHeaderBlock) {
  struct Case {
    int bpp;
    DWORD clrUsed;
    int entries;
  };
  // The entries in use are biClrUsed limited by the capacity of the depth. At 24 bits there is no
  // table, so the count is 0 whatever the header says.
  const Case cases[] = {{8, 16, 16}, {8, 300, 256}, {8, 0xFFFFFFFF, 256}, {4, 1000, 16},
                        {1, 5, 2},   {1, 1, 1},     {24, 300, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.bpp << " bit, biClrUsed " << c.clrUsed);
    QZCImageData img = Made(3, 2, c.bpp);
    img.GetBitmapInfoHeader()->biClrUsed = c.clrUsed;
    EXPECT_EQ(img.GetNumColorEntries(), c.entries);
    EXPECT_EQ(img.GetColorTableSize(), 4 * c.entries);
    EXPECT_EQ(img.GetIndexFromColor(0x00ABCDEF), -1);  // walks every entry in use
    // The DWORD form needs a matching entry at 8 bits or fewer, and no entry has this colour. The
    // direct depths store it as it is.
    EXPECT_EQ(img.SetColorForPixel(0, 0, DWORD{0x00ABCDEF}), c.bpp > 8);
    // The results of this call and the next are ignored: they are made for the table and pixel
    // walks themselves.
    img.FindNearestPaletteColor(0x00ABCDEF);
    img.SetColorForColor(0x00ABCDEF, 0);
    // The limit follows the entries in use, not the capacity: with 16 of 256 in use, index 17 is
    // already refused.
    EXPECT_EQ(img.GetColorFromIndex(c.entries + 1), kNoColor);
    EXPECT_FALSE(img.SetColorForIndex(c.entries + 1, 0));
    EXPECT_EQ(img.GetColorFromIndex(300), kNoColor);
    EXPECT_FALSE(img.SetColorForIndex(300, 0));
    if (c.entries > 0) {
      EXPECT_TRUE(img.SetColorForIndex(c.entries, 0x00010203));
    }
    // The copies walk the table too.
    QZCImageData copy(img);
    QZCImageData part;
    // The source still has its altered biClrUsed here, so copying must limit the table size by
    // itself. The crop then does the same on a copy.
    EXPECT_TRUE(part.Copy(img, 1, 0, 2, 2));
    EXPECT_TRUE(copy.Crop(0, 1, 3, 1));
  }
  QZCImageData img = Made(2, 2, 8);
  img.GetBitmapInfoHeader()->biClrUsed = 16;
  EXPECT_EQ(img.GetColorFromIndex(16), 0x00101010u);  // a real entry when the table is not full
  ASSERT_TRUE(img.SetColorForPixel(0, 0, 16));
  EXPECT_EQ(img.GetColorFromPixel(0, 0), 0x00101010u);
  ASSERT_TRUE(img.SetColorForPixel(0, 0, 15));
  // Written straight into the bits because SetColorForPixel would refuse it: with 16 entries in
  // use, 16 is the highest index it accepts.
  img.GetBits()[0] = 17;  // an index beyond the entries in use reads as no colour
  EXPECT_EQ(img.GetColorFromPixel(0, 0), kNoColor);
}

// ---------------------------------------------------------------------------
// Cross-check of the pixel packing with an independent reader: the blocks
// are written out as a BMP file (a file header, then the header block and
// the pixels as they lie in memory), decoded by Pillow or ImageMagick, and
// compared with what GetColorFromPixel reads.

std::vector<unsigned char> AsBmpFile(QZCImageData& img) {
  // The capacity of the depth is used, not the entries in use, and the spare entry after the table
  // is left out. At 8 bits the pixels start at 14 + 40 + 4 * 256 = 1078, at 24 bits at 54.
  const int entries = QZCImageData::GetNumColorEntries(img.GetBitsPerPixel());
  const size_t headerBytes = 40 + 4 * static_cast<size_t>(entries > 0 ? entries : 0);
  const size_t pixelBytes = static_cast<size_t>(img.GetImageSize());
  BITMAPFILEHEADER file = {};
  file.bfType = 0x4D42;
  file.bfOffBits = static_cast<DWORD>(sizeof file + headerBytes);
  file.bfSize = static_cast<DWORD>(file.bfOffBits + pixelBytes);
  std::vector<unsigned char> out(file.bfSize);
  std::memcpy(out.data(), &file, sizeof file);
  // The image must be loaded, since both copies read straight from its blocks. GetImageSize has to
  // cover the row padding, because a BMP file stores it too.
  std::memcpy(out.data() + sizeof file, img.GetBitmapInfo(), headerBytes);
  std::memcpy(out.data() + file.bfOffBits, img.GetBits(), pixelBytes);
  return out;
}

// Decodes a file to 8-bit RGB triples with one of the readers; false when
// the reader fails.
bool DecodeRgb(const std::string& reader, const std::string& path, const std::string& scratch,
               std::vector<unsigned char>& rgb) {
  // Any reader name other than "pillow" is run as ImageMagick. Both commands write raw RGB bytes
  // without a header to the scratch file, three for each pixel, top row first.
  std::string command;
  if (reader == "pillow") {
    command = pxvtest::PythonWithPil() +
              " -c \"import sys; from PIL import Image; "
              "open(sys.argv[2], 'wb').write(Image.open(sys.argv[1]).convert('RGB').tobytes())\" '" +
              path + "' '" + scratch + "'";
  } else {
    command = pxvtest::ImageMagick() + " '" + path + "' -depth 8 'rgb:" + scratch + "'";
  }
  // The scratch file is read only if the command succeeded, so output left there by an earlier
  // decode is not taken for this one.
  return pxvtest::Run(command + " 2>/dev/null") == 0 && pxvtest::ReadFile(scratch, rgb);
}

TEST(ImageDataPixels, PackingAgreesWithIndependentReaders) {
  // One reader is enough to run the test; it is given up only when both are missing.
  if (pxvtest::PythonWithPil().empty() && pxvtest::ImageMagick().empty())
    PXV_REFERENCE_UNAVAILABLE("neither Pillow nor ImageMagick is installed");
  pxvtest::TempDir dir;
  ASSERT_FALSE(dir.Path().empty());
  for (int bpp : {1, 4, 8, 16, 24, 32}) {
    // The widths give different amounts of row padding and partly filled last bytes. Three pixels
    // at 24 bits take 9 bytes in a row of 12, and 33 pixels at 1 bit take 5 bytes in a row of 8.
    for (int width : {1, 3, 7, 9, 33}) {
      SCOPED_TRACE(testing::Message() << bpp << " bit, width " << width);
      const int height = 3;
      QZCImageData img = Made(width, height, bpp);
      if (bpp <= 8) {
        // A table with distinct channels, so that a swapped order shows.
        const int n = img.GetNumColorEntries();
        // Entry 1 gets red 8, green 63 and blue 254, for example.
        for (int i = 0; i < n; ++i)
          img.SetColorForIndex(i, static_cast<DWORD>((i * 7 + 1) & 0xFF) | ((i * 13 + 50) & 0xFF) << 8 |
                                      ((255 - i) & 0xFF) << 16);
      }
      for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
          // The value varies with both x and y, so shifted pixels or swapped rows show up. Pixel
          // (1, 1) gives 143, which is index 143 at 8 bits, 15 at 4 bits and 1 at 1 bit.
          const unsigned v = static_cast<unsigned>(x * 37 + y * 101 + 5);
          if (bpp <= 8) {
            img.SetColorForPixel(x, y, static_cast<int>(v % static_cast<unsigned>(img.GetNumColorEntries())));
          } else {
            // The unsigned multiplication wraps and spreads small values over all three channels.
            // The mask keeps alpha at 0, as the readers return no alpha to compare with.
            img.SetColorForPixel(x, y, DWORD{(v * 2654435761u) & 0x00FFFFFF});
          }
        }
      }
      const std::string path = dir.File("p" + std::to_string(bpp) + "_" + std::to_string(width) + ".bmp");
      ASSERT_TRUE(pxvtest::WriteFile(path, AsBmpFile(img)));
      for (const std::string reader : {"pillow", "imagemagick"}) {
        const bool available = reader == "pillow" ? !pxvtest::PythonWithPil().empty() : !pxvtest::ImageMagick().empty();
        if (!available) continue;
        std::vector<unsigned char> rgb;
        // A reader that is installed but cannot decode the file fails the test; only a missing one
        // is skipped.
        ASSERT_TRUE(DecodeRgb(reader, path, dir.File("out.rgb"), rgb)) << reader << " could not decode " << path;
        // The exact size is required before the loops, because they index the decoded bytes
        // without a further check.
        ASSERT_EQ(rgb.size(), static_cast<size_t>(width * height * 3)) << reader;
        for (int y = 0; y < height; ++y) {
          for (int x = 0; x < width; ++x) {
            const DWORD c = img.GetColorFromPixel(x, y);
            const unsigned char* p = &rgb[static_cast<size_t>((y * width + x) * 3)];
            // Red is the lowest byte of a colour, so taking the bytes from the bottom up gives the
            // same red, green, blue order as the decoded triple.
            unsigned ours[3] = {c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF};
            unsigned theirs[3] = {p[0], p[1], p[2]};
            if (bpp == 16) {
              // Readers widen 5-bit fields to the full range; ours are the
              // field shifted left by 3. The top 5 bits agree either way.
              for (int k = 0; k < 3; ++k) {
                // A field of 16 reads as 128 here and as about 132 in a reader that widens it;
                // both give 16 after the shift.
                ours[k] >>= 3;
                theirs[k] >>= 3;
              }
            }
            ASSERT_EQ(ours[0], theirs[0]) << reader << " red at " << x << "," << y;
            ASSERT_EQ(ours[1], theirs[1]) << reader << " green at " << x << "," << y;
            ASSERT_EQ(ours[2], theirs[2]) << reader << " blue at " << x << "," << y;
          }
        }
      }
    }
  }
}

}  // namespace
