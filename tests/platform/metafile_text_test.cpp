// Text of the metafile player: font records and their place in the object
// table, font matching, code pages, layout, and the text records' bounds.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "QZWin32.h"
#include "TestSupport.h"
#include "metafile_TestFiles.h"
#include "platform/MetafileRecords.h"
#include "platform/MetafileText.h"

namespace pxvtest::metafile {
namespace {

using pxv::gdi::text::Decoded;
using pxv::gdi::text::Fonts;
using pxv::gdi::text::Layout;
using pxv::gdi::text::Placement;
using pxv::gdi::text::TextRun;
using pxv::gdi::text::TextState;

LOGFONTW Font(int height, const char* face, int weight = FW_NORMAL, BYTE charSet = DEFAULT_CHARSET,
              int escapement = 0) {
  LOGFONTW f = {};
  f.lfHeight = height;
  f.lfWeight = weight;
  f.lfCharSet = charSet;
  f.lfEscapement = f.lfOrientation = escapement;
  for (int i = 0; face[i] != 0 && i < LF_FACESIZE - 1; ++i) f.lfFaceName[i] = static_cast<unsigned char>(face[i]);
  return f;
}

// Little-endian bytes as the 32-bit fields of Emf::Raw (zero-padded).
std::vector<uint32_t> Words(const Bytes& b) {
  std::vector<uint32_t> w((b.size() + 3) / 4, 0);
  std::memcpy(w.data(), b.data(), b.size());
  return w;
}

void FontRecord(Emf& e, uint32_t index, const LOGFONTW& f) {
  Bytes b;
  Put32(b, index);
  const auto* p = reinterpret_cast<const unsigned char*>(&f);
  b.insert(b.end(), p, p + sizeof f);
  e.Raw(EMR_EXTCREATEFONTINDIRECTW, Words(b));
}

// EMR_EXTTEXTOUTW's fields after type and size; `count` may claim more
// characters than the record holds.
Bytes TextFields(int x, int y, const std::u16string& s, uint32_t options, RECT rect, const std::vector<int32_t>& dx,
                 uint32_t count) {
  Bytes b;
  for (int i = 0; i < 4; ++i) Put32(b, 0);  // bounds
  Put32(b, 1), Put32(b, 0), Put32(b, 0);  // compatible graphics mode, no scales
  Put32(b, static_cast<uint32_t>(x)), Put32(b, static_cast<uint32_t>(y));
  Put32(b, count);
  const uint32_t offString = 76;
  const uint32_t offDx = dx.empty() ? 0 : offString + static_cast<uint32_t>((2 * s.size() + 3) & ~size_t{3});
  Put32(b, offString), Put32(b, options);
  Put32(b, static_cast<uint32_t>(rect.left)), Put32(b, static_cast<uint32_t>(rect.top));
  Put32(b, static_cast<uint32_t>(rect.right)), Put32(b, static_cast<uint32_t>(rect.bottom));
  Put32(b, offDx);
  for (char16_t c : s) Put16(b, c);
  while (b.size() % 4 != 0) b.push_back(0);
  for (int32_t d : dx) Put32(b, static_cast<uint32_t>(d));
  return b;
}

void TextRecord(Emf& e, int x, int y, const std::u16string& s, uint32_t options = 0, RECT rect = {0, 0, 0, 0},
                const std::vector<int32_t>& dx = {}) {
  e.Raw(EMR_EXTTEXTOUTW, Words(TextFields(x, y, s, options, rect, dx, static_cast<uint32_t>(s.size()))));
}

// Fonts are matched to installed files; without the Liberation fonts the
// comparisons below mean nothing.
bool LiberationInstalled() {
  Fonts fonts;
  return fonts.MatchedFile(Font(-11, "Arial")).find("Liberation") != std::string::npos;
}

TEST(MetafileTextFonts, FaceNamesMapToMetricCompatibleFonts) {
  if (!LiberationInstalled()) PXV_REFERENCE_UNAVAILABLE("fonts-liberation2 is not installed");
  Fonts fonts;
  const struct {
    LOGFONTW font;
    const char* file;
  } cases[] = {
      {Font(-11, "Arial"), "LiberationSans-Regular"},
      {Font(-11, "Arial", FW_BOLD), "LiberationSans-Bold"},
      {Font(-11, "Times New Roman"), "LiberationSerif-Regular"},
      {Font(-11, "Courier New"), "LiberationMono-Regular"},
  };
  for (const auto& c : cases) {
    EXPECT_NE(fonts.MatchedFile(c.font).find(c.file), std::string::npos) << c.file;
  }
  LOGFONTW italic = Font(-11, "Times New Roman");
  italic.lfItalic = 1;
  EXPECT_NE(fonts.MatchedFile(italic).find("LiberationSerif-Italic"), std::string::npos);
  // No face: the family decides.
  LOGFONTW roman = Font(-11, "");
  roman.lfPitchAndFamily = FF_ROMAN;
  EXPECT_NE(fonts.MatchedFile(roman).find("LiberationSerif"), std::string::npos);
  LOGFONTW modern = Font(-11, "");
  modern.lfPitchAndFamily = FF_MODERN | FIXED_PITCH;
  EXPECT_NE(fonts.MatchedFile(modern).find("LiberationMono"), std::string::npos);
}

TEST(MetafileTextFonts, HeightsAreCharacterOrCellHeights) {
  // Liberation Sans: 2048 units an em, a cell of 1854 + 434.
  EXPECT_EQ(pxv::gdi::text::PixelsPerEm(-11, false, 2048, 2288), 11);
  EXPECT_EQ(pxv::gdi::text::PixelsPerEm(11, true, 2048, 2288), 10);     // 9.85 rounded
  EXPECT_EQ(pxv::gdi::text::PixelsPerEm(10.998, false, 2048, 2288), 10);  // device heights truncate
  EXPECT_EQ(pxv::gdi::text::PixelsPerEm(1e9, false, 2048, 2288), pxv::gdi::text::kMaxPixelsPerEm);
  EXPECT_EQ(pxv::gdi::text::PixelsPerEm(0.2, false, 2048, 2288), 1);
}

TEST(MetafileTextStrings, EightBitTextFollowsTheFontsCodePage) {
  const struct {
    BYTE charSet;
    const char* face;
    std::string bytes;
    std::u32string chars;
  } cases[] = {
      {ANSI_CHARSET, "Arial", "\x80\xe9", U"\u20ac\u00e9"},
      {DEFAULT_CHARSET, "Arial", "\x93", U"\u201c"},
      {RUSSIAN_CHARSET, "Arial", "\xcf\xf0", U"\u041f\u0440"},
      {GREEK_CHARSET, "Arial", "\xe1\xd9", U"\u03b1\u03a9"},
      {EASTEUROPE_CHARSET, "Arial", "\x8a\xe8", U"\u0160\u010d"},
      {OEM_CHARSET, "Terminal", "\xb0\xc9", U"\u2591\u2554"},
      {SYMBOL_CHARSET, "Symbol", "a\xb6", U"a\u00b6"},  // symbols stay bytes; the font maps them
      {ANSI_CHARSET, "Wingdings", "J", U"J"},
  };
  for (const auto& c : cases) {
    const Decoded d = pxv::gdi::text::DecodeBytes(reinterpret_cast<const uint8_t*>(c.bytes.data()), c.bytes.size(),
                                                   Font(-11, c.face, FW_NORMAL, c.charSet));
    EXPECT_EQ(d.chars, c.chars) << int(c.charSet);
    EXPECT_EQ(d.units, std::vector<uint8_t>(c.chars.size(), 1));
  }
  // A double-byte character takes two bytes, and its spacing entries sum.
  const std::string sjis = "a\x82\xa0";
  const Decoded d = pxv::gdi::text::DecodeBytes(reinterpret_cast<const uint8_t*>(sjis.data()), sjis.size(),
                                                 Font(-11, "MS Gothic", FW_NORMAL, SHIFTJIS_CHARSET));
  EXPECT_EQ(d.chars, U"a\u3042");
  EXPECT_EQ(d.units, (std::vector<uint8_t>{1, 2}));
  EXPECT_EQ(pxv::gdi::text::SymbolToUnicode('a'), U'\u03b1');
  EXPECT_EQ(pxv::gdi::text::SymbolToUnicode(0xD6), U'\u221a');
  EXPECT_EQ(pxv::gdi::text::SymbolToUnicode(0x85), 0u);
}

TEST(MetafileTextStrings, WideTextJoinsSurrogatePairs) {
  const uint8_t units[] = {0x41, 0x00, 0x3D, 0xD8, 0x00, 0xDE, 0x00, 0xD8};  // A, U+1F600, a lone high surrogate
  const Decoded d = pxv::gdi::text::DecodeWide(units, 4);
  EXPECT_EQ(d.chars, (std::u32string{U'A', U'\U0001F600', 0xD800}));
  EXPECT_EQ(d.units, (std::vector<uint8_t>{1, 2, 1}));
}

class MetafileTextLayout : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!LiberationInstalled()) PXV_REFERENCE_UNAVAILABLE("fonts-liberation2 is not installed");
  }
  static TextRun Run(const std::u32string& s, std::vector<double> dx = {}) {
    TextRun r;
    r.text.chars = s;
    r.text.units.assign(s.size(), 1);
    r.dx = std::move(dx);
    return r;
  }
  Fonts fonts;
};

