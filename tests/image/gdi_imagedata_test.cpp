// The image's exchange with Windows: capture from DCs, bitmap handles and
// packed DIBs, export, and drawing, each read back pixel by pixel from a
// DIB section.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "QZCImageData.h"
#include "TestSupport.h"
#include "TestCanvas.h"

namespace {

using pxvtest::AsInfo;
using pxvtest::Canvas;
using pxvtest::DebugCapture;
using pxvtest::Info;
using pxvtest::MakeInfo;
using ImageGdi = pxvtest::GdiTest;

// 16 bits is the odd one of the six: it has no colour table and its channels are not whole bytes,
// so Shown decodes it by hand.
const int kDepths[] = {1, 4, 8, 16, 24, 32};

// A picture of random pixels; indexed ones get a random table (reserved
// bytes 0) and 32-bit ones keep a random fourth byte unless told otherwise.
void Randomise(QZCImageData& image, int w, int h, int bpp, unsigned seed, bool alpha = true) {
  // A failed ASSERT returns from this helper only, which is why it returns void; the calling test
  // then carries on with whatever the image holds.
  ASSERT_TRUE(image.Create(w, h, bpp));
  std::mt19937 random(seed);
  unsigned char* bits = image.GetBits();
  // The fill runs over the whole image size, row padding included, so a comparison that looked at
  // padding would see noise. SamePixels masks it out for that reason.
  for (long i = 0; i < image.GetImageSize(); ++i) bits[i] = static_cast<unsigned char>(random());
  if (bpp == 32 && !alpha)
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) image.GetBits(x, y)[3] = 0;
  if (bpp <= 8) {
    RGBQUAD* table = image.GetColorTable();
    // One random number fills a whole entry, its low three bytes becoming blue, green and red. Two
    // entries may come out with the same colour, so tests must not take an index and a colour to
    // be one to one.
    for (int i = 0; i < image.GetNumColorEntries(); ++i) {
      const unsigned v = random();
      table[i] = RGBQUAD{static_cast<BYTE>(v), static_cast<BYTE>(v >> 8), static_cast<BYTE>(v >> 16), 0};
    }
  }
}

// The colour a pixel shows on a 32-bit surface, as 0x00RRGGBB stored
// (blue in the low byte). 5-bit channels widen by repeating their top bits.
DWORD Shown(QZCImageData& image, int x, int y) {
  // Bits 10 to 14 are red, 5 to 9 green and 0 to 4 blue. Widening maps 31 to 248 | 7 = 255 and 16
  // to 128 | 4 = 132, so a full channel stays full; v = 0x7C00 gives 0x00FF0000.
  if (image.GetBitsPerPixel() == 16) {
    const unsigned char* p = image.GetBits(x, y);
    const unsigned v = p[0] | (p[1] << 8);
    auto widen = [](unsigned c) { return (c << 3) | (c >> 2); };
    return (widen((v >> 10) & 31) << 16) | (widen((v >> 5) & 31) << 8) | widen(v & 31);
  }
  // Red and blue change places and the fourth byte is dropped: 0x00332211 from the picture becomes
  // 0x00112233 on the surface.
  const DWORD c = image.GetColorFromPixel(x, y);  // 0xAABBGGRR
  return ((c & 0xFF) << 16) | (c & 0xFF00) | ((c >> 16) & 0xFF);
}

// What a 32-bit pixel keeps of its fourth byte on a 32-bit surface: all of
// it for 32-bit pictures copied as stored, nothing for other depths.
DWORD Stored(QZCImageData& image, int x, int y) {
  DWORD v = Shown(image, x, y);
  // The alpha is read from the pixel's own bytes because Shown has already masked it off.
  if (image.GetBitsPerPixel() == 32) v |= static_cast<DWORD>(image.GetBits(x, y)[3]) << 24;
  return v;
}

// Size and depth must agree first, since the loop below uses a's dimensions to index both
// pictures. Colour tables are not looked at; SameTable compares those.
bool SamePixels(QZCImageData& a, QZCImageData& b) {
  if (a.GetWidth() != b.GetWidth() || a.GetHeight() != b.GetHeight() || a.GetBitsPerPixel() != b.GetBitsPerPixel())
    return false;
  for (int y = 0; y < a.GetHeight(); ++y) {
    // Compare the pixels' bits, not the row padding.
    const size_t bits = static_cast<size_t>(a.GetWidth()) * a.GetBitsPerPixel();
    // Each picture steps by its own line length, so the two need not pad their rows alike.
    const unsigned char* ra = a.GetBits() + static_cast<size_t>(y) * a.GetBytesPerLine();
    const unsigned char* rb = b.GetBits() + static_cast<size_t>(y) * b.GetBytesPerLine();
    // Whole bytes are compared first, then the bits left over. Seven pixels at 4 bits make 28
    // bits: 3 bytes here and 4 bits below.
    if (std::memcmp(ra, rb, bits / 8) != 0) return false;
    if (bits % 8 != 0) {
      // The leftmost pixel sits in the highest bits, so the mask keeps the top ones: 4 bits left
      // over give 0xF0, a single 1-bit pixel gives 0x80.
      const unsigned char mask = static_cast<unsigned char>(0xFF << (8 - bits % 8));
      if ((ra[bits / 8] & mask) != (rb[bits / 8] & mask)) return false;
    }
  }
  return true;
}

bool SameTable(QZCImageData& a, QZCImageData& b) {
  // The sizes, in bytes, are compared before the contents so that memcmp stays inside both tables.
  // Reserved bytes count too, so a table with a non-zero one differs from its re-imported copy.
  return a.GetColorTableSize() == b.GetColorTableSize() &&
         std::memcmp(a.GetColorTable(), b.GetColorTable(), static_cast<size_t>(a.GetColorTableSize())) == 0;
}

// ---------------------------------------------------------------------------
// Drawing.

