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
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <utility>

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

std::vector<Pixel> ArcPixels(int width, int height, double startX, double startY, double endX, double endY,
                             bool counterClockwise, bool closed) {
  std::vector<Pixel> out;
  if (width <= 2 || height <= 2) return out;
  const std::vector<Span> rows = EllipseSpans(width, height);
  if (rows.empty()) return out;
  const std::vector<Span> inside = InsideSpans(rows);
  const double cx = (width - 1) / 2.0, cy = (height - 1) / 2.0;
  constexpr double kTurn = 6.283185307179586;
  // Angles counter-clockwise on the screen, 0 to the right, in [0, 2π).
  auto angle = [&](double x, double y) {
    const double a = std::atan2(cy - y, x - cx);
    return a < 0 ? a + kTurn : a;
  };
  struct Point {
    double angle;
    Pixel pixel;
  };
  // The ring is each row's span less its inside: the pixels left and right
  // of the inside are visited, never the inside itself, so a box of the
  // largest size costs its outline rather than its area.
  std::vector<Point> ring;
  auto add = [&](int from, int to, size_t y) {
    for (int x = from; x <= to; ++x) ring.push_back(Point{angle(x, double(y)), Pixel{x, static_cast<int>(y)}});
  };
  for (size_t y = 0; y < rows.size(); ++y) {
    const Span& s = rows[y];
    const Span& in = inside[y];
    if (in.Empty()) {
      add(s.left, s.right, y);
    } else {
      add(s.left, std::min(s.right, in.left - 1), y);
      add(std::max(s.left, in.right + 1), s.right, y);
    }
  }
  if (ring.empty()) return out;
  std::sort(ring.begin(), ring.end(), [](const Point& a, const Point& b) {
    return a.angle != b.angle ? a.angle < b.angle : a.pixel.y != b.pixel.y ? a.pixel.y < b.pixel.y : a.pixel.x < b.pixel.x;
  });
  if (!counterClockwise) std::reverse(ring.begin(), ring.end());
  // How far `to` lies past `from` in the direction of drawing.
  auto ahead = [&](double from, double to) {
    double d = counterClockwise ? to - from : from - to;
    d = std::fmod(d, kTurn);
    return d < 0 ? d + kTurn : d;
  };
  const double a0 = angle(startX, startY), a1 = angle(endX, endY);
  size_t first = 0, last = 0;
  double bestFirst = kTurn + 1, bestLast = kTurn + 1;
  for (size_t i = 0; i < ring.size(); ++i) {
    const double f = ahead(a0, ring[i].angle);
    if (f < bestFirst) bestFirst = f, first = i;
    const double b = ahead(ring[i].angle, a1);
    if (b < bestLast) bestLast = b, last = i;
  }
  for (size_t i = first; i != last; i = (i + 1) % ring.size()) out.push_back(ring[i].pixel);
  if (closed) out.push_back(ring[last].pixel);
  return out;
}

std::vector<Pixel> LinePixels(Pixel a, Pixel b) {
  std::vector<Pixel> out;
  const int dx = std::abs(b.x - a.x), dy = std::abs(b.y - a.y);
  const int sx = a.x < b.x ? 1 : -1, sy = a.y < b.y ? 1 : -1;
  out.reserve(static_cast<size_t>(std::max(dx, dy)) + 1);
  if (dx >= dy) {
    for (int i = 0, err = dx / 2, x = a.x, y = a.y; i < dx; ++i, x += sx) {
      out.push_back(Pixel{x, y});
      err -= dy;
      if (err < 0) y += sy, err += dx;
    }
  } else {
    for (int i = 0, err = dy / 2, x = a.x, y = a.y; i < dy; ++i, y += sy) {
      out.push_back(Pixel{x, y});
      err -= dx;
      if (err < 0) x += sx, err += dy;
    }
  }
  out.push_back(b);
  return out;
}

