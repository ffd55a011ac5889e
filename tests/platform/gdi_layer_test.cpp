// The device-context half of the GDI layer: DCs, bitmaps, raster operations,
// monochrome conversions, the DIB calls and object bookkeeping.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "TestSupport.h"
#include "TestCanvas.h"

namespace {

using pxvtest::AsInfo;
using pxvtest::Canvas;
using pxvtest::Info;
using pxvtest::MakeInfo;
using Gdi = pxvtest::GdiTest;

// The expected value is worked out from saved copies of the inputs, one bit at a time, so it
// depends on no raster operation of the library. Each of the 256 codes runs twice on fresh random
// pixels; 32 pixels of 32 bits give 1024 bit positions a run.
TEST_F(Gdi, EveryTernaryCodeFollowsItsTruthTable) {
  // Random 32-bit pattern, source and destination bits; the brush and its
  // complement give every bit both pattern values. The expectation reads the
  // truth table bit by bit.
  std::mt19937 random(20240501);
  // Two rows rather than one, so that stepping from row to row is exercised as well.
  const int w = 16, h = 2;
  for (int code = 0; code < 256; ++code) {
    for (int half = 0; half < 2; ++half) {
      Canvas dst(w, h), src(w, h);
      std::vector<DWORD> d(w * h), s(w * h);
      for (int i = 0; i < w * h; ++i) {
        // The old destination value is kept in d because BitBlt overwrites the canvas, and the
        // truth table needs the bit that was there before the call.
        d[i] = dst.Pixel32(i % w, i / w) = random();
        s[i] = src.Pixel32(i % w, i / w) = random();
      }
      // Both operands of the XOR stay within the low 24 bits, so the top byte of the COLORREF is 0
      // and the brush gets a plain RGB colour rather than a palette form.
      const COLORREF color = (random() & 0xFFFFFF) ^ (half ? 0xFFFFFFu : 0u);
      // A brush's pixel carries its colour in blue, green, red order and 0
      // in the fourth byte.
      const DWORD p = ((color & 0xFF) << 16) | (color & 0xFF00) | ((color >> 16) & 0xFF);
      HBRUSH brush = CreateSolidBrush(color);
      HGDIOBJ old = SelectObject(dst.dc(), brush);
      // Only bits 16 to 23 of the raster operation are set. Named codes such as SRCCOPY
      // (0x00CC0020) also carry a low word; here it is 0, so the result has to follow from the
      // code byte alone. A source DC is passed even for codes that ignore it.
      ASSERT_TRUE(BitBlt(dst.dc(), 0, 0, w, h, src.dc(), 0, 0, static_cast<DWORD>(code) << 16));
      // The brush has to leave the DC before it is deleted, otherwise it would still be selected
      // at the time of the delete.
      SelectObject(dst.dc(), old);
      DeleteObject(brush);
      for (int i = 0; i < w * h; ++i) {
        DWORD expected = 0;
        for (int bit = 0; bit < 32; ++bit) {
          // Pattern is bit 2 of the index, source bit 1, destination bit 0. Pattern 1, source 0,
          // destination 1 gives index 5; code 0x5A (pattern XOR destination) is 01011010 in
          // binary, its bit 5 is 0, and 1 XOR 1 is 0 too. SRCCOPY's 0xCC has bits 2, 3, 6 and 7
          // set, just the indices with source 1.
          const int index = (((p >> bit) & 1) << 2) | (((s[i] >> bit) & 1) << 1) | ((d[i] >> bit) & 1);
          expected |= static_cast<DWORD>((code >> index) & 1) << bit;
        }
        // All 32 bits are compared, so the fourth byte has to follow the truth table as well, with
        // a pattern of 0 there.
        ASSERT_EQ(dst.Pixel32(i % w, i / w), expected) << "code " << code << " pixel " << i;
      }
    }
  }
}

TEST_F(Gdi, ColourToMonochromeMatchesTheSourceBackground) {
  // 1 where the stored pixel equals the source DC's background, 0 elsewhere;
  // the destination DC's colours play no part. The fourth byte of a 32-bit
  // pixel is unused, so 0xFF040506 is the colour 4, 5, 6 too.
  Canvas src(8, 1);
  const DWORD px[8] = {0x00040506, 0xFF040506, 0x00112233, 0x00040506, 0, 0x00040507, 0x00040506, 0x00FFFFFF};
  for (int x = 0; x < 8; ++x) src.Pixel32(x, 0) = px[x];
  HBITMAP mono = CreateBitmap(8, 1, 1, 1, nullptr);
  HDC dc = CreateCompatibleDC(nullptr);
  HGDIOBJ old = SelectObject(dc, mono);
  struct Case {
    COLORREF background;
    BYTE bits;
  };
  // The leftmost pixel is the highest bit of the byte: pixels 0, 1, 3 and 6 give 0x80 + 0x40 +
  // 0x10 + 0x02 = 0xD2, and pixel 4 alone gives 0x08. The background is a COLORREF with red
  // lowest, so RGB(4, 5, 6) is 0x00060504 while the matching pixel is 0x00040506.
  const Case cases[] = {
      {RGB(4, 5, 6), 0xD2},        // present: pixels 0, 1, 3, 6
      {0x02060504, 0xD2},          // PALETTERGB: the same colour
      {RGB(1, 2, 3), 0x00},        // absent
      {RGB(255, 255, 255), 0x01},  // white, last pixel
      {0xFF060504, 0x08},          // a top byte of 0xFF stands for black: pixel 4
  };
  for (const Case& c : cases) {
    SetBkColor(src.dc(), c.background);
    SetBkColor(dc, RGB(4, 5, 6));  // the destination's colour is not used
    ASSERT_TRUE(BitBlt(dc, 0, 0, 8, 1, src.dc(), 0, 0, SRCCOPY));
    // A monochrome row of 8 pixels takes one byte but is padded to a 16-bit boundary, hence 2
    // bytes asked for and answered. Only the first holds pixels, so the second is not compared.
    BYTE row[2] = {0xAA, 0xAA};
    ASSERT_EQ(GetBitmapBits(mono, 2, row), 2);
    EXPECT_EQ(row[0], c.bits) << std::hex << c.background;
  }
  SelectObject(dc, old);
  DeleteDC(dc);
  DeleteObject(mono);
}

TEST_F(Gdi, MonochromeToColourUsesTheDestinationColours) {
  // CreateBitmap expects rows padded to 16 bits; the second byte is that padding.
  const BYTE pattern[2] = {0x5A, 0x00};  // 0 1 0 1 1 0 1 0
  HBITMAP mono = CreateBitmap(8, 1, 1, 1, pattern);
  HDC dc = CreateCompatibleDC(nullptr);
  HGDIOBJ old = SelectObject(dc, mono);
  SetTextColor(dc, RGB(1, 1, 1));  // the source's colours are not used
  SetBkColor(dc, RGB(2, 2, 2));

  // 32 bits: 0 bits take the text colour, 1 bits the background.
  Canvas c32(8, 1);
  SetTextColor(c32.dc(), RGB(10, 20, 30));
  SetBkColor(c32.dc(), RGB(200, 150, 100));
  ASSERT_TRUE(BitBlt(c32.dc(), 0, 0, 8, 1, dc, 0, 0, SRCCOPY));
  // Shifting by 7 - x walks the byte from its high bit, as pixels run left to right: x 1 reads bit
  // 6 of 0x5A, which is 1, so the background RGB(200, 150, 100) is expected, stored as 0x00C89664.
  for (int x = 0; x < 8; ++x)
    EXPECT_EQ(c32.Pixel32(x, 0), ((0x5A >> (7 - x)) & 1) ? 0x00C89664u : 0x000A141Eu) << x;

  // 8 bits: the nearest entries of the table.
  Info info = MakeInfo(8, -1, 8);
  info.h.biClrUsed = 3;
  // RGBQUAD lists blue first, so entry 1 is RGB(200, 150, 100) and entry 2 is RGB(10, 20, 30).
  // Black in entry 0 is a candidate that must lose both times.
  info.colors[0] = RGBQUAD{0, 0, 0, 0};
  info.colors[1] = RGBQUAD{100, 150, 200, 0};
  info.colors[2] = RGBQUAD{30, 20, 10, 0};
  Canvas c8(info);
  // Each colour misses its table entry by one step in one channel, so an exact lookup would find
  // nothing and only a nearest match yields 2 for the text colour and 1 for the background.
  SetTextColor(c8.dc(), RGB(10, 20, 31));
  SetBkColor(c8.dc(), RGB(199, 150, 100));
  ASSERT_TRUE(BitBlt(c8.dc(), 0, 0, 8, 1, dc, 0, 0, SRCCOPY));
  for (int x = 0; x < 8; ++x) EXPECT_EQ(c8.Row(0)[x], ((0x5A >> (7 - x)) & 1) ? 1 : 2) << x;

  // Monochrome to monochrome copies the bits.
  HBITMAP other = CreateBitmap(8, 1, 1, 1, nullptr);
  HDC dc2 = CreateCompatibleDC(nullptr);
  HGDIOBJ old2 = SelectObject(dc2, other);
  ASSERT_TRUE(BitBlt(dc2, 0, 0, 8, 1, dc, 0, 0, SRCCOPY));
  BYTE row[2] = {};
  GetBitmapBits(other, 2, row);
  EXPECT_EQ(row[0], 0x5A);

  SelectObject(dc2, old2);
  DeleteDC(dc2);
  DeleteObject(other);
  SelectObject(dc, old);
  DeleteDC(dc);
  DeleteObject(mono);
}

TEST_F(Gdi, StretchModesCombineTheSourcesOfEachPixel) {
  // One row 1 2 4 8 shrunk to 2 pixels gathers (1, 2) and (4, 8); grown to 8
  // each source pixel doubles.
  Canvas src(4, 1);
  // The bits 0x00F0F000 are common to all four pixels and so survive both AND and OR; the low bits
  // 1, 2, 4 and 8 show which source pixels went into a result.
  for (int x = 0; x < 4; ++x) src.Pixel32(x, 0) = 0x00F0F000u | (1u << x);
  struct Case {
    int mode, width;
    std::vector<DWORD> expected;
  };
  // For the pair (1, 2) BLACKONWHITE ANDs to 0 and WHITEONBLACK ORs to 3; for (4, 8) they give 0
  // and 12. The HALFTONE row expects 1 and 4, the first of each pair, not an average, which would
  // be 6 for the second.
  const Case cases[] = {
      {BLACKONWHITE, 2, {0x00F0F000, 0x00F0F000}},
      {WHITEONBLACK, 2, {0x00F0F003, 0x00F0F00C}},
      {COLORONCOLOR, 2, {0x00F0F002, 0x00F0F008}},  // a row keeps the last of each pair
      {COLORONCOLOR, 8, {0x00F0F001, 0x00F0F001, 0x00F0F002, 0x00F0F002, 0x00F0F004, 0x00F0F004, 0x00F0F008, 0x00F0F008}},
      {HALFTONE, 2, {0x00F0F001, 0x00F0F004}},
  };
  for (const Case& c : cases) {
    // A new canvas for each case brings back the default mode, which SetStretchBltMode must return
    // as the previous one, and a background no earlier case has drawn on.
    Canvas dst(8, 1);
    dst.Fill32(0xEEEEEEEE);
    ASSERT_EQ(SetStretchBltMode(dst.dc(), c.mode), BLACKONWHITE);
    ASSERT_TRUE(StretchBlt(dst.dc(), 0, 0, c.width, 1, src.dc(), 0, 0, 4, 1, SRCCOPY));
    for (int x = 0; x < c.width; ++x) EXPECT_EQ(dst.Pixel32(x, 0), c.expected[x]) << "mode " << c.mode << " x " << x;
    // The pixel just right of the drawn area must keep its fill. At width 8 the canvas has no such
    // pixel, so the last drawn one is checked again instead.
    EXPECT_EQ(dst.Pixel32(c.width == 8 ? 7 : c.width, 0), c.width == 8 ? c.expected[7] : 0xEEEEEEEEu);
  }
}

TEST_F(Gdi, DrawingASurfaceOntoItselfReadsItAsItWas) {
  Canvas c(6, 1);
  for (int x = 0; x < 6; ++x) c.Pixel32(x, 0) = static_cast<DWORD>(x + 1);
  // Source and destination overlap, shifted right by one. Copying from left to right in place
  // would read pixels already written and spread the first value, giving 1 1 1 1 1 6. Pixels 0 and
  // 5 lie outside the target and keep 1 and 6.
  ASSERT_TRUE(BitBlt(c.dc(), 1, 0, 4, 1, c.dc(), 0, 0, SRCCOPY));
  const DWORD expected[6] = {1, 1, 2, 3, 4, 6};
  for (int x = 0; x < 6; ++x) EXPECT_EQ(c.Pixel32(x, 0), expected[x]) << x;
}

// Rows 0 to 3 of a 1 x 4 32-bit DIB hold 1, 2, 3, 4 in storage order.
struct Column {
  Info info;
  DWORD px[4] = {1, 2, 3, 4};
  // A positive height means the first stored row is the bottom one, so px[0] is the bottom pixel
  // of a bottom-up column and the top pixel of a top-down one.
  explicit Column(bool topDown) : info(MakeInfo(1, topDown ? -4 : 4, 32)) {}
};

TEST_F(Gdi, DibSourceRowsAreMeasuredFromTheBottomEdge) {
  // The same source y names the same rows of the picture whatever the
  // storage order: y 0 with height 1 is the bottom row, y 3 the top one.
  struct Case {
    bool topDown;
    int sy, sh;
    std::vector<DWORD> rows;  // drawn, top row first
  };
  // Take y 1 with height 2. Bottom-up storage counts 1, 2, 3, 4 from the bottom, so rows 2 and 3
  // are taken and read 3, 2 from the top. Top-down storage counts 4, 3, 2, 1 from the bottom, so
  // the same rows read 2, 3.
  const Case cases[] = {
      {false, 0, 1, {1}}, {false, 3, 1, {4}}, {false, 1, 2, {3, 2}},
      {true, 0, 1, {4}},  {true, 3, 1, {1}},  {true, 1, 2, {2, 3}},
  };
  const DWORD rops[] = {SRCCOPY, SRCPAINT};
  for (const Case& c : cases) {
    for (DWORD rop : rops) {
      for (int stretch = 0; stretch < 2; ++stretch) {
        SCOPED_TRACE(testing::Message() << "top-down " << c.topDown << " y " << c.sy << " rop " << rop << " stretch "
                                        << stretch);
        Column column(c.topDown);
        Canvas dst(2, 4);
        // With a destination of 0, SRCPAINT (source OR destination) gives the source itself, which
        // lets both raster operations share one list of expected rows. It also makes the row below
        // the drawn ones recognisable as untouched.
        dst.Fill32(0);
        int r;
        // SetDIBitsToDevice takes no raster operation and cannot scale, so it serves only the
        // plain copy. The other combinations go through StretchDIBits, at width 1 or, when
        // stretching, 2.
        if (stretch == 0 && rop == SRCCOPY)
          r = SetDIBitsToDevice(dst.dc(), 0, 0, 1, static_cast<DWORD>(c.sh), 0, c.sy, 0, 4, column.px, AsInfo(column.info),
                                DIB_RGB_COLORS);
        else
          r = StretchDIBits(dst.dc(), 0, 0, 1 + stretch, c.sh, 0, c.sy, 1, c.sh, column.px, AsInfo(column.info),
                            DIB_RGB_COLORS, rop);
        EXPECT_GT(r, 0);
        for (size_t i = 0; i < c.rows.size(); ++i) EXPECT_EQ(dst.Pixel32(0, static_cast<int>(i)), c.rows[i]) << i;
        EXPECT_EQ(dst.Pixel32(0, static_cast<int>(c.rows.size())), 0u);
      }
    }
  }
}

TEST_F(Gdi, DibCallsAnswerScanLinesAndZeroOnFailure) {
  Column bottomUp(false), topDown(true);
  Canvas dst(4, 4);
  struct Case {
    const char* name;
    const Column* dib;
    int sy, cy;
    UINT start, lines;
    int answer;
  };
  // The answer counts the scan lines that are both in the band supplied (start, lines) and in the
  // source rectangle (sy, cy). "lower rows" supplies 4 but asks for 2, so 2; "band" supplies rows
  // 1 and 2 of 4, so 2; a band starting at row 4 of a picture with rows 0 to 3 shares none.
  const Case cases[] = {
      {"whole", &bottomUp, 0, 4, 0, 4, 4},
      {"lower rows", &bottomUp, 0, 2, 0, 4, 2},
      {"band", &bottomUp, 0, 4, 1, 2, 2},
      {"top-down whole", &topDown, 0, 4, 0, 4, 4},
      {"top-down band", &topDown, 0, 4, 1, 2, 2},
      {"band above the picture", &bottomUp, 0, 4, 4, 2, 0},
      {"no lines", &bottomUp, 0, 4, 0, 0, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(SetDIBitsToDevice(dst.dc(), 0, 0, 1, static_cast<DWORD>(c.cy), 0, c.sy, c.start, c.lines, c.dib->px,
                                AsInfo(c.dib->info), DIB_RGB_COLORS),
              c.answer)
        << c.name;
  }
  // The answer is the 4 source lines, not the 2 destination rows they are squeezed into.
  EXPECT_EQ(StretchDIBits(dst.dc(), 0, 0, 2, 2, 0, 0, 1, 4, bottomUp.px, AsInfo(bottomUp.info), DIB_RGB_COLORS, SRCCOPY), 4);
  // Failures answer 0, never GDI_ERROR, so that "drawn" means non-zero.
  Info bad = MakeInfo(1, 4, 7);
  EXPECT_EQ(StretchDIBits(dst.dc(), 0, 0, 2, 2, 0, 0, 1, 4, bottomUp.px, AsInfo(bad), DIB_RGB_COLORS, SRCCOPY), 0);
  EXPECT_EQ(StretchDIBits(nullptr, 0, 0, 2, 2, 0, 0, 1, 4, bottomUp.px, AsInfo(bottomUp.info), DIB_RGB_COLORS, SRCCOPY), 0);
  EXPECT_EQ(SetDIBitsToDevice(dst.dc(), 0, 0, 1, 4, 0, 0, 0, 4, nullptr, AsInfo(bottomUp.info), DIB_RGB_COLORS), 0);
  EXPECT_EQ(StretchDIBits(dst.dc(), 0, 0, 2, 2, 5, 0, 1, 4, bottomUp.px, AsInfo(bottomUp.info), DIB_RGB_COLORS, SRCCOPY), 0)
      << "a source rectangle outside the picture draws nothing";
}

TEST_F(Gdi, GetDibitsFillsTheHeaderAsAskedAndNoFurther) {
  HDC screen = GetDC(nullptr);
  HBITMAP ddb = CreateCompatibleBitmap(screen, 5, 3);
  HBITMAP mono = CreateBitmap(5, 3, 1, 1, nullptr);
  Info table8 = MakeInfo(5, 3, 8);
  table8.h.biClrUsed = 2;
  table8.colors[0] = RGBQUAD{1, 2, 3, 4};
  table8.colors[1] = RGBQUAD{5, 6, 7, 8};
  Canvas dib8(table8);
  struct Case {
    const char* name;
    HBITMAP bitmap;
    int bpp;
    LONG height;
    DWORD compression;
    DWORD sizeImage;
    std::vector<DWORD> after;  // the words after the header
  };
  const DWORD e = 0xEEEEEEEE;
  // Rows are padded to 4 bytes. Five pixels take 20 bytes at 32 bits, 12 at 16 bits (10 padded), 8
  // at 8 bits and 4 at 1 bit; times 3 rows that makes 60, 36, 24 and 12. An expected e marks a
  // word the call must leave alone, so monochrome writes exactly two colours. The 8-bit section's
  // two table entries are followed by a 0 entry.
  const Case cases[] = {
      {"32 from the screen's", ddb, 32, 3, BI_RGB, 60, {e, e, e}},  // no masks for BI_RGB
      {"16 from the screen's", ddb, 16, -3, BI_RGB, 36, {e, e, e}},
      {"32 with masks", ddb, 32, 3, BI_BITFIELDS, 60, {0xFF0000, 0xFF00, 0xFF}},
      {"16 with masks", ddb, 16, 3, BI_BITFIELDS, 36, {0x7C00, 0x3E0, 0x1F}},
      {"1 from monochrome", mono, 1, 3, BI_RGB, 12, {0, 0xFFFFFF, e}},
      {"8 from an 8-bit section", dib8.bitmap(), 8, -3, BI_RGB, 24, {0x04030201, 0x08070605, 0}},
  };
  for (const Case& c : cases) {
    Info info;
    // The whole block starts as 0xEE so that a field the call did not write can be told from one
    // it set to 0. Only the fields assigned below are valid input.
    std::memset(&info, 0xEE, sizeof info);
    info.h.biSize = sizeof(BITMAPINFOHEADER);
    info.h.biWidth = 5;
    info.h.biHeight = c.height;
    info.h.biPlanes = 1;
    info.h.biBitCount = static_cast<WORD>(c.bpp);
    info.h.biCompression = c.compression;
    // A null bits pointer asks for the header only. With a depth given the answer is 1, while the
    // depth-0 query further down answers the 3 scan lines.
    EXPECT_EQ(GetDIBits(screen, c.bitmap, 0, 3, nullptr, reinterpret_cast<BITMAPINFO*>(&info), DIB_RGB_COLORS), 1)
        << c.name;
    EXPECT_EQ(info.h.biHeight, c.height) << c.name << ": the sign is the caller's";
    EXPECT_EQ(info.h.biSizeImage, c.sizeImage) << c.name;
    EXPECT_EQ(info.h.biClrUsed, 0u) << c.name;
    EXPECT_EQ(info.h.biCompression, c.compression) << c.name;
    EXPECT_EQ(static_cast<DWORD>(info.h.biXPelsPerMeter), e) << c.name << ": resolution untouched";
    for (size_t i = 0; i < c.after.size(); ++i) {
      DWORD word;
      std::memcpy(&word, reinterpret_cast<const unsigned char*>(&info.colors) + 4 * i, 4);
      EXPECT_EQ(word, c.after[i]) << c.name << " word " << i;
    }
  }
  // A depth of 0 asks for the bitmap's own format.
  Info own;
  std::memset(&own, 0, sizeof own);
  own.h.biSize = sizeof(BITMAPINFOHEADER);
  EXPECT_EQ(GetDIBits(screen, ddb, 0, 3, nullptr, reinterpret_cast<BITMAPINFO*>(&own), DIB_RGB_COLORS), 3);
  EXPECT_EQ(own.h.biWidth, 5);
  EXPECT_EQ(own.h.biHeight, 3);
  EXPECT_EQ(own.h.biBitCount, 32);

  // The library's 32-bit header block has room for 4 bytes after the
  // header, not for 12 bytes of masks: an exact block must not overflow.
  auto* exact = static_cast<BITMAPINFO*>(std::malloc(sizeof(BITMAPINFOHEADER) + 4));
  std::memset(exact, 0, sizeof(BITMAPINFOHEADER) + 4);
  exact->bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  exact->bmiHeader.biWidth = 5;
  exact->bmiHeader.biHeight = -3;
  exact->bmiHeader.biPlanes = 1;
  exact->bmiHeader.biBitCount = 32;
  EXPECT_EQ(GetDIBits(screen, ddb, 0, 3, nullptr, exact, DIB_RGB_COLORS), 1);
  std::free(exact);

  DeleteObject(mono);
  DeleteObject(ddb);
  ReleaseDC(nullptr, screen);
}

TEST_F(Gdi, NewDcsAndBitmapsHaveWindowsDefaults) {
  HDC dc = CreateCompatibleDC(nullptr);
  ASSERT_NE(dc, nullptr);
  EXPECT_EQ(GetObjectType(dc), static_cast<DWORD>(OBJ_MEMDC));
  EXPECT_EQ(GetBkColor(dc), RGB(255, 255, 255));
  EXPECT_EQ(GetTextColor(dc), RGB(0, 0, 0));
  EXPECT_EQ(GetStretchBltMode(dc), BLACKONWHITE);
  EXPECT_EQ(GetCurrentObject(dc, OBJ_BRUSH), GetStockObject(WHITE_BRUSH));
  EXPECT_EQ(GetCurrentObject(dc, OBJ_PAL), GetStockObject(DEFAULT_PALETTE));
  BITMAP bm = {};
  ASSERT_EQ(GetObjectW(GetCurrentObject(dc, OBJ_BITMAP), sizeof bm, &bm), static_cast<int>(sizeof bm));
  EXPECT_EQ(bm.bmWidth, 1);
  EXPECT_EQ(bm.bmHeight, 1);
  EXPECT_EQ(bm.bmBitsPixel, 1);
  EXPECT_EQ(GetDeviceCaps(dc, BITSPIXEL), 32) << "a memory DC reports the screen";

  // Stretch modes: the previous one back, 0 and no change for others.
  EXPECT_EQ(SetStretchBltMode(dc, 0), 0);
  EXPECT_EQ(SetStretchBltMode(dc, 5), 0);
  EXPECT_EQ(SetStretchBltMode(dc, HALFTONE), BLACKONWHITE);
  EXPECT_EQ(GetStretchBltMode(dc), HALFTONE);

  // A memory DC holding the stock bitmap makes monochrome bitmaps; the
  // screen 32-bit ones; empty sizes give the stock bitmap.
  struct Case {
    HDC from;
    int w, h, bpp, width;
  };
  HDC screen = GetDC(nullptr);
  // A negative width of -5 counts as 5. Width 0 yields the 1 x 1 monochrome stock bitmap even from
  // the screen, and passing that one to DeleteObject below does no harm.
  const Case cases[] = {{dc, 5, 3, 1, 5}, {screen, 5, 3, 32, 5}, {screen, -5, 3, 32, 5}, {screen, 0, 3, 1, 1}};
  for (const Case& c : cases) {
    HBITMAP made = CreateCompatibleBitmap(c.from, c.w, c.h);
    ASSERT_NE(made, nullptr);
    BITMAP b = {};
    ASSERT_EQ(GetObjectW(made, sizeof b, &b), static_cast<int>(sizeof b));
    EXPECT_EQ(b.bmBitsPixel, c.bpp) << c.w;
    EXPECT_EQ(b.bmWidth, c.width) << c.w;
    EXPECT_EQ(b.bmBits, nullptr) << "device-dependent bitmaps show no bits";
    DeleteObject(made);
  }
  // With a DIB section selected, a DIB section of its layout.
  Info info = MakeInfo(3, -2, 8);
  info.h.biClrUsed = 1;
  info.colors[0] = RGBQUAD{9, 8, 7, 0};
  Canvas section(info);
  HBITMAP made = CreateCompatibleBitmap(section.dc(), 4, 4);
  DIBSECTION ds = {};
  // GetObjectW fills a whole DIBSECTION only for a DIB section; a device-dependent bitmap would
  // answer the smaller size of BITMAP. The size therefore proves the kind of object.
  ASSERT_EQ(GetObjectW(made, sizeof ds, &ds), static_cast<int>(sizeof ds));
  EXPECT_EQ(ds.dsBm.bmBitsPixel, 8);
  EXPECT_NE(ds.dsBm.bmBits, nullptr);
  EXPECT_EQ(ds.dsBmih.biClrUsed, 256u);
  DeleteObject(made);
  ReleaseDC(nullptr, screen);
  DeleteDC(dc);
}

TEST_F(Gdi, SelectedObjectsGoOnlyWhenTheirDcLetsGo) {
  // Counts are compared with this starting value, since objects made elsewhere may already be
  // alive.
  const long baseline = QZGetLiveGdiObjectCount();
  HDC a = CreateCompatibleDC(nullptr), b = CreateCompatibleDC(nullptr);
  HBITMAP bitmap = CreateBitmap(4, 4, 1, 1, nullptr);
  HBRUSH brush = CreateSolidBrush(RGB(1, 2, 3));
  HGDIOBJ stockBitmap = SelectObject(a, bitmap);
  ASSERT_NE(stockBitmap, nullptr);
  EXPECT_EQ(SelectObject(b, bitmap), nullptr) << "a bitmap lives in one DC at a time";
  EXPECT_EQ(SelectObject(b, stockBitmap), GetCurrentObject(b, OBJ_BITMAP)) << "the stock bitmap in many";
  HGDIOBJ stockBrush = SelectObject(a, brush);
  EXPECT_EQ(SelectObject(a, GetStockObject(DEFAULT_PALETTE)), nullptr) << "palettes go through SelectPalette";

  EXPECT_TRUE(DeleteObject(bitmap));
  EXPECT_TRUE(DeleteObject(brush));
  EXPECT_EQ(GetObjectType(bitmap), static_cast<DWORD>(OBJ_BITMAP)) << "still selected, still there";
  EXPECT_TRUE(PatBlt(a, 0, 0, 4, 4, PATCOPY)) << "and still drawn with";
  // The four are the DCs a and b, the bitmap and the brush: an object whose deletion is pending
  // still counts.
  EXPECT_EQ(QZGetLiveGdiObjectCount(), baseline + 4);
  // Putting the stock brush back removes the last selection of the deleted brush, and only then
  // does its handle die. The bitmap follows the same rule when DeleteDC(a) lets go of it.
  SelectObject(a, stockBrush);
  EXPECT_EQ(GetObjectType(brush), 0u);
  EXPECT_TRUE(DeleteDC(a));
  EXPECT_EQ(GetObjectType(bitmap), 0u);
  EXPECT_FALSE(DeleteDC(a));
  EXPECT_TRUE(DeleteDC(b));
  EXPECT_EQ(QZGetLiveGdiObjectCount(), baseline);

  // Palettes likewise, through SelectPalette.
  LOGPALETTE lp = {0x300, 1, {{1, 2, 3, 0}}};
  HPALETTE palette = CreatePalette(&lp);
  HDC c = CreateCompatibleDC(nullptr);
  HPALETTE previous = SelectPalette(c, palette, TRUE);
  EXPECT_EQ(previous, GetStockObject(DEFAULT_PALETTE));
  EXPECT_EQ(RealizePalette(c), 0u) << "no palette device: nothing to map";
  EXPECT_TRUE(DeleteObject(palette));
  EXPECT_EQ(GetObjectType(palette), static_cast<DWORD>(OBJ_PAL));
  // The returned handle is compared as a value only: this same call ends the palette's last
  // selection, so the object is already gone when the comparison is made.
  EXPECT_EQ(SelectPalette(c, previous, TRUE), palette);
  EXPECT_EQ(GetObjectType(palette), 0u);
  DeleteDC(c);
}

TEST_F(Gdi, InjectedFailuresReachEveryCreation) {
  HDC screen = GetDC(nullptr);
  Info info = MakeInfo(4, 4, 24);
  BYTE pixels[64] = {};
  struct Case {
    const char* name;
    HGDIOBJ (*make)(HDC screen, const Info& info, const BYTE* pixels);
  };
  const Case cases[] = {
      {"CreateCompatibleDC", [](HDC s, const Info&, const BYTE*) -> HGDIOBJ { return CreateCompatibleDC(s); }},
      {"CreateCompatibleBitmap", [](HDC s, const Info&, const BYTE*) -> HGDIOBJ { return CreateCompatibleBitmap(s, 4, 4); }},
      {"CreateBitmap", [](HDC, const Info&, const BYTE*) -> HGDIOBJ { return CreateBitmap(4, 4, 1, 1, nullptr); }},
      {"CreateDIBSection",
       [](HDC, const Info& i, const BYTE*) -> HGDIOBJ {
         // The pointer starts as a non-null dummy, so finding nullptr after a failed creation
         // proves that CreateDIBSection cleared it.
         void* bits = reinterpret_cast<void*>(1);
         HBITMAP b = CreateDIBSection(nullptr, AsInfo(i), DIB_RGB_COLORS, &bits, nullptr, 0);
         if (b == nullptr) {
           EXPECT_EQ(bits, nullptr);
         }
         return b;
       }},
      {"CreateDIBitmap",
       [](HDC s, const Info& i, const BYTE* p) -> HGDIOBJ {
         return CreateDIBitmap(s, &i.h, CBM_INIT, p, AsInfo(i), DIB_RGB_COLORS);
       }},
      {"CreateSolidBrush", [](HDC, const Info&, const BYTE*) -> HGDIOBJ { return CreateSolidBrush(0); }},
  };
  for (const Case& c : cases) {
    // One failure is armed and two creations follow: the first must consume it and return null,
    // the second must succeed. A creation that ignored the injection would fail the first check
    // and leave the failure armed for its next one.
    QZFailNextGdiObjects(1);
    EXPECT_EQ(c.make(screen, info, pixels), nullptr) << c.name;
    HGDIOBJ made = c.make(screen, info, pixels);
    EXPECT_NE(made, nullptr) << c.name;
    // A memory DC is released with DeleteDC, the other kinds with DeleteObject, so the kind is
    // asked from the handle itself.
    if (GetObjectType(made) == OBJ_MEMDC)
      DeleteDC(static_cast<HDC>(made));
    else
      DeleteObject(made);
  }
  ReleaseDC(nullptr, screen);
}

TEST_F(Gdi, InvalidHandlesFailQuietly) {
  Canvas good(2, 2);
  HBITMAP deleted = CreateBitmap(2, 2, 1, 1, nullptr);
  DeleteObject(deleted);
  int local = 0;
  // Four kinds of bad handle: null, one already deleted, the address of something that was never a
  // GDI object, and a live object of the wrong type. The bitmap list below mirrors it, with a DC
  // as the wrong type.
  HDC dcs[] = {nullptr, reinterpret_cast<HDC>(deleted), reinterpret_cast<HDC>(&local), reinterpret_cast<HDC>(good.bitmap())};
  HBITMAP bitmaps[] = {nullptr, deleted, reinterpret_cast<HBITMAP>(&local), reinterpret_cast<HBITMAP>(good.dc())};
  Info info = MakeInfo(2, 2, 32);
  DWORD px[4] = {};
  for (HDC dc : dcs) {
    EXPECT_EQ(SelectObject(dc, good.bitmap()), nullptr);
    EXPECT_FALSE(BitBlt(dc, 0, 0, 1, 1, good.dc(), 0, 0, SRCCOPY));
    // Here the bad handle is the source while the destination is valid; the line before tests the
    // reverse.
    EXPECT_FALSE(BitBlt(good.dc(), 0, 0, 1, 1, dc, 0, 0, SRCCOPY));
    EXPECT_FALSE(PatBlt(dc, 0, 0, 1, 1, PATCOPY));
    EXPECT_EQ(SetBkColor(dc, 0), CLR_INVALID);
    EXPECT_EQ(GetTextColor(dc), CLR_INVALID);
    EXPECT_EQ(SetStretchBltMode(dc, COLORONCOLOR), 0);
    EXPECT_EQ(GetPixel(dc, 0, 0), CLR_INVALID);
    EXPECT_EQ(CreateCompatibleBitmap(dc, 2, 2), nullptr);
    EXPECT_EQ(SetDIBitsToDevice(dc, 0, 0, 2, 2, 0, 0, 0, 2, px, AsInfo(info), DIB_RGB_COLORS), 0);
    EXPECT_EQ(GetDIBits(dc, good.bitmap(), 0, 2, nullptr, reinterpret_cast<BITMAPINFO*>(&info), DIB_RGB_COLORS), 0);
    EXPECT_FALSE(DeleteDC(dc));
  }
  for (HBITMAP bitmap : bitmaps) {
    EXPECT_EQ(GetDIBits(good.dc(), bitmap, 0, 2, px, reinterpret_cast<BITMAPINFO*>(&info), DIB_RGB_COLORS), 0);
    EXPECT_EQ(SelectObject(good.dc(), bitmap), nullptr);
    EXPECT_EQ(GetBitmapBits(bitmap, 16, px), 0);
  }
  // WHITENESS needs neither brush nor source, so this shows that the valid DC still draws after
  // all the refused calls made with it.
  EXPECT_TRUE(PatBlt(good.dc(), 0, 0, 1, 1, WHITENESS));
  EXPECT_FALSE(PatBlt(good.dc(), 0, 0, 1, 1, SRCCOPY)) << "PatBlt has no source";
  EXPECT_FALSE(BitBlt(good.dc(), 0, 0, 1, 1, nullptr, 0, 0, SRCCOPY)) << "SRCCOPY needs a source";
}

}  // namespace
