// The pixels of ellipses and rounded rectangles as GDI sets them.
//
// GDI does not sample a shape's outline at pixel centres: it steps the
// ellipse inscribed in the pixel centres of its box with integer error
// terms, one row or one column at a time, and fills the rows between. The
// functions here reproduce that stepping for a box of whole device pixels
// (its right and bottom edges already excluded) and answer, per row of the
// box, the span the shape covers. A one-pixel pen draws the pixels of those
// spans that touch the outside by an edge; the brush fills the rest.
#ifndef PXV_PLATFORM_METAFILECURVES_H
#define PXV_PLATFORM_METAFILECURVES_H

#include <cstdint>
#include <vector>

namespace pxv::gdi::curves {

// One row's pixels, from `left` to `right` inclusive, counted from the box's
// left edge; empty when left > right.
struct Span {
  int left = 0, right = -1;
  bool Empty() const { return left > right; }
};

// Boxes wider or taller than this are not stepped (the caller draws them
// another way): the stepping costs a row or a column at a time.
constexpr int kMaxSteppedSize = 1 << 15;

// The rows of the ellipse filling a box of `width` x `height` pixels: one
// span per row, top first. Empty when either side is below 1 or above
// kMaxSteppedSize.
std::vector<Span> EllipseSpans(int width, int height);

// The rows of a rectangle of `width` x `height` with its corners rounded by
// the quarters of a `cornerWidth` x `cornerHeight` ellipse (cut to the box;
// no rounding when either is below 1).
std::vector<Span> RoundRectSpans(int width, int height, int cornerWidth, int cornerHeight);

// The part of each row that does not touch the outside of the shape by an
// edge (left, right, above or below): what the brush fills inside a
// one-pixel outline.
std::vector<Span> InsideSpans(const std::vector<Span>& rows);

// A pixel of a box, counted from its top-left corner.
struct Pixel {
  int x = 0, y = 0;
};

// The pixels a one-pixel pen draws for an arc of the ellipse filling the
// box: the ellipse's outline pixels in order around the centre of the box's
// pixel centres, from the first one at or past the ray through `start` to
// the last one at or before the ray through `end` (points in pixels from
// the box's top-left pixel centre; counter-clockwise as seen on the screen,
// or clockwise). An open arc leaves that last pixel out; the arc of a chord
// or a pie (`closed`) keeps it. Empty for boxes EllipseSpans does not step
// or those two pixels or less across.
std::vector<Pixel> ArcPixels(int width, int height, double startX, double startY, double endX, double endY,
                             bool counterClockwise, bool closed);

// A one-pixel line from `a` to `b`, both ends drawn.
std::vector<Pixel> LinePixels(Pixel a, Pixel b);

// A run of pixels of one row, `left` to `right` inclusive.
struct Run {
  int y = 0, left = 0, right = -1;
};

// The pixels whose centres lie inside the polygon through the centres of
// `corners` (odd crossings; a centre on an edge counts on the edge's left
// and upper sides only); only rows `top` to `bottom` (exclusive) are
// answered, every row by default.
std::vector<Run> InsidePolygon(const std::vector<Pixel>& corners, int top = INT32_MIN, int bottom = INT32_MAX);
// The same for several polygons together, a centre inside where the edges
// wind round it (`winding`) or cross an odd number of times on either side;
// only rows `top` to `bottom` (exclusive) are answered.
std::vector<Run> InsidePolygons(const std::vector<std::vector<Pixel>>& polygons, bool winding, int top, int bottom);

// What a one-pixel pen and the brush draw for an arc, a chord (the arc
// closed by a line between its ends) or a pie (closed by lines through the
// pixel at the box's middle): the pen's pixels, and the brush's runs inside
// the figure (none for an arc), which the pen's pixels are drawn over.
enum class ArcFigure { kArc, kChord, kPie };
struct Figure {
  std::vector<Pixel> outline;
  std::vector<Run> inside;
};
Figure ArcFigurePixels(ArcFigure kind, int width, int height, double startX, double startY, double endX, double endY,
                       bool counterClockwise);

// The points GDI joins with lines for one Bézier segment from `p0` through
// the controls `c1` and `c2` to `p3` (device pixels): halves taken in
// sixteenths of a pixel, rounded up, until a piece's controls lie between
// its ends and within a pixel of its chord, at most eight halvings deep.
// Appends the points after `p0` to `out`, `p3` last.
void BezierPoints(Pixel p0, Pixel c1, Pixel c2, Pixel p3, std::vector<Pixel>& out);

}  // namespace pxv::gdi::curves

#endif  // PXV_PLATFORM_METAFILECURVES_H
