// QZCImageData: the rank filters, median, minimum (Erode) and maximum
// (Dilate) over square windows, per channel.
//
// A window holds only the pixels that lie inside the picture, so near the
// edges it shrinks to the rectangle that is left, and the median's rank
// follows the count of pixels in it. The results are those of gathering the
// window's samples and selecting from them, reached faster:
// - minimum and maximum are separable (the window is a rectangle): first
//   down the columns, then along the rows, with neutral values standing for
//   the pixels beyond the edges;
// - the median of 3 x 3 windows inside the picture comes from a fixed
//   network of comparisons, many bytes at a time;
// - larger medians keep one histogram per channel of the window as it moves
//   along a row, and the rank's value moves with it.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <new>
#include <vector>

#include "QZCImageData.h"
#include "image/Rows.h"
#include "processing/FilterClasses.h"

namespace {

namespace rows = pxv::rows;

// ---------------------------------------------------------------------------
// The window gathered pixel by pixel, for the edges of the 3 x 3 median.

void GatherAndSelect(QZCImageData& source, const QZCRankSelector& selector, long x, long y, int radius,
                     uint8_t* samples, uint8_t* out) {
  const long width = source.GetWidth(), height = source.GetHeight();
  const int step = source.GetBitsPerPixel() / 8;
  const int n = (2 * radius + 1) * (2 * radius + 1);
  uint8_t* red = samples;
  uint8_t* green = samples + n;
  uint8_t* blue = samples + 2 * n;
  int count = 0;
  for (long j = y - radius; j <= y + radius; ++j) {
    if (j < 0 || j >= height) continue;
    const uint8_t* row = rows::RowAddress(source, j);
    for (long i = x - radius; i <= x + radius; ++i) {
      if (i < 0 || i >= width) continue;
      const uint8_t* p = row + i * step;
      blue[count] = p[0];
      green[count] = p[1];
      red[count] = p[2];
      ++count;
    }
  }
  uint8_t rgb[3];
  selector.Select(red, green, blue, count, rgb);
  out[0] = rgb[2];
  out[1] = rgb[1];
  out[2] = rgb[0];
}

// ---------------------------------------------------------------------------
// The 3 x 3 median inside the picture.

inline void Sort2(uint8_t& a, uint8_t& b) {
  const uint8_t lo = a < b ? a : b;
  const uint8_t hi = a < b ? b : a;
  a = lo;
  b = hi;
}

// The middle of nine values by the usual 19-exchange network.
inline uint8_t Median9(uint8_t p0, uint8_t p1, uint8_t p2, uint8_t p3, uint8_t p4, uint8_t p5, uint8_t p6,
                       uint8_t p7, uint8_t p8) {
  Sort2(p1, p2); Sort2(p4, p5); Sort2(p7, p8);
  Sort2(p0, p1); Sort2(p3, p4); Sort2(p6, p7);
  Sort2(p1, p2); Sort2(p4, p5); Sort2(p7, p8);
  p3 = p0 > p3 ? p0 : p3;  // Sort2(p0, p3), keeping the larger
  p5 = p5 < p8 ? p5 : p8;  // Sort2(p5, p8), keeping the smaller
  Sort2(p4, p7);
  p6 = p3 > p6 ? p3 : p6;  // Sort2(p3, p6), keeping the larger
  p4 = p1 > p4 ? p1 : p4;  // Sort2(p1, p4), keeping the larger
  p2 = p2 < p5 ? p2 : p5;  // Sort2(p2, p5), keeping the smaller
  p4 = p4 < p7 ? p4 : p7;  // Sort2(p4, p7), keeping the smaller
  Sort2(p4, p2);
  p4 = p6 > p4 ? p6 : p4;  // Sort2(p6, p4), keeping the larger
  return p4 < p2 ? p4 : p2;
}

void Median3x3(QZCImageData& source, QZCImageData& result) {
  const long width = source.GetWidth(), height = source.GetHeight();
  const int step = source.GetBitsPerPixel() / 8;
  const QZCMedianSelector selector;
  uint8_t samples[27];
  auto edgePixel = [&](long x, long y) {
    GatherAndSelect(source, selector, x, y, 1, samples, rows::RowAddress(result, y) + x * step);
  };
  for (long y = 0; y < height; ++y) {
    if (y == 0 || y == height - 1 || width < 3) {
      for (long x = 0; x < width; ++x) edgePixel(x, y);
      continue;
    }
    const uint8_t* a = rows::RowAddress(source, y - 1);
    const uint8_t* b = rows::RowAddress(source, y);
    const uint8_t* c = rows::RowAddress(source, y + 1);
    uint8_t* out = rows::RowAddress(result, y);
    // Bytes of the inner pixels, every channel alike (alpha bytes too; they
    // are put back afterwards).
    const long end = (width - 1) * step;
    for (long t = step; t < end; ++t)
      out[t] = Median9(a[t - step], a[t], a[t + step], b[t - step], b[t], b[t + step], c[t - step], c[t],
                       c[t + step]);
    edgePixel(0, y);
    edgePixel(width - 1, y);
  }
}

// ---------------------------------------------------------------------------
// Larger medians: a histogram per channel along each row.

struct ChannelRank {
  uint16_t counts[256];
  int value;  // the current answer
  int below;  // samples below value

