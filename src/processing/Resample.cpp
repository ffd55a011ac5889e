// QZCImageData::Resize: separable resampling, a horizontal pass into an
// intermediate picture of the new width and the old height, then a vertical
// pass into the destination.
//
// Every output sample is the sum, in input order and starting from 0.0, of
// channel x weight in doubles, clamped to 0..255 and truncated. The fast
// paths below keep exactly that arithmetic for every sample, so they give the
// bit-for-bit results of the sample-by-sample form:
// - the weights of a pass are computed once per output column (or row);
// - rows are read through row pointers, four channels in one vector;
// - the vertical pass runs along rows: each byte of an output row is an
//   independent sum over the same input rows, so whole rows are accumulated
//   at once, tap by tap in input order.
// Vector code uses plain IEEE multiply and add lanes (no fused multiply-add,
// no reassociation); with AVX2 present the same code runs four lanes wide.
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <new>

#include "QZCImageData.h"
#include "image/ColorReduction.h"
#include "processing/ResampleFilters.h"

// The contributors of one output position: inputs left..right inclusive with
// the first right - left + 1 weights, in input order.
struct tagQZWeightEntry {
  double* weights;
  int32_t left;
  int32_t right;
};

// The weights of one pass, one entry per output position. window is the
// capacity of an entry, 2 x ceil(half-width) + 1 (saturated; it only ever
// bounds a tap count, which never exceeds the input extent).
struct tagQZWeightTable {
  tagQZWeightEntry* entries;
  int32_t window;
  int32_t count;
  double* storage;  // all weights of the table, entry after entry
};