TEST_F(MetafileTextLayout, SpacingArrayGivesTheAdvances) {
  TextState state;
  Placement at;
  at.x = 5, at.y = 20;
  Layout l;
  ASSERT_TRUE(fonts.Lay(Font(-11, "Arial"), Run(U"abcd", {10, 4, 12, 6}), state, at, l));
  ASSERT_EQ(l.glyphs.size(), 4u);
  EXPECT_EQ(l.glyphs[0].x, 5);
  EXPECT_EQ(l.glyphs[1].x, 15);
  EXPECT_EQ(l.glyphs[2].x, 19);
  EXPECT_EQ(l.glyphs[3].x, 31);
  EXPECT_EQ(l.width, 32);
  // Through a scale, the running sum is what is rounded.
  at.xScale = 0.5;
  ASSERT_TRUE(fonts.Lay(Font(-11, "Arial"), Run(U"abcd", {3, 3, 3, 3}), state, at, l));
  EXPECT_EQ(l.glyphs[1].x, 7);   // 1.5 rounds to 2
  EXPECT_EQ(l.glyphs[2].x, 8);   // 3
  EXPECT_EQ(l.glyphs[3].x, 10);  // 4.5 rounds to 5
  EXPECT_EQ(l.width, 6);
}

TEST_F(MetafileTextLayout, OwnAdvancesTakeCharacterExtraAndJustification) {
  TextState state;
  Placement at;
  Layout plain, spaced;
  ASSERT_TRUE(fonts.Lay(Font(-11, "Arial"), Run(U"a b"), state, at, plain));
  EXPECT_GT(plain.width, 0);
  state.charExtra = 2;
  state.breakExtra = 5;
  state.breakCount = 1;
  ASSERT_TRUE(fonts.Lay(Font(-11, "Arial"), Run(U"a b"), state, at, spaced));
  EXPECT_EQ(spaced.width, plain.width + 3 * 2 + 5);
  EXPECT_EQ(spaced.glyphs[2].x - spaced.glyphs[1].x, plain.glyphs[2].x - plain.glyphs[1].x + 2 + 5);
}

