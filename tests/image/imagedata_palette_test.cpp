// Exchange of the colour table with GDI palettes.
#include <gtest/gtest.h>

#include <vector>

#include "QZCImageData.h"

namespace {

// A failed Create is recorded by EXPECT_TRUE but does not stop the test, so the caller then works
// on whatever image comes back.
QZCImageData Made(int width, int height, int bpp) {
  QZCImageData img;
  EXPECT_TRUE(img.Create(width, height, bpp));
  return img;
}

// The buffer has 300 slots, more than the 256 colours an 8-bit table can hold, so a palette with
// too many entries shows up in the size instead of being cut off. GetPaletteEntries returns the
// number copied, and a failure gives an empty vector.
std::vector<PALETTEENTRY> EntriesOf(HPALETTE palette) {
  std::vector<PALETTEENTRY> entries(300);
  const UINT n = GetPaletteEntries(palette, 0, static_cast<UINT>(entries.size()), entries.data());
  entries.resize(n);
  return entries;
}

// A table whose channels differ, with a reserved byte that must not reach
// the palette.
void Decorate(QZCImageData& img) {
  RGBQUAD* t = img.GetColorTable();
  // The static count depends on the depth alone, so the whole table is filled whatever biClrUsed
  // says. Entry 100 gets blue 100, green 155 and red 44, since 300 wraps in a byte.
  const int capacity = QZCImageData::GetNumColorEntries(img.GetBitsPerPixel());
  for (int i = 0; i < capacity; ++i)
    t[i] = RGBQUAD{static_cast<BYTE>(i), static_cast<BYTE>(255 - i), static_cast<BYTE>(i * 3), 0x7F};
}

TEST(ImageDataPalette, GetPaletteCopiesTheEntriesInUse) {
  struct Case {
    int bpp;
    DWORD clrUsed;
    size_t entries;
  };
  // A biClrUsed of 0 means a full table, 5 limits the palette to five entries, and 300 is capped
  // at the 256 that 8 bits allow.
  const Case cases[] = {{1, 0, 2}, {4, 0, 16}, {8, 0, 256}, {4, 5, 5}, {8, 300, 256}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.bpp << " bit, biClrUsed " << c.clrUsed);
    // Taken before the image exists, so the later count of baseline + 1 also shows that the image
    // itself holds no GDI object.
    const long baseline = QZGetLiveGdiObjectCount();
    QZCImageData img = Made(2, 2, c.bpp);
    Decorate(img);
    img.GetBitmapInfoHeader()->biClrUsed = c.clrUsed;
    HPALETTE palette = img.GetPalette();
    ASSERT_NE(palette, nullptr);
    EXPECT_EQ(QZGetLiveGdiObjectCount(), baseline + 1);  // the palette; the screen context is released
    const std::vector<PALETTEENTRY> entries = EntriesOf(palette);
    ASSERT_EQ(entries.size(), c.entries);
    for (size_t i = 0; i < entries.size(); ++i) {
      const RGBQUAD& t = img.GetColorTable()[i];
      EXPECT_EQ(entries[i].peRed, t.rgbRed) << i;
      EXPECT_EQ(entries[i].peGreen, t.rgbGreen) << i;
      EXPECT_EQ(entries[i].peBlue, t.rgbBlue) << i;
      EXPECT_EQ(entries[i].peFlags, 0) << i;
    }
    EXPECT_TRUE(::DeleteObject(palette));
    EXPECT_EQ(QZGetLiveGdiObjectCount(), baseline);
  }
}

TEST(ImageDataPalette, GetPaletteWithoutATableAnswersNull) {
  const long baseline = QZGetLiveGdiObjectCount();
  QZCImageData empty;
  EXPECT_EQ(empty.GetPalette(), nullptr);
  // Create accepts these depths, 2 bit included, but none of them has a colour table to build a
  // palette from.
  for (int bpp : {16, 24, 32, 2}) {
    QZCImageData img = Made(2, 2, bpp);
    EXPECT_EQ(img.GetPalette(), nullptr) << bpp;
  }
  EXPECT_EQ(QZGetLiveGdiObjectCount(), baseline);
}

