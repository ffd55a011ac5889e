// Dash lengths of the pen styles, as GDI draws them.
#include "platform/MetafilePens.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace pxv::gdi::mf {
namespace {

// At most this many entries of a user style are used (as GDI allows).
constexpr size_t kUserEntries = 16;
// A cosmetic user style counts in style units of three pixels each, the
// unit of the standard dashes too (a dash of 6 units and a gap of 2).
constexpr double kStyleUnit = 3;

std::vector<double> User(const std::vector<uint32_t>& user, double unit) {
  std::vector<double> out;
  for (size_t i = 0; i < user.size() && i < kUserEntries; ++i) out.push_back(double(user[i]) * unit);
  // An odd count repeats once more so that dashes and gaps alternate.
  if (out.size() % 2 == 1) out.insert(out.end(), out.begin(), out.end());
  double total = 0;
  for (double v : out) total += v;
  if (total <= 0) out.clear();
  return out;
}

}  // namespace

std::vector<double> CosmeticDashes(UINT style, const std::vector<uint32_t>& user) {
  switch (style & PS_STYLE_MASK) {
    case PS_DASH:
      return {18, 6};
    case PS_DOT:
      return {3, 3};
    case PS_DASHDOT:
      return {9, 6, 3, 6};
    case PS_DASHDOTDOT:
      return {9, 3, 3, 3, 3, 3};
    case PS_ALTERNATE:
      return {1, 1};
    case PS_USERSTYLE:
      return User(user, kStyleUnit);
    default:
      return {};
  }
}

bool GapsTakeBackground(UINT style) {
  const UINT s = style & PS_STYLE_MASK;
  return s >= PS_DASH && s <= PS_DASHDOTDOT;
}

std::vector<double> GeometricDashes(UINT style, const std::vector<uint32_t>& user, double width, double unit) {
  switch (style & PS_STYLE_MASK) {
    case PS_DASH:
      return {3 * width, width};
    case PS_DOT:
      return {width, width};
    case PS_DASHDOT:
      return {3 * width, width, width, width};
    case PS_DASHDOTDOT:
      return {3 * width, width, width, width, width, width};
    case PS_USERSTYLE:
      return User(user, unit);
    default:
      return {};
  }
}

DashSteps::DashSteps(const std::vector<double>& lengths) {
  for (double v : lengths) {
    const double clamped = std::clamp(v, 0.0, 1e6);
    m_lengths.push_back(static_cast<uint32_t>(clamped + 0.5));
    m_period += m_lengths.back();
  }
  if (m_period == 0) m_lengths.clear();
}

bool DashSteps::Next() {
  if (m_lengths.empty()) return true;
  uint64_t at = m_pos % m_period;
  ++m_pos;
  for (size_t i = 0; i < m_lengths.size(); ++i) {
    if (at < m_lengths[i]) return i % 2 == 0;
    at -= m_lengths[i];
  }
  return false;
}