TEST_F(MetafileTextLayout, AlignmentMovesTheStart) {
  Placement at;
  at.x = 40, at.y = 30;
  Layout l;
  TextState state;
  ASSERT_TRUE(fonts.Lay(Font(-11, "Arial"), Run(U"Wy", {9, 7}), state, at, l));
  const int ascent = l.ascent, descent = l.descent;
  EXPECT_EQ(ascent, 10);  // 1854 / 2048 of 11 pixels
  EXPECT_EQ(descent, 2);
  const struct {
    UINT align;
    double startX, startY, endX;
  } cases[] = {
      {TA_LEFT | TA_TOP, 40, 30.0 + ascent, 56},
      {TA_RIGHT | TA_TOP, 24, 30.0 + ascent, 24},
      {TA_CENTER | TA_TOP, 32, 30.0 + ascent, 40},
      {TA_LEFT | TA_BASELINE, 40, 30, 56},
      {TA_LEFT | TA_BOTTOM, 40, 30.0 - descent, 56},
      {TA_RIGHT | TA_BOTTOM | TA_UPDATECP, 24, 30.0 - descent, 24},
  };
  for (const auto& c : cases) {
    state.align = c.align;
    ASSERT_TRUE(fonts.Lay(Font(-11, "Arial"), Run(U"Wy", {9, 7}), state, at, l));
    EXPECT_EQ(l.startX, c.startX) << c.align;
    EXPECT_EQ(l.startY, c.startY) << c.align;
    EXPECT_EQ(l.endX, c.endX) << c.align;
    EXPECT_EQ(l.glyphs[0].x, c.startX) << c.align;
  }
  // A quarter turn runs the baseline up the picture.
  state.align = TA_LEFT | TA_BASELINE;
  ASSERT_TRUE(fonts.Lay(Font(-11, "Arial", FW_NORMAL, DEFAULT_CHARSET, 900), Run(U"Wy", {9, 7}), state, at, l));
  EXPECT_EQ(l.glyphs[1].x, 40);
  EXPECT_EQ(l.glyphs[1].y, 21);
}