TEST(ImageDataPalette, FailedCreationLeaksNothing) {
  const long baseline = QZGetLiveGdiObjectCount();
  QZCImageData img = Made(2, 2, 8);
  // Armed only after the image is made, so that the failure falls within GetPalette. The check
  // that follows is an EXPECT, which lets the reset to 0 run even when it fails and keeps the
  // setting from reaching later tests.
  QZFailNextGdiObjects(1);
  EXPECT_EQ(img.GetPalette(), nullptr);
  QZFailNextGdiObjects(0);
  EXPECT_EQ(QZGetLiveGdiObjectCount(), baseline);
}

TEST(ImageDataPalette, SetPaletteCopiesEntriesWithTheirFlags) {
  const long baseline = QZGetLiveGdiObjectCount();
  // LOGPALETTE already contains one PALETTEENTRY, so room for three more makes the four announced
  // in palNumEntries.
  alignas(LOGPALETTE) unsigned char buffer[sizeof(LOGPALETTE) + 3 * sizeof(PALETTEENTRY)];
  LOGPALETTE* logical = reinterpret_cast<LOGPALETTE*>(buffer);
  logical->palVersion = 0x300;
  logical->palNumEntries = 4;
  PALETTEENTRY* e = logical->palPalEntry;
  for (int i = 0; i < 4; ++i) e[i] = PALETTEENTRY{static_cast<BYTE>(10 + i), static_cast<BYTE>(20 + i), static_cast<BYTE>(30 + i), static_cast<BYTE>(i)};
  HPALETTE palette = CreatePalette(logical);
  ASSERT_NE(palette, nullptr);

  QZCImageData img = Made(2, 2, 8);
  ASSERT_TRUE(img.SetPalette(palette));
  const RGBQUAD* t = img.GetColorTable();
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(t[i].rgbRed, 10 + i);
    EXPECT_EQ(t[i].rgbGreen, 20 + i);
    EXPECT_EQ(t[i].rgbBlue, 30 + i);
    EXPECT_EQ(t[i].rgbReserved, i);  // the flags become the reserved byte
  }
  EXPECT_EQ(img.GetColorFromIndex(4), 0x00040404u);  // the rest keeps the grey ramp
  EXPECT_EQ(img.GetColorFromIndex(255), 0x00FFFFFFu);
  EXPECT_EQ(img.GetBitmapInfoHeader()->biClrUsed, 256u);

  // A table smaller than the palette takes only what it uses.
  QZCImageData small = Made(2, 2, 4);
  // With two entries in use, only palette entries 0 and 1 are taken. Entry 1 is red 11, green 21,
  // blue 31 and flags 1, which reads as 0x011F150B, while index 2 keeps its grey of 2 * 16 = 0x20.
  small.GetBitmapInfoHeader()->biClrUsed = 2;
  ASSERT_TRUE(small.SetPalette(palette));
  EXPECT_EQ(small.GetColorFromIndex(1), 0x011F150Bu);
  EXPECT_EQ(small.GetColorFromIndex(2), 0x00202020u);

  QZCImageData direct = Made(2, 2, 24);
  EXPECT_FALSE(direct.SetPalette(palette));
  QZCImageData empty;
  EXPECT_FALSE(empty.SetPalette(palette));

  // SetPalette leaves the handle with the caller: it served four images above and is still there
  // to be deleted once.
  EXPECT_TRUE(::DeleteObject(palette));
  EXPECT_EQ(QZGetLiveGdiObjectCount(), baseline);
}

TEST(ImageDataPalette, ARoundTripKeepsTheColours) {
  QZCImageData source = Made(2, 2, 8);
  Decorate(source);
  HPALETTE palette = source.GetPalette();
  ASSERT_NE(palette, nullptr);
  QZCImageData target = Made(2, 2, 8);
  ASSERT_TRUE(target.SetPalette(palette));
  // Deleted before the comparison, so the target must hold its own copy of the colours.
  EXPECT_TRUE(::DeleteObject(palette));
  for (int i = 0; i < 256; ++i) {
    // The palette carries no alpha: the reserved byte comes back as 0.
    EXPECT_EQ(target.GetColorFromIndex(i), source.GetColorFromIndex(i) & 0x00FFFFFF) << i;
  }
}

TEST(ImageDataPalette, AnInvalidPaletteChangesNothingAndIsNoError) {
  QZCImageData img = Made(2, 2, 4);
  // Copied before the call, as the record of what the table must still contain afterwards.
  QZCImageData reference(img);
  EXPECT_TRUE(img.SetPalette(nullptr));
  for (int i = 0; i < 16; ++i) EXPECT_EQ(img.GetColorFromIndex(i), reference.GetColorFromIndex(i));
}

}  // namespace
