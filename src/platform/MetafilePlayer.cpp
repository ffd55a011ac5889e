// Playing metafile records into a surface.
//
// Coordinates go from the record's logical units through the world
// transform (enhanced metafiles), the window-to-viewport mapping of the
// mapping mode, and the picture's own placement (frame onto the target
// rectangle), and are then rounded to whole device pixels, as GDI does
// before it draws. Shapes follow GDI's pixel rules: a rectangle covers its
// left and top edges but not its right and bottom ones, and without a pen it
// is one pixel smaller still; a line leaves out its last pixel. Thin lines
// are stepped here; areas and wide lines are rasterised by cairo without
// antialiasing into a one-bit mask that is then painted in the pen's or
// brush's colour, so every depth of surface gets exact colours and the
// fourth byte of a 32-bit pixel stays 0.
//
// Paths gather the outlines of the lines and shapes drawn between their
// brackets, in device pixels, and fill or stroke them as the shapes are.
// Clipping to a path, regions other than one rectangle, patterned and
// hatched brushes, styled pens and raster operations of pens other than
// copy are passed over: they draw nothing. Text is laid out by
// MetafileText and its glyphs go through the same one-bit mask.
#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "platform/Bitmaps.h"
#include "platform/Blit.h"
#include "platform/Metafile.h"
#include "platform/MetafileRecords.h"
#include "platform/MetafileText.h"

namespace pxv::gdi {
namespace {

using mf::Record;

constexpr double kPi = 3.14159265358979323846;
// Device coordinates are kept inside this range, so that every later sum
// fits an int.
constexpr double kCoordLimit = 1 << 27;

struct Pt {
  double x = 0, y = 0;
};
struct IPt {
  int x = 0, y = 0;
};

// x' = a x + c y + e, y' = b x + d y + f (XFORM's eM11, eM12, eM21, eM22, eDx, eDy).
struct Xf {
  double a = 1, b = 0, c = 0, d = 1, e = 0, f = 0;
  Pt Apply(Pt p) const { return Pt{a * p.x + c * p.y + e, b * p.x + d * p.y + f}; }
  double Det() const { return a * d - b * c; }
};
// `first`, then `then`.
Xf Then(const Xf& first, const Xf& then) {
  Xf r;
  r.a = first.a * then.a + first.b * then.c;
  r.b = first.a * then.b + first.b * then.d;
  r.c = first.c * then.a + first.d * then.c;
  r.d = first.c * then.b + first.d * then.d;
  r.e = first.e * then.a + first.f * then.c + then.e;
  r.f = first.e * then.b + first.f * then.d + then.f;
  return r;
}

struct PenDef {
  UINT style = PS_SOLID;
  double width = 0;  // logical units; 0 and 1 are one pixel whatever the scale
  COLORREF color = RGB(0, 0, 0);
  bool Null() const { return (style & PS_STYLE_MASK) == PS_NULL; }
};
struct BrushDef {
  enum Kind { kSolid, kNull, kUnsupported } kind = kSolid;
  COLORREF color = RGB(255, 255, 255);
};
struct Obj {
  enum Type { kNone, kPen, kBrush, kFont, kOther } type = kNone;
  PenDef pen;
  BrushDef brush;
  std::shared_ptr<text::FontObject> font;
};

struct Clip {
  int left = 0, top = 0, right = 0, bottom = 0;  // right and bottom exclusive
  bool Empty() const { return right <= left || bottom <= top; }
};
Clip Intersect(Clip a, Clip b) {
  return Clip{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
              std::min(a.bottom, b.bottom)};
}

struct State {
  int mapMode = MM_TEXT;
  Pt winOrg, vpOrg;
  Pt winExt{1, 1}, vpExt{1, 1};
  Xf world;
  PenDef pen;
  BrushDef brush;
  COLORREF textColor = RGB(0, 0, 0);
  COLORREF bkColor = RGB(255, 255, 255);
  int bkMode = OPAQUE;
  int fillMode = ALTERNATE;
  int rop2 = R2_COPYPEN;
  int stretchMode = BLACKONWHITE;
  int arcDirection = AD_COUNTERCLOCKWISE;
  Pt current;
  Clip clip;
  bool inPath = false;
  text::TextState text;
};

int Round(double v) {
  if (!(v == v)) return 0;  // NaN
  v = std::clamp(v, -kCoordLimit, kCoordLimit);
  return static_cast<int>(std::floor(v + 0.5));
}

class Player final : public mf::RecordVisitor {
 public:
  // With `bounds`, nothing is drawn: the player only gathers the device
  // pixels the records would cover.
  Player(Lock& gdi, Dc& dc, Surface& target, const EnhMetaFile& metafile, const RECT& rect, Clip* bounds = nullptr)
      : m_gdi(gdi), m_dc(dc), m_target(target), m_bounds(bounds) {
    const ENHMETAHEADER& h = metafile.header;
    m_refPixels = Pt{double(h.szlDevice.cx), double(h.szlDevice.cy)};
    m_refMm = Pt{double(h.szlMillimeters.cx), double(h.szlMillimeters.cy)};
    if (m_refPixels.x <= 0 || m_refPixels.y <= 0 || m_refMm.x <= 0 || m_refMm.y <= 0) {
      m_refPixels = Pt{1024, 768};
      m_refMm = Pt{271, 203};
    }
    // The frame (hundredths of a millimetre) in reference pixels, stretched
    // onto the rectangle.
    const double fl = h.rclFrame.left * m_refPixels.x / (m_refMm.x * 100);
    const double ft = h.rclFrame.top * m_refPixels.y / (m_refMm.y * 100);
    const double fw = (double(h.rclFrame.right) - h.rclFrame.left) * m_refPixels.x / (m_refMm.x * 100);
    const double fh = (double(h.rclFrame.bottom) - h.rclFrame.top) * m_refPixels.y / (m_refMm.y * 100);
    const double rw = double(rect.right) - rect.left, rh = double(rect.bottom) - rect.top;
    m_base.a = fw != 0 ? rw / fw : 1;
    m_base.d = fh != 0 ? rh / fh : 1;
    m_base.e = rect.left - fl * m_base.a;
    m_base.f = rect.top - ft * m_base.d;
    m_state.clip = Clip{0, 0, target.width, target.height};
    if (bounds != nullptr) {
      const int far = static_cast<int>(kCoordLimit);
      m_state.clip = Clip{-far, -far, far, far};
    }
    if (metafile.windows) {
      // A converted Windows metafile: its window is mapped onto the frame
      // of the picture size it was given, or else onto the whole reference
      // device, whose frame is then what the records cover. Until it sets
      // a window, one unit is one pixel.
      m_state.mapMode = MM_ANISOTROPIC;
      if (metafile.sized) {
        const Pt frame{fw != 0 ? fw : m_refPixels.x, fh != 0 ? fh : m_refPixels.y};
        m_state.winExt = frame;
        m_state.vpExt = frame;
        m_state.vpOrg = Pt{fl, ft};
      } else {
        m_state.winExt = m_refPixels;
        m_state.vpExt = m_refPixels;
      }
      mf::WmfHeader wmf;
      mf::ParseWmfHeader(metafile.bytes.data(), metafile.bytes.size(), wmf);
      m_objects.resize(wmf.objects);
    } else {
      m_objects.resize(h.nHandles);
    }
    m_windows = metafile.windows;
    UpdateTransform();
  }

  bool Visit(const Record& r) override {
    if (m_windows) {
      PlayWmf(r);
    } else {
      PlayEmf(r);
    }
    return !m_malformed;
  }

 private:
  // ---- transforms ------------------------------------------------------
  void UpdateTransform() {
    const State& s = m_state;
    Xf page;
    page.a = s.winExt.x != 0 ? s.vpExt.x / s.winExt.x : 1;
    page.d = s.winExt.y != 0 ? s.vpExt.y / s.winExt.y : 1;
    page.e = s.vpOrg.x - s.winOrg.x * page.a;
    page.f = s.vpOrg.y - s.winOrg.y * page.d;
    m_total = Then(Then(s.world, page), m_base);
  }
  Pt ToDeviceExact(Pt p) const { return m_total.Apply(p); }
  IPt ToDevice(Pt p) const {
    const Pt d = m_total.Apply(p);
    return IPt{Round(d.x), Round(d.y)};
  }
  bool Flips() const { return m_total.Det() < 0; }
  double Scale() const { return std::sqrt(std::fabs(m_total.Det())); }
  bool Axial() const { return m_total.b == 0 && m_total.c == 0; }

