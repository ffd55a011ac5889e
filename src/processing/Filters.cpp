// QZCImageData: convolution with a caller's kernel, the fixed kernels,
// edge finding and smoothing.
//
// Every output pixel comes from the unchanged input, so the result is built
// in a picture of its own and handed over once complete. Each channel's sum
// is formed in doubles tap by tap, kernel row by row and within a row left to
// right, exactly as a walk through the pixels would; the rows are only laid
// out beforehand so that the sums run over whole rows at a time.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <new>
#include <vector>

#include "QZCImageData.h"
#include "image/Rows.h"
#include "processing/FilterClasses.h"

namespace {

namespace rows = pxv::rows;

inline long Clamp(long v, long last) { return v < 0 ? 0 : v > last ? last : v; }

// sum / divisor + bias, limited to 0..255 and truncated; a sum that is not
// a number (a kernel with one) counts as 0.
inline uint8_t Finish(double sum, double divisor, double bias) {
  const double v = sum / divisor + bias;
  if (!(v > 0.0)) return 0;
  if (v > 255.0) return 255;
  return static_cast<uint8_t>(static_cast<int>(v));
}

// Source rows laid out for the sums: per channel (blue, green, red) one row
// of floats (exact for bytes), extended on both sides by the edge pixels so
// that tap i of output pixel x is element x + i. Rows are kept in a ring
// large enough for every row one output row needs.
class PaddedRows {
 public:
  PaddedRows(QZCImageData& image, long size)
      : m_image(image),
        m_width(image.GetWidth()),
        m_height(image.GetHeight()),
        m_half(size / 2),
        m_padded(m_width + size - 1),
        m_slots(std::min<long>(size, m_height)),
        m_rowOf(static_cast<size_t>(m_slots), -1),
        m_data(static_cast<size_t>(m_slots) * 3 * static_cast<size_t>(m_padded)),
        m_step(image.GetBitsPerPixel() / 8) {}

  // Channel c (0 blue, 1 green, 2 red) of source row y, y in the picture.
  const float* Get(long y, int c) {
    const long slot = y % m_slots;
    float* base = &m_data[static_cast<size_t>(slot) * 3 * static_cast<size_t>(m_padded)];
    if (m_rowOf[static_cast<size_t>(slot)] != y) {
      m_rowOf[static_cast<size_t>(slot)] = y;
      const uint8_t* row = rows::RowAddress(m_image, y);
      for (long p = 0; p < m_padded; ++p) {
        const uint8_t* px = row + Clamp(p - m_half, m_width - 1) * m_step;
        base[p] = px[0];
        base[m_padded + p] = px[1];
        base[2 * m_padded + p] = px[2];
      }
    }
    return base + static_cast<size_t>(c) * static_cast<size_t>(m_padded);
  }

