// The blit engine, and the DC calls that draw through it.
#include "platform/Blit.h"

#include <algorithm>
#include <new>
#include <vector>

#include "platform/MetafilePaint.h"

namespace pxv::gdi {
namespace {

// Source pixel values to destination pixel values.
class Converter {
 public:
  Converter(Lock& gdi, const Surface& source, const Dc* sourceDc, const Surface& dest, const Dc* destDc)
      : m_source(source), m_encoder(dest) {
    if (SameFormat(source, dest)) {
      m_mode = Mode::Raw;
    } else if (dest.mono && !source.mono && sourceDc != nullptr) {
      m_mode = Mode::ToMono;
      m_colorBits = source.ColorBits();
      m_background = RgbToPixelExact(source, ResolveColor(gdi, *sourceDc, sourceDc->background)) & m_colorBits;
    } else if (source.mono && !dest.mono && destDc != nullptr) {
      m_mode = Mode::FromMono;
      m_textRgb = ResolveColor(gdi, *destDc, destDc->text);
      m_backgroundRgb = ResolveColor(gdi, *destDc, destDc->background);
      m_text = RgbToPixelExact(dest, m_textRgb);
      m_background = RgbToPixelExact(dest, m_backgroundRgb);
    } else if (StandardRgb(source) && StandardRgb(dest)) {
      m_mode = Mode::Rgb;  // 24 and 32 bits: the same colour bits
    } else if (source.Indexed()) {
      m_mode = Mode::Table;
      m_table.resize(source.table.size());  // at most 256 entries
      for (size_t i = 0; i < m_table.size(); ++i)
        m_table[i] = RgbToPixelExact(dest, PixelToRgb(source, static_cast<uint32_t>(i)));
      m_outside = RgbToPixelExact(dest, Rgb{});
    } else {
      m_mode = Mode::Encode;
    }
  }

  uint32_t operator()(uint32_t v) {
    switch (m_mode) {
      case Mode::Raw: return v;
      case Mode::Rgb: return v & 0xFFFFFFu;
      case Mode::ToMono: return (v & m_colorBits) == m_background ? 1u : 0u;
      case Mode::FromMono: return v ? m_background : m_text;
      case Mode::Table: return v < m_table.size() ? m_table[v] : m_outside;
      case Mode::Encode: return m_encoder.Encode(PixelToRgb(m_source, v));
    }
    return 0;
  }

  // The colour a source pixel stands for in the destination DC.
  Rgb ColorOf(uint32_t v) const {
    if (m_mode == Mode::FromMono) return v ? m_backgroundRgb : m_textRgb;
    return PixelToRgb(m_source, v);
  }
  PixelEncoder& Encoder() { return m_encoder; }

