// Colour tables read from file layouts, within the entries announced, the
// table's capacity and the bytes there are.
#include <gtest/gtest.h>

#include "codecs/common/Palette.h"

namespace {

using pxv::codec::PaletteLayout;
using pxv::codec::ReadPalette;

TEST(Palette, EachLayoutGivesTheSameColour) {
  struct Case {
    PaletteLayout layout;
    unsigned char bytes[4];
  };
  const Case cases[] = {
      {PaletteLayout::kRGB, {0x10, 0x20, 0x30, 0}},
      {PaletteLayout::kBGR, {0x30, 0x20, 0x10, 0}},
      {PaletteLayout::kBGRX, {0x30, 0x20, 0x10, 0x99}},
  };
  for (const Case& c : cases) {
    RGBQUAD q[1] = {{1, 1, 1, 1}};
    ASSERT_EQ(ReadPalette(c.bytes, sizeof c.bytes, c.layout, 1, q, 1), 1);
    EXPECT_EQ(q[0].rgbRed, 0x10);
    EXPECT_EQ(q[0].rgbGreen, 0x20);
    EXPECT_EQ(q[0].rgbBlue, 0x30);
    EXPECT_EQ(q[0].rgbReserved, 0);  // never the file's fourth byte
  }
}

TEST(Palette, SixBitValuesSpanTheWholeRange) {
  const unsigned char vga[] = {0, 63, 32, 0xFF};
  RGBQUAD q[2] = {};
  ASSERT_EQ(ReadPalette(vga, 3, PaletteLayout::kVGA6, 2, q, 2), 1);  // 3 bytes: one entry
  EXPECT_EQ(q[0].rgbRed, 0);
  EXPECT_EQ(q[0].rgbGreen, 255);
  EXPECT_EQ(q[0].rgbBlue, 130);
  EXPECT_EQ(pxv::codec::Expand6(0xFF), 255);  // bits above the sixth ignored
}

TEST(Palette, BoundedByEntriesCapacityAndBytes) {
  unsigned char bytes[3 * 8];
  for (unsigned i = 0; i < sizeof bytes; ++i) bytes[i] = static_cast<unsigned char>(i + 1);
  struct Case {
    int entries, capacity;
    size_t size;
    int read;
  };
  const Case cases[] = {
      {8, 8, sizeof bytes, 8}, {300, 4, sizeof bytes, 4}, {2, 8, sizeof bytes, 2},
      {8, 8, 7, 2},  // a cut entry is not read
      {-1, 8, sizeof bytes, 0}, {8, 0, sizeof bytes, 0},
  };
  for (const Case& c : cases) {
    RGBQUAD table[9];
    for (RGBQUAD& q : table) q = {0xEE, 0xEE, 0xEE, 0xEE};
    EXPECT_EQ(ReadPalette(bytes, c.size, PaletteLayout::kRGB, c.entries, table, c.capacity), c.read);
    for (int i = c.read; i < 9; ++i) EXPECT_EQ(table[i].rgbRed, 0xEE) << "entry " << i << " written";
  }
}

}  // namespace