TEST_F(ImageGdi, DrawShowsEveryPixelAtEveryDepth) {
  for (int bpp : kDepths) {
    // The widths cover a single pixel, a row that ends inside a byte at 1 and 4 bits, and one that
    // at 1 bit runs one pixel past 32 bits.
    for (int w : {1, 7, 33}) {
      SCOPED_TRACE(testing::Message() << bpp << " bits, width " << w);
      QZCImageData image;
      Randomise(image, w, 5, bpp, static_cast<unsigned>(bpp * 100 + w));
      Canvas canvas(40, 8);
      // The background has a non-zero fourth byte, so a pixel that was never drawn cannot pass for
      // one drawn from a picture without alpha, whose fourth byte must be 0.
      canvas.Fill32(0xEEEEEEEE);
      // The answer is the number of scan lines, here the picture's height of 5.
      EXPECT_EQ(image.Draw(canvas.dc(), 2, 1, w, 5, 0, 0, COLORONCOLOR, SRCCOPY), 5);
      for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 40; ++x) {
          // The picture lands at (2, 1). Even at width 33 it ends at column 34 of 40, which leaves
          // a border on every side to show stray writes.
          const bool inside = x >= 2 && x < 2 + w && y >= 1 && y < 6;
          ASSERT_EQ(canvas.Pixel32(x, y), inside ? Stored(image, x - 2, y - 1) : 0xEEEEEEEEu) << x << "," << y;
        }
    }
  }
}

// A 100-row picture whose row y is the colour y + 1 (as stored).
void Rows(QZCImageData& image, int height = 100) {
  // The + 1 keeps row 0 apart from a canvas cleared to 0. The row number goes into the blue byte,
  // so heights above 255 would no longer give each row its own colour.
  ASSERT_TRUE(image.Create(3, height, 24));
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < 3; ++x) image.SetColorForPixel(x, y, static_cast<DWORD>(RGB(0, 0, y + 1)));
}

TEST_F(ImageGdi, SourceRectanglesNameTheSameRowsInEveryDrawingCall) {
  // The top 10 rows, or rows 40 to 49, reach the DC the same way through
  // the unscaled copy, the stretch and the see-through drawing.
  QZCImageData image;
  Rows(image);
  // 90 is the last start from which 10 rows still fit in the 100. A top-down and a bottom-up
  // reading of the source rectangle would pick different rows at 0 and 90.
  for (int sy : {0, 40, 90}) {
    for (int call = 0; call < 3; ++call) {
      SCOPED_TRACE(testing::Message() << "source y " << sy << " call " << call);
      // 21 rows leave one below the 20 that the stretch fills, so there is always a row that must
      // stay 0.
      Canvas canvas(6, 21);
      canvas.Fill32(0);
      if (call == 0) {
        // The expected answer is 100, the height of the whole picture, although only 10 rows are
        // drawn; the stretch answers the same.
        EXPECT_EQ(image.Draw(canvas.dc(), 0, 0, 3, 10, 0, sy, COLORONCOLOR, SRCCOPY), 100);
      } else if (call == 1) {
        EXPECT_EQ(image.Stretch(canvas.dc(), 0, 0, 6, 20, 0, sy, 3, 10, COLORONCOLOR, SRCCOPY), 100);
      } else {
        // The key is white, which the picture does not contain, and a 24-bit picture is drawn as
        // it is, so this call must match the plain copy.
        EXPECT_TRUE(image.DrawSemiTransparent(canvas.dc(), 0, 0, 3, 10, 0, sy, 0x00FFFFFF));
      }
      const int scale = call == 1 ? 2 : 1;
      // When stretched, two canvas rows share one source row: with sy = 40, canvas row 13 shows
      // source row 46, whose colour is 47.
      for (int y = 0; y < 10 * scale; ++y) ASSERT_EQ(canvas.Pixel32(0, y), static_cast<DWORD>(sy + y / scale + 1)) << y;
      EXPECT_EQ(canvas.Pixel32(0, 10 * scale), 0u);
    }
  }
}

TEST_F(ImageGdi, DrawIgnoresTheRasterOperationAndStretchUsesIt) {
  QZCImageData image;
  Randomise(image, 4, 4, 24, 7);
  struct Case {
    const char* name;
    bool stretch;
    DWORD rop;
  };
  const Case cases[] = {{"Draw DSTINVERT", false, DSTINVERT}, {"Draw SRCAND", false, SRCAND},
                        {"Stretch SRCAND", true, SRCAND},     {"Stretch SRCPAINT", true, SRCPAINT}};
  for (const Case& c : cases) {
    Canvas canvas(8, 8);
    // Mid grey has just the top bit of each channel set, so AND, OR and a plain copy are easy to
    // tell apart: a source byte 0x35 gives 0x00, 0xB5 and 0x35.
    canvas.Fill32(0x00808080);
    const int w = c.stretch ? 8 : 4;
    // All four cases go through Stretch. What separates them is the size: 4 x 4 onto 4 x 4 takes
    // the unscaled path, where the operation has no effect, and 4 x 4 onto 8 x 8 applies it.
    image.Stretch(canvas.dc(), 0, 0, w, w, 0, 0, 4, 4, COLORONCOLOR, c.rop);
    for (int y = 0; y < w; ++y)
      for (int x = 0; x < w; ++x) {
        const int s = c.stretch ? 2 : 1;
        DWORD expected = Shown(image, x / s, y / s);
        // In the unscaled cases the expected colour stays the picture's own, even for DSTINVERT,
        // which as a real raster operation would ignore the source altogether.
        if (c.stretch) expected = c.rop == SRCAND ? (expected & 0x00808080) : (expected | 0x00808080);
        ASSERT_EQ(canvas.Pixel32(x, y), expected) << c.name << " " << x << "," << y;
      }
  }
}

TEST_F(ImageGdi, DrawingWithoutAPictureOrDcTouchesNothing) {
  QZCImageData empty, image;
  Randomise(image, 2, 2, 8, 3);
  Canvas canvas(4, 4);
  canvas.Fill32(0x12345678);
  // The calls that count scan lines answer -1 for a missing picture or a null DC, which keeps this
  // apart from the 0 that GDI itself gives on failure; the see-through calls can only answer
  // false.
  EXPECT_EQ(empty.Stretch(canvas.dc(), 0, 0, 4, 4, 0, 0, 2, 2, COLORONCOLOR, SRCCOPY), -1);
  EXPECT_EQ(empty.Draw(canvas.dc(), 0, 0, 2, 2, 0, 0, COLORONCOLOR, SRCCOPY), -1);
  EXPECT_EQ(empty.DrawDithered(canvas.dc(), 0, 0, 2, 2, 0, 0), -1);
  EXPECT_FALSE(empty.DrawTransparent(canvas.dc(), 0, 0, 2, 2, 0, 0, 0));
  EXPECT_FALSE(empty.DrawSemiTransparent(canvas.dc(), 0, 0, 2, 2, 0, 0, 0));
  EXPECT_EQ(image.Stretch(nullptr, 0, 0, 4, 4, 0, 0, 2, 2, COLORONCOLOR, SRCCOPY), -1);
  EXPECT_FALSE(image.DrawTransparent(nullptr, 0, 0, 2, 2, 0, 0, 0));
  EXPECT_FALSE(image.DrawSemiTransparent(nullptr, 0, 0, 2, 2, 0, 0, 0));
  // BLACKONWHITE is the mode a new DC starts with, so finding it here shows that the refused calls
  // left the stretch mode alone.
  EXPECT_EQ(GetStretchBltMode(canvas.dc()), BLACKONWHITE);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x) ASSERT_EQ(canvas.Pixel32(x, y), 0x12345678u);
  // A DC that is not one answers GDI's failure, 0.
  int local = 0;
  // The handle is not null and the picture is loaded, so the call gets past the -1 checks and the
  // refusal comes from GDI.
  EXPECT_EQ(image.Draw(reinterpret_cast<HDC>(&local), 0, 0, 2, 2, 0, 0, COLORONCOLOR, SRCCOPY), 0);
}