  void SetMapMode(int mode) {
    State& s = m_state;
    if (mode < MM_TEXT || mode > MM_ANISOTROPIC) return;
    s.mapMode = mode;
    const double inch = 25.4;
    switch (mode) {
      case MM_TEXT:
        s.winExt = s.vpExt = Pt{1, 1};
        break;
      case MM_LOMETRIC:
        s.winExt = Pt{m_refMm.x * 10, m_refMm.y * 10};
        break;
      case MM_HIMETRIC:
        s.winExt = Pt{m_refMm.x * 100, m_refMm.y * 100};
        break;
      case MM_LOENGLISH:
        s.winExt = Pt{m_refMm.x * 100 / inch, m_refMm.y * 100 / inch};
        break;
      case MM_HIENGLISH:
        s.winExt = Pt{m_refMm.x * 1000 / inch, m_refMm.y * 1000 / inch};
        break;
      case MM_TWIPS:
        s.winExt = Pt{m_refMm.x * 1440 / inch, m_refMm.y * 1440 / inch};
        break;
      case MM_ISOTROPIC:
        s.winExt = Pt{m_refMm.x * 10, m_refMm.y * 10};
        s.vpExt = Pt{m_refPixels.x, -m_refPixels.y};
        break;
      default:
        break;
    }
    if (mode >= MM_LOMETRIC && mode <= MM_TWIPS) s.vpExt = Pt{m_refPixels.x, -m_refPixels.y};
    UpdateTransform();
  }
  // Isotropic mapping keeps one scale for both axes: the smaller.
  void FixIsotropic() {
    State& s = m_state;
    if (s.mapMode != MM_ISOTROPIC || s.winExt.x == 0 || s.winExt.y == 0) return;
    const double xs = s.vpExt.x / s.winExt.x, ys = s.vpExt.y / s.winExt.y;
    if (std::fabs(xs) < std::fabs(ys)) {
      s.vpExt.y = std::copysign(std::fabs(xs), ys) * s.winExt.y;
    } else if (std::fabs(ys) < std::fabs(xs)) {
      s.vpExt.x = std::copysign(std::fabs(ys), xs) * s.winExt.x;
    }
  }
  bool Scalable() const { return m_state.mapMode == MM_ISOTROPIC || m_state.mapMode == MM_ANISOTROPIC; }
  void SetWindowExt(double x, double y) {
    if (!Scalable() || x == 0 || y == 0) return;
    m_state.winExt = Pt{x, y};
    FixIsotropic();
    UpdateTransform();
  }
  void SetViewportExt(double x, double y) {
    if (!Scalable() || x == 0 || y == 0) return;
    m_state.vpExt = Pt{x, y};
    FixIsotropic();
    UpdateTransform();
  }
  void ScaleExt(Pt& ext, double xn, double xd, double yn, double yd) {
    if (!Scalable() || xd == 0 || yd == 0 || xn == 0 || yn == 0) return;
    ext = Pt{ext.x * xn / xd, ext.y * yn / yd};
    FixIsotropic();
    UpdateTransform();
  }

  // ---- pixels ------------------------------------------------------------
  bool CanDraw() const { return !m_state.inPath && m_state.rop2 == R2_COPYPEN && !m_state.clip.Empty(); }
  void Extend(int l, int t, int r, int b) {
    if (r <= l || b <= t) return;
    Clip& k = *m_bounds;
    if (k.Empty()) {
      k = Clip{l, t, r, b};
    } else {
      k = Clip{std::min(k.left, l), std::min(k.top, t), std::max(k.right, r), std::max(k.bottom, b)};
    }
  }
  uint32_t PixelOf(COLORREF color) const {
    if (m_bounds != nullptr) return 0;
    return RgbToPixelExact(m_target, ResolveColor(m_gdi, m_dc, color));
  }
  void Plot(int x, int y, uint32_t value) {
    if (m_bounds != nullptr) return Extend(x, y, x + 1, y + 1);
    const Clip& c = m_state.clip;
    if (x >= c.left && x < c.right && y >= c.top && y < c.bottom) m_target.Put(x, y, value);
  }
  void FillBox(int l, int t, int r, int b, uint32_t value) {
    if (m_bounds != nullptr) return Extend(l, t, r, b);
    const Clip c = Intersect(m_state.clip, Clip{l, t, r, b});
    for (int y = c.top; y < c.bottom; ++y)
      for (int x = c.left; x < c.right; ++x) m_target.Put(x, y, value);
  }

  // A one-pixel line from a to b without b, stepped as Bresenham's.
  void Line(IPt a, IPt b, uint32_t value) {
    if (m_bounds != nullptr) {
      return Extend(std::min(a.x, b.x), std::min(a.y, b.y), std::max(a.x, b.x) + 1, std::max(a.y, b.y) + 1);
    }
    int64_t x0 = a.x, y0 = a.y, x1 = b.x, y1 = b.y;
    const Clip& c = m_state.clip;
    // Lines reaching far outside are cut to the clip box (with a margin)
    // first, so that a huge coordinate costs no more than the picture.
    const int64_t margin = 2;
    const int64_t span = std::max(std::llabs(x1 - x0), std::llabs(y1 - y0));
    if (span > 4 * (int64_t{c.right - c.left} + (c.bottom - c.top)) + 64) {
      double t0 = 0, t1 = 1;
      const double dx = double(x1 - x0), dy = double(y1 - y0);
      const double p[4] = {-dx, dx, -dy, dy};
      const double q[4] = {double(x0 - (c.left - margin)), double((c.right + margin) - x0),
                           double(y0 - (c.top - margin)), double((c.bottom + margin) - y0)};
      for (int i = 0; i < 4; ++i) {
        if (p[i] == 0) {
          if (q[i] < 0) return;
          continue;
        }
        const double t = q[i] / p[i];
        if (p[i] < 0) {
          t0 = std::max(t0, t);
        } else {
          t1 = std::min(t1, t);
        }
      }
      if (t0 > t1) return;
      const int64_t nx0 = std::llround(x0 + t0 * dx), ny0 = std::llround(y0 + t0 * dy);
      const int64_t nx1 = std::llround(x0 + t1 * dx), ny1 = std::llround(y0 + t1 * dy);
      x0 = nx0, y0 = ny0, x1 = nx1, y1 = ny1;
    }
    const int64_t dx = std::llabs(x1 - x0), dy = std::llabs(y1 - y0);
    const int sx = x0 < x1 ? 1 : -1, sy = y0 < y1 ? 1 : -1;
    if (dx >= dy) {
      int64_t err = dx / 2;
      int64_t y = y0;
      for (int64_t x = x0, i = 0; i < dx; ++i, x += sx) {
        Plot(static_cast<int>(x), static_cast<int>(y), value);
        err -= dy;
        if (err < 0) {
          y += sy;
          err += dx;
        }
      }
    } else {
      int64_t err = dy / 2;
      int64_t x = x0;
      for (int64_t y = y0, i = 0; i < dy; ++i, y += sy) {
        Plot(static_cast<int>(x), static_cast<int>(y), value);
        err -= dx;
        if (err < 0) {
          x += sx;
          err += dy;
        }
      }
    }
  }

  // Paints the pixels a cairo path covers (built by `path` in device
  // pixels, pixel centres at whole numbers) inside the box and the clip.
  template <class Path>
  void PaintMask(int l, int t, int r, int b, uint32_t value, Path&& path) {
    if (m_bounds != nullptr) return Extend(l, t, r, b);
    const Clip box = Intersect(m_state.clip, Clip{l, t, r, b});
    if (box.Empty()) return;
    const int w = box.right - box.left, h = box.bottom - box.top;
    cairo_surface_t* mask = cairo_image_surface_create(CAIRO_FORMAT_A1, w, h);
    if (cairo_surface_status(mask) != CAIRO_STATUS_SUCCESS) {
      cairo_surface_destroy(mask);
      return;
    }
    cairo_t* cr = cairo_create(mask);
    cairo_set_antialias(cr, CAIRO_ANTIALIAS_NONE);
    cairo_translate(cr, 0.5 - box.left, 0.5 - box.top);
    path(cr);
    cairo_destroy(cr);
    cairo_surface_flush(mask);
    const unsigned char* data = cairo_image_surface_get_data(mask);
    const int stride = cairo_image_surface_get_stride(mask);
    if (data != nullptr) {
      for (int y = 0; y < h; ++y) {
        const uint32_t* row = reinterpret_cast<const uint32_t*>(data + static_cast<size_t>(y) * stride);
        for (int x = 0; x < w; ++x) {
          if ((row[x >> 5] >> (x & 31)) & 1u) m_target.Put(box.left + x, box.top + y, value);
        }
      }
    }
    cairo_surface_destroy(mask);
  }

  static void Bounds(const std::vector<std::vector<IPt>>& polys, int& l, int& t, int& r, int& b) {
    l = t = INT32_MAX;
    r = b = INT32_MIN;
    for (const auto& poly : polys)
      for (IPt p : poly) {
        l = std::min(l, p.x), t = std::min(t, p.y), r = std::max(r, p.x), b = std::max(b, p.y);
      }
  }