namespace {

// ---------------------------------------------------------------------------
// Sample kernels.

typedef double V4d __attribute__((vector_size(32)));
typedef int32_t V4i __attribute__((vector_size(16)));
typedef uint8_t V4b __attribute__((vector_size(4)));

#define PXV_INLINE inline __attribute__((always_inline))

PXV_INLINE void Load4(const uint8_t* p, V4d& out) {
  V4b b;
  std::memcpy(&b, p, 4);
  out = __builtin_convertvector(b, V4d);
}

// Clamp to 0..255 (NaN to 0), then truncate toward zero.
PXV_INLINE void Finish4(const V4d& sum, V4i& out) {
  const V4d zero = {0.0, 0.0, 0.0, 0.0};
  const V4d top = {255.0, 255.0, 255.0, 255.0};
  V4d v = sum >= zero ? sum : zero;
  v = v > top ? top : v;
  out = __builtin_convertvector(v, V4i);
}

PXV_INLINE uint8_t Finish1(double sum) {
  if (!(sum >= 0.0)) return 0;
  if (sum > 255.0) return 255;
  return static_cast<uint8_t>(static_cast<int>(sum));
}

// One row of the horizontal pass. src holds the input pixels as blue,
// green, red, alpha bytes every srcPitch bytes (3 for 24-bit rows: the
// fourth byte read is then the next pixel's and its lane is discarded; the
// caller makes sure the read stays inside memory). out receives outPitch
// bytes per output pixel; mask5 keeps the 5 bits a 16-bit pixel holds.
PXV_INLINE void HorizontalRowImpl(const uint8_t* src, int srcPitch, const tagQZWeightTable& table,
                                  uint8_t* out, int outPitch, bool mask5) {
  const uint8_t keep = mask5 ? 0xF8 : 0xFF;
  const int32_t count = table.count;
  for (int32_t x = 0; x < count; ++x) {
    const tagQZWeightEntry& e = table.entries[x];
    V4d sum = {0.0, 0.0, 0.0, 0.0};
    const uint8_t* p = src + static_cast<size_t>(e.left) * static_cast<size_t>(srcPitch);
    const int32_t taps = e.right - e.left + 1;
    for (int32_t t = 0; t < taps; ++t, p += srcPitch) {
      V4d c;
      Load4(p, c);
      sum = sum + c * e.weights[t];
    }
    V4i v;
    Finish4(sum, v);
    uint8_t* o = out + static_cast<size_t>(x) * static_cast<size_t>(outPitch);
    o[0] = static_cast<uint8_t>(v[0]) & keep;
    o[1] = static_cast<uint8_t>(v[1]) & keep;
    o[2] = static_cast<uint8_t>(v[2]) & keep;
    if (outPitch == 4) o[3] = static_cast<uint8_t>(v[3]);
  }
}

// One row of the vertical pass over n independent bytes: out[k] is the sum
// over the taps, in input order, of rows[t][k] x weights[t].
PXV_INLINE void VerticalRowImpl(const uint8_t* const* rows, const double* weights, int32_t taps, size_t n,
                                uint8_t* out, bool mask5) {
  const uint8_t keep = mask5 ? 0xF8 : 0xFF;
  size_t k = 0;
  for (; k + 16 <= n; k += 16) {
    V4d s0 = {0.0, 0.0, 0.0, 0.0}, s1 = s0, s2 = s0, s3 = s0;
    for (int32_t t = 0; t < taps; ++t) {
      const uint8_t* p = rows[t] + k;
      const double w = weights[t];
      V4d c0, c1, c2, c3;
      Load4(p, c0);
      Load4(p + 4, c1);
      Load4(p + 8, c2);
      Load4(p + 12, c3);
      s0 = s0 + c0 * w;
      s1 = s1 + c1 * w;
      s2 = s2 + c2 * w;
      s3 = s3 + c3 * w;
    }
    V4i v0, v1, v2, v3;
    Finish4(s0, v0);
    Finish4(s1, v1);
    Finish4(s2, v2);
    Finish4(s3, v3);
    for (int i = 0; i < 4; ++i) {
      out[k + i] = static_cast<uint8_t>(v0[i]) & keep;
      out[k + 4 + i] = static_cast<uint8_t>(v1[i]) & keep;
      out[k + 8 + i] = static_cast<uint8_t>(v2[i]) & keep;
      out[k + 12 + i] = static_cast<uint8_t>(v3[i]) & keep;
    }
  }
  for (; k < n; ++k) {
    double sum = 0.0;
    for (int32_t t = 0; t < taps; ++t) sum = sum + static_cast<double>(rows[t][k]) * weights[t];
    out[k] = Finish1(sum) & keep;
  }
}

void HorizontalRowBase(const uint8_t* src, int srcPitch, const tagQZWeightTable& table, uint8_t* out,
                       int outPitch, bool mask5) {
  HorizontalRowImpl(src, srcPitch, table, out, outPitch, mask5);
}

__attribute__((target("avx2"))) void HorizontalRowAvx2(const uint8_t* src, int srcPitch,
                                                       const tagQZWeightTable& table, uint8_t* out,
                                                       int outPitch, bool mask5) {
  HorizontalRowImpl(src, srcPitch, table, out, outPitch, mask5);
}

void VerticalRowBase(const uint8_t* const* rows, const double* weights, int32_t taps, size_t n, uint8_t* out,
                     bool mask5) {
  VerticalRowImpl(rows, weights, taps, n, out, mask5);
}

__attribute__((target("avx2"))) void VerticalRowAvx2(const uint8_t* const* rows, const double* weights,
                                                     int32_t taps, size_t n, uint8_t* out, bool mask5) {
  VerticalRowImpl(rows, weights, taps, n, out, mask5);
}

struct Kernels {
  void (*horizontal)(const uint8_t*, int, const tagQZWeightTable&, uint8_t*, int, bool);
  void (*vertical)(const uint8_t* const*, const double*, int32_t, size_t, uint8_t*, bool);
};

Kernels ChooseKernels() {
  if (__builtin_cpu_supports("avx2")) return {HorizontalRowAvx2, VerticalRowAvx2};
  return {HorizontalRowBase, VerticalRowBase};
}

// ---------------------------------------------------------------------------
// Row storage.

// Writes a row of blue, green, red bytes (3 per pixel) as 16-bit pixels.
void Pack555(const uint8_t* bgr, long width, uint8_t* out) {
  for (long x = 0; x < width; ++x) {
    const unsigned b = bgr[3 * x], g = bgr[3 * x + 1], r = bgr[3 * x + 2];
    const unsigned v = ((r >> 3) << 10) | ((g >> 3) << 5) | (b >> 3);
    out[2 * x] = static_cast<uint8_t>(v & 0xFF);
    out[2 * x + 1] = static_cast<uint8_t>(v >> 8);
  }
}

// 4-byte pixels to 3-byte ones, dropping the alpha; mask5 as above.
void DropAlpha(const uint8_t* bgra, long width, uint8_t* out, bool mask5) {
  const uint8_t keep = mask5 ? 0xF8 : 0xFF;
  for (long x = 0; x < width; ++x) {
    out[3 * x] = bgra[4 * x] & keep;
    out[3 * x + 1] = bgra[4 * x + 1] & keep;
    out[3 * x + 2] = bgra[4 * x + 2] & keep;
  }
}

// A buffer that frees itself; allocation never throws.
template <class T>
class Buffer {
 public:
  Buffer() : m_data(nullptr) {}
  ~Buffer() { delete[] m_data; }
  Buffer(const Buffer&) = delete;
  Buffer& operator=(const Buffer&) = delete;
  bool Allocate(size_t n) {
    delete[] m_data;
    m_data = new (std::nothrow) T[n == 0 ? 1 : n];
    return m_data != nullptr;
  }
  T* Get() const { return m_data; }

