// The blit engine, and the DC calls that draw through it.
#include "platform/Blit.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

#include "platform/MetafilePaint.h"

namespace pxv::gdi {
namespace {

// The colour a pixel value of one surface stands for, from tables made once
// a blit: a colour table, or per channel of a masked surface the widened
// value of each of its at most 256 channel values. Without `tables` it looks
// each value up the long way (for blits too small to repay the tables).
class ColorDecoder {
 public:
  ColorDecoder(const Surface& s, bool tables) : m_surface(s) {
    if (!tables) return;
    if (s.Indexed()) {
      m_mode = Mode::Table;
      m_table.assign(size_t{1} << s.bpp, Rgb{});  // past the table: black
      for (size_t i = 0; i < m_table.size() && i < s.table.size(); ++i)
        m_table[i] = Rgb{s.table[i].rgbRed, s.table[i].rgbGreen, s.table[i].rgbBlue};
    } else if (s.bpp == 24) {
      m_mode = Mode::Packed;
    } else if (s.bpp == 16 || s.bpp == 32) {
      m_mode = Mode::Channels;
      for (int k = 0; k < 3 && m_mode == Mode::Channels; ++k) {
        const uint32_t mask = s.masks[k];
        int shift = 0;
        while (shift < 32 && mask != 0 && ((mask >> shift) & 1u) == 0) ++shift;
        const uint64_t run = mask == 0 ? 0 : uint64_t{mask} >> shift;
        // Only masks of one run of at most 8 bits; others go the long way.
        if (mask == 0 || run > 0xFF || (run & (run + 1)) != 0) {
          m_mode = Mode::Other;
          break;
        }
        m_shift[k] = shift;
        m_bits[k] = static_cast<uint32_t>(run);
        m_channel[k].resize(static_cast<size_t>(run) + 1);
        for (uint32_t c = 0; c <= run; ++c) {
          const Rgb rgb = PixelToRgb(s, c << shift);
          m_channel[k][c] = k == 0 ? rgb.r : k == 1 ? rgb.g : rgb.b;
        }
      }
    }
  }
  Rgb operator()(uint32_t v) const {
    switch (m_mode) {
      case Mode::Table: return m_table[v];  // v < 2^bpp: a value read from the surface
      case Mode::Packed: return Rgb{static_cast<uint8_t>(v >> 16), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v)};
      case Mode::Channels:
        return Rgb{m_channel[0][(v >> m_shift[0]) & m_bits[0]], m_channel[1][(v >> m_shift[1]) & m_bits[1]],
                   m_channel[2][(v >> m_shift[2]) & m_bits[2]]};
      case Mode::Other: break;
    }
    return PixelToRgb(m_surface, v);
  }

 private:
  enum class Mode { Table, Packed, Channels, Other };
  const Surface& m_surface;
  Mode m_mode = Mode::Other;
  std::vector<Rgb> m_table;
  int m_shift[3] = {0, 0, 0};
  uint32_t m_bits[3] = {0, 0, 0};
  std::vector<uint8_t> m_channel[3];
};

// Colours to pixel values of one surface as PixelEncoder gives them, with
// the narrowed value of each channel value in a table for masked surfaces
// (when `tables`).
class ColorEncoder {
 public:
  ColorEncoder(const Surface& s, bool tables) : m_encoder(s) {
    if (!tables) return;
    if (s.bpp == 24) {
      m_mode = Mode::Packed;
    } else if (s.bpp == 16 || s.bpp == 32) {
      m_mode = Mode::Channels;
      for (int c = 0; c < 256; ++c) {
        const uint8_t v = static_cast<uint8_t>(c);
        m_channel[0][c] = RgbToPixelExact(s, Rgb{v, 0, 0});
        m_channel[1][c] = RgbToPixelExact(s, Rgb{0, v, 0});
        m_channel[2][c] = RgbToPixelExact(s, Rgb{0, 0, v});
      }
    }
  }
  uint32_t operator()(Rgb c) {
    switch (m_mode) {
      case Mode::Packed: return (static_cast<uint32_t>(c.r) << 16) | (static_cast<uint32_t>(c.g) << 8) | c.b;
      case Mode::Channels: return m_channel[0][c.r] | m_channel[1][c.g] | m_channel[2][c.b];
      case Mode::Indexed: break;
    }
    return m_encoder.Encode(c);
  }