  void FillPolygons(const std::vector<std::vector<IPt>>& polys, int fillMode) {
    if (m_state.brush.kind != BrushDef::kSolid || !CanDraw()) return;
    int l, t, r, b;
    Bounds(polys, l, t, r, b);
    if (l > r) return;
    PaintMask(l, t, r + 1, b + 1, PixelOf(m_state.brush.color), [&](cairo_t* cr) {
      cairo_set_fill_rule(cr, fillMode == WINDING ? CAIRO_FILL_RULE_WINDING : CAIRO_FILL_RULE_EVEN_ODD);
      for (const auto& poly : polys) {
        if (poly.size() < 2) continue;
        cairo_move_to(cr, poly[0].x, poly[0].y);
        for (size_t i = 1; i < poly.size(); ++i) cairo_line_to(cr, poly[i].x, poly[i].y);
        cairo_close_path(cr);
      }
      cairo_fill(cr);
    });
  }

  double PenPixels() const {
    if (!(m_state.pen.width > 1)) return 1;
    const double w = m_state.pen.width * Scale();
    // A pen wider than any device covers all of it; a scale that is not a
    // number draws thin.
    return w == w ? std::min(w, kCoordLimit) : 1;
  }

  void StrokePolyline(const std::vector<IPt>& pts, bool closed) {
    if (m_state.pen.Null() || !CanDraw() || pts.empty()) return;
    const uint32_t value = PixelOf(m_state.pen.color);
    const double width = PenPixels();
    if (width <= 1.5) {
      for (size_t i = 1; i < pts.size(); ++i) Line(pts[i - 1], pts[i], value);
      if (closed && pts.size() > 1) Line(pts.back(), pts.front(), value);
      return;
    }
    std::vector<std::vector<IPt>> one(1, pts);
    int l, t, r, b;
    Bounds(one, l, t, r, b);
    const int grow = static_cast<int>(std::ceil(width / 2)) + 1;
    PaintMask(l - grow, t - grow, r + grow + 1, b + grow + 1, value, [&](cairo_t* cr) {
      cairo_set_line_width(cr, width);
      cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
      cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
      cairo_move_to(cr, pts[0].x, pts[0].y);
      for (size_t i = 1; i < pts.size(); ++i) cairo_line_to(cr, pts[i].x, pts[i].y);
      if (closed) cairo_close_path(cr);
      cairo_stroke(cr);
    });
  }

  // ---- shapes (logical coordinates) -----------------------------------------
  std::vector<IPt> Device(const std::vector<Pt>& pts) const {
    std::vector<IPt> out;
    out.reserve(pts.size());
    for (Pt p : pts) out.push_back(ToDevice(p));
    return out;
  }

  // ---- paths ---------------------------------------------------------------
  struct Figure {
    std::vector<IPt> points;
    bool closed = false;
  };
  // Adds an outline to the path: a figure of its own, or the open figure
  // continued when the outline starts where that one ends.
  void PathAdd(const std::vector<IPt>& pts, bool closed) {
    if (pts.empty()) return;
    const bool continues = m_figureOpen && !m_path.empty() && !closed && m_path.back().points.back().x == pts[0].x &&
                           m_path.back().points.back().y == pts[0].y;
    if (continues) {
      m_path.back().points.insert(m_path.back().points.end(), pts.begin() + 1, pts.end());
    } else {
      if (m_path.size() >= 65536) return;
      m_path.push_back(Figure{pts, closed});
    }
    m_figureOpen = !closed;
  }
  void CloseFigure() {
    if (m_figureOpen && !m_path.empty()) m_path.back().closed = true;
    m_figureOpen = false;
  }
  void ClearPath() {
    m_path.clear();
    m_figureOpen = false;
  }
  void PaintPath(bool fill, bool stroke) {
    if (fill) {
      std::vector<std::vector<IPt>> polys;
      for (const Figure& f : m_path) polys.push_back(f.points);
      FillPolygons(polys, m_state.fillMode);
    }
    if (stroke) {
      for (const Figure& f : m_path) StrokePolyline(f.points, f.closed);
    }
    ClearPath();
  }

  void Polygons(const std::vector<std::vector<Pt>>& polys) {
    if (m_state.inPath) {
      for (const auto& poly : polys) PathAdd(Device(poly), true);
      return;
    }
    std::vector<std::vector<IPt>> dev;
    for (const auto& poly : polys) dev.push_back(Device(poly));
    FillPolygons(dev, m_state.fillMode);
    for (const auto& poly : dev) StrokePolyline(poly, true);
  }
  void Polyline(const std::vector<Pt>& pts) {
    if (m_state.inPath) return PathAdd(Device(pts), false);
    StrokePolyline(Device(pts), false);
  }

  // The box of a rectangle-like record in device pixels, ordered; an
  // inclusive box (enhanced metafiles) reaches one pixel further.
  void DeviceBox(double l, double t, double r, double b, bool inclusive, int& L, int& T, int& R, int& B) const {
    const IPt p = ToDevice(Pt{l, t}), q = ToDevice(Pt{r, b});
    L = std::min(p.x, q.x), R = std::max(p.x, q.x), T = std::min(p.y, q.y), B = std::max(p.y, q.y);
    if (inclusive) R += 1, B += 1;
  }

  void RectangleShape(double l, double t, double r, double b, bool inclusive = false) {
    if (!Axial()) {
      Polygons({{Pt{l, t}, Pt{r, t}, Pt{r, b}, Pt{l, b}}});
      return;
    }
    int L, T, R, B;
    DeviceBox(l, t, r, b, inclusive, L, T, R, B);
    if (m_state.inPath) return PathAdd({IPt{L, T}, IPt{R - 1, T}, IPt{R - 1, B - 1}, IPt{L, B - 1}}, true);
    if (R - L < 1 || B - T < 1) return;
    if (m_state.brush.kind == BrushDef::kSolid && CanDraw()) {
      FillBox(L, T, R - 1, B - 1, PixelOf(m_state.brush.color));
    }
    StrokePolyline({IPt{L, T}, IPt{R - 1, T}, IPt{R - 1, B - 1}, IPt{L, B - 1}}, true);
  }

  // Points of the ellipse in the device box, from angle a0 to a1 (radians,
  // counter-clockwise on the screen, 0 to the right).
  static std::vector<Pt> EllipsePoints(double cx, double cy, double rx, double ry, double a0, double a1) {
    const double perimeter = kPi * (std::fabs(rx) + std::fabs(ry));
    const double sweep = std::fabs(a1 - a0);
    int n = static_cast<int>(std::ceil(perimeter * sweep / (2 * kPi) / 2));
    n = std::clamp(n, 4, 4096);
    std::vector<Pt> pts;
    pts.reserve(static_cast<size_t>(n) + 1);
    for (int i = 0; i <= n; ++i) {
      const double a = a0 + (a1 - a0) * i / n;
      pts.push_back(Pt{cx + rx * std::cos(a), cy - ry * std::sin(a)});
    }
    return pts;
  }
  static std::vector<IPt> Rounded(const std::vector<Pt>& pts) {
    std::vector<IPt> out;
    out.reserve(pts.size());
    for (Pt p : pts) {
      const IPt q{Round(p.x), Round(p.y)};
      if (out.empty() || out.back().x != q.x || out.back().y != q.y) out.push_back(q);
    }
    return out;
  }

  enum class ArcKind { kArc, kChord, kPie, kEllipse };
  void ArcShape(ArcKind kind, double l, double t, double r, double b, Pt start, Pt end, bool inclusive = false) {
    int L, T, R, B;
    DeviceBox(l, t, r, b, inclusive, L, T, R, B);
    R -= 1, B -= 1;
    if (R < L || B < T) return;
    const double cx = (L + R) / 2.0, cy = (T + B) / 2.0, rx = (R - L) / 2.0, ry = (B - T) / 2.0;
    double a0 = 0, a1 = 2 * kPi;
    if (kind != ArcKind::kEllipse) {
      const Pt s = ToDeviceExact(start), e = ToDeviceExact(end);
      a0 = std::atan2(-(s.y - cy) * (rx != 0 ? rx : 1), (s.x - cx) * (ry != 0 ? ry : 1));
      a1 = std::atan2(-(e.y - cy) * (rx != 0 ? rx : 1), (e.x - cx) * (ry != 0 ? ry : 1));
      // Counter-clockwise in logical space turns the other way on a flipped device.
      const bool ccw = (m_state.arcDirection == AD_COUNTERCLOCKWISE) != Flips();
      if (ccw) {
        while (a1 <= a0) a1 += 2 * kPi;
      } else {
        while (a1 >= a0) a1 -= 2 * kPi;
      }
    }
    std::vector<IPt> outline = Rounded(EllipsePoints(cx, cy, rx, ry, a0, a1));
    if (m_state.inPath) {
      if (kind == ArcKind::kPie) outline.push_back(IPt{Round(cx), Round(cy)});
      return PathAdd(outline, kind != ArcKind::kArc);
    }
    if (kind == ArcKind::kArc) {
      StrokePolyline(outline, false);
      return;
    }
    if (kind == ArcKind::kPie) outline.push_back(IPt{Round(cx), Round(cy)});
    FillPolygons({outline}, WINDING);
    StrokePolyline(outline, true);
  }