 private:
  T* m_data;
};

void FreeTable(tagQZWeightTable* table) {
  if (table == nullptr) return;
  delete[] table->storage;
  delete[] table->entries;
  delete table;
}

}  // namespace

// ---------------------------------------------------------------------------

// The resampler for one filter class F; built on the stack for one call.
template <class F>
class QZCResampler {
 public:
  QZCResampler() {}
  virtual ~QZCResampler() {}

  bool ResizeImage(QZCImageData& source, QZCImageData& destination);

 private:
  bool ResizeWidth(QZCImageData& source, long outWidth, uint8_t* out, size_t outStride, QZCImageData* direct);
  bool ResizeHeight(const uint8_t* in, size_t inStride, long inHeight, QZCImageData& destination);
  tagQZWeightTable* BuildWeights(long outExtent, long inExtent, double scale);
  void FreeWeights(tagQZWeightTable* table) { FreeTable(table); }

  Kernels m_kernels = ChooseKernels();
  int m_depth = 24;   // working depth
  int m_pitch = 3;    // bytes per intermediate pixel: 4 only at 32 bits
};

template <class F>
tagQZWeightTable* QZCResampler<F>::BuildWeights(long outExtent, long inExtent, double scale) {
  const F filter;
  const double support = filter.m_support;
  // Shrinking measures distances in output pixels and widens the window by
  // 1 / scale input pixels; enlarging uses the filter's own support.
  double width = support, fscale = 1.0;
  if (scale < 1.0) {
    width = support / scale;
    fscale = scale;
  }
  tagQZWeightTable* table = new (std::nothrow) tagQZWeightTable();
  if (table == nullptr) return nullptr;
  table->count = static_cast<int32_t>(outExtent);
  if (outExtent == 0) return table;  // no entries; the window is never used

  const double window = 2.0 * std::ceil(width) + 1.0;
  table->window = window < static_cast<double>(INT32_MAX) ? static_cast<int32_t>(window) : INT32_MAX;
  table->entries = new (std::nothrow) tagQZWeightEntry[static_cast<size_t>(outExtent)];
  if (table->entries == nullptr) {
    FreeTable(table);
    return nullptr;
  }

  // Bounds first, so that all weights fit in one block.
  size_t total = 0;
  for (long i = 0; i < outExtent; ++i) {
    // No half-pixel offset: output 0 is centred on input 0.
    const double centre = static_cast<double>(i) / scale;
    const double low = std::floor(centre - width);
    const double high = std::ceil(centre + width);
    int64_t left = low < 0.0 ? 0 : static_cast<int64_t>(low);  // low <= centre < inExtent
    int64_t right = !(high < static_cast<double>(inExtent - 1)) ? inExtent - 1 : static_cast<int64_t>(high);
    if (static_cast<double>(right - left + 1) > window) {
      if (left < inExtent)
        ++left;
      else
        --right;
    }
    table->entries[i].left = static_cast<int32_t>(left);
    table->entries[i].right = static_cast<int32_t>(right);
    if (right >= left) total += static_cast<size_t>(right - left + 1);
  }
  table->storage = new (std::nothrow) double[total == 0 ? 1 : total];
  if (table->storage == nullptr) {
    FreeTable(table);
    return nullptr;
  }

  double* next = table->storage;
  for (long i = 0; i < outExtent; ++i) {
    tagQZWeightEntry& e = table->entries[i];
    e.weights = next;
    const int32_t taps = e.right - e.left + 1;
    if (taps <= 0) continue;
    next += taps;
    const double centre = static_cast<double>(i) / scale;
    double sum = 0.0;
    for (int32_t j = e.left; j <= e.right; ++j) {
      const double x = (centre - static_cast<double>(j)) * fscale;
      const double w = filter.Weight(x) * fscale;
      e.weights[j - e.left] = w;
      sum = sum + w;
    }
    if (sum > 0.0) {
      for (int32_t k = 0; k < taps; ++k) e.weights[k] = e.weights[k] / sum;
    } else {
      // Weights that cancel out (Blackman at a centre half-way between two
      // inputs gives both a weight of -1e-17) would make a black pixel:
      // the nearest inputs share the sample equally instead.
      double nearest = INFINITY;
      for (int32_t j = e.left; j <= e.right; ++j) {
        const double d = std::fabs(centre - static_cast<double>(j));
        if (d < nearest) nearest = d;
      }
      int32_t ties = 0;
      for (int32_t j = e.left; j <= e.right; ++j) ties += std::fabs(centre - static_cast<double>(j)) == nearest;
      const double share = 1.0 / static_cast<double>(ties);
      for (int32_t j = e.left; j <= e.right; ++j)
        e.weights[j - e.left] = std::fabs(centre - static_cast<double>(j)) == nearest ? share : 0.0;
    }
  }
  return table;
}

