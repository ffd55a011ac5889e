// Regions of device pixels: bands of spans, combined by sweeping both
// regions' row edges together.
#include "platform/MetafileClip.h"

#include "platform/MetafileRecords.h"

#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>
#include <new>

namespace pxv::gdi::mf {

Box Intersect(const Box& a, const Box& b) {
  return Box{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
             std::min(a.bottom, b.bottom)};
}

class Region::Builder {
 public:
  void Add(int top, int bottom, const std::vector<Span>& spans) {
    if (bottom <= top || spans.empty()) return;
    if (!m_data.bands.empty()) {
      Band& last = m_data.bands.back();
      if (last.bottom == top && last.count == spans.size() &&
          std::equal(spans.begin(), spans.end(), m_data.spans.begin() + last.first)) {
        last.bottom = bottom;
        return;
      }
    }
    m_data.bands.push_back(Band{top, bottom, static_cast<uint32_t>(m_data.spans.size()),
                                static_cast<uint32_t>(spans.size())});
    m_data.spans.insert(m_data.spans.end(), spans.begin(), spans.end());
  }
  Region Finish() {
    Region r;
    if (m_data.bands.empty()) return r;
    Box& b = m_data.bounds;
    b.top = m_data.bands.front().top;
    b.bottom = m_data.bands.back().bottom;
    b.left = std::numeric_limits<int>::max();
    b.right = std::numeric_limits<int>::min();
    for (const Band& band : m_data.bands) {
      b.left = std::min(b.left, m_data.spans[band.first].left);
      b.right = std::max(b.right, m_data.spans[band.first + band.count - 1].right);
    }
    r.m_data = std::make_shared<const Data>(std::move(m_data));
    return r;
  }

 private:
  Data m_data;
};

namespace {

bool Keep(bool inA, bool inB, int mode) {
  switch (mode) {
    case RGN_AND:
      return inA && inB;
    case RGN_OR:
      return inA || inB;
    case RGN_XOR:
      return inA != inB;
    default:  // RGN_DIFF
      return inA && !inB;
  }
}

// Two sorted lists of disjoint spans combined: walks both lists' edges
// from left to right and opens or closes a span where the answer changes.
void CombineSpans(const Region::Span* a, size_t na, const Region::Span* b, size_t nb, int mode,
                  std::vector<Region::Span>& out) {
  out.clear();
  constexpr int64_t kNone = std::numeric_limits<int64_t>::max();
  size_t i = 0, j = 0;
  bool inA = false, inB = false, on = false;
  int start = 0;
  for (;;) {
    const int64_t nextA = i < na ? (inA ? a[i].right : a[i].left) : kNone;
    const int64_t nextB = j < nb ? (inB ? b[j].right : b[j].left) : kNone;
    const int64_t x = std::min(nextA, nextB);
    if (x == kNone) break;
    if (nextA == x) {
      if (inA) ++i;
      inA = !inA;
    }
    if (nextB == x) {
      if (inB) ++j;
      inB = !inB;
    }
    const bool now = Keep(inA, inB, mode);
    if (now != on) {
      if (now) {
        start = static_cast<int>(x);
      } else if (x > start) {
        out.push_back(Region::Span{start, static_cast<int>(x)});
      }
      on = now;
    }
  }
}

int ClampCoord(int64_t v) {
  constexpr int64_t kLimit = int64_t{1} << 30;
  return static_cast<int>(std::clamp(v, -kLimit, kLimit));
}

}  // namespace

Region::Region(const Box& box) {
  if (box.Empty()) return;
  Builder b;
  b.Add(box.top, box.bottom, {Span{box.left, box.right}});
  *this = b.Finish();
}

Region Region::FromBoxes(const std::vector<Box>& input) {
  std::vector<Box> boxes;
  boxes.reserve(input.size());
  for (const Box& b : input)
    if (!b.Empty()) boxes.push_back(b);
  if (boxes.empty()) return Region();
  std::sort(boxes.begin(), boxes.end(), [](const Box& p, const Box& q) { return p.top < q.top; });
  std::vector<int> edges;
  edges.reserve(boxes.size() * 2);
  for (const Box& b : boxes) edges.push_back(b.top), edges.push_back(b.bottom);
  std::sort(edges.begin(), edges.end());
  edges.erase(std::unique(edges.begin(), edges.end()), edges.end());
  // Sweeps down the rows; the boxes reaching a row range are the active ones.
  Builder builder;
  std::vector<const Box*> active;
  std::vector<Span> raw, spans;
  size_t next = 0;
  for (size_t e = 0; e + 1 < edges.size(); ++e) {
    const int y0 = edges[e], y1 = edges[e + 1];
    while (next < boxes.size() && boxes[next].top <= y0) active.push_back(&boxes[next++]);
    active.erase(std::remove_if(active.begin(), active.end(), [&](const Box* b) { return b->bottom <= y0; }),
                 active.end());
    raw.clear();
    for (const Box* b : active) raw.push_back(Span{b->left, b->right});
    std::sort(raw.begin(), raw.end(), [](const Span& p, const Span& q) { return p.left < q.left; });
    spans.clear();
    for (const Span& s : raw) {
      if (!spans.empty() && s.left <= spans.back().right) {
        spans.back().right = std::max(spans.back().right, s.right);
      } else {
        spans.push_back(s);
      }
    }
    builder.Add(y0, y1, spans);
  }
  return builder.Finish();
}

namespace {

// The bytes coverage is drawn into, kept between masks of one thread and
// all zero between uses (packing clears what drawing set), so that a mask
// costs no allocation and no clearing of its whole box.
constexpr size_t kKeptCoverageBytes = size_t{16} << 20;
// The widest image cairo makes.
constexpr int kMaxCairoSide = 32767;
thread_local std::vector<unsigned char> t_coverage;
thread_local bool t_coverageInUse = false;

// Packs a row of 0 / 255 bytes into bits (bit x & 31 of word x >> 5),
// setting the bytes back to 0.
void PackRow(unsigned char* row, int w, uint32_t* out) {
  int x = 0;
#ifdef __SSE2__
  const __m128i zero = _mm_setzero_si128();
  for (; x + 32 <= w; x += 32) {
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + x));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + x + 16));
    const uint32_t lo = ~static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(a, zero))) & 0xFFFFu;
    const uint32_t hi = ~static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(b, zero))) & 0xFFFFu;
    const uint32_t word = lo | (hi << 16);
    if (word == 0) continue;
    out[x >> 5] = word;
    _mm_storeu_si128(reinterpret_cast<__m128i*>(row + x), zero);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(row + x + 16), zero);
  }
