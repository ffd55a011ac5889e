// How the metafile player paints a pixel: a paint source is a solid colour
// or a brush's pattern, combined with the destination through one of the 16
// binary raster operations. Drawing code says where (a single pixel, a span
// of a row, or a one-bit coverage mask), the paint source says what.
//
// Patterns are tiles in device pixels, laid from the brush origin: the
// pixel (x, y) takes the tile's pixel ((x - ox) mod w, (y - oy) mod h), so a
// pattern never stretches with the mapping mode. The six hatches are GDI's
// 8 x 8 tiles: a hatch's lines take the brush's colour, the rest the
// background colour under OPAQUE and nothing (the destination stays) under
// TRANSPARENT. Monochrome patterns take the text colour for 0 and the
// background colour for 1, in either mode.
//
// Raster operations work on the bits of a pixel value that hold colour; the
// unused fourth byte of a 32-bit pixel keeps what it had.
#ifndef PXV_PLATFORM_METAFILEPAINT_H
#define PXV_PLATFORM_METAFILEPAINT_H

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/Blit.h"
#include "platform/DcObjects.h"

namespace pxv::gdi {

// The hatch styles, HS_HORIZONTAL (0) to HS_DIAGCROSS (5), and the six of
// enhanced metafiles after them that are no pattern but one colour: the
// brush's (6, 7), the text colour (8, 9) or the background colour (10, 11),
// solid or dithered (which needs no dithering on the surfaces drawn here).
constexpr int kHatchStyles = 6;
constexpr int kSolidHatchStyles = 6;
// Whether the hatch's line covers tile pixel (x, y), both 0 to 7.
bool HatchCovers(int style, int x, int y);

// Binary raster operation `code` (R2_BLACK 1 to R2_WHITE 16) of pen value
// `pen` over destination value `dest`, bit by bit: bit (pen * 2 + dest) of
// code - 1. Codes outside 1 to 16 copy the pen.
uint32_t Rop2(int code, uint32_t pen, uint32_t dest);

// The pattern of a hatched or bitmap brush, in colours (not yet pixel values).
struct BrushPattern {
  enum class Kind { Hatch, Mono, Color };
  Kind kind = Kind::Color;
  int width = 0, height = 0;
  int hatch = 0;               // Hatch: the style
  std::vector<uint8_t> bits;   // Mono: 0 or 1 a pixel, top row first
  std::vector<Rgb> colors;     // Color: a colour a pixel, top row first
};

// A hatch's pattern; null for a style outside the twelve.
std::shared_ptr<const BrushPattern> MakeHatchPattern(int style);
// A bitmap brush's pattern from a DIB's header block and bits. `mono`
// makes a one-bit DIB take the text and background colours; otherwise the
// DIB's own colours (DIB_PAL_COLORS through the DC's palette) hold. Null for
// a DIB the layer cannot read or whose bits are short.
std::shared_ptr<const BrushPattern> MakeDibPattern(Lock& gdi, const Dc& dc, const uint8_t* info, size_t infoBytes,
                                                   const uint8_t* bits, size_t bitsBytes, UINT usage, bool mono);
// A monochrome pattern from a device bitmap's rows (top row first, rows of
// `rowBytes`); null when the bits are short or the size is empty or large.
std::shared_ptr<const BrushPattern> MakeMonoPattern(int width, int height, size_t rowBytes, const uint8_t* bits,
                                                    size_t bitsBytes);

// A brush object in the GDI table for what a metafile record creates, so
// that playing is under the live count and the failure hook. Null when
// the table refuses it.
HGDIOBJ AddMetafileBrush(Lock& gdi, COLORREF color, bool hollow, std::shared_ptr<const BrushPattern> pattern);

// The colours a pattern is painted with on one surface.
struct PatternColors {
  Rgb brush;       // a hatch's lines
  Rgb text;        // a monochrome pattern's 0
  Rgb background;  // a hatch's gaps and a monochrome pattern's 1
  bool transparent = false;  // the hatch's gaps leave the destination alone
};

class PaintSource {
 public:
  PaintSource() = default;
  // One value everywhere.
  static PaintSource Solid(const Surface& target, uint32_t value, int rop2);
  // A pattern laid from device pixel (originX, originY).
  static PaintSource Pattern(const Surface& target, const BrushPattern& pattern, const PatternColors& colors,
                             int originX, int originY, int rop2);
  // The same values laid from another origin through another operation;
  // the tile is shared, so this costs nothing whatever its size.
  PaintSource Placed(int originX, int originY, int rop2) const {
    PaintSource p = *this;
    p.m_originX = originX, p.m_originY = originY, p.m_rop2 = rop2;
    return p;
  }

  // The value painted at device pixel (x, y); false where nothing is painted.
  bool At(int x, int y, uint32_t& value) const {
    if (m_tile == nullptr) {
      value = m_solid;
      return true;
    }
    const size_t i = Index(x, y);
    value = m_tile->values[i];
    return m_tile->paints.empty() || m_tile->paints[i] != 0;
  }

  // At() for `count` pixels of row y from x0: the values, and in `paints`
  // 1 where something is painted, 0 where not.
  void RowAt(int y, int x0, int count, uint32_t* values, uint8_t* paints) const;

  // Paints one pixel, a row's pixels x0 to x1 - 1, or the pixels set in a
  // cairo A1 mask of w x h whose first pixel is device (left, top).
  void Pixel(const Surface& s, int x, int y) const;
  void Span(const Surface& s, int y, int x0, int x1) const;
  void Mask(const Surface& s, int left, int top, int w, int h, const unsigned char* data, int stride) const;

 private:
  size_t Index(int x, int y) const {
    int tx = static_cast<int>((int64_t{x} - m_originX) % m_width);
    int ty = static_cast<int>((int64_t{y} - m_originY) % m_height);
    if (tx < 0) tx += m_width;
    if (ty < 0) ty += m_height;
    return static_cast<size_t>(ty) * static_cast<size_t>(m_width) + static_cast<size_t>(tx);
  }
  void Write(const Surface& s, int x, int y, uint32_t value) const;
  // The same on row `row` of a surface of `bpp` bits a pixel.
  void WriteInRow(uint8_t* row, int bpp, uint32_t valueMask, int x, uint32_t value) const {
    if (m_rop2 == R2_COPYPEN) {
      StorePixel(row, bpp, x, value);
      return;
    }
    const uint32_t d = FetchPixel(row, bpp, x);
    const uint32_t r = Rop2(m_rop2, value, d);
    StorePixel(row, bpp, x, ((r & m_colorBits) | (d & ~m_colorBits)) & valueMask);
  }

  int m_rop2 = 13;  // R2_COPYPEN
  uint32_t m_colorBits = 0xFFFFFFFFu;
  uint32_t m_solid = 0;
  int m_width = 1, m_height = 1, m_originX = 0, m_originY = 0;
  struct Tile {
    std::vector<uint32_t> values;
    std::vector<uint8_t> paints;  // empty: every pixel is painted
  };
  std::shared_ptr<const Tile> m_tile;  // null: the solid value
};

}  // namespace pxv::gdi

#endif