TEST(MetafileTextRecords, CountsAndOffsetsStayInsideTheRecord) {
  const LOGFONTW font = Font(-11, "Arial");
  TextRun run;
  Bytes good = TextFields(3, 4, u"ab", ETO_OPAQUE, {1, 2, 30, 20}, {7, 8}, 2);
  Bytes rec;
  Put32(rec, EMR_EXTTEXTOUTW), Put32(rec, static_cast<uint32_t>(8 + good.size()));
  rec.insert(rec.end(), good.begin(), good.end());
  ASSERT_TRUE(pxv::gdi::text::ParseEmfText(pxv::gdi::mf::Record(rec.data(), rec.size(), EMR_EXTTEXTOUTW), font, run));
  EXPECT_EQ(run.x, 3);
  EXPECT_EQ(run.text.chars, U"ab");
  EXPECT_EQ(run.dx, (std::vector<double>{7, 8}));
  EXPECT_TRUE(run.hasRect);
  EXPECT_EQ(run.rect[2], 30);

  const struct {
    const char* what;
    size_t at;  // field offset in the record
    uint32_t value;
  } bad[] = {
      {"count past the end", 44, 1000},
      {"string offset past the end", 48, 0x7FFFFFF0},
      {"spacing offset past the end", 72, static_cast<uint32_t>(rec.size() - 4)},
      {"count that wraps", 44, 0x80000001u},
  };
  for (const auto& b : bad) {
    Bytes broken = rec;
    Set32(broken, b.at, b.value);
    EXPECT_FALSE(pxv::gdi::text::ParseEmfText(pxv::gdi::mf::Record(broken.data(), broken.size(), EMR_EXTTEXTOUTW),
                                              font, run))
        << b.what;
  }
  // Windows metafile ExtTextOut: string longer than the record.
  Bytes wmf;
  Put32(wmf, 8), Put16(wmf, META_EXTTEXTOUT);
  Put16(wmf, 5), Put16(wmf, 6), Put16(wmf, 40), Put16(wmf, 0), Put16(wmf, 'a' | ('b' << 8));
  EXPECT_FALSE(pxv::gdi::text::ParseWmfExtTextOut(pxv::gdi::mf::Record(wmf.data(), wmf.size(), META_EXTTEXTOUT), font, run));
  Set32(wmf, 0, 0);
  wmf[10] = 2, wmf[11] = 0;  // two characters: fits, no spacing array
  EXPECT_TRUE(pxv::gdi::text::ParseWmfExtTextOut(pxv::gdi::mf::Record(wmf.data(), wmf.size(), META_EXTTEXTOUT), font, run));
  EXPECT_EQ(run.text.chars, U"ab");
  EXPECT_TRUE(run.dx.empty());
  // A 16-bit font record needs its 18 bytes before the name; the name may be cut.
  const uint8_t logfont[20] = {0xF5, 0xFF, 0, 0, 0, 0, 0, 0, 0x90, 1, 0, 0, 0, 0, 0, 0, 0, 0, 'A', 'r'};
  LOGFONTW f;
  EXPECT_FALSE(pxv::gdi::text::ReadLogFont16(logfont, 17, f));
  ASSERT_TRUE(pxv::gdi::text::ReadLogFont16(logfont, 20, f));
  EXPECT_EQ(f.lfHeight, -11);
  EXPECT_EQ(f.lfWeight, 400);
  EXPECT_EQ(f.lfFaceName[0], 'A');
  EXPECT_EQ(f.lfFaceName[1], 'r');
  EXPECT_EQ(f.lfFaceName[2], 0);
}