TEST_F(ImageGdi, StretchGivesTheCallerBackItsModeAndPalette) {
  LOGPALETTE lp = {0x300, 1, {{1, 2, 3, 0}}};
  HPALETTE mine = CreatePalette(&lp);
  QZCImageData indexed, direct;
  Randomise(indexed, 4, 4, 8, 11);
  Randomise(direct, 4, 4, 24, 12);
  // An indexed and a direct-colour picture are both tried, because only the first has a colour
  // table from which a palette could be made and selected.
  for (QZCImageData* image : {&indexed, &direct}) {
    Canvas canvas(8, 8);
    // WHITEONBLACK is neither the DC's starting mode nor the HALFTONE passed below, so a mode that
    // was left behind or merely reset to the default would show.
    SetStretchBltMode(canvas.dc(), WHITEONBLACK);
    HPALETTE stock = SelectPalette(canvas.dc(), mine, FALSE);
    EXPECT_EQ(image->Stretch(canvas.dc(), 0, 0, 8, 8, 0, 0, 4, 4, HALFTONE, SRCCOPY), 4);
    // DrawDithered comes after Stretch on the same DC, so the two checks that follow cover the
    // state both calls leave.
    EXPECT_EQ(image->DrawDithered(canvas.dc(), 0, 0, 4, 4, 0, 0), 4);
    EXPECT_EQ(GetStretchBltMode(canvas.dc()), WHITEONBLACK);
    EXPECT_EQ(GetCurrentObject(canvas.dc(), OBJ_PAL), mine);
    // The test's palette must be out of the DC before the canvas goes and before it is deleted
    // after the loop.
    SelectPalette(canvas.dc(), stock, FALSE);
  }
  // The caller's palette must still exist: the drawing may deselect it for a while but does not
  // own it.
  EXPECT_EQ(GetObjectType(mine), static_cast<DWORD>(OBJ_PAL));
  DeleteObject(mine);
}

TEST_F(ImageGdi, DrawTransparentLeavesTheKeyColourOut) {
  struct Case {
    int bpp;
    bool keyPresent;
    bool alpha;  // 32 bits: random fourth bytes, which the key ignores
  };
  const Case cases[] = {{8, true, false},  {8, false, false}, {24, true, false}, {24, false, false},
                        {32, true, false}, {32, false, false}, {32, true, true},  {32, false, true},
                        {16, true, false}, {4, true, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.bpp << " bits, key " << (c.keyPresent ? "present" : "absent")
                                    << (c.alpha ? ", with alpha" : ""));
    QZCImageData image;
    Randomise(image, 9, 6, c.bpp, static_cast<unsigned>(c.bpp), c.alpha);
    // The key: the colour of pixel (2, 1) as the device shows it, copied to
    // a few more pixels; or a colour the picture does not have.
    const DWORD shown = Shown(image, 2, 1);
    // The key is a COLORREF with red in the low byte, while Shown has blue there, so the outer
    // bytes are swapped: 0x00112233 becomes 0x00332211.
    DWORD key = ((shown >> 16) & 0xFF) | (shown & 0xFF00) | ((shown & 0xFF) << 16);
    if (c.bpp <= 8) {
      const int index = image.GetIndexFromPixel(2, 1);
      // For indexed pictures the colour argument is a table index, so the three pixels get the
      // same entry as (2, 1) and hence the same colour.
      for (int x = 5; x < 8; ++x) image.SetColorForPixel(x, 3, index);
    } else {
      const int bytes = c.bpp / 8;
      // The stored pixel is copied byte for byte, alpha included. With alpha the fourth bytes then
      // become 0x7F, 0xBF and 0xFF for x = 5, 6 and 7, so the key has to match on colour alone.
      for (int x = 5; x < 8; ++x) std::memcpy(image.GetBits(x, 3), image.GetBits(2, 1), bytes);
      // Copies of the key colour under other alpha values, opaque among them.
      if (c.alpha)
        for (int x = 5; x < 8; ++x) image.GetBits(x, 3)[3] = static_cast<unsigned char>(0x7F + 0x40 * (x - 5));
    }
    if (!c.keyPresent) {
      // As a COLORREF this is red 3, green 2, blue 1, which Shown reports as 0x00030201; hence the
      // reversed constant in the search below.
      key = 0x00010203;
      bool found = false;
      for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 9; ++x) found = found || Shown(image, x, y) == 0x00030201u;
      // The seed could happen to produce the absent key, which would make the expected count of 0
      // wrong, so its absence is checked first.
      ASSERT_FALSE(found);
    }
    Canvas canvas(12, 8);
    std::mt19937 random(99);
    std::vector<DWORD> before(12 * 8);
    // Pixel32 gives a reference, so one random value goes to the canvas and to the saved copy
    // together. The fourth byte is cleared to make whole pixels comparable later.
    for (int i = 0; i < 12 * 8; ++i) before[i] = canvas.Pixel32(i % 12, i / 12) = random() & 0x00FFFFFF;
    // GDI uses the text and background colours when it converts between monochrome and colour
    // bitmaps, as drawing through a mask does. Unusual values make a forgotten restore visible.
    SetTextColor(canvas.dc(), RGB(1, 2, 3));
    SetBkColor(canvas.dc(), RGB(4, 5, 6));

    // The source starts at (1, 1) and the destination at (2, 1), so canvas (x, y) shows picture (x
    // - 1, y). The 7 x 5 area takes source columns 1 to 7 and rows 1 to 5, which holds all four
    // key pixels.
    EXPECT_TRUE(image.DrawTransparent(canvas.dc(), 2, 1, 7, 5, 1, 1, key));
    int kept = 0;
    for (int y = 0; y < 8; ++y)
      for (int x = 0; x < 12; ++x) {
        DWORD expected = before[y * 12 + x];
        if (x >= 2 && x < 9 && y >= 1 && y < 6) {
          // The picture is shifted one column against the canvas but not in y, because both
          // rectangles start at row 1.
          const DWORD picture = Shown(image, x - 1, y);
          const DWORD keyShown = ((key & 0xFF) << 16) | (key & 0xFF00) | ((key >> 16) & 0xFF);
          if (picture != keyShown) expected = picture;
          else ++kept;
        }
        // The fourth byte of a drawn pixel with alpha is the picture's; only
        // the colour is compared.
        const DWORD colour = c.alpha ? 0x00FFFFFFu : 0xFFFFFFFFu;
        ASSERT_EQ(canvas.Pixel32(x, y) & colour, expected) << x << "," << y;
      }
    // The four key pixels placed in the drawn area, and any the random
    // picture has of its own.
    if (c.keyPresent) {
      // (2, 1) and the three copies in row 3 make 4. It is a lower bound because random pixels,
      // above all at 4 bits, can repeat the key colour.
      EXPECT_GE(kept, 4);
    } else {
      EXPECT_EQ(kept, 0);
    }
    EXPECT_EQ(GetTextColor(canvas.dc()), RGB(1, 2, 3));
    EXPECT_EQ(GetBkColor(canvas.dc()), RGB(4, 5, 6));
  }
}

