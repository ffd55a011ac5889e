// Paint sources of the metafile player: solid colours and brush patterns
// through the binary raster operations.
#include "platform/MetafilePaint.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "platform/Bitmaps.h"

namespace pxv::gdi {

// Masking with 7 also folds negative coordinates into the cell, so x = -1 becomes 7 and the hatch
// repeats without a seam left of and above the origin. A style outside 0 to 5 covers nothing.
bool HatchCovers(int style, int x, int y) {
  x &= 7, y &= 7;
  switch (style) {
    case 0: return y == 3;                              // HS_HORIZONTAL
    case 1: return x == 4;                              // HS_VERTICAL
    case 2: return ((x - y) & 7) == 0;                  // HS_FDIAGONAL
    // Equal x and y give a line falling to the right, through (0, 0) and (7, 7); the next style
    // rises instead, through (0, 7) and (7, 0).
    case 3: return ((x + y) & 7) == 7;                  // HS_BDIAGONAL
    case 4: return y == 3 || x == 4;                    // HS_CROSS
    case 5: return ((x - y) & 7) == 0 || ((x + y) & 7) == 7;  // HS_DIAGCROSS
    default: return false;
  }
}

// The code less one is a truth table of four bits, one for each pairing of a pen bit with a
// destination bit. R2_COPYPEN is 13, so the table is 12: the two rows with the pen set, which add
// up to the pen. R2_XORPEN is 7, table 6: pen or destination, but not both. The inversions work on
// all 32 bits, so bits above a shallower pixel's depth can come out set.
uint32_t Rop2(int code, uint32_t pen, uint32_t dest) {
  if (code < 1 || code > 16) return pen;
  const unsigned table = static_cast<unsigned>(code - 1);
  uint32_t r = 0;
  if (table & 1) r |= ~pen & ~dest;
  if (table & 2) r |= ~pen & dest;
  if (table & 4) r |= pen & ~dest;
  if (table & 8) r |= pen & dest;
  return r;
}

// Only the style is kept, since the colours are not known until PaintSource::Pattern turns it into
// a tile. Styles from kHatchStyles up are one flat colour, for which a single pixel is tile
// enough. A style out of range answers null.
std::shared_ptr<const BrushPattern> MakeHatchPattern(int style) {
  if (style < 0 || style >= kHatchStyles + kSolidHatchStyles) return nullptr;
  auto p = std::make_shared<BrushPattern>();
  p->kind = BrushPattern::Kind::Hatch;
  p->width = p->height = style < kHatchStyles ? 8 : 1;
  p->hatch = style;
  return p;
}

namespace {

// Patterns larger than this are refused: a brush tile is converted to
// pixel values at every use.
constexpr int64_t kMaxPatternPixels = int64_t{1} << 20;

}  // namespace

// Copies the pixels out of the record, so the pattern does not depend on `bits` afterwards. Null
// means the header, size or data was refused.
std::shared_ptr<const BrushPattern> MakeDibPattern(Lock& gdi, const Dc& dc, const uint8_t* info, size_t infoBytes,
                                                   const uint8_t* bits, size_t bitsBytes, UINT usage, bool mono) {
  // A header block is a header and at most 256 colours or three masks.
  if (infoBytes < sizeof(BITMAPINFOHEADER) || infoBytes > (1u << 16)) return nullptr;
  // The header block padded with zeros, so that a colour table the record
  // cuts short reads as black rather than past the record.
  std::vector<uint8_t> header(infoBytes + 256 * sizeof(RGBQUAD) + 16, 0);
  std::memcpy(header.data(), info, infoBytes);
  const auto* bmi = reinterpret_cast<const BITMAPINFO*>(header.data());
  // The size field comes from the record itself. Held to the bytes given, it keeps a colour table
  // of 256 entries behind the header within the padded copy.
  if (bmi->bmiHeader.biSize > infoBytes) return nullptr;
  Surface dib;
  DWORD compression = BI_RGB;
  if (!ParseDib(gdi, &dc, bmi, mono ? DIB_RGB_COLORS : usage, dib, &compression)) return nullptr;
  // The product is taken in 64 bits before anything is allocated: 1024 x 1024 is just accepted,
  // 1024 x 1025 is not.
  if (int64_t{dib.width} * dib.height > kMaxPatternPixels) return nullptr;
  if (dib.stride * static_cast<uint64_t>(dib.height) > bitsBytes) return nullptr;
  // The surface wants a writable pointer, but the pixels are only read through it here.
  dib.bits = const_cast<uint8_t*>(bits);
  auto p = std::make_shared<BrushPattern>();
  p->width = dib.width;
  p->height = dib.height;
  const size_t n = static_cast<size_t>(dib.width) * static_cast<size_t>(dib.height);
  // One-bit mono pixels stay as raw bits, because their colours are the text and background
  // colours at the time of drawing. Everything else is resolved to RGB now.
  if (mono && dib.bpp == 1) {
    p->kind = BrushPattern::Kind::Mono;
    p->bits.resize(n);
    for (int y = 0; y < dib.height; ++y)
      for (int x = 0; x < dib.width; ++x) p->bits[static_cast<size_t>(y) * dib.width + x] = dib.Get(x, y) ? 1 : 0;
  } else {
    p->kind = BrushPattern::Kind::Color;
    p->colors.resize(n);
    for (int y = 0; y < dib.height; ++y)
      for (int x = 0; x < dib.width; ++x)
        p->colors[static_cast<size_t>(y) * dib.width + x] = PixelToRgb(dib, dib.Get(x, y));
  }
  dib.bits = nullptr;
  return p;
}

std::shared_ptr<const BrushPattern> MakeMonoPattern(int width, int height, size_t rowBytes, const uint8_t* bits,
                                                    size_t bitsBytes) {
  if (width <= 0 || height <= 0 || int64_t{width} * height > kMaxPatternPixels) return nullptr;
  // A row needs its width rounded up to whole bytes, so 9 pixels take 2; wider rows are accepted
  // and their padding ignored.
  if (rowBytes < (static_cast<size_t>(width) + 7) / 8 || rowBytes * static_cast<uint64_t>(height) > bitsBytes)
    return nullptr;
  auto p = std::make_shared<BrushPattern>();
  p->kind = BrushPattern::Kind::Mono;
  p->width = width;
  p->height = height;
  p->bits.resize(static_cast<size_t>(width) * static_cast<size_t>(height));
  for (int y = 0; y < height; ++y) {
    const uint8_t* row = bits + static_cast<size_t>(y) * rowBytes;
    for (int x = 0; x < width; ++x)
      p->bits[static_cast<size_t>(y) * width + x] = (row[x >> 3] >> (7 - (x & 7))) & 1;
  }
  return p;
}

// The object table takes over the brush, while the pattern stays shared with its other holders.
// Null when the brush cannot be allocated.
HGDIOBJ AddMetafileBrush(Lock& gdi, COLORREF color, bool hollow, std::shared_ptr<const BrushPattern> pattern) {
  std::unique_ptr<Brush> brush(new (std::nothrow) Brush);
  if (!brush) return nullptr;
  brush->color = color;
  brush->hollow = hollow;
  brush->pattern = std::move(pattern);
  return gdi.Add(std::move(brush));
}

// `value` is already a pixel value of the target, not a COLORREF. Having no tile is what marks a
// source as solid in the methods below.
PaintSource PaintSource::Solid(const Surface& target, uint32_t value, int rop2) {
  PaintSource p;
  p.m_rop2 = rop2;
  p.m_colorBits = target.ColorBits();
  p.m_solid = value;
  return p;
}

// Colours are converted to the target's pixel values once, here, so the source suits only surfaces
// of that pixel format.
PaintSource PaintSource::Pattern(const Surface& target, const BrushPattern& pattern, const PatternColors& colors,
                                 int originX, int originY, int rop2) {
  PaintSource p;
  p.m_rop2 = rop2;
  p.m_colorBits = target.ColorBits();
  // Leaves before a tile is made, as stepping through one takes a remainder by its width.
  if (pattern.width <= 0 || pattern.height <= 0) return p;
  p.m_width = pattern.width;
  p.m_height = pattern.height;
  p.m_originX = originX;
  p.m_originY = originY;
  const size_t n = static_cast<size_t>(pattern.width) * static_cast<size_t>(pattern.height);
  auto tile = std::make_shared<Tile>();
  std::vector<uint32_t>& values = tile->values;
  values.resize(n);
  switch (pattern.kind) {
    case BrushPattern::Kind::Hatch: {
      // Solid styles come in pairs: offsets 0 and 1 take the brush colour, 2 and 3 the text
      // colour, the rest the background.
      if (pattern.hatch >= kHatchStyles) {
        // One colour: the brush's, the text colour or the background colour.
        const int which = (pattern.hatch - kHatchStyles) / 2;
        values.assign(n, RgbToPixelExact(target, which == 0 ? colors.brush : which == 1 ? colors.text : colors.background));
        break;
      }
      const uint32_t line = RgbToPixelExact(target, colors.brush);
      const uint32_t gap = RgbToPixelExact(target, colors.background);
      // `paints` is filled only for a transparent background; left empty, it means that every
      // pixel paints.
      if (colors.transparent) tile->paints.resize(n);
      for (int y = 0; y < pattern.height; ++y)
        for (int x = 0; x < pattern.width; ++x) {
          const size_t i = static_cast<size_t>(y) * pattern.width + x;
          const bool on = HatchCovers(pattern.hatch, x, y);
          values[i] = on ? line : gap;
          if (colors.transparent) tile->paints[i] = on ? 1 : 0;
        }
      break;
    }
    case BrushPattern::Kind::Mono: {
      const uint32_t zero = RgbToPixelExact(target, colors.text), one = RgbToPixelExact(target, colors.background);
      for (size_t i = 0; i < n && i < pattern.bits.size(); ++i) values[i] = pattern.bits[i] ? one : zero;
      break;
    }
    case BrushPattern::Kind::Color: {
      for (size_t i = 0; i < n && i < pattern.colors.size(); ++i) values[i] = RgbToPixelExact(target, pattern.colors[i]);
      break;
    }
  }
  p.m_tile = std::move(tile);
  return p;
}

void PaintSource::Write(const Surface& s, int x, int y, uint32_t value) const {
  WriteInRow(s.Row(y), s.bpp, s.ValueMask(), x, value);
}

// Gives the source's own values, with no raster operation applied. Both arrays need room for
// `count` entries, and `values` is set even where `paints` is 0.
void PaintSource::RowAt(int y, int x0, int count, uint32_t* values, uint8_t* paints) const {
  if (count <= 0) return;
  if (m_tile == nullptr) {
    std::fill(values, values + count, m_solid);
    std::fill(paints, paints + count, uint8_t{1});
    return;
  }
  // The tile's row and first column found once, the column then stepped.
  const size_t start = Index(x0, y);
  // With a tile 8 wide and a start of 21, the row begins at 16 and the column is 5; the columns
  // then run 5, 6, 7, 0.
  const size_t rowStart = start - start % static_cast<size_t>(m_width);
  size_t tx = start - rowStart;
  const uint32_t* tileValues = m_tile->values.data() + rowStart;
  const uint8_t* tilePaints = m_tile->paints.empty() ? nullptr : m_tile->paints.data() + rowStart;
  for (int i = 0; i < count; ++i) {
    values[i] = tileValues[tx];
    paints[i] = tilePaints == nullptr || tilePaints[tx] != 0 ? 1 : 0;
    if (++tx == static_cast<size_t>(m_width)) tx = 0;
  }
}

void PaintSource::Pixel(const Surface& s, int x, int y) const {
  uint32_t value;
  if (At(x, y, value)) Write(s, x, y, value);
}

// Paints x0 up to but not including x1. Nothing is clipped here, so the caller must keep the span
// within the surface.
void PaintSource::Span(const Surface& s, int y, int x0, int x1) const {
  if (m_rop2 == R2_NOP || x0 >= x1) return;
  uint8_t* row = s.Row(y);
  if (m_tile == nullptr && m_rop2 == R2_COPYPEN && s.bpp == 32) {
    std::fill(reinterpret_cast<uint32_t*>(row) + x0, reinterpret_cast<uint32_t*>(row) + x1, m_solid);
    return;
  }
  const uint32_t valueMask = s.ValueMask();
  for (int x = x0; x < x1; ++x) {
    uint32_t value;
    if (At(x, y, value)) WriteInRow(row, s.bpp, valueMask, x, value);
  }
}

void PaintSource::Mask(const Surface& s, int left, int top, int w, int h, const unsigned char* data,
                       int stride) const {
  if (m_rop2 == R2_NOP) return;
  // Words of the mask with no pixel set are passed over whole; the set
  // pixels of a word are taken lowest bit first, which is left to right.
  const int words = (w + 31) / 32;
  const uint32_t valueMask = s.ValueMask();
  // One value copied onto 32-bit pixels: a run of set bits, across words,
  // is one fill.
  const bool fills = m_tile == nullptr && m_rop2 == R2_COPYPEN && s.bpp == 32;
  // Bits past the mask's width must not paint. For w = 40 the second word keeps its low 8 bits; a
  // multiple of 32 keeps the whole word, as the shift would otherwise give an empty mask.
  const uint32_t lastWord = (w & 31) != 0 ? (1u << (w & 31)) - 1u : ~0u;
  for (int y = 0; y < h; ++y) {
    const auto* mask = reinterpret_cast<const uint32_t*>(data + static_cast<size_t>(y) * stride);
    uint8_t* row = s.Row(top + y);
    if (fills) {
      auto word = [&](int i) { return i == words - 1 ? mask[i] & lastWord : mask[i]; };
      // The first pixel from `from` whose bit is `set` (w for none).
      auto next = [&](int from, bool set) {
        int i = from >> 5;
        if (i >= words) return w;
        // Drops the bits before `from` in the first word only; later words are searched whole.
        uint32_t b = (set ? word(i) : ~word(i)) & (~0u << (from & 31));
        while (b == 0) {
          if (++i >= words) return w;
          b = set ? word(i) : ~word(i);
        }
        return std::min(w, 32 * i + __builtin_ctz(b));
      };
      uint32_t* pixels = reinterpret_cast<uint32_t*>(row) + left;
      // Set pixels 3 to 70 give x = 3 and end = 71, one fill of 68 pixels over three words.
      for (int x = next(0, true); x < w;) {
        const int end = next(x, false);
        std::fill(pixels + x, pixels + end, m_solid);
        x = end < w ? next(end, true) : w;
      }
      continue;
    }
    for (int i = 0; i < words; ++i) {
      uint32_t bits = mask[i];
      if (i == words - 1 && (w & 31) != 0) bits &= (1u << (w & 31)) - 1u;
      while (bits != 0) {
        const int x = left + 32 * i + __builtin_ctz(bits);
        // Clears the lowest set bit, the one just taken. The loop tests for zero first because
        // __builtin_ctz has no defined answer for it.
        bits &= bits - 1;
        uint32_t value;
        if (At(x, top + y, value)) WriteInRow(row, s.bpp, valueMask, x, value);
      }
    }
  }
}

}  // namespace pxv::gdi
