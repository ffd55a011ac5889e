// The one drawing routine behind BitBlt, StretchBlt, PatBlt, FillRect and
// the DIB calls: a source rectangle (or none) stretched onto a destination
// rectangle through a ternary raster operation.
//
// Rules, each as Windows documents it or, where it is silent, as Wine does it:
// - The raster operation works on every bit of the stored pixel value
//   (all 32 bits of a 32-bit pixel), with the pattern the DC's brush.
// - A colour source going to a monochrome bitmap gives 1 where the pixel
//   equals the source DC's background colour (compared as stored values,
//   without the unused fourth byte of a 32-bit pixel), 0 elsewhere; a monochrome bitmap going to a colour DC gives the
//   destination DC's text colour for 0 and its background colour for 1. A
//   1-bit DIB section is not monochrome in this sense: its table is used.
// - Rectangles with a negative width or height cover the pixels from x + w + 1
//   to x; source and destination of opposite signs mirror the picture.
// - Stretching maps positions as Wine does: growing, destination i takes
//   source (i * s + (s - 1) / 2) / d; shrinking, source t falls into
//   destination (t * d + e) / s with e = (d - 1) / 2 (1 when d is 1), and a
//   destination pixel gathers the sources that fall into it. BLACKONWHITE
//   ANDs them and WHITEONBLACK ORs them; COLORONCOLOR keeps the last of a
//   row's and the first of a column's. HALFTONE interpolates bilinearly at
//   source position i * s / d (16-bit fractions, rounded after each pass,
//   neighbours clamped to the source rectangle) and writes 0 into a 32-bit
//   pixel's fourth byte.
// - Pixels whose source lies outside the source surface are left alone.
#ifndef PXV_PLATFORM_BLIT_H
#define PXV_PLATFORM_BLIT_H

#include <cstring>

#include "platform/DcObjects.h"

namespace pxv::gdi {

// Which of pattern, source and destination a raster operation reads.
bool RopUsesSource(DWORD rop);
bool RopUsesPattern(DWORD rop);
// Bit by bit: result = bit (pattern * 4 + source * 2 + destination) of code.
// Inline: the blit loops call it for every pixel.
inline uint32_t Rop3(uint8_t code, uint32_t p, uint32_t s, uint32_t d) {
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


class PaintSource;  // MetafilePaint.h

struct BlitRect {
  int x, y, width, height;
};

// `destDc` gives the pattern and the colours for monochrome conversions; it
// is null when drawing into a caller's DIB. `sourceDc` is null when the
// source is a caller's DIB (no monochrome conversion through colours) or
// when the operation reads no source. `brush` overrides the DC's brush, and
// `pattern` (values of `dest` a device pixel) both; pixels where `pattern`
// paints nothing (a transparent hatch's gaps) are left alone by operations
// that read the pattern.
// Answers false only for arguments that cannot be drawn (an operation that
// needs a source without one); clipped-away drawing answers true.
bool Blit(Lock& gdi, const Dc* destDc, const Surface& dest, BlitRect to, const Surface* source,
          const Dc* sourceDc, BlitRect from, DWORD rop, int stretchMode, const Brush* brush = nullptr,
          const PaintSource* pattern = nullptr);

}  // namespace pxv::gdi

#endif