namespace {

// One segment's body: its corners on the left side of the direction of
// travel and on the right side, at both ends.
struct Body {
  WidePoint left0, right0, left1, right1;
};

int Nearest(double v) { return static_cast<int>(std::floor(v + 0.5)); }

Body SegmentBody(WidePoint a, WidePoint b, int width) {
  const int dx = b.x - a.x, dy = b.y - a.y;
  Body s;
  if (dy == 0 || dx == 0) {
    // A straight segment covers whole rows or columns, its width split
    // with the odd pixel below or to the right, from its start up to
    // (without) its end.
    const int lo = -(width / 2), hi = (width + 1) / 2;
    if (dy == 0) {
      const int l = std::min(a.x, b.x), r = std::max(a.x, b.x);
      const int x0 = dx > 0 ? l : r, x1 = dx > 0 ? r : l;
      const int top = a.y + lo, bottom = a.y + hi;
      s.left0 = {x0, dx > 0 ? top : bottom}, s.right0 = {x0, dx > 0 ? bottom : top};
      s.left1 = {x1, s.left0.y}, s.right1 = {x1, s.right0.y};
    } else {
      const int t = std::min(a.y, b.y), btm = std::max(a.y, b.y);
      const int y0 = dy > 0 ? t : btm, y1 = dy > 0 ? btm : t;
      const int left = a.x + lo, right = a.x + hi;
      s.left0 = {dy > 0 ? right : left, y0}, s.right0 = {dy > 0 ? left : right, y0};
      s.left1 = {s.left0.x, y1}, s.right1 = {s.right0.x, y1};
    }
    return s;
  }
  const double len = std::hypot(double(dx), double(dy));
  const double wx = width * std::fabs(double(dy)) / len, wy = width * std::fabs(double(dx)) / len;
  int nx = Nearest(wx / 2), ny = Nearest(wy / 2);
  int fx = Nearest((wx + 1) / 2), fy = Nearest((wy + 1) / 2);
  if (dx < 0) ny = -ny, fy = -fy;
  if (dy < 0) nx = -nx, fx = -fx;
  s.left0 = {a.x + fx, a.y - fy}, s.right0 = {a.x - nx, a.y + ny};
  s.left1 = {b.x + fx, b.y - fy}, s.right1 = {b.x - nx, b.y + ny};
  return s;
}

// Where the line through p along u meets the line through q along v.
bool Meet(WidePoint p, WidePoint u, WidePoint q, WidePoint v, double& x, double& y) {
  const double d = double(u.x) * v.y - double(u.y) * v.x;
  if (d == 0) return false;
  const double t = (double(q.x - p.x) * v.y - double(q.y - p.y) * v.x) / d;
  x = p.x + t * u.x, y = p.y + t * u.y;
  return true;
}

}  // namespace

bool WideLine(const std::vector<WidePoint>& in, bool closed, int width, UINT ends, UINT joins, double miterLimit,
              WideOutline& out) {
  std::vector<WidePoint> pts;
  for (WidePoint p : in)
    if (pts.empty() || p.x != pts.back().x || p.y != pts.back().y) pts.push_back(p);
  if (closed && pts.size() > 1 && pts.back().x == pts.front().x && pts.back().y == pts.front().y) pts.pop_back();
  if (pts.size() < 2) return false;
  const size_t n = pts.size();
  const size_t segments = closed ? n : n - 1;
  // Square ends reach half the width further along the line.
  if (!closed && ends == PS_ENDCAP_SQUARE) {
    auto reach = [&](WidePoint& p, WidePoint q) {
      const double dx = p.x - q.x, dy = p.y - q.y, len = std::hypot(dx, dy);
      p.x += Nearest(dx / len * width / 2), p.y += Nearest(dy / len * width / 2);
    };
    reach(pts[0], pts[1]);
    reach(pts[n - 1], pts[n - 2]);
  }
  std::vector<Body> bodies;
  for (size_t i = 0; i < segments; ++i) {
    const Body b = SegmentBody(pts[i], pts[(i + 1) % n], width);
    bodies.push_back(b);
    out.polygons.push_back({b.left0, b.left1, b.right1, b.right0});
  }
  for (size_t v = closed ? 0 : 1; v < (closed ? n : n - 1); ++v) {
    const WidePoint p0 = pts[(v + n - 1) % n], p = pts[v], p2 = pts[(v + 1) % n];
    if (joins == PS_JOIN_ROUND) {
      out.dots.push_back(p);
      continue;
    }
    const WidePoint d1{p.x - p0.x, p.y - p0.y}, d2{p2.x - p.x, p2.y - p.y};
    const Body& before = bodies[(v + segments - 1) % segments];
    const Body& after = bodies[v % segments];
    // The outer side is the one the line turns away from.
    const double turn = double(d1.x) * d2.y - double(d1.y) * d2.x;
    if (turn == 0) continue;
    const WidePoint a = turn > 0 ? before.left1 : before.right1, b = turn > 0 ? after.left0 : after.right0;
    const WidePoint ia = turn > 0 ? before.right1 : before.left1, ib = turn > 0 ? after.right0 : after.left0;
    double tx, ty;
    if (joins == PS_JOIN_MITER && Meet(a, d1, b, d2, tx, ty)) {
      // The miter's length in pen widths is one over the sine of half the
      // angle between the segments.
      const double cosine = (double(d1.x) * d2.x + double(d1.y) * d2.y) /
                            (std::hypot(double(d1.x), double(d1.y)) * std::hypot(double(d2.x), double(d2.y)));
      const double sine = std::sqrt(std::max(0.0, (1 + cosine) / 2));
      if (sine > 0 && 1 / sine <= miterLimit) {
        out.polygons.push_back({ia, a, WidePoint{Nearest(tx), Nearest(ty)}, b, ib});
        continue;
      }
    }
    out.polygons.push_back({ia, a, b, ib});
  }
  if (!closed) {
    for (int end = 0; end < 2; ++end) {
      const WidePoint p = end == 0 ? pts.front() : pts.back();
      if (ends == PS_ENDCAP_ROUND) {
        out.dots.push_back(p);
      }
    }
  }
  return true;
}