#endif
  for (; x < w; ++x) {
    if (row[x] == 0) continue;
    out[x >> 5] |= 1u << (x & 31);
    row[x] = 0;
  }
}

}  // namespace

bool WithCoverage(const Box& box, const std::function<void(cairo_t*)>& draw,
                  const std::function<void(const unsigned char*, int)>& use) {
  if (box.Empty()) return false;
  const int w = box.right - box.left, h = box.bottom - box.top;
  // Drawn into bytes, where cairo fills the spans of its unsmoothed
  // rasteriser at once (into bits it goes through a general path), then
  // packed into bits: a byte is 0 or 255 there. The bytes have a column
  // more than the box: where a span ends in the box's last column but one
  // and the shape goes on past the right edge, cairo sets the surface's
  // last column too, which is then one outside the box.
  const int cw = w < kMaxCairoSide ? w + 1 : w;
  const int stride = cairo_format_stride_for_width(CAIRO_FORMAT_A8, cw);
  if (stride <= 0) return false;
  const uint64_t need = static_cast<uint64_t>(stride) * static_cast<uint64_t>(h);
  const size_t words = (static_cast<size_t>(w) + 31) / 32;
  std::vector<unsigned char> own;
  std::vector<uint32_t> bits;
  const bool kept = !t_coverageInUse && need <= kKeptCoverageBytes;
  try {
    if (need > SIZE_MAX / 2) return false;
    if (kept) {
      if (t_coverage.size() < need) t_coverage.assign(static_cast<size_t>(need), 0);
    } else {
      own.assign(static_cast<size_t>(need), 0);
    }
    bits.assign(words * static_cast<size_t>(h), 0);
  } catch (const std::bad_alloc&) {
    return false;
  }
  unsigned char* bytes = kept ? t_coverage.data() : own.data();
  cairo_surface_t* mask = cairo_image_surface_create_for_data(bytes, CAIRO_FORMAT_A8, cw, h, stride);
  if (cairo_surface_status(mask) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(mask);
    return false;
  }
  // Whatever way drawing ends, the kept bytes are left all zero and free.
  struct Drawing {
    cairo_surface_t* mask;
    cairo_t* cr;
    unsigned char* bytes;
    size_t size;
    bool kept, packed = false;
    ~Drawing() {
      if (cr != nullptr) cairo_destroy(cr);
      cairo_surface_finish(mask);
      cairo_surface_destroy(mask);
      if (kept) {
        if (!packed) std::memset(bytes, 0, size);
        t_coverageInUse = false;
      }
    }
  } drawing{mask, cairo_create(mask), bytes, static_cast<size_t>(need), kept};
  if (kept) t_coverageInUse = true;
  cairo_set_antialias(drawing.cr, CAIRO_ANTIALIAS_NONE);
  cairo_translate(drawing.cr, 0.5 - box.left, 0.5 - box.top);
  draw(drawing.cr);
  cairo_destroy(drawing.cr);
  drawing.cr = nullptr;
  cairo_surface_flush(mask);
  for (int y = 0; y < h; ++y) {
    unsigned char* row = bytes + static_cast<size_t>(y) * stride;
    PackRow(row, w, bits.data() + static_cast<size_t>(y) * words);
    if (cw > w) row[w] = 0;
  }
  drawing.packed = true;
  use(reinterpret_cast<const unsigned char*>(bits.data()), static_cast<int>(words * 4));
  return true;
}

