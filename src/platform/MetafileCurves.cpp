// Stepping an ellipse as GDI does.
//
// Coordinates are doubled and measured from the centre of the box's pixel
// centres, so that boxes of odd and even sizes alike have whole
// coordinates: a pixel of column x has X = |2x - A| with A = width - 1, one
// of row y has Y = |2y - B| with B = height - 1, and the ellipse through the
// outermost pixel centres is G(X, Y) = X²B² + Y²A² - A²B² = 0.
//
// Where the outline is flatter than its diagonal, each column takes the
// row whose centre leaves the smallest |G| (the outer one on a tie); where
// it is steeper, each row takes the column that does. A column counts as
// flat while B²X < A²(Y - 1) at the point it took. Every row then reaches
// out to the furthest point given to it or to any row further out.
#include "platform/MetafileCurves.h"

#include <algorithm>
#include <cstdint>

namespace pxv::gdi::curves {
namespace {

using Wide = __int128;

struct Ellipse {
  Wide a, b;  // A and B
  Wide a2, b2, a2b2;
  Ellipse(int width, int height)
      : a(width - 1), b(height - 1), a2(a * a), b2(b * b), a2b2(a * a * b * b) {}
  Wide G(Wide x, Wide y) const { return x * x * b2 + y * y * a2 - a2b2; }
  static Wide Abs(Wide v) { return v < 0 ? -v : v; }
  bool Flat(Wide x, Wide y) const { return b2 * x < a2 * (y - 1); }
};

}  // namespace

std::vector<Span> EllipseSpans(int width, int height) {
  std::vector<Span> rows;
  if (width < 1 || height < 1 || width > kMaxSteppedSize || height > kMaxSteppedSize) return rows;
  rows.assign(static_cast<size_t>(height), Span{});
  if (width == 1 && height == 1) return rows;
  if (width <= 2 || height <= 2) {
    for (Span& s : rows) s = Span{0, width - 1};
    return rows;
  }
  const Ellipse e(width, height);
  const int A = width - 1, B = height - 1;
  // reach[Y / 2]: the largest X given to the rows at doubled distance Y, -1
  // for none.
  std::vector<int> reach(static_cast<size_t>(B / 2 + 1), -1);
  auto give = [&](int X, int Y) { reach[Y / 2] = std::max(reach[Y / 2], X); };
  // Columns, from the middle outwards, while the outline is flat.
  for (int X = A % 2, Y = B; X <= A; X += 2) {
    while (Y - 2 >= 0 && Ellipse::Abs(e.G(X, Y - 2)) < Ellipse::Abs(e.G(X, Y))) Y -= 2;
    if (!e.Flat(X, Y)) break;
    give(X, Y);
  }
  // Rows, from the middle outwards, while it is steep.
  for (int Y = B % 2, X = A; Y <= B; Y += 2) {
    while (X - 2 >= 0 && Ellipse::Abs(e.G(X - 2, Y)) < Ellipse::Abs(e.G(X, Y))) X -= 2;
    if (e.Flat(X, Y)) break;
    give(X, Y);
  }
  int far = -1;
  for (int Y = B; Y >= 0; Y -= 2) {
    far = std::max(far, reach[Y / 2]);
    if (far < 0) continue;
    const Span s{(A - far) / 2, (A + far) / 2};
    rows[static_cast<size_t>((B - Y) / 2)] = s;
    rows[static_cast<size_t>((B + Y) / 2)] = s;
  }
  return rows;
}

std::vector<Span> RoundRectSpans(int width, int height, int cornerWidth, int cornerHeight) {
  std::vector<Span> rows;
  if (width < 1 || height < 1 || width > kMaxSteppedSize || height > kMaxSteppedSize) return rows;
  rows.assign(static_cast<size_t>(height), Span{0, width - 1});
  cornerWidth = std::min(cornerWidth, width);
  cornerHeight = std::min(cornerHeight, height);
  if (cornerWidth < 1 || cornerHeight < 1) return rows;
  const std::vector<Span> corner = EllipseSpans(cornerWidth, cornerHeight);
  // The corner ellipse's upper rows round the top, its lower rows the
  // bottom; each row keeps its distance from the box's sides.
  const int half = (cornerHeight + 1) / 2;
  for (int y = 0; y < height; ++y) {
    int cy = -1;
    if (y < half) {
      cy = y;
    } else if (y >= height - half) {
      cy = y - (height - cornerHeight);
    }
    if (cy < 0) continue;
    const Span& c = corner[static_cast<size_t>(cy)];
    rows[static_cast<size_t>(y)] = c.Empty() ? Span{} : Span{c.left, width - 1 - c.left};
  }
  return rows;
}

std::vector<Span> InsideSpans(const std::vector<Span>& rows) {
  std::vector<Span> inside(rows.size());
  for (size_t y = 0; y < rows.size(); ++y) {
    const Span& s = rows[y];
    if (s.Empty() || y == 0 || y + 1 == rows.size()) continue;
    const Span& up = rows[y - 1];
    const Span& down = rows[y + 1];
    if (up.Empty() || down.Empty()) continue;
    inside[y] = Span{std::max({s.left + 1, up.left, down.left}), std::min({s.right - 1, up.right, down.right})};
  }
  return inside;
}

}  // namespace pxv::gdi::curves