bool PartInBox(double x0, double y0, double x1, double y1, double left, double top, double right, double bottom,
               double& t0, double& t1) {
  t0 = 0, t1 = 1;
  const double dx = x1 - x0, dy = y1 - y0;
  const double p[4] = {-dx, dx, -dy, dy};
  const double q[4] = {x0 - left, right - x0, y0 - top, bottom - y0};
  for (int i = 0; i < 4; ++i) {
    if (p[i] == 0) {
      if (q[i] < 0) return false;
      continue;
    }
    const double t = q[i] / p[i];
    if (p[i] < 0) {
      t0 = std::max(t0, t);
    } else {
      t1 = std::min(t1, t);
    }
  }
  return t0 <= t1;
}

double DashesAlong(const std::vector<WidePoint>& pts, bool closed, const std::vector<double>& lengths) {
  double period = 0, total = 0;
  for (double v : lengths) period += v;
  auto step = [](WidePoint a, WidePoint b) { return std::hypot(double(b.x) - a.x, double(b.y) - a.y); };
  for (size_t i = 1; i < pts.size(); ++i) total += step(pts[i - 1], pts[i]);
  if (closed && pts.size() > 1) total += step(pts.back(), pts.front());
  return total / period * double(lengths.size());
}

bool DashPieces(const std::vector<WidePoint>& in, bool closed, const std::vector<double>& lengths, size_t most,
                std::vector<std::vector<WidePoint>>& pieces, const DashWindow* window, double bridge) {
  double period = 0;
  for (double v : lengths) period += v;
  if (lengths.empty() || !(period > 0)) return false;
  // Every entry is a gap in turn when the count is odd.
  bool joined = bridge > 0;
  const size_t odd = lengths.size() % 2;
  for (size_t i = 1 - odd; i < lengths.size(); i += 2 - odd) joined = joined && lengths[i] < bridge;
  std::vector<WidePoint> pts = in;
  if (closed && !pts.empty()) pts.push_back(pts.front());
  if (window == nullptr && !joined && DashesAlong(in, closed, lengths) > double(most)) return false;
  // The pattern comes round to a dash again after one period, or two when
  // it has an odd count of entries.
  const double cycle = lengths.size() % 2 == 0 ? period : 2 * period;
  if (window != nullptr && !joined) {
    // Each whole cycle along a segment's part in the window makes every
    // dash of the cycle, one of them perhaps going on from the segment
    // before: a line sure to make too many is refused before any is made.
    double dashes = 0;
    for (size_t k = 0; k < lengths.size() * (1 + odd); k += 2)
      if (lengths[k % lengths.size()] > 0) ++dashes;
    double made = 0;
    for (size_t i = 1; i < pts.size(); ++i) {
      double t0, t1;
      const WidePoint a = pts[i - 1], b = pts[i];
      if (!PartInBox(a.x, a.y, b.x, b.y, window->left, window->top, window->right, window->bottom, t0, t1)) continue;
      const double part = (t1 - t0) * std::hypot(double(b.x) - a.x, double(b.y) - a.y);
      made += std::max(0.0, std::floor(part / cycle) * dashes - 1);
    }
    if (made > double(most)) return false;
  }
  size_t entry = 0;
  double left = lengths[0];  // of the current dash or gap
  bool on = true;
  auto next = [&] {
    on = !on;
    entry = (entry + 1) % lengths.size();
    left = lengths[entry];
  };
  // Moves the dashes on by `d` pixels without making any.
  auto skip = [&](double d) {
    if (d < left) {
      left -= d;
      return;
    }
    d -= left;
    next();
    d = std::fmod(d, cycle);
    for (size_t k = 0; k < 2 * lengths.size() + 2 && d >= left; ++k) {
      d -= left;
      next();
    }
    left = std::max(0.0, left - d);
  };
  std::vector<WidePoint> piece;
  auto at = [](WidePoint a, WidePoint b, double t) {
    return WidePoint{Nearest(a.x + (b.x - a.x) * t), Nearest(a.y + (b.y - a.y) * t)};
  };
  auto finish = [&] {
    if (piece.size() > 1) pieces.push_back(std::move(piece));
    piece.clear();
    return pieces.size() <= most;
  };
  for (size_t i = 1; i < pts.size(); ++i) {
    const WidePoint a = pts[i - 1], b = pts[i];
    const double len = std::hypot(double(b.x - a.x), double(b.y - a.y));
    if (len == 0) continue;
    double from = 0, to = len;
    if (window != nullptr) {
      double t0, t1;
      if (PartInBox(a.x, a.y, b.x, b.y, window->left, window->top, window->right, window->bottom, t0, t1)) {
        from = t0 * len, to = t1 * len;
      } else {
        from = len, to = 0;
      }
    }
    if (from > to) {
      // Wholly outside: the dash under way ends where the window was left.
      if (!finish()) return false;
      skip(len);
      continue;
    }
    double done = 0;
    if (from > 0) {
      if (!finish()) return false;
      skip(from);
      done = from;
      if (on) piece.push_back(at(a, b, done / len));
    } else if (on && piece.empty()) {
      piece.push_back(a);
    }
    while (to - done > left) {
      if (joined && on) {
        // The dash goes on over the gaps to the end of this part of the
        // segment, or to the start of the gap under way there.
        skip(to - done);
        done = to;
        if (!on) {
          piece.push_back(at(a, b, (to - (lengths[entry] - left)) / len));
          if (!finish()) return false;
        }
        break;
      }
      done += left;
      const WidePoint p = at(a, b, done / len);
      if (on) {
        piece.push_back(p);
        if (!finish()) return false;
      } else {
        piece.assign(1, p);
      }
      next();
    }
    left -= to - done;
    if (to < len) {
      if (on) piece.push_back(at(a, b, to / len));
      if (!finish()) return false;
      skip(len - to);
    } else if (on) {
      piece.push_back(b);
    }
  }
  // An off stretch holds at most the point where it began.
  return finish();
}