 private:
  QZCImageData& m_image;
  long m_width, m_height, m_half, m_padded, m_slots;
  std::vector<long> m_rowOf;
  std::vector<float> m_data;
  int m_step;
};

// Copies the alpha bytes of a 32-bit row.
void CopyAlpha(const uint8_t* from, uint8_t* to, long width) {
  for (long x = 0; x < width; ++x) to[4 * x + 3] = from[4 * x + 3];
}

// How many of the positions lo..hi (lo <= 0 <= hi) fall on each position
// once limited to 0..last: position p counts once, the ends also take all
// positions beyond them.
inline int64_t Times(long p, long lo, long hi, long last) {
  const long from = p == 0 ? lo : p, to = p == last ? hi : p;
  return std::min(to, hi) - std::max(from, lo) + 1;
}

// Smooth(n) for n >= 1: the n x n box with the edge pixels repeated. With
// weights of 1.0 every double sum of the convolution is a whole number far
// below 2^53, so the sums are exact in any order: running integer sums give
// the same sums, first down the columns, then along the rows. The double
// quotient of two such whole numbers, truncated, is their integer quotient
// (it cannot round up to the next whole number), computed here through the
// reciprocal and corrected.
template <class Sum>
void BoxMeanRows(QZCImageData& image, QZCImageData& result, long n) {
  const long width = image.GetWidth(), height = image.GetHeight();
  const int step = image.GetBitsPerPixel() / 8;
  const long half = n / 2, lo = -half, hi = n - 1 - half;
  const size_t bytes = static_cast<size_t>(width) * static_cast<size_t>(step);
  std::vector<Sum> down(bytes, 0);  // sums of n rows, every byte of the row
  for (long r = Clamp(lo, height - 1); r <= Clamp(hi, height - 1); ++r) {
    const Sum times = static_cast<Sum>(Times(r, lo, hi, height - 1));
    const uint8_t* row = rows::RowAddress(image, r);
    for (size_t t = 0; t < bytes; ++t) down[t] += times * row[t];
  }
  const Sum area = static_cast<Sum>(n * n);
  const double reciprocal = 1.0 / static_cast<double>(area);
  auto mean = [area, reciprocal](Sum sum) {
    Sum q = static_cast<Sum>(static_cast<double>(sum) * reciprocal);
    if (q * area > sum) --q;
    else if ((q + 1) * area <= sum) ++q;
    return static_cast<uint8_t>(q);
  };
  for (long y = 0; y < height; ++y) {
    if (y > 0) {
      // The window moves down a row: the row that leaves, the row that enters.
      const long leaving = Clamp(y - 1 + lo, height - 1), entering = Clamp(y + hi, height - 1);
      if (leaving != entering) {
        const uint8_t* out = rows::RowAddress(image, leaving);
        const uint8_t* in = rows::RowAddress(image, entering);
        for (size_t t = 0; t < bytes; ++t) down[t] += static_cast<Sum>(in[t]) - static_cast<Sum>(out[t]);
      }
    }
    uint8_t* out = rows::RowAddress(result, y);
    for (int c = 0; c < 3; ++c) {
      const Sum* column = down.data() + c;
      Sum sum = 0;
      for (long x = Clamp(lo, width - 1); x <= Clamp(hi, width - 1); ++x)
        sum += static_cast<Sum>(Times(x, lo, hi, width - 1)) * column[x * step];
      // Columns limited at the left edge, then none, then at the right.
      long x = 0;
      const long inner = std::min(width, width - 1 - hi);  // x + 1 + hi stays inside below it
      for (; x < width && x + lo < 0; ++x) {
        out[x * step + c] = mean(sum);
        sum += column[Clamp(x + 1 + hi, width - 1) * step] - column[0];
      }
      for (; x < inner; ++x) {
        out[x * step + c] = mean(sum);
        sum += column[(x + 1 + hi) * step] - column[(x + lo) * step];
      }
      for (; x < width; ++x) {
        out[x * step + c] = mean(sum);
        sum += column[(width - 1) * step] - column[Clamp(x + lo, width - 1) * step];
      }
    }
    if (step == 4) CopyAlpha(rows::RowAddress(image, y), out, width);
  }
}

bool BoxMean(QZCImageData& image, long n) {
  QZCImageData result;
  if (!result.Create(static_cast<int>(image.GetWidth()), static_cast<int>(image.GetHeight()),
                     image.GetBitsPerPixel()))
    return false;
  try {
    // 32-bit sums hold every window up to 2800 x 2800, and so do the
    // products of the quotient's check (256 n^2 < 2^31).
    if (n <= 2800)
      BoxMeanRows<int32_t>(image, result, n);
    else
      BoxMeanRows<int64_t>(image, result, n);
  } catch (const std::bad_alloc&) {
    return false;
  }
  return QZCImageBlocks::HandOver(image, result);
}

}  // namespace