Region Region::FromCairo(const Box& box, const std::function<void(cairo_t*)>& draw) {
  const int w = box.right - box.left, h = box.bottom - box.top;
  Builder builder;
  WithCoverage(box, draw, [&](const unsigned char* data, int stride) {
    std::vector<Span> spans;
    for (int y = 0; y < h; ++y) {
      const unsigned char* row = data + static_cast<size_t>(y) * stride;
      spans.clear();
      int x = 0;
      while (x < w) {
        uint32_t word;
        std::memcpy(&word, row + (x >> 5) * 4, 4);
        if (((word >> (x & 31)) & 1u) == 0) {
          ++x;
          continue;
        }
        const int start = x;
        for (;;) {
          ++x;
          if (x >= w) break;
          std::memcpy(&word, row + (x >> 5) * 4, 4);
          if (((word >> (x & 31)) & 1u) == 0) break;
        }
        spans.push_back(Span{box.left + start, box.left + x});
      }
      builder.Add(box.top + y, box.top + y + 1, spans);
    }
  });
  return builder.Finish();
}

Region Region::Combine(const Region& a, const Region& b, int mode) {
  if (mode == RGN_COPY) return b;
  if (mode < RGN_AND || mode > RGN_DIFF) return a;
  if (a.Empty()) return mode == RGN_OR || mode == RGN_XOR ? b : Region();
  if (b.Empty()) return mode == RGN_AND ? Region() : a;
  const Data& da = *a.m_data;
  const Data& db = *b.m_data;
  if (mode == RGN_AND && Intersect(da.bounds, db.bounds).Empty()) return Region();
  std::vector<int> edges;
  edges.reserve(2 * (da.bands.size() + db.bands.size()));
  for (const Band& band : da.bands) edges.push_back(band.top), edges.push_back(band.bottom);
  for (const Band& band : db.bands) edges.push_back(band.top), edges.push_back(band.bottom);
  std::sort(edges.begin(), edges.end());
  edges.erase(std::unique(edges.begin(), edges.end()), edges.end());
  Builder builder;
  std::vector<Span> spans;
  size_t ia = 0, ib = 0;
  for (size_t e = 0; e + 1 < edges.size(); ++e) {
    const int y0 = edges[e], y1 = edges[e + 1];
    while (ia < da.bands.size() && da.bands[ia].bottom <= y0) ++ia;
    while (ib < db.bands.size() && db.bands[ib].bottom <= y0) ++ib;
    const bool hasA = ia < da.bands.size() && da.bands[ia].top <= y0;
    const bool hasB = ib < db.bands.size() && db.bands[ib].top <= y0;
    if (!hasA && !hasB) continue;
    CombineSpans(hasA ? &da.spans[da.bands[ia].first] : nullptr, hasA ? da.bands[ia].count : 0,
                 hasB ? &db.spans[db.bands[ib].first] : nullptr, hasB ? db.bands[ib].count : 0, mode, spans);
    builder.Add(y0, y1, spans);
  }
  return builder.Finish();
}

Region Region::Offset(int64_t dx, int64_t dy) const {
  if (Empty() || (dx == 0 && dy == 0)) return *this;
  const Data& d = *m_data;
  // Bands that clamping squeezes to nothing drop out; the rest keep their
  // order, so the builder's rules still hold.
  Builder builder;
  std::vector<Span> spans;
  for (const Band& band : d.bands) {
    spans.clear();
    for (uint32_t k = 0; k < band.count; ++k) {
      const Span& s = d.spans[band.first + k];
      const Span moved{ClampCoord(s.left + dx), ClampCoord(s.right + dx)};
      if (moved.right <= moved.left) continue;
      if (!spans.empty() && moved.left <= spans.back().right) {
        spans.back().right = std::max(spans.back().right, moved.right);
      } else {
        spans.push_back(moved);
      }
    }
    const int top = ClampCoord(band.top + dy), bottom = ClampCoord(band.bottom + dy);
    builder.Add(top, bottom, spans);
  }
  return builder.Finish();
}