namespace {
// Whether q, on the circle round the origin, lies on its left-hand (or,
// level, upper) side, which a disc keeps.
bool LeftOrTop(double qx, double qy) { return qx < 0 || (qx == 0 && qy < 0); }
// Whether q lies in the disc of radius r round the origin, its right-hand
// and lower edge left out.
bool InDisc(double qx, double qy, double r) {
  const double r2 = qx * qx + qy * qy;
  return r2 < r * r || (r2 == r * r && LeftOrTop(qx, qy));
}

// A dash pattern along a line as alternate runs of dash and gap, entries
// of no length merged away, so that dash starts and ends can be looked up
// at any distance along the line.
class DashRuns {
 public:
  explicit DashRuns(const std::vector<double>& lengths) {
    std::vector<std::pair<double, bool>> runs;  // length, dash
    bool dash = true;
    for (int twice = 0; twice < 1 + int(lengths.size() % 2); ++twice)
      for (double v : lengths) {
        if (v > 0) {
          if (!runs.empty() && runs.back().second == dash) runs.back().first += v;
          else runs.emplace_back(v, dash);
        }
        dash = !dash;
      }
    for (const auto& r : runs) m_cycle += r.first;
    if (runs.size() > 1 && runs.front().second == runs.back().second) {
      // The cycle is started where its last run does, which then joins
      // the first.
      m_origin = -runs.back().first;
      runs.front().first += runs.back().first;
      runs.pop_back();
    }
    if (!runs.empty() && !runs.front().second) {
      // ... and always with a dash.
      m_origin += runs.front().first;
      runs.push_back(runs.front());
      runs.erase(runs.begin());
    }
    double at = 0;
    for (const auto& r : runs) {
      m_from.push_back(at);
      at += r.first;
    }
    m_any = !runs.empty() && runs.front().second;
    m_solid = runs.size() == 1 && m_any;
  }
  bool Empty() const { return !m_any; }
  double Cycle() const { return m_cycle; }
  bool On(double s) const {
    if (m_solid) return true;
    size_t k;
    double base;
    Find(s, k, base);
    return k % 2 == 0;
  }
  // The last dash start or end at or before `s`, the first at or after it;
  // +-infinity when the pattern has none.
  double StartBefore(double s) const { return Before(s, 0); }
  double EndBefore(double s) const { return Before(s, 1); }
  double StartAfter(double s) const { return After(s, 0); }
  double EndAfter(double s) const { return After(s, 1); }