  void Clear() {
    std::memset(counts, 0, sizeof counts);
    value = 0;
    below = 0;
  }
  void Add(uint8_t v) {
    ++counts[v];
    if (v < value) ++below;
  }
  void Remove(uint8_t v) {
    --counts[v];
    if (v < value) --below;
  }
  // The k-th smallest sample, from 0: the value with at most k samples below
  // it and more than k at or below it.
  uint8_t Find(int k) {
    while (below > k) {
      --value;
      below -= counts[value];
    }
    while (below + counts[value] <= k) {
      below += counts[value];
      ++value;
    }
    return static_cast<uint8_t>(value);
  }
};

// The samples of one column of the window (tall rows, from byte offset in
// each) enter (Enter true) or leave the three histograms.
template <bool Enter>
void MoveColumn(ChannelRank* ranks, const uint8_t* const* window, long tall, long offset) {
  for (long j = 0; j < tall; ++j) {
    const uint8_t* p = window[j] + offset;
    for (int c = 0; c < 3; ++c) {
      if (Enter)
        ranks[c].Add(p[c]);
      else
        ranks[c].Remove(p[c]);
    }
  }
}

void MedianHistograms(QZCImageData& source, QZCImageData& result, int radius) {
  const long width = source.GetWidth(), height = source.GetHeight();
  const int step = source.GetBitsPerPixel() / 8;
  std::vector<const uint8_t*> rowsOf(static_cast<size_t>(height));
  for (long y = 0; y < height; ++y) rowsOf[static_cast<size_t>(y)] = rows::RowAddress(source, y);
  ChannelRank ranks[3];
  for (long y = 0; y < height; ++y) {
    const long top = std::max(0L, y - radius), bottom = std::min(height - 1, y + radius);
    const long tall = bottom - top + 1;
    const uint8_t* const* window = rowsOf.data() + top;
    for (ChannelRank& r : ranks) r.Clear();
    for (long x = 0; x <= std::min<long>(radius, width - 1); ++x) MoveColumn<true>(ranks, window, tall, x * step);
    uint8_t* out = rows::RowAddress(result, y);
    for (long x = 0; x < width; ++x) {
      const long wide = std::min(width - 1, x + radius) - std::max(0L, x - radius) + 1;
      const int k = QZCMedianSelector::Rank(static_cast<int>(tall * wide));
      out[x * step] = ranks[0].Find(k);
      out[x * step + 1] = ranks[1].Find(k);
      out[x * step + 2] = ranks[2].Find(k);
      if (x - radius >= 0) MoveColumn<false>(ranks, window, tall, (x - radius) * step);
      if (x + radius + 1 < width) MoveColumn<true>(ranks, window, tall, (x + radius + 1) * step);
    }
  }
}

void CopyAlpha(QZCImageData& source, QZCImageData& result) {
  if (source.GetBitsPerPixel() != 32) return;
  const long width = source.GetWidth(), height = source.GetHeight();
  for (long y = 0; y < height; ++y) {
    const uint8_t* from = rows::RowAddress(source, y);
    uint8_t* to = rows::RowAddress(result, y);
    for (long x = 0; x < width; ++x) to[4 * x + 3] = from[4 * x + 3];
  }
}

}  // namespace

// ---------------------------------------------------------------------------
// Selectors.

bool QZCMedianSelector::Select(uint8_t* red, uint8_t* green, uint8_t* blue, int count, uint8_t* out) const {
  if (out == nullptr) return false;
  if (count <= 0) {
    out[0] = out[1] = out[2] = 0;
    return true;
  }
  const int k = Rank(count);
  uint8_t* channels[3] = {red, green, blue};
  for (int c = 0; c < 3; ++c) {
    std::nth_element(channels[c], channels[c] + k, channels[c] + count);
    out[c] = channels[c][k];
  }
  return true;
}

