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
// antialiasing into a one-bit mask that is then painted with the pen or the
// brush (a colour or a pattern, through the binary raster operation; see
// MetafilePaint.h), so every depth of surface gets exact colours and the
// fourth byte of a 32-bit pixel stays 0. Ellipses, rounded rectangles,
// arcs, chords and pies with a thin pen (or, for the first two, none) on an
// unrotated device are stepped row by row as GDI steps them
// (MetafileCurves.h) rather than flattened.
//
// Paths gather the outlines of the lines and shapes drawn between their
// brackets, in device pixels, and fill or stroke them as the shapes are.
// Clipping is a region of device pixels (MetafileClip.h): the surface, the
// meta region and the clip region together; every pixel written is tested
// against it. Text is laid out by MetafileText and its glyphs go through
// the same one-bit mask.
#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "platform/Bitmaps.h"
#include "platform/Blit.h"
#include "platform/Metafile.h"
#include "platform/MetafileClip.h"
#include "platform/MetafileCurves.h"
#include "platform/MetafilePaint.h"
#include "platform/MetafilePens.h"
#include "platform/MetafileRecords.h"
#include "platform/MetafileText.h"

namespace pxv::gdi {
namespace {

using mf::Record;

constexpr double kPi = 3.14159265358979323846;
// DIBColors of enhanced metafiles beyond DIB_RGB_COLORS and DIB_PAL_COLORS:
// the bitmap has no colour table.
constexpr uint32_t kDibPalIndices = 2;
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
  PenDef() = default;
  PenDef(UINT s, double w, COLORREF c) : style(s), width(w), color(c) {}
  UINT style = PS_SOLID;
  double width = 0;  // logical units; 0 and 1 are one pixel whatever the scale
  COLORREF color = RGB(0, 0, 0);
  bool Null() const { return (style & PS_STYLE_MASK) == PS_NULL; }
  std::vector<uint32_t> user;  // a user style's entries
  bool Geometric() const { return (style & PS_TYPE_MASK) == PS_GEOMETRIC; }
};
struct BrushDef {
  enum Kind { kSolid, kNull, kUnsupported, kPattern };
  BrushDef() = default;
  BrushDef(Kind k, COLORREF c, std::shared_ptr<const BrushPattern> p = nullptr)
      : kind(k), color(c), pattern(std::move(p)) {}
  Kind kind = kSolid;
  COLORREF color = RGB(255, 255, 255);
  std::shared_ptr<const BrushPattern> pattern;  // kPattern: hatches and bitmaps
};
struct Obj {
  enum Type { kNone, kPen, kBrush, kFont, kOther, kRegion } type = kNone;
  PenDef pen;
  BrushDef brush;
  std::shared_ptr<text::FontObject> font;
  HGDIOBJ handle = nullptr;  // brushes: their object in the GDI table
  HGDIOBJ region = nullptr;  // a RegionObject in the table, in the record's units
};

using Clip = mf::Box;
using mf::Intersect;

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
  IPt brushOrg;  // device pixels
  mf::Region clip;  // where drawing reaches: the surface, meta and clip regions together
  bool inPath = false;
  // The clip and meta regions in device pixels; without one, nothing is cut.
  bool hasClipRgn = false, hasMetaRgn = false;
  mf::Region clipRgn, metaRgn;
  double miterLimit = 10;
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
    m_whole = Clip{0, 0, target.width, target.height};
    if (bounds != nullptr) {
      const int far = static_cast<int>(kCoordLimit);
      m_whole = Clip{-far, -far, far, far};
    }
    m_state.clip = mf::Region(m_whole);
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

  ~Player() override {
    for (Obj& o : m_objects) Release(o);
  }
  Player(const Player&) = delete;
  Player& operator=(const Player&) = delete;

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
  bool CanDraw() const { return !m_state.inPath && !m_state.clip.Empty(); }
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
  // What the pen, the brush or one colour paints, through the ROP2;
  // `dx`, `dy` move a pattern for a surface whose origin is moved.
  PaintSource ColorPaint(COLORREF color) const {
    if (m_bounds != nullptr) return PaintSource{};
    return PaintSource::Solid(m_target, PixelOf(color), m_state.rop2);
  }
  PaintSource PenPaint() const { return ColorPaint(m_state.pen.color); }
  // Text and its background are copied whatever the binary raster operation.
  PaintSource TextPaint(COLORREF color) const {
    if (m_bounds != nullptr) return PaintSource{};
    return PaintSource::Solid(m_target, PixelOf(color), R2_COPYPEN);
  }
  bool BrushPaints() const {
    const BrushDef& b = m_state.brush;
    return b.kind == BrushDef::kSolid || (b.kind == BrushDef::kPattern && b.pattern != nullptr);
  }
  PaintSource BrushPaint(int dx = 0, int dy = 0) const {
    const BrushDef& b = m_state.brush;
    if (m_bounds != nullptr || b.kind != BrushDef::kPattern || b.pattern == nullptr) return ColorPaint(b.color);
    PatternColors colors;
    colors.brush = ResolveColor(m_gdi, m_dc, b.color);
    colors.text = ResolveColor(m_gdi, m_dc, m_state.textColor);
    colors.background = ResolveColor(m_gdi, m_dc, m_state.bkColor);
    colors.transparent = m_state.bkMode == TRANSPARENT;
    // A pattern's tile is made once for its colours, however many shapes
    // use it: a large bitmap brush costs its size once, not a shape.
    PatternCache& c = m_patternCache;
    if (c.pattern != b.pattern || !(c.colors.brush == colors.brush) || !(c.colors.text == colors.text) ||
        !(c.colors.background == colors.background) || c.colors.transparent != colors.transparent) {
      c.paint = PaintSource::Pattern(m_target, *b.pattern, colors, 0, 0, R2_COPYPEN);
      c.pattern = b.pattern;
      c.colors = colors;
    }
    return c.paint.Placed(m_state.brushOrg.x + dx, m_state.brushOrg.y + dy, m_state.rop2);
  }
  struct PatternCache {
    std::shared_ptr<const BrushPattern> pattern;
    PatternColors colors;
    PaintSource paint;
  };
  mutable PatternCache m_patternCache;
  void Plot(int x, int y, const PaintSource& paint) {
    if (m_bounds != nullptr) return Extend(x, y, x + 1, y + 1);
    if (m_state.clip.Contains(x, y)) paint.Pixel(m_target, x, y);
  }
  void FillBox(int l, int t, int r, int b, const PaintSource& paint) {
    if (m_bounds != nullptr) return Extend(l, t, r, b);
    const Clip c = Intersect(ClipBox(), Clip{l, t, r, b});
    if (m_state.clip.IsBox()) {
      for (int y = c.top; y < c.bottom; ++y) paint.Span(m_target, y, c.left, c.right);
    } else {
      for (int y = c.top; y < c.bottom; ++y)
        for (int x = c.left; x < c.right; ++x)
          if (m_state.clip.Contains(x, y)) paint.Pixel(m_target, x, y);
    }
  }

  // A one-pixel line from a to b without b, stepped as Bresenham's.
  void Line(IPt a, IPt b, const PaintSource& value) {
    if (m_bounds != nullptr) {
      return Extend(std::min(a.x, b.x), std::min(a.y, b.y), std::max(a.x, b.x) + 1, std::max(a.y, b.y) + 1);
    }
    int64_t x0 = a.x, y0 = a.y, x1 = b.x, y1 = b.y;
    const Clip c = ClipBox();
    // Lines reaching far outside are cut to the clip box (with a margin)
    // first, so that a huge coordinate costs no more than the picture.
    // The dashes move on over the pixels cut away as if they were stepped:
    // those before the part kept at once, `after` once it is drawn.
    const int64_t margin = 2;
    const int64_t span = std::max(std::llabs(x1 - x0), std::llabs(y1 - y0));
    int64_t after = 0;
    if (span > 4 * (int64_t{c.right - c.left} + (c.bottom - c.top)) + 64) {
      double t0, t1;
      const double dx = double(x1 - x0), dy = double(y1 - y0);
      if (!mf::PartInBox(double(x0), double(y0), double(x1), double(y1), double(c.left - margin),
                         double(c.top - margin), double(c.right + margin), double(c.bottom + margin), t0, t1)) {
        m_dash.Skip(static_cast<uint64_t>(span));
        return;
      }
      const int64_t nx0 = std::llround(x0 + t0 * dx), ny0 = std::llround(y0 + t0 * dy);
      const int64_t nx1 = std::llround(x0 + t1 * dx), ny1 = std::llround(y0 + t1 * dy);
      const int64_t before = std::max(std::llabs(nx0 - x0), std::llabs(ny0 - y0));
      const int64_t kept = std::max(std::llabs(nx1 - nx0), std::llabs(ny1 - ny0));
      m_dash.Skip(static_cast<uint64_t>(before));
      after = std::max<int64_t>(0, span - before - kept);
      x0 = nx0, y0 = ny0, x1 = nx1, y1 = ny1;
    }
    const int64_t dx = std::llabs(x1 - x0), dy = std::llabs(y1 - y0);
    // Every pixel of a line lies between its ends, so a line with both
    // ends on one side of the clip box paints nothing: only the dashes move
    // on, by the pixels it steps.
    if ((x0 < c.left && x1 < c.left) || (x0 >= c.right && x1 >= c.right) || (y0 < c.top && y1 < c.top) ||
        (y0 >= c.bottom && y1 >= c.bottom)) {
      m_dash.Skip(static_cast<uint64_t>(std::max(dx, dy) + after));
      return;
    }
    const int sx = x0 < x1 ? 1 : -1, sy = y0 < y1 ? 1 : -1;
    // The error is kept doubled, so that a line passing exactly between
    // two pixels is seen: GDI then takes the upper one on a flat line and
    // the left one on a steep line, the same pixels whichever way the line
    // is drawn.
    if (dx >= dy) {
      int64_t err = dx;
      const int64_t tie = sy < 0 ? 1 : 0;
      int64_t y = y0;
      for (int64_t x = x0, i = 0; i < dx; ++i, x += sx) {
        Dot(static_cast<int>(x), static_cast<int>(y), value);
        err -= 2 * dy;
        if (err < tie) {
          y += sy;
          err += 2 * dx;
        }
      }
    } else {
      int64_t err = dy;
      const int64_t tie = sx < 0 ? 1 : 0;
      int64_t x = x0;
      for (int64_t y = y0, i = 0; i < dy; ++i, y += sy) {
        Dot(static_cast<int>(x), static_cast<int>(y), value);
        err -= 2 * dx;
        if (err < tie) {
          x += sx;
          err += 2 * dy;
        }
      }
    }
    m_dash.Skip(static_cast<uint64_t>(after));
  }