  void RoundRectShape(double l, double t, double r, double b, double cw, double ch, bool inclusive = false) {
    int L, T, R, B;
    DeviceBox(l, t, r, b, inclusive, L, T, R, B);
    R -= 1, B -= 1;
    if (m_state.pen.Null()) R -= 1, B -= 1;
    if (R < L || B < T) return;
    double rx = std::fabs(cw * m_total.a) / 2, ry = std::fabs(ch * m_total.d) / 2;
    rx = std::min(rx, (R - L) / 2.0), ry = std::min(ry, (B - T) / 2.0);
    std::vector<Pt> pts;
    auto corner = [&](double cx, double cy, double a0) {
      std::vector<Pt> q = EllipsePoints(cx, cy, rx, ry, a0, a0 + kPi / 2);
      pts.insert(pts.end(), q.begin(), q.end());
    };
    corner(R - rx, T + ry, 0);
    corner(L + rx, T + ry, kPi / 2);
    corner(L + rx, B - ry, kPi);
    corner(R - rx, B - ry, 3 * kPi / 2);
    const std::vector<IPt> outline = Rounded(pts);
    if (m_state.inPath) return PathAdd(outline, true);
    FillPolygons({outline}, WINDING);
    StrokePolyline(outline, true);
  }

  // Bézier curves from p0 through triples of points, flattened.
  static void Flatten(Pt p0, Pt c1, Pt c2, Pt p3, std::vector<Pt>& out) {
    const int n = 16;
    for (int i = 1; i <= n; ++i) {
      const double t = double(i) / n, u = 1 - t;
      out.push_back(Pt{u * u * u * p0.x + 3 * u * u * t * c1.x + 3 * u * t * t * c2.x + t * t * t * p3.x,
                       u * u * u * p0.y + 3 * u * u * t * c1.y + 3 * u * t * t * c2.y + t * t * t * p3.y});
    }
  }
  void Bezier(const std::vector<Pt>& pts) {
    if (pts.empty()) return;
    std::vector<Pt> flat{pts[0]};
    for (size_t i = 1; i + 2 < pts.size(); i += 3) Flatten(pts[i - 1], pts[i], pts[i + 1], pts[i + 2], flat);
    Polyline(flat);
  }

  // ---- bitmaps ---------------------------------------------------------------
  // Draws a DIB given by its header block and bits onto device rectangle
  // `to`, from the source rectangle (measured from the bottom edge when
  // `fromBottom`, from the top otherwise).
  void DrawDib(const uint8_t* info, size_t infoBytes, const uint8_t* bits, size_t bitsBytes, UINT usage,
               BlitRect to, BlitRect from, bool fromBottom, DWORD rop) {
    if (m_state.inPath || m_state.clip.Empty() || infoBytes < sizeof(BITMAPINFOHEADER)) return;
    if (m_bounds != nullptr) {
      return Extend(std::min(to.x, to.x + to.width), std::min(to.y, to.y + to.height),
                    std::max(to.x, to.x + to.width), std::max(to.y, to.y + to.height));
    }
    // The header block padded with zeros, so that a colour table the record
    // cuts short reads as black rather than past the record.
    std::vector<uint8_t> header(infoBytes + 256 * sizeof(RGBQUAD) + 16, 0);
    std::memcpy(header.data(), info, infoBytes);
    auto* bmi = reinterpret_cast<BITMAPINFO*>(header.data());
    BITMAPINFOHEADER& h = bmi->bmiHeader;
    if (h.biSize > infoBytes) return;
    std::vector<uint8_t> expanded;
    if ((h.biCompression == BI_RLE8 && h.biBitCount == 8) || (h.biCompression == BI_RLE4 && h.biBitCount == 4)) {
      if (!ExpandRle(h, bits, bitsBytes, expanded)) return;
      h.biCompression = BI_RGB;
      bits = expanded.data();
      bitsBytes = expanded.size();
    }
    Surface dib;
    if (!ParseDib(m_gdi, &m_dc, bmi, usage, dib)) return;
    if (dib.stride * static_cast<uint64_t>(dib.height) > bitsBytes) return;
    dib.bits = const_cast<uint8_t*>(bits);
    if (fromBottom) {
      from.y = static_cast<int>(std::clamp<int64_t>(int64_t{dib.height} - from.y - from.height, INT32_MIN, INT32_MAX));
    }
    // The clip as a window on the target: for whole-byte top-down surfaces,
    // a surface that starts at the clip's corner.
    Surface view = m_target;
    view.table = m_target.table;
    const Clip& c = m_state.clip;
    if (m_target.topDown && m_target.bpp % 8 == 0) {
      view.bits = m_target.Row(c.top) + static_cast<size_t>(c.left) * (m_target.bpp / 8);
      view.width = c.right - c.left;
      view.height = c.bottom - c.top;
      to.x -= c.left;
      to.y -= c.top;
    }
    Blit(m_gdi, &m_dc, view, to, &dib, nullptr, from, rop, m_state.stretchMode);
    view.bits = nullptr;
  }

  // RLE8 and RLE4 bits expanded to plain rows, bottom-up; pixels the codes
  // never reach stay index 0.
  static bool ExpandRle(const BITMAPINFOHEADER& h, const uint8_t* in, size_t n, std::vector<uint8_t>& out) {
    if (h.biWidth <= 0 || h.biHeight <= 0) return false;
    size_t stride;
    if (!RowBytes(h.biWidth, h.biBitCount, 4, stride)) return false;
    const uint64_t total = uint64_t{stride} * static_cast<uint64_t>(h.biHeight);
    // A code pair gives at most 255 pixels; a block no larger than the
    // codes could fill.
    if (total > (uint64_t{n} + 2) * 256 || total > (uint64_t{1} << 30)) return false;
    out.assign(static_cast<size_t>(total), 0);
    const bool four = h.biBitCount == 4;
    int64_t x = 0, y = 0;
    auto put = [&](unsigned index) {
      if (x >= 0 && x < h.biWidth && y >= 0 && y < h.biHeight) {
        uint8_t* row = out.data() + static_cast<size_t>(y) * stride;
        if (four) {
          row[x / 2] |= static_cast<uint8_t>((x & 1) ? (index & 0x0F) : (index & 0x0F) << 4);
        } else {
          row[x] = static_cast<uint8_t>(index);
        }
      }
      ++x;
    };
    size_t i = 0;
    while (i + 1 < n && y < h.biHeight) {
      const unsigned count = in[i], code = in[i + 1];
      i += 2;
      if (count > 0) {
        for (unsigned k = 0; k < count && x < h.biWidth; ++k) put(four ? ((k & 1) ? code & 0x0F : code >> 4) : code);
        continue;
      }
      if (code == 0) {
        x = 0, ++y;
      } else if (code == 1) {
        break;
      } else if (code == 2) {
        if (i + 1 >= n) break;
        x += in[i], y += in[i + 1];
        i += 2;
      } else {
        const size_t bytes = four ? (code + 1) / 2 : code;
        if (bytes > n - i) break;
        for (unsigned k = 0; k < code; ++k) put(four ? ((k & 1) ? in[i + k / 2] & 0x0F : in[i + k / 2] >> 4) : in[i + k]);
        i += (bytes + 1) & ~size_t{1};
      }
    }
    return true;
  }

  BlitRect DeviceRect(double x, double y, double w, double h) const {
    const IPt p = ToDevice(Pt{x, y}), q = ToDevice(Pt{x + w, y + h});
    return BlitRect{p.x, p.y, q.x - p.x, q.y - p.y};
  }

  void PatternBlit(BlitRect to, DWORD rop) {
    if (m_state.inPath || m_state.clip.Empty()) return;
    if (m_bounds != nullptr) {
      return Extend(std::min(to.x, to.x + to.width), std::min(to.y, to.y + to.height),
                    std::max(to.x, to.x + to.width), std::max(to.y, to.y + to.height));
    }
    Brush brush;
    if (m_state.brush.kind == BrushDef::kUnsupported && RopUsesPattern(rop)) return;
    brush.hollow = m_state.brush.kind == BrushDef::kNull;
    brush.color = m_state.brush.color;
    // Clip by narrowing the rectangle (PatBlt's rectangles are axis-aligned).
    int l = std::min(to.x, to.x + to.width), r = std::max(to.x, to.x + to.width);
    int t = std::min(to.y, to.y + to.height), b = std::max(to.y, to.y + to.height);
    const Clip c = Intersect(m_state.clip, Clip{l, t, r, b});
    if (c.Empty()) return;
    Blit(m_gdi, &m_dc, m_target, BlitRect{c.left, c.top, c.right - c.left, c.bottom - c.top}, nullptr, nullptr,
         BlitRect{0, 0, 0, 0}, rop, m_state.stretchMode, &brush);
  }

