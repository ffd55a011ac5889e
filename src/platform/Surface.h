// Pixel surfaces of the in-memory GDI: the layout of a bitmap's (or a
// caller's DIB's) pixels, and the colour rules every drawing call shares.
//
// Colour rules, chosen to agree with Wine's GDI where Windows documents
// nothing:
// - 5- and 6-bit channels widen by repeating their top bits (31 -> 255,
//   16 -> 132), and narrow by truncation.
// - A 32-bit pixel keeps its fourth byte through copies between 32-bit
//   surfaces of the same layout; colours written from an RGB value get 0 there.
// - Colours of the DC (text, background, brush) go to an indexed surface as
//   the entry nearest in squared RGB distance, the first of equals. Pixels
//   converted from another surface look up their colour with each channel
//   first reduced to 5 bits (the middle of its band of 8 values), which is
//   what Wine does, and only then search for the nearest entry.
#ifndef PXV_PLATFORM_SURFACE_H
#define PXV_PLATFORM_SURFACE_H

#include <cstdint>
#include <cstring>
#include <vector>

#include "platform/GdiObjects.h"

namespace pxv::gdi {

struct Rgb {
  uint8_t r = 0, g = 0, b = 0;
};
inline bool operator==(Rgb a, Rgb b) { return a.r == b.r && a.g == b.g && a.b == b.b; }
inline COLORREF ToColorRef(Rgb c) { return RGB(c.r, c.g, c.b); }
inline Rgb FromColorRef(COLORREF c) { return Rgb{GetRValue(c), GetGValue(c), GetBValue(c)}; }

// Pixel values read and written through a row pointer (Surface::Row):
// what Surface::Get and Surface::Put do, for loops that keep a row rather
// than call a function a pixel.
inline uint32_t FetchPixel(const uint8_t* row, int bpp, int64_t x) {
  switch (bpp) {
    case 1: return (row[x >> 3] >> (7 - (x & 7))) & 1u;
    case 4: return (row[x >> 1] >> ((x & 1) ? 0 : 4)) & 0xFu;
    case 8: return row[x];
    case 16: return static_cast<uint32_t>(row[2 * x]) | (static_cast<uint32_t>(row[2 * x + 1]) << 8);
    case 24: {
      const uint8_t* p = row + 3 * x;
      return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16);
    }
    case 32: {
      uint32_t v;
      std::memcpy(&v, row + 4 * x, 4);
      return v;
    }
    default: return 0;
  }
}

inline void StorePixel(uint8_t* row, int bpp, int64_t x, uint32_t value) {
  switch (bpp) {
    case 1: {
      const uint8_t bit = static_cast<uint8_t>(0x80u >> (x & 7));
      row[x >> 3] = static_cast<uint8_t>((value & 1u) ? (row[x >> 3] | bit) : (row[x >> 3] & ~bit));
      break;
    }
    case 4: {
      uint8_t& b = row[x >> 1];
      b = (x & 1) ? static_cast<uint8_t>((b & 0xF0) | (value & 0xF)) : static_cast<uint8_t>((b & 0x0F) | ((value & 0xF) << 4));
      break;
    }
    case 8: row[x] = static_cast<uint8_t>(value); break;
    case 16:
      row[2 * x] = static_cast<uint8_t>(value);
      row[2 * x + 1] = static_cast<uint8_t>(value >> 8);
      break;
    case 24:
      row[3 * x] = static_cast<uint8_t>(value);
      row[3 * x + 1] = static_cast<uint8_t>(value >> 8);
      row[3 * x + 2] = static_cast<uint8_t>(value >> 16);
      break;
    case 32: std::memcpy(row + 4 * x, &value, 4); break;
    default: break;
  }
}

struct Surface {
  int width = 0;
  int height = 0;
  int bpp = 0;          // 1, 4, 8, 16, 24 or 32
  size_t stride = 0;    // bytes per stored row
  bool topDown = true;  // the top row is stored first
  uint8_t* bits = nullptr;
  // A device-dependent monochrome bitmap. Its table is (black, white); blits
  // between it and colour DCs go through the DCs' text and background colours.
  bool mono = false;
  // The colour table of an indexed surface (1, 4, 8 bits), never empty there.
  std::vector<RGBQUAD> table;
  // Red, green and blue masks of 16- and 32-bit surfaces.
  DWORD masks[3] = {0, 0, 0};

  bool Indexed() const { return bpp <= 8; }
  // All bits of one pixel value.
  uint32_t ValueMask() const { return bpp >= 32 ? 0xFFFFFFFFu : (1u << bpp) - 1u; }
  // The bits of a pixel value that hold its colour: a 32-bit pixel's bits
  // outside its red, green and blue masks (the fourth byte of BI_RGB) are
  // unused, so comparisons of colours leave them out.
  uint32_t ColorBits() const {
    return bpp == 32 ? static_cast<uint32_t>(masks[0] | masks[1] | masks[2]) : ValueMask();
  }
  bool Contains(int x, int y) const { return x >= 0 && y >= 0 && x < width && y < height; }
  // Row y counted from the top, whatever the storage order.
  uint8_t* Row(int y) const {
    const size_t stored = topDown ? static_cast<size_t>(y) : static_cast<size_t>(height - 1 - y);
    return bits + stored * stride;
  }
  uint32_t Get(int x, int y) const;
  void Put(int x, int y, uint32_t value) const;
};

// Bytes per row: DIB rows are padded to 4 bytes, device-dependent rows to 2.
// False when the size does not fit the largest block the layer hands out.
bool RowBytes(int64_t width, int bpp, int alignment, size_t& out);
bool IsDepth(int bpp);

// The layouts agree, so pixel values can be copied unchanged.
bool SameFormat(const Surface& a, const Surface& b);

Rgb PixelToRgb(const Surface& s, uint32_t value);
// The value for a colour of a DC (nearest entry for indexed surfaces).
uint32_t RgbToPixelExact(const Surface& s, Rgb c);

// Converts colours into one surface's pixel values, with the reduced-colour
// look-up for indexed surfaces, remembering what it found.
class PixelEncoder {
 public:
  explicit PixelEncoder(const Surface& s) : m_surface(s) {}
  uint32_t Encode(Rgb c);

 private:
  const Surface& m_surface;
  std::vector<int16_t> m_cache;  // by 15-bit colour, -1 unknown
};

// The default colour tables: black and white; the 16 colours of the VGA;
// and for 8 bits those 16, a 6 x 6 x 6 cube and a grey ramp.
std::vector<RGBQUAD> DefaultTable(int bpp);

}  // namespace pxv::gdi

#endif