// A layout drawn, as the player draws text, into the coverage of a w x h
// box whose top left corner is device pixel (x0, y0); `bitmaps` draws
// every glyph as cairo draws it from its bitmap instead. The set pixels,
// row by row.
std::vector<bool> DrawLayout(const Layout& l, int x0, int y0, int w, int h, bool bitmaps = false) {
  cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_A8, w, h);
  cairo_t* cr = cairo_create(s);
  cairo_set_antialias(cr, CAIRO_ANTIALIAS_NONE);
  cairo_translate(cr, 0.5 - x0, 0.5 - y0);
  if (bitmaps) {
    cairo_translate(cr, -0.5, -0.5);
    cairo_set_scaled_font(cr, l.scaled);
    cairo_show_glyphs(cr, l.glyphs.data(), static_cast<int>(l.glyphs.size()));
  } else {
    Fonts::Draw(cr, l);
  }
  cairo_destroy(cr);
  cairo_surface_flush(s);
  std::vector<bool> set;
  const unsigned char* data = cairo_image_surface_get_data(s);
  const int stride = cairo_image_surface_get_stride(s);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) set.push_back(data[static_cast<size_t>(y) * stride + x] != 0);
  cairo_surface_destroy(s);
  return set;
}

// Glyphs too large to keep as bitmaps are filled from their outlines: the
// same shapes but for a few pixels on their edges, and the part of one a
// small picture shows is what the whole glyph shows there.
TEST_F(MetafileTextLayout, LargeGlyphsAreFilledAsTheirBitmapsAreDrawn) {
  TextState state;
  Placement at;
  at.x = 20, at.y = 10;
  Layout l;
  ASSERT_TRUE(fonts.Lay(Font(-700, "Arial"), Run(U"Hg@a"), state, at, l));
  ASSERT_TRUE(l.scaled != nullptr);
  const int w = 1800, h = 820;
  const std::vector<bool> filled = DrawLayout(l, 0, 0, w, h), drawn = DrawLayout(l, 0, 0, w, h, true);
  size_t set = 0, differ = 0;
  for (size_t i = 0; i < filled.size(); ++i) set += drawn[i], differ += filled[i] != drawn[i];
  EXPECT_GT(set, 200000u);
  EXPECT_LT(differ, set / 500);
  // Windows over the 'H' and over the '@', each showing edges.
  const int ww = 100, wh = 70;
  for (const auto& [x0, y0] : {std::pair{380, 380}, std::pair{1000, 350}}) {
    const std::vector<bool> part = DrawLayout(l, x0, y0, ww, wh);
    size_t on = 0, same = 0;
    for (int y = 0; y < wh; ++y)
      for (int x = 0; x < ww; ++x) {
        on += part[y * ww + x];
        same += part[y * ww + x] == filled[static_cast<size_t>(y0 + y) * w + x0 + x];
      }
    EXPECT_GT(on, 500u) << x0 << "," << y0;
    EXPECT_LT(on, ww * wh - 500u) << x0 << "," << y0;
    EXPECT_EQ(same, static_cast<size_t>(ww * wh)) << x0 << "," << y0;
  }
}

// Pixels of a colour inside a box.
int Count(const Canvas& c, uint32_t colour, RECT box) {
  int n = 0;
  for (int y = box.top; y < box.bottom; ++y)
    for (int x = box.left; x < box.right; ++x) n += c.At(x, y) == colour;
  return n;
}

TEST(MetafileTextPlaying, TextDrawsInTheTextColourInsideItsRectangles) {
  if (!LiberationInstalled()) PXV_REFERENCE_UNAVAILABLE("fonts-liberation2 is not installed");
  Emf e(40, 30);
  FontRecord(e, 1, Font(-16, "Arial"));
  e.Select(1);
  e.Add(EMR_SETTEXTCOLOR, {kBlue});
  e.Add(EMR_SETBKMODE, {TRANSPARENT});
  e.Add(EMR_DELETEOBJECT, {1});  // a selected font stays in use
  TextRecord(e, 2, 2, u"HH");
  e.Add(EMR_SETBKCOLOR, {kRed});
  TextRecord(e, 2, 16, u"HHHH", ETO_OPAQUE | ETO_CLIPPED, {0, 18, 20, 30});
  Canvas canvas(40, 30);
  ASSERT_TRUE(canvas.Play(e.Finish()));
  // The first string: blue above the second's rectangle, no background.
  EXPECT_GT(Count(canvas, 0xFF, {2, 2, 30, 18}), 10);
  EXPECT_EQ(Count(canvas, 0xFF, {0, 0, 40, 18}), Count(canvas, 0xFF, {2, 2, 30, 18}));
  // The second: the rectangle in red, its glyphs cut at the rectangle.
  const int red = Count(canvas, 0xFF0000, {0, 18, 20, 30});
  EXPECT_GT(red, 50);
  EXPECT_EQ(Count(canvas, 0xFF0000, {0, 0, 40, 30}), red);
  EXPECT_GT(Count(canvas, 0xFF, {0, 18, 20, 30}), 10);
  EXPECT_EQ(Count(canvas, 0xFF, {0, 18, 40, 30}), Count(canvas, 0xFF, {0, 18, 20, 30}));
}

