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

}  // namespace pxv::gdi::curves

#endif  // PXV_PLATFORM_METAFILECURVES_H