  // Paints the pixels a cairo path covers (built by `path` in device
  // pixels, pixel centres at whole numbers) inside the box and the clip.
  template <class Path>
  void PaintMask(int l, int t, int r, int b, const PaintSource& paint, Path&& path) {
    if (m_bounds != nullptr) return Extend(l, t, r, b);
    const Clip box = Intersect(ClipBox(), Clip{l, t, r, b});
    if (box.Empty()) return;
    mf::WithCoverage(box, path,
                     [&](const unsigned char* data, int stride) { PaintCoverage(box, data, stride, paint); });
  }
  // Paints the pixels of the box whose bits are set (rows of `stride`
  // bytes, the lowest bit of each 32-bit word leftmost) inside the clip.
  void PaintCoverage(const Clip& box, const unsigned char* data, int stride, const PaintSource& paint) {
    const int w = box.right - box.left, h = box.bottom - box.top;
    if (m_state.clip.IsBox()) return paint.Mask(m_target, box.left, box.top, w, h, data, stride);
    for (int y = 0; y < h; ++y) {
      const uint32_t* row = reinterpret_cast<const uint32_t*>(data + static_cast<size_t>(y) * stride);
      for (int x = 0; x < w; ++x) {
        if (((row[x >> 5] >> (x & 31)) & 1u) && m_state.clip.Contains(box.left + x, box.top + y))
          paint.Pixel(m_target, box.left + x, box.top + y);
      }
    }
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
    if (!BrushPaints() || !CanDraw()) return;
    int l, t, r, b;
    Bounds(polys, l, t, r, b);
    if (l > r) return;
    PaintMask(l, t, r + 1, b + 1, BrushPaint(), [&](cairo_t* cr) { TracePolygons(cr, polys, fillMode); });
  }
  static void TracePolygons(cairo_t* cr, const std::vector<std::vector<IPt>>& polys, int fillMode) {
    cairo_set_fill_rule(cr, fillMode == WINDING ? CAIRO_FILL_RULE_WINDING : CAIRO_FILL_RULE_EVEN_ODD);
    for (const auto& poly : polys) {
      if (poly.size() < 2) continue;
      cairo_move_to(cr, poly[0].x, poly[0].y);
      for (size_t i = 1; i < poly.size(); ++i) cairo_line_to(cr, poly[i].x, poly[i].y);
      cairo_close_path(cr);
    }
    cairo_fill(cr);
  }

  double PenPixels() const {
    if (!(m_state.pen.width > 1)) return 1;
    const double w = m_state.pen.width * Scale();
    // A pen wider than any device covers all of it; a scale that is not a
    // number draws thin.
    return w == w ? std::min(w, kCoordLimit) : 1;
  }

  // Wide outlines taller than this are stroked by cairo instead.
  static constexpr int64_t kMaxOutlineRows = 1 << 16;
  static constexpr size_t kMaxDashes = 1 << 16;  // more dashes than this in a line: stroked by cairo
  // Rows and pixels a line's dashes may have looked at when they are
  // worked out pixel by pixel (some half a second): a pen wider than the
  // picture across all of it takes one look per pixel for each segment.
  static constexpr uint64_t kMaxDashLooks = uint64_t{1} << 24;
  // Round-ended dashes to stroke times the square root of their width
  // (cairo's round ends have corners in proportion to it) above which they
  // are worked out pixel by pixel instead: a thousand dashes a million
  // pixels wide.
  static constexpr double kMaxRoundDashCost = 1 << 20;
  // How far cairo's own curves may stray from the true ones, in pixels (its
  // default tolerance).
  static constexpr double kCairoTolerance = 0.1;
  // `straight`: the points are the corners of straight lines, whose wide
  // outline is built as GDI builds it; the points of a flattened curve are
  // stroked as the curve (cairo), which follows it more closely.
  void StrokePolyline(const std::vector<IPt>& pts, bool closed, bool straight = true) {
    if (m_state.pen.Null() || !CanDraw() || pts.empty()) return;
    const PaintSource value = PenPaint();
    const double width = PenPixels();
    if (width <= 1.5) {
      StartDashes();
      for (size_t i = 1; i < pts.size(); ++i) Line(pts[i - 1], pts[i], value);
      if (closed && pts.size() > 1) Line(pts.back(), pts.front(), value);
      m_dash = mf::DashSteps();
      return;
    }
    std::vector<std::vector<IPt>> one(1, pts);
    int l, t, r, b;
    Bounds(one, l, t, r, b);
    const int grow = PenReach(width);
    if (straight && WideOutlined(pts, closed, width, l - grow, t - grow, r + grow + 1, b + grow + 1, value)) return;
    // A dashed line too large to outline is stroked as the dashes that can
    // show, each as a line of its own, when there are few enough of them;
    // so is a curve with more dashes along it than cairo can dash in time
    // (cairo walks every dash of the whole curve, wherever it lies).
    // Dashes too many for that, and round-ended ones that would cost cairo
    // a polygon of many corners each, are worked out pixel by pixel.
    std::vector<std::vector<mf::WidePoint>> pieces;
    const std::vector<double> dashes = PenDashes(width);
    const std::vector<mf::WidePoint> points = dashes.empty() ? std::vector<mf::WidePoint>{} : Wide(pts);
    const bool many = !dashes.empty() && m_bounds == nullptr &&
                      (straight || !(mf::DashesAlong(points, closed, dashes) <= double(kMaxDashes)));
    const bool cut = many && DashesInView(points, closed, width, dashes, pieces, kCairoTolerance);
    const UINT ends = m_state.pen.style & PS_ENDCAP_MASK;  // round unless flat or square, as cairo has them
    const bool heavy = cut && ends != PS_ENDCAP_FLAT && ends != PS_ENDCAP_SQUARE &&
                       double(pieces.size()) * std::sqrt(width) > kMaxRoundDashCost;
    if (many && (!cut || heavy))
      return PaintDashes(points, closed, width, dashes, Clip{l - grow, t - grow, r + grow + 1, b + grow + 1}, value);
    PaintMask(l - grow, t - grow, r + grow + 1, b + grow + 1, value, [&](cairo_t* cr) {
      PenShape(cr, width);
      if (cut) {
        cairo_set_dash(cr, nullptr, 0, 0);
        for (const auto& piece : pieces) {
          cairo_move_to(cr, piece[0].x, piece[0].y);
          for (size_t i = 1; i < piece.size(); ++i) cairo_line_to(cr, piece[i].x, piece[i].y);
        }
      } else {
        cairo_move_to(cr, pts[0].x, pts[0].y);
        for (size_t i = 1; i < pts.size(); ++i) cairo_line_to(cr, pts[i].x, pts[i].y);
        if (closed) cairo_close_path(cr);
      }
      cairo_stroke(cr);
    });
  }

  // A wide line's dashes as mf::DashCoverage works them out, inside the
  // box the line can reach and the clip.
  void PaintDashes(const std::vector<mf::WidePoint>& points, bool closed, double width,
                   const std::vector<double>& dashes, const Clip& reach, const PaintSource& value) {
    const Clip box = Intersect(ClipBox(), reach);
    if (box.Empty()) return;
    std::vector<uint32_t> bits;
    try {
      // A line that would take longer than kMaxDashLooks is left out, as
      // one that cairo has not the memory to draw.
      const UINT style = m_state.pen.style;
      if (!mf::DashCoverage(points, closed, dashes, width, style & PS_ENDCAP_MASK, style & PS_JOIN_MASK,
                            m_state.miterLimit, box.left, box.top, box.right - box.left, box.bottom - box.top,
                            kMaxDashLooks, bits))
        return;
    } catch (const std::bad_alloc&) {
      return;
    }
    const int stride = static_cast<int>((box.right - box.left + 31) / 32 * 4);
    PaintCoverage(box, reinterpret_cast<const unsigned char*>(bits.data()), stride, value);
  }

  static std::vector<mf::WidePoint> Wide(const std::vector<IPt>& pts) {
    std::vector<mf::WidePoint> out;
    out.reserve(pts.size());
    for (IPt p : pts) out.push_back(mf::WidePoint{p.x, p.y});
    return out;
  }