TEST_F(ImageGdi, DrawTransparentAnswersFalseWhenAnyStepFails) {
  // Each object the drawing makes for itself is made to fail in turn; every
  // such call answers false and leaves no object behind.
  QZCImageData image;
  Randomise(image, 4, 4, 8, 5);
  Canvas canvas(4, 4);
  int failures = 0;
  // skip is the number of creations let through before one fails. The loop ends at the first call
  // that succeeds, so failures ends up as the number of objects one drawing creates.
  for (int skip = 0;; ++skip) {
    QZFailGdiObjectAfter(skip);
    // The count is taken for each attempt, so a leak is reported against the creation that failed
    // and not as a total at the end.
    const long count = QZGetLiveGdiObjectCount();
    const bool drawn = image.DrawTransparent(canvas.dc(), 0, 0, 4, 4, 0, 0, 0);
    // Injection is switched off before anything else runs, so that the checks and the next round
    // do not meet a leftover failure.
    QZFailGdiObjectAfter(-1);
    EXPECT_EQ(QZGetLiveGdiObjectCount(), count) << "creation " << skip;
    // Success at skip = 7 means that creations 0 to 6 each failed once and each made the drawing
    // answer false.
    if (drawn) break;
    ++failures;
    // Without a bound, a drawing that never succeeds would loop for ever.
    ASSERT_LT(skip, 20);
  }
  // The image DC, the screen DC and the bitmap of GetBitmap, the mask and
  // copy DCs and their two bitmaps.
  EXPECT_EQ(failures, 7);
}

TEST_F(ImageGdi, DrawSemiTransparentLetsTheKeyColourShowThrough) {
  struct Case {
    int bpp;
    DWORD key;  // 0xBBGGRR
  };
  const Case cases[] = {{8, 0x00FFFFFF}, {8, 0x000000FF}, {4, 0x00808080}, {24, 0x00FFFFFF}, {32, 0x000000FF}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.bpp << " bits, key " << std::hex << c.key);
    QZCImageData image;
    Randomise(image, 6, 4, c.bpp, 31, false);
    if (c.bpp <= 8) {
      // Entry 1 becomes the key and the whole of row 2 uses it, so at least six pixels show the
      // key colour whatever the random data holds.
      image.SetColorForIndex(1, c.key);
      for (int x = 0; x < 6; ++x) image.SetColorForPixel(x, 2, 1);
    }
    // Pictures without a table give an empty vector, which the checks below use to skip the
    // comparison.
    std::vector<unsigned char> table(image.GetColorTable() != nullptr ? image.GetColorTableSize() : 0);
    if (!table.empty()) std::memcpy(table.data(), image.GetColorTable(), table.size());
    Canvas canvas(6, 4);
    std::mt19937 random(5);
    std::vector<DWORD> before(24);
    for (int i = 0; i < 24; ++i) before[i] = canvas.Pixel32(i % 6, i / 6) = random() & 0x00FFFFFF;

    // The table is saved before this call and compared after it, because the see-through effect
    // may change entries only for the time of the drawing.
    EXPECT_TRUE(image.DrawSemiTransparent(canvas.dc(), 0, 0, 6, 4, 0, 0, c.key));
    // The key is turned into the canvas's byte order for the AND below. Key 0x000000FF, red,
    // becomes 0x00FF0000, so a destination of 0x00123456 shows 0x00120000; a white key leaves the
    // destination as it was.
    const DWORD keyShown = ((c.key & 0xFF) << 16) | (c.key & 0xFF00) | ((c.key >> 16) & 0xFF);
    for (int y = 0; y < 4; ++y)
      for (int x = 0; x < 6; ++x) {
        const DWORD picture = Shown(image, x, y);
        // Deeper pictures are drawn as they are; indexed ones show the
        // destination ANDed with the key where the key colour is.
        const DWORD expected = (c.bpp <= 8 && picture == keyShown) ? (before[y * 6 + x] & keyShown) : picture;
        ASSERT_EQ(canvas.Pixel32(x, y) & 0x00FFFFFF, expected) << x << "," << y;
      }
    if (!table.empty()) {
      EXPECT_EQ(std::memcmp(table.data(), image.GetColorTable(), table.size()), 0) << "table restored";
    }
    // Here the DC is expected to be left in COLORONCOLOR and not in its starting mode, unlike
    // after Stretch, which gives the caller's mode back. Code that goes on to use the DC has to
    // allow for that.
    EXPECT_EQ(GetStretchBltMode(canvas.dc()), COLORONCOLOR);
  }
}

// ---------------------------------------------------------------------------
// Capture.

