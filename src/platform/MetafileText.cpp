// Font records, string decoding, font matching and glyph layout of the
// metafile player (see MetafileText.h).
#include "platform/MetafileText.h"

#include <cairo-ft.h>
#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_TRUETYPE_TABLES_H
#include <iconv.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <map>
#include <mutex>
#include <tuple>
#include <unordered_map>

namespace pxv::gdi::text {
namespace {

int16_t Le16(const uint8_t* p) { return static_cast<int16_t>(p[0] | (p[1] << 8)); }

int RoundPx(double v) {
  if (!(v == v)) return 0;
  v = std::clamp(v, -double(1 << 27), double(1 << 27));
  return static_cast<int>(std::floor(v + 0.5));
}

std::string Lower(std::string s) {
  for (char& c : s) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  return s;
}

// The face name as UTF-8.
std::string FaceName(const LOGFONTW& font) {
  std::string out;
  for (int i = 0; i < LF_FACESIZE && font.lfFaceName[i] != 0; ++i) {
    const unsigned c = font.lfFaceName[i];
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (c < 0x800) {
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0xD800 || c > 0xDFFF) {
      out += static_cast<char>(0xE0 | (c >> 12));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

void SetFace(LOGFONTW& font, const char* name) {
  std::memset(font.lfFaceName, 0, sizeof font.lfFaceName);
  for (int i = 0; i < LF_FACESIZE - 1 && name[i] != 0; ++i) font.lfFaceName[i] = static_cast<unsigned char>(name[i]);
}

// Adobe's Symbol encoding from 0x20 (0 where the byte draws nothing).
const char16_t kSymbol[224] = {
    0x0020, 0x0021, 0x2200, 0x0023, 0x2203, 0x0025, 0x0026, 0x220B, 0x0028, 0x0029, 0x2217, 0x002B, 0x002C, 0x2212,
    0x002E, 0x002F, 0x0030, 0x0031, 0x0032, 0x0033, 0x0034, 0x0035, 0x0036, 0x0037, 0x0038, 0x0039, 0x003A, 0x003B,
    0x003C, 0x003D, 0x003E, 0x003F, 0x2245, 0x0391, 0x0392, 0x03A7, 0x0394, 0x0395, 0x03A6, 0x0393, 0x0397, 0x0399,
    0x03D1, 0x039A, 0x039B, 0x039C, 0x039D, 0x039F, 0x03A0, 0x0398, 0x03A1, 0x03A3, 0x03A4, 0x03A5, 0x03C2, 0x03A9,
    0x039E, 0x03A8, 0x0396, 0x005B, 0x2234, 0x005D, 0x22A5, 0x005F, 0x203E, 0x03B1, 0x03B2, 0x03C7, 0x03B4, 0x03B5,
    0x03C6, 0x03B3, 0x03B7, 0x03B9, 0x03D5, 0x03BA, 0x03BB, 0x03BC, 0x03BD, 0x03BF, 0x03C0, 0x03B8, 0x03C1, 0x03C3,
    0x03C4, 0x03C5, 0x03D6, 0x03C9, 0x03BE, 0x03C8, 0x03B6, 0x007B, 0x007C, 0x007D, 0x223C, 0,
    // 0x80..0x9F
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    // 0xA0..
    0x20AC, 0x03D2, 0x2032, 0x2264, 0x2044, 0x221E, 0x0192, 0x2663, 0x2666, 0x2665, 0x2660, 0x2194, 0x2190, 0x2191,
    0x2192, 0x2193, 0x00B0, 0x00B1, 0x2033, 0x2265, 0x00D7, 0x221D, 0x2202, 0x2022, 0x00F7, 0x2260, 0x2261, 0x2248,
    0x2026, 0x23D0, 0x23AF, 0x21B5, 0x2135, 0x2111, 0x211C, 0x2118, 0x2297, 0x2295, 0x2205, 0x2229, 0x222A, 0x2283,
    0x2287, 0x2284, 0x2282, 0x2286, 0x2208, 0x2209, 0x2220, 0x2207, 0x00AE, 0x00A9, 0x2122, 0x220F, 0x221A, 0x22C5,
    0x00AC, 0x2227, 0x2228, 0x21D4, 0x21D0, 0x21D1, 0x21D2, 0x21D3, 0x25CA, 0x27E8, 0x00AE, 0x00A9, 0x2122, 0x2211,
    0x239B, 0x239C, 0x239D, 0x23A1, 0x23A2, 0x23A3, 0x23A7, 0x23A8, 0x23A9, 0x23AA, 0,      0x27E9, 0x222B, 0x2320,
    0x23AE, 0x2321, 0x239E, 0x239F, 0x23A0, 0x23A4, 0x23A5, 0x23A6, 0x23AB, 0x23AC, 0x23AD, 0};
static_assert(sizeof kSymbol / sizeof kSymbol[0] == 224, "one entry per byte from 0x20");

}  // namespace

// ---- font records and objects ---------------------------------------------

bool ReadLogFontW(const uint8_t* data, size_t size, LOGFONTW& out) {
  if (data == nullptr || size < sizeof(LOGFONTW)) return false;
  std::memcpy(&out, data, sizeof(LOGFONTW));
  out.lfFaceName[LF_FACESIZE - 1] = 0;
  return true;
}

bool ReadLogFont16(const uint8_t* data, size_t size, LOGFONTW& out) {
  if (data == nullptr || size < 18) return false;
  out = LOGFONTW{};
  out.lfHeight = Le16(data);
  out.lfWidth = Le16(data + 2);
  out.lfEscapement = Le16(data + 4);
  out.lfOrientation = Le16(data + 6);
  out.lfWeight = Le16(data + 8);
  out.lfItalic = data[10];
  out.lfUnderline = data[11];
  out.lfStrikeOut = data[12];
  out.lfCharSet = data[13];
  out.lfOutPrecision = data[14];
  out.lfClipPrecision = data[15];
  out.lfQuality = data[16];
  out.lfPitchAndFamily = data[17];
  size_t n = 0;
  while (n < size - 18 && n < LF_FACESIZE - 1 && data[18 + n] != 0) ++n;
  // Face names are ASCII in practice; others go through the font's code page.
  const Decoded face = DecodeBytes(data + 18, n, out);
  for (size_t i = 0, k = 0; i < face.chars.size() && k < LF_FACESIZE - 1; ++i) {
    if (face.chars[i] < 0x10000) out.lfFaceName[k++] = static_cast<WCHAR>(face.chars[i]);
  }
  return true;
}

std::shared_ptr<FontObject> FontObject::Create(Lock& gdi, const LOGFONTW& font) {
  auto object = std::make_unique<gdi::Font>();
  object->logFont = font;
  HGDIOBJ handle = gdi.Add(std::move(object));
  if (handle == nullptr) return nullptr;
  try {
    return std::shared_ptr<FontObject>(new FontObject(&gdi, handle, font));
  } catch (const std::bad_alloc&) {
    gdi.Remove(handle);
    return nullptr;
  }
}

std::shared_ptr<FontObject> FontObject::Stock(const LOGFONTW& font) {
  try {
    return std::shared_ptr<FontObject>(new FontObject(nullptr, nullptr, font));
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

FontObject::~FontObject() {
  if (m_gdi != nullptr) m_gdi->Remove(m_handle);
}

LOGFONTW DefaultFont() {
  // The DC's own font: the system font, bold, 16 pixels a cell.
  LOGFONTW f = {};
  f.lfHeight = 16;
  f.lfWeight = FW_BOLD;
  f.lfCharSet = ANSI_CHARSET;
  f.lfPitchAndFamily = FF_SWISS;
  SetFace(f, "System");
  return f;
}

bool StockFont(uint32_t index, LOGFONTW& out) {
  out = LOGFONTW{};
  out.lfWeight = FW_NORMAL;
  switch (index) {
    case SYSTEM_FONT:
    case DEVICE_DEFAULT_FONT:
      out = DefaultFont();
      return true;
    case OEM_FIXED_FONT:
    case ANSI_FIXED_FONT:
    case SYSTEM_FIXED_FONT:
      out.lfHeight = 12;
      out.lfCharSet = index == OEM_FIXED_FONT ? OEM_CHARSET : ANSI_CHARSET;
      out.lfPitchAndFamily = FF_MODERN | FIXED_PITCH;
      SetFace(out, "Courier New");
      return true;
    case ANSI_VAR_FONT:
      out.lfHeight = 12;
      out.lfPitchAndFamily = FF_SWISS;
      SetFace(out, "Arial");
      return true;
    case DEFAULT_GUI_FONT:
      out.lfHeight = -11;
      out.lfPitchAndFamily = FF_SWISS;
      SetFace(out, "Arial");
      return true;
    default:
      return false;
  }
}

// ---- strings ---------------------------------------------------------------

Decoded DecodeWide(const uint8_t* data, size_t count) {
  Decoded out;
  out.chars.reserve(count);
  out.units.reserve(count);
  for (size_t i = 0; i < count; ++i) {
    const char32_t u = static_cast<char32_t>(data[2 * i] | (data[2 * i + 1] << 8));
    if (u >= 0xD800 && u < 0xDC00 && i + 1 < count) {
      const char32_t v = static_cast<char32_t>(data[2 * i + 2] | (data[2 * i + 3] << 8));
      if (v >= 0xDC00 && v < 0xE000) {
        out.chars.push_back(0x10000 + ((u - 0xD800) << 10) + (v - 0xDC00));
        out.units.push_back(2);
        ++i;
        continue;
      }
    }
    out.chars.push_back(u);
    out.units.push_back(1);
  }
  return out;
}

const char* CodePage(BYTE charSet) {
  switch (charSet) {
    case SYMBOL_CHARSET: return nullptr;
    case SHIFTJIS_CHARSET: return "CP932";
    case HANGUL_CHARSET: return "CP949";
    case JOHAB_CHARSET: return "CP1361";
    case GB2312_CHARSET: return "CP936";
    case CHINESEBIG5_CHARSET: return "CP950";
    case GREEK_CHARSET: return "CP1253";
    case TURKISH_CHARSET: return "CP1254";
    case VIETNAMESE_CHARSET: return "CP1258";
    case HEBREW_CHARSET: return "CP1255";
    case ARABIC_CHARSET: return "CP1256";
    case BALTIC_CHARSET: return "CP1257";
    case RUSSIAN_CHARSET: return "CP1251";
    case THAI_CHARSET: return "CP874";
    case EASTEUROPE_CHARSET: return "CP1250";
    case MAC_CHARSET: return "MACINTOSH";
    case OEM_CHARSET: return "CP437";
    default: return "CP1252";  // ANSI_CHARSET, DEFAULT_CHARSET and the rest
  }
}

bool IsSymbolFont(const LOGFONTW& font) {
  if (font.lfCharSet == SYMBOL_CHARSET) return true;
  const std::string face = Lower(FaceName(font));
  return face == "symbol" || face == "wingdings" || face == "wingdings 2" || face == "wingdings 3" ||
         face == "webdings" || face == "marlett" || face == "mt extra";
}

char32_t SymbolToUnicode(uint8_t byte) { return byte < 0x20 ? 0 : kSymbol[byte - 0x20]; }

Decoded DecodeBytes(const uint8_t* data, size_t count, const LOGFONTW& font) {
  Decoded out;
  out.chars.reserve(count);
  out.units.reserve(count);
  const char* page = IsSymbolFont(font) ? nullptr : CodePage(font.lfCharSet);
  iconv_t cd = page != nullptr ? iconv_open("UTF-32LE", page) : reinterpret_cast<iconv_t>(-1);
  if (cd == reinterpret_cast<iconv_t>(-1)) {
    // Symbol fonts (and a missing converter): one character a byte.
    for (size_t i = 0; i < count; ++i) {
      out.chars.push_back(data[i]);
      out.units.push_back(1);
    }
    return out;
  }
  size_t i = 0;
  while (i < count) {
    // One character at a time, so that its byte count is known. A
    // double-byte character takes at most two bytes.
    size_t took = 0;
    char32_t c = 0;
    for (size_t n = 1; n <= 2 && i + n <= count; ++n) {
      iconv(cd, nullptr, nullptr, nullptr, nullptr);
      char* in = reinterpret_cast<char*>(const_cast<uint8_t*>(data + i));
      size_t inLeft = n;
      uint8_t buffer[8];
      char* outp = reinterpret_cast<char*>(buffer);
      size_t outLeft = sizeof buffer;
      const size_t done = iconv(cd, &in, &inLeft, &outp, &outLeft);
      if (done != static_cast<size_t>(-1) && inLeft == 0 && outLeft <= sizeof buffer - 4) {
        c = static_cast<char32_t>(buffer[0] | (buffer[1] << 8) | (buffer[2] << 16) | (uint32_t{buffer[3]} << 24));
        took = n;
        break;
      }
      if (done == static_cast<size_t>(-1) && errno != EINVAL) break;  // not the start of a longer character
    }
    if (took == 0) {
      c = data[i];
      took = 1;
    }
    out.chars.push_back(c);
    out.units.push_back(static_cast<uint8_t>(took));
    i += took;
  }
  iconv_close(cd);
  return out;
}

// ---- records -----------------------------------------------------------------

namespace {

// Spacing per character from an array given per code unit.
bool ReadSpacing(const mf::Record& r, uint64_t offset, uint64_t units, bool pairs, const Decoded& text,
                 TextRun& out) {
  const uint64_t each = pairs ? 8 : 4;
  if (!r.HasArray(offset, units, each)) return false;
  out.dx.clear();
  out.dy.clear();
  uint64_t at = 0;
  for (size_t i = 0; i < text.chars.size(); ++i) {
    double dx = 0, dy = 0;
    for (unsigned k = 0; k < text.units[i] && at < units; ++k, ++at) {
      dx += r.I32(offset + at * each);
      if (pairs) dy += r.I32(offset + at * each + 4);
    }
    out.dx.push_back(dx);
    if (pairs) out.dy.push_back(dy);
  }
  return true;
}

// The rectangle at `at`: four signed fields of `each` bytes (4 or 2).
bool ReadRect(const mf::Record& r, uint64_t at, unsigned each, TextRun& out) {
  if (!r.Has(at, 4 * each)) return false;
  out.hasRect = true;
  for (unsigned i = 0; i < 4; ++i) out.rect[i] = each == 4 ? r.I32(at + 4 * i) : r.I16(at + 2 * i);
  return true;
}

}  // namespace

bool ParseEmfText(const mf::Record& r, const LOGFONTW& font, TextRun& out) {
  out = TextRun{};
  if (!r.Has(0, 76)) return false;
  const bool wide = r.Type() == EMR_EXTTEXTOUTW;
  out.x = r.I32(36);
  out.y = r.I32(40);
  const uint64_t count = r.U32(44), offString = r.U32(48), offDx = r.U32(72);
  out.options = r.U32(52);
  ReadRect(r, 56, 4, out);
  if (count == 0) return true;
  if (!r.HasArray(offString, count, wide ? 2 : 1)) return false;
  out.text = wide ? DecodeWide(r.Data() + offString, static_cast<size_t>(count))
                  : DecodeBytes(r.Data() + offString, static_cast<size_t>(count), font);
  out.glyphIndices = (out.options & ETO_GLYPH_INDEX) != 0;
  if (out.glyphIndices) {
    // Glyph numbers are taken as they stand, one a unit.
    out.text.chars.clear();
    for (uint64_t i = 0; i < count; ++i) {
      out.text.chars.push_back(wide ? r.U16(offString + 2 * i) : r.Data()[offString + i]);
    }
    out.text.units.assign(out.text.chars.size(), 1);
  }
  if (offDx != 0 && !ReadSpacing(r, offDx, count, (out.options & ETO_PDY) != 0, out.text, out)) return false;
  return true;
}

bool ParseSmallText(const mf::Record& r, TextRun& out) {
  out = TextRun{};
  if (!r.Has(0, 36)) return false;
  out.x = r.I32(8);
  out.y = r.I32(12);
  const uint64_t count = r.U32(16);
  out.options = r.U32(20);
  uint64_t at = 36;
  if (!(out.options & ETO_NO_RECT)) {
    if (!ReadRect(r, at, 4, out)) return false;
    at += 16;
  }
  const bool small = (out.options & ETO_SMALL_CHARS) != 0;
  if (!r.HasArray(at, count, small ? 1 : 2)) return false;
  if (small) {
    // The low bytes of the characters, not a code page.
    for (uint64_t i = 0; i < count; ++i) {
      out.text.chars.push_back(r.Data()[at + i]);
      out.text.units.push_back(1);
    }
  } else {
    out.text = DecodeWide(r.Data() + at, static_cast<size_t>(count));
  }
  out.glyphIndices = (out.options & ETO_GLYPH_INDEX) != 0;
  return true;
}

bool ParseWmfTextOut(const mf::Record& r, const LOGFONTW& font, TextRun& out) {
  out = TextRun{};
  if (!r.Has(6, 2)) return false;
  const uint64_t count = r.U16(6);
  const uint64_t padded = (count + 1) & ~uint64_t{1};
  if (!r.Has(8, padded + 4)) return false;
  out.text = DecodeBytes(r.Data() + 8, static_cast<size_t>(count), font);
  out.y = r.I16(8 + padded);
  out.x = r.I16(10 + padded);
  return true;
}

bool ParseWmfExtTextOut(const mf::Record& r, const LOGFONTW& font, TextRun& out) {
  out = TextRun{};
  if (!r.Has(6, 8)) return false;
  out.y = r.I16(6);
  out.x = r.I16(8);
  const uint64_t count = r.U16(10);
  out.options = r.U16(12);
  uint64_t at = 14;
  if (out.options & (ETO_OPAQUE | ETO_CLIPPED)) {
    // Some writers leave the rectangle out of a record without text.
    if (!ReadRect(r, at, 2, out)) return count == 0;
    at += 8;
  }
  if (count == 0) return true;
  if (!r.Has(at, count)) return false;
  out.text = DecodeBytes(r.Data() + at, static_cast<size_t>(count), font);
  out.glyphIndices = (out.options & ETO_GLYPH_INDEX) != 0;
  at += (count + 1) & ~uint64_t{1};
  // The spacing array is there when the record has room for it.
  if (r.HasArray(at, count, 2)) {
    uint64_t unit = 0;
    for (size_t i = 0; i < out.text.chars.size(); ++i) {
      double dx = 0;
      for (unsigned k = 0; k < out.text.units[i] && unit < count; ++k, ++unit) dx += r.I16(at + 2 * unit);
      out.dx.push_back(dx);
    }
  }
  return true;
}

// ---- fonts -------------------------------------------------------------------

int PixelsPerEm(double deviceHeight, bool cellHeight, int units, int cell) {
  const bool none = deviceHeight == 0;
  // The height in device units is truncated, as GDI converts it.
  deviceHeight = std::floor(std::fabs(deviceHeight) + 1e-6);
  double ppem;
  if (none) {
    ppem = 12;  // GDI's default for a height of 0 is a readable size
  } else if (cellHeight && units > 0 && cell > 0) {
    ppem = deviceHeight * units / cell;
  } else {
    ppem = deviceHeight;
  }
  ppem = std::floor(ppem + 0.5);
  return static_cast<int>(std::clamp(ppem, 1.0, double(kMaxPixelsPerEm)));
}

namespace {

// A matched font face (one file), shared by every size of it.
struct Face {
  cairo_font_face_t* face = nullptr;
  std::string file;
  int units = 2048;
  int winAscent = 0, winDescent = 0, avgWidth = 0;
  int underlinePos = 0, underlineSize = 0, strikePos = 0, strikeSize = 0;
  bool symbolMap = false;  // has a Microsoft symbol character map
  ~Face() {
    if (face != nullptr) cairo_font_face_destroy(face);
  }
};

// A glyph as cairo draws it without smoothing at a whole-pixel origin: the
// runs of set pixels, each row given from the origin. `drawable` is false
// for a glyph too large to keep, which is drawn by cairo every time.
struct GlyphBits {
  struct Run {
    int y, x0, x1;  // x1 exclusive
  };
  bool drawable = false;
  std::vector<Run> runs;
};

// A glyph wider or taller than this many pixels is filled from its outline
// at every use: cairo would draw the whole of it into a bitmap first, at a
// cost that grows with the glyph and not with the part of it the picture
// shows. Smaller glyphs are kept, up to this many runs in all; past that
// cairo draws them at every use.
constexpr int kMaxKeptGlyphSide = 256;
// A kept glyph's box lies at most this far from its origin.
constexpr int kMaxGlyphReach = 2 * kMaxPixelsPerEm;
constexpr size_t kMaxKeptRuns = size_t{1} << 21;
// Pixels round a glyph's box in the picture it is kept from: a glyph that
// sets one of them is not kept.
constexpr int kGlyphMargin = 3;

// Draws glyph `index` of `scaled`, whose extents are `e`, alone into a
// one-bit picture with a margin, and keeps its set pixels; a glyph reaching
// the margin (its extents said less than it drew) is not kept.
GlyphBits DrawGlyphBits(cairo_scaled_font_t* scaled, unsigned long index, const cairo_text_extents_t& e) {
  GlyphBits out;
  cairo_glyph_t g{index, 0, 0};
  if (!std::isfinite(e.x_bearing) || !std::isfinite(e.y_bearing) || !std::isfinite(e.width) || !std::isfinite(e.height) ||
      e.width > kMaxKeptGlyphSide || e.height > kMaxKeptGlyphSide || std::fabs(e.x_bearing) > kMaxGlyphReach ||
      std::fabs(e.y_bearing) > kMaxGlyphReach)
    return out;
  const int margin = kGlyphMargin;
  const int ox = static_cast<int>(std::floor(e.x_bearing)) - margin, oy = static_cast<int>(std::floor(e.y_bearing)) - margin;
  const int w = static_cast<int>(std::ceil(e.x_bearing + e.width)) + margin - ox;
  const int h = static_cast<int>(std::ceil(e.y_bearing + e.height)) + margin - oy;
  // Drawn in 32-bit pixels, where pixman composites a one-bit glyph far
  // faster than into a one-bit picture; the glyph is opaque black on
  // nothing, so a pixel is set exactly where its alpha is.
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
  if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(surface);
    return out;
  }
  cairo_t* cr = cairo_create(surface);
  cairo_set_antialias(cr, CAIRO_ANTIALIAS_NONE);
  cairo_set_scaled_font(cr, scaled);
  g.x = -ox, g.y = -oy;
  cairo_show_glyphs(cr, &g, 1);
  const bool drawn = cairo_status(cr) == CAIRO_STATUS_SUCCESS;
  cairo_destroy(cr);
  cairo_surface_flush(surface);
  const unsigned char* data = cairo_image_surface_get_data(surface);
  const int stride = cairo_image_surface_get_stride(surface);
  bool edge = false;
  if (drawn && data != nullptr) {
    for (int y = 0; y < h; ++y) {
      const unsigned char* row = data + static_cast<size_t>(y) * stride;
      auto set = [&](int x) {
        uint32_t pixel;
        std::memcpy(&pixel, row + 4 * static_cast<size_t>(x), 4);
        return (pixel >> 24) != 0;
      };
      for (int x = 0; x < w;) {
        if (!set(x)) {
          ++x;
          continue;
        }
        const int start = x;
        while (x < w && set(x)) ++x;
        if (y == 0 || y == h - 1 || start == 0 || x == w) edge = true;
        out.runs.push_back(GlyphBits::Run{y + oy, start + ox, x + ox});
      }
    }
    out.drawable = !edge;
  }
  cairo_surface_destroy(surface);
  if (!out.drawable) out.runs.clear();
  return out;
}

// A face at one size and direction.
struct Real {
  std::shared_ptr<Face> face;
  cairo_scaled_font_t* upright = nullptr;  // advances and glyph look-up
  cairo_scaled_font_t* drawn = nullptr;    // turned by the escapement
  int ppem = 0, ascent = 0, descent = 0;
  double scale = 0;  // pixels per font unit
  std::unordered_map<unsigned long, int> advances;
  // The drawn font's glyphs as one-bit pictures, drawn once each.
  mutable std::unordered_map<unsigned long, GlyphBits> glyphBits;
  ~Real() {
    if (drawn != nullptr && drawn != upright) cairo_scaled_font_destroy(drawn);
    if (upright != nullptr) cairo_scaled_font_destroy(upright);
  }
};

// The family GDI's mapper falls back to for a pitch and family.
const char* FallbackFamily(const LOGFONTW& font) {
  const int family = font.lfPitchAndFamily & 0xF0;
  if (family == FF_ROMAN) return "Times New Roman";
  if (family == FF_MODERN || (font.lfPitchAndFamily & 3) == FIXED_PITCH) return "Courier New";
  return "Arial";
}

cairo_font_options_t* MonoOptions() {
  cairo_font_options_t* options = cairo_font_options_create();
  cairo_font_options_set_antialias(options, CAIRO_ANTIALIAS_NONE);
  cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_FULL);
  cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_ON);
  cairo_font_options_set_subpixel_order(options, CAIRO_SUBPIXEL_ORDER_DEFAULT);
  return options;
}

}  // namespace

// Matched faces, realised fonts and their kept glyphs are shared by every
// playing of the process, as a system's font cache is: matching through
// fontconfig and drawing a glyph happen once. At most this many of each are
// kept (past it the lists start again; fonts in use live on), and at most
// kMaxKeptRuns runs of glyph pixels in all.
namespace {

constexpr size_t kMaxKeptFonts = 256;

struct SharedFonts {
  std::mutex mutex;  // over everything here and the realised fonts' lists
  std::map<std::tuple<std::string, int, bool>, std::shared_ptr<Face>> faces;
  std::map<std::tuple<std::string, int, bool, int, int, int>, std::shared_ptr<Real>> reals;
  size_t keptRuns = 0;
};

SharedFonts& Shared() {
  // Never destroyed: fonts may be drawn until the process ends.
  static SharedFonts* shared = new SharedFonts;
  return *shared;
}

}  // namespace

struct Fonts::Impl {
  // Only under Shared().mutex.
  std::map<std::tuple<std::string, int, bool>, std::shared_ptr<Face>>& faces = Shared().faces;
  std::map<std::tuple<std::string, int, bool, int, int, int>, std::shared_ptr<Real>>& reals = Shared().reals;

  std::shared_ptr<Face> Match(const LOGFONTW& font) {
    std::string name = FaceName(font);
    const int weight = font.lfWeight <= 0 ? FW_NORMAL : std::min<int>(font.lfWeight, 1000);
    const bool italic = font.lfItalic != 0;
    if (name.empty() || Lower(name) == "system") name = FallbackFamily(font);
    const auto key = std::make_tuple(Lower(name) + "\n" + FallbackFamily(font), weight, italic);
    auto found = faces.find(key);
    if (found != faces.end()) return found->second;
    auto face = std::make_shared<Face>();
    if (faces.size() >= kMaxKeptFonts) faces.clear();
    faces[key] = face;  // a face that cannot be found is not asked for again
    if (!FcInit()) return face;
    FcPattern* pattern = FcPatternCreate();
    if (pattern == nullptr) return face;
    FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(name.c_str()));
    FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(FallbackFamily(font)));
    FcPatternAddInteger(pattern, FC_WEIGHT, FcWeightFromOpenType(weight));
    FcPatternAddInteger(pattern, FC_SLANT, italic ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
    FcPatternAddBool(pattern, FC_SCALABLE, FcTrue);
    FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result = FcResultNoMatch;
    FcPattern* match = FcFontMatch(nullptr, pattern, &result);
    FcPatternDestroy(pattern);
    if (match == nullptr) return face;
    FcChar8* file = nullptr;
    if (FcPatternGetString(match, FC_FILE, 0, &file) == FcResultMatch && file != nullptr) {
      face->file = reinterpret_cast<const char*>(file);
    }
    // GDI's look without smoothing: hinted, one bit a pixel.
    FcPatternDel(match, FC_ANTIALIAS);
    FcPatternAddBool(match, FC_ANTIALIAS, FcFalse);
    FcPatternDel(match, FC_HINTING);
    FcPatternAddBool(match, FC_HINTING, FcTrue);
    FcPatternDel(match, FC_HINT_STYLE);
    FcPatternAddInteger(match, FC_HINT_STYLE, FC_HINT_FULL);
    FcPatternDel(match, FC_AUTOHINT);
    FcPatternAddBool(match, FC_AUTOHINT, FcFalse);
    face->face = cairo_ft_font_face_create_for_pattern(match);
    FcPatternDestroy(match);
    if (cairo_font_face_status(face->face) != CAIRO_STATUS_SUCCESS || face->file.empty()) {
      cairo_font_face_destroy(face->face);
      face->face = nullptr;
      return face;
    }
    // The font's own metrics, from a scaled font of one em.
    cairo_matrix_t size, identity;
    cairo_matrix_init_scale(&size, 64, 64);
    cairo_matrix_init_identity(&identity);
    cairo_font_options_t* options = MonoOptions();
    cairo_scaled_font_t* probe = cairo_scaled_font_create(face->face, &size, &identity, options);
    cairo_font_options_destroy(options);
    FT_Face ft = cairo_ft_scaled_font_lock_face(probe);
    if (ft == nullptr || ft->units_per_EM == 0) {
      if (ft != nullptr) cairo_ft_scaled_font_unlock_face(probe);
      cairo_scaled_font_destroy(probe);
      cairo_font_face_destroy(face->face);
      face->face = nullptr;
      return face;
    }
    face->units = ft->units_per_EM;
    const auto* os2 = static_cast<const TT_OS2*>(FT_Get_Sfnt_Table(ft, FT_SFNT_OS2));
    const auto* post = static_cast<const TT_Postscript*>(FT_Get_Sfnt_Table(ft, FT_SFNT_POST));
    if (os2 != nullptr && os2->version != 0xFFFF && os2->usWinAscent + os2->usWinDescent > 0) {
      face->winAscent = os2->usWinAscent;
      face->winDescent = os2->usWinDescent;
      face->avgWidth = os2->xAvgCharWidth;
      face->strikePos = os2->yStrikeoutPosition;
      face->strikeSize = os2->yStrikeoutSize;
    } else {
      face->winAscent = ft->ascender;
      face->winDescent = -ft->descender;
    }
    if (face->strikeSize <= 0) {
      face->strikeSize = face->units / 20;
      face->strikePos = face->units / 4;
    }
    if (post != nullptr) {
      face->underlinePos = post->underlinePosition;
      face->underlineSize = post->underlineThickness;
    } else {
      face->underlinePos = ft->underline_position;
      face->underlineSize = ft->underline_thickness;
    }
    for (int i = 0; i < ft->num_charmaps; ++i) {
      if (ft->charmaps[i]->encoding == FT_ENCODING_MS_SYMBOL) face->symbolMap = true;
    }
    cairo_ft_scaled_font_unlock_face(probe);
    cairo_scaled_font_destroy(probe);
    return face;
  }

  std::shared_ptr<Real> Realise(const LOGFONTW& font, double deviceHeight, double deviceWidth, int escapement) {
    std::shared_ptr<Face> face = Match(font);
    if (face->face == nullptr) return nullptr;
    const int cell = face->winAscent + face->winDescent;
    const int ppem = PixelsPerEm(std::fabs(deviceHeight), font.lfHeight > 0, face->units, cell);
    int xppem = ppem;
    if (deviceWidth != 0 && face->avgWidth > 0) {
      xppem = static_cast<int>(
          std::clamp(std::floor(std::fabs(deviceWidth) * face->units / face->avgWidth + 0.5), 1.0, double(kMaxPixelsPerEm)));
    }
    const int weight = font.lfWeight <= 0 ? FW_NORMAL : std::min<int>(font.lfWeight, 1000);
    const auto key = std::make_tuple(Lower(FaceName(font)) + "\n" + FallbackFamily(font), weight, font.lfItalic != 0,
                                     ppem, xppem, escapement);
    auto found = reals.find(key);
    if (found != reals.end()) return found->second;
    auto real = std::make_shared<Real>();
    real->face = face;
    real->ppem = ppem;
    real->scale = double(ppem) / face->units;
    if (font.lfHeight > 0 && cell > 0) {
      // A cell height is kept whole: the ascent takes its share, the
      // descent the rest.
      // (held to the largest size drawn, as the em is)
      const double cellPixels = std::fabs(deviceHeight) <= kMaxPixelsPerEm ? std::fabs(deviceHeight) : kMaxPixelsPerEm;
      const int height = std::max(1, static_cast<int>(std::floor(cellPixels + 1e-6)));
      real->ascent = RoundPx(double(height) * face->winAscent / cell);
      real->descent = height - real->ascent;
    } else {
      real->ascent = RoundPx(face->winAscent * real->scale);
      real->descent = RoundPx(face->winDescent * real->scale);
    }
    cairo_matrix_t size, identity;
    cairo_matrix_init_scale(&size, xppem, ppem);
    cairo_matrix_init_identity(&identity);
    cairo_font_options_t* options = MonoOptions();
    real->upright = cairo_scaled_font_create(face->face, &size, &identity, options);
    if (escapement % 3600 == 0) {
      real->drawn = real->upright;
    } else {
      const double a = escapement * 3.14159265358979323846 / 1800.0;
      const double c = std::cos(a), s = std::sin(a);
      // Glyph x along (cos, -sin), glyph y (down) along (sin, cos).
      cairo_matrix_t turned;
      cairo_matrix_init(&turned, xppem * c, -xppem * s, ppem * s, ppem * c, 0, 0);
      real->drawn = cairo_scaled_font_create(face->face, &turned, &identity, options);
    }
    cairo_font_options_destroy(options);
    if (cairo_scaled_font_status(real->upright) != CAIRO_STATUS_SUCCESS ||
        cairo_scaled_font_status(real->drawn) != CAIRO_STATUS_SUCCESS) {
      return nullptr;
    }
    if (reals.size() >= kMaxKeptFonts) {
      reals.clear();
      Shared().keptRuns = 0;  // the glyphs go with the fonts no playing holds
    }
    reals[key] = real;
    return real;
  }
};

Fonts::Fonts() : m_impl(new Impl) {}
Fonts::~Fonts() = default;

std::string Fonts::MatchedFile(const LOGFONTW& font) {
  std::lock_guard<std::mutex> hold(Shared().mutex);
  return m_impl->Match(font)->file;
}

void Layout::CellBox(double corners[8]) const {
  const double tx = startX - ascent * wx, ty = startY - ascent * wy;
  const double bx = startX + descent * wx, by = startY + descent * wy;
  corners[0] = tx, corners[1] = ty;
  corners[2] = tx + width * ux, corners[3] = ty + width * uy;
  corners[4] = bx + width * ux, corners[5] = by + width * uy;
  corners[6] = bx, corners[7] = by;
}

bool Fonts::Lay(const LOGFONTW& font, const TextRun& run, const TextState& state, const Placement& at, Layout& out) {
  std::lock_guard<std::mutex> hold(Shared().mutex);
  out = Layout{};
  const int escapement = static_cast<int>(font.lfEscapement % 3600);
  std::shared_ptr<Real> real =
      m_impl->Realise(font, font.lfHeight * at.yScale, font.lfWidth * at.xScale, escapement);
  if (real == nullptr) return false;
  out.font = real;
  out.scaled = real->drawn;
  const double a = escapement * 3.14159265358979323846 / 1800.0;
  out.ux = std::cos(a), out.uy = -std::sin(a);
  out.wx = std::sin(a), out.wy = std::cos(a);
  if (escapement % 900 == 0) {
    // Quarter turns stay exact.
    out.ux = std::round(out.ux), out.uy = std::round(out.uy), out.wx = std::round(out.wx), out.wy = std::round(out.wy);
  }
  out.ascent = real->ascent;
  out.descent = real->descent;
  out.underline = font.lfUnderline != 0;
  out.strikeOut = font.lfStrikeOut != 0;
  const Face& face = *real->face;
  out.underlinePos = RoundPx(-face.underlinePos * real->scale);
  out.underlineSize = std::max(1, RoundPx(face.underlineSize * real->scale));
  out.strikePos = RoundPx(face.strikePos * real->scale);
  out.strikeSize = std::max(1, RoundPx(face.strikeSize * real->scale));

  // Glyphs and their advances along the baseline, in whole pixels.
  const size_t n = run.text.chars.size();
  std::vector<unsigned long> glyphs(n, 0);
  std::vector<int> offsets(n, 0);
  std::vector<int> rises(n, 0);
  {
    FT_Face ft = cairo_ft_scaled_font_lock_face(real->upright);
    if (ft == nullptr) return false;
    const bool symbol = IsSymbolFont(font);
    for (size_t i = 0; i < n; ++i) {
      const char32_t c = run.text.chars[i];
      if (run.glyphIndices) {
        glyphs[i] = c;
        continue;
      }
      unsigned long g = 0;
      if (symbol && (c < 0x100 || (c >= 0xF000 && c < 0xF100))) {
        const uint8_t byte = static_cast<uint8_t>(c & 0xFF);
        if (face.symbolMap) {
          g = FT_Get_Char_Index(ft, 0xF000 + byte);
        } else if (FaceName(font).empty() || Lower(FaceName(font)) == "symbol" || font.lfCharSet == SYMBOL_CHARSET) {
          const char32_t u = SymbolToUnicode(byte);
          if (u != 0) g = FT_Get_Char_Index(ft, u);
        }
      } else {
        g = FT_Get_Char_Index(ft, c);
      }
      glyphs[i] = g;
    }
    cairo_ft_scaled_font_unlock_face(real->upright);
  }
  // Break characters share the justification's extra space.
  const int breaks = state.breakCount > 0 ? state.breakCount : 0;
  const int breakTotal = RoundPx(state.breakExtra * at.xScale);
  int breaksSeen = 0;
  const int extra = RoundPx(state.charExtra * at.xScale);
  int pos = 0;
  double logical = 0;
  double rise = 0;
  for (size_t i = 0; i < n; ++i) {
    offsets[i] = pos;
    rises[i] = RoundPx(rise);
    int advance;
    if (i < run.dx.size()) {
      const int before = RoundPx(logical * at.xScale);
      logical += run.dx[i];
      advance = RoundPx(logical * at.xScale) - before;
      if (i < run.dy.size()) rise += run.dy[i] * at.yScale * at.dySign;
    } else {
      auto it = real->advances.find(glyphs[i]);
      if (it == real->advances.end()) {
        cairo_glyph_t g{glyphs[i], 0, 0};
        cairo_text_extents_t e;
        cairo_scaled_font_glyph_extents(real->upright, &g, 1, &e);
        it = real->advances.emplace(glyphs[i], RoundPx(e.x_advance)).first;
      }
      advance = it->second + extra;
      if (breaks > 0 && run.text.chars[i] == U' ' && breaksSeen < breaks) {
        // The remainder goes to the first breaks.
        advance += breakTotal / breaks + (breaksSeen < breakTotal % breaks ? 1 : 0);
        ++breaksSeen;
      }
    }
    pos = static_cast<int>(std::clamp<int64_t>(int64_t{pos} + advance, -(1 << 27), 1 << 27));
  }
  out.width = pos;

  // Alignment moves the start from the reference point.
  const UINT horizontal = state.align & TA_CENTER;
  const UINT vertical = state.align & TA_BASELINE;
  double along = 0;
  if (horizontal == TA_RIGHT) along = -out.width;
  if (horizontal == TA_CENTER) along = -(out.width / 2);
  double down = 0;
  if (vertical == TA_TOP) down = out.ascent;
  if (vertical == TA_BOTTOM) down = -out.descent;
  out.startX = RoundPx(at.x + along * out.ux + down * out.wx);
  out.startY = RoundPx(at.y + along * out.uy + down * out.wy);
  if (horizontal == TA_RIGHT) {
    out.endX = at.x - out.width * out.ux, out.endY = at.y - out.width * out.uy;
  } else if (horizontal == TA_CENTER) {
    out.endX = at.x, out.endY = at.y;
  } else {
    out.endX = at.x + out.width * out.ux, out.endY = at.y + out.width * out.uy;
  }

  out.glyphs.reserve(n);
  for (size_t i = 0; i < n; ++i) {
    if (glyphs[i] == 0 && !run.glyphIndices) continue;  // nothing installed draws it
    cairo_glyph_t g;
    g.index = glyphs[i];
    g.x = RoundPx(out.startX + offsets[i] * out.ux) + 0.0;
    g.y = RoundPx(out.startY + offsets[i] * out.uy) + double(rises[i]);
    out.glyphs.push_back(g);
  }

  // The pixels drawing may touch: the ink and the cells, with a margin.
  double l = INFINITY, t = INFINITY, r = -INFINITY, b = -INFINITY;
  double box[8];
  out.CellBox(box);
  for (int i = 0; i < 4; ++i) {
    l = std::min(l, box[2 * i]), r = std::max(r, box[2 * i]);
    t = std::min(t, box[2 * i + 1]), b = std::max(b, box[2 * i + 1]);
  }
  if (!out.glyphs.empty()) {
    cairo_text_extents_t e;
    cairo_scaled_font_glyph_extents(out.scaled, out.glyphs.data(), static_cast<int>(out.glyphs.size()), &e);
    if (e.width > 0 && e.height > 0) {
      l = std::min(l, e.x_bearing), t = std::min(t, e.y_bearing);
      r = std::max(r, e.x_bearing + e.width), b = std::max(b, e.y_bearing + e.height);
    }
  }
  const int margin = 2 + out.underlineSize + out.strikeSize;
  out.left = RoundPx(std::floor(l)) - margin;
  out.top = RoundPx(std::floor(t)) - margin;
  out.right = RoundPx(std::ceil(r)) + margin;
  out.bottom = RoundPx(std::ceil(b)) + margin;
  return true;
}

namespace {

// Sets the pixels of kept glyphs in `cr`'s coverage picture (one bit or one
// byte a pixel), as cairo would draw them there: false (and nothing drawn)
// unless the picture is a plain image of one of those formats drawn in
// opaque OVER, unclipped, under a whole-pixel translation, and every glyph
// can be kept. `extents[i]` are the extents of `glyphs[i]`'s glyph.
bool SetGlyphBits(cairo_t* cr, const Layout& layout, const std::vector<cairo_glyph_t>& glyphs,
                  const std::vector<cairo_text_extents_t>& extents, const Real& real) {
  cairo_surface_t* target = cairo_get_target(cr);
  if (cairo_surface_get_type(target) != CAIRO_SURFACE_TYPE_IMAGE || cairo_get_operator(cr) != CAIRO_OPERATOR_OVER)
    return false;
  const cairo_format_t format = cairo_image_surface_get_format(target);
  if (format != CAIRO_FORMAT_A1 && format != CAIRO_FORMAT_A8) return false;
  double r, g, b, a;
  if (cairo_pattern_get_rgba(cairo_get_source(cr), &r, &g, &b, &a) != CAIRO_STATUS_SUCCESS || a != 1.0) return false;
  cairo_matrix_t m;
  cairo_get_matrix(cr, &m);
  if (m.xx != 1 || m.yy != 1 || m.xy != 0 || m.yx != 0 || m.x0 != std::floor(m.x0) || m.y0 != std::floor(m.y0) ||
      std::fabs(m.x0) > (1 << 28) || std::fabs(m.y0) > (1 << 28))
    return false;
  const int w = cairo_image_surface_get_width(target), h = cairo_image_surface_get_height(target);
  double x1, y1, x2, y2;
  cairo_clip_extents(cr, &x1, &y1, &x2, &y2);
  if (x1 + m.x0 > 0 || y1 + m.y0 > 0 || x2 + m.x0 < w || y2 + m.y0 < h) return false;
  std::vector<const GlyphBits*> bits;
  bits.reserve(glyphs.size());
  for (size_t i = 0; i < glyphs.size(); ++i) {
    const cairo_glyph_t& glyph = glyphs[i];
    if (glyph.x != std::floor(glyph.x) || glyph.y != std::floor(glyph.y) || std::fabs(glyph.x) > (1 << 28) ||
        std::fabs(glyph.y) > (1 << 28))
      return false;
    auto it = real.glyphBits.find(glyph.index);
    if (it == real.glyphBits.end()) {
      // A glyph not kept yet whose box, with the margin it is kept with,
      // lies wholly off the picture sets none of its pixels: it is neither
      // drawn nor kept.
      const cairo_text_extents_t& e = extents[i];
      if (std::isfinite(e.x_bearing) && std::isfinite(e.y_bearing) && std::isfinite(e.width) && std::isfinite(e.height)) {
        const double x = glyph.x + m.x0, y = glyph.y + m.y0;
        if (x + std::floor(e.x_bearing) - kGlyphMargin >= w || y + std::floor(e.y_bearing) - kGlyphMargin >= h ||
            x + std::ceil(e.x_bearing + e.width) + kGlyphMargin <= 0 ||
            y + std::ceil(e.y_bearing + e.height) + kGlyphMargin <= 0) {
          bits.push_back(nullptr);
          continue;
        }
      }
      if (Shared().keptRuns >= kMaxKeptRuns) return false;
      it = real.glyphBits.emplace(glyph.index, DrawGlyphBits(layout.scaled, glyph.index, e)).first;
      Shared().keptRuns += it->second.runs.size() + 1;
    }
    if (!it->second.drawable) return false;
    bits.push_back(&it->second);
  }
  cairo_surface_flush(target);
  unsigned char* data = cairo_image_surface_get_data(target);
  if (data == nullptr) return false;
  const int stride = cairo_image_surface_get_stride(target);
  for (size_t i = 0; i < bits.size(); ++i) {
    if (bits[i] == nullptr) continue;
    const int64_t gx = static_cast<int64_t>(glyphs[i].x + m.x0), gy = static_cast<int64_t>(glyphs[i].y + m.y0);
    for (const GlyphBits::Run& run : bits[i]->runs) {
      const int64_t y = gy + run.y;
      if (y < 0 || y >= h) continue;
      const int64_t from = std::max<int64_t>(0, gx + run.x0), to = std::min<int64_t>(w, gx + run.x1);
      unsigned char* row = data + static_cast<size_t>(y) * stride;
      if (format == CAIRO_FORMAT_A8) {
        if (from < to) std::memset(row + from, 0xFF, static_cast<size_t>(to - from));
        continue;
      }
      // Pixel x is bit x & 31 of word x >> 5: whole words at a time.
      for (int64_t x = from; x < to;) {
        const int64_t end = std::min(to, (x | 31) + 1);
        const int lo = static_cast<int>(x & 31), n = static_cast<int>(end - x);
        const uint32_t bits = (n == 32 ? ~0u : ((1u << n) - 1u)) << lo;
        uint32_t word;
        std::memcpy(&word, row + (x >> 5) * 4, 4);
        word |= bits;
        std::memcpy(row + (x >> 5) * 4, &word, 4);
        x = end;
      }
    }
  }
  cairo_surface_mark_dirty(target);
  return true;
}

}  // namespace

void Fonts::Draw(cairo_t* cr, const Layout& layout) {
  // Device pixel corners at whole numbers.
  cairo_translate(cr, -0.5, -0.5);
  if (!layout.glyphs.empty() && layout.scaled != nullptr) {
    // Large glyphs are filled from their outlines, the others drawn as
    // bitmaps; glyphs are drawn opaque into coverage, so in any order.
    std::vector<cairo_glyph_t> small, large;
    std::vector<cairo_text_extents_t> smallExtents;
    small.reserve(layout.glyphs.size());
    smallExtents.reserve(layout.glyphs.size());
    for (const cairo_glyph_t& glyph : layout.glyphs) {
      cairo_glyph_t at{glyph.index, 0, 0};
      cairo_text_extents_t e;
      cairo_scaled_font_glyph_extents(layout.scaled, &at, 1, &e);
      const bool big = std::isfinite(e.width) && std::isfinite(e.height) &&
                       (e.width > kMaxKeptGlyphSide || e.height > kMaxKeptGlyphSide);
      if (big) {
        large.push_back(glyph);
      } else {
        small.push_back(glyph);
        smallExtents.push_back(e);
      }
    }
    cairo_set_scaled_font(cr, layout.scaled);
    if (!large.empty()) {
      // At the whole pixel cairo puts a glyph's bitmap at.
      for (cairo_glyph_t& glyph : large) glyph.x = std::floor(glyph.x + 0.5), glyph.y = std::floor(glyph.y + 0.5);
      cairo_glyph_path(cr, large.data(), static_cast<int>(large.size()));
      cairo_fill(cr);
    }
    // Glyphs drawn before in this font are set from what was kept of them.
    const auto* real = static_cast<const Real*>(layout.font.get());
    bool set = small.empty();
    if (!set && real != nullptr && real->drawn == layout.scaled) {
      std::lock_guard<std::mutex> hold(Shared().mutex);
      set = SetGlyphBits(cr, layout, small, smallExtents, *real);
    }
    if (!set) cairo_show_glyphs(cr, small.data(), static_cast<int>(small.size()));
  }
  auto bar = [&](double down, double thickness) {
    const double x = layout.startX + down * layout.wx, y = layout.startY + down * layout.wy;
    cairo_move_to(cr, x, y);
    cairo_line_to(cr, x + layout.width * layout.ux, y + layout.width * layout.uy);
    cairo_line_to(cr, x + layout.width * layout.ux + thickness * layout.wx,
                  y + layout.width * layout.uy + thickness * layout.wy);
    cairo_line_to(cr, x + thickness * layout.wx, y + thickness * layout.wy);
    cairo_close_path(cr);
    cairo_fill(cr);
  };
  if (layout.underline) bar(layout.underlinePos, layout.underlineSize);
  if (layout.strikeOut) bar(-layout.strikePos, layout.strikeSize);
}

}  // namespace pxv::gdi::text

// Fontconfig keeps blocks of the configuration it parses on first use
// beyond any pointer the leak checker can follow; they are its own, made
// once a process, and not a leak of ours.
#if defined(__SANITIZE_ADDRESS__)
#define PXV_TEXT_LEAK_CHECKED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define PXV_TEXT_LEAK_CHECKED 1
#endif
#endif
#ifdef PXV_TEXT_LEAK_CHECKED
extern "C" __attribute__((visibility("default"), used)) const char* __lsan_default_suppressions() {
  return "leak:libfontconfig.so\n";
}
#endif
