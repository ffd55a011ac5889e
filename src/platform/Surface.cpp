// Pixel access and colour conversion of the in-memory GDI.
#include "platform/Surface.h"

#include <cstring>
#include <limits>
#include <new>

namespace pxv::gdi {
namespace {

int LowestBit(uint32_t mask) {
  int shift = 0;
  while (shift < 32 && (mask & (1u << shift)) == 0) ++shift;
  return shift;
}

int BitWidth(uint32_t mask) {
  int width = 0;
  while (mask != 0) {
    width += static_cast<int>(mask & 1u);
    mask >>= 1;
  }
  return width;
}

// A channel of `mask` widened to 8 bits by repeating its top bits.
uint8_t Widen(uint32_t value, uint32_t mask) {
  if (mask == 0) return 0;
  const int shift = LowestBit(mask);
  const int width = BitWidth(mask);
  const uint32_t c = (value & mask) >> shift;
  if (width >= 8) return static_cast<uint8_t>(c >> (width - 8));
  uint32_t out = 0;
  int filled = 0;
  while (filled < 8) {
    out = (out << width) | c;
    filled += width;
  }
  return static_cast<uint8_t>(out >> (filled - 8));
}

uint32_t Narrow(uint8_t c, uint32_t mask) {
  if (mask == 0) return 0;
  const int shift = LowestBit(mask);
  const int width = BitWidth(mask);
  const uint32_t v = width >= 8 ? static_cast<uint32_t>(c) << (width - 8) : static_cast<uint32_t>(c) >> (8 - width);
  return (v << shift) & mask;
}

int Distance(const RGBQUAD& e, int r, int g, int b) {
  const int dr = e.rgbRed - r, dg = e.rgbGreen - g, db = e.rgbBlue - b;
  return dr * dr + dg * dg + db * db;
}

uint32_t NearestEntry(const std::vector<RGBQUAD>& table, int r, int g, int b) {
  uint32_t best = 0;
  int bestDistance = std::numeric_limits<int>::max();
  for (size_t i = 0; i < table.size(); ++i) {
    const int d = Distance(table[i], r, g, b);
    if (d < bestDistance) {
      bestDistance = d;
      best = static_cast<uint32_t>(i);
    }
  }
  return best;
}

RGBQUAD Quad(int r, int g, int b) {
  return RGBQUAD{static_cast<BYTE>(b), static_cast<BYTE>(g), static_cast<BYTE>(r), 0};
}

}  // namespace

bool IsDepth(int bpp) {
  return bpp == 1 || bpp == 4 || bpp == 8 || bpp == 16 || bpp == 24 || bpp == 32;
}

bool RowBytes(int64_t width, int bpp, int alignment, size_t& out) {
  if (width < 0 || bpp <= 0 || width > std::numeric_limits<int32_t>::max()) return false;
  const int64_t bits = width * bpp;
  const int64_t unit = 8 * int64_t{alignment};
  const int64_t bytes = (bits + unit - 1) / unit * alignment;
  if (bytes > std::numeric_limits<int32_t>::max()) return false;
  out = static_cast<size_t>(bytes);
  return true;
}

uint32_t Surface::Get(int x, int y) const { return FetchPixel(Row(y), bpp, x); }

void Surface::Put(int x, int y, uint32_t value) const { StorePixel(Row(y), bpp, x, value); }

bool SameFormat(const Surface& a, const Surface& b) {
  if (a.bpp != b.bpp || a.mono != b.mono) return false;
  if (a.Indexed()) {
    return a.table.size() == b.table.size() &&
           std::memcmp(a.table.data(), b.table.data(), a.table.size() * sizeof(RGBQUAD)) == 0;
  }
  if (a.bpp == 24) return true;
  return a.masks[0] == b.masks[0] && a.masks[1] == b.masks[1] && a.masks[2] == b.masks[2];
}

Rgb PixelToRgb(const Surface& s, uint32_t value) {
  switch (s.bpp) {
    case 1:
    case 4:
    case 8: {
      // An index past the table reads as black.
      if (value >= s.table.size()) return Rgb{};
      const RGBQUAD& e = s.table[value];
      return Rgb{e.rgbRed, e.rgbGreen, e.rgbBlue};
    }
    case 24: return Rgb{static_cast<uint8_t>(value >> 16), static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value)};
    case 16:
    case 32: return Rgb{Widen(value, s.masks[0]), Widen(value, s.masks[1]), Widen(value, s.masks[2])};
    default: return Rgb{};
  }
}

uint32_t RgbToPixelExact(const Surface& s, Rgb c) {
  switch (s.bpp) {
    case 1:
    case 4:
    case 8: return NearestEntry(s.table, c.r, c.g, c.b);
    case 24: return (static_cast<uint32_t>(c.r) << 16) | (static_cast<uint32_t>(c.g) << 8) | c.b;
    case 16:
    case 32: return Narrow(c.r, s.masks[0]) | Narrow(c.g, s.masks[1]) | Narrow(c.b, s.masks[2]);
    default: return 0;
  }
}

uint32_t PixelEncoder::Encode(Rgb c) {
  if (m_surface.bpp != 8) return RgbToPixelExact(m_surface, c);
  const int key = ((c.r >> 3) << 10) | ((c.g >> 3) << 5) | (c.b >> 3);
  if (m_cache.empty()) {
    try {
      m_cache.assign(32768, -1);
    } catch (const std::bad_alloc&) {
      return NearestEntry(m_surface.table, (c.r & 0xF8) | 4, (c.g & 0xF8) | 4, (c.b & 0xF8) | 4);
    }
  }
  int16_t& slot = m_cache[static_cast<size_t>(key)];
  if (slot < 0)
    slot = static_cast<int16_t>(NearestEntry(m_surface.table, (c.r & 0xF8) | 4, (c.g & 0xF8) | 4, (c.b & 0xF8) | 4));
  return static_cast<uint32_t>(slot);
}

std::vector<RGBQUAD> DefaultTable(int bpp) {
  std::vector<RGBQUAD> t;
  if (bpp == 1) {
    t = {Quad(0, 0, 0), Quad(255, 255, 255)};
    return t;
  }
  // The 16 colours of the VGA, in the order Windows gives them to 4-bit DIBs.
  t = {Quad(0, 0, 0),       Quad(128, 0, 0),   Quad(0, 128, 0),   Quad(128, 128, 0),
       Quad(0, 0, 128),     Quad(128, 0, 128), Quad(0, 128, 128), Quad(128, 128, 128),
       Quad(192, 192, 192), Quad(255, 0, 0),   Quad(0, 255, 0),   Quad(255, 255, 0),
       Quad(0, 0, 255),     Quad(255, 0, 255), Quad(0, 255, 255), Quad(255, 255, 255)};
  if (bpp == 4) return t;
  for (int r = 0; r < 6; ++r)
    for (int g = 0; g < 6; ++g)
      for (int b = 0; b < 6; ++b) t.push_back(Quad(r * 51, g * 51, b * 51));
  for (int i = 0; i < 24; ++i) {
    const int v = 8 + i * 10;
    t.push_back(Quad(v, v, v));
  }
  return t;  // 16 + 216 + 24 = 256 entries
}

}  // namespace pxv::gdi