TEST_F(ImageGdi, FromDcCopiesEqualSizesAndStretchesOthers) {
  Canvas canvas(16, 12);
  std::mt19937 random(17);
  // All four bytes are random, so the comparison below also proves that the capture carries the
  // fourth byte.
  for (int y = 0; y < 12; ++y)
    for (int x = 0; x < 16; ++x) canvas.Pixel32(x, y) = random();
  struct Case {
    int w, h, sx, sy, sw, sh;
  };
  // Two cases of equal size, one at half size and one at double size. Width and height scale alike
  // in each, which lets the expected value be chosen by width alone.
  const Case cases[] = {{6, 4, 1, 2, 6, 4}, {16, 12, 0, 0, 16, 12}, {4, 3, 2, 2, 8, 6}, {16, 12, 4, 3, 8, 6}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << " from " << c.sw << "x" << c.sh);
    QZCImageData image;
    ASSERT_TRUE(image.FromDC(canvas.dc(), c.w, c.h, c.sx, c.sy, c.sw, c.sh, SRCCOPY));
    ASSERT_EQ(image.GetBitsPerPixel(), 32);
    ASSERT_EQ(image.GetWidth(), c.w);
    ASSERT_EQ(image.GetHeight(), c.h);
    // Rows of 32-bit pixels need no padding, so the size is exactly 4 bytes a pixel.
    EXPECT_EQ(image.GetBitmapInfoHeader()->biSizeImage, static_cast<DWORD>(4 * c.w * c.h));
    // A negative height marks a top-down picture: row 0 of the bits is the top row of the captured
    // area.
    EXPECT_LT(image.GetBitmapInfoHeader()->biHeight, 0);
    for (int y = 0; y < c.h; ++y)
      for (int x = 0; x < c.w; ++x) {
        DWORD expected;
        if (c.w == c.sw) {
          expected = canvas.Pixel32(c.sx + x, c.sy + y);
        } else if (c.w < c.sw) {
          // Halving in the memory DC's BLACKONWHITE mode ANDs 2 x 2 blocks.
          expected = 0xFFFFFFFF;
          // For the 4 x 3 case, pixel (1, 0) is the AND of canvas columns 4 and 5 in rows 2 and 3.
          for (int dy = 0; dy < 2; ++dy)
            for (int dx = 0; dx < 2; ++dx) expected &= canvas.Pixel32(c.sx + 2 * x + dx, c.sy + 2 * y + dy);
        } else {
          // When doubling, two neighbours share one source pixel: x = 4 and x = 5 both read canvas
          // column 4 + 2 = 6.
          expected = canvas.Pixel32(c.sx + x / 2, c.sy + y / 2);
        }
        DWORD got;
        // The bytes are copied out because the pixel buffer is an array of unsigned char and
        // should not be read through a DWORD pointer.
        std::memcpy(&got, image.GetBits(x, y), 4);
        ASSERT_EQ(got, expected) << x << "," << y;
      }
  }
}

TEST_F(ImageGdi, FromDcTakesTheDevicesDepth) {
  // An 8-bit DIB section gives an 8-bit picture with its colours; the screen
  // a 32-bit one; an empty size the 1 x 1 monochrome bitmap.
  Info info = MakeInfo(5, 3, 8);
  for (int i = 0; i < 256; ++i) info.colors[i] = RGBQUAD{static_cast<BYTE>(i), static_cast<BYTE>(255 - i), 7, 0};
  Canvas section(info);
  // Each pixel holds its own index, 0 to 24, so a swapped row or a shifted column changes the
  // result.
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 5; ++x) section.Row(y)[x] = static_cast<unsigned char>(10 * y + x);
  QZCImageData image;
  ASSERT_TRUE(image.FromDC(section.dc(), 5, 3, 0, 0, 5, 3, SRCCOPY));
  EXPECT_EQ(image.GetBitsPerPixel(), 8);
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 5; ++x) EXPECT_EQ(image.GetIndexFromPixel(x, y), 10 * y + x);
  EXPECT_EQ(std::memcmp(image.GetColorTable(), info.colors, 256 * 4), 0);

  HDC screen = GetDC(nullptr);
  // The same image object is used for all three captures, so each must replace the depth, size and
  // table of the one before.
  ASSERT_TRUE(image.FromDC(screen, 16, 16, 0, 0, 16, 16, SRCCOPY));
  EXPECT_EQ(image.GetBitsPerPixel(), 32);
  EXPECT_EQ(image.GetBitmapInfoHeader()->biSizeImage, 4u * 16 * 16);
  // A size of 0 is accepted, unlike the negative ones. CreateCompatibleBitmap answers it with a 1
  // x 1 monochrome bitmap, and the picture takes its size and depth from that.
  ASSERT_TRUE(image.FromDC(screen, 0, 0, 0, 0, 0, 0, SRCCOPY));
  EXPECT_EQ(image.GetWidth(), 1);
  EXPECT_EQ(image.GetBitsPerPixel(), 1);
  ReleaseDC(nullptr, screen);
}

TEST_F(ImageGdi, FromDcFailuresEmptyThePictureAndSayWhy) {
  Canvas canvas(4, 4);
  QZCImageData image;
  Randomise(image, 3, 3, 24, 1);
  // Refused arguments keep the picture.
  EXPECT_FALSE(image.FromDC(nullptr, 2, 2, 0, 0, 2, 2, SRCCOPY));
  // Each row is width, height, source width and source height, with one of them negative, so every
  // check is reached on its own.
  const int bad[][4] = {{-1, 2, 2, 2}, {2, -1, 2, 2}, {2, 2, -1, 2}, {2, 2, 2, -1}};
  for (const auto& b : bad) EXPECT_FALSE(image.FromDC(canvas.dc(), b[0], b[1], 0, 0, b[2], b[3], SRCCOPY));
  // The width is still 3 after five refusals: bad arguments are turned away before the old picture
  // is given up.
  EXPECT_EQ(image.GetWidth(), 3);
  // The two objects FromDC makes, made to fail in turn.
  const char* messages[] = {"Can't create compatible dc.\n", "Can't create compatible bitmap.\n"};
  // The order of the messages follows the order of creation, the DC first and then the bitmap, so
  // skip serves as the index of the expected text.
  for (int skip = 0; skip < 2; ++skip) {
    // The previous round emptied the picture; without filling it again, the IsLoaded check would
    // prove nothing.
    Randomise(image, 3, 3, 24, 1);
    DebugCapture debug;
    QZFailGdiObjectAfter(skip);
    EXPECT_FALSE(image.FromDC(canvas.dc(), 2, 2, 0, 0, 2, 2, SRCCOPY)) << skip;
    QZFailGdiObjectAfter(-1);
    EXPECT_FALSE(image.IsLoaded()) << skip;
    EXPECT_EQ(debug.Calls(), std::vector<std::string>{messages[skip]});
  }
  // With two creations let through and only two made, the failure is never reached and the capture
  // succeeds.
  QZFailGdiObjectAfter(2);  // nothing after the bitmap is made
  EXPECT_TRUE(image.FromDC(canvas.dc(), 2, 2, 0, 0, 2, 2, SRCCOPY));
}