 private:
  // The run holding `s`, and where the cycle it lies in starts.
  void Find(double s, size_t& k, double& base) const {
    double r = std::fmod(s - m_origin, m_cycle);
    if (r < 0) r += m_cycle;
    base = s - r;
    k = static_cast<size_t>(std::upper_bound(m_from.begin(), m_from.end(), r) - m_from.begin()) - 1;
  }
  // Starts are where even runs begin, ends where odd ones do.
  double Before(double s, size_t parity) const {
    if (m_solid || !m_any) return -INFINITY;
    size_t k;
    double base;
    Find(s, k, base);
    if (k % 2 == parity) return base + m_from[k];
    return k > 0 ? base + m_from[k - 1] : base - m_cycle + m_from.back();
  }
  double After(double s, size_t parity) const {
    if (m_solid || !m_any) return INFINITY;
    size_t k;
    double base;
    Find(s, k, base);
    if (k % 2 == parity && base + m_from[k] >= s) return base + m_from[k];
    const size_t next = k % 2 == parity ? k + 2 : k + 1;
    return next < m_from.size() ? base + m_from[next] : base + m_cycle + m_from[next - m_from.size()];
  }

  std::vector<double> m_from;  // where each run starts in the cycle, from a dash
  double m_cycle = 0, m_origin = 0;
  bool m_any = false, m_solid = false;
};
}  // namespace