std::vector<Run> InsidePolygon(const std::vector<Pixel>& corners, int windowTop, int windowBottom) {
  std::vector<Run> runs;
  if (corners.size() < 3) return runs;
  int top = corners[0].y, bottom = corners[0].y;
  for (const Pixel& p : corners) top = std::min(top, p.y), bottom = std::max(bottom, p.y);
  // Only the rows asked for are worked out: a wide line's outline can reach
  // far past the picture.
  top = std::max(top, windowTop);
  bottom = static_cast<int>(std::min<int64_t>(bottom, int64_t{windowBottom} - 1));
  if (top > bottom) return runs;
  // Each edge crosses the rows from its lower end's row up to, not
  // including, its upper end's. The crossings are counted per row first and
  // then placed in one array, row after row: a wide line is outlined by many
  // small polygons, and an allocation per row was most of their cost.
  const size_t rows = static_cast<size_t>(int64_t{bottom} - top + 1);
  auto crossed = [&](const Pixel& a, const Pixel& b, int& from, int& to) {
    from = std::max(std::min(a.y, b.y), top);
    to = static_cast<int>(std::min<int64_t>(std::max(a.y, b.y), int64_t{bottom} + 1));
  };
  std::vector<size_t> start(rows + 1, 0);
  for (size_t i = 0; i < corners.size(); ++i) {
    int from, to;
    crossed(corners[i], corners[(i + 1) % corners.size()], from, to);
    for (int y = from; y < to; ++y) ++start[static_cast<size_t>(y - top) + 1];
  }
  for (size_t row = 0; row < rows; ++row) start[row + 1] += start[row];
  std::vector<double> crossings(start[rows]);
  std::vector<size_t> fill(start.begin(), start.end() - 1);
  for (size_t i = 0; i < corners.size(); ++i) {
    const Pixel& a = corners[i];
    const Pixel& b = corners[(i + 1) % corners.size()];
    int from, to;
    crossed(a, b, from, to);
    for (int y = from; y < to; ++y)
      crossings[fill[static_cast<size_t>(y - top)]++] = a.x + double(y - a.y) * (b.x - a.x) / double(b.y - a.y);
  }
  for (size_t row = 0; row < rows; ++row) {
    double* c = crossings.data() + start[row];
    const size_t n = start[row + 1] - start[row];
    std::sort(c, c + n);
    // A centre is inside when an odd number of crossings lie right of it.
    for (size_t i = 0; i + 1 < n; i += 2) {
      const int left = static_cast<int>(std::ceil(c[i]));
      const int right = static_cast<int>(std::ceil(c[i + 1])) - 1;
      if (left <= right) runs.push_back(Run{top + static_cast<int>(row), left, right});
    }
  }
  return runs;
}

std::vector<Run> InsidePolygons(const std::vector<std::vector<Pixel>>& polygons, bool winding, int top, int bottom) {
  std::vector<Run> runs;
  int lo = INT32_MAX, hi = INT32_MIN;
  for (const auto& poly : polygons)
    for (const Pixel& p : poly) lo = std::min(lo, p.y), hi = std::max(hi, p.y);
  lo = std::max(lo, top), hi = std::min(hi, bottom);
  if (lo >= hi) return runs;
  struct Crossing {
    double x;
    int dir;
  };
  std::vector<std::vector<Crossing>> rows(static_cast<size_t>(int64_t{hi} - lo));
  for (const auto& poly : polygons) {
    if (poly.size() < 3) continue;
    for (size_t i = 0; i < poly.size(); ++i) {
      const Pixel& a = poly[i];
      const Pixel& b = poly[(i + 1) % poly.size()];
      if (a.y == b.y) continue;
      const int y0 = std::max(std::min(a.y, b.y), lo), y1 = std::min(std::max(a.y, b.y), hi);
      for (int y = y0; y < y1; ++y)
        rows[static_cast<size_t>(y - lo)].push_back(
            Crossing{a.x + double(y - a.y) * (b.x - a.x) / double(b.y - a.y), b.y > a.y ? 1 : -1});
    }
  }
  for (size_t row = 0; row < rows.size(); ++row) {
    std::vector<Crossing>& c = rows[row];
    std::sort(c.begin(), c.end(), [](const Crossing& p, const Crossing& q) { return p.x < q.x; });
    int count = 0;
    for (size_t i = 0; i + 1 < c.size(); ++i) {
      count += c[i].dir;
      const bool inside = winding ? count != 0 : (i % 2) == 0;
      if (!inside) continue;
      const int left = static_cast<int>(std::ceil(c[i].x));
      const int right = static_cast<int>(std::ceil(c[i + 1].x)) - 1;
      if (left > right) continue;
      const int y = lo + static_cast<int>(row);
      if (!runs.empty() && runs.back().y == y && runs.back().right + 1 >= left) {
        runs.back().right = std::max(runs.back().right, right);
      } else {
        runs.push_back(Run{y, left, right});
      }
    }
  }
  return runs;
}