  // ---- objects -------------------------------------------------------------
  void SelectStock(uint32_t index) {
    switch (index) {
      case WHITE_BRUSH: m_state.brush = BrushDef{BrushDef::kSolid, RGB(255, 255, 255)}; break;
      case LTGRAY_BRUSH: m_state.brush = BrushDef{BrushDef::kSolid, RGB(192, 192, 192)}; break;
      case GRAY_BRUSH: m_state.brush = BrushDef{BrushDef::kSolid, RGB(128, 128, 128)}; break;
      case DKGRAY_BRUSH: m_state.brush = BrushDef{BrushDef::kSolid, RGB(64, 64, 64)}; break;
      case BLACK_BRUSH: m_state.brush = BrushDef{BrushDef::kSolid, RGB(0, 0, 0)}; break;
      case NULL_BRUSH: m_state.brush = BrushDef{BrushDef::kNull, 0}; break;
      case WHITE_PEN: m_state.pen = PenDef{PS_SOLID, 0, RGB(255, 255, 255)}; break;
      case BLACK_PEN: m_state.pen = PenDef{PS_SOLID, 0, RGB(0, 0, 0)}; break;
      case NULL_PEN: m_state.pen = PenDef{PS_NULL, 0, 0}; break;
      default: {  // fonts; the default palette, DC pen and brush change nothing drawn
        LOGFONTW font;
        if (text::StockFont(index, font)) m_state.text.font = text::FontObject::Stock(font);
        break;
      }
    }
  }
  void Select(const Obj& o) {
    if (o.type == Obj::kPen) m_state.pen = o.pen;
    if (o.type == Obj::kBrush) m_state.brush = o.brush;
    if (o.type == Obj::kFont) m_state.text.font = o.font;
  }
  static BrushDef MakeBrush(UINT style, COLORREF color) {
    if (style == BS_SOLID) return BrushDef{BrushDef::kSolid, color};
    if (style == BS_NULL) return BrushDef{BrushDef::kNull, 0};
    return BrushDef{BrushDef::kUnsupported, color};
  }
  static PenDef MakePen(UINT style, double width, COLORREF color) {
    PenDef p{style, width, color};
    // Dashes and dots are not drawn yet: styled pens draw solid.
    return p;
  }
  // Windows metafiles: a new object takes the lowest free place.
  void AddWmfObject(const Obj& o) {
    for (Obj& slot : m_objects) {
      if (slot.type == Obj::kNone) {
        slot = o;
        return;
      }
    }
  }
  Obj* EmfObject(uint32_t index) { return index > 0 && index < m_objects.size() ? &m_objects[index] : nullptr; }

  void SaveDc() {
    if (m_saved.size() < 4096) m_saved.push_back(m_state);
  }
  void RestoreDc(int32_t which) {
    // Negative: relative to the newest; positive: the n-th saved state.
    int64_t index = which < 0 ? int64_t(m_saved.size()) + which : int64_t{which} - 1;
    if (which == 0 || index < 0 || index >= int64_t(m_saved.size())) return;
    m_state = m_saved[static_cast<size_t>(index)];
    m_saved.resize(static_cast<size_t>(index));
    UpdateTransform();
  }
  void IntersectClip(double l, double t, double r, double b) {
    int L, T, R, B;
    DeviceBox(l, t, r, b, false, L, T, R, B);
    m_state.clip = Intersect(m_state.clip, Clip{L, T, R, B});
  }
  // A clipping region given in reference-device pixels.
  void ClipRegion(const Record& r) {
    const uint32_t bytes = r.U32(8), mode = r.U32(12);
    const Clip whole{0, 0, m_target.width, m_target.height};
    if (mode == RGN_COPY && bytes == 0) {
      m_state.clip = whole;
      return;
    }
    // RGNDATAHEADER (32 bytes) and its rectangles; one rectangle only.
    if (!r.Has(16, 32) || r.U32(16 + 8) != 1 || !r.Has(48, 16) || bytes < 48) return;
    const Pt p = m_base.Apply(Pt{double(r.I32(48)), double(r.I32(52))});
    const Pt q = m_base.Apply(Pt{double(r.I32(56)), double(r.I32(60))});
    const Clip box{Round(std::min(p.x, q.x)), Round(std::min(p.y, q.y)), Round(std::max(p.x, q.x)),
                   Round(std::max(p.y, q.y))};
    if (mode == RGN_COPY) {
      m_state.clip = Intersect(whole, box);
    } else if (mode == RGN_AND) {
      m_state.clip = Intersect(m_state.clip, box);
    }
  }

  // ---- enhanced metafile records ------------------------------------------
  template <class Read>
  bool Points(const Record& r, uint64_t offset, uint64_t count, uint64_t each, Read&& read, std::vector<Pt>& out) {
    if (!r.HasArray(offset, count, each)) return false;
    out.clear();
    out.reserve(static_cast<size_t>(count));
    for (uint64_t i = 0; i < count; ++i) out.push_back(read(offset + i * each));
    return true;
  }
  bool EmfPoints(const Record& r, uint64_t offset, uint64_t count, bool small, std::vector<Pt>& out) {
    if (small) {
      return Points(r, offset, count, 4, [&](uint64_t o) { return Pt{double(r.I16(o)), double(r.I16(o + 2))}; }, out);
    }
    return Points(r, offset, count, 8, [&](uint64_t o) { return Pt{double(r.I32(o)), double(r.I32(o + 4))}; }, out);
  }

