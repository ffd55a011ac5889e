// Regions of device pixels for the metafile player: clipping regions, the
// meta region, clip paths and the regions the region records fill, frame
// and invert.
//
// A region is kept as Windows keeps one: bands of rows from top to bottom,
// each band a sorted list of disjoint spans of columns, with right and
// bottom edges exclusive. Neighbouring bands never carry the same spans
// (they are merged), and no band or span is empty, so two regions covering
// the same pixels have the same bands. The bands are shared between copies
// and never changed, so saving a drawing state that holds a region costs
// no copy of it.
#ifndef PXV_PLATFORM_METAFILECLIP_H
#define PXV_PLATFORM_METAFILECLIP_H

#include <cairo.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "QZWin32.h"
#include "platform/GdiObjects.h"

namespace pxv::gdi::mf {

struct Box {
  int left = 0, top = 0, right = 0, bottom = 0;  // right and bottom exclusive
  bool Empty() const { return right <= left || bottom <= top; }
};
Box Intersect(const Box& a, const Box& b);

// Draws `draw` (a path filled or stroked in device pixels, pixel centres at
// whole numbers) without antialiasing into a one-bit mask of `box` and hands
// the mask's rows to `use` (bit x & 31 of word x >> 5 is pixel x); false
// when cairo cannot make the mask.
bool WithCoverage(const Box& box, const std::function<void(cairo_t*)>& draw,
                  const std::function<void(const unsigned char* data, int stride)>& use);

class Region {
 public:
  struct Span {
    int left, right;
    bool operator==(const Span& o) const { return left == o.left && right == o.right; }
  };

  Region() = default;
  // The pixels of one box (nothing for an empty one).
  explicit Region(const Box& box);
  // The union of boxes in any order, overlapping or not; empty boxes are
  // passed over.
  static Region FromBoxes(const std::vector<Box>& boxes);
  // The pixels a cairo drawing covers without antialiasing inside `box`:
  // `draw` builds and fills its path with device pixel centres at whole
  // numbers. Empty when cairo cannot make the mask.
  static Region FromCairo(const Box& box, const std::function<void(cairo_t*)>& draw);

  // a combined with b by RGN_AND, RGN_OR, RGN_XOR, RGN_DIFF (a without b)
  // or RGN_COPY (b); another mode answers a.
  static Region Combine(const Region& a, const Region& b, int mode);
  // Moved by (dx, dy); coordinates stop at +-2^30.
  Region Offset(int64_t dx, int64_t dy) const;

  bool Empty() const { return m_data == nullptr || m_data->bands.empty(); }
  // The smallest box around the region (empty for an empty region).
  Box Bounds() const { return m_data != nullptr ? m_data->bounds : Box{}; }
  // One box, or nothing.
  bool IsBox() const { return m_data == nullptr || (m_data->bands.size() == 1 && m_data->bands[0].count == 1); }
  bool Contains(int x, int y) const;
  // Every box of the region, band by band, top to bottom and left to right.
  std::vector<Box> Boxes() const;
  size_t BandCount() const { return m_data != nullptr ? m_data->bands.size() : 0; }
  bool operator==(const Region& o) const;

 private:
  struct Band {
    int top, bottom;
    uint32_t first, count;  // spans[first, first + count)
  };
  struct Data {
    std::vector<Band> bands;
    std::vector<Span> spans;
    Box bounds;
  };
  // Builds bands row range by row range; merges a band into the one above
  // when they touch and carry the same spans.
  class Builder;

  std::shared_ptr<const Data> m_data;
  // The band and span Contains found last: pixels are mostly asked for in
  // order along a row, so the next one is usually in the same span.
  mutable size_t m_lastBand = 0;
  mutable size_t m_lastSpan = 0;
};

// The rectangles of an RGNDATA block (a 32-byte RGNDATAHEADER of type
// RDH_RECTANGLES, then nCount RECTs) at `data`, `size` bytes; false when the
// header or the rectangles it counts do not fit.
bool ParseRgnData(const uint8_t* data, uint64_t size, std::vector<RECT>& out);
// The scans of a Windows metafile region object (a 22-byte header of which
// the scan count is used, then each scan: a count of coordinates, top,
// bottom, the left and right pairs, the count again); false when a scan
// does not fit. Spans come out as boxes in the region's own units.
bool ParseWmfRegion(const uint8_t* data, uint64_t size, std::vector<RECT>& out);

}  // namespace pxv::gdi::mf

namespace pxv::gdi {

// A region in the GDI object table: the regions the metafile player makes
// for region records live there while they are used, so they are counted
// and can be made to fail like every other object.
struct RegionObject final : Object {
  static constexpr Kind kKind = Kind::Region;
  explicit RegionObject(mf::Region r) : Object(kKind), region(std::move(r)) {}

  mf::Region region;
};

}  // namespace pxv::gdi

#endif