// The horizontal pass over every row of the source. Each output row goes to
// out (intermediate layout: m_pitch bytes per pixel) or, when the height
// does not change, straight into the destination's rows.
template <class F>
bool QZCResampler<F>::ResizeWidth(QZCImageData& source, long outWidth, uint8_t* out, size_t outStride,
                                  QZCImageData* direct) {
  const long inWidth = source.GetWidth();
  const long inHeight = source.GetHeight();
  const int srcBpp = source.GetBitsPerPixel();

  tagQZWeightTable* table =
      BuildWeights(outWidth, inWidth, static_cast<double>(outWidth) / static_cast<double>(inWidth));
  if (table == nullptr) return false;

  // Rows that are not 24 or 32 bits are read into 4-byte pixels first; a
  // 24-bit row whose last pixel ends the pixel block is copied, so that the
  // 4-byte read of that pixel stays inside memory.
  const size_t srcStride = pxvrows::Stride(inWidth, srcBpp);
  Buffer<uint8_t> scratch, packed;
  bool ok = scratch.Allocate(static_cast<size_t>(inWidth) * 4 + 4) &&
            packed.Allocate(static_cast<size_t>(outWidth) * 4 + 4);
  if (ok) {
    pxvrows::RowReader reader(source);
    const int srcPitch = srcBpp == 24 ? 3 : 4;
    const bool mask5 = m_depth == 16;
    for (long y = 0; y < inHeight; ++y) {
      const uint8_t* src;
      if (srcBpp == 24 || srcBpp == 32) {
        src = pxvrows::RowAddress(source, y);
        if (srcBpp == 24 && inWidth > 0 && static_cast<size_t>(inWidth) * 3 == srcStride && y == inHeight - 1) {
          std::memcpy(scratch.Get(), src, srcStride);
          src = scratch.Get();
        }
      } else {
        reader.Read(y, scratch.Get());
        src = scratch.Get();
      }
      if (direct == nullptr) {
        m_kernels.horizontal(src, srcPitch, *table, out + static_cast<size_t>(y) * outStride, m_pitch, mask5);
      } else if (m_depth == 16) {
        m_kernels.horizontal(src, srcPitch, *table, packed.Get(), 3, false);
        Pack555(packed.Get(), outWidth, pxvrows::RowAddress(*direct, y));
      } else {
        m_kernels.horizontal(src, srcPitch, *table, pxvrows::RowAddress(*direct, y), m_pitch, false);
      }
    }
  }
  FreeWeights(table);
  return ok;
}

