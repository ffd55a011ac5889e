// The blit engine works a row at a time (source columns found once, source
// rows converted once, whole rows written); these tests hold it to a
// pixel-by-pixel model of the same rules over a table of stretches, mirrors,
// clipped rectangles, depths, raster operations and stretch modes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "QZWin32.h"
#include "platform/Blit.h"

namespace {

using pxv::gdi::Blit;
using pxv::gdi::BlitRect;
using pxv::gdi::Brush;
using pxv::gdi::Lock;
using pxv::gdi::PixelEncoder;
using pxv::gdi::PixelToRgb;
using pxv::gdi::Rgb;
using pxv::gdi::RgbToPixelExact;
using pxv::gdi::Surface;

// A surface over its own bytes, filled with a pattern that differs from
// pixel to pixel and from row to row.
struct Picture {
  Picture(int w, int h, int bpp, uint32_t seed) {
    surface.width = w;
    surface.height = h;
    surface.bpp = bpp;
    // Rows are padded to whole 32-bit words: 13 pixels of 24 bits are 312 bits, rounded up to 10
    // words or 40 bytes.
    surface.stride = (static_cast<size_t>(w) * bpp + 31) / 32 * 4;
    surface.topDown = (seed & 1) == 0;  // both storage orders
    bytes.assign(surface.stride * h, 0);
    surface.bits = bytes.data();
    if (bpp == 16) surface.masks[0] = 0xF800, surface.masks[1] = 0x07E0, surface.masks[2] = 0x001F;
    if (bpp == 32) surface.masks[0] = 0xFF0000, surface.masks[1] = 0xFF00, surface.masks[2] = 0xFF;
    if (bpp <= 8) {
      for (int i = 0; i < (1 << bpp); ++i) {
        // The multiplier spreads neighbouring indexes over distant colours, and the seed makes the
        // tables of source and destination differ, so 8 to 8 bits really converts. Entry 0 is the
        // seed itself: 0x5EED8 gives blue D8, green EE, red 05.
        const uint32_t v = (static_cast<uint32_t>(i) * 2654435761u) ^ seed;
        surface.table.push_back(RGBQUAD{static_cast<BYTE>(v), static_cast<BYTE>(v >> 8), static_cast<BYTE>(v >> 16), 0});
      }
    }
    uint32_t state = seed * 747796405u + 2891336453u;
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        state = state * 1664525u + 1013904223u;
        // The lowest bits of such a generator repeat after a few steps (the last one merely
        // alternates), so they are shifted out before the value is cut to the depth.
        surface.Put(x, y, (state >> 3) & surface.ValueMask());
      }
  }
  // The copied surface still points at the other picture's bytes; without the new pointer, both
  // would draw into the same pixels.
  Picture(const Picture& o) : bytes(o.bytes), surface(o.surface) { surface.bits = bytes.data(); }
  std::vector<uint8_t> bytes;
  Surface surface;
};

bool StandardRgb(const Surface& s) {
  return s.bpp == 24 || (s.bpp == 32 && s.masks[0] == 0xFF0000 && s.masks[1] == 0xFF00 && s.masks[2] == 0xFF);
}

