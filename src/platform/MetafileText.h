// Text of the metafile player.
//
// Logical fonts come from the font records (EMR_EXTCREATEFONTINDIRECTW's
// LOGFONTW, META_CREATEFONTINDIRECT's 16-bit form) and live in the GDI
// object table like every other object, so the live count and the failure
// hook cover them. At drawing time a logical font is matched to an
// installed font through fontconfig (face name, weight, italic, pitch and
// family; the metric-compatible Liberation fonts stand in for Arial, Times
// New Roman and Courier New), sized as GDI sizes it (a negative height is
// the character height, a positive one the cell height), and its glyphs
// are placed at whole device pixels with the font's own hinted advances or
// the record's spacing array. Drawing goes through cairo with
// antialiasing off, into the player's one-bit coverage mask.
//
// 8-bit strings are in the code page of the font's character set, not
// UTF-8: they are decoded through iconv; symbol fonts take their bytes as
// the private-use characters U+F020..U+F0FF, or, where the installed font
// has none, as the Unicode characters of the Symbol encoding.
#ifndef PXV_PLATFORM_METAFILETEXT_H
#define PXV_PLATFORM_METAFILETEXT_H

#include <cairo.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "QZWin32.h"
#include "platform/GdiObjects.h"
#include "platform/MetafileRecords.h"

namespace pxv::gdi::text {

// LOGFONTW as EMR_EXTCREATEFONTINDIRECTW holds it after the object index
// (the longer forms begin with it). False when fewer than its 92 bytes.
bool ReadLogFontW(const uint8_t* data, size_t size, LOGFONTW& out);
// META_CREATEFONTINDIRECT's parameters: five 16-bit numbers, eight bytes,
// then an 8-bit face name the record may cut short. False when fewer than
// the 18 bytes before the name.
bool ReadLogFont16(const uint8_t* data, size_t size, LOGFONTW& out);

// A logical font in the object table; the entry goes when the last
// reference does (a deleted font stays while a state still uses it).
class FontObject {
 public:
  // Null when the table refuses the object (out of memory, failure hook).
  static std::shared_ptr<FontObject> Create(Lock& gdi, const LOGFONTW& font);
  // A stock font: not in the table, never counted.
  static std::shared_ptr<FontObject> Stock(const LOGFONTW& font);
  ~FontObject();
  FontObject(const FontObject&) = delete;
  FontObject& operator=(const FontObject&) = delete;

  const LOGFONTW& Font() const { return m_font; }