// The vertical pass: in holds inHeight rows of the intermediate layout, each
// of the destination's width.
template <class F>
bool QZCResampler<F>::ResizeHeight(const uint8_t* in, size_t inStride, long inHeight, QZCImageData& destination) {
  const long width = destination.GetWidth();
  const long outHeight = destination.GetHeight();
  tagQZWeightTable* table =
      BuildWeights(outHeight, inHeight, static_cast<double>(outHeight) / static_cast<double>(inHeight));
  if (table == nullptr) return false;

  const size_t n = static_cast<size_t>(width) * static_cast<size_t>(m_pitch);
  Buffer<const uint8_t*> rows;
  Buffer<uint8_t> packed;
  // No entry has more taps than the input has rows.
  bool ok = rows.Allocate(static_cast<size_t>(inHeight) + 1) && packed.Allocate(n + 16);
  if (ok) {
    const bool mask5 = m_depth == 16;
    for (long y = 0; y < outHeight; ++y) {
      const tagQZWeightEntry& e = table->entries[y];
      const int32_t taps = e.right >= e.left ? e.right - e.left + 1 : 0;
      for (int32_t t = 0; t < taps; ++t) rows.Get()[t] = in + static_cast<size_t>(e.left + t) * inStride;
      uint8_t* dst = pxvrows::RowAddress(destination, y);
      if (m_depth == 16) {
        m_kernels.vertical(rows.Get(), e.weights, taps, n, packed.Get(), mask5);
        Pack555(packed.Get(), width, dst);
      } else {
        m_kernels.vertical(rows.Get(), e.weights, taps, n, dst, false);
      }
    }
  }
  FreeWeights(table);
  return ok;
}

template <class F>
bool QZCResampler<F>::ResizeImage(QZCImageData& source, QZCImageData& destination) {
  const long inWidth = source.GetWidth();
  const long inHeight = source.GetHeight();
  const long outWidth = destination.GetWidth();
  const long outHeight = destination.GetHeight();
  m_depth = destination.GetBitsPerPixel();
  m_pitch = m_depth == 32 ? 4 : 3;
  const bool sameWidth = outWidth == inWidth;
  const bool sameHeight = outHeight == inHeight;

  if (sameWidth && sameHeight) {
    // Both passes copy: the destination becomes the source, depth and
    // colour table included.
    destination = source;
    return pxvrows::HasPixels(destination);
  }
  if (sameHeight) return ResizeWidth(source, outWidth, nullptr, 0, &destination);

  // The intermediate: the destination's width, the source's height, the
  // working depth's channels (as the colour accessors would read them back).
  const int srcBpp = source.GetBitsPerPixel();
  const uint8_t* in;
  size_t inStride;
  Buffer<uint8_t> intermediate;
  if (sameWidth && srcBpp == m_depth && m_depth != 16) {
    // The horizontal pass would copy: read the source's rows as they are.
    in = source.GetBits();
    inStride = pxvrows::Stride(inWidth, srcBpp);
  } else {
    inStride = static_cast<size_t>(outWidth) * static_cast<size_t>(m_pitch);
    if (!intermediate.Allocate(inStride * static_cast<size_t>(inHeight) + 4)) return false;
    if (sameWidth) {
      Buffer<uint8_t> row;
      if (!row.Allocate(static_cast<size_t>(inWidth) * 4 + 4)) return false;
      pxvrows::RowReader reader(source);
      for (long y = 0; y < inHeight; ++y) {
        reader.Read(y, row.Get());
        uint8_t* out = intermediate.Get() + static_cast<size_t>(y) * inStride;
        if (m_pitch == 4)
          std::memcpy(out, row.Get(), static_cast<size_t>(inWidth) * 4);
        else
          DropAlpha(row.Get(), inWidth, out, m_depth == 16);
      }
    } else if (!ResizeWidth(source, outWidth, intermediate.Get(), inStride, nullptr)) {
      return false;
    }
    in = intermediate.Get();
  }
  return ResizeHeight(in, inStride, inHeight, destination);
}