// The rules of Blit.h, one destination pixel at a time, without DCs.
void Model(const Surface& dest, BlitRect to, const Surface& source, BlitRect from, uint8_t code, int mode,
           uint32_t pattern) {
  // A negative extent runs backwards from its origin, which is the last pixel covered. Origin 20
  // with width -17 becomes origin 4 with width 17, that is 4 to 20. The result says whether it was
  // turned round.
  auto normalise = [](int64_t& o, int64_t& e) {
    if (e >= 0) return false;
    o += e + 1;
    e = -e;
    return true;
  };
  int64_t dx = to.x, dy = to.y, dw = to.width, dh = to.height, sx = from.x, sy = from.y, sw = from.width,
          sh = from.height;
  const bool fx = normalise(dx, dw), fy = normalise(dy, dh);
  // Turning both sides round cancels out, so the picture is mirrored only when exactly one of them
  // was negative.
  const bool mirrorX = normalise(sx, sw) != fx, mirrorY = normalise(sy, sh) != fy;
  if (sw == 0 || sh == 0 || dw == 0 || dh == 0) return;
  PixelEncoder encoder(dest);
  auto convert = [&](uint32_t v) -> uint32_t {
    // Equal formats pass values through unchanged, top byte of 32-bit pixels included. Colour
    // tables count as equal by their colours alone; the reserved byte is ignored.
    const bool same = dest.bpp == source.bpp &&
                      (source.bpp <= 8 ? source.table.size() == dest.table.size() &&
                                             std::equal(source.table.begin(), source.table.end(), dest.table.begin(),
                                                        [](const RGBQUAD& a, const RGBQUAD& b) {
                                                          return a.rgbRed == b.rgbRed && a.rgbGreen == b.rgbGreen &&
                                                                 a.rgbBlue == b.rgbBlue;
                                                        })
                                       : std::equal(source.masks, source.masks + 3, dest.masks));
    if (same) return v;
    if (StandardRgb(source) && StandardRgb(dest)) return v & 0xFFFFFF;
    if (source.Indexed()) return RgbToPixelExact(dest, PixelToRgb(source, v));
    return encoder.Encode(PixelToRgb(source, v));
  };
  auto put = [&](int64_t x, int64_t y, uint32_t s) {
    // 0xCC is the plain copy and needs neither pattern nor destination. Other codes work on whole
    // 32-bit values, and an inversion sets bits above the depth, so the result is masked before it
    // is stored.
    const uint32_t r = code == 0xCC ? s : pxv::gdi::Rop3(code, pattern, s, dest.Get(int(x), int(y)));
    dest.Put(int(x), int(y), r & dest.ValueMask());
  };
  auto inSource = [&](int64_t x, int64_t y) { return x >= 0 && y >= 0 && x < source.width && y < source.height; };
  // At equal sizes the stretch mode has no effect, mirrored or not.
  const bool stretched = sw != dw || sh != dh;
  // Only the loop is clipped; positions are still counted from the unclipped origin. With an
  // origin of -4, the first visible column is number 4 of the stretch, not 0.
  for (int64_t y = std::max<int64_t>(0, dy); y < std::min<int64_t>(dest.height, dy + dh); ++y) {
    for (int64_t x = std::max<int64_t>(0, dx); x < std::min<int64_t>(dest.width, dx + dw); ++x) {
      if (stretched && mode == HALFTONE) {
        auto sample = [](int64_t i, int64_t s, int64_t d, bool mirror, int64_t& k0, int64_t& k1) {
          // Position in 16.16 fixed point; the wide type keeps the shifted product from
          // overflowing. Column 10 of 13 stretched to 29 gives 293782: source column 4, with
          // weight 31638 of 65536 for column 5.
          const int64_t p = static_cast<int64_t>((static_cast<__int128>(i) * s << 16) / d);
          k0 = p >> 16;
          k1 = std::min(k0 + 1, s - 1);
          if (mirror) k0 = s - 1 - k0, k1 = s - 1 - k1;
          return p & 0xFFFF;
        };
        int64_t ix, ix1, iy, iy1;
        const int64_t wx = sample(x - dx, sw, dw, mirrorX, ix, ix1), wy = sample(y - dy, sh, dh, mirrorY, iy, iy1);
        // The first sample decides whether the pixel is drawn at all; its neighbours are merely
        // clamped to the picture's edge.
        if (!inSource(sx + ix, sy + iy)) continue;
        auto at = [&](int64_t cx, int64_t cy) {
          return PixelToRgb(source, source.Get(int(std::clamp<int64_t>(sx + cx, 0, source.width - 1)),
                                               int(std::clamp<int64_t>(sy + cy, 0, source.height - 1))));
        };
        const Rgb a = at(ix, iy), b = at(ix1, iy), c = at(ix, iy1), d = at(ix1, iy1);
        auto mix = [&](int pa, int pb, int pc, int pd) {
          // Blends along the row first, then between the rows. The two weights add up to 65536 and
          // the added half rounds to nearest, so a channel cannot leave 0 to 255.
          const int64_t top = (pa * (65536 - wx) + pb * wx + 32768) >> 16;
          const int64_t bottom = (pc * (65536 - wx) + pd * wx + 32768) >> 16;
          return static_cast<uint8_t>((top * (65536 - wy) + bottom * wy + 32768) >> 16);
        };
        put(x, y, encoder.Encode(Rgb{mix(a.r, b.r, c.r, d.r), mix(a.g, b.g, c.g, d.g), mix(a.b, b.b, c.b, d.b)}));
        continue;
      }
      // Growing: destination i takes source (i * s + (s - 1) / 2) / d;
      // shrinking: source t falls into destination (t * d + e) / s.
      const int64_t mx = mirrorX ? dw - 1 - (x - dx) : x - dx, my = mirrorY ? dh - 1 - (y - dy) : y - dy;
      const bool combine = stretched && (mode == BLACKONWHITE || mode == WHITEONBLACK);
      auto gathered = [&](int64_t i, int64_t s, int64_t d, std::vector<int64_t>& out) {
        out.clear();
        if (d >= s) {
          // Growing 13 to 29, destination 10 takes (130 + 6) / 29 = 4. At equal sizes this gives
          // the index itself.
          out.push_back((i * s + (s - 1) / 2) / d);
          return;
        }
        // Shrinking 13 to 5, e is 2: sources 0 to 2 fall into destination 0 and source 3 into 1,
        // as (15 + 2) / 13 = 1. For a single destination pixel e is 1, not 0, which pushes the
        // last source out of it.
        const int64_t e = d == 1 ? 1 : (d - 1) / 2;
        for (int64_t t = 0; t < s; ++t)
          if ((t * d + e) / s == i) out.push_back(t);
      };
      std::vector<int64_t> cols, rows;
      gathered(mx, sw, dw, cols);
      gathered(my, sh, dh, rows);
      if (cols.empty() || rows.empty()) continue;
      if (!combine) {
        cols = {dw >= sw ? cols.front() : cols.back()};  // a row keeps its last
        rows = {rows.front()};                           // a column keeps its first
      }
      bool any = false;
      uint32_t value = 0;
      for (int64_t r : rows)
        for (int64_t c : cols) {
          if (!inSource(sx + c, sy + r)) continue;
          const uint32_t v = convert(source.Get(int(sx + c), int(sy + r)));
          // The modes join pixel values already converted to the destination's format, so on a
          // destination with a colour table it is the indexes that are combined, not the colours.
          value = !any ? v : mode == BLACKONWHITE ? (value & v) : (value | v);
          any = true;
        }
      // A pixel with no source inside the picture keeps its old value, whatever the raster
      // operation.
      if (any) put(x, y, value);
    }
  }
}