bool Region::Contains(int x, int y) const {
  if (Empty()) return false;
  const Data& d = *m_data;
  if (y < d.bounds.top || y >= d.bounds.bottom || x < d.bounds.left || x >= d.bounds.right) return false;
  size_t bi = m_lastBand;
  if (bi >= d.bands.size() || y < d.bands[bi].top || y >= d.bands[bi].bottom) {
    auto it = std::upper_bound(d.bands.begin(), d.bands.end(), y, [](int v, const Band& b) { return v < b.top; });
    if (it == d.bands.begin()) return false;
    --it;
    if (y >= it->bottom) return false;
    bi = static_cast<size_t>(it - d.bands.begin());
    m_lastBand = bi;
    m_lastSpan = d.bands[bi].first;
  }
  const Band& band = d.bands[bi];
  size_t si = m_lastSpan;
  if (si >= band.first && si < band.first + band.count && x >= d.spans[si].left && x < d.spans[si].right) return true;
  const auto first = d.spans.begin() + band.first, last = first + band.count;
  auto it = std::upper_bound(first, last, x, [](int v, const Span& s) { return v < s.left; });
  if (it == first) return false;
  --it;
  if (x >= it->right) return false;
  m_lastSpan = static_cast<size_t>(it - d.spans.begin());
  return true;
}

std::vector<Box> Region::Boxes() const {
  std::vector<Box> out;
  if (Empty()) return out;
  for (const Band& band : m_data->bands)
    for (uint32_t k = 0; k < band.count; ++k) {
      const Span& s = m_data->spans[band.first + k];
      out.push_back(Box{s.left, band.top, s.right, band.bottom});
    }
  return out;
}

bool Region::operator==(const Region& o) const {
  if (Empty() || o.Empty()) return Empty() == o.Empty();
  const Data& a = *m_data;
  const Data& b = *o.m_data;
  if (a.bands.size() != b.bands.size() || a.spans != b.spans) return false;
  for (size_t i = 0; i < a.bands.size(); ++i) {
    if (a.bands[i].top != b.bands[i].top || a.bands[i].bottom != b.bands[i].bottom ||
        a.bands[i].count != b.bands[i].count)
      return false;
  }
  return true;
}

bool ParseRgnData(const uint8_t* data, uint64_t size, std::vector<RECT>& out) {
  out.clear();
  constexpr uint64_t kHeader = 32;
  const Record r(data, static_cast<size_t>(size), 0);
  if (!r.Has(0, kHeader) || r.U32(0) < kHeader || r.U32(4) != RDH_RECTANGLES) return false;
  const uint64_t count = r.U32(8);
  if (!r.HasArray(kHeader, count, 16)) return false;
  out.resize(static_cast<size_t>(count));
  for (uint64_t i = 0; i < count; ++i) {
    const uint64_t at = kHeader + 16 * i;
    out[i] = RECT{r.I32(at), r.I32(at + 4), r.I32(at + 8), r.I32(at + 12)};
  }
  return true;
}

bool ParseWmfRegion(const uint8_t* data, uint64_t size, std::vector<RECT>& out) {
  out.clear();
  constexpr uint64_t kHeader = 22;
  const Record r(data, static_cast<size_t>(size), 0);
  if (!r.Has(0, kHeader)) return false;
  const unsigned scans = r.U16(10);
  uint64_t at = kHeader;
  for (unsigned s = 0; s < scans; ++s) {
    if (!r.Has(at, 6)) return false;
    const uint64_t pairs = r.U16(at) / 2;
    const int top = r.I16(at + 2), bottom = r.I16(at + 4);
    // The pairs, then the count once more.
    if (!r.HasArray(at + 6, pairs, 4) || !r.Has(at + 6 + pairs * 4, 2)) return false;
    for (uint64_t k = 0; k < pairs; ++k) {
      const uint64_t p = at + 6 + 4 * k;
      out.push_back(RECT{r.I16(p), top, r.I16(p + 2), bottom});
    }
    at += 6 + pairs * 4 + 2;
  }
  return true;
}

}  // namespace pxv::gdi::mf
