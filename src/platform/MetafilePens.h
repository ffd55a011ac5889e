// Pen styles for the metafile player: the dashes of styled pens and the
// stepping of a dashed one-pixel line.
//
// Cosmetic pens (one pixel wide whatever the mapping) count their dashes in
// pixels along the line's longer axis, the dash continuing from one segment
// of a polyline into the next. Geometric pens measure their dashes in
// multiples of the pen's width, or in logical units for user styles.
#ifndef PXV_PLATFORM_METAFILEPENS_H
#define PXV_PLATFORM_METAFILEPENS_H

#include <cstdint>
#include <vector>

#include "QZWin32.h"

namespace pxv::gdi::mf {

// On and off lengths, starting with a dash; empty for a solid line. User
// styles (PS_USERSTYLE) take `user`, whose entries of 0 are kept: a dash of
// 0 draws nothing.
std::vector<double> CosmeticDashes(UINT style, const std::vector<uint32_t>& user);
// Whether a cosmetic pen's gaps take the background colour (when the
// background mode is opaque): only those of the standard dashed styles do;
// alternate pixels and user styles leave their gaps alone.
bool GapsTakeBackground(UINT style);
// `unit` is a user style entry's length in pixels.
std::vector<double> GeometricDashes(UINT style, const std::vector<uint32_t>& user, double width, double unit);

// Walks a cosmetic pen's dashes a pixel at a time.
class DashSteps {
 public:
  DashSteps() = default;
  explicit DashSteps(const std::vector<double>& lengths);
  bool Solid() const { return m_lengths.empty(); }
  // Whether the next pixel is part of a dash; moves on by one pixel.
  bool Next();
  // Moves on by `pixels` without asking.
  void Skip(uint64_t pixels) { m_pos += pixels; }

 private:
  std::vector<uint32_t> m_lengths;
  uint64_t m_period = 0;
  uint64_t m_pos = 0;
};

// The outline of a solid wide line through device points, as GDI builds
// it: each slanted segment a four-cornered polygon whose half widths across
// the line are rounded to whole pixels (the half on the line's left a pixel
// wider when they round apart), each straight one the rectangle of whole
// rows or columns it covers, and the ends and joins added as the pen asks.
// The pen covers the union of the pieces: of each polygon the pixels whose
// centres lie inside it or on its left or upper edges.
struct WidePoint {
  int x = 0, y = 0;
};
struct WideOutline {
  std::vector<std::vector<WidePoint>> polygons;
  std::vector<WidePoint> dots;  // round ends and joins: circles of the pen's width
};
// `ends` and `joins` are the pen's PS_ENDCAP_ and PS_JOIN_ bits; `miterLimit`
// the longest miter, in pen widths. False when the line has no length.
bool WideLine(const std::vector<WidePoint>& pts, bool closed, int width, UINT ends, UINT joins, double miterLimit,
              WideOutline& out);

// The part of the way from (x0, y0) to (x1, y1) inside the box
// left <= x <= right, top <= y <= bottom, as the fractions t0 <= t1 of the
// way where it enters and leaves it; false when no part of it is inside.
bool PartInBox(double x0, double y0, double x1, double y1, double left, double top, double right, double bottom,
               double& t0, double& t1);

// How many dashes and gaps `lengths` make along a line through `pts` (a
// closed one back to its first point too).
double DashesAlong(const std::vector<WidePoint>& pts, bool closed, const std::vector<double>& lengths);

// The dashes of a wide line through device points, as lines of their own:
// `lengths` are the on and off lengths in pixels, starting with a dash,
// measured along the line and continuing round its corners (a dash that
// reaches past a corner keeps it). Dash ends are rounded to whole pixels.
// False when there would be more than `most` dashes.
//
// With a `window` (pixels left <= x <= right, top <= y <= bottom), only
// the dashes along the parts of the line inside it are made, those cut by
// its edges ending there; the dashes outside are counted past without
// being made, so a line far longer than the window costs what its part in
// the window does, and `most` counts only the dashes made.
//
// When every gap of the pattern is shorter than `bridge`, the dashes on
// either side of a gap that lies within one segment are made as one: a pen
// whose square ends reach further than half such a gap covers it whole, so
// its dashes along a segment look as one line, and a pen far wider than its
// pattern then costs a few pieces per segment instead of a dash per period.
struct DashWindow {
  int left = 0, top = 0, right = 0, bottom = 0;
};
bool DashPieces(const std::vector<WidePoint>& pts, bool closed, const std::vector<double>& lengths, size_t most,
                std::vector<std::vector<WidePoint>>& pieces, const DashWindow* window = nullptr,
                double bridge = 0);

// The pixels that a wide line's dashes cover, worked out pixel by pixel for
// lines with too many dashes to stroke one by one: those whose centres lie
// inside a dash, each the rectangle of its part of a segment, inside its
// ends (`ends`, the pen's PS_ENDCAP_ bits: none for flat ones, half the
// width on for square ones, a circle of the width for round ones and those
// of no known kind), or
// inside the join (`joins`, the pen's PS_JOIN_ bits; miters no longer than
// `miterLimit` pen widths) on the outer side of a corner that a dash goes
// round. `lengths` are as for DashPieces, measured from the line's start.
// The box is the `w` x `h` pixels from (`left`, `top`); `bits` gets
// (w + 31) / 32 words per row, the lowest bit of a word leftmost. False,
// the bits unfinished, when it would look at more than `most` rows and
// pixels of the box (each segment's rows and the pixels its dashes can
// reach there, each join's square).
bool DashCoverage(const std::vector<WidePoint>& pts, bool closed, const std::vector<double>& lengths, double width,
                  UINT ends, UINT joins, double miterLimit, int left, int top, int w, int h, uint64_t most,
                  std::vector<uint32_t>& bits);

}  // namespace pxv::gdi::mf

#endif