 private:
  enum class Mode { Indexed, Packed, Channels };
  PixelEncoder m_encoder;
  Mode m_mode = Mode::Indexed;
  uint32_t m_channel[3][256];  // filled for Channels
};

// Source pixel values to destination pixel values; `many` when enough
// pixels are converted to repay colour tables.
class Converter {
 public:
  Converter(Lock& gdi, const Surface& source, const Dc* sourceDc, const Surface& dest, const Dc* destDc, bool many)
      : m_decoder(source, many), m_encoder(dest, many) {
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
      case Mode::Encode: return m_encoder(m_decoder(v));
    }
    return 0;
  }

  // The colour a source pixel stands for in the destination DC.
  Rgb ColorOf(uint32_t v) const {
    if (m_mode == Mode::FromMono) return v ? m_backgroundRgb : m_textRgb;
    return m_decoder(v);
  }
  ColorEncoder& Encoder() { return m_encoder; }

 private:
  // Eight bits a channel, red highest, blue lowest, nothing else.
  static bool StandardRgb(const Surface& s) {
    return !s.mono && (s.bpp == 24 || (s.bpp == 32 && s.masks[0] == 0xFF0000 && s.masks[1] == 0xFF00 && s.masks[2] == 0xFF));
  }
  enum class Mode { Raw, Rgb, ToMono, FromMono, Table, Encode };
  ColorDecoder m_decoder;
  ColorEncoder m_encoder;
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

bool Blit(Lock& gdi, const Dc* destDc, const Surface& dest, BlitRect to, const Surface* source,
          const Dc* sourceDc, BlitRect from, DWORD rop, int stretchMode, const Brush* brush,
          const PaintSource* patterned) {
  const uint8_t code = static_cast<uint8_t>((rop >> 16) & 0xFF);
  const bool useSource = RopUsesSource(rop);
  if (useSource && source == nullptr) return false;
  if (code == 0xAA) return true;  // the destination as it stands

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
  const int destBpp = dest.bpp;
  // Writes source value s at (x, y) of destination row `row`.
  auto write = [&](uint8_t* row, int64_t x, int64_t y, uint32_t s) {
    uint32_t r;
    if (code == 0xCC) {
      r = s;
    } else {
      uint32_t p = pattern;
      // A hatch's gaps under the TRANSPARENT mode leave the pixel alone.
      if (usePattern && patterned != nullptr && !patterned->At(static_cast<int>(x), static_cast<int>(y), p)) return;
      r = Rop3(code, p, s, FetchPixel(row, destBpp, x));
    }
    StorePixel(row, destBpp, x, r & valueMask);
  };

  if (!useSource) {
    // A solid pattern through an operation that does not read the
    // destination (PATCOPY, BLACKNESS, WHITENESS...) is one value for every
    // pixel: whole rows of 32-bit pixels are filled at once.
    const bool readsDest = ((code ^ (code >> 1)) & 0x55) != 0;
    if (!readsDest && patterned == nullptr) {
      const uint32_t value = Rop3(code, pattern, 0, 0) & valueMask;
      for (int64_t y = y0; y < y1; ++y) {
        uint8_t* row = dest.Row(static_cast<int>(y));
        if (dest.bpp == 32) {
          uint32_t* words = reinterpret_cast<uint32_t*>(row) + x0;
          std::fill(words, words + (x1 - x0), value);
        } else {
          for (int64_t x = x0; x < x1; ++x) StorePixel(row, destBpp, x, value);
        }
      }
      return true;
    }
    if (patterned != nullptr && usePattern) {
      // The pattern's values of a row found at once, then combined.
      const size_t count = static_cast<size_t>(x1 - x0);
      std::vector<uint32_t> values(count);
      std::vector<uint8_t> paints(count);
      for (int64_t y = y0; y < y1; ++y) {
        uint8_t* row = dest.Row(static_cast<int>(y));
        patterned->RowAt(static_cast<int>(y), static_cast<int>(x0), static_cast<int>(count), values.data(), paints.data());
        for (size_t i = 0; i < count; ++i) {
          if (!paints[i]) continue;  // a transparent hatch's gap
          const int64_t x = x0 + static_cast<int64_t>(i);
          const uint32_t r = readsDest ? Rop3(code, values[i], 0, FetchPixel(row, destBpp, x)) : Rop3(code, values[i], 0, 0);
          StorePixel(row, destBpp, x, r & valueMask);
        }
      }
      return true;
    }
    for (int64_t y = y0; y < y1; ++y) {
      uint8_t* row = dest.Row(static_cast<int>(y));
      for (int64_t x = x0; x < x1; ++x) write(row, x, y, 0);
    }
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
  Converter convert(gdi, *source, sourceDc, dest, destDc, (x1 - x0) * (y1 - y0) >= 4096);
  const Axis ax{sw, dw}, ay{sh, dh};
  const bool stretched = sw != dw || sh != dh;
  const int sourceBpp = source->bpp;
  const int64_t columns = x1 - x0;

  // Each destination row is gathered into `values` and then written;
  // which columns have a source is the same for every row.
  std::vector<uint32_t> values(static_cast<size_t>(columns));
  std::vector<uint8_t> present(static_cast<size_t>(columns), 1);
  bool everyColumn = true;
  auto emit = [&](int64_t y) {
    uint8_t* row = dest.Row(static_cast<int>(y));
    if (code == 0xCC && everyColumn) {
      if (destBpp == 32) {
        std::memcpy(row + 4 * static_cast<size_t>(x0), values.data(), 4 * static_cast<size_t>(columns));
      } else {
        for (int64_t i = 0; i < columns; ++i) StorePixel(row, destBpp, x0 + i, values[static_cast<size_t>(i)] & valueMask);
      }
      return;
    }
    if (destBpp == 32 && !usePattern) {
      // The common operations on 32-bit pixels, each in a loop of its own.
      auto combine = [&](auto op) {
        for (size_t i = 0; i < static_cast<size_t>(columns); ++i) {
          if (!present[i]) continue;
          uint8_t* at = row + 4 * (static_cast<size_t>(x0) + i);
          uint32_t d;
          std::memcpy(&d, at, 4);
          d = op(values[i], d);
          std::memcpy(at, &d, 4);
        }
      };
      switch (code) {
        case 0x88: return combine([](uint32_t s, uint32_t d) { return s & d; });  // SRCAND
        case 0xEE: return combine([](uint32_t s, uint32_t d) { return s | d; });  // SRCPAINT
        case 0x66: return combine([](uint32_t s, uint32_t d) { return s ^ d; });  // SRCINVERT
        case 0xCC: return combine([](uint32_t s, uint32_t) { return s; });        // SRCCOPY
        case 0x44: return combine([](uint32_t s, uint32_t d) { return s & ~d; });  // SRCERASE
        case 0x22: return combine([](uint32_t s, uint32_t d) { return ~s & d; });
        case 0x33: return combine([](uint32_t s, uint32_t) { return ~s; });        // NOTSRCCOPY
        default: break;
      }
    }
    for (int64_t i = 0; i < columns; ++i)
      if (present[static_cast<size_t>(i)]) write(row, x0 + i, y, values[static_cast<size_t>(i)]);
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
    auto clampTo = [](int64_t v, int64_t limit) { return std::clamp<int64_t>(v, 0, limit - 1); };
    // The two source columns and the weight of each destination column,
    // found once; a column whose first source lies outside stays alone.
    std::vector<int64_t> q0(static_cast<size_t>(columns)), q1(static_cast<size_t>(columns)), fxs(static_cast<size_t>(columns));
    int64_t lo = source->width, hi = -1;
    for (int64_t x = x0; x < x1; ++x) {
      const size_t i = static_cast<size_t>(x - x0);
      int64_t ix, ix1;
      fxs[i] = sample(x - dx, sw, dw, mirrorX, ix, ix1);
      const bool inside = sx + ix >= 0 && sx + ix < source->width;
      present[i] = inside ? 1 : 0;
      everyColumn = everyColumn && inside;
      q0[i] = clampTo(sx + ix, source->width);
      q1[i] = clampTo(sx + ix1, source->width);
      if (inside) lo = std::min({lo, q0[i], q1[i]}), hi = std::max({hi, q0[i], q1[i]});
    }
    if (hi < lo) return true;
    for (size_t i = 0; i < static_cast<size_t>(columns); ++i) q0[i] -= lo, q1[i] -= lo;  // into the converted rows
    // Source rows as colours, each converted once while it is in use.
    struct Line {
      int64_t row = -1;
      std::vector<Rgb> colors;
    };
    Line lines[2];
    for (Line& l : lines) l.colors.resize(static_cast<size_t>(hi - lo + 1));
    auto colorsOf = [&](int64_t r, int64_t keep) -> const Rgb* {
      for (const Line& l : lines)
        if (l.row == r) return l.colors.data();
      Line& l = lines[lines[0].row == keep ? 1 : 0];
      const uint8_t* from = source->Row(static_cast<int>(r));
      for (int64_t q = lo; q <= hi; ++q) l.colors[static_cast<size_t>(q - lo)] = convert.ColorOf(FetchPixel(from, sourceBpp, q));
      l.row = r;
      return l.colors.data();
    };
    for (int64_t y = y0; y < y1; ++y) {
      int64_t iy, iy1;
      const int64_t fy = sample(y - dy, sh, dh, mirrorY, iy, iy1);
      if (sy + iy < 0 || sy + iy >= source->height) continue;
      const int64_t topRow = clampTo(sy + iy, source->height), bottomRow = clampTo(sy + iy1, source->height);
      const Rgb* top = colorsOf(topRow, bottomRow);
      const Rgb* bottom = colorsOf(bottomRow, topRow);
      for (size_t i = 0; i < static_cast<size_t>(columns); ++i) {
        if (!present[i]) continue;
        const int64_t fx = fxs[i];
        const Rgb a = top[q0[i]], b = top[q1[i]], c = bottom[q0[i]], d = bottom[q1[i]];
        auto mix = [&](int pa, int pb, int pc, int pd) {
          const int64_t upper = (pa * (65536 - fx) + pb * fx + 32768) >> 16;
          const int64_t lower = (pc * (65536 - fx) + pd * fx + 32768) >> 16;
          return static_cast<uint8_t>((upper * (65536 - fy) + lower * fy + 32768) >> 16);
        };
        values[i] = convert.Encoder()(Rgb{mix(a.r, b.r, c.r, d.r), mix(a.g, b.g, c.g, d.g), mix(a.b, b.b, c.b, d.b)});
      }
      emit(y);
    }
    return true;
  }

  const bool combine = stretched && (stretchMode == BLACKONWHITE || stretchMode == WHITEONBLACK);
  const bool useAnd = stretchMode == BLACKONWHITE;
  // The source columns each destination column gathers, found once and cut
  // to the part that exists (first > last: none).
  std::vector<int64_t> colFirst(static_cast<size_t>(columns)), colLast(static_cast<size_t>(columns));
  for (int64_t x = x0; x < x1; ++x) {
    const size_t i = static_cast<size_t>(x - x0);
    const int64_t mx = mirrorX ? dw - 1 - (x - dx) : x - dx;
    int64_t first, last;
    if (ax.Grows()) {
      first = last = ax.Source(mx);
    } else {
      last = ax.Last(mx);
      first = combine ? ax.First(mx) : last;  // a row keeps its last
    }
    colFirst[i] = std::max(first, -sx) + sx;
    colLast[i] = std::min(last, source->width - 1 - sx) + sx;
    present[i] = colFirst[i] <= colLast[i] ? 1 : 0;
    everyColumn = everyColumn && present[i];
  }
  int64_t convertedRow = -1;  // the source row `values` holds
  for (int64_t y = y0; y < y1; ++y) {
    const int64_t my = mirrorY ? dh - 1 - (y - dy) : y - dy;
    int64_t rowFirst, rowLast;
    if (ay.Grows()) {
      rowFirst = rowLast = ay.Source(my);
    } else {
      rowFirst = ay.First(my);
      rowLast = combine ? ay.Last(my) : rowFirst;  // a column keeps its first
    }
    // Only the part of the gathered sources that exists.
    const int64_t cy0 = std::max(rowFirst, -sy) + sy, cy1 = std::min(rowLast, source->height - 1 - sy) + sy;
    if (cy0 > cy1) continue;
    if (!combine) {
      // Rows a stretch repeats convert their source once.
      if (cy0 != convertedRow) {
        const uint8_t* from = source->Row(static_cast<int>(cy0));
        for (size_t i = 0; i < static_cast<size_t>(columns); ++i)
          if (present[i]) values[i] = convert(FetchPixel(from, sourceBpp, colFirst[i]));
        convertedRow = cy0;
      }
      emit(y);
      continue;
    }
    for (size_t i = 0; i < static_cast<size_t>(columns); ++i) {
      if (!present[i]) continue;
      uint32_t value = 0;
      for (int64_t ry = cy0; ry <= cy1; ++ry) {
        const uint8_t* from = source->Row(static_cast<int>(ry));
        for (int64_t rx = colFirst[i]; rx <= colLast[i]; ++rx) {
          const uint32_t v = convert(FetchPixel(from, sourceBpp, rx));
          value = ry == cy0 && rx == colFirst[i] ? v : (useAnd ? (value & v) : (value | v));
        }
      }
      values[i] = value;
    }
    emit(y);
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