TEST_F(ImageGdi, FromHandleReadsBitmapsAtTheirDepth) {
  // A device bitmap made by GetBitmap: 32 bits, the same colours.
  QZCImageData source;
  Randomise(source, 7, 5, 8, 21);
  HBITMAP ddb = source.GetBitmap();
  ASSERT_NE(ddb, nullptr);
  QZCImageData image;
  ASSERT_TRUE(image.FromHandle(ddb));
  EXPECT_EQ(image.GetBitsPerPixel(), 32);
  // Stored includes the fourth byte and Shown leaves it 0, so this also requires the device bitmap
  // to come back with a fourth byte of 0.
  for (int y = 0; y < 5; ++y)
    for (int x = 0; x < 7; ++x) ASSERT_EQ(Stored(image, x, y), Shown(source, x, y)) << x << "," << y;
  DeleteObject(ddb);

  // A monochrome bitmap: 1 bit with a black and white table.
  const BYTE rows[4] = {0xA0, 0x00, 0x50, 0x00};
  // Rows of a CreateBitmap bitmap are padded to 2 bytes, so row 0 is 0xA0 0x00 and row 1 is 0x50
  // 0x00. The top four bits, 1010 and 0101, are the pixels.
  HBITMAP mono = CreateBitmap(4, 2, 1, 1, rows);
  ASSERT_TRUE(image.FromHandle(mono));
  EXPECT_EQ(image.GetBitsPerPixel(), 1);
  EXPECT_EQ(image.GetColorFromIndex(0), 0x00000000u);
  EXPECT_EQ(image.GetColorFromIndex(1), 0x00FFFFFFu);
  const int expected[2][4] = {{1, 0, 1, 0}, {0, 1, 0, 1}};
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 4; ++x) EXPECT_EQ(image.GetIndexFromPixel(x, y), expected[y][x]);
  DeleteObject(mono);

  // A 4-bit DIB section, read while it is selected into a DC; it is left
  // as it was.
  Info info = MakeInfo(3, 2, 4);
  for (int i = 0; i < 16; ++i) info.colors[i] = RGBQUAD{static_cast<BYTE>(i * 16), 1, 2, 0};
  Canvas section(info);
  // Two pixels share a byte with the left one in the high half: 0x12 gives indices 1 and 2, and
  // 0xF0 in the second byte of row 1 makes pixel (2, 1) index 15.
  section.Row(0)[0] = 0x12;
  section.Row(1)[1] = 0xF0;
  ASSERT_TRUE(image.FromHandle(section.bitmap()));
  EXPECT_EQ(image.GetBitsPerPixel(), 4);
  EXPECT_EQ(image.GetIndexFromPixel(0, 0), 1);
  EXPECT_EQ(image.GetIndexFromPixel(1, 0), 2);
  EXPECT_EQ(image.GetIndexFromPixel(2, 1), 15);
  EXPECT_EQ(std::memcmp(image.GetColorTable(), info.colors, 64), 0);
  EXPECT_EQ(section.Row(0)[0], 0x12);
}

TEST_F(ImageGdi, FromHandleFailuresEmptyThePicture) {
  QZCImageData image;
  Randomise(image, 3, 3, 24, 1);
  // A null handle is refused before the picture is touched, whereas the failures below come after
  // it has been given up.
  EXPECT_FALSE(image.FromHandle(nullptr));
  EXPECT_TRUE(image.IsLoaded()) << "a null handle keeps the picture";

  // A handle that is not a bitmap: GetObjectW describes a palette in two
  // bytes, which gives no sizes.
  LOGPALETTE lp = {0x300, 1, {{1, 2, 3, 0}}};
  HPALETTE palette = CreatePalette(&lp);
  HBITMAP bitmap = CreateBitmap(2, 2, 1, 1, nullptr);
  struct Case {
    HBITMAP handle;
    int skip;  // which creation fails, -1 none
    const char* message;
  };
  // The first case fails with no injection because the object is of the wrong kind; the second is
  // a real bitmap for which the first creation is made to fail.
  const Case cases[] = {
      {reinterpret_cast<HBITMAP>(palette), -1, "Unable to get image information.\n"},
      {bitmap, 0, "Can't retrieve handle to device context.\n"},
  };
  for (const Case& c : cases) {
    Randomise(image, 3, 3, 24, 1);
    DebugCapture debug;
    QZFailGdiObjectAfter(c.skip);
    EXPECT_FALSE(image.FromHandle(c.handle));
    QZFailGdiObjectAfter(-1);
    EXPECT_FALSE(image.IsLoaded());
    EXPECT_EQ(debug.Calls(), std::vector<std::string>{c.message});
  }
  // The palette was only passed in as a wrong handle; the failing import must not have deleted it.
  EXPECT_EQ(GetObjectType(palette), static_cast<DWORD>(OBJ_PAL));
  DeleteObject(palette);
  DeleteObject(bitmap);
}

// ---------------------------------------------------------------------------
// Packed DIBs.

// A packed DIB in a new global block: header, table (or masks), pixels.
HGLOBAL Pack(const void* header, size_t headerBytes, const void* table, size_t tableBytes, const void* pixels,
             size_t pixelBytes, UINT flags = GMEM_FIXED) {
  // The parts lie end to end with no gap, as a packed DIB requires. The caller owns the block and
  // frees it with GlobalFree.
  HGLOBAL block = GlobalAlloc(flags, headerBytes + tableBytes + pixelBytes);
  // GlobalLock works for both kinds of block: for a fixed one it gives the same address, for a
  // moveable one it pins the block and counts the lock.
  auto* p = static_cast<unsigned char*>(GlobalLock(block));
  std::memcpy(p, header, headerBytes);
  if (tableBytes > 0) std::memcpy(p + headerBytes, table, tableBytes);
  if (pixelBytes > 0) std::memcpy(p + headerBytes + tableBytes, pixels, pixelBytes);
  // The lock is given back so that a moveable block reaches the code under test with a lock count
  // of 0.
  GlobalUnlock(block);
  return block;
}