  void PlayEmf(const Record& r) {
    const uint32_t type = r.Type();
    State& s = m_state;
    auto need = [&](uint64_t bytes) { return r.Has(0, bytes); };
    std::vector<Pt> pts;
    switch (type) {
      case EMR_SETMAPMODE:
        if (need(12)) SetMapMode(r.I32(8));
        break;
      case EMR_SETWINDOWEXTEX:
        if (need(16)) SetWindowExt(r.I32(8), r.I32(12));
        break;
      case EMR_SETVIEWPORTEXTEX:
        if (need(16)) SetViewportExt(r.I32(8), r.I32(12));
        break;
      case EMR_SETWINDOWORGEX:
        if (need(16)) s.winOrg = Pt{double(r.I32(8)), double(r.I32(12))}, UpdateTransform();
        break;
      case EMR_SETVIEWPORTORGEX:
        if (need(16)) s.vpOrg = Pt{double(r.I32(8)), double(r.I32(12))}, UpdateTransform();
        break;
      case EMR_SCALEVIEWPORTEXTEX:
        if (need(24)) ScaleExt(s.vpExt, r.I32(8), r.I32(12), r.I32(16), r.I32(20));
        break;
      case EMR_SCALEWINDOWEXTEX:
        if (need(24)) ScaleExt(s.winExt, r.I32(8), r.I32(12), r.I32(16), r.I32(20));
        break;
      case EMR_SETWORLDTRANSFORM:
      case EMR_MODIFYWORLDTRANSFORM: {
        if (!need(32)) break;
        Xf x{r.F32(8), r.F32(12), r.F32(16), r.F32(20), r.F32(24), r.F32(28)};
        if (!std::isfinite(x.a) || !std::isfinite(x.b) || !std::isfinite(x.c) || !std::isfinite(x.d) ||
            !std::isfinite(x.e) || !std::isfinite(x.f))
          break;
        const uint32_t mode = type == EMR_SETWORLDTRANSFORM ? 4 : r.U32(32);
        if (type == EMR_MODIFYWORLDTRANSFORM && !need(36)) break;
        Xf next = s.world;
        if (mode == MWT_IDENTITY) {
          next = Xf{};
        } else if (mode == MWT_LEFTMULTIPLY) {
          next = Then(x, s.world);
        } else if (mode == MWT_RIGHTMULTIPLY) {
          next = Then(s.world, x);
        } else if (mode == 4) {
          next = x;
        } else {
          break;
        }
        // A transform that flattens the plane is refused, as GDI does.
        if (next.Det() == 0) break;
        s.world = next;
        UpdateTransform();
        break;
      }
      case EMR_SAVEDC:
        SaveDc();
        break;
      case EMR_RESTOREDC:
        if (need(12)) RestoreDc(r.I32(8));
        break;
      case EMR_SETBKMODE:
        if (need(12)) s.bkMode = r.I32(8);
        break;
      case EMR_SETPOLYFILLMODE:
        if (need(12)) s.fillMode = r.I32(8) == WINDING ? WINDING : ALTERNATE;
        break;
      case EMR_SETROP2:
        if (need(12)) s.rop2 = r.I32(8);
        break;
      case EMR_SETSTRETCHBLTMODE:
        if (need(12)) s.stretchMode = r.I32(8);
        break;
      case EMR_SETARCDIRECTION:
        if (need(12)) s.arcDirection = r.I32(8) == AD_CLOCKWISE ? AD_CLOCKWISE : AD_COUNTERCLOCKWISE;
        break;
      case EMR_SETTEXTCOLOR:
        if (need(12)) s.textColor = r.U32(8);
        break;
      case EMR_SETBKCOLOR:
        if (need(12)) s.bkColor = r.U32(8);
        break;
      case EMR_CREATEPEN:
        if (need(28)) {
          if (Obj* o = EmfObject(r.U32(8))) {
            o->type = Obj::kPen;
            o->pen = MakePen(r.U32(12), r.I32(16), r.U32(24));
          }
        }
        break;
      case EMR_EXTCREATEPEN:
        if (need(52)) {
          if (Obj* o = EmfObject(r.U32(8))) {
            o->type = Obj::kPen;
            // A pen drawn with a patterned brush is not drawn yet.
            const UINT brushStyle = r.U32(36);
            o->pen = brushStyle == BS_SOLID ? MakePen(r.U32(28), r.U32(32), r.U32(40)) : PenDef{PS_NULL, 0, 0};
          }
        }
        break;
      case EMR_CREATEBRUSHINDIRECT:
        if (need(24)) {
          if (Obj* o = EmfObject(r.U32(8))) {
            o->type = Obj::kBrush;
            o->brush = MakeBrush(r.U32(12), r.U32(16));
          }
        }
        break;
      case EMR_CREATEMONOBRUSH:
      case EMR_CREATEDIBPATTERNBRUSHPT:
        if (need(12)) {
          if (Obj* o = EmfObject(r.U32(8))) {
            o->type = Obj::kBrush;
            o->brush = BrushDef{BrushDef::kUnsupported, 0};
          }
        }
        break;
      case EMR_EXTCREATEFONTINDIRECTW:
        if (need(12)) {
          if (Obj* o = EmfObject(r.U32(8))) {
            *o = Obj{};
            LOGFONTW font;
            if (!text::ReadLogFontW(r.Data() + 12, r.Size() - 12, font)) {
              m_malformed = true;
              break;
            }
            o->font = text::FontObject::Create(m_gdi, font);
            o->type = o->font != nullptr ? Obj::kFont : Obj::kOther;
          }
        }
        break;
      case EMR_SETTEXTALIGN:
        if (need(12)) s.text.align = r.U32(8);
        break;
      case EMR_SETTEXTJUSTIFICATION:
        if (need(16)) s.text.breakExtra = r.I32(8), s.text.breakCount = r.I32(12);
        break;
      case EMR_EXTTEXTOUTW:
      case EMR_EXTTEXTOUTA:
      case EMR_SMALLTEXTOUT: {
        text::TextRun run;
        const bool parsed = type == EMR_SMALLTEXTOUT ? text::ParseSmallText(r, run) : text::ParseEmfText(r, CurrentFont(), run);
        if (!parsed) {
          m_malformed = true;
          break;
        }
        DrawText(run);
        break;
      }
      case EMR_CREATEPALETTE:
        if (need(12)) {
          if (Obj* o = EmfObject(r.U32(8))) o->type = Obj::kOther;
        }
        break;
      case EMR_SELECTOBJECT:
        if (need(12)) {
          const uint32_t index = r.U32(8);
          if (index & 0x80000000u) {
            SelectStock(index & 0x7FFFFFFFu);
          } else if (Obj* o = EmfObject(index)) {
            Select(*o);
          }
        }
        break;
      case EMR_DELETEOBJECT:
        if (need(12)) {
          if (Obj* o = EmfObject(r.U32(8))) *o = Obj{};
        }
        break;
      case EMR_MOVETOEX:
        if (need(16)) s.current = Pt{double(r.I32(8)), double(r.I32(12))};
        m_figureOpen = false;
        break;
      case EMR_LINETO:
        if (need(16)) {
          const Pt to{double(r.I32(8)), double(r.I32(12))};
          Polyline({s.current, to});
          s.current = to;
        }
        break;
      case EMR_SETPIXELV:
        if (need(20) && CanDraw()) {
          const IPt p = ToDevice(Pt{double(r.I32(8)), double(r.I32(12))});
          Plot(p.x, p.y, PixelOf(r.U32(16)));
        }
        break;
      case EMR_POLYGON:
      case EMR_POLYGON16:
      case EMR_POLYLINE:
      case EMR_POLYLINE16:
      case EMR_POLYBEZIER:
      case EMR_POLYBEZIER16:
      case EMR_POLYLINETO:
      case EMR_POLYLINETO16:
      case EMR_POLYBEZIERTO:
      case EMR_POLYBEZIERTO16: {
        const bool small = type >= EMR_POLYBEZIER16;
        if (!need(28) || !EmfPoints(r, 28, r.U32(24), small, pts)) break;
        const bool to = type == EMR_POLYLINETO || type == EMR_POLYLINETO16 || type == EMR_POLYBEZIERTO ||
                        type == EMR_POLYBEZIERTO16;
        if (to) pts.insert(pts.begin(), s.current);
        if (type == EMR_POLYGON || type == EMR_POLYGON16) {
          if (pts.size() >= 2) Polygons({pts});
        } else if (type == EMR_POLYBEZIER || type == EMR_POLYBEZIER16 || type == EMR_POLYBEZIERTO ||
                   type == EMR_POLYBEZIERTO16) {
          Bezier(pts);
        } else {
          Polyline(pts);
        }
        if (to && !pts.empty()) s.current = pts.back();
        break;
      }
      case EMR_POLYPOLYGON:
      case EMR_POLYPOLYGON16:
      case EMR_POLYPOLYLINE:
      case EMR_POLYPOLYLINE16: {
        const bool small = type == EMR_POLYPOLYGON16 || type == EMR_POLYPOLYLINE16;
        if (!need(32)) break;
        const uint64_t polys = r.U32(24), total = r.U32(28);
        if (!r.HasArray(32, polys, 4)) break;
        const uint64_t at = 32 + polys * 4;
        if (!EmfPoints(r, at, total, small, pts)) break;
        std::vector<std::vector<Pt>> list;
        uint64_t used = 0;
        for (uint64_t i = 0; i < polys; ++i) {
          const uint64_t n = r.U32(32 + i * 4);
          if (n > total - used) break;
          list.emplace_back(pts.begin() + static_cast<ptrdiff_t>(used), pts.begin() + static_cast<ptrdiff_t>(used + n));
          used += n;
        }
        if (type == EMR_POLYPOLYGON || type == EMR_POLYPOLYGON16) {
          Polygons(list);
        } else {
          for (const auto& line : list) Polyline(line);
        }
        break;
      }
      // The boxes of enhanced metafile shapes include their right and
      // bottom edges: GDI records Rectangle(l, t, r, b) as (l, t, r - 1,
      // b - 1), and playing gives the pixel back after the transform.
      case EMR_RECTANGLE:
        if (need(24)) RectangleShape(r.I32(8), r.I32(12), r.I32(16), r.I32(20), true);
        break;
      case EMR_ROUNDRECT:
        if (need(32)) RoundRectShape(r.I32(8), r.I32(12), r.I32(16), r.I32(20), r.I32(24), r.I32(28), true);
        break;
      case EMR_ELLIPSE:
        if (need(24)) ArcShape(ArcKind::kEllipse, r.I32(8), r.I32(12), r.I32(16), r.I32(20), Pt{}, Pt{}, true);
        break;
      case EMR_ARC:
      case EMR_ARCTO:
      case EMR_CHORD:
      case EMR_PIE:
        if (need(40)) {
          const ArcKind kind = type == EMR_CHORD ? ArcKind::kChord : type == EMR_PIE ? ArcKind::kPie : ArcKind::kArc;
          ArcShape(kind, r.I32(8), r.I32(12), r.I32(16), r.I32(20), Pt{double(r.I32(24)), double(r.I32(28))},
                   Pt{double(r.I32(32)), double(r.I32(36))}, true);
        }
        break;
      case EMR_INTERSECTCLIPRECT:
        if (need(24)) IntersectClip(r.I32(8), r.I32(12), r.I32(16), r.I32(20));
        break;
      case EMR_EXTSELECTCLIPRGN:
        if (need(16)) ClipRegion(r);
        break;
      case EMR_BEGINPATH:
        ClearPath();
        s.inPath = true;
        break;
      case EMR_ENDPATH:
        s.inPath = false;
        break;
      case EMR_ABORTPATH:
        s.inPath = false;
        ClearPath();
        break;
      case EMR_CLOSEFIGURE:
        CloseFigure();
        break;
      case EMR_FILLPATH:
      case EMR_STROKEANDFILLPATH:
      case EMR_STROKEPATH:
        if (!s.inPath) PaintPath(type != EMR_STROKEPATH, type != EMR_FILLPATH);
        break;
      case EMR_SELECTCLIPPATH:
        if (!s.inPath) ClearPath();  // clipping to a path is not built: the path goes
        break;
      case EMR_STRETCHDIBITS:
        if (need(80)) {
          const uint32_t offInfo = r.U32(48), cbInfo = r.U32(52), offBits = r.U32(56), cbBits = r.U32(60);
          const BlitRect to = DeviceRect(r.I32(24), r.I32(28), r.I32(72), r.I32(76));
          const BlitRect from{r.I32(32), r.I32(36), r.I32(40), r.I32(44)};
          const DWORD rop = r.U32(68);
          if (cbInfo == 0) {
            PatternBlit(to, rop);
          } else if (r.Has(offInfo, cbInfo) && r.Has(offBits, cbBits)) {
            DrawDib(r.Data() + offInfo, cbInfo, r.Data() + offBits, cbBits, r.U32(64), to, from, true, rop);
          }
        }
        break;
      case EMR_BITBLT:
      case EMR_STRETCHBLT:
        if (need(type == EMR_BITBLT ? 100 : 108)) {
          const BlitRect to = DeviceRect(r.I32(24), r.I32(28), r.I32(32), r.I32(36));
          const DWORD rop = r.U32(40);
          const uint32_t offInfo = r.U32(84), cbInfo = r.U32(88), offBits = r.U32(92), cbBits = r.U32(96);
          BlitRect from{r.I32(44), r.I32(48), r.I32(32), r.I32(36)};
          if (type == EMR_STRETCHBLT) from.width = r.I32(100), from.height = r.I32(104);
          if (cbInfo == 0) {
            PatternBlit(to, rop);
          } else if (r.Has(offInfo, cbInfo) && r.Has(offBits, cbBits)) {
            DrawDib(r.Data() + offInfo, cbInfo, r.Data() + offBits, cbBits, r.U32(80), to, from, false, rop);
          }
        }
        break;
      default:
        break;  // not drawn (paths, regions) or nothing to draw
    }
  }