 private:
  // Eight bits a channel, red highest, blue lowest, nothing else.
  static bool StandardRgb(const Surface& s) {
    return !s.mono && (s.bpp == 24 || (s.bpp == 32 && s.masks[0] == 0xFF0000 && s.masks[1] == 0xFF00 && s.masks[2] == 0xFF));
  }
  enum class Mode { Raw, Rgb, ToMono, FromMono, Table, Encode };
  const Surface& m_source;
  PixelEncoder m_encoder;
  Mode m_mode = Mode::Raw;
  uint32_t m_background = 0, m_text = 0;
  uint32_t m_colorBits = 0;
  Rgb m_textRgb, m_backgroundRgb;
  std::vector<uint32_t> m_table;
  uint32_t m_outside = 0;
};

// One axis of a stretch: source extent s onto destination extent d.
struct Axis {
  int64_t s, d;
  bool Grows() const { return d >= s; }
  int64_t Bias() const { return d == 1 ? 1 : (d - 1) / 2; }
  // Growing: the one source of destination i.
  int64_t Source(int64_t i) const { return (i * s + (s - 1) / 2) / d; }
  // Shrinking: the first source falling into destination i.
  int64_t First(int64_t i) const {
    const int64_t n = i * s - Bias();
    if (n <= 0) return 0;
    return (n + d - 1) / d;
  }
  int64_t Last(int64_t i) const { return std::min(First(i + 1) - 1, s - 1); }
};

// i * s / d with 16 fraction bits, exactly; i < d, so it fits 64 bits.
int64_t Fraction16(int64_t i, int64_t s, int64_t d) {
  return static_cast<int64_t>((static_cast<__int128>(i) * s << 16) / d);
}

// x + w + 1 .. x for negative extents; answers whether the axis flipped.
bool Normalise(int64_t& origin, int64_t& extent) {
  if (extent >= 0) return false;
  origin = origin + extent + 1;
  extent = -extent;
  return true;
}

}  // namespace

bool RopUsesSource(DWORD rop) {
  const uint32_t code = (rop >> 16) & 0xFF;
  return (((code >> 2) ^ code) & 0x33) != 0;
}

bool RopUsesPattern(DWORD rop) {
  const uint32_t code = (rop >> 16) & 0xFF;
  return (((code >> 4) ^ code) & 0x0F) != 0;
}

uint32_t Rop3(uint8_t code, uint32_t p, uint32_t s, uint32_t d) {
  uint32_t r = 0;
  if (code & 0x01) r |= ~p & ~s & ~d;
  if (code & 0x02) r |= ~p & ~s & d;
  if (code & 0x04) r |= ~p & s & ~d;
  if (code & 0x08) r |= ~p & s & d;
  if (code & 0x10) r |= p & ~s & ~d;
  if (code & 0x20) r |= p & ~s & d;
  if (code & 0x40) r |= p & s & ~d;
  if (code & 0x80) r |= p & s & d;
  return r;
}

bool Blit(Lock& gdi, const Dc* destDc, const Surface& dest, BlitRect to, const Surface* source,
          const Dc* sourceDc, BlitRect from, DWORD rop, int stretchMode, const Brush* brush,
          const PaintSource* patterned) {
  const uint8_t code = static_cast<uint8_t>((rop >> 16) & 0xFF);
  const bool useSource = RopUsesSource(rop);
  if (useSource && source == nullptr) return false;

  uint32_t pattern = 0;
  const bool usePattern = RopUsesPattern(rop);
  if (usePattern && patterned == nullptr) {
    if (brush == nullptr && destDc != nullptr) brush = gdi.Find<Brush>(destDc->brush);
    if (brush == nullptr || brush->hollow) return true;  // nothing to paint with
    const Rgb c = destDc != nullptr ? ResolveColor(gdi, *destDc, brush->color) : FromColorRef(brush->color);
    pattern = RgbToPixelExact(dest, c);
  }

  int64_t dx = to.x, dy = to.y, dw = to.width, dh = to.height;
  const bool flipDx = Normalise(dx, dw), flipDy = Normalise(dy, dh);
  int64_t sx = from.x, sy = from.y, sw = from.width, sh = from.height;
  bool mirrorX = false, mirrorY = false;
  if (useSource) {
    mirrorX = Normalise(sx, sw) != flipDx;
    mirrorY = Normalise(sy, sh) != flipDy;
    if (sw == 0 || sh == 0) return true;
  } else {
    sw = dw;
    sh = dh;
  }
  if (dw == 0 || dh == 0) return true;

  // The destination pixels that exist.
  const int64_t x0 = std::max<int64_t>(0, dx), x1 = std::min<int64_t>(dest.width, dx + dw);
  const int64_t y0 = std::max<int64_t>(0, dy), y1 = std::min<int64_t>(dest.height, dy + dh);
  if (x0 >= x1 || y0 >= y1) return true;

  const uint32_t valueMask = dest.ValueMask();
  auto write = [&](int64_t x, int64_t y, uint32_t s) {
    const int xi = static_cast<int>(x), yi = static_cast<int>(y);
    uint32_t r;
    if (code == 0xCC) {
      r = s;
    } else {
      const uint32_t d = dest.Get(xi, yi);
      uint32_t p = pattern;
      // A hatch's gaps under the TRANSPARENT mode leave the pixel alone.
      if (patterned != nullptr && !patterned->At(xi, yi, p) && usePattern) return;
      r = Rop3(code, p, s, d);
    }
    dest.Put(xi, yi, r & valueMask);
  };

  if (!useSource) {
    // A solid pattern through an operation that does not read the
    // destination (PATCOPY, BLACKNESS, WHITENESS...) is one value for every
    // pixel: whole rows of 32-bit pixels are filled at once.
    const bool readsDest = ((code ^ (code >> 1)) & 0x55) != 0;
    if (!readsDest && patterned == nullptr) {
      const uint32_t value = Rop3(code, pattern, 0, 0) & valueMask;
      for (int64_t y = y0; y < y1; ++y) {
        if (dest.bpp == 32) {
          uint32_t* row = reinterpret_cast<uint32_t*>(dest.Row(static_cast<int>(y))) + x0;
          std::fill(row, row + (x1 - x0), value);
        } else {
          for (int64_t x = x0; x < x1; ++x) dest.Put(static_cast<int>(x), static_cast<int>(y), value);
        }
      }
      return true;
    }
    for (int64_t y = y0; y < y1; ++y)
      for (int64_t x = x0; x < x1; ++x) write(x, y, 0);
    return true;
  }

  // Drawing a surface onto itself reads the pixels as they were before the
  // call, as if the source had been copied first.
  Surface copy;
  std::vector<uint8_t> copied;
  if (source->bits == dest.bits) {
    copied.assign(source->bits, source->bits + source->stride * static_cast<size_t>(source->height));
    copy = *source;
    copy.bits = copied.data();
    source = &copy;
  }
  Converter convert(gdi, *source, sourceDc, dest, destDc);
  const Axis ax{sw, dw}, ay{sh, dh};
  const bool stretched = sw != dw || sh != dh;
  auto inSource = [&](int64_t x, int64_t y) {
    return x >= 0 && y >= 0 && x < source->width && y < source->height;
  };

  if (stretched && stretchMode == HALFTONE) {
    // A mirrored axis samples the reversed source at the same positions.
    auto sample = [](int64_t i, int64_t s, int64_t d, bool mirror, int64_t& k0, int64_t& k1) {
      const int64_t p = Fraction16(i, s, d);
      k0 = p >> 16;
      k1 = std::min(k0 + 1, s - 1);
      if (mirror) {
        k0 = s - 1 - k0;
        k1 = s - 1 - k1;
      }
      return p & 0xFFFF;
    };
    for (int64_t y = y0; y < y1; ++y) {
      int64_t iy, iy1;
      const int64_t fy = sample(y - dy, sh, dh, mirrorY, iy, iy1);
      for (int64_t x = x0; x < x1; ++x) {
        int64_t ix, ix1;
        const int64_t fx = sample(x - dx, sw, dw, mirrorX, ix, ix1);
        if (!inSource(sx + ix, sy + iy)) continue;
        auto at = [&](int64_t cx, int64_t cy) {
          const int64_t qx = std::clamp<int64_t>(sx + cx, 0, source->width - 1);
          const int64_t qy = std::clamp<int64_t>(sy + cy, 0, source->height - 1);
          return convert.ColorOf(source->Get(static_cast<int>(qx), static_cast<int>(qy)));
        };
        const Rgb a = at(ix, iy), b = at(ix1, iy), c = at(ix, iy1), d = at(ix1, iy1);
        auto mix = [&](int pa, int pb, int pc, int pd) {
          const int64_t top = (pa * (65536 - fx) + pb * fx + 32768) >> 16;
          const int64_t bottom = (pc * (65536 - fx) + pd * fx + 32768) >> 16;
          return static_cast<uint8_t>((top * (65536 - fy) + bottom * fy + 32768) >> 16);
        };
        const Rgb out{mix(a.r, b.r, c.r, d.r), mix(a.g, b.g, c.g, d.g), mix(a.b, b.b, c.b, d.b)};
        write(x, y, convert.Encoder().Encode(out));
      }
    }
    return true;
  }

  const bool combine = stretched && (stretchMode == BLACKONWHITE || stretchMode == WHITEONBLACK);
  const bool useAnd = stretchMode == BLACKONWHITE;
  for (int64_t y = y0; y < y1; ++y) {
    const int64_t my = mirrorY ? dh - 1 - (y - dy) : y - dy;
    int64_t rowFirst, rowLast;
    if (ay.Grows()) {
      rowFirst = rowLast = ay.Source(my);
    } else {
      rowFirst = ay.First(my);
      rowLast = combine ? ay.Last(my) : rowFirst;  // a column keeps its first
    }
    for (int64_t x = x0; x < x1; ++x) {
      const int64_t mx = mirrorX ? dw - 1 - (x - dx) : x - dx;
      int64_t colFirst, colLast;
      if (ax.Grows()) {
        colFirst = colLast = ax.Source(mx);
      } else {
        colLast = ax.Last(mx);
        colFirst = combine ? ax.First(mx) : colLast;  // a row keeps its last
      }
      // Only the part of the gathered sources that exists.
      const int64_t cx0 = std::max(colFirst, -sx), cx1 = std::min(colLast, source->width - 1 - sx);
      const int64_t cy0 = std::max(rowFirst, -sy), cy1 = std::min(rowLast, source->height - 1 - sy);
      bool any = false;
      uint32_t value = 0;
      for (int64_t ry = cy0; ry <= cy1; ++ry) {
        for (int64_t rx = cx0; rx <= cx1; ++rx) {
          const uint32_t v = convert(source->Get(static_cast<int>(sx + rx), static_cast<int>(sy + ry)));
          value = !any ? v : (useAnd ? (value & v) : (value | v));
          any = true;
        }
      }
      if (any) write(x, y, value);
    }
  }
  return true;
}

}  // namespace pxv::gdi