 private:
  FontObject(Lock* gdi, HGDIOBJ handle, const LOGFONTW& font) : m_gdi(gdi), m_handle(handle), m_font(font) {}
  Lock* m_gdi;
  HGDIOBJ m_handle;
  LOGFONTW m_font;
};

// The font a state uses before any is selected, and the stock fonts.
LOGFONTW DefaultFont();
bool StockFont(uint32_t index, LOGFONTW& out);

// Text settings of a drawing state.
struct TextState {
  UINT align = TA_LEFT | TA_TOP;
  double charExtra = 0;   // logical units after every character
  double breakExtra = 0;  // logical units shared out over the break characters
  int breakCount = 0;
  std::shared_ptr<FontObject> font;  // null: DefaultFont()
};

// Code points of a string, each with the number of code units (UTF-16
// units or bytes) it took, so that a spacing array given per unit can be
// summed per character.
struct Decoded {
  std::u32string chars;
  std::vector<uint8_t> units;
};
// UTF-16 from unaligned little-endian bytes; a lone surrogate stays itself.
Decoded DecodeWide(const uint8_t* data, size_t count);
// 8-bit text in the font's code page. A byte the code page does not map
// stands for itself.
Decoded DecodeBytes(const uint8_t* data, size_t count, const LOGFONTW& font);
// The iconv name of the code page of a character set (DEFAULT_CHARSET is
// the ANSI code page, 1252); null for the symbol set.
const char* CodePage(BYTE charSet);
// Whether the font takes its bytes as symbols: the symbol character set,
// or a face known to be a symbol font.
bool IsSymbolFont(const LOGFONTW& font);
// The Unicode character a byte of the Symbol font's encoding draws (0 for
// none).
char32_t SymbolToUnicode(uint8_t byte);

// One text record, in logical units.
struct TextRun {
  double x = 0, y = 0;  // reference point
  UINT options = 0;     // ETO_ flags
  bool hasRect = false;
  double rect[4] = {0, 0, 0, 0};  // left, top, right, bottom
  Decoded text;
  bool glyphIndices = false;  // ETO_GLYPH_INDEX: the units are glyph numbers
  std::vector<double> dx;     // advance per character, or empty
  std::vector<double> dy;     // with ETO_PDY, the vertical move per character
};

// Record parsers. Each answers false for a record whose count, offsets or
// arrays reach outside it; true with an empty run for a record that draws
// nothing.
bool ParseEmfText(const mf::Record& r, const LOGFONTW& font, TextRun& out);   // EMR_EXTTEXTOUTW/A
bool ParseSmallText(const mf::Record& r, TextRun& out);                        // EMR_SMALLTEXTOUT
bool ParseWmfTextOut(const mf::Record& r, const LOGFONTW& font, TextRun& out);     // META_TEXTOUT
bool ParseWmfExtTextOut(const mf::Record& r, const LOGFONTW& font, TextRun& out);  // META_EXTTEXTOUT

// How logical units reach the device at the text's place.
struct Placement {
  double x = 0, y = 0;    // the reference point in whole device pixels
  double xScale = 1;      // device pixels per logical unit along x
  double yScale = 1;      // device pixels per logical unit along y (magnitude)
  double dySign = 1;      // the device direction of a positive logical y
};

class Fonts;

// A string laid out in device pixels.
struct Layout {
  std::shared_ptr<const void> font;  // keeps the realised font alive
  cairo_scaled_font_t* scaled = nullptr;
  std::vector<cairo_glyph_t> glyphs;  // origins in device pixels
  double ux = 1, uy = 0;              // the baseline's direction
  double wx = 0, wy = 1;              // down the glyphs
  double startX = 0, startY = 0;      // the first origin on the baseline
  int width = 0;                      // advance along the baseline
  int ascent = 0, descent = 0;
  bool underline = false, strikeOut = false;
  int underlinePos = 0, underlineSize = 1;  // below the baseline, pixels
  int strikePos = 0, strikeSize = 1;        // above the baseline, pixels
  double endX = 0, endY = 0;                // where the current position goes
  // The pixels drawing may touch (right and bottom exclusive).
  int left = 0, top = 0, right = 0, bottom = 0;

  // The character cells' box as four device corners (start top, end top,
  // end bottom, start bottom).
  void CellBox(double corners[8]) const;
};

// Realised fonts: matched once a process and kept, a bounded number of
// them, with the pixels of the glyphs drawn in them.
class Fonts {
 public:
  Fonts();
  ~Fonts();
  Fonts(const Fonts&) = delete;
  Fonts& operator=(const Fonts&) = delete;

  // Lays out a run in the font with the state's alignment and spacing.
  // False when no installed font can be used.
  bool Lay(const LOGFONTW& font, const TextRun& run, const TextState& state, const Placement& at, Layout& out);
  // Draws the glyphs, underline and strike-out of a layout; the context's
  // user space is device pixels with pixel centres at whole numbers plus
  // one half.
  static void Draw(cairo_t* cr, const Layout& layout);

  // The installed font file a logical font is matched to ("" for none),
  // for tests and diagnostics.
  std::string MatchedFile(const LOGFONTW& font);

 private:
  struct Impl;
  std::unique_ptr<Impl> m_impl;
};

// The pixel size GDI realises a logical height at: a negative height is
// the em (character height), a positive one the cell (ascent + descent in
// the font's Windows metrics), 0 a default. `units` is the font's units
// per em, `cell` its winAscent + winDescent.
// Glyphs are kept below this size, so that a font record cannot make one
// glyph cost more than a few megabytes.
constexpr int kMaxPixelsPerEm = 2048;
int PixelsPerEm(double deviceHeight, bool cellHeight, int units, int cell);

}  // namespace pxv::gdi::text

#endif