  // ---- text ------------------------------------------------------------------
  LOGFONTW CurrentFont() const { return m_state.text.font != nullptr ? m_state.text.font->Font() : text::DefaultFont(); }

  // A text record: its opaque rectangle, the character cells in the
  // background colour when the background mode is opaque, then the
  // glyphs in the text colour; ETO_CLIPPED keeps all of it inside the
  // rectangle. Glyph outlines are not gathered into paths.
  void DrawText(const text::TextRun& run) {
    State& s = m_state;
    if (s.inPath) return;
    const bool update = (s.text.align & TA_UPDATECP) != 0;
    const IPt ref = ToDevice(update ? s.current : Pt{run.x, run.y});
    text::Placement at;
    at.x = ref.x;
    at.y = ref.y;
    at.xScale = std::hypot(m_total.a, m_total.b);
    at.yScale = std::hypot(m_total.c, m_total.d);
    at.dySign = m_total.d < 0 ? -1 : 1;
    const Clip saved = s.clip;
    if (run.hasRect && (run.options & (ETO_OPAQUE | ETO_CLIPPED)) != 0) {
      int L, T, R, B;
      DeviceBox(run.rect[0], run.rect[1], run.rect[2], run.rect[3], false, L, T, R, B);
      if (run.options & ETO_OPAQUE) FillBox(L, T, R, B, PixelOf(s.bkColor));
      if (run.options & ETO_CLIPPED) s.clip = Intersect(s.clip, Clip{L, T, R, B});
    }
    text::Layout layout;
    if (!run.text.chars.empty() && !s.clip.Empty() && m_fonts.Lay(CurrentFont(), run, s.text, at, layout)) {
      double c[8];
      layout.CellBox(c);
      const int l = Round(std::min({c[0], c[2], c[4], c[6]})), r = Round(std::max({c[0], c[2], c[4], c[6]}));
      const int t = Round(std::min({c[1], c[3], c[5], c[7]})), b = Round(std::max({c[1], c[3], c[5], c[7]}));
      if (m_bounds != nullptr) {
        // A string covers its character cells.
        Extend(l, t, r, b);
      } else if (s.bkMode == OPAQUE) {
        if (layout.ux == 0 || layout.uy == 0) {
          FillBox(l, t, r, b, PixelOf(s.bkColor));
        } else {
          PaintMask(l, t, r + 1, b + 1, PixelOf(s.bkColor), [&](cairo_t* cr) {
            cairo_translate(cr, -0.5, -0.5);
            cairo_move_to(cr, c[0], c[1]);
            for (int i = 1; i < 4; ++i) cairo_line_to(cr, c[2 * i], c[2 * i + 1]);
            cairo_close_path(cr);
            cairo_fill(cr);
          });
        }
      }
      if (m_bounds == nullptr) {
        PaintMask(layout.left, layout.top, layout.right, layout.bottom, PixelOf(s.textColor),
                  [&](cairo_t* cr) { text::Fonts::Draw(cr, layout); });
      }
      if (update) {
        // The new current position, back in logical units.
        const Xf& m = m_total;
        const double det = m.Det();
        if (det != 0) {
          const double x = layout.endX - m.e, y = layout.endY - m.f;
          s.current = Pt{(m.d * x - m.c * y) / det, (-m.b * x + m.a * y) / det};
        }
      }
    }
    s.clip = saved;
  }

  // ---- Windows metafile records -------------------------------------------
  // Parameter i of a record, as a signed 16-bit number.
  static double P(const Record& r, uint64_t i) { return r.I16(6 + 2 * i); }
  static uint32_t P32(const Record& r, uint64_t i) { return r.U32(6 + 2 * i); }

  // A DIB that follows the parameters at `offset`: its header block runs to
  // its bits, which follow the colour table.
  void WmfDib(const Record& r, uint64_t offset, BlitRect to, BlitRect from, bool fromBottom, DWORD rop, UINT usage) {
    if (!r.Has(offset, sizeof(BITMAPINFOHEADER))) return;
    const uint8_t* info = r.Data() + offset;
    BITMAPINFOHEADER h;
    std::memcpy(&h, info, sizeof h);
    if (h.biSize < sizeof(BITMAPINFOHEADER) || !r.Has(offset, h.biSize)) return;
    uint64_t table = 0;
    if (h.biBitCount <= 8) {
      const uint64_t capacity = uint64_t{1} << h.biBitCount;
      table = (h.biClrUsed == 0 || h.biClrUsed > capacity ? capacity : h.biClrUsed) *
              (usage == DIB_PAL_COLORS ? 2 : 4);
    } else if (h.biCompression == BI_BITFIELDS && h.biSize == sizeof(BITMAPINFOHEADER)) {
      table = 12;
    }
    const uint64_t infoBytes = uint64_t{h.biSize} + table;
    if (!r.Has(offset, infoBytes)) return;
    DrawDib(info, static_cast<size_t>(infoBytes), info + infoBytes, static_cast<size_t>(r.Size() - offset - infoBytes),
            usage, to, from, fromBottom, rop);
  }

  // A Windows metafile's shape box as the conversion to an enhanced one
  // records it: ordered, its right and bottom edges one unit in.
  struct Box {
    double l, t, r, b;
  };
  static Box WmfBox(double l, double t, double r, double b) {
    return Box{std::min(l, r), std::min(t, b), std::max(l, r) - 1, std::max(t, b) - 1};
  }