namespace pxv {
namespace processing {

bool Convolve(QZCImageData& image, const double* kernel, int size, int divisor, int bias, bool absolute) {
  if (!image.IsLoaded() || kernel == nullptr || divisor == 0) return false;
  const int bpp = image.GetBitsPerPixel();
  if (bpp != 24 && bpp != 32) return false;
  const long width = image.GetWidth(), height = image.GetHeight();
  const int step = bpp / 8;
  QZCImageData result;
  if (!result.Create(static_cast<int>(width), static_cast<int>(height), bpp)) return false;
  const double d = divisor, b = bias;
  try {
    if (size <= 0) {
      // No samples: the bias alone.
      const uint8_t v = Finish(0.0, d, b);
      for (long y = 0; y < height; ++y) {
        uint8_t* out = rows::RowAddress(result, y);
        for (long x = 0; x < width; ++x) out[x * step] = out[x * step + 1] = out[x * step + 2] = v;
        if (step == 4) CopyAlpha(rows::RowAddress(image, y), out, width);
      }
      return QZCImageBlocks::HandOver(image, result);
    }
    const long s = size, half = s / 2;
    PaddedRows padded(image, s);
    std::vector<double> sums(static_cast<size_t>(width));
    for (long y = 0; y < height; ++y) {
      uint8_t* out = rows::RowAddress(result, y);
      for (int c = 0; c < 3; ++c) {
        double* acc = sums.data();
        for (long j = 0; j < s; ++j) {
          const float* src = padded.Get(Clamp(y + j - half, height - 1), c);
          const double* k = kernel + j * s;
          if (j == 0) {
            for (long x = 0; x < width; ++x) {
              double v = 0.0;
              for (long i = 0; i < s; ++i) v += src[x + i] * k[i];
              acc[x] = v;
            }
          } else {
            for (long x = 0; x < width; ++x) {
              double v = acc[x];
              for (long i = 0; i < s; ++i) v += src[x + i] * k[i];
              acc[x] = v;
            }
          }
        }
        if (absolute)
          for (long x = 0; x < width; ++x) out[x * step + c] = Finish(std::fabs(acc[x]), d, b);
        else
          for (long x = 0; x < width; ++x) out[x * step + c] = Finish(acc[x], d, b);
      }
      if (step == 4) CopyAlpha(rows::RowAddress(image, y), out, width);
    }
  } catch (const std::bad_alloc&) {
    return false;
  }
  return QZCImageBlocks::HandOver(image, result);
}

}  // namespace processing
}  // namespace pxv

bool QZCImageData::Convolve(double* kernel, int size, int divisor, int bias, bool absolute) {
  return pxv::processing::Convolve(*this, kernel, size, divisor, bias, absolute);
}

bool QZCImageData::Sharpen() { return QZCConvolution<QZCSharpenKernel>().Apply(*this); }
bool QZCImageData::EdgeEnhance() { return QZCConvolution<QZCEdgeEnhanceKernel>().Apply(*this); }
bool QZCImageData::EdgeEnhanceMore() { return QZCConvolution<QZCEdgeEnhanceMoreKernel>().Apply(*this); }
bool QZCImageData::Detail() { return QZCConvolution<QZCDetailKernel>().Apply(*this); }

bool QZCImageData::Emboss() {
  if (!QZCConvolution<QZCEmbossKernel>().Apply(*this)) return false;
  return Normalize();
}

bool QZCImageData::FindEdge(double strength) {
  if (!IsLoaded()) return false;
  const double c = strength * 0.125 + 0.5;
  const double o = c * -0.125;
  const double kernel[9] = {o, o, o, o, c, o, o, o, o};
  return pxv::processing::Convolve(*this, kernel, 3, 1, 0, false);
}

bool QZCImageData::Smooth(int n) {
  if (!IsLoaded()) return false;
  // The divisor n x n is an int: a window whose area does not fit one
  // cannot be described, and 0 cannot divide.
  const int64_t area = int64_t{n} * n;
  if (area == 0 || area > std::numeric_limits<int>::max()) return false;
  const int bpp = GetBitsPerPixel();
  if (bpp != 24 && bpp != 32) return false;
  bool done;
  if (n < 0) {
    // A negative side takes no samples: every channel becomes 0.
    const double none = 0.0;
    done = pxv::processing::Convolve(*this, &none, n, static_cast<int>(area), 0, false);
  } else {
    done = BoxMean(*this, n);
  }
  return done && Normalize();
}