TEST_F(ImageGdi, GetDibThenFromDibGivesThePictureBack) {
  for (int bpp : kDepths) {
    for (int w : {1, 7, 33}) {
      SCOPED_TRACE(testing::Message() << bpp << " bits, width " << w);
      QZCImageData source, back;
      Randomise(source, w, 4, bpp, static_cast<unsigned>(bpp + w));
      if (bpp <= 8) source.GetColorTable()[0].rgbReserved = 0x77;  // not carried back
      void* dib = source.GetDIB();
      ASSERT_NE(dib, nullptr);
      // The result is read directly without GlobalLock, which relies on GetDIB giving a fixed
      // block, whose handle is its address.
      const auto* h = static_cast<const BITMAPINFOHEADER*>(dib);
      const int entries = source.GetNumColorEntries();
      // Nothing may be missing or extra. At 8 bits and width 7, rows take 8 bytes, so the block is
      // 40 + 1024 + 32 = 1096 bytes.
      EXPECT_EQ(GlobalSize(dib), 40u + 4u * static_cast<unsigned>(entries) + static_cast<size_t>(source.GetImageSize()));
      EXPECT_EQ(h->biHeight, -4) << "top-down, like the picture";
      ASSERT_TRUE(back.FromDIB(dib));
      EXPECT_TRUE(SamePixels(source, back));
      if (bpp <= 8) {
        // The import clears reserved bytes, so the source's 0x77 has to go before the tables can
        // be equal byte for byte.
        source.GetColorTable()[0].rgbReserved = 0;
        EXPECT_TRUE(SameTable(source, back));
      }
      GlobalFree(dib);
    }
  }
  QZCImageData empty;
  EXPECT_EQ(empty.GetDIB(), nullptr);
}

// A used-colour count the header block cannot hold must not reach the DIB:
// a reader would skip that many entries and take pixels for colours.
TEST_F(ImageGdi, GetDibStatesOnlyTheEntriesItHolds) {
  // Counts above what the depth allows come down to 256 or 16, and a depth without a table states
  // 0. A count of 0, which means the full table, and a fitting one such as 12 are kept.
  struct Case {
    int bpp;
    DWORD used;
    DWORD expected;
  } cases[] = {{8, 300, 256}, {4, 40, 16}, {24, 5, 0}, {8, 0, 0}, {8, 12, 12}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.bpp << " bits, biClrUsed " << c.used);
    QZCImageData source;
    Randomise(source, 5, 3, c.bpp, 7u);
    // The header is altered in place after the picture is made, so the picture's table keeps its
    // full length while the header claims something else.
    source.GetBitmapInfoHeader()->biClrUsed = c.used;
    void* dib = source.GetDIB();
    ASSERT_NE(dib, nullptr);
    const auto* h = static_cast<const BITMAPINFOHEADER*>(dib);
    EXPECT_EQ(h->biClrUsed, c.expected);
    QZCImageData back;
    // Reading the DIB back checks that the stated count and the position of the pixels agree; if
    // not, the pixels would come back shifted.
    ASSERT_TRUE(back.FromDIB(dib));
    EXPECT_TRUE(SamePixels(source, back));
    GlobalFree(dib);
  }
}