bool DashCoverage(const std::vector<WidePoint>& pts, bool closed, const std::vector<double>& lengths, double width,
                  UINT ends, UINT joins, double miterLimit, int left, int top, int w, int h, uint64_t most,
                  std::vector<uint32_t>& bits) {
  const size_t words = (static_cast<size_t>(std::max(w, 0)) + 31) / 32;
  bits.assign(words * static_cast<size_t>(std::max(h, 0)), 0);
  const DashRuns dashes(lengths);
  if (dashes.Empty() || !(dashes.Cycle() > 0) || !(width > 0) || w <= 0 || h <= 0) return true;
  auto on = [&](double s) { return dashes.On(s); };
  // Rows and pixels looked at so far.
  uint64_t looked = 0;
  struct Segment {
    double x, y, ux, uy, length, start;
  };
  std::vector<Segment> segments;
  double along = 0;
  const size_t n = pts.size();
  for (size_t i = 1; i <= n; ++i) {
    if (i == n && !(closed && n > 1)) break;
    const WidePoint a = pts[i - 1], b = pts[i % n];
    const double dx = double(b.x) - a.x, dy = double(b.y) - a.y, length = std::hypot(dx, dy);
    if (length == 0) continue;
    segments.push_back(Segment{double(a.x), double(a.y), dx / length, dy / length, length, along});
    along += length;
  }
  const double half = width / 2;
  const UINT cap = ends & PS_ENDCAP_MASK;
  // Ends of no known kind are round, as cairo draws them.
  const bool flat = cap == PS_ENDCAP_FLAT, round = !flat && cap != PS_ENDCAP_SQUARE;
  // An open line's ends cap the dashes under way there.
  const bool capsStart = !closed && on(0), capsEnd = !closed && on(along);
  const int right = left + w - 1, bottom = top + h - 1;  // the last column and row
  auto set = [&](int x, int y) {
    bits[static_cast<size_t>(y - top) * words + static_cast<size_t>(x - left) / 32] |= 1u << ((x - left) & 31);
  };
  auto isSet = [&](int x, int y) {
    return (bits[static_cast<size_t>(y - top) * words + static_cast<size_t>(x - left) / 32] >> ((x - left) & 31)) & 1u;
  };
  // Whole pixels from lo to hi (inclusive) inside [first, last].
  auto span = [](double lo, double hi, int first, int last, int& from, int& to) {
    if (!(lo <= hi) || hi < first || lo > last) return false;
    from = lo <= first ? first : static_cast<int>(std::ceil(lo));
    to = hi >= last ? last : static_cast<int>(std::floor(hi));
    return from <= to;
  };
  // Narrows [lo, hi] to the x where c0 + c1 x lies in [min, max].
  auto within = [](double c0, double c1, double min, double max, double& lo, double& hi) {
    if (c1 == 0) {
      if (c0 < min || c0 > max) lo = 1, hi = 0;
      return;
    }
    double a = (min - c0) / c1, b = (max - c0) / c1;
    if (a > b) std::swap(a, b);
    lo = std::max(lo, a), hi = std::min(hi, b);
  };
  const double reachAlong = flat ? 0 : half;  // how far ends reach past a dash
  for (size_t i = 0; i < segments.size(); ++i) {
    const Segment& g = segments[i];
    const double nx = -g.uy, ny = g.ux;  // across the line
    const double from = g.start, to = g.start + g.length;
    // Pixels on the band's right-hand (or, level, lower) edge are left to
    // the next, as cairo leaves them.
    const bool lowerEdgeOut = nx > 0 || (nx == 0 && ny > 0);
    const bool endOut = g.ux > 0 || (g.ux == 0 && g.uy > 0);  // the same for the ends' far edges
    const double y0 = g.y - g.uy * reachAlong, y1 = g.y + g.uy * (g.length + reachAlong);
    const double cornersY[4] = {y0 + half * ny, y0 - half * ny, y1 + half * ny, y1 - half * ny};
    int r0, r1;
    if (!span(*std::min_element(cornersY, cornersY + 4), *std::max_element(cornersY, cornersY + 4), top, bottom, r0, r1))
      continue;
    const bool first = i == 0 && capsStart, last = i + 1 == segments.size() && capsEnd;
    for (int y = r0; y <= r1; ++y) {
      if (++looked > most) return false;
      // Along the row, the distance along the segment and across it are
      // t = t0 + ux x and d = d0 + nx x.
      const double ry = y - g.y;
      const double t0 = -g.x * g.ux + ry * g.uy, d0 = -g.x * nx + ry * ny;
      double lo = left, hi = right;
      within(t0, g.ux, -reachAlong, g.length + reachAlong, lo, hi);
      within(d0, nx, -half, half, lo, hi);
      int c0, c1;
      if (!span(lo, hi, left, right, c0, c1)) continue;
      looked += static_cast<uint64_t>(c1 - c0) + 1;
      if (looked > most) return false;
      for (int x = c0; x <= c1; ++x) {
        if (isSet(x, y)) continue;
        const double t = t0 + g.ux * x, d = d0 + nx * x;
        if (d < -half || d > half) continue;
        const bool inBand = d != (lowerEdgeOut ? half : -half);
        const double s = from + t;
        // A dash runs from its start to just before its end.
        bool inside = inBand && t >= 0 && t < g.length && on(s);
        if (!inside && round) {
          // Round ends: within half the width of a dash's end or start
          // on this segment, the circle's right-hand and lower edge left
          // out.
          auto disc = [&](double along) {
            const double qx = along * g.ux + d * nx, qy = along * g.uy + d * ny;
            const double r2 = along * along + d * d;
            return r2 < half * half || (r2 == half * half && LeftOrTop(qx, qy));
          };
          const double lo2 = std::max(s, from), hi2 = std::min(s, to);
          const double nearest[4] = {dashes.EndBefore(hi2), dashes.StartBefore(hi2), dashes.EndAfter(lo2),
                                     dashes.StartAfter(lo2)};
          for (double c : nearest) inside = inside || (c >= from && c <= to && disc(s - c));
          inside = inside || (first && disc(t)) || (last && disc(t - g.length));
        } else if (!inside && !flat && inBand) {
          // Square ends: up to half the width past a dash's end or before
          // its start on this segment, the far edge left out when it is a
          // right-hand (or, upright, lower) one.
          auto upTo = [&](double v, bool out) { return out ? v < half : v <= half; };
          const double end = dashes.EndBefore(std::min(s, to)), start = dashes.StartAfter(std::max(s, from));
          inside = (end >= from && s >= end && upTo(s - end, endOut)) ||
                   (start <= to && s < start && upTo(start - s, !endOut)) ||
                   (first && t < 0 && upTo(-t, !endOut)) || (last && t >= g.length && upTo(t - g.length, endOut));
        }
        if (inside) set(x, y);
      }
    }
  }
  // Whether q . o is at most `limit`, the edge there left out when it is
  // a right-hand (or, level, lower) one.
  auto below = [](double qx, double qy, double ox, double oy, double limit) {
    const double v = qx * ox + qy * oy;
    return ox > 0 || (ox == 0 && oy > 0) ? v < limit : v <= limit;
  };
  // The joins at the corners a dash goes round, the start of a closed line
  // among them when a dash runs on round it.
  const UINT join = joins & PS_JOIN_MASK;
  for (size_t i = 0; i < segments.size(); ++i) {
    const bool last = i + 1 == segments.size();
    if (last && !(closed && segments.size() > 1)) break;
    const Segment& a = segments[i];
    const Segment& b = segments[last ? 0 : i + 1];
    if (!on(last ? along : b.start) || (last && !on(0))) continue;
    const double vx = a.x + a.ux * a.length, vy = a.y + a.uy * a.length;
    const double cross = a.ux * b.uy - a.uy * b.ux, dot = a.ux * b.ux + a.uy * b.uy;
    if (cross == 0 && dot > 0) continue;  // straight on
    // The outer side's normals of the two segments, and the way from the
    // first to the second.
    const double side = cross > 0 ? -1 : 1;
    const double o1x = side * -a.uy, o1y = side * a.ux, o2x = side * -b.uy, o2y = side * b.ux;
    const double turn = cross != 0 ? (cross > 0 ? 1 : -1) : 0;
    const double mx = o1x + o2x, my = o1y + o2y, m = std::hypot(mx, my);  // 2 cos(angle / 2)
    bool miter = false;
    if (join == PS_JOIN_MITER) miter = m > 0 && 2 / m <= miterLimit;
    if (join != PS_JOIN_ROUND && turn == 0) continue;  // a line turning back has no bevel
    const double reach = miter ? half * 2 / m : half;
    int x0, x1, y0, y1;
    if (!span(vx - reach, vx + reach, left, right, x0, x1) || !span(vy - reach, vy + reach, top, bottom, y0, y1)) continue;
    looked += (static_cast<uint64_t>(x1 - x0) + 1) * (static_cast<uint64_t>(y1 - y0) + 1);
    if (looked > most) return false;
    for (int y = y0; y <= y1; ++y)
      for (int x = x0; x <= x1; ++x) {
        if (isSet(x, y)) continue;
        const double qx = x - vx, qy = y - vy;
        bool inside;
        if (turn == 0) {
          inside = qx * a.ux + qy * a.uy >= 0 && InDisc(qx, qy, half);
        } else {
          // Between the two normals and inside the miter, whose square
          // holds the round join and the bevel, and inside those.
          inside = turn * (o1x * qy - o1y * qx) >= 0 && turn * (qx * o2y - qy * o2x) >= 0 &&
                   below(qx, qy, o1x, o1y, half) && below(qx, qy, o2x, o2y, half);
          if (inside && join == PS_JOIN_ROUND) inside = InDisc(qx, qy, half);
          else if (inside && !miter) inside = below(qx, qy, mx, my, half * (mx * mx + my * my) / 2);  // the bevel
        }
        if (inside) set(x, y);
      }
  }
  return true;
}

}  // namespace pxv::gdi::mf