// A glyph placed far off the picture, between two inside it, leaves them
// as they are drawn without it; one whose origin is just off the picture
// still draws what reaches into it.
TEST(MetafileTextPlaying, GlyphFarOffThePictureLeavesTheOthersInPlace) {
  if (!LiberationInstalled()) PXV_REFERENCE_UNAVAILABLE("fonts-liberation2 is not installed");
  auto play = [](int x, const std::u16string& s, const std::vector<int32_t>& dx) {
    Emf e(40, 30);
    FontRecord(e, 1, Font(-16, "Arial"));
    e.Select(1);
    e.Add(EMR_SETTEXTCOLOR, {kBlue});
    e.Add(EMR_SETBKMODE, {TRANSPARENT});
    TextRecord(e, x, 4, s, 0, {0, 0, 0, 0}, dx);
    Canvas canvas(40, 30);
    EXPECT_TRUE(canvas.Play(e.Finish()));
    std::vector<uint32_t> pixels;
    for (int y = 0; y < 30; ++y)
      for (int x = 0; x < 40; ++x) pixels.push_back(canvas.At(x, y));
    return pixels;
  };
  const std::vector<uint32_t> far = play(2, u"HWI", {30000, -29988, 12}), near = play(2, u"HI", {12, 12});
  EXPECT_GT(std::count(near.begin(), near.end(), 0xFFu), 20);
  EXPECT_EQ(far, near);
  const std::vector<uint32_t> edge = play(-9, u"W", {});
  EXPECT_GT(std::count(edge.begin(), edge.end(), 0xFFu), 5);
}

TEST(MetafileTextPlaying, MalformedTextRecordStopsPlaying) {
  Emf e(10, 10);
  e.Raw(EMR_EXTTEXTOUTW, Words(TextFields(0, 0, u"a", 0, {0, 0, 0, 0}, {}, 500)));
  e.Brush(1, kRed).Select(1).Rect(0, 0, 10, 10);
  Canvas canvas(10, 10);
  EXPECT_FALSE(canvas.Play(e.Finish()));
  EXPECT_EQ(canvas.At(5, 5), 0x00FFFFFFu);  // nothing after it drawn
}

TEST(MetafileTextPlaying, FontObjectsAreCountedAndSurviveFailedCreations) {
  Emf e(40, 20);
  FontRecord(e, 1, Font(-12, "Arial"));
  FontRecord(e, 2, Font(-12, "Times New Roman", FW_BOLD));
  e.Select(1);
  TextRecord(e, 1, 1, u"ab");
  e.Select(2);
  FontRecord(e, 1, Font(-10, "Courier New"));  // replaces a font without deleting it
  TextRecord(e, 20, 1, u"cd");
  const Bytes emf = e.Finish();
  Wmf w;
  w.Add(META_SETWINDOWEXT, {20, 40});
  w.Add(META_CREATEFONTINDIRECT, {-12, 0, 0, 0, 400, 0, 0, 0, 0, 'A' | ('r' << 8), 'i' | ('a' << 8), 'l'});
  w.Add(META_SELECTOBJECT, {0});
  w.Add(META_TEXTOUT, {2, 'a' | ('b' << 8), 1, 1});
  const Bytes wmf = w.Finish();

  Canvas canvas(40, 20);
  const long before = QZGetLiveGdiObjectCount();
  ASSERT_TRUE(canvas.Play(emf));
  ASSERT_TRUE(canvas.PlayWmf(wmf));
  EXPECT_EQ(QZGetLiveGdiObjectCount(), before);
  // Each creation in turn fails: the metafile handle (refused), then each
  // font (the text falls back to the font in use); nothing is left behind.
  for (int k = 0; k < 5; ++k) {
    QZFailGdiObjectAfter(k);
    const bool played = canvas.Play(emf);
    QZFailGdiObjectAfter(-1);
    EXPECT_EQ(played, k != 0) << k;
    EXPECT_EQ(QZGetLiveGdiObjectCount(), before) << k;
    QZFailGdiObjectAfter(k);
    canvas.PlayWmf(wmf);
    QZFailGdiObjectAfter(-1);
    EXPECT_EQ(QZGetLiveGdiObjectCount(), before) << "wmf " << k;
  }
}

}  // namespace
}  // namespace pxvtest::metafile
