// How the metafile player paints: the binary raster operations, hatch and
// bitmap patterns laid from the brush origin, and the brush objects the
// records create (under the live count and the failure hook).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "QZWin32.h"
#include "metafile_TestFiles.h"
#include "platform/MetafilePaint.h"
#include "platform/MetafilePens.h"

namespace pxvtest::metafile {
namespace {

using pxv::gdi::BrushPattern;
using pxv::gdi::PaintSource;
using pxv::gdi::PatternColors;
using pxv::gdi::Rop2;
using pxv::gdi::Surface;
using Picture = std::vector<std::string>;

// A 32-bit top-down surface over a vector of pixels.
struct Pixels {
  Pixels(int w, int h, uint32_t fill) : values(static_cast<size_t>(w) * h, fill) {
    surface.width = w;
    surface.height = h;
    surface.bpp = 32;
    surface.stride = static_cast<size_t>(w) * 4;
    surface.bits = reinterpret_cast<uint8_t*>(values.data());
    surface.masks[0] = 0xFF0000, surface.masks[1] = 0xFF00, surface.masks[2] = 0xFF;
  }
  std::vector<uint32_t> values;
  Surface surface;
};

TEST(MetafilePaint, BinaryRasterOperations) {
  const uint32_t p = 0x00F0CC55, d = 0x0033AA0F;
  struct Case {
    int code;
    uint32_t expected;
  };
  // Windows' table of the sixteen operations.
  const Case cases[] = {
      {R2_BLACK, 0},          {R2_NOTMERGEPEN, ~(p | d)}, {R2_MASKNOTPEN, ~p & d}, {R2_NOTCOPYPEN, ~p},
      {R2_MASKPENNOT, p & ~d}, {R2_NOT, ~d},               {R2_XORPEN, p ^ d},      {R2_NOTMASKPEN, ~(p & d)},
      {R2_MASKPEN, p & d},    {R2_NOTXORPEN, ~(p ^ d)},   {R2_NOP, d},             {R2_MERGENOTPEN, ~p | d},
      {R2_COPYPEN, p},        {R2_MERGEPENNOT, p | ~d},   {R2_MERGEPEN, p | d},    {R2_WHITE, ~0u},
  };
  for (const Case& c : cases) EXPECT_EQ(Rop2(c.code, p, d), c.expected) << c.code;
  EXPECT_EQ(Rop2(0, p, d), p);  // codes outside the table copy the pen
  EXPECT_EQ(Rop2(17, p, d), p);
}

// The fourth byte of a 32-bit pixel holds no colour: operations leave it.
TEST(MetafilePaint, OperationsKeepTheUnusedByte) {
  Pixels px(2, 1, 0x80123456);
  PaintSource::Solid(px.surface, 0x00FF00FF, R2_NOT).Pixel(px.surface, 0, 0);
  PaintSource::Solid(px.surface, 0x00FF00FF, R2_XORPEN).Span(px.surface, 0, 1, 2);
  EXPECT_EQ(px.values[0], 0x80EDCBA9u);
  EXPECT_EQ(px.values[1], 0x80ED34A9u);
}

// Tile pixel ((x - ox) mod 8, (y - oy) mod 8), for negative positions too.
TEST(MetafilePaint, HatchesFollowTheBrushOrigin) {
  Pixels px(8, 8, 0);
  PatternColors colors;
  colors.brush = {0, 0, 255};
  colors.background = {255, 255, 0};
  const auto horizontal = pxv::gdi::MakeHatchPattern(HS_HORIZONTAL);
  const auto diagonal = pxv::gdi::MakeHatchPattern(HS_FDIAGONAL);
  ASSERT_NE(horizontal, nullptr);
  ASSERT_NE(diagonal, nullptr);
  EXPECT_EQ(pxv::gdi::MakeHatchPattern(12), nullptr);
  uint32_t v = 0;
  const PaintSource h = PaintSource::Pattern(px.surface, *horizontal, colors, 0, 2, R2_COPYPEN);
  for (int y = -9; y < 20; ++y) {
    EXPECT_TRUE(h.At(5, y, v));
    EXPECT_EQ(v, ((y - 2) & 7) == 3 ? 0x0000FFu : 0xFFFF00u) << y;
  }
  const PaintSource d = PaintSource::Pattern(px.surface, *diagonal, colors, -3, 1, R2_COPYPEN);
  for (int x = -8; x < 8; ++x) {
    d.At(x, 4, v);
    EXPECT_EQ(v == 0x0000FF, ((x + 3 - 3) & 7) == 0) << x;
  }
  // Transparent: the gaps are not painted.
  colors.transparent = true;
  const PaintSource t = PaintSource::Pattern(px.surface, *horizontal, colors, 0, 0, R2_COPYPEN);
  EXPECT_TRUE(t.At(0, 3, v));
  EXPECT_FALSE(t.At(0, 4, v));
  t.Span(px.surface, 3, 0, 8);
  t.Span(px.surface, 4, 0, 8);
  EXPECT_EQ(px.values[3 * 8 + 2], 0x0000FFu);
  EXPECT_EQ(px.values[4 * 8 + 2], 0u);
}

TEST(MetafilePaint, MonochromePatternsTakeTextAndBackground) {
  const uint8_t rows[2] = {0xA0, 0x40};  // 3 x 2: 1 0 1 / 0 1 0
  const auto mono = pxv::gdi::MakeMonoPattern(3, 2, 1, rows, sizeof rows);
  ASSERT_NE(mono, nullptr);
  EXPECT_EQ(pxv::gdi::MakeMonoPattern(3, 3, 1, rows, sizeof rows), nullptr);  // bits cut short
  EXPECT_EQ(pxv::gdi::MakeMonoPattern(9, 1, 1, rows, sizeof rows), nullptr);  // rows too narrow
  Pixels px(1, 1, 0);
  PatternColors colors;
  colors.text = {1, 2, 3};
  colors.background = {200, 100, 50};
  colors.transparent = true;  // no effect on bitmap patterns
  const PaintSource s = PaintSource::Pattern(px.surface, *mono, colors, 1, 0, R2_COPYPEN);
  std::string got;
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 6; ++x) {
      uint32_t v = 0;
      EXPECT_TRUE(s.At(x, y, v));
      got += v == 0x010203 ? 't' : v == 0xC86432 ? 'b' : '?';
    }
  EXPECT_EQ(got, "bbtbbt" "ttbttb");
}

// A row of a pattern read at once gives what At gives pixel by pixel, for
// origins on either side of the row and rows that start inside a tile.
TEST(MetafilePaint, RowsOfAPatternAgreeWithItsPixels) {
  const uint8_t rows[3] = {0xA0, 0x40, 0xC0};  // 3 x 3
  const auto mono = pxv::gdi::MakeMonoPattern(3, 3, 1, rows, sizeof rows);
  const auto hatch = pxv::gdi::MakeHatchPattern(HS_DIAGCROSS);
  ASSERT_NE(mono, nullptr);
  ASSERT_NE(hatch, nullptr);
  Pixels px(1, 1, 0);
  PatternColors colors;
  colors.brush = {9, 8, 7};
  colors.text = {1, 2, 3};
  colors.background = {200, 100, 50};
  for (const bool transparent : {false, true}) {
    colors.transparent = transparent;
    const PaintSource solid = PaintSource::Solid(px.surface, 0x123456, R2_COPYPEN);
    const PaintSource sources[] = {solid, PaintSource::Pattern(px.surface, *mono, colors, -7, 4, R2_COPYPEN),
                                   PaintSource::Pattern(px.surface, *hatch, colors, 5, -13, R2_COPYPEN)};
    for (const PaintSource& source : sources)
      for (const int y : {-9, 0, 2, 11})
        for (const int x0 : {-20, -1, 0, 3, 17}) {
          SCOPED_TRACE(std::to_string(y) + " " + std::to_string(x0));
          const int count = 29;
          std::vector<uint32_t> values(count);
          std::vector<uint8_t> paints(count);
          source.RowAt(y, x0, count, values.data(), paints.data());
          for (int i = 0; i < count; ++i) {
            uint32_t v = 0;
            const bool painted = source.At(x0 + i, y, v);
            EXPECT_EQ(paints[i] != 0, painted);
            EXPECT_EQ(values[i], v);
          }
        }
  }
}

// A solid colour through a mask sets exactly the pixels whose bits are set,
// runs crossing words included, and nothing past the mask's width (whatever
// the padding bits of a row's last word hold).
TEST(MetafilePaint, MaskRunsSetExactlyTheirPixels) {
  for (const int w : {1, 31, 32, 33, 70, 96}) {
    SCOPED_TRACE(w);
    const int h = 5, words = (w + 31) / 32, left = 3, top = 2;
    std::vector<uint32_t> mask(static_cast<size_t>(words) * h);
    uint32_t state = 12345u + static_cast<uint32_t>(w);
    for (size_t i = 0; i < mask.size(); ++i) {
      state = state * 1664525u + 1013904223u;
      // Rows of every kind: empty, full, long runs and scattered bits.
      const int kind = static_cast<int>(i / words) % 4;
      mask[i] = kind == 0 ? 0u : kind == 1 ? ~0u : kind == 2 ? (state | 0x0FFFF000u) : state;
    }
    Pixels px(w + 8, h + 4, 0x11111111u);
    PaintSource::Solid(px.surface, 0x00ABCDEFu, R2_COPYPEN)
        .Mask(px.surface, left, top, w, h, reinterpret_cast<const unsigned char*>(mask.data()), words * 4);
    for (int y = 0; y < h + 4; ++y)
      for (int x = 0; x < w + 8; ++x) {
        const int mx = x - left, my = y - top;
        const bool set = mx >= 0 && my >= 0 && mx < w && my < h &&
                         ((mask[static_cast<size_t>(my) * words + mx / 32] >> (mx % 32)) & 1u) != 0;
        ASSERT_EQ(px.values[static_cast<size_t>(y) * (w + 8) + x], set ? 0x00ABCDEFu : 0x11111111u) << x << "," << y;
      }
  }
}

// ---- brushes of played metafiles ---------------------------------------------

// EMR_CREATEDIBPATTERNBRUSHPT (or EMR_CREATEMONOBRUSH) of a DIB with a
// table of `colors` entries and rows of 4 bytes.
Bytes DibBrushRecord(uint32_t type, uint32_t index, uint32_t usage, int w, int h, int bpp,
                     const std::vector<uint32_t>& colors, const std::vector<uint32_t>& rows) {
  Bytes b;
  const uint32_t infoBytes = 40 + 4 * static_cast<uint32_t>(colors.size());
  const uint32_t bitsBytes = 4 * static_cast<uint32_t>(rows.size());
  Put32(b, type);
  Put32(b, 32 + infoBytes + bitsBytes);
  Put32(b, index), Put32(b, usage), Put32(b, 32), Put32(b, infoBytes), Put32(b, 32 + infoBytes), Put32(b, bitsBytes);
  Put32(b, 40), Put32(b, static_cast<uint32_t>(w)), Put32(b, static_cast<uint32_t>(h));
  Put16(b, 1), Put16(b, static_cast<uint32_t>(bpp));
  Put32(b, 0), Put32(b, bitsBytes), Put32(b, 0), Put32(b, 0), Put32(b, static_cast<uint32_t>(colors.size())), Put32(b, 0);
  for (uint32_t c : colors) Put32(b, c);
  for (uint32_t r : rows) Put32(b, r);
  return b;
}

// A 2 x 2 checker of red and blue, bottom row first.
Bytes Checker(uint32_t index) {
  return DibBrushRecord(EMR_CREATEDIBPATTERNBRUSHPT, index, DIB_RGB_COLORS, 2, 2, 1, {0x00FF0000, 0x000000FF},
                        {0x40, 0x80});
}

TEST(MetafilePlayer, PatternBrushesFromTheBrushOrigin) {
  Emf e(6, 2);
  e.Bytes_(Checker(1)).Select(1).Select(kStock | NULL_PEN);
  e.Add(EMR_SETBRUSHORGEX, {1, 0}).Rect(0, 0, 7, 3);
  Canvas canvas(6, 2);
  ASSERT_TRUE(canvas.Play(e.Finish()));
  // The DIB's top row is "blue red": laid from x = 1.
  EXPECT_EQ(canvas.Picture(), (Picture{"rbrbrb", "brbrbr"}));
}

TEST(MetafilePlayer, HatchAndMonochromeBrushesUseTheDcColours) {
  Emf e(8, 4);
  e.Add(EMR_CREATEBRUSHINDIRECT, {1, BS_HATCHED, kBlue, HS_VERTICAL}).Select(1).Select(kStock | NULL_PEN);
  e.Add(EMR_SETBKCOLOR, {kRed}).Rect(0, 0, 9, 3);
  e.Add(EMR_SETBKMODE, {TRANSPARENT}).Rect(0, 2, 9, 4);
  // Monochrome: 0 is the text colour, 1 the background; the mode does not matter.
  e.Bytes_(DibBrushRecord(EMR_CREATEMONOBRUSH, 2, 2, 2, 1, 1, {}, {0x80})).Select(2);
  e.Add(EMR_SETTEXTCOLOR, {0}).Rect(0, 3, 9, 5);
  Canvas canvas(8, 4);
  ASSERT_TRUE(canvas.Play(e.Finish()));
  EXPECT_EQ(canvas.Picture(), (Picture{"rrrrbrrr", "rrrrbrrr", "....b...", "r#r#r#r#"}));
}

// A brush takes the colours of the DC as they are at each shape.
TEST(MetafilePlayer, PatternColoursAreTakenAtEachShape) {
  Emf e(4, 1);
  e.Bytes_(DibBrushRecord(EMR_CREATEMONOBRUSH, 1, 2, 1, 1, 1, {}, {0})).Select(1).Select(kStock | NULL_PEN);
  e.Add(EMR_SETTEXTCOLOR, {kRed}).Rect(0, 0, 2, 2);
  e.Add(EMR_SETTEXTCOLOR, {kBlue}).Rect(1, 0, 3, 2);
  e.Add(EMR_SETBRUSHORGEX, {1, 0}).Add(EMR_SETROP2, {R2_NOTCOPYPEN}).Rect(2, 0, 4, 2);
  e.Add(EMR_SETROP2, {R2_COPYPEN}).Add(EMR_SETTEXTCOLOR, {kRed}).Rect(3, 0, 5, 2);
  Canvas canvas(4, 1);
  ASSERT_TRUE(canvas.Play(e.Finish()));
  EXPECT_EQ(canvas.Row(0), "rb?r");
  EXPECT_EQ(canvas.At(2, 0), 0x00FFFF00u);  // not blue
}

// Hatch styles 6 to 11 are one colour: the brush's, the text colour or the
// background colour. A monochrome brush that carries a colour table takes
// the table's colours.
TEST(MetafilePlayer, SolidHatchStylesAndMonochromeTables) {
  Emf e(7, 1);
  e.Select(kStock | NULL_PEN).Add(EMR_SETTEXTCOLOR, {kBlue}).Add(EMR_SETBKCOLOR, {0});
  for (uint32_t style = 6; style < 12; ++style) {
    e.Add(EMR_CREATEBRUSHINDIRECT, {style - 5, BS_HATCHED, kRed, style}).Select(style - 5);
    e.Rect(style - 6, 0, style - 4, 2);
  }
  e.Bytes_(DibBrushRecord(EMR_CREATEMONOBRUSH, 7, DIB_RGB_COLORS, 1, 1, 1, {0x00FF0000, 0x0000FF}, {0})).Select(7);
  e.Rect(6, 0, 8, 2);
  Canvas canvas(7, 1);
  ASSERT_TRUE(canvas.Play(e.Finish()));
  EXPECT_EQ(canvas.Row(0), "rrbb##r");
}

TEST(MetafilePlayer, WindowsMetafilePatternBrushes) {
  Wmf w(4);
  w.Add(META_SETMAPMODE, {MM_ANISOTROPIC}).Add(META_SETWINDOWEXT, {3, 8});
  w.Add(META_SETBKCOLOR, {0x00FF, 0}).Add(META_SETTEXTCOLOR, {0, 0x00FF});  // red, blue
  // CREATEPATTERNBRUSH: a monochrome device bitmap of 4 x 1, rows of 2 bytes.
  w.Add(META_CREATEPATTERNBRUSH, {0, 4, 1, 2, 0x0101, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x30});
  w.Add(META_SELECTOBJECT, {0}).Add(META_CREATEPENINDIRECT, {PS_NULL, 0, 0, 0, 0}).Add(META_SELECTOBJECT, {1});
  w.Add(META_RECTANGLE, {3, 9, 0, 0});
  // Hatched: LOGBRUSH16 style, colour, hatch.
  w.Add(META_CREATEBRUSHINDIRECT, {BS_HATCHED, 0, 0, HS_VERTICAL}).Add(META_SELECTOBJECT, {2});
  w.Add(META_RECTANGLE, {4, 9, 2, 0});
  Canvas canvas(8, 3);
  const METAFILEPICT picture = {MM_ANISOTROPIC, 800, 300, nullptr};
  ASSERT_TRUE(canvas.PlayWmf(w.Finish(), &picture));
  EXPECT_EQ(canvas.Picture(), (Picture{"bbrrbbrr", "bbrrbbrr", "rrrr#rrr"}));
}

// MaskBlt: the foreground operation where the mask holds 1, the background
// one (the record's high byte) where it holds 0.
TEST(MetafilePlayer, MaskBltChoosesTheOperationByTheMask) {
  auto dib = [](std::vector<uint32_t>& f, uint32_t width, uint32_t bpp, uint32_t bitsBytes) {
    for (uint32_t v : {40u, width, 1u, 1u | (bpp << 16), 0u, bitsBytes, 0u, 0u, 0u, 0u}) f.push_back(v);
  };
  std::vector<uint32_t> f = {0, 0, 2, 1, 0, 0, 3, 1, 0x00CC0020 /* SRCCOPY, BLACKNESS */, 0, 0};
  for (float v : {1.f, 0.f, 0.f, 1.f, 0.f, 0.f}) f.push_back(FloatBits(v));
  for (uint32_t v : {0u, 0u, 128u, 40u, 168u, 12u, 0u, 0u, 2u, 180u, 40u, 220u, 4u}) f.push_back(v);
  dib(f, 3, 24, 12);
  for (uint32_t v : {0x0000FF00u, 0xFF0000FFu, 0u}) f.push_back(v);  // green, green, green
  dib(f, 3, 1, 4);
  f.push_back(0xA0);  // 1 0 1
  Emf e(3, 1);
  e.Raw(EMR_MASKBLT, f);
  Canvas canvas(3, 1);
  ASSERT_TRUE(canvas.Play(e.Finish()));
  EXPECT_EQ(canvas.At(0, 0), 0x0000FF00u);
  EXPECT_EQ(canvas.At(1, 0), 0u);
  EXPECT_EQ(canvas.At(2, 0), 0x0000FF00u);
}

// SETDIBTODEV: only the scan lines the record holds are drawn, unscaled.
TEST(MetafilePlayer, WindowsMetafileDibToDevice) {
  Bytes dib;
  Put32(dib, 40), Put32(dib, 2), Put32(dib, 2), Put16(dib, 1), Put16(dib, 24);
  for (int i = 0; i < 6; ++i) Put32(dib, 0);
  const unsigned char row[8] = {0, 0, 0, 0xFF, 0, 0, 0, 0};  // scan line 1 (the top): black, blue
  dib.insert(dib.end(), row, row + 8);
  Wmf w(1);
  w.Add(META_SETMAPMODE, {MM_ANISOTROPIC}).Add(META_SETWINDOWEXT, {2, 4});
  std::vector<int> params = {DIB_RGB_COLORS, 1, 1, 0, 0, 2, 2, 0, 1};  // from the colour use to the x
  for (size_t i = 0; i < dib.size(); i += 2) params.push_back(dib[i] | dib[i + 1] << 8);
  Bytes words;
  Put32(words, static_cast<uint32_t>(3 + params.size()));
  Put16(words, META_SETDIBTODEV);
  for (int p : params) Put16(words, static_cast<uint32_t>(p));
  Bytes file = w.Finish();
  file.insert(file.end() - 6, words.begin(), words.end());  // before the end record
  Set32(file, 6, static_cast<uint32_t>(file.size() / 2));
  Canvas canvas(4, 2);
  const METAFILEPICT picture = {MM_ANISOTROPIC, 400, 200, nullptr};
  ASSERT_TRUE(canvas.PlayWmf(file, &picture));
  EXPECT_EQ(canvas.Picture(), (Picture{".#b.", "...."}));
}

// Brushes whose DIB the record does not hold paint nothing; playing goes on.
TEST(MetafilePlayer, BrushRecordsAreBounded) {
  Emf e(4, 1);
  Bytes cut = Checker(1);
  Set32(cut, 28, 4096);  // bits longer than the record
  Bytes header = Checker(2);
  Set32(header, 20, 4096);  // header block longer than the record
  Bytes huge = Checker(3);
  Set32(huge, 36, 0x7FFFFFFF);  // a width no bits can fill
  e.Bytes_(cut).Bytes_(header).Bytes_(huge).Add(EMR_CREATEBRUSHINDIRECT, {4, BS_HATCHED, kBlue, 99});
  e.Select(kStock | NULL_PEN);
  for (uint32_t i = 1; i <= 4; ++i) e.Select(i).Rect(0, 0, 5, 2);
  e.Bytes_(Checker(5)).Select(5).Rect(3, 0, 5, 2);
  Canvas canvas(4, 1);
  ASSERT_TRUE(canvas.Play(e.Finish()));
  EXPECT_EQ(canvas.Picture(), (Picture{"...r"}));
}

// Every brush a played metafile creates goes when it ends, deleted or not;
// a brush the table refuses paints nothing, and the rest draw as usual.
TEST(MetafilePlayer, BrushesUnderTheLiveCountAndTheFailureHook) {
  Emf e(3, 1);
  e.Select(kStock | NULL_PEN).Add(EMR_SETBKCOLOR, {kRed});
  e.Brush(1, kRed).Select(1).Rect(0, 0, 2, 2);
  e.Add(EMR_CREATEBRUSHINDIRECT, {2, BS_HATCHED, kBlue, HS_CROSS}).Select(2).Rect(1, 0, 3, 2);
  e.Bytes_(Checker(3)).Select(3).Rect(2, 0, 4, 2);
  e.Add(EMR_DELETEOBJECT, {1});
  const Bytes emf = e.Finish();
  HENHMETAFILE h = SetEnhMetaFileBits(static_cast<UINT>(emf.size()), emf.data());
  ASSERT_NE(h, nullptr);
  const long live = QZGetLiveGdiObjectCount();
  const std::string expected[] = {
      ".rb",  // the red brush refused
      "r.b",  // the hatch (red between its lines) refused
      "rr.",  // the checker refused
      "rrb",  // nothing refused
  };
  for (int skip = 0; skip < 4; ++skip) {
    Canvas canvas(3, 1);
    QZFailGdiObjectAfter(skip);
    const RECT rect{0, 0, 3, 1};
    EXPECT_TRUE(PlayEnhMetaFile(canvas.Dc(), h, &rect));
    QZFailGdiObjectAfter(-1);
    EXPECT_EQ(canvas.Row(0), expected[skip]) << skip;
    EXPECT_EQ(QZGetLiveGdiObjectCount(), live + 2) << skip;  // the canvas's DC and bitmap
  }
  DeleteEnhMetaFile(h);
}

// Lines, areas and single pixels all go through the raster operation.
TEST(MetafilePlayer, BinaryRasterOperationsOnEveryShape) {
  Emf e(6, 3);
  e.Brush(1, kRed).Select(1).Select(kStock | NULL_PEN).Rect(0, 0, 7, 4);
  e.Add(EMR_SETROP2, {R2_XORPEN}).Brush(2, RGB(255, 0, 255)).Select(2);
  e.Rect(0, 0, 4, 3);  // red ^ magenta: blue
  e.Pen(3, PS_SOLID, 1, kBlue).Select(3).Add(EMR_MOVETOEX, {3, 1}).Add(EMR_LINETO, {6, 1});  // red ^ blue: magenta
  e.Select(kStock | BLACK_PEN);
  e.Add(EMR_SETROP2, {R2_NOT}).Add(EMR_MOVETOEX, {0, 2}).Add(EMR_LINETO, {3, 2});  // red inverted: cyan
  e.Add(EMR_SETROP2, {R2_BLACK}).Add(EMR_SETPIXELV, {5, 2, kBlue});
  e.Add(EMR_SETROP2, {R2_NOP}).Select(kStock | WHITE_BRUSH).Rect(3, 0, 7, 4);
  Canvas canvas(6, 3);
  ASSERT_TRUE(canvas.Play(e.Finish()));
  EXPECT_EQ(canvas.Picture(), (Picture{"bbbrrr", "bbb???", "???rr#"}));
  EXPECT_EQ(canvas.At(0, 2), 0x0000FFFFu);
  EXPECT_EQ(canvas.At(3, 1), 0x00FF00FFu);
}

// A wide line's pieces (the bodies of its segments, the round join and
// ends) overlap at the corner; each pixel of the stroke still goes through
// the raster operation once, so inverting leaves no hole where they meet.
TEST(MetafilePlayer, WideLinesPaintEachPixelOnce) {
  Emf e(12, 9);
  e.Pen(1, PS_SOLID, 3, kBlue).Select(1).Add(EMR_SETROP2, {R2_NOT});
  e.Add(EMR_POLYLINE16, {0, 0, 11, 8, 3, 2 | 2 << 16, 9 | 2 << 16, 9 | 7 << 16});
  Canvas canvas(12, 9);
  ASSERT_TRUE(canvas.Play(e.Finish()));
  EXPECT_EQ(canvas.Picture(), (Picture{"............", "..########..", ".##########.", "..#########.",
                                       "........###.", "........###.", "........###.", "........###.",
                                       ".........#.."}));
}

// Dashes are measured along the line and keep the corner they reach past;
// a line that would break into too many dashes is refused.
TEST(MetafilePens, DashesContinueRoundCorners) {
  using pxv::gdi::mf::WidePoint;
  std::vector<std::vector<WidePoint>> pieces;
  ASSERT_TRUE(pxv::gdi::mf::DashPieces({{0, 0}, {10, 0}, {10, 10}}, false, {6, 2}, 100, pieces));
  auto text = [](const std::vector<WidePoint>& piece) {
    std::string s;
    for (const WidePoint& p : piece) s += std::to_string(p.x) + "," + std::to_string(p.y) + " ";
    return s;
  };
  std::vector<std::string> got;
  for (const auto& piece : pieces) got.push_back(text(piece));
  EXPECT_EQ(got, (std::vector<std::string>{"0,0 6,0 ", "8,0 10,0 10,4 ", "10,6 10,10 "}));
  pieces.clear();
  EXPECT_FALSE(pxv::gdi::mf::DashPieces({{0, 0}, {100000, 0}}, false, {1, 1}, 1000, pieces));
  // So is one with too many in a window, before any is made.
  const pxv::gdi::mf::DashWindow window{-10, -10, 100010, 10};
  EXPECT_FALSE(pxv::gdi::mf::DashPieces({{0, 0}, {100000, 0}}, false, {1, 1}, 1000, pieces, &window));
  EXPECT_TRUE(pieces.empty());
  EXPECT_TRUE(pxv::gdi::mf::DashPieces({{0, 0}, {100000, 0}}, false, {1, 1}, 50000, pieces, &window));
  EXPECT_EQ(pieces.size(), 50000u);
}

// Dashes pixel by pixel: the pixels whose centres lie in a dash (from its
// start to just before its end, across the line from its upper edge to just
// above its lower one) or its ends, in the phase the dashes have along the
// whole line, and at a corner the dash goes round its join; a line that
// would take more looking than allowed is refused.
TEST(MetafilePens, DashesPixelByPixel) {
  using pxv::gdi::mf::DashCoverage;
  using pxv::gdi::mf::WidePoint;
  auto picture = [](const std::vector<uint32_t>& bits, int w, int h) {
    std::vector<std::string> rows;
    const size_t words = (static_cast<size_t>(w) + 31) / 32;
    for (int y = 0; y < h; ++y) {
      std::string row;
      for (int x = 0; x < w; ++x) row += (bits[y * words + x / 32] >> (x % 32)) & 1u ? '#' : '.';
      rows.push_back(row);
    }
    return rows;
  };
  // A closed square of side 8 from (2, 2), clockwise on the screen, in
  // dashes of 3 and gaps of 1, two pixels wide: the dashes round the
  // corners at (10, 2) and (2, 2), where the line closes, are mitred there;
  // the bevel leaves out the miter's outer pixel.
  const std::vector<WidePoint> square = {{2, 2}, {10, 2}, {10, 10}, {2, 10}};
  std::vector<uint32_t> bits;
  ASSERT_TRUE(DashCoverage(square, true, {3, 1}, 2, PS_ENDCAP_FLAT, PS_JOIN_MITER, 10, 0, 0, 13, 13, 1000, bits));
  std::vector<std::string> mitred = {
      ".............",  //
      ".####.###.#..",  //
      ".####.#####..",  //
      ".........##..",  //
      ".##......##..",  //
      ".##..........",  //
      ".##......##..",  //
      ".........##..",  //
      ".##......##..",  //
      ".##.###.###..",  //
      ".##.###.###..",  //
      ".............",  //
      "............."};
  EXPECT_EQ(picture(bits, 13, 13), mitred);
  ASSERT_TRUE(DashCoverage(square, true, {3, 1}, 2, PS_ENDCAP_FLAT, PS_JOIN_BEVEL, 10, 0, 0, 13, 13, 1000, bits));
  mitred[1][1] = mitred[1][10] = '.';
  EXPECT_EQ(picture(bits, 13, 13), mitred);
  // Square and round ends on an open line from (2, 5) to (20, 5): dashes
  // of 3 and gaps of 4, two pixels wide; the ends reach one pixel on, the
  // round ones only along the line's middle and upper rows.
  const std::vector<WidePoint> line = {{2, 5}, {20, 5}};
  const std::string ends = ".#####..#####..#####....", none(24, '.');
  ASSERT_TRUE(DashCoverage(line, false, {3, 4}, 2, PS_ENDCAP_SQUARE, PS_JOIN_MITER, 10, 0, 0, 24, 8, 1000, bits));
  EXPECT_EQ(picture(bits, 24, 8), (std::vector<std::string>{none, none, none, none, ends, ends, none, none}));
  const std::vector<std::string> round = {none, none, none, none, "..####...####...####....", ends, none, none};
  ASSERT_TRUE(DashCoverage(line, false, {3, 4}, 2, PS_ENDCAP_ROUND, PS_JOIN_MITER, 10, 0, 0, 24, 8, 1000, bits));
  EXPECT_EQ(picture(bits, 24, 8), round);
  // Ends of no known kind are round, as cairo draws them.
  ASSERT_TRUE(DashCoverage(line, false, {3, 4}, 2, 0x400, PS_JOIN_MITER, 10, 0, 0, 24, 8, 1000, bits));
  EXPECT_EQ(picture(bits, 24, 8), round);
  ASSERT_TRUE(DashCoverage(line, false, {3, 4}, 2, PS_ENDCAP_FLAT, PS_JOIN_MITER, 10, 0, 0, 24, 8, 1000, bits));
  const std::string flat = "..###....###....###.....";
  EXPECT_EQ(picture(bits, 24, 8), (std::vector<std::string>{none, none, none, none, flat, flat, none, none}));
  EXPECT_FALSE(DashCoverage(square, true, {3, 1}, 2, PS_ENDCAP_FLAT, PS_JOIN_MITER, 10, 0, 0, 13, 13, 50, bits));
}

// With a window, only the dashes inside it are made, in the phase they have
// along the whole line, and only those count against the limit.
TEST(MetafilePens, DashesInAWindowKeepTheirPhase) {
  using pxv::gdi::mf::DashPieces;
  using pxv::gdi::mf::DashWindow;
  using pxv::gdi::mf::WidePoint;
  using Pieces = std::vector<std::vector<WidePoint>>;
  const DashWindow window{-10, -10, 30, 30};
  auto inside = [&](const std::vector<WidePoint>& piece) {
    for (WidePoint p : piece)
      if (p.x <= window.left || p.x >= window.right || p.y <= window.top || p.y >= window.bottom) return false;
    return true;
  };
  // Slanted, round a corner inside the window and out again; dashes of an
  // odd count of entries.
  const std::vector<WidePoint> line = {{-5000, -1000}, {20, 4}, {25, 4000}, {3000, 4000}};
  Pieces all, cut;
  ASSERT_TRUE(DashPieces(line, true, {7, 3, 2}, 100000, all));
  ASSERT_TRUE(DashPieces(line, true, {7, 3, 2}, 100000, cut, &window));
  Pieces allInside, cutInside;
  for (const auto& piece : all)
    if (inside(piece)) allInside.push_back(piece);
  for (const auto& piece : cut) {
    if (inside(piece)) cutInside.push_back(piece);
    // Every dash made reaches into the window.
    bool meets = false;
    for (WidePoint p : piece)
      meets = meets || (p.x >= window.left && p.x <= window.right && p.y >= window.top && p.y <= window.bottom);
    EXPECT_TRUE(meets);
  }
  ASSERT_GT(allInside.size(), 2u);
  EXPECT_LT(cut.size(), 20u);
  ASSERT_EQ(cutInside.size(), allInside.size());
  for (size_t i = 0; i < allInside.size(); ++i) {
    ASSERT_EQ(cutInside[i].size(), allInside[i].size()) << "dash " << i;
    for (size_t k = 0; k < allInside[i].size(); ++k) {
      EXPECT_EQ(cutInside[i][k].x, allInside[i][k].x) << "dash " << i;
      EXPECT_EQ(cutInside[i][k].y, allInside[i][k].y) << "dash " << i;
    }
  }
  // A line of a hundred million dashes, a few of them in the window.
  cut.clear();
  ASSERT_TRUE(DashPieces({{-100000000, 5}, {100000000, 5}}, false, {1, 1}, 1000, cut, &window));
  EXPECT_EQ(cut.size(), 20u);
  EXPECT_EQ(cut.front().front().x, -10);
  cut.clear();
  EXPECT_TRUE(DashPieces({{-100000000, 50}, {100000000, 50}}, false, {1, 1}, 1000, cut, &window));
  EXPECT_TRUE(cut.empty());
}

// Gaps shorter than the bridge do not part the dashes of a segment; a gap
// at a corner still parts them, and one gap as long as the bridge keeps
// every dash apart.
TEST(MetafilePens, ShortGapsJoinTheDashesOfASegment) {
  using pxv::gdi::mf::DashPieces;
  using pxv::gdi::mf::DashWindow;
  using pxv::gdi::mf::WidePoint;
  using Pieces = std::vector<std::vector<WidePoint>>;
  auto text = [](const Pieces& pieces) {
    std::vector<std::string> out;
    for (const auto& piece : pieces) {
      std::string s;
      for (const WidePoint& p : piece) s += std::to_string(p.x) + "," + std::to_string(p.y) + " ";
      out.push_back(s);
    }
    return out;
  };
  const std::vector<WidePoint> corner = {{0, 0}, {10, 0}, {10, 10}};
  struct Case {
    std::vector<double> lengths;
    double bridge;
    std::vector<std::string> want;
  };
  const Case cases[] = {
      {{4, 2}, 0, {"0,0 4,0 ", "6,0 10,0 10,0 ", "10,2 10,6 ", "10,8 10,10 "}},
      {{4, 2}, 3, {"0,0 10,0 ", "10,2 10,10 "}},                             // the gap at the corner stays
      {{4, 2}, 2, {"0,0 4,0 ", "6,0 10,0 10,0 ", "10,2 10,6 ", "10,8 10,10 "}},  // not shorter than the bridge
      // Every entry is a gap in turn: the dash of 6 is one too; the gap of
      // 6 round the corner parts them.
      {{6, 1, 1}, 6, {"0,0 6,0 ", "7,0 8,0 ", "10,4 10,5 ", "10,6 10,10 "}},
      {{6, 1, 1}, 7, {"0,0 8,0 ", "10,4 10,10 "}},
  };
  for (const Case& c : cases) {
    Pieces pieces;
    ASSERT_TRUE(DashPieces(corner, false, c.lengths, 100, pieces, nullptr, c.bridge));
    EXPECT_EQ(text(pieces), c.want) << "bridge " << c.bridge;
  }
  // A hundred million dashes with short gaps are one line, with or without
  // a window, and no more than the limit of one is made.
  Pieces one;
  ASSERT_TRUE(DashPieces({{-100000000, 5}, {100000000, 5}}, false, {2, 1}, 1, one, nullptr, 2));
  EXPECT_EQ(text(one), (std::vector<std::string>{"-100000000,5 100000000,5 "}));
  one.clear();
  const DashWindow window{-10, -10, 30, 30};
  ASSERT_TRUE(DashPieces({{-100000000, 5}, {100000000, 5}}, false, {2, 1}, 1, one, &window, 2));
  ASSERT_EQ(one.size(), 1u);
  EXPECT_EQ(one[0].size(), 2u);
  EXPECT_LE(one[0].front().x, -9);
  EXPECT_GE(one[0].back().x, 29);
}

}  // namespace
}  // namespace pxvtest::metafile