using pxv::gdi::BlitRect;
using pxv::gdi::Dc;
using pxv::gdi::FindDc;
using pxv::gdi::Lock;
using pxv::gdi::Surface;

extern "C" {

BOOL WINAPI StretchBlt(HDC dest, int x, int y, int width, int height, HDC source, int sx, int sy,
                       int sourceWidth, int sourceHeight, DWORD rop) {
  try {
    Lock gdi;
    Dc* to = FindDc(gdi, dest);
    if (to == nullptr) return FALSE;
    Surface* target = pxv::gdi::DrawingSurface(gdi, *to);
    if (target == nullptr) return FALSE;
    Dc* from = nullptr;
    Surface* origin = nullptr;
    if (pxv::gdi::RopUsesSource(rop)) {
      from = FindDc(gdi, source);
      if (from == nullptr) return FALSE;
      origin = pxv::gdi::DrawingSurface(gdi, *from);
      if (origin == nullptr) return FALSE;
    }
    return pxv::gdi::Blit(gdi, to, *target, BlitRect{x, y, width, height}, origin, from,
                          BlitRect{sx, sy, sourceWidth, sourceHeight}, rop, to->stretchMode)
               ? TRUE
               : FALSE;
  } catch (const std::bad_alloc&) {
    return FALSE;
  }
}

BOOL WINAPI BitBlt(HDC dest, int x, int y, int width, int height, HDC source, int sx, int sy, DWORD rop) {
  return StretchBlt(dest, x, y, width, height, source, sx, sy, width, height, rop);
}

BOOL WINAPI PatBlt(HDC dc, int x, int y, int width, int height, DWORD rop) {
  if (pxv::gdi::RopUsesSource(rop)) return FALSE;
  return StretchBlt(dc, x, y, width, height, nullptr, 0, 0, width, height, rop);
}

// Fills the rectangle's left and top edges, not its right and bottom ones.
// An inverted rectangle is drawn as PatBlt draws negative extents, as Wine
// does.
int WINAPI FillRect(HDC dc, const RECT* rect, HBRUSH brush) {
  if (rect == nullptr) return 0;
  try {
    Lock gdi;
    Dc* to = FindDc(gdi, dc);
    const pxv::gdi::Brush* paint = gdi.Find<pxv::gdi::Brush>(brush);
    if (to == nullptr || paint == nullptr) return 0;
    Surface* target = pxv::gdi::DrawingSurface(gdi, *to);
    if (target == nullptr) return 0;
    const int64_t w = int64_t{rect->right} - rect->left, h = int64_t{rect->bottom} - rect->top;
    if (w > INT32_MAX || w < INT32_MIN || h > INT32_MAX || h < INT32_MIN) return 0;
    pxv::gdi::Blit(gdi, to, *target, BlitRect{rect->left, rect->top, static_cast<int>(w), static_cast<int>(h)},
                   nullptr, nullptr, BlitRect{0, 0, 0, 0}, PATCOPY, to->stretchMode, paint);
    return 1;
  } catch (const std::bad_alloc&) {
    return 0;
  }
}

COLORREF WINAPI GetPixel(HDC dc, int x, int y) {
  Lock gdi;
  Dc* found = FindDc(gdi, dc);
  if (found == nullptr) return CLR_INVALID;
  Surface* s = pxv::gdi::DrawingSurface(gdi, *found);
  if (s == nullptr || !s->Contains(x, y)) return CLR_INVALID;
  return pxv::gdi::ToColorRef(pxv::gdi::PixelToRgb(*s, s->Get(x, y)));
}

// Answers the colour actually set (the nearest the surface holds).
COLORREF WINAPI SetPixel(HDC dc, int x, int y, COLORREF color) {
  Lock gdi;
  Dc* found = FindDc(gdi, dc);
  if (found == nullptr) return CLR_INVALID;
  Surface* s = pxv::gdi::DrawingSurface(gdi, *found);
  if (s == nullptr || !s->Contains(x, y)) return CLR_INVALID;
  const uint32_t value = pxv::gdi::RgbToPixelExact(*s, pxv::gdi::ResolveColor(gdi, *found, color));
  s->Put(x, y, value);
  return pxv::gdi::ToColorRef(pxv::gdi::PixelToRgb(*s, value));
}

}  // extern "C"