struct Case {
  int sourceBpp, destBpp;
  BlitRect to, from;
  uint32_t rop;
  int mode;
};

std::string Name(const Case& c) {
  char text[160];
  std::snprintf(text, sizeof text, "%d->%d to %d,%d %dx%d from %d,%d %dx%d rop %06X mode %d", c.sourceBpp,
                c.destBpp, c.to.x, c.to.y, c.to.width, c.to.height, c.from.x, c.from.y, c.from.width,
                c.from.height, static_cast<unsigned>(c.rop), c.mode);
  return text;
}

TEST(BlitRows, AgreeWithThePixelModel) {
  // Placed on a destination of 72x64: some rectangles start left of it or above it, and the large
  // one also runs past the right and bottom edges (columns -5 to 74, rows -3 to 66).
  const BlitRect same{3, 2, 13, 9}, grown{-4, 1, 29, 23}, shrunk{2, 3, 5, 4};
  const BlitRect mirrored{20, 18, -17, -12}, past{12, -3, 20, 12}, one{6, 6, 1, 1};
  // Large enough for the colour tables the engine makes for many pixels.
  const BlitRect large{-5, -3, 80, 70}, largeMirrored{70, 60, -71, -66};
  // The source is 13x9. The third rectangle sticks out to the left and below, and the last is the
  // whole picture given backwards, which cancels against a mirrored destination.
  const BlitRect whole{0, 0, 13, 9}, inside{2, 1, 9, 6}, beyond{-3, 4, 16, 9}, flipped{12, 8, -13, -9};
  std::vector<Case> cases;
  const int depths[][2] = {{32, 32}, {24, 32}, {8, 32}, {1, 32}, {4, 24}, {16, 32}, {32, 8}, {8, 8}, {24, 24}, {32, 16}};
  const BlitRect tos[] = {same, grown, shrunk, mirrored, past, one, large, largeMirrored};
  const BlitRect froms[] = {whole, inside, beyond, flipped};
  const uint32_t rops[] = {SRCCOPY, SRCAND, SRCPAINT, SRCINVERT, SRCERASE, NOTSRCCOPY, 0x00B8074A /* PSDPxax */};
  const int modes[] = {COLORONCOLOR, HALFTONE, BLACKONWHITE, WHITEONBLACK};
  size_t n = 0;
  for (const auto& d : depths)
    for (const BlitRect& to : tos)
      for (const BlitRect& from : froms) {
        // Every operation and mode over the table, spread so that each
        // pair of depths meets each of them.
        const uint32_t rop = rops[n % (sizeof rops / sizeof rops[0])];
        // The operation repeats every 7 cases and the mode every 12, so a pairing returns after
        // 84, and the 320 cases here contain all 28 pairs of operation and mode.
        const int mode = modes[(n / 3) % (sizeof modes / sizeof modes[0])];
        cases.push_back(Case{d[0], d[1], to, from, rop, mode});
        ++n;
      }
  // Same-size copies of whole rows, where rows are written at once.
  for (const auto& d : depths) cases.push_back(Case{d[0], d[1], BlitRect{0, 0, 13, 9}, whole, SRCCOPY, COLORONCOLOR});

  Lock gdi;
  Brush brush;
  brush.color = RGB(0x35, 0xC2, 0x7E);
  for (const Case& c : cases) {
    SCOPED_TRACE(Name(c));
    const Picture source(13, 9, c.sourceBpp, 0x5EED0u + static_cast<uint32_t>(c.sourceBpp));
    const Picture start(72, 64, c.destBpp, 0xD0E0u + static_cast<uint32_t>(c.destBpp));
    // Both start from the same pixels, so the comparison over the whole surface also catches
    // anything drawn outside the rectangle.
    Picture blitted(start), modelled(start);
    ASSERT_TRUE(Blit(gdi, nullptr, blitted.surface, c.to, &source.surface, nullptr, c.from, c.rop, c.mode, &brush));
    const uint32_t pattern = RgbToPixelExact(modelled.surface, pxv::gdi::FromColorRef(brush.color));
    // The operation's code is the third byte of the full value: SRCCOPY, 0x00CC0020, gives 0xCC.
    Model(modelled.surface, c.to, source.surface, c.from, static_cast<uint8_t>(c.rop >> 16), c.mode, pattern);
    int differing = 0;
    // Differences are counted, not reported one by one, so a broken case gives a single failure
    // with its name. Reading through Get leaves the row padding out.
    for (int y = 0; y < start.surface.height; ++y)
      for (int x = 0; x < start.surface.width; ++x)
        if (blitted.surface.Get(x, y) != modelled.surface.Get(x, y)) ++differing;
    EXPECT_EQ(differing, 0);
  }
}

// A surface drawn onto itself reads the pixels as they were before.
TEST(BlitRows, OverlappingSelfCopyReadsTheOldPixels) {
  Lock gdi;
  for (const int bpp : {8, 24, 32}) {
    SCOPED_TRACE(bpp);
    const Picture start(16, 12, bpp, 0xABCu);
    Picture blitted(start), modelled(start);
    // The model writes pixel by pixel and would read its own output if its source were the surface
    // it draws on, so it reads from this untouched copy.
    const Picture before(start);
    ASSERT_TRUE(Blit(gdi, nullptr, blitted.surface, BlitRect{2, 1, 12, 10}, &blitted.surface, nullptr,
                     BlitRect{0, 0, 14, 11}, SRCCOPY, COLORONCOLOR));
    Model(modelled.surface, BlitRect{2, 1, 12, 10}, before.surface, BlitRect{0, 0, 14, 11}, 0xCC, COLORONCOLOR, 0);
    // Sixteen pixels fill a row exactly at all three depths, so there is no padding and the raw
    // bytes can be compared.
    EXPECT_EQ(blitted.bytes, modelled.bytes);
  }
}

}  // namespace