  // The geometric pen's dashes at `width` pixels; none for a solid pen.
  std::vector<double> PenDashes(double width) const {
    const PenDef& pen = m_state.pen;
    return pen.Geometric() ? mf::GeometricDashes(pen.style, pen.user, width, Scale()) : std::vector<double>{};
  }

  // The dashes of a wide line that can reach the clip box (see
  // mf::DashPieces): those within the pen's reach of it, the ends cut at the
  // window lying further out than the pen reaches. Square ends close every
  // gap well shorter than the pen is wide, so such gaps do not part the
  // dashes of a segment. Round ends leave a notch in the line's edge at
  // each gap; with a `tolerance` above zero, gaps whose notch is no deeper
  // than that many pixels do not part the dashes either. False when there
  // would be too many.
  bool DashesInView(const std::vector<mf::WidePoint>& points, bool closed, double width,
                    const std::vector<double>& dashes, std::vector<std::vector<mf::WidePoint>>& pieces,
                    double tolerance = 0) const {
    const int64_t margin = int64_t{PenReach(width)} + 2;
    const Clip shown = ClipBox();
    const auto edge = [](int64_t v) { return static_cast<int>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); };
    const mf::DashWindow window{edge(shown.left - margin), edge(shown.top - margin),
                                edge(int64_t{shown.right} + margin), edge(int64_t{shown.bottom} + margin)};
    const UINT ends = m_state.pen.style & PS_ENDCAP_MASK;
    // The notch of a gap g between round ends of radius r is
    // r - sqrt(r^2 - g^2 / 4) deep.
    const double r = width / 2, notch = std::min(tolerance, r);
    const double bridge = ends == PS_ENDCAP_SQUARE  ? width - 2
                          : ends == PS_ENDCAP_ROUND ? 2 * std::sqrt(2 * r * notch - notch * notch)
                                                    : 0;
    return mf::DashPieces(points, closed, dashes, kMaxDashes, pieces, m_bounds != nullptr ? nullptr : &window, bridge);
  }

  // A wide line as GDI outlines it (see mf::WideLine), its dashes as well,
  // painted once per pixel whatever the raster operation; false for lines
  // without length, outlines too large to list row by row and dashed lines
  // with too many dashes in view, which cairo strokes.
  bool WideOutlined(const std::vector<IPt>& pts, bool closed, double width, int l, int t, int r, int b,
                    const PaintSource& value) {
    const PenDef& pen = m_state.pen;
    UINT ends = PS_ENDCAP_ROUND, joins = PS_JOIN_ROUND;
    const std::vector<double> dashes = PenDashes(width);
    if (pen.Geometric()) ends = pen.style & PS_ENDCAP_MASK, joins = pen.style & PS_JOIN_MASK;
    const int pixels = static_cast<int>(std::lround(width));
    if (pixels > curves::kMaxSteppedSize) return false;
    mf::WideOutline outline;
    const std::vector<mf::WidePoint> points = Wide(pts);
    if (dashes.empty()) {
      if (int64_t{b} - t > kMaxOutlineRows) return false;
      if (!mf::WideLine(points, closed, pixels, ends, joins, m_state.miterLimit, outline)) return false;
    } else {
      // Only the dashes that can reach the clip box are made: those of a
      // line far longer than the picture would be more than can be listed.
      const int64_t reach = PenReach(width);
      std::vector<std::vector<mf::WidePoint>> pieces;
      if (!DashesInView(points, closed, width, dashes, pieces)) return false;
      int64_t top = INT64_MAX, bottom = INT64_MIN;
      for (const auto& piece : pieces)
        for (mf::WidePoint p : piece) top = std::min<int64_t>(top, p.y), bottom = std::max<int64_t>(bottom, p.y);
      if (!pieces.empty() && bottom - top + 2 * reach + 1 > kMaxOutlineRows) return false;
      for (const auto& piece : pieces) mf::WideLine(piece, false, pixels, ends, joins, m_state.miterLimit, outline);
    }
    if (m_bounds != nullptr) return Extend(l, t, r, b), true;
    // Only the rows the clip box shows are worked out.
    const Clip shown = ClipBox();
    t = std::max(t, shown.top), b = std::min(b, shown.bottom);
    if (t >= b) return true;
    // Every piece's runs, joined row by row before painting so that none is
    // painted twice.
    std::vector<curves::Run> runs;
    auto add = [&](int y, int left, int right) {
      if (y >= t && y < b && left <= right) runs.push_back(curves::Run{y, left, right});
    };
    std::vector<curves::Pixel> corners;
    for (const auto& poly : outline.polygons) {
      corners.clear();
      for (mf::WidePoint p : poly) corners.push_back(curves::Pixel{p.x, p.y});
      for (const curves::Run& run : curves::InsidePolygon(corners, t, b)) add(run.y, run.left, run.right);
    }
    if (!outline.dots.empty()) {
      const std::vector<curves::Span> dot = curves::EllipseSpans(pixels, pixels);
      const int64_t count = static_cast<int64_t>(dot.size());
      for (const mf::WidePoint& d : outline.dots) {
        const int L = d.x - pixels / 2, T = d.y - pixels / 2;
        const int64_t from = std::max<int64_t>(0, int64_t{t} - T), to = std::min<int64_t>(count, int64_t{b} - T);
        for (int64_t i = from; i < to; ++i)
          if (!dot[i].Empty()) add(T + static_cast<int>(i), L + dot[i].left, L + dot[i].right);
      }
    }
    if (runs.empty()) return true;
    // Placed row after row (counted first), then each row's few runs sorted
    // along it and joined.
    const size_t rows = static_cast<size_t>(b - t);
    std::vector<size_t> start(rows + 1, 0);
    for (const curves::Run& run : runs) ++start[static_cast<size_t>(run.y - t) + 1];
    for (size_t row = 0; row < rows; ++row) start[row + 1] += start[row];
    std::vector<curves::Run> placed(runs.size());
    std::vector<size_t> fill(start.begin(), start.end() - 1);
    for (const curves::Run& run : runs) placed[fill[static_cast<size_t>(run.y - t)]++] = run;
    for (size_t row = 0; row < rows; ++row) {
      curves::Run* first = placed.data() + start[row];
      curves::Run* last = placed.data() + start[row + 1];
      if (first == last) continue;
      std::sort(first, last, [](const curves::Run& x, const curves::Run& y) { return x.left < y.left; });
      curves::Run run = *first;
      for (const curves::Run* r = first + 1;; ++r) {
        if (r != last && r->left <= run.right + 1) {
          run.right = std::max(run.right, r->right);
          continue;
        }
        FillBox(run.left, run.y, run.right + 1, run.y + 1, value);
        if (r == last) break;
        run = *r;
      }
    }
    return true;
  }

  // ---- pen styles ----------------------------------------------------------
  // A one-pixel line's pixel: a dash's in the pen's colour, a gap's in the
  // background colour when the background is opaque.
  void Dot(int x, int y, const PaintSource& value) {
    if (m_dash.Solid() || m_dash.Next()) return Plot(x, y, value);
    if (m_state.bkMode == OPAQUE && mf::GapsTakeBackground(m_state.pen.style)) Plot(x, y, m_gap);
  }
  // The dashes of the selected pen, from the start of a line or polyline.
  void StartDashes() {
    const PenDef& pen = m_state.pen;
    m_dash = mf::DashSteps(pen.Geometric() ? mf::GeometricDashes(pen.style, pen.user, 1, Scale())
                                           : mf::CosmeticDashes(pen.style, pen.user));
    if (!m_dash.Solid()) m_gap = ColorPaint(m_state.bkColor);
  }
  // A wide pen's width, ends, joins and dashes. Pens made by CreatePen end
  // and join round and are solid.
  void PenShape(cairo_t* cr, double width) const {
    const PenDef& pen = m_state.pen;
    cairo_set_line_width(cr, width);
    cairo_line_cap_t cap = CAIRO_LINE_CAP_ROUND;
    cairo_line_join_t join = CAIRO_LINE_JOIN_ROUND;
    if (pen.Geometric()) {
      const UINT ends = pen.style & PS_ENDCAP_MASK, joins = pen.style & PS_JOIN_MASK;
      if (ends == PS_ENDCAP_SQUARE) cap = CAIRO_LINE_CAP_SQUARE;
      if (ends == PS_ENDCAP_FLAT) cap = CAIRO_LINE_CAP_BUTT;
      if (joins == PS_JOIN_BEVEL) join = CAIRO_LINE_JOIN_BEVEL;
      if (joins == PS_JOIN_MITER) join = CAIRO_LINE_JOIN_MITER;
      cairo_set_miter_limit(cr, m_state.miterLimit);
      const std::vector<double> dashes = mf::GeometricDashes(pen.style, pen.user, width, Scale());
      if (!dashes.empty()) cairo_set_dash(cr, dashes.data(), static_cast<int>(dashes.size()), 0);
    }
    cairo_set_line_cap(cr, cap);
    cairo_set_line_join(cr, join);
  }
  // How far outside its points a wide stroke may reach, in pixels.
  int PenReach(double width) const {
    double reach = width / 2;
    const PenDef& pen = m_state.pen;
    if (pen.Geometric() && (pen.style & PS_JOIN_MASK) == PS_JOIN_MITER) reach *= std::max(1.0, m_state.miterLimit);
    if (pen.Geometric() && (pen.style & PS_ENDCAP_MASK) == PS_ENDCAP_SQUARE) reach *= 1.5;
    return static_cast<int>(std::min(std::ceil(reach), double(1 << 20))) + 1;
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
  void PathAdd(const std::vector<IPt>& pts, bool closed, bool curved = false) {
    if (pts.empty()) return;
    m_pathCurved = m_pathCurved || curved;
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
    m_widened = false;
    m_pathCurved = false;
  }
  void PaintPath(bool fill, bool stroke) {
    if (m_widened) return PaintWidened(fill, stroke);
    if (fill) {
      std::vector<std::vector<IPt>> polys;
      for (const Figure& f : m_path) polys.push_back(f.points);
      FillPolygons(polys, m_state.fillMode);
    }
    if (stroke) {
      for (const Figure& f : m_path) StrokePolyline(f.points, f.closed, !m_pathCurved);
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
    if (BrushPaints() && CanDraw()) {
      FillBox(L, T, R - 1, B - 1, BrushPaint());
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

  // Shapes GDI steps itself (ellipses and rounded rectangles with a thin pen
  // or none, on an unrotated device) are painted from their rows: the
  // outline where a row touches the outside, the brush inside.
  bool Stepped(int width, int height) const {
    return !m_state.inPath && Axial() && (m_state.pen.Null() || PenPixels() <= 1.5) &&
           width <= curves::kMaxSteppedSize && height <= curves::kMaxSteppedSize;
  }
  void PaintSpans(int L, int T, const std::vector<curves::Span>& rows) {
    if (!CanDraw()) return;
    const bool fill = BrushPaints(), pen = !m_state.pen.Null();
    const PaintSource brush = fill ? BrushPaint() : PaintSource{};
    const PaintSource ink = pen ? PenPaint() : PaintSource{};
    const std::vector<curves::Span> inside = pen ? curves::InsideSpans(rows) : rows;
    for (size_t i = 0; i < rows.size(); ++i) {
      const curves::Span& s = rows[i];
      const curves::Span& in = inside[i];
      if (s.Empty()) continue;
      const int y = T + static_cast<int>(i);
      if (fill && !in.Empty()) FillBox(L + in.left, y, L + in.right + 1, y + 1, brush);
      if (!pen) continue;
      if (in.Empty()) {
        FillBox(L + s.left, y, L + s.right + 1, y + 1, ink);
      } else {
        FillBox(L + s.left, y, L + in.left, y + 1, ink);
        FillBox(L + in.right + 1, y, L + s.right + 1, y + 1, ink);
      }
    }
  }
  // A shape whose played box is two pixels or less across is drawn as the
  // rectangle of its recorded box instead (a pen's outline and the brush
  // inside; without a pen, one pixel smaller), as GDI plays it back.
  void SteppedShape(int L, int T, int width, int height, const std::vector<curves::Span>& rows) {
    if (width <= 2 || height <= 2) return BoxShape(L, T, width, height);
    PaintSpans(L, T, rows);
  }
  void BoxShape(int L, int T, int width, int height) {
    const int w = m_state.pen.Null() ? width : width + 1, h = m_state.pen.Null() ? height : height + 1;
    if (w < 1 || h < 1) return;
    PaintSpans(L, T, std::vector<curves::Span>(static_cast<size_t>(h), curves::Span{0, w - 1}));
  }

  enum class ArcKind { kArc, kChord, kPie, kEllipse };
  void ArcShape(ArcKind kind, double l, double t, double r, double b, Pt start, Pt end, bool inclusive = false) {
    int L, T, R, B;
    DeviceBox(l, t, r, b, inclusive, L, T, R, B);
    R -= 1, B -= 1;
    if (R < L || B < T) return;
    // A recorded box keeps its last column and row, but GDI plays it back
    // as a box without them.
    if (kind == ArcKind::kEllipse && Stepped(R - L, B - T)) {
      return SteppedShape(L, T, R - L, B - T, curves::EllipseSpans(R - L, B - T));
    }
    // Arcs, and chords and pies drawn with a thin pen: the stepped ellipse's
    // outline between the rays, then for a chord the line closing it, for a
    // pie the lines to the centre, and the brush inside that figure.
    if (kind != ArcKind::kEllipse && Stepped(R - L, B - T) && R - L > 2 && B - T > 2 && !m_state.pen.Null()) {
      if (!CanDraw()) return;
      const int w = R - L, h = B - T;
      const IPt s = ToDevice(start), e = ToDevice(end);
      const bool ccw = (m_state.arcDirection == AD_COUNTERCLOCKWISE) != Flips();
      const curves::ArcFigure figure = kind == ArcKind::kArc     ? curves::ArcFigure::kArc
                                       : kind == ArcKind::kChord ? curves::ArcFigure::kChord
                                                                 : curves::ArcFigure::kPie;
      const curves::Figure f = curves::ArcFigurePixels(figure, w, h, s.x - L, s.y - T, e.x - L, e.y - T, ccw);
      if (BrushPaints()) {
        const PaintSource brush = BrushPaint();
        for (const curves::Run& run : f.inside) FillBox(L + run.left, T + run.y, L + run.right + 1, T + run.y + 1, brush);
      }
      const PaintSource ink = PenPaint();
      for (const curves::Pixel& p : f.outline) Plot(L + p.x, T + p.y, ink);
      return;
    }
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
      return PathAdd(outline, kind != ArcKind::kArc, true);
    }
    if (kind == ArcKind::kArc) {
      StrokePolyline(outline, false, false);
      return;
    }
    if (kind == ArcKind::kPie) outline.push_back(IPt{Round(cx), Round(cy)});
    FillPolygons({outline}, WINDING);
    StrokePolyline(outline, true, false);
  }

  void RoundRectShape(double l, double t, double r, double b, double cw, double ch, bool inclusive = false) {
    int L, T, R, B;
    DeviceBox(l, t, r, b, inclusive, L, T, R, B);
    R -= 1, B -= 1;
    if (Stepped(R - L, B - T)) {
      const int w = R - L, h = B - T;
      const int cornerW = Round(std::fabs(cw * m_total.a)), cornerH = Round(std::fabs(ch * m_total.d));
      // Without rounding it is the rectangle of its recorded box.
      if (cornerW < 1 || cornerH < 1) return BoxShape(L, T, w, h);
      return SteppedShape(L, T, w, h, curves::RoundRectSpans(w, h, cornerW, cornerH));
    }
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
    if (m_state.inPath) return PathAdd(outline, true, true);
    FillPolygons({outline}, WINDING);
    StrokePolyline(outline, true, false);
  }

  // Bézier curves from the first point through triples of points, flattened
  // in device pixels as GDI flattens them.
  void Bezier(const std::vector<Pt>& pts) {
    if (pts.empty()) return;
    const std::vector<IPt> dev = Device(pts);
    std::vector<curves::Pixel> flat{curves::Pixel{dev[0].x, dev[0].y}};
    for (size_t i = 1; i + 2 < dev.size(); i += 3) {
      auto px = [&](size_t k) { return curves::Pixel{dev[k].x, dev[k].y}; };
      curves::BezierPoints(px(i - 1), px(i), px(i + 1), px(i + 2), flat);
    }
    std::vector<IPt> line;
    line.reserve(flat.size());
    for (const curves::Pixel& p : flat) line.push_back(IPt{p.x, p.y});
    if (m_state.inPath) return PathAdd(line, false, true);
    StrokePolyline(line, false, false);
  }

  // ---- bitmaps ---------------------------------------------------------------
  // Draws a DIB given by its header block and bits onto device rectangle
  // `to`, from the source rectangle (measured from the bottom edge when
  // `fromBottom`, from the top otherwise).
  void DrawDib(const uint8_t* info, size_t infoBytes, const uint8_t* bits, size_t bitsBytes, UINT usage,
               BlitRect to, BlitRect from, bool fromBottom, DWORD rop) {
    // A header block is a header and at most 256 colours or three masks.
    if (m_state.inPath || m_state.clip.Empty() || infoBytes < sizeof(BITMAPINFOHEADER) || infoBytes > (1u << 16)) return;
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
    const Clip c = ClipBox();
    int shiftX = 0, shiftY = 0;
    if (m_target.topDown && m_target.bpp % 8 == 0) {
      view.bits = m_target.Row(c.top) + static_cast<size_t>(c.left) * (m_target.bpp / 8);
      view.width = c.right - c.left;
      view.height = c.bottom - c.top;
      to.x -= c.left;
      to.y -= c.top;
      shiftX = -c.left, shiftY = -c.top;
    }
    // The pattern is the metafile's brush, in the window's coordinates.
    Brush none;
    none.hollow = true;
    const PaintSource pattern = BrushPaint(shiftX, shiftY);
    ThroughClip([&] {
      Blit(m_gdi, &m_dc, view, to, &dib, nullptr, from, rop, m_state.stretchMode, &none,
           BrushPaints() ? &pattern : nullptr);
    });
    view.bits = nullptr;
  }

  // Blits write the whole box of the clip: the pixels of the box the clip
  // leaves out are put back afterwards.
  template <class F>
  void ThroughClip(F&& blit) {
    if (m_state.clip.IsBox()) return blit();
    const Clip c = ClipBox();
    std::vector<uint32_t> kept;
    for (int y = c.top; y < c.bottom; ++y)
      for (int x = c.left; x < c.right; ++x)
        if (!m_state.clip.Contains(x, y)) kept.push_back(m_target.Get(x, y));
    blit();
    size_t i = 0;
    for (int y = c.top; y < c.bottom; ++y)
      for (int x = c.left; x < c.right; ++x)
        if (!m_state.clip.Contains(x, y)) m_target.Put(x, y, kept[i++]);
  }

  // SetDIBitsToDevice: the bits hold `scans` rows from row `startScan`
  // (rows counted from the DIB's bottom, or its top for a top-down DIB);
  // the w x h rectangle whose corner is (xSrc, ySrc) in those rows is copied
  // unscaled to the device point of `dest`. Rows the bits do not hold are
  // left alone.
  void DibToDevice(const uint8_t* info, size_t infoBytes, const uint8_t* bits, size_t bitsBytes, UINT usage, Pt dest,
                   int xSrc, int ySrc, int w, int h, uint32_t startScan, uint32_t scans) {
    if (infoBytes < sizeof(BITMAPINFOHEADER) || w <= 0 || h <= 0 || scans == 0) return;
    BITMAPINFOHEADER head;
    std::memcpy(&head, info, sizeof head);
    if (head.biHeight == 0 || head.biHeight == INT32_MIN) return;
    const bool topDown = head.biHeight < 0;
    const int32_t rows = static_cast<int32_t>(std::min<int64_t>(scans, std::llabs(head.biHeight)));
    head.biHeight = topDown ? -rows : rows;
    std::vector<uint8_t> patched(info, info + infoBytes);
    std::memcpy(patched.data(), &head, sizeof head);
    const IPt p = ToDevice(dest);
    const int64_t y = int64_t{ySrc} - startScan;
    if (y < INT32_MIN || y > INT32_MAX) return;
    DrawDib(patched.data(), patched.size(), bits, bitsBytes, usage, BlitRect{p.x, p.y, w, h},
            BlitRect{xSrc, static_cast<int>(y), w, h}, !topDown, SRCCOPY);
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
    if (!BrushPaints() && RopUsesPattern(rop)) return;  // a null brush paints nothing
    const PaintSource pattern = BrushPaint();
    Brush brush;
    brush.color = m_state.brush.color;
    // Clip by narrowing the rectangle (PatBlt's rectangles are axis-aligned);
    // a negative extent covers x + w + 1 to x, as the blit does.
    int l = to.x, r = to.x + to.width, t = to.y, b = to.y + to.height;
    if (to.width < 0) l = to.x + to.width + 1, r = to.x + 1;
    if (to.height < 0) t = to.y + to.height + 1, b = to.y + 1;
    const Clip c = Intersect(ClipBox(), Clip{l, t, r, b});
    if (c.Empty()) return;
    ThroughClip([&] {
      Blit(m_gdi, &m_dc, m_target, BlitRect{c.left, c.top, c.right - c.left, c.bottom - c.top}, nullptr, nullptr,
           BlitRect{0, 0, 0, 0}, rop, m_state.stretchMode, &brush, &pattern);
    });
  }

  // MaskBlt: the high byte of `rop` is the operation where the monochrome
  // mask holds 0, the third byte the one where it holds 1 (and outside the
  // mask); the mask's pixel (xMask + i, yMask + j) goes with the destination
  // rectangle's pixel (i, j). `draw` draws the whole rectangle with one
  // operation: it is drawn twice and the mask picks each pixel.
  template <class Draw>
  void MaskedBlit(BlitRect to, DWORD rop, const uint8_t* maskInfo, size_t maskInfoBytes, const uint8_t* maskBits,
                  size_t maskBitsBytes, int xMask, int yMask, Draw&& draw) {
    const DWORD fore = rop & 0x00FF0000u, back = (rop >> 8) & 0x00FF0000u;
    Surface mask;
    std::vector<uint8_t> header;
    if (maskInfo != nullptr && maskInfoBytes >= sizeof(BITMAPINFOHEADER) && maskInfoBytes <= (1u << 16)) {
      header.assign(maskInfoBytes + 16, 0);
      std::memcpy(header.data(), maskInfo, maskInfoBytes);
      if (!ParseDib(m_gdi, &m_dc, reinterpret_cast<const BITMAPINFO*>(header.data()), DIB_RGB_COLORS, mask) ||
          mask.bpp != 1 || mask.stride * static_cast<uint64_t>(mask.height) > maskBitsBytes) {
        mask.bits = nullptr;
      } else {
        mask.bits = const_cast<uint8_t*>(maskBits);
      }
    }
    if (mask.bits == nullptr || fore == back || m_bounds != nullptr) return draw(fore);
    // The pixels the rectangle may change, as they are, then after each pass.
    int l = to.x, r = to.x + to.width, t = to.y, b = to.y + to.height;
    if (to.width < 0) l = to.x + to.width + 1, r = to.x + 1;
    if (to.height < 0) t = to.y + to.height + 1, b = to.y + 1;
    const Clip c = Intersect(Intersect(ClipBox(), Clip{l, t, r, b}), Clip{0, 0, m_target.width, m_target.height});
    if (c.Empty()) return;
    const size_t w = static_cast<size_t>(c.right - c.left), n = w * static_cast<size_t>(c.bottom - c.top);
    std::vector<uint32_t> before(n), backPass(n);
    auto grab = [&](std::vector<uint32_t>& into) {
      for (int y = c.top; y < c.bottom; ++y)
        for (int x = c.left; x < c.right; ++x) into[(y - c.top) * w + (x - c.left)] = m_target.Get(x, y);
    };
    grab(before);
    draw(back);
    grab(backPass);
    for (int y = c.top; y < c.bottom; ++y)
      for (int x = c.left; x < c.right; ++x) m_target.Put(x, y, before[(y - c.top) * w + (x - c.left)]);
    draw(fore);
    for (int y = c.top; y < c.bottom; ++y)
      for (int x = c.left; x < c.right; ++x) {
        const int64_t mx = int64_t{xMask} + (x - l), my = int64_t{yMask} + (y - t);
        const bool inside = mx >= 0 && my >= 0 && mx < mask.width && my < mask.height;
        if (inside && mask.Get(static_cast<int>(mx), static_cast<int>(my)) == 0)
          m_target.Put(x, y, backPass[(y - c.top) * w + (x - c.left)]);
      }
    mask.bits = nullptr;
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
  // Brushes and regions live in the GDI table while the metafile plays; a
  // brush the table refuses paints nothing.
  void Release(Obj& o) {
    if (o.handle != nullptr) m_gdi.Remove(o.handle);
    if (o.region != nullptr) m_gdi.Remove(o.region);
    o = Obj{};
  }
  void SetBrush(Obj& o, BrushDef brush) {
    Release(o);
    o.type = Obj::kBrush;
    o.handle = AddMetafileBrush(m_gdi, brush.color, brush.kind == BrushDef::kNull, brush.pattern);
    if (o.handle == nullptr) brush = BrushDef{BrushDef::kUnsupported, 0, nullptr};
    o.brush = std::move(brush);
  }
  // A brush from a DIB record; `mono` takes text and background colours.
  static BrushDef DibBrush(const std::shared_ptr<const BrushPattern>& pattern) {
    return pattern ? BrushDef{BrushDef::kPattern, 0, pattern} : BrushDef{BrushDef::kUnsupported, 0, nullptr};
  }
  void Select(const Obj& o) {
    if (o.type == Obj::kPen) m_state.pen = o.pen;
    if (o.type == Obj::kBrush) m_state.brush = o.brush;
    if (o.type == Obj::kFont) m_state.text.font = o.font;
    if (o.type == Obj::kRegion) ClipToWmfRegion(o.region);
  }
  static BrushDef MakeBrush(UINT style, COLORREF color, UINT hatch = 0) {
    if (style == BS_SOLID) return BrushDef{BrushDef::kSolid, color, nullptr};
    if (style == BS_NULL) return BrushDef{BrushDef::kNull, 0, nullptr};
    if (style == BS_HATCHED) {
      if (auto pattern = MakeHatchPattern(static_cast<int>(hatch))) return BrushDef{BrushDef::kPattern, color, pattern};
    }
    return BrushDef{BrushDef::kUnsupported, color, nullptr};
  }
  // Pens of CreatePen have a style and nothing more: their wide lines end
  // and join round, and draw their dashes only when one pixel wide.
  static PenDef MakePen(UINT style, double width, COLORREF color, bool extended = false) {
    PenDef p{extended ? style : style & PS_STYLE_MASK, width, color};
    return p;
  }
  // Windows metafiles: a new object takes the lowest free place.
  Obj* AddWmfObject(const Obj& o) {
    for (Obj& slot : m_objects) {
      if (slot.type == Obj::kNone) {
        slot = o;
        return &slot;
      }
    }
    return nullptr;
  }
  void AddWmfBrush(BrushDef brush) {
    Obj o;
    o.type = Obj::kBrush;
    if (Obj* slot = AddWmfObject(o)) SetBrush(*slot, std::move(brush));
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
  // ---- widened paths ----------------------------------------------------------
  // A widened path is the area the pen of the moment covers stroking it:
  // kept as the figures and that pen, traced by cairo when it is filled or
  // clipped to.
  void WidenPath() {
    if (m_state.inPath || m_path.empty() || m_state.pen.Null()) return;
    m_widened = true;
    m_widenPen = m_state.pen;
  }
  void TraceWidened(cairo_t* cr) {
    const PenDef kept = m_state.pen;
    m_state.pen = m_widenPen;
    const double width = PenPixels();
    PenShape(cr, width);
    m_state.pen = kept;
    // Widened straight lines become GDI's outline of each segment, end and
    // join, filled together in the alternate mode: where two of them
    // overlap (inside a corner) the widened path has a hole.
    const PenDef& pen = m_widenPen;
    const int pixels = static_cast<int>(std::lround(width));
    if (!m_pathCurved && width > 1.5 && pixels <= curves::kMaxSteppedSize &&
        (!pen.Geometric() || mf::GeometricDashes(pen.style, pen.user, width, Scale()).empty())) {
      const UINT ends = pen.Geometric() ? pen.style & PS_ENDCAP_MASK : PS_ENDCAP_ROUND;
      const UINT joins = pen.Geometric() ? pen.style & PS_JOIN_MASK : PS_JOIN_ROUND;
      mf::WideOutline outline;
      std::vector<mf::WidePoint> points;
      for (const Figure& f : m_path) {
        points.clear();
        for (IPt p : f.points) points.push_back(mf::WidePoint{p.x, p.y});
        mf::WideLine(points, f.closed, pixels, ends, joins, m_state.miterLimit, outline);
      }
      cairo_set_fill_rule(cr, CAIRO_FILL_RULE_EVEN_ODD);
      for (const auto& poly : outline.polygons) {
        cairo_move_to(cr, poly[0].x, poly[0].y);
        for (size_t i = 1; i < poly.size(); ++i) cairo_line_to(cr, poly[i].x, poly[i].y);
        cairo_close_path(cr);
      }
      for (const mf::WidePoint& d : outline.dots) {
        cairo_new_sub_path(cr);
        cairo_arc(cr, d.x, d.y, pixels / 2.0, 0, 2 * kPi);
      }
      cairo_fill(cr);
      return;
    }
    for (const Figure& f : m_path) {
      cairo_move_to(cr, f.points[0].x, f.points[0].y);
      for (size_t i = 1; i < f.points.size(); ++i) cairo_line_to(cr, f.points[i].x, f.points[i].y);
      if (f.closed) cairo_close_path(cr);
    }
    cairo_stroke(cr);
  }
  // The box a widened path covers, in device pixels.
  Clip WidenedBox() {
    std::vector<std::vector<IPt>> polys;
    for (const Figure& f : m_path) polys.push_back(f.points);
    int l, t, r, b;
    Bounds(polys, l, t, r, b);
    if (l > r) return Clip{};
    const PenDef kept = m_state.pen;
    m_state.pen = m_widenPen;
    const int grow = PenReach(PenPixels());
    m_state.pen = kept;
    return Clip{l - grow, t - grow, r + grow + 1, b + grow + 1};
  }
  // Filling gives the pen's area the brush. Its outline is not stroked:
  // stroking a widened path draws nothing here.
  void PaintWidened(bool fill, bool /*stroke*/) {
    const Clip box = WidenedBox();
    if (fill && !box.Empty() && BrushPaints() && CanDraw()) {
      PaintMask(box.left, box.top, box.right, box.bottom, BrushPaint(),
                [&](cairo_t* cr) { TraceWidened(cr); });
    }
    ClearPath();
  }

  // ---- clipping and regions -----------------------------------------------
  Clip ClipBox() const { return m_state.clip.Bounds(); }
  void UpdateClip() {
    State& s = m_state;
    mf::Region r(m_whole);
    if (s.hasMetaRgn) r = mf::Region::Combine(r, s.metaRgn, RGN_AND);
    if (s.hasClipRgn) r = mf::Region::Combine(r, s.clipRgn, RGN_AND);
    s.clip = r;
  }
  // Combines a region of device pixels into the clip region. With no clip
  // region yet, the whole surface stands for it; RGN_COPY of no region
  // removes the clip region.
  void SelectClip(const mf::Region* rgn, uint32_t mode) {
    State& s = m_state;
    if (mode < RGN_AND || mode > RGN_COPY) return;
    if (rgn == nullptr) {
      if (mode == RGN_COPY) s.hasClipRgn = false;
    } else {
      s.clipRgn = mf::Region::Combine(s.hasClipRgn ? s.clipRgn : mf::Region(m_whole), *rgn, static_cast<int>(mode));
      s.hasClipRgn = true;
    }
    UpdateClip();
  }
  void IntersectClip(double l, double t, double r, double b, int mode = RGN_AND) {
    int L, T, R, B;
    DeviceBox(l, t, r, b, false, L, T, R, B);
    const mf::Region box(Clip{L, T, R, B});
    SelectClip(&box, mode);
  }
  void OffsetClip(double dx, double dy) {
    State& s = m_state;
    if (!s.hasClipRgn) return;
    s.clipRgn = s.clipRgn.Offset(Round(dx * m_total.a + dy * m_total.c), Round(dx * m_total.b + dy * m_total.d));
    UpdateClip();
  }
  // The meta region becomes what the clip region and it leave; the clip
  // region is gone.
  void SetMetaRegion() {
    State& s = m_state;
    if (!s.hasClipRgn) return;
    s.metaRgn = s.hasMetaRgn ? mf::Region::Combine(s.metaRgn, s.clipRgn, RGN_AND) : s.clipRgn;
    s.hasMetaRgn = true;
    s.hasClipRgn = false;
    UpdateClip();
  }
  // The clip path: the path's figures filled in the fill mode.
  void ClipToPath(uint32_t mode) {
    if (m_state.inPath) return;
    mf::Region area;
    if (m_widened) {
      area = mf::Region::FromCairo(Intersect(m_whole, WidenedBox()), [&](cairo_t* cr) { TraceWidened(cr); });
      ClearPath();
      if (NewRegion(area)) SelectClip(&area, mode);
      return;
    }
    std::vector<std::vector<IPt>> polys;
    for (const Figure& f : m_path) polys.push_back(f.points);
    ClearPath();
    int l, t, r, b;
    Bounds(polys, l, t, r, b);
    if (l <= r) {
      // A path's region leaves out the pixels its right and lower edges
      // pass through exactly, which the filled shapes keep.
      const Clip window = Intersect(m_whole, Clip{l, t, r + 1, b + 1});
      std::vector<std::vector<curves::Pixel>> corners;
      for (const auto& poly : polys) {
        corners.emplace_back();
        for (IPt p : poly) corners.back().push_back(curves::Pixel{p.x, p.y});
      }
      std::vector<mf::Box> boxes;
      for (const curves::Run& run : curves::InsidePolygons(corners, m_state.fillMode == WINDING, window.top, window.bottom)) {
        const int left = std::max(run.left, window.left), right = std::min(run.right + 1, window.right);
        if (left < right) boxes.push_back(mf::Box{left, run.y, right, run.y + 1});
      }
      area = mf::Region::FromBoxes(boxes);
    }
    if (!NewRegion(area)) return;
    SelectClip(&area, mode);
  }

  // A region made for a record goes through the object table, as GDI's own
  // does, and is gone again when the record is played.
  bool NewRegion(const mf::Region& region) {
    const HGDIOBJ h = m_gdi.Add(std::make_unique<RegionObject>(region));
    if (h == nullptr) return false;
    m_gdi.Remove(h);
    return true;
  }
  // Boxes of a record's region in device pixels: `xf` takes their corners
  // there; a box is rounded corner by corner. Boxes are cut to the surface
  // with a margin of its own size each way (room for moving the clip
  // region), so that a region's bands and spans stay within what the
  // surface could show however many boxes a record lists.
  template <class Rect>
  mf::Region Placed(const std::vector<Rect>& rects, const Xf& xf) const {
    const int64_t w = int64_t{m_whole.right} - m_whole.left, h = int64_t{m_whole.bottom} - m_whole.top;
    auto limit = [](int64_t v) { return static_cast<int>(std::clamp<int64_t>(v, -(1 << 30), 1 << 30)); };
    const Clip room{limit(m_whole.left - w), limit(m_whole.top - h), limit(m_whole.right + w), limit(m_whole.bottom + h)};
    std::vector<Clip> boxes;
    boxes.reserve(rects.size());
    for (const Rect& r : rects) {
      const Pt p = xf.Apply(Pt{double(r.left), double(r.top)}), q = xf.Apply(Pt{double(r.right), double(r.bottom)});
      const int L = Round(p.x), T = Round(p.y), R = Round(q.x), B = Round(q.y);
      boxes.push_back(Intersect(room, Clip{std::min(L, R), std::min(T, B), std::max(L, R), std::max(T, B)}));
    }
    return mf::Region::FromBoxes(boxes);
  }
  // The RGNDATA of an enhanced metafile record at `offset`, `bytes` long.
  bool EmfRegion(const Record& r, uint64_t offset, uint64_t bytes, const Xf& xf, mf::Region& out) {
    std::vector<RECT> rects;
    if (!r.Has(offset, bytes) || !mf::ParseRgnData(r.Data() + offset, bytes, rects)) return false;
    out = Placed(rects, xf);
    return NewRegion(out);
  }
  // A clipping region given in reference-device pixels.
  void ClipRegion(const Record& r) {
    const uint32_t bytes = r.U32(8), mode = r.U32(12);
    if (mode == RGN_COPY && bytes == 0) return SelectClip(nullptr, RGN_COPY);
    mf::Region rgn;
    if (EmfRegion(r, 16, bytes, m_base, rgn)) SelectClip(&rgn, mode);
  }
  // A brush by its index in the object table or as a stock object.
  bool BrushAt(uint32_t index, BrushDef& out) {
    if (index & 0x80000000u) {
      const BrushDef kept = m_state.brush;
      SelectStock(index & 0x7FFFFFFFu);
      out = m_state.brush;
      m_state.brush = kept;
      return true;
    }
    Obj* o = m_windows ? (index < m_objects.size() ? &m_objects[index] : nullptr) : EmfObject(index);
    if (o == nullptr || o->type != Obj::kBrush) return false;
    out = o->brush;
    return true;
  }
  void FillRegion(const mf::Region& rgn, const BrushDef& brush) {
    if (m_state.inPath) return;
    // The record's brush paints as the selected one would.
    const BrushDef kept = m_state.brush;
    m_state.brush = brush;
    if (BrushPaints()) {
      const PaintSource paint = BrushPaint();
      for (const Clip& b : rgn.Boxes()) FillBox(b.left, b.top, b.right, b.bottom, paint);
    }
    m_state.brush = kept;
  }
  // A frame `w` x `h` pixels wide inside the region's edges: the region
  // without what is left of it when moved that far each way.
  void FrameRegion(const mf::Region& rgn, const BrushDef& brush, double w, double h) {
    const int fw = std::max(1, Round(std::fabs(w * m_total.a))), fh = std::max(1, Round(std::fabs(h * m_total.d)));
    mf::Region inner = rgn;
    inner = mf::Region::Combine(inner, rgn.Offset(fw, 0), RGN_AND);
    inner = mf::Region::Combine(inner, rgn.Offset(-fw, 0), RGN_AND);
    inner = mf::Region::Combine(inner, rgn.Offset(0, fh), RGN_AND);
    inner = mf::Region::Combine(inner, rgn.Offset(0, -fh), RGN_AND);
    FillRegion(mf::Region::Combine(rgn, inner, RGN_DIFF), brush);
  }
  void InvertRegion(const mf::Region& rgn) {
    if (m_state.inPath) return;
    const uint32_t bits = m_target.ColorBits();
    for (const Clip& b : rgn.Boxes()) {
      if (m_bounds != nullptr) {
        Extend(b.left, b.top, b.right, b.bottom);
        continue;
      }
      const Clip c = Intersect(ClipBox(), b);
      for (int y = c.top; y < c.bottom; ++y)
        for (int x = c.left; x < c.right; ++x)
          if (m_state.clip.Contains(x, y)) m_target.Put(x, y, m_target.Get(x, y) ^ bits);
    }
  }
  // Region records of enhanced metafiles: their regions are in logical units.
  void EmfRegionRecord(const Record& r) {
    const uint32_t type = r.Type();
    mf::Region rgn;
    BrushDef brush;
    switch (type) {
      case EMR_FILLRGN:
        if (r.Has(0, 32) && BrushAt(r.U32(28), brush) && EmfRegion(r, 32, r.U32(24), m_total, rgn))
          FillRegion(rgn, brush);
        break;
      case EMR_FRAMERGN:
        if (r.Has(0, 40) && BrushAt(r.U32(28), brush) && EmfRegion(r, 40, r.U32(24), m_total, rgn))
          FrameRegion(rgn, brush, r.I32(32), r.I32(36));
        break;
      case EMR_INVERTRGN:
      case EMR_PAINTRGN:
        if (!r.Has(0, 28) || !EmfRegion(r, 28, r.U32(24), m_total, rgn)) break;
        if (type == EMR_INVERTRGN) {
          InvertRegion(rgn);
        } else if (m_state.rop2 == R2_COPYPEN) {
          FillRegion(rgn, m_state.brush);
        }
        break;
      default:
        break;
    }
  }
  // A Windows metafile region object's region, in the units it was given.
  const mf::Region* WmfRegionAt(uint32_t index) {
    if (index >= m_objects.size() || m_objects[index].type != Obj::kRegion) return nullptr;
    const RegionObject* o = m_gdi.Find<RegionObject>(m_objects[index].region);
    return o != nullptr ? &o->region : nullptr;
  }
  void CreateWmfRegion(const Record& r) {
    Obj o;
    o.type = Obj::kRegion;
    std::vector<RECT> rects;
    if (mf::ParseWmfRegion(r.Data() + 6, r.Size() - 6, rects)) {
      o.region = m_gdi.Add(std::make_unique<RegionObject>(Placed(rects, Xf{})));
    }
    // A region that is not made still takes its place, as an empty one
    // would: the records after it count on the places.
    if (o.region == nullptr) o.type = Obj::kOther;
    if (!AddWmfObject(o)) Release(o);
  }
  // Selecting a region object makes it the clip region; it is in device
  // units, those of the reference device.
  void ClipToWmfRegion(HGDIOBJ handle) {
    const RegionObject* o = m_gdi.Find<RegionObject>(handle);
    if (o == nullptr) return SelectClip(nullptr, RGN_COPY);
    const mf::Region rgn = Placed(o->region.Boxes(), m_base);
    if (NewRegion(rgn)) SelectClip(&rgn, RGN_COPY);
  }
  // The region records: the region object's place is the last parameter,
  // a brush's the one before it, then the frame's width and height.
  void WmfRegionRecord(const Record& r) {
    const uint16_t fn = static_cast<uint16_t>(r.Type());
    const uint64_t params = (r.Size() - 6) / 2;
    const uint64_t used = fn == META_FILLREGION ? 2 : fn == META_FRAMEREGION ? 4 : 1;
    if (params < used) return;
    const uint32_t place = r.U16(6 + 2 * (used - 1));
    if (fn == META_SELECTCLIPREGION) {
      // A place without a region removes the clip region.
      if (place >= m_objects.size() || m_objects[place].type != Obj::kRegion) return SelectClip(nullptr, RGN_COPY);
      return ClipToWmfRegion(m_objects[place].region);
    }
    const mf::Region* unit = WmfRegionAt(place);
    if (unit == nullptr) return;
    const mf::Region rgn = Placed(unit->Boxes(), m_total);
    if (!NewRegion(rgn)) return;
    BrushDef brush;
    switch (fn) {
      case META_FILLREGION:
        if (BrushAt(r.U16(6), brush)) FillRegion(rgn, brush);
        break;
      case META_FRAMEREGION:
        if (BrushAt(r.U16(10), brush)) FrameRegion(rgn, brush, P(r, 1), P(r, 0));
        break;
      case META_INVERTREGION:
        InvertRegion(rgn);
        break;
      case META_PAINTREGION:
        if (m_state.rop2 == R2_COPYPEN) FillRegion(rgn, m_state.brush);
        break;
      default:
        break;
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
            Release(*o);
            o->type = Obj::kPen;
            o->pen = MakePen(r.U32(12), r.I32(16), r.U32(24));
          }
        }
        break;
      case EMR_EXTCREATEPEN:
        if (need(52)) {
          if (Obj* o = EmfObject(r.U32(8))) {
            Release(*o);
            o->type = Obj::kPen;
            // A pen drawn with a patterned brush is not drawn yet.
            const UINT brushStyle = r.U32(36);
            o->pen = brushStyle == BS_SOLID ? MakePen(r.U32(28), r.U32(32), r.U32(40), true) : PenDef{PS_NULL, 0, 0};
            // A user style's entries follow the pen.
            const uint32_t entries = r.U32(48);
            if ((o->pen.style & PS_STYLE_MASK) == PS_USERSTYLE && r.HasArray(52, entries, 4)) {
              for (uint32_t i = 0; i < entries && i < 16; ++i) o->pen.user.push_back(r.U32(52 + 4 * i));
            }
          }
        }
        break;
      case EMR_CREATEBRUSHINDIRECT:
        if (need(24)) {
          if (Obj* o = EmfObject(r.U32(8))) SetBrush(*o, MakeBrush(r.U32(12), r.U32(16), r.U32(20)));
        }
        break;
      case EMR_CREATEMONOBRUSH:
      case EMR_CREATEDIBPATTERNBRUSHPT:
        if (need(12)) {
          if (Obj* o = EmfObject(r.U32(8))) {
            std::shared_ptr<const BrushPattern> pattern;
            if (need(32)) {
              const uint32_t offInfo = r.U32(16), cbInfo = r.U32(20), offBits = r.U32(24), cbBits = r.U32(28);
              if (r.Has(offInfo, cbInfo) && r.Has(offBits, cbBits)) {
                // A monochrome brush recorded with palette indices (no colour
                // table) takes the text and background colours; one that
                // carries colours, as a DIB-pattern brush does, takes those.
                const uint32_t usage = r.U32(12);
                const bool mono = type == EMR_CREATEMONOBRUSH && usage == kDibPalIndices;
                pattern = MakeDibPattern(m_gdi, m_dc, r.Data() + offInfo, cbInfo, r.Data() + offBits, cbBits,
                                         mono ? DIB_RGB_COLORS : usage, mono);
              }
            }
            SetBrush(*o, DibBrush(pattern));
          }
        }
        break;
      case EMR_SETBRUSHORGEX:
        if (need(16)) s.brushOrg = IPt{r.I32(8), r.I32(12)};
        break;
      case EMR_EXTCREATEFONTINDIRECTW:
        if (need(12)) {
          if (Obj* o = EmfObject(r.U32(8))) {
            Release(*o);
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
          if (Obj* o = EmfObject(r.U32(8))) Release(*o), o->type = Obj::kOther;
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
          if (Obj* o = EmfObject(r.U32(8))) Release(*o);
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
          Plot(p.x, p.y, ColorPaint(r.U32(16)));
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
      case EMR_EXCLUDECLIPRECT:
        if (need(24)) IntersectClip(r.I32(8), r.I32(12), r.I32(16), r.I32(20), RGN_DIFF);
        break;
      case EMR_OFFSETCLIPRGN:
        if (need(16)) OffsetClip(r.I32(8), r.I32(12));
        break;
      case EMR_SETMETARGN:
        SetMetaRegion();
        break;
      case EMR_FILLRGN:
      case EMR_FRAMERGN:
      case EMR_INVERTRGN:
      case EMR_PAINTRGN:
        EmfRegionRecord(r);
        break;
      case EMR_SETMITERLIMIT:
        if (need(12)) {
          // Stored as a float by some writers and as a whole number by GDI.
          const float f = r.F32(8);
          const double limit = std::isfinite(f) && f >= 1 && f < 1e6 ? f : double(r.U32(8));
          if (limit >= 1 && limit < 1e6) s.miterLimit = limit;
        }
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
        if (need(12)) ClipToPath(r.U32(8));
        break;
      case EMR_FLATTENPATH:
        break;  // the path's curves are flat from the start
      case EMR_WIDENPATH:
        WidenPath();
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
      case EMR_SETDIBITSTODEVICE:
        if (need(76)) {
          const uint32_t offInfo = r.U32(48), cbInfo = r.U32(52), offBits = r.U32(56), cbBits = r.U32(60);
          if (r.Has(offInfo, cbInfo) && r.Has(offBits, cbBits)) {
            DibToDevice(r.Data() + offInfo, cbInfo, r.Data() + offBits, cbBits, r.U32(64), Pt{double(r.I32(24)), double(r.I32(28))},
                        r.I32(32), r.I32(36), r.I32(40), r.I32(44), r.U32(68), r.U32(72));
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
      case EMR_MASKBLT:
        if (need(128)) {
          const BlitRect to = DeviceRect(r.I32(24), r.I32(28), r.I32(32), r.I32(36));
          const BlitRect from{r.I32(44), r.I32(48), r.I32(32), r.I32(36)};
          const uint32_t offInfo = r.U32(84), cbInfo = r.U32(88), offBits = r.U32(92), cbBits = r.U32(96);
          const uint32_t offMask = r.U32(112), cbMask = r.U32(116), offMaskBits = r.U32(120), cbMaskBits = r.U32(124);
          if (cbInfo != 0 && !(r.Has(offInfo, cbInfo) && r.Has(offBits, cbBits))) break;
          if (cbMask != 0 && !(r.Has(offMask, cbMask) && r.Has(offMaskBits, cbMaskBits))) break;
          auto draw = [&](DWORD rop) {
            if (cbInfo == 0) {
              PatternBlit(to, rop);
            } else {
              DrawDib(r.Data() + offInfo, cbInfo, r.Data() + offBits, cbBits, r.U32(80), to, from, false, rop);
            }
          };
          MaskedBlit(to, r.U32(40), cbMask == 0 ? nullptr : r.Data() + offMask, cbMask, r.Data() + offMaskBits,
                     cbMaskBits, r.I32(100), r.I32(104), draw);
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
    const mf::Region saved = s.clip;
    if (run.hasRect && (run.options & (ETO_OPAQUE | ETO_CLIPPED)) != 0) {
      int L, T, R, B;
      DeviceBox(run.rect[0], run.rect[1], run.rect[2], run.rect[3], false, L, T, R, B);
      if (run.options & ETO_OPAQUE) FillBox(L, T, R, B, TextPaint(s.bkColor));
      if (run.options & ETO_CLIPPED) s.clip = mf::Region::Combine(s.clip, mf::Region(Clip{L, T, R, B}), RGN_AND);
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
          FillBox(l, t, r, b, TextPaint(s.bkColor));
        } else {
          PaintMask(l, t, r + 1, b + 1, TextPaint(s.bkColor), [&](cairo_t* cr) {
            cairo_translate(cr, -0.5, -0.5);
            cairo_move_to(cr, c[0], c[1]);
            for (int i = 1; i < 4; ++i) cairo_line_to(cr, c[2 * i], c[2 * i + 1]);
            cairo_close_path(cr);
            cairo_fill(cr);
          });
        }
      }
      if (m_bounds == nullptr) {
        PaintMask(layout.left, layout.top, layout.right, layout.bottom, TextPaint(s.textColor),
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
    uint64_t infoBytes;
    if (!WmfDibHeader(r, offset, usage, infoBytes)) return;
    const uint8_t* info = r.Data() + offset;
    DrawDib(info, static_cast<size_t>(infoBytes), info + infoBytes, static_cast<size_t>(r.Size() - offset - infoBytes),
            usage, to, from, fromBottom, rop);
  }
  // The size of the header block of the DIB at `offset`; false when the
  // record cannot hold it.
  static bool WmfDibHeader(const Record& r, uint64_t offset, UINT usage, uint64_t& infoBytes) {
    if (!r.Has(offset, sizeof(BITMAPINFOHEADER))) return false;
    const uint8_t* info = r.Data() + offset;
    BITMAPINFOHEADER h;
    std::memcpy(&h, info, sizeof h);
    if (h.biSize < sizeof(BITMAPINFOHEADER) || !r.Has(offset, h.biSize)) return false;
    uint64_t table = 0;
    if (h.biBitCount <= 8) {
      const uint64_t capacity = uint64_t{1} << h.biBitCount;
      table = (h.biClrUsed == 0 || h.biClrUsed > capacity ? capacity : h.biClrUsed) *
              (usage == DIB_PAL_COLORS ? 2 : 4);
    } else if (h.biCompression == BI_BITFIELDS && h.biSize == sizeof(BITMAPINFOHEADER)) {
      table = 12;
    }
    infoBytes = uint64_t{h.biSize} + table;
    return r.Has(offset, infoBytes);
  }
  std::shared_ptr<const BrushPattern> WmfDibPattern(const Record& r, uint64_t offset, UINT usage) {
    uint64_t infoBytes;
    if (!WmfDibHeader(r, offset, usage, infoBytes)) return nullptr;
    const uint8_t* info = r.Data() + offset;
    return MakeDibPattern(m_gdi, m_dc, info, static_cast<size_t>(infoBytes), info + infoBytes,
                          static_cast<size_t>(r.Size() - offset - infoBytes), usage, false);
  }
  // Parameters from the last: colour use, scan lines, first scan line, the
  // source corner (y, x), height, width, the destination (y, x); the DIB.
  void WmfDibToDevice(const Record& r) {
    const UINT usage = r.U16(6);
    uint64_t infoBytes;
    if (!WmfDibHeader(r, 24, usage, infoBytes)) return;
    const uint8_t* info = r.Data() + 24;
    DibToDevice(info, static_cast<size_t>(infoBytes), info + infoBytes, static_cast<size_t>(r.Size() - 24 - infoBytes),
                usage, Pt{P(r, 8), P(r, 7)}, static_cast<int>(P(r, 4)), static_cast<int>(P(r, 3)), static_cast<int>(P(r, 6)),
                static_cast<int>(P(r, 5)), r.U16(10), r.U16(8));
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
        if (need(3)) AddWmfBrush(MakeBrush(r.U16(6), P32(r, 1), need(4) ? r.U16(12) : 0));
        break;
      case META_DIBCREATEPATTERNBRUSH: {
        // The style and the colours' use, then a DIB whose colours it holds
        // (BS_PATTERN: its own table, whatever the use says).
        std::shared_ptr<const BrushPattern> pattern;
        if (need(2) && r.Size() > 10) {
          const UINT usage = r.U16(6) == BS_PATTERN ? DIB_RGB_COLORS : r.U16(8);
          pattern = WmfDibPattern(r, 10, usage);
        }
        AddWmfBrush(DibBrush(pattern));
        break;
      }
      case META_CREATEPATTERNBRUSH: {
        // A device bitmap's header (type, width, height, row bytes, planes,
        // bits a pixel, a pointer), 18 reserved bytes, then the rows; only
        // monochrome bitmaps are device-independent enough to draw.
        std::shared_ptr<const BrushPattern> pattern;
        if (need(16) && r.Data()[14] == 1 && r.Data()[15] == 1) {
          pattern = MakeMonoPattern(r.I16(8), r.I16(10), r.U16(12), r.Data() + 38, static_cast<size_t>(r.Size() - 38));
        }
        AddWmfBrush(DibBrush(pattern));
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
      case META_CREATEREGION:
        CreateWmfRegion(r);
        break;
      case META_SELECTCLIPREGION:
      case META_FILLREGION:
      case META_FRAMEREGION:
      case META_INVERTREGION:
      case META_PAINTREGION:
        WmfRegionRecord(r);
        break;
      case META_EXCLUDECLIPRECT:
        if (need(4)) IntersectClip(P(r, 3), P(r, 2), P(r, 1), P(r, 0), RGN_DIFF);
        break;
      case META_OFFSETCLIPRGN:
        if (need(2)) OffsetClip(P(r, 1), P(r, 0));
        break;
      case META_CREATEPALETTE: {
        Obj o;
        o.type = Obj::kOther;
        AddWmfObject(o);
        break;
      }
      case META_SELECTOBJECT:
        if (need(1) && r.U16(6) < m_objects.size()) Select(m_objects[r.U16(6)]);
        break;
      case META_DELETEOBJECT:
        if (need(1) && r.U16(6) < m_objects.size()) Release(m_objects[r.U16(6)]);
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
          Plot(p.x, p.y, ColorPaint(P32(r, 0)));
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
      case META_SETDIBTODEV:
        if (need(9)) WmfDibToDevice(r);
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
  Clip m_whole;            // the surface, or everything when only measuring
  mf::DashSteps m_dash;    // the dashes of the line being stepped
  PaintSource m_gap;       // what the gaps paint when the background is opaque
  bool m_pathCurved = false;  // the path holds flattened curves
  bool m_widened = false;  // the path stands for its stroke with m_widenPen
  PenDef m_widenPen;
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