TEST_F(ImageGdi, FromDibReadsBottomUpTopDownAndLargerHeaders) {
  // An 8-bit 3 x 2 DIB with a 3-entry table; stored row 0 holds 1 2 3.
  Info info = MakeInfo(3, 2, 8);
  info.h.biClrUsed = 3;
  const RGBQUAD table[3] = {{10, 20, 30, 0x55}, {40, 50, 60, 0x66}, {70, 80, 90, 0x77}};
  // Three 8-bit pixels are padded to 4 bytes. The padding is 0xEE, so reading the rows without it
  // would bring in a value no pixel has.
  const unsigned char pixels[8] = {1, 2, 0, 0xEE, 2, 0, 1, 0xEE};
  struct Case {
    const char* name;
    LONG height;
    DWORD headerBytes;
    DWORD sizeImage;
    int firstRow[3];
    int secondRow[3];
  };
  // Bottom-up storage puts the first stored row, 1 2 0, at the bottom of the picture. With a
  // stated image size of 4, just one row of 4 bytes is taken over and the second stays 0.
  const Case cases[] = {
      {"bottom-up", 2, 40, 0, {2, 0, 1}, {1, 2, 0}},
      {"top-down", -2, 40, 0, {1, 2, 0}, {2, 0, 1}},
      {"top-down, short biSizeImage", -2, 40, 4, {1, 2, 0}, {0, 0, 0}},
      {"V5 header, bottom-up", 2, 124, 0, {2, 0, 1}, {1, 2, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<unsigned char> header(c.headerBytes, 0);
    BITMAPINFOHEADER h = info.h;
    h.biSize = c.headerBytes;
    h.biHeight = c.height;
    h.biSizeImage = c.sizeImage;
    // Only the first 40 bytes are filled in and a longer header stays 0 after them. The reader has
    // to find the table through biSize, at byte 124 for the V5 case.
    std::memcpy(header.data(), &h, sizeof h);
    HGLOBAL block = Pack(header.data(), header.size(), table, sizeof table, pixels, sizeof pixels, GMEM_MOVEABLE);
    QZCImageData image;
    ASSERT_TRUE(image.FromDIB(block));
    EXPECT_EQ(GlobalUnlock(block), FALSE) << "the block is unlocked again";
    EXPECT_EQ(image.GetBitsPerPixel(), 8);
    for (int x = 0; x < 3; ++x) {
      EXPECT_EQ(image.GetIndexFromPixel(x, 0), c.firstRow[x]) << x;
      EXPECT_EQ(image.GetIndexFromPixel(x, 1), c.secondRow[x]) << x;
    }
    for (int i = 0; i < 3; ++i) {
      const RGBQUAD e = image.GetColorTable()[i];
      EXPECT_EQ(e.rgbBlue, table[i].rgbBlue);
      EXPECT_EQ(e.rgbRed, table[i].rgbRed);
      EXPECT_EQ(e.rgbReserved, 0) << "reserved bytes come in as 0";
    }
    GlobalFree(block);
  }

  // 32 bits with masks behind a 40-byte header: the pixels follow them.
  Info masked = MakeInfo(2, 1, 32, BI_BITFIELDS);
  const DWORD masks[3] = {0xFF0000, 0xFF00, 0xFF};
  const DWORD px[2] = {0x11223344, 0x55667788};
  // The three masks take 12 bytes between header and pixels. A reader that did not skip them would
  // give 0xFF0000 as the first pixel.
  HGLOBAL block = Pack(&masked.h, 40, masks, sizeof masks, px, sizeof px);
  QZCImageData image;
  ASSERT_TRUE(image.FromDIB(block));
  DWORD first;
  std::memcpy(&first, image.GetBits(0, 0), 4);
  EXPECT_EQ(first, 0x11223344u);
  GlobalFree(block);
}

TEST_F(ImageGdi, FromDibRefusesWhatItCannotLayOutOrWouldReadPast) {
  // A 4 x 4 picture at 8 bits needs a 1024-byte table and 16 bytes of pixels; the short cases fall
  // below one or the other.
  Info info = MakeInfo(4, 4, 8);
  std::vector<unsigned char> pixels(16, 1);
  std::vector<unsigned char> table(1024, 0);
  struct Case {
    const char* name;
    DWORD size;
    WORD bpp;
    DWORD compression;
    DWORD clrUsed;
    size_t tableBytes, pixelBytes;
  };
  // In the last case 300 entries would need 1200 bytes, more than the 1040 that follow the header,
  // so the count alone would send the reader past the end of the block.
  const Case cases[] = {
      {"run-length encoded", 40, 8, BI_RLE8, 0, 1024, 16},
      {"JPEG inside", 40, 0, BI_JPEG, 0, 0, 16},
      {"depth 0", 40, 0, BI_RGB, 0, 0, 16},
      {"core header", 12, 8, BI_RGB, 0, 1024, 16},
      {"pixels cut short", 40, 8, BI_RGB, 0, 1024, 15},
      {"table cut short", 40, 8, BI_RGB, 0, 1000, 0},
      {"biClrUsed past the block", 40, 8, BI_RGB, 300, 1024, 16},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    BITMAPINFOHEADER h = info.h;
    h.biSize = c.size;
    h.biBitCount = c.bpp;
    h.biCompression = c.compression;
    h.biClrUsed = c.clrUsed;
    // 40 bytes of header are always packed, even where biSize says 12, so the core header case is
    // refused for its stated size and not for a short block.
    HGLOBAL block = Pack(&h, sizeof h, table.data(), c.tableBytes, pixels.data(), c.pixelBytes);
    QZCImageData image;
    Randomise(image, 2, 2, 24, 3);
    EXPECT_FALSE(image.FromDIB(block));
    // The width of 2 shows that the checks run before the old picture is released, unlike the late
    // failures of FromDC and FromHandle, which leave it empty.
    EXPECT_EQ(image.GetWidth(), 2) << "the picture is kept";
    GlobalFree(block);
  }
  QZCImageData image;
  // The address of a local variable stands for a handle that no global allocation returned; it
  // must be refused, not read as a header.
  int local = 0;
  EXPECT_FALSE(image.FromDIB(nullptr));
  EXPECT_FALSE(image.FromDIB(&local)) << "not a global block";
}

TEST_F(ImageGdi, GetBitmapMakesAScreenBitmapOfThePicture) {
  QZCImageData image, empty;
  Randomise(image, 5, 3, 4, 8);
  HBITMAP bitmap = image.GetBitmap();
  ASSERT_NE(bitmap, nullptr);
  BITMAP bm = {};
  ASSERT_EQ(GetObjectW(bitmap, sizeof bm, &bm), static_cast<int>(sizeof bm));
  EXPECT_EQ(bm.bmBitsPixel, 32);
  EXPECT_EQ(bm.bmWidth, 5);
  EXPECT_EQ(bm.bmHeight, 3);
  HDC dc = CreateCompatibleDC(nullptr);
  // The bitmap is selected into a memory DC because GetPixel reads from a DC. It is taken out
  // again before the DC and the bitmap are deleted, since a selected bitmap must not be deleted.
  HGDIOBJ old = SelectObject(dc, bitmap);
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 5; ++x) {
      // GetPixel answers a COLORREF, the same byte order as GetColorFromPixel, so no swap is
      // needed and only the fourth byte is masked off.
      const DWORD c = image.GetColorFromPixel(x, y);
      EXPECT_EQ(GetPixel(dc, x, y), c & 0x00FFFFFF) << x << "," << y;
    }
  SelectObject(dc, old);
  DeleteDC(dc);
  DeleteObject(bitmap);
  EXPECT_EQ(empty.GetBitmap(), nullptr);
  QZFailNextGdiObjects(1);
  EXPECT_EQ(image.GetBitmap(), nullptr) << "no screen DC";
}

TEST_F(ImageGdi, PalettesRoundTripThroughTheColourTable) {
  QZCImageData image;
  Randomise(image, 2, 2, 8, 40);
  // Five used colours out of 256 must give a palette of five entries, not one as long as the
  // table.
  image.GetBitmapInfoHeader()->biClrUsed = 5;
  HPALETTE palette = image.GetPalette();
  ASSERT_NE(palette, nullptr);
  PALETTEENTRY entries[6] = {};
  // Six entries are asked for and five come back, which shows that the palette really ends there.
  ASSERT_EQ(GetPaletteEntries(palette, 0, 6, entries), 5u);
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(entries[i].peRed, image.GetColorTable()[i].rgbRed);
    EXPECT_EQ(entries[i].peFlags, 0);
  }
  QZCImageData other;
  ASSERT_TRUE(other.Create(2, 2, 8));
  entries[2].peFlags = 9;
  // LOGPALETTE itself has room for one entry, so the block is made larger to hold the three copied
  // below.
  LOGPALETTE* lp = static_cast<LOGPALETTE*>(std::malloc(sizeof(LOGPALETTE) + 4 * sizeof(PALETTEENTRY)));
  lp->palVersion = 0x300;
  lp->palNumEntries = 3;
  std::memcpy(lp->palPalEntry, entries, 3 * sizeof(PALETTEENTRY));
  HPALETTE three = CreatePalette(lp);
  // CreatePalette makes its own object from the description, so the memory can go at once.
  std::free(lp);
  EXPECT_TRUE(other.SetPalette(three));
  EXPECT_EQ(other.GetColorTable()[2].rgbRed, entries[2].peRed);
  EXPECT_EQ(other.GetColorTable()[2].rgbReserved, 9) << "flags become the reserved byte";
  // Create gives an 8-bit picture a grey ramp, so entry 3 has red 3; a palette of three entries
  // replaces 0 to 2 and leaves the rest.
  EXPECT_EQ(other.GetColorTable()[3].rgbRed, 3) << "entries past the palette keep their grey";
  // For a picture with a table a null palette is accepted; the 24-bit picture below has no table
  // to set and answers false to the same call.
  EXPECT_TRUE(other.SetPalette(nullptr));
  DeleteObject(three);
  DeleteObject(palette);
  QZCImageData direct;
  ASSERT_TRUE(direct.Create(2, 2, 24));
  EXPECT_EQ(direct.GetPalette(), nullptr);
  EXPECT_FALSE(direct.SetPalette(nullptr));
}

}  // namespace