namespace {
template <class Selector>
bool SelectExtreme(uint8_t* red, uint8_t* green, uint8_t* blue, int count, uint8_t* out) {
  if (out == nullptr) return false;
  const uint8_t* channels[3] = {red, green, blue};
  for (int c = 0; c < 3; ++c) {
    uint8_t v = Selector::kNeutral;
    for (int i = 0; i < count; ++i) v = Selector::Better(v, channels[c][i]);
    out[c] = v;
  }
  return true;
}
}  // namespace

bool QZCMinimumSelector::Select(uint8_t* red, uint8_t* green, uint8_t* blue, int count, uint8_t* out) const {
  return SelectExtreme<QZCMinimumSelector>(red, green, blue, count, out);
}

bool QZCMaximumSelector::Select(uint8_t* red, uint8_t* green, uint8_t* blue, int count, uint8_t* out) const {
  return SelectExtreme<QZCMaximumSelector>(red, green, blue, count, out);
}

// ---------------------------------------------------------------------------
// The filters.

namespace pxv {
namespace processing {

void MedianWindows(QZCImageData& source, QZCImageData& result, int radius) {
  if (radius == 1)
    Median3x3(source, result);
  else
    MedianHistograms(source, result, radius);
  CopyAlpha(source, result);
}

template <class Selector>
void ExtremeWindows(QZCImageData& source, QZCImageData& result, int radius) {
  const long width = source.GetWidth(), height = source.GetHeight();
  const int step = source.GetBitsPerPixel() / 8;
  const size_t bytes = static_cast<size_t>(width) * static_cast<size_t>(step);
  const size_t margin = static_cast<size_t>(radius) * static_cast<size_t>(step);
  // Down the columns into the middle of a row whose margins hold the
  // neutral value, so that pixels beyond the left and right edges never win.
  std::vector<uint8_t> down(bytes + 2 * margin, Selector::kNeutral);
  uint8_t* middle = down.data() + margin;
  for (long y = 0; y < height; ++y) {
    const long top = std::max(0L, y - radius), bottom = std::min(height - 1, y + radius);
    std::memcpy(middle, rows::RowAddress(source, top), bytes);
    for (long j = top + 1; j <= bottom; ++j) {
      const uint8_t* row = rows::RowAddress(source, j);
      for (size_t t = 0; t < bytes; ++t) middle[t] = Selector::Better(middle[t], row[t]);
    }
    uint8_t* out = rows::RowAddress(result, y);
    std::memcpy(out, down.data(), bytes);
    for (int i = 1; i <= 2 * radius; ++i) {
      const uint8_t* shifted = down.data() + static_cast<size_t>(i) * static_cast<size_t>(step);
      for (size_t t = 0; t < bytes; ++t) out[t] = Selector::Better(out[t], shifted[t]);
    }
  }
  CopyAlpha(source, result);
}

template void ExtremeWindows<QZCMinimumSelector>(QZCImageData&, QZCImageData&, int);
template void ExtremeWindows<QZCMaximumSelector>(QZCImageData&, QZCImageData&, int);

}  // namespace processing
}  // namespace pxv

namespace {
template <class Selector>
struct Windows {
  static void Run(QZCImageData& s, QZCImageData& r, int radius) {
    pxv::processing::ExtremeWindows<Selector>(s, r, radius);
  }
};
template <>
struct Windows<QZCMedianSelector> {
  static void Run(QZCImageData& s, QZCImageData& r, int radius) { pxv::processing::MedianWindows(s, r, radius); }
};
}  // namespace

template <class Selector>
bool QZCRankFilter<Selector>::Apply(QZCImageData* image, int radius) const {
  if (image == nullptr || !image->IsLoaded()) return false;
  const int bpp = image->GetBitsPerPixel();
  if ((bpp != 24 && bpp != 32) || radius < 1 || radius > 30) return false;
  QZCImageData result;
  if (!result.Create(static_cast<int>(image->GetWidth()), static_cast<int>(image->GetHeight()), bpp)) return false;
  try {
    Windows<Selector>::Run(*image, result, radius);
  } catch (const std::bad_alloc&) {
    return false;
  }
  // The hand-over answers whether the picture holds the result; it moves
  // the blocks, so the picture is never left empty.
  return QZCImageBlocks::HandOver(*image, result);
}

template class QZCRankFilter<QZCMedianSelector>;
template class QZCRankFilter<QZCMinimumSelector>;
template class QZCRankFilter<QZCMaximumSelector>;

bool QZCImageData::Median(int radius) { return QZCRankFilter<QZCMedianSelector>().Apply(this, radius); }
bool QZCImageData::Erode(int radius) { return QZCRankFilter<QZCMinimumSelector>().Apply(this, radius); }
bool QZCImageData::Dilate(int radius) { return QZCRankFilter<QZCMaximumSelector>().Apply(this, radius); }