Figure ArcFigurePixels(ArcFigure kind, int width, int height, double startX, double startY, double endX, double endY,
                       bool counterClockwise) {
  Figure f;
  f.outline = ArcPixels(width, height, startX, startY, endX, endY, counterClockwise, kind != ArcFigure::kArc);
  if (f.outline.empty() || kind == ArcFigure::kArc) return f;
  std::vector<Pixel> corners = f.outline;
  auto add = [&](const std::vector<Pixel>& line) { f.outline.insert(f.outline.end(), line.begin(), line.end()); };
  if (kind == ArcFigure::kChord) {
    add(LinePixels(corners.back(), corners.front()));
  } else {
    const Pixel centre{width / 2, height / 2};
    add(LinePixels(corners.back(), centre));
    add(LinePixels(centre, corners.front()));
    corners.push_back(centre);
  }
  f.inside = InsidePolygon(corners);
  return f;
}

namespace {

// Bézier pieces are halved in sixteenths of a pixel.
constexpr int kSub = 16;
int64_t ToPixel(int64_t v) {  // nearest pixel, halves up
  const int64_t s = v + kSub / 2;
  return s >= 0 ? s / kSub : -((-s + kSub - 1) / kSub);
}
// Halfway, rounded up for positive sums and towards zero for negative ones.
int64_t Half(int64_t a, int64_t b) { return (a + b + 1) / 2; }

struct SubPt {
  int64_t x = 0, y = 0;
};

// A piece is flat enough when both controls lie between its ends along its
// longer axis and within a pixel of the chord across it, the chord's slope
// taken in whole sixteenths per pixel.
bool FlatEnough(const SubPt q[4]) {
  int64_t along = q[3].x - q[0].x, across = q[3].y - q[0].y;
  const bool shallow = std::llabs(across) <= std::llabs(along);
  auto a = [&](int i) { return shallow ? q[i].x : q[i].y; };
  auto c = [&](int i) { return shallow ? q[i].y : q[i].x; };
  if (!shallow) std::swap(along, across);
  for (int i = 1; i <= 2; ++i) {
    if (a(i) < a(0) ? a(i) < a(3) : a(i) > a(3)) return false;
  }
  const int64_t steps = ToPixel(along);
  if (steps == 0) return true;
  const int64_t slope = across / steps;
  for (int i = 1; i <= 2; ++i) {
    if (std::llabs(c(i) - c(0) - slope * ToPixel(a(i) - a(0))) > kSub) return false;
  }
  return true;
}

void Subdivide(SubPt q[4], int depth, std::vector<Pixel>& out) {
  if (depth == 0 || FlatEnough(q)) {
    out.push_back(Pixel{static_cast<int>(ToPixel(q[3].x)), static_cast<int>(ToPixel(q[3].y))});
    return;
  }
  auto half = [](SubPt a, SubPt b) { return SubPt{Half(a.x, b.x), Half(a.y, b.y)}; };
  SubPt right[4];
  right[3] = q[3];
  right[2] = half(q[2], q[3]);
  const SubPt middle = half(q[1], q[2]);
  right[1] = half(middle, right[2]);
  q[1] = half(q[0], q[1]);
  q[2] = half(q[1], middle);
  q[3] = half(q[2], right[1]);
  right[0] = q[3];
  Subdivide(q, depth - 1, out);
  Subdivide(right, depth - 1, out);
}

}  // namespace

void BezierPoints(Pixel p0, Pixel c1, Pixel c2, Pixel p3, std::vector<Pixel>& out) {
  SubPt q[4];
  const Pixel in[4] = {p0, c1, c2, p3};
  for (int i = 0; i < 4; ++i) q[i] = SubPt{int64_t{in[i].x} * kSub, int64_t{in[i].y} * kSub};
  Subdivide(q, 8, out);
}

}  // namespace pxv::gdi::curves