  void PlayWmf(const Record& r) {
    State& s = m_state;
    const uint16_t fn = static_cast<uint16_t>(r.Type());
    // Parameters the function needs, in 16-bit words.
    auto need = [&](uint64_t words) { return r.Has(6, words * 2); };
    std::vector<Pt> pts;
    switch (fn) {
      case META_SETMAPMODE:
        if (need(1)) SetMapMode(static_cast<int>(P(r, 0)));
        break;
      case META_SETWINDOWORG:
        if (need(2)) s.winOrg = Pt{P(r, 1), P(r, 0)}, UpdateTransform();
        break;
      case META_SETWINDOWEXT:
        if (need(2)) SetWindowExt(P(r, 1), P(r, 0));
        break;
      case META_SETVIEWPORTORG:
        if (need(2)) s.vpOrg = Pt{P(r, 1), P(r, 0)}, UpdateTransform();
        break;
      case META_SETVIEWPORTEXT:
        if (need(2)) SetViewportExt(P(r, 1), P(r, 0));
        break;
      case META_OFFSETWINDOWORG:
        if (need(2)) s.winOrg.x += P(r, 1), s.winOrg.y += P(r, 0), UpdateTransform();
        break;
      case META_OFFSETVIEWPORTORG:
        if (need(2)) s.vpOrg.x += P(r, 1), s.vpOrg.y += P(r, 0), UpdateTransform();
        break;
      case META_SCALEWINDOWEXT:
        if (need(4)) ScaleExt(s.winExt, P(r, 3), P(r, 2), P(r, 1), P(r, 0));
        break;
      case META_SCALEVIEWPORTEXT:
        if (need(4)) ScaleExt(s.vpExt, P(r, 3), P(r, 2), P(r, 1), P(r, 0));
        break;
      case META_SAVEDC:
        SaveDc();
        break;
      case META_RESTOREDC:
        if (need(1)) RestoreDc(static_cast<int32_t>(P(r, 0)));
        break;
      case META_SETBKMODE:
        if (need(1)) s.bkMode = static_cast<int>(P(r, 0));
        break;
      case META_SETPOLYFILLMODE:
        if (need(1)) s.fillMode = P(r, 0) == WINDING ? WINDING : ALTERNATE;
        break;
      case META_SETROP2:
        if (need(1)) s.rop2 = static_cast<int>(P(r, 0));
        break;
      case META_SETSTRETCHBLTMODE:
        if (need(1)) s.stretchMode = static_cast<int>(P(r, 0));
        break;
      case META_SETTEXTCOLOR:
        if (need(2)) s.textColor = P32(r, 0);
        break;
      case META_SETBKCOLOR:
        if (need(2)) s.bkColor = P32(r, 0);
        break;
      case META_CREATEPENINDIRECT:
        if (need(5)) {
          Obj o;
          o.type = Obj::kPen;
          o.pen = MakePen(r.U16(6), P(r, 1), P32(r, 3));
          AddWmfObject(o);
        }
        break;
      case META_CREATEBRUSHINDIRECT:
        if (need(3)) {
          Obj o;
          o.type = Obj::kBrush;
          o.brush = MakeBrush(r.U16(6), P32(r, 1));
          AddWmfObject(o);
        }
        break;
      case META_DIBCREATEPATTERNBRUSH:
      case META_CREATEPATTERNBRUSH: {
        Obj o;
        o.type = Obj::kBrush;
        o.brush = BrushDef{BrushDef::kUnsupported, 0};
        AddWmfObject(o);
        break;
      }
      case META_CREATEFONTINDIRECT: {
        LOGFONTW font;
        if (!text::ReadLogFont16(r.Data() + 6, r.Size() - 6, font)) {
          m_malformed = true;
          break;
        }
        Obj o;
        o.font = text::FontObject::Create(m_gdi, font);
        o.type = o.font != nullptr ? Obj::kFont : Obj::kOther;
        AddWmfObject(o);
        break;
      }
      case META_SETTEXTALIGN:
        if (need(1)) s.text.align = r.U16(6);
        break;
      case META_SETTEXTCHAREXTRA:
        if (need(1)) s.text.charExtra = P(r, 0);
        break;
      case META_SETTEXTJUSTIFICATION:
        if (need(2)) s.text.breakCount = static_cast<int>(P(r, 0)), s.text.breakExtra = P(r, 1);
        break;
      case META_TEXTOUT:
      case META_EXTTEXTOUT: {
        text::TextRun run;
        const bool parsed = fn == META_TEXTOUT ? text::ParseWmfTextOut(r, CurrentFont(), run)
                                               : text::ParseWmfExtTextOut(r, CurrentFont(), run);
        if (!parsed) {
          m_malformed = true;
          break;
        }
        DrawText(run);
        break;
      }
      case META_CREATEPALETTE:
      case META_CREATEREGION: {
        Obj o;
        o.type = Obj::kOther;
        AddWmfObject(o);
        break;
      }
      case META_SELECTOBJECT:
        if (need(1) && r.U16(6) < m_objects.size()) Select(m_objects[r.U16(6)]);
        break;
      case META_DELETEOBJECT:
        if (need(1) && r.U16(6) < m_objects.size()) m_objects[r.U16(6)] = Obj{};
        break;
      case META_MOVETO:
        if (need(2)) s.current = Pt{P(r, 1), P(r, 0)};
        break;
      case META_LINETO:
        if (need(2)) {
          const Pt to{P(r, 1), P(r, 0)};
          Polyline({s.current, to});
          s.current = to;
        }
        break;
      case META_SETPIXEL:
        if (need(4) && CanDraw()) {
          const IPt p = ToDevice(Pt{P(r, 3), P(r, 2)});
          Plot(p.x, p.y, PixelOf(P32(r, 0)));
        }
        break;
      case META_POLYGON:
      case META_POLYLINE:
        if (need(1) && Points(r, 8, r.U16(6), 4, [&](uint64_t o) { return Pt{double(r.I16(o)), double(r.I16(o + 2))}; }, pts)) {
          if (fn == META_POLYGON) {
            if (pts.size() >= 2) Polygons({pts});
          } else {
            Polyline(pts);
          }
        }
        break;
      case META_POLYPOLYGON:
        if (need(1)) {
          const uint64_t polys = r.U16(6);
          if (!r.HasArray(8, polys, 2)) break;
          std::vector<std::vector<Pt>> list;
          uint64_t at = 8 + polys * 2;
          for (uint64_t i = 0; i < polys; ++i) {
            if (!Points(r, at, r.U16(8 + i * 2), 4, [&](uint64_t o) { return Pt{double(r.I16(o)), double(r.I16(o + 2))}; }, pts))
              break;
            list.push_back(pts);
            at += uint64_t{r.U16(8 + i * 2)} * 4;
          }
          Polygons(list);
        }
        break;
      case META_RECTANGLE:
        if (need(4)) {
          const Box b = WmfBox(P(r, 3), P(r, 2), P(r, 1), P(r, 0));
          RectangleShape(b.l, b.t, b.r, b.b, true);
        }
        break;
      case META_ROUNDRECT:
        if (need(6)) {
          const Box b = WmfBox(P(r, 5), P(r, 4), P(r, 3), P(r, 2));
          RoundRectShape(b.l, b.t, b.r, b.b, P(r, 1), P(r, 0), true);
        }
        break;
      case META_ELLIPSE:
        if (need(4)) {
          const Box b = WmfBox(P(r, 3), P(r, 2), P(r, 1), P(r, 0));
          ArcShape(ArcKind::kEllipse, b.l, b.t, b.r, b.b, Pt{}, Pt{}, true);
        }
        break;
      case META_ARC:
      case META_CHORD:
      case META_PIE:
        if (need(8)) {
          const ArcKind kind = fn == META_CHORD ? ArcKind::kChord : fn == META_PIE ? ArcKind::kPie : ArcKind::kArc;
          const Box b = WmfBox(P(r, 7), P(r, 6), P(r, 5), P(r, 4));
          ArcShape(kind, b.l, b.t, b.r, b.b, Pt{P(r, 3), P(r, 2)}, Pt{P(r, 1), P(r, 0)}, true);
        }
        break;
      case META_INTERSECTCLIPRECT:
        if (need(4)) IntersectClip(P(r, 3), P(r, 2), P(r, 1), P(r, 0));
        break;
      case META_PATBLT:
        if (need(6)) PatternBlit(DeviceRect(P(r, 5), P(r, 4), P(r, 3), P(r, 2)), P32(r, 0));
        break;
      case META_STRETCHDIB:
        if (need(11)) {
          WmfDib(r, 28, DeviceRect(P(r, 10), P(r, 9), P(r, 8), P(r, 7)),
                 BlitRect{int(P(r, 6)), int(P(r, 5)), int(P(r, 4)), int(P(r, 3))}, true, P32(r, 0), r.U16(10));
        }
        break;
      case META_DIBSTRETCHBLT:
        if (r.Size() == 6 + 2 * 11) {
          PatternBlit(DeviceRect(P(r, 10), P(r, 9), P(r, 8), P(r, 7)), P32(r, 0));
        } else if (need(10)) {
          WmfDib(r, 26, DeviceRect(P(r, 9), P(r, 8), P(r, 7), P(r, 6)),
                 BlitRect{int(P(r, 5)), int(P(r, 4)), int(P(r, 3)), int(P(r, 2))}, false, P32(r, 0), DIB_RGB_COLORS);
        }
        break;
      case META_DIBBITBLT:
        if (r.Size() == 6 + 2 * 9) {
          PatternBlit(DeviceRect(P(r, 8), P(r, 7), P(r, 6), P(r, 5)), P32(r, 0));
        } else if (need(8)) {
          const BlitRect to = DeviceRect(P(r, 7), P(r, 6), P(r, 5), P(r, 4));
          WmfDib(r, 22, to, BlitRect{int(P(r, 3)), int(P(r, 2)), int(P(r, 5)), int(P(r, 4))}, false, P32(r, 0),
                 DIB_RGB_COLORS);
        }
        break;
      default:
        break;  // not drawn (regions, palettes, escapes)
    }
  }

  Lock& m_gdi;
  Dc& m_dc;
  Surface& m_target;
  Clip* m_bounds = nullptr;
  bool m_windows = false;
  Pt m_refPixels, m_refMm;
  Xf m_base;   // reference pixels to the target rectangle
  Xf m_total;  // logical units to device pixels
  State m_state;
  std::vector<State> m_saved;
  std::vector<Figure> m_path;
  bool m_figureOpen = false;
  std::vector<Obj> m_objects;
  text::Fonts m_fonts;
  bool m_malformed = false;  // a record reached outside itself: playing stops
};

}  // namespace

bool MeasureWindowsMetafile(Lock& gdi, const EnhMetaFile& metafile, RECT& bounds) {
  MemoryDc dc;
  Surface none;
  Clip covered;
  const RECT device{0, 0, metafile.header.szlDevice.cx, metafile.header.szlDevice.cy};
  Player player(gdi, dc, none, metafile, device, &covered);
  mf::WalkWmf(metafile.bytes.data(), metafile.bytes.size(), player);
  if (covered.Empty()) return false;
  bounds = RECT{covered.left, covered.top, covered.right - 1, covered.bottom - 1};
  return true;
}

bool PlayMetafile(Lock& gdi, Dc& dc, Surface& target, const EnhMetaFile& metafile, const RECT& rect) {
  Player player(gdi, dc, target, metafile, rect);
  const uint8_t* data = metafile.bytes.data();
  const size_t size = metafile.bytes.size();
  const mf::WalkEnd end = metafile.windows ? mf::WalkWmf(data, size, player) : mf::WalkEmf(data, size, player);
  return end == mf::WalkEnd::kEnd;
}

}  // namespace pxv::gdi