namespace {

template <class F>
bool ResizeWith(QZCImageData& source, QZCImageData& destination) {
  QZCResampler<F> resampler;
  return resampler.ResizeImage(source, destination);
}

bool ResizeWithFilter(QZCImageData& source, QZCImageData& destination, QZCImageData::QZResizeFilter filter) {
  switch (filter) {
    case QZCImageData::QZRF_BOX: return ResizeWith<QZCBoxFilter>(source, destination);
    case QZCImageData::QZRF_BILINEAR: return ResizeWith<QZCBilinearFilter>(source, destination);
    case QZCImageData::QZRF_GAUSSIAN: return ResizeWith<QZCGaussianFilter>(source, destination);
    case QZCImageData::QZRF_HAMMING: return ResizeWith<QZCHammingFilter>(source, destination);
    case QZCImageData::QZRF_BLACKMAN: return ResizeWith<QZCBlackmanFilter>(source, destination);
    case QZCImageData::QZRF_TRIANGLE: return ResizeWith<QZCTriangleFilter>(source, destination);
    case QZCImageData::QZRF_BELL: return ResizeWith<QZCBellFilter>(source, destination);
    case QZCImageData::QZRF_BSPLINE: return ResizeWith<QZCBSplineFilter>(source, destination);
    case QZCImageData::QZRF_SINC: return ResizeWith<QZCSincFilter>(source, destination);
    case QZCImageData::QZRF_LANCZOS3: return ResizeWith<QZCLanczos3Filter>(source, destination);
    case QZCImageData::QZRF_MITCHELL: return ResizeWith<QZCMitchellFilter>(source, destination);
    case QZCImageData::QZRF_QUADRATIC: return ResizeWith<QZCQuadraticFilter>(source, destination);
    case QZCImageData::QZRF_HERMITE: return ResizeWith<QZCHermiteFilter>(source, destination);
    case QZCImageData::QZRF_HANNING: return ResizeWith<QZCHanningFilter>(source, destination);
    case QZCImageData::QZRF_CATMULLROM: return ResizeWith<QZCCatmullRomFilter>(source, destination);
    case QZCImageData::QZRF_CUBIC: return ResizeWith<QZCCubicFilter>(source, destination);
    case QZCImageData::QZRF_WINDOWEDSINC: return ResizeWith<QZCWindowedSincFilter>(source, destination);
    case QZCImageData::QZRF_DEFAULT:
    default: return ResizeWith<QZCDefaultFilter>(source, destination);
  }
}

}  // namespace

bool QZCImageData::Resize(QZCImageData& destination, int width, int height, const QZResizeFilter& filter) {
  if (&destination == this) return Resize(width, height, filter);
  if (!pxvrows::HasPixels(*this)) return false;
  if (width < 0 || height < 0) return false;
  const int depth = GetBitsPerPixel();
  // A depth the colour accessors cannot read has no colours to resample.
  if (!pxvrows::IsReadableDepth(depth)) return false;
  const int working = depth > 8 ? depth : 24;
  if (!destination.Create(width, height, working)) return false;
  bool ok = ResizeWithFilter(*this, destination, filter);
  if (depth <= 8) {
    // When both passes copied, the destination already has the depth and
    // the reduction answers false; any other failure fails the resize.
    const bool needed = destination.GetBitsPerPixel() != depth;
    if (!destination.Quantize(depth) && needed) ok = false;
  }
  return ok;
}

bool QZCImageData::Resize(int width, int height, const QZResizeFilter& filter) {
  QZCImageData result;
  if (!Resize(result, width, height, filter)) return false;
  QZCImageBlocks::Swap(*this, result);
  return pxvrows::HasPixels(*this);
}
