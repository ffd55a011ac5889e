// QZCImageData::Resize: separable resampling, a horizontal pass into an
// intermediate picture of the new width and the old height, then a vertical
// pass into the destination.
//
// Every output sample is the sum, in input order and starting from 0.0, of
// channel x weight in doubles, clamped to 0..255 and truncated. The fast
// paths below keep exactly that arithmetic for every sample, so they give the
// bit-for-bit results of the sample-by-sample form:
// - the weights of a pass are computed once per output column (or row);
// - rows are read through row pointers, the four channels of a pixel in one
//   vector; each source row is turned into doubles once;
// - zero weights at the ends of a window are dropped, and the horizontal
//   pass gives every output the same number of taps by adding zero weights
//   before or after its own: adding c x 0.0 leaves a sum as it is (at most
//   -0.0 becomes +0.0, which truncates alike), so several outputs can be
//   summed side by side; for the same reason a sum may start from its first
//   product instead of 0.0 + that product;
// - the horizontal pass takes four rows at once, one row per vector lane, so
//   that a 24-bit pixel fills three vectors with no unused alpha lane;
// - the vertical pass runs along rows: each byte of an output row is an
//   independent sum over the same input rows, tap by tap in input order; two
//   neighbouring output rows may be summed together over the union of their
//   windows, each with zero weights outside its own;
// - intermediate rows are made when the vertical pass first needs them and
//   kept in a ring only as long as it does.
// Vector code uses plain IEEE multiply and add lanes (no fused multiply-add,
// no reassociation); the portable form computes the same lanes one by one.
#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define PXV_RESAMPLE_AVX2 1
#endif

#include <atomic>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>

#include "QZCImageData.h"
#include "image/Rows.h"
#include "processing/Resample.h"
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

// A buffer that frees itself; allocation never throws. Blocks are aligned
// to 32 bytes for the vector loads.
template <class T>
class Buffer {
 public:
  Buffer() : m_raw(nullptr), m_data(nullptr) {}
  ~Buffer() { delete[] m_raw; }
  Buffer(const Buffer&) = delete;
  Buffer& operator=(const Buffer&) = delete;
  bool Allocate(size_t n) {
    delete[] m_raw;
    m_data = nullptr;
    if (n > (SIZE_MAX - 64) / sizeof(T)) return false;
    m_raw = new (std::nothrow) unsigned char[n * sizeof(T) + 64];
    if (m_raw == nullptr) return false;
    const uintptr_t at = (reinterpret_cast<uintptr_t>(m_raw) + 31) & ~uintptr_t(31);
    m_data = reinterpret_cast<T*>(at);
    return true;
  }
  T* Get() const { return m_data; }

 private:
  unsigned char* m_raw;
  T* m_data;
};

void FreeTable(tagQZWeightTable* table) {
  if (table == nullptr) return;
  delete[] table->storage;
  delete[] table->entries;
  delete table;
}

// Drops the zero weights at both ends of every entry. A tap of weight 0.0
// adds c x 0.0 = 0.0 to its sum, which leaves the sum as it is (at most a
// -0.0 becomes +0.0, and both give 0), so the passes may skip them: the
// windows are sized for the widest case, and at most centres the outermost
// inputs lie exactly on the filter's edge or beyond it.
void DropZeroEnds(tagQZWeightTable* table) {
  if (table == nullptr) return;
  for (int32_t i = 0; i < table->count; ++i) {
    tagQZWeightEntry& e = table->entries[i];
    while (e.right >= e.left && e.weights[0] == 0.0) {
      ++e.weights;
      ++e.left;
    }
    while (e.right >= e.left && e.weights[e.right - e.left] == 0.0) --e.right;
  }
}

inline uint8_t Finish1(double sum) {
  if (!(sum >= 0.0)) return 0;  // NaN too
  if (sum > 255.0) return 255;
  return static_cast<uint8_t>(static_cast<int>(sum));
}

// ---------------------------------------------------------------------------
// The horizontal pass.

// The weight table recast with the same number of taps for every output:
// output x reads inputs start[x] .. start[x] + taps - 1 with weights
// weights[x * taps ...], its own weights in place and zeros around them.
struct HorizontalPlan {
  int32_t taps = 0;
  int32_t count = 0;
  Buffer<int32_t> start;
  Buffer<double> weights;
};

bool MakePlan(const tagQZWeightTable& table, long inExtent, HorizontalPlan& plan) {
  int32_t taps = 0;
  for (int32_t x = 0; x < table.count; ++x) {
    const tagQZWeightEntry& e = table.entries[x];
    if (e.right >= e.left && e.right - e.left + 1 > taps) taps = e.right - e.left + 1;
  }
  plan.taps = taps;
  plan.count = table.count;
  const size_t total = static_cast<size_t>(taps) * static_cast<size_t>(table.count);
  if (!plan.start.Allocate(static_cast<size_t>(table.count)) || !plan.weights.Allocate(total)) return false;
  for (int32_t x = 0; x < table.count; ++x) {
    const tagQZWeightEntry& e = table.entries[x];
    double* w = plan.weights.Get() + static_cast<size_t>(x) * static_cast<size_t>(taps);
    // No entry has more taps than there are inputs, so the padded window
    // fits inside the row.
    int32_t start = 0;
    if (e.right >= e.left) start = e.left < inExtent - taps ? e.left : static_cast<int32_t>(inExtent - taps);
    plan.start.Get()[x] = start;
    for (int32_t t = 0; t < taps; ++t) {
      const int32_t j = start + t;
      w[t] = (j >= e.left && j <= e.right) ? e.weights[j - e.left] : 0.0;
    }
  }
  return true;
}

// A row of pixels as 4 doubles each (blue, green, red, alpha). src holds
// 4-byte pixels every pitch bytes; with a pitch of 3 the fourth byte belongs
// to the next pixel and is masked off, and the caller guarantees that the
// read of the last pixel stays inside memory.
void ToDoublesBase(const uint8_t* src, int pitch, long width, double* out) {
  for (long x = 0; x < width; ++x, src += pitch, out += 4) {
    out[0] = src[0];
    out[1] = src[1];
    out[2] = src[2];
    out[3] = pitch == 4 ? src[3] : 0;
  }
}

#ifdef PXV_RESAMPLE_AVX2
__attribute__((target("avx2"))) void ToDoublesAvx2(const uint8_t* src, int pitch, long width, double* out) {
  const __m128i mask = _mm_set1_epi32(pitch == 4 ? -1 : 0x00FFFFFF);
  for (long x = 0; x < width; ++x, src += pitch, out += 4) {
    int32_t v;
    std::memcpy(&v, src, 4);
    const __m128i bytes = _mm_and_si128(_mm_cvtsi32_si128(v), mask);
    _mm256_store_pd(out, _mm256_cvtepi32_pd(_mm_cvtepu8_epi32(bytes)));
  }
}
#endif

// Stores the 4 channels of an output pixel: 3 or 4 bytes at o. keep masks
// each byte (0xF8 keeps what a 16-bit pixel holds). A 4-byte store is used
// for 3-byte pixels except the last one of the row.
inline void Store(uint8_t* o, uint32_t packed, int outPitch, bool last) {
  if (outPitch == 4 || !last) {
    std::memcpy(o, &packed, 4);
  } else {
    std::memcpy(o, &packed, 3);
  }
}

void HorizontalBase(const double* row, const HorizontalPlan& plan, uint8_t* out, int outPitch, uint8_t keep) {
  const uint32_t keep4 = keep * 0x01010101u;
  for (int32_t x = 0; x < plan.count; ++x) {
    const double* p = row + 4 * static_cast<size_t>(plan.start.Get()[x]);
    const double* w = plan.weights.Get() + static_cast<size_t>(x) * plan.taps;
    double s0 = 0.0, s1 = 0.0, s2 = 0.0, s3 = 0.0;
    for (int32_t t = 0; t < plan.taps; ++t, p += 4) {
      s0 = s0 + p[0] * w[t];
      s1 = s1 + p[1] * w[t];
      s2 = s2 + p[2] * w[t];
      s3 = s3 + p[3] * w[t];
    }
    const uint32_t packed = Finish1(s0) | Finish1(s1) << 8 | Finish1(s2) << 16 | uint32_t(Finish1(s3)) << 24;
    Store(out + static_cast<size_t>(x) * outPitch, packed & keep4, outPitch, x == plan.count - 1);
  }
}

#ifdef PXV_RESAMPLE_AVX2
__attribute__((target("avx2"))) inline uint32_t Finish4Avx2(__m256d sum) {
  // max and min take the second operand for NaN: NaN becomes 0.
  const __m256d clamped = _mm256_min_pd(_mm256_max_pd(sum, _mm256_setzero_pd()), _mm256_set1_pd(255.0));
  const __m128i ints = _mm256_cvttpd_epi32(clamped);
  const __m128i bytes = _mm_packus_epi16(_mm_packus_epi32(ints, ints), _mm_setzero_si128());
  return static_cast<uint32_t>(_mm_cvtsi128_si32(bytes));
}

__attribute__((target("avx2"))) void HorizontalAvx2(const double* row, const HorizontalPlan& plan, uint8_t* out,
                                                    int outPitch, uint8_t keep) {
  const uint32_t keep4 = keep * 0x01010101u;
  const int32_t taps = plan.taps;
  const int32_t* start = plan.start.Get();
  const double* weights = plan.weights.Get();
  int32_t x = 0;
  // Four outputs side by side, each its own chain of additions.
  for (; x + 4 <= plan.count; x += 4) {
    const double* p0 = row + 4 * static_cast<size_t>(start[x]);
    const double* p1 = row + 4 * static_cast<size_t>(start[x + 1]);
    const double* p2 = row + 4 * static_cast<size_t>(start[x + 2]);
    const double* p3 = row + 4 * static_cast<size_t>(start[x + 3]);
    const double* w0 = weights + static_cast<size_t>(x) * taps;
    const double* w1 = w0 + taps;
    const double* w2 = w1 + taps;
    const double* w3 = w2 + taps;
    __m256d s0 = _mm256_setzero_pd(), s1 = s0, s2 = s0, s3 = s0;
    for (int32_t t = 0; t < taps; ++t) {
      s0 = _mm256_add_pd(s0, _mm256_mul_pd(_mm256_load_pd(p0 + 4 * t), _mm256_broadcast_sd(w0 + t)));
      s1 = _mm256_add_pd(s1, _mm256_mul_pd(_mm256_load_pd(p1 + 4 * t), _mm256_broadcast_sd(w1 + t)));
      s2 = _mm256_add_pd(s2, _mm256_mul_pd(_mm256_load_pd(p2 + 4 * t), _mm256_broadcast_sd(w2 + t)));
      s3 = _mm256_add_pd(s3, _mm256_mul_pd(_mm256_load_pd(p3 + 4 * t), _mm256_broadcast_sd(w3 + t)));
    }
    uint8_t* o = out + static_cast<size_t>(x) * outPitch;
    const bool lastGroup = x + 4 == plan.count;
    Store(o, Finish4Avx2(s0) & keep4, outPitch, false);
    Store(o + outPitch, Finish4Avx2(s1) & keep4, outPitch, false);
    Store(o + 2 * outPitch, Finish4Avx2(s2) & keep4, outPitch, false);
    Store(o + 3 * outPitch, Finish4Avx2(s3) & keep4, outPitch, lastGroup);
  }
  for (; x < plan.count; ++x) {
    const double* p = row + 4 * static_cast<size_t>(start[x]);
    const double* w = weights + static_cast<size_t>(x) * taps;
    __m256d s = _mm256_setzero_pd();
    for (int32_t t = 0; t < taps; ++t)
      s = _mm256_add_pd(s, _mm256_mul_pd(_mm256_load_pd(p + 4 * t), _mm256_broadcast_sd(w + t)));
    Store(out + static_cast<size_t>(x) * outPitch, Finish4Avx2(s) & keep4, outPitch, x == plan.count - 1);
  }
}

#endif

// ---------------------------------------------------------------------------
// The vertical pass over n independent bytes: out[k] is the sum over the
// taps, in input order, of rows[t][k] x weights[t].

void VerticalBase(const uint8_t* const* rows, const double* weights, int32_t taps, size_t n, uint8_t* out,
                  uint8_t keep) {
  for (size_t k = 0; k < n; ++k) {
    double sum = 0.0;
    for (int32_t t = 0; t < taps; ++t) sum = sum + static_cast<double>(rows[t][k]) * weights[t];
    out[k] = Finish1(sum) & keep;
  }
}

#ifdef PXV_RESAMPLE_AVX2
__attribute__((target("avx2"))) inline __m256d Bytes4Avx2(const uint8_t* p) {
  int32_t v;
  std::memcpy(&v, p, 4);
  return _mm256_cvtepi32_pd(_mm_cvtepu8_epi32(_mm_cvtsi32_si128(v)));
}

// Eight chains of additions side by side: one chain alone would wait on
// each addition before the next.
__attribute__((target("avx2"))) void VerticalAvx2(const uint8_t* const* rows, const double* weights, int32_t taps,
                                                  size_t n, uint8_t* out, uint8_t keep) {
  const uint32_t keep4 = keep * 0x01010101u;
  size_t k = 0;
  for (; k + 32 <= n; k += 32) {
    __m256d s0 = _mm256_setzero_pd(), s1 = s0, s2 = s0, s3 = s0, s4 = s0, s5 = s0, s6 = s0, s7 = s0;
    if (taps > 0) {
      // 0.0 + the first product is that product (but for the sign of a
      // zero, which gives 0 alike).
      const uint8_t* p = rows[0] + k;
      const __m256d w = _mm256_broadcast_sd(weights);
      s0 = _mm256_mul_pd(Bytes4Avx2(p), w);
      s1 = _mm256_mul_pd(Bytes4Avx2(p + 4), w);
      s2 = _mm256_mul_pd(Bytes4Avx2(p + 8), w);
      s3 = _mm256_mul_pd(Bytes4Avx2(p + 12), w);
      s4 = _mm256_mul_pd(Bytes4Avx2(p + 16), w);
      s5 = _mm256_mul_pd(Bytes4Avx2(p + 20), w);
      s6 = _mm256_mul_pd(Bytes4Avx2(p + 24), w);
      s7 = _mm256_mul_pd(Bytes4Avx2(p + 28), w);
    }
    for (int32_t t = 1; t < taps; ++t) {
      const uint8_t* p = rows[t] + k;
      const __m256d w = _mm256_broadcast_sd(weights + t);
      s0 = _mm256_add_pd(s0, _mm256_mul_pd(Bytes4Avx2(p), w));
      s1 = _mm256_add_pd(s1, _mm256_mul_pd(Bytes4Avx2(p + 4), w));
      s2 = _mm256_add_pd(s2, _mm256_mul_pd(Bytes4Avx2(p + 8), w));
      s3 = _mm256_add_pd(s3, _mm256_mul_pd(Bytes4Avx2(p + 12), w));
      s4 = _mm256_add_pd(s4, _mm256_mul_pd(Bytes4Avx2(p + 16), w));
      s5 = _mm256_add_pd(s5, _mm256_mul_pd(Bytes4Avx2(p + 20), w));
      s6 = _mm256_add_pd(s6, _mm256_mul_pd(Bytes4Avx2(p + 24), w));
      s7 = _mm256_add_pd(s7, _mm256_mul_pd(Bytes4Avx2(p + 28), w));
    }
    const uint32_t b[8] = {Finish4Avx2(s0) & keep4, Finish4Avx2(s1) & keep4, Finish4Avx2(s2) & keep4,
                           Finish4Avx2(s3) & keep4, Finish4Avx2(s4) & keep4, Finish4Avx2(s5) & keep4,
                           Finish4Avx2(s6) & keep4, Finish4Avx2(s7) & keep4};
    std::memcpy(out + k, b, 32);
  }
  for (; k + 4 <= n; k += 4) {
    __m256d s = _mm256_setzero_pd();
    for (int32_t t = 0; t < taps; ++t)
      s = _mm256_add_pd(s, _mm256_mul_pd(Bytes4Avx2(rows[t] + k), _mm256_broadcast_sd(weights + t)));
    const uint32_t b = Finish4Avx2(s) & keep4;
    std::memcpy(out + k, &b, 4);
  }
  for (; k < n; ++k) {
    double sum = 0.0;
    for (int32_t t = 0; t < taps; ++t) sum = sum + static_cast<double>(rows[t][k]) * weights[t];
    out[k] = Finish1(sum) & keep;
  }
}

// Two output rows over the same input rows, each with its own weights (zero
// where its window does not reach): every input byte is turned into a double
// once for both.
__attribute__((target("avx2"))) void VerticalPairAvx2(const uint8_t* const* rows, const double* weights0,
                                                      const double* weights1, int32_t taps, size_t n,
                                                      uint8_t* out0, uint8_t* out1) {
  size_t k = 0;
  for (; k + 16 <= n; k += 16) {
    __m256d a0 = _mm256_setzero_pd(), a1 = a0, a2 = a0, a3 = a0, b0 = a0, b1 = a0, b2 = a0, b3 = a0;
    if (taps > 0) {
      const uint8_t* p = rows[0] + k;
      const __m256d w0 = _mm256_broadcast_sd(weights0);
      const __m256d w1 = _mm256_broadcast_sd(weights1);
      const __m256d v0 = Bytes4Avx2(p), v1 = Bytes4Avx2(p + 4), v2 = Bytes4Avx2(p + 8), v3 = Bytes4Avx2(p + 12);
      a0 = _mm256_mul_pd(v0, w0);
      b0 = _mm256_mul_pd(v0, w1);
      a1 = _mm256_mul_pd(v1, w0);
      b1 = _mm256_mul_pd(v1, w1);
      a2 = _mm256_mul_pd(v2, w0);
      b2 = _mm256_mul_pd(v2, w1);
      a3 = _mm256_mul_pd(v3, w0);
      b3 = _mm256_mul_pd(v3, w1);
    }
    for (int32_t t = 1; t < taps; ++t) {
      const uint8_t* p = rows[t] + k;
      const __m256d w0 = _mm256_broadcast_sd(weights0 + t);
      const __m256d w1 = _mm256_broadcast_sd(weights1 + t);
      const __m256d v0 = Bytes4Avx2(p), v1 = Bytes4Avx2(p + 4), v2 = Bytes4Avx2(p + 8), v3 = Bytes4Avx2(p + 12);
      a0 = _mm256_add_pd(a0, _mm256_mul_pd(v0, w0));
      b0 = _mm256_add_pd(b0, _mm256_mul_pd(v0, w1));
      a1 = _mm256_add_pd(a1, _mm256_mul_pd(v1, w0));
      b1 = _mm256_add_pd(b1, _mm256_mul_pd(v1, w1));
      a2 = _mm256_add_pd(a2, _mm256_mul_pd(v2, w0));
      b2 = _mm256_add_pd(b2, _mm256_mul_pd(v2, w1));
      a3 = _mm256_add_pd(a3, _mm256_mul_pd(v3, w0));
      b3 = _mm256_add_pd(b3, _mm256_mul_pd(v3, w1));
    }
    const uint32_t a[4] = {Finish4Avx2(a0), Finish4Avx2(a1), Finish4Avx2(a2), Finish4Avx2(a3)};
    const uint32_t b[4] = {Finish4Avx2(b0), Finish4Avx2(b1), Finish4Avx2(b2), Finish4Avx2(b3)};
    std::memcpy(out0 + k, a, 16);
    std::memcpy(out1 + k, b, 16);
  }
  for (; k + 4 <= n; k += 4) {
    __m256d a = _mm256_setzero_pd(), b = a;
    for (int32_t t = 0; t < taps; ++t) {
      const __m256d v = Bytes4Avx2(rows[t] + k);
      a = _mm256_add_pd(a, _mm256_mul_pd(v, _mm256_broadcast_sd(weights0 + t)));
      b = _mm256_add_pd(b, _mm256_mul_pd(v, _mm256_broadcast_sd(weights1 + t)));
    }
    const uint32_t fa = Finish4Avx2(a), fb = Finish4Avx2(b);
    std::memcpy(out0 + k, &fa, 4);
    std::memcpy(out1 + k, &fb, 4);
  }
  for (; k < n; ++k) {
    double a = 0.0, b = 0.0;
    for (int32_t t = 0; t < taps; ++t) {
      const double v = static_cast<double>(rows[t][k]);
      a = a + v * weights0[t];
      b = b + v * weights1[t];
    }
    out0[k] = Finish1(a);
    out1[k] = Finish1(b);
  }
}

#endif

constexpr long kBlockStretch = 96;

#ifdef PXV_RESAMPLE_AVX2
// ---------------------------------------------------------------------------
// The horizontal pass over four rows at once. Each vector lane holds one row:
// the converted pixels are laid out pixel after pixel, channel after channel,
// four doubles (rows 0 to 3) each, so that a 24-bit picture has no unused
// alpha lane and one broadcast weight serves twelve sums. Every lane is still
// its own sum of the same products in the same order.

// Byte shuffle of a 4 x 4 block: byte 4 i + j goes to byte 4 j + i.
__attribute__((target("avx2"))) inline __m128i Transpose4x4Bytes(__m128i v) {
  return _mm_shuffle_epi8(v, _mm_setr_epi8(0, 4, 8, 12, 1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15));
}

// Four pixels of channel vector v (bytes: row 0 pixels 0..3, row 1 ...) as
// four 4-row vectors of doubles, stored channels apart.
__attribute__((target("avx2"))) inline void StoreChannel4(__m128i v, double* out, int channels) {
  const __m128i t = Transpose4x4Bytes(v);
  const __m256i lo = _mm256_cvtepu8_epi32(t);
  const __m256i hi = _mm256_cvtepu8_epi32(_mm_unpackhi_epi64(t, t));
  const size_t step = 4 * static_cast<size_t>(channels);
  _mm256_store_pd(out, _mm256_cvtepi32_pd(_mm256_castsi256_si128(lo)));
  _mm256_store_pd(out + step, _mm256_cvtepi32_pd(_mm256_extracti128_si256(lo, 1)));
  _mm256_store_pd(out + 2 * step, _mm256_cvtepi32_pd(_mm256_castsi256_si128(hi)));
  _mm256_store_pd(out + 3 * step, _mm256_cvtepi32_pd(_mm256_extracti128_si256(hi, 1)));
}

// 16 bytes at offset at of each of four rows, each put in the byte order
// order and regrouped: v[i] holds 32-bit group i of rows 0 to 3.
__attribute__((target("avx2"))) inline void Load4x4(const uint8_t* const* rows, size_t at, __m128i order,
                                                    __m128i* v) {
  __m128i r[4];
  for (int k = 0; k < 4; ++k)
    r[k] = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(rows[k] + at)), order);
  const __m128i t0 = _mm_unpacklo_epi32(r[0], r[1]), t1 = _mm_unpacklo_epi32(r[2], r[3]);
  const __m128i t2 = _mm_unpackhi_epi32(r[0], r[1]), t3 = _mm_unpackhi_epi32(r[2], r[3]);
  v[0] = _mm_unpacklo_epi64(t0, t1);
  v[1] = _mm_unpackhi_epi64(t0, t1);
  v[2] = _mm_unpacklo_epi64(t2, t3);
  v[3] = _mm_unpackhi_epi64(t2, t3);
}

// rows: four rows of pixels every pitch bytes (3 or 4), width pixels each;
// channels (3 or 4) doubles per pixel and row are written.
// available: the pixels that may be read from the rows (from width on, up
// to the end of the row).
__attribute__((target("avx2"))) void BlockToDoublesAvx2(const uint8_t* const* rows, int pitch, long width,
                                                        long available, int channels, double* out) {
  const __m128i gather = pitch == 4 ? _mm_setr_epi8(0, 4, 8, 12, 1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15)
                                    : _mm_setr_epi8(0, 3, 6, 9, 1, 4, 7, 10, 2, 5, 8, 11, -1, -1, -1, -1);
  long x = 0;
  // 16 bytes are read from each row for four pixels: only while they lie
  // inside the row's own pixels.
  for (; x + 4 <= width && x * pitch + 16 <= available * pitch; x += 4) {
    // Each row's bytes as channel 0 of pixels 0..3, channel 1 ...: v[c] is
    // channel c of the four pixels of the four rows.
    __m128i v[4];
    Load4x4(rows, static_cast<size_t>(x) * pitch, gather, v);
    double* o = out + static_cast<size_t>(x) * 4 * channels;
    for (int c = 0; c < channels; ++c) StoreChannel4(v[c], o + 4 * c, channels);
  }
  for (; x < width; ++x)
    for (int c = 0; c < channels; ++c) {
      double* o = out + (static_cast<size_t>(x) * channels + c) * 4;
      for (int k = 0; k < 4; ++k) o[k] = rows[k][x * pitch + c];
    }
}

// The same pixels kept as bytes: for each pixel four 32-bit groups, one per
// channel (the fourth unused for 3 channels), each holding the channel's
// byte of rows 0 to 3. Where every pixel feeds few outputs (a shrink with a
// short filter) converting at each read costs less than storing doubles.
__attribute__((target("avx2"))) void BlockToBytesAvx2(const uint8_t* const* rows, int pitch, long width,
                                                      long available, int, uint32_t* out) {
  const __m128i gather = pitch == 4 ? _mm_setr_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15)
                                    : _mm_setr_epi8(0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1);
  long x = 0;
  for (; x + 4 <= width && x * pitch + 16 <= available * pitch; x += 4) {
    // Each row's 4 pixels as 4 bytes each: v[p] is pixel p of the four
    // rows, regrouped by channel.
    __m128i v[4];
    Load4x4(rows, static_cast<size_t>(x) * pitch, gather, v);
    __m128i* o = reinterpret_cast<__m128i*>(out + static_cast<size_t>(x) * 4);
    for (int p = 0; p < 4; ++p) _mm_storeu_si128(o + p, Transpose4x4Bytes(v[p]));
  }
  for (; x < width; ++x)
    for (int c = 0; c < 4; ++c) {
      uint8_t group[4];
      for (int k = 0; k < 4; ++k) group[k] = c < pitch ? rows[k][x * pitch + c] : 0;
      std::memcpy(out + static_cast<size_t>(x) * 4 + c, group, 4);
    }
}

// Channel c of a converted pixel, rows 0 to 3.
__attribute__((target("avx2"))) inline __m256d LoadLanes(const double* p, int c) { return _mm256_load_pd(p + 4 * c); }
__attribute__((target("avx2"))) inline __m256d LoadLanes(const uint32_t* p, int c) {
  int32_t v;
  std::memcpy(&v, p + c, 4);
  return _mm256_cvtepi32_pd(_mm_cvtepu8_epi32(_mm_cvtsi32_si128(v)));
}

// The four rows' bytes of one output pixel: channel sums (rows in lanes)
// clamped, truncated and regrouped as row 0's channels, row 1's ...
__attribute__((target("avx2"))) inline __m128i FinishBlock(const __m256d* sums, int channels) {
  const __m256d zero = _mm256_setzero_pd(), top = _mm256_set1_pd(255.0);
  __m128i v[4];
  for (int c = 0; c < 4; ++c)
    v[c] = c < channels ? _mm256_cvttpd_epi32(_mm256_min_pd(_mm256_max_pd(sums[c], zero), top))
                        : _mm_setzero_si128();
  const __m128i bytes = _mm_packus_epi16(_mm_packus_epi32(v[0], v[1]), _mm_packus_epi32(v[2], v[3]));
  return Transpose4x4Bytes(bytes);
}

// out: four output rows, outPitch bytes a pixel (3 or 4); keep masks each
// byte. A 4-byte store is used for 3-byte pixels except the last one.
// Outputs x0 .. x1 - 1, from the converted pixels of in, the first of which
// is pixel base.
template <int C, class E>
__attribute__((target("avx2"))) void BlockHorizontalAvx2T(const E* in, long base, int32_t x0, int32_t x1,
                                                          const HorizontalPlan& plan, uint8_t* const* out,
                                                          int outPitch, uint8_t keep) {
  const __m128i keep16 = _mm_set1_epi8(static_cast<char>(keep));
  const int32_t taps = plan.taps;
  const int32_t* start = plan.start.Get();
  const double* weights = plan.weights.Get();
  const size_t stride = sizeof(E) == 8 ? 4 * C : 4;  // elements a pixel
  auto put = [&](int32_t x, __m128i bytes) {
    bytes = _mm_and_si128(bytes, keep16);
    const bool last = x == plan.count - 1;
    alignas(16) uint8_t b[16];
    _mm_store_si128(reinterpret_cast<__m128i*>(b), bytes);
    for (int k = 0; k < 4; ++k) {
      uint8_t* o = out[k] + static_cast<size_t>(x) * outPitch;
      if (outPitch == 4 || !last)
        std::memcpy(o, b + 4 * k, 4);
      else
        std::memcpy(o, b + 4 * k, 3);
    }
  };
  // G outputs side by side, G x C chains of additions.
  constexpr int G = C == 3 ? 3 : 2;
  int32_t x = x0;
  for (; x + G <= x1; x += G) {
    const E* p[G];
    const double* w[G];
    __m256d a[G][C];
    for (int g = 0; g < G; ++g) {
      p[g] = in + static_cast<size_t>(start[x + g] - base) * stride;
      w[g] = weights + static_cast<size_t>(x + g) * taps;
      for (int c = 0; c < C; ++c) a[g][c] = _mm256_setzero_pd();
    }
    if (taps > 0) {
      // 0.0 + the first product is that product (but for the sign of a
      // zero, which gives 0 alike).
      for (int g = 0; g < G; ++g) {
        const __m256d wg = _mm256_broadcast_sd(w[g]);
        for (int c = 0; c < C; ++c) a[g][c] = _mm256_mul_pd(LoadLanes(p[g], c), wg);
      }
    }
    for (int32_t t = 1; t < taps; ++t) {
      for (int g = 0; g < G; ++g) {
        const __m256d wg = _mm256_broadcast_sd(w[g] + t);
        const E* pg = p[g] + static_cast<size_t>(t) * stride;
        for (int c = 0; c < C; ++c) a[g][c] = _mm256_add_pd(a[g][c], _mm256_mul_pd(LoadLanes(pg, c), wg));
      }
    }
    for (int g = 0; g < G; ++g) {
      __m256d sums[4];
      for (int c = 0; c < 4; ++c) sums[c] = c < C ? a[g][c] : _mm256_setzero_pd();
      put(x + g, FinishBlock(sums, C));
    }
  }
  for (; x < x1; ++x) {
    const E* p = in + static_cast<size_t>(start[x] - base) * stride;
    const double* w = weights + static_cast<size_t>(x) * taps;
    __m256d a[4];
    for (int c = 0; c < 4; ++c) a[c] = _mm256_setzero_pd();
    for (int32_t t = 0; t < taps; ++t, p += stride) {
      const __m256d wa = _mm256_broadcast_sd(w + t);
      for (int c = 0; c < C; ++c) a[c] = _mm256_add_pd(a[c], _mm256_mul_pd(LoadLanes(p, c), wa));
    }
    put(x, FinishBlock(a, C));
  }
}

// The pixels are converted a stretch at a time, just ahead of the outputs
// that read them, into a buffer small enough to stay in the first-level
// cache (kBlockStretch pixels beyond one window); the pixels a later window
// still needs move to its front.

template <int C, class E>
__attribute__((target("avx2"))) void BlockPassAvx2T(const uint8_t* const* rows, int pitch, long width,
                                                    const HorizontalPlan& plan, uint8_t* const* out, int outPitch,
                                                    uint8_t keep, E* buffer) {
  const size_t stride = sizeof(E) == 8 ? 4 * C : 4;
  const long capacity = plan.taps + kBlockStretch;
  const int32_t* start = plan.start.Get();
  long base = 0, filled = 0;  // the buffer holds pixels base .. filled - 1
  int32_t x = 0;
  while (x < plan.count) {
    const long first = start[x];
    if (first < base || first + plan.taps > filled) {
      // Windows mostly move on; an empty entry or a trimmed one may also
      // step back, and then the stretch is made again.
      if (first < base || first >= filled) {
        base = filled = first;
      } else if (first > base) {
        std::memmove(buffer, buffer + static_cast<size_t>(first - base) * stride,
                     static_cast<size_t>(filled - first) * stride * sizeof(E));
        base = first;
      }
      long to = base + capacity;
      if (to > width) to = width;
      const uint8_t* at[4];
      for (int k = 0; k < 4; ++k) at[k] = rows[k] + static_cast<size_t>(filled) * pitch;
      if (sizeof(E) == 8)
        BlockToDoublesAvx2(at, pitch, to - filled, width - filled, C,
                           reinterpret_cast<double*>(buffer + static_cast<size_t>(filled - base) * stride));
      else
        BlockToBytesAvx2(at, pitch, to - filled, width - filled, C,
                         reinterpret_cast<uint32_t*>(buffer + static_cast<size_t>(filled - base) * stride));
      filled = to;
    }
    int32_t x1 = x + 1;
    while (x1 < plan.count && start[x1] >= base && static_cast<long>(start[x1]) + plan.taps <= filled) ++x1;
    BlockHorizontalAvx2T<C, E>(buffer, base, x, x1, plan, out, outPitch, keep);
    x = x1;
  }
}

void BlockPassAvx2(const uint8_t* const* rows, int pitch, long width, int channels, const HorizontalPlan& plan,
                   uint8_t* const* out, int outPitch, uint8_t keep, double* buffer) {
  // Pixels read by fewer than about two and a half outputs each stay bytes.
  const bool bytes = 2 * static_cast<int64_t>(plan.count) * plan.taps < 5 * static_cast<int64_t>(width);
  uint32_t* groups = reinterpret_cast<uint32_t*>(buffer);
  if (channels == 4) {
    if (bytes)
      BlockPassAvx2T<4>(rows, pitch, width, plan, out, outPitch, keep, groups);
    else
      BlockPassAvx2T<4>(rows, pitch, width, plan, out, outPitch, keep, buffer);
  } else {
    if (bytes)
      BlockPassAvx2T<3>(rows, pitch, width, plan, out, outPitch, keep, groups);
    else
      BlockPassAvx2T<3>(rows, pitch, width, plan, out, outPitch, keep, buffer);
  }
}
#endif

void VerticalPairBase(const uint8_t* const* rows, const double* weights0, const double* weights1, int32_t taps,
                      size_t n, uint8_t* out0, uint8_t* out1) {
  VerticalBase(rows, weights0, taps, n, out0, 0xFF);
  VerticalBase(rows, weights1, taps, n, out1, 0xFF);
}

struct Kernels {
  void (*toDoubles)(const uint8_t*, int, long, double*);
  void (*horizontal)(const double*, const HorizontalPlan&, uint8_t*, int, uint8_t);
  void (*vertical)(const uint8_t* const*, const double*, int32_t, size_t, uint8_t*, uint8_t);
  void (*verticalPair)(const uint8_t* const*, const double*, const double*, int32_t, size_t, uint8_t*, uint8_t*);
  // Four rows at once, where the processor has them; else null and the
  // rows go one by one.
  void (*blockPass)(const uint8_t* const*, int, long, int, const HorizontalPlan&, uint8_t* const*, int, uint8_t,
                    double*);
};

std::atomic<bool> g_forcePortable{false};

// The tests force the portable kernels so that both forms can be checked on
// one machine.
Kernels ChooseKernels() {
  const bool forced = g_forcePortable.load(std::memory_order_relaxed);
#ifdef PXV_RESAMPLE_AVX2
  if (!forced && __builtin_cpu_supports("avx2")) return {ToDoublesAvx2, HorizontalAvx2, VerticalAvx2, VerticalPairAvx2, BlockPassAvx2};
#else
  (void)forced;
#endif
  return {ToDoublesBase, HorizontalBase, VerticalBase, VerticalPairBase, nullptr};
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

// 4-byte pixels to 3-byte ones, dropping the alpha.
void DropAlpha(const uint8_t* bgra, long width, uint8_t* out) {
  for (long x = 0; x < width; ++x) {
    out[3 * x] = bgra[4 * x];
    out[3 * x + 1] = bgra[4 * x + 1];
    out[3 * x + 2] = bgra[4 * x + 2];
  }
}

}  // namespace

void QZForcePortableResampleKernels(bool force) { g_forcePortable.store(force); }

// ---------------------------------------------------------------------------

// The resampler for one filter class F; built on the stack for one call.
template <class F>
class QZCResampler {
 public:
  QZCResampler() {}
  virtual ~QZCResampler() {}

  bool ResizeImage(QZCImageData& source, QZCImageData& destination);

 private:
  // The source rows the horizontal pass reads, as doubles.
  class SourceRows {
   public:
    SourceRows(QZCImageData& source, const Kernels& kernels)
        : m_source(source), m_kernels(kernels), m_reader(source) {}
    bool Allocate() {
      const long w = m_source.GetWidth();
      return m_bytes.Allocate(static_cast<size_t>(w) * 4 + 4) && m_doubles.Allocate(static_cast<size_t>(w) * 4);
    }
    const double* Row(long y) {
      const long width = m_source.GetWidth();
      const int bpp = m_source.GetBitsPerPixel();
      const uint8_t* src;
      int pitch = 4;
      if (bpp == 24 || bpp == 32) {
        src = pxv::rows::RowAddress(m_source, y);
        if (bpp == 24) {
          pitch = 3;
          // The 4-byte read of the last pixel must not leave the block.
          const size_t stride = pxv::rows::Stride(width, 24);
          if (width > 0 && static_cast<size_t>(width) * 3 == stride && y == m_source.GetHeight() - 1) {
            std::memcpy(m_bytes.Get(), src, stride);
            src = m_bytes.Get();
          }
        }
      } else {
        m_reader.Read(y, m_bytes.Get());
        src = m_bytes.Get();
      }
      m_kernels.toDoubles(src, pitch, width, m_doubles.Get());
      return m_doubles.Get();
    }

    // The horizontal pass of rows y to y + 3 (the last row standing in for
    // rows past the end) into out, with the block kernel.
    bool AllocateBlock(int channels, const HorizontalPlan& plan) {
      const long w = m_source.GetWidth();
      for (Buffer<uint8_t>& b : m_blockBytes)
        if (!b.Allocate(static_cast<size_t>(w) * 4 + 4)) return false;
      const size_t pixels = static_cast<size_t>(plan.taps) + kBlockStretch;
      return m_blockDoubles.Allocate(pixels * 4 * static_cast<size_t>(channels));
    }
    void Block(long y, int channels, const HorizontalPlan& plan, uint8_t* const* out, int outPitch, uint8_t keep) {
      const long width = m_source.GetWidth();
      const long last = m_source.GetHeight() - 1;
      const int bpp = m_source.GetBitsPerPixel();
      const uint8_t* src[4];
      int pitch = 4;
      for (int k = 0; k < 4; ++k) {
        const long row = y + k <= last ? y + k : last;
        if (bpp == 24 || bpp == 32) {
          src[k] = pxv::rows::RowAddress(m_source, row);
          pitch = bpp / 8;
        } else if (k > 0 && y + k > last) {
          src[k] = src[k - 1];
        } else {
          m_reader.Read(row, m_blockBytes[k].Get());
          src[k] = m_blockBytes[k].Get();
        }
      }
      m_kernels.blockPass(src, pitch, width, channels, plan, out, outPitch, keep, m_blockDoubles.Get());
    }

   private:
    QZCImageData& m_source;
    const Kernels& m_kernels;
    pxv::rows::RowReader m_reader;
    Buffer<uint8_t> m_bytes;
    Buffer<double> m_doubles;
    Buffer<uint8_t> m_blockBytes[4];
    Buffer<double> m_blockDoubles;
  };

  bool ResizeWidth(QZCImageData& source, QZCImageData& destination);
  bool ResizeHeight(QZCImageData& source, QZCImageData& destination);
  tagQZWeightTable* BuildWeights(long outExtent, long inExtent, double scale);
  // The weights of a pass from inExtent to outExtent, without zero ends.
  tagQZWeightTable* PassWeights(long outExtent, long inExtent) {
    tagQZWeightTable* table =
        BuildWeights(outExtent, inExtent, static_cast<double>(outExtent) / static_cast<double>(inExtent));
    DropZeroEnds(table);
    return table;
  }
  void FreeWeights(tagQZWeightTable* table) { FreeTable(table); }

  Kernels m_kernels = ChooseKernels();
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

// Only the width changes: every source row is resampled straight into the
// destination's row.
template <class F>
bool QZCResampler<F>::ResizeWidth(QZCImageData& source, QZCImageData& destination) {
  const long inWidth = source.GetWidth();
  const long outWidth = destination.GetWidth();
  const int depth = destination.GetBitsPerPixel();
  tagQZWeightTable* table = PassWeights(outWidth, inWidth);
  if (table == nullptr) return false;
  HorizontalPlan plan;
  SourceRows rows(source, m_kernels);
  Buffer<uint8_t> packed;
  bool ok = MakePlan(*table, inWidth, plan) && rows.Allocate() &&
            packed.Allocate(static_cast<size_t>(outWidth) * 3 + 4);
  long y = 0;
  if (m_kernels.blockPass != nullptr) {
    const int channels = depth == 32 ? 4 : 3;
    const int pitch = depth == 32 ? 4 : 3;
    Buffer<uint8_t> spare[4];
    for (Buffer<uint8_t>& b : spare) ok = ok && b.Allocate(static_cast<size_t>(outWidth) * 4 + 4);
    ok = ok && rows.AllocateBlock(channels, plan);
    const long height = source.GetHeight();
    for (; ok && y < height; y += 4) {
      // Rows past the end are computed into spare rows and dropped.
      uint8_t* out[4];
      for (int k = 0; k < 4; ++k)
        out[k] = y + k < height && depth != 16 ? pxv::rows::RowAddress(destination, y + k) : spare[k].Get();
      rows.Block(y, channels, plan, out, pitch, 0xFF);
      if (depth == 16)
        for (int k = 0; k < 4 && y + k < height; ++k)
          Pack555(spare[k].Get(), outWidth, pxv::rows::RowAddress(destination, y + k));
    }
  }
  for (; ok && y < source.GetHeight(); ++y) {
    const double* row = rows.Row(y);
    uint8_t* out = pxv::rows::RowAddress(destination, y);
    if (depth == 16) {
      m_kernels.horizontal(row, plan, packed.Get(), 3, 0xFF);
      Pack555(packed.Get(), outWidth, out);
    } else {
      m_kernels.horizontal(row, plan, out, depth == 32 ? 4 : 3, 0xFF);
    }
  }
  FreeWeights(table);
  return ok;
}

// The height changes (and perhaps the width). The intermediate holds, for
// each source row, the horizontal pass's result at the working depth, as the
// colour accessors would read it back: 3 bytes blue, green, red (16- and
// 24-bit) or 4 with alpha (32-bit). Its rows are made in the order the
// vertical pass first needs them and dropped once no later output row uses
// them.
template <class F>
bool QZCResampler<F>::ResizeHeight(QZCImageData& source, QZCImageData& destination) {
  const long inWidth = source.GetWidth();
  const long inHeight = source.GetHeight();
  const long outWidth = destination.GetWidth();
  const long outHeight = destination.GetHeight();
  const int depth = destination.GetBitsPerPixel();
  const int srcBpp = source.GetBitsPerPixel();
  const int pitch = depth == 32 ? 4 : 3;
  const uint8_t keep = depth == 16 ? 0xF8 : 0xFF;
  const bool sameWidth = outWidth == inWidth;
  const size_t n = static_cast<size_t>(outWidth) * static_cast<size_t>(pitch);

  tagQZWeightTable* horizontal = nullptr;
  if (!sameWidth) {
    horizontal = PassWeights(outWidth, inWidth);
    if (horizontal == nullptr) return false;
  }
  tagQZWeightTable* vertical = PassWeights(outHeight, inHeight);
  if (vertical == nullptr) {
    FreeWeights(horizontal);
    return false;
  }

  // With the width kept, 24- and 32-bit source rows already are
  // intermediate rows.
  const bool direct = sameWidth && srcBpp == depth && depth != 16;
  // Ring size: at output row y the rows made so far reach the largest right
  // bound up to y + 1 (two rows may be computed together), and every row
  // from the smallest left bound of y and the rows after it must still be
  // there.
  long ring = 1;
  {
    long reach = -1;
    long lowest = LONG_MAX;
    // Walk backwards for the smallest left bound from y on.
    Buffer<long> suffixLeft;
    bool ok = suffixLeft.Allocate(static_cast<size_t>(outHeight) + 1);
    if (!ok) {
      FreeWeights(horizontal);
      FreeWeights(vertical);
      return false;
    }
    for (long y = outHeight - 1; y >= 0; --y) {
      const tagQZWeightEntry& e = vertical->entries[y];
      if (e.right >= e.left && e.left < lowest) lowest = e.left;
      suffixLeft.Get()[y] = lowest;
    }
    for (long y = 0; y < outHeight; ++y) {
      const tagQZWeightEntry& e = vertical->entries[y];
      if (e.right > reach) reach = e.right;
      long ahead = reach;
      if (y + 1 < outHeight && vertical->entries[y + 1].right > ahead) ahead = vertical->entries[y + 1].right;
      if (e.right >= e.left && ahead - suffixLeft.Get()[y] + 1 > ring) ring = ahead - suffixLeft.Get()[y] + 1;
    }
  }

  // The block kernels make four intermediate rows at a time: up to three
  // ahead of what is needed.
  const bool blocks = !direct && !sameWidth && m_kernels.blockPass != nullptr;
  if (blocks) ring += 3;
  HorizontalPlan plan;
  SourceRows rows(source, m_kernels);
  Buffer<uint8_t> store, line, packed, spare;
  Buffer<const uint8_t*> taps;
  Buffer<double> pairWeights;
  bool ok = taps.Allocate(static_cast<size_t>(inHeight) + 1) && packed.Allocate(n + 16) &&
            pairWeights.Allocate(2 * static_cast<size_t>(inHeight) + 2);
  if (ok && !direct) {
    ok = store.Allocate(n * static_cast<size_t>(ring) + 16);
    if (ok && sameWidth) ok = line.Allocate(static_cast<size_t>(inWidth) * 4 + 4);
    if (ok && !sameWidth) ok = MakePlan(*horizontal, inWidth, plan) && rows.Allocate();
    if (ok && blocks) ok = rows.AllocateBlock(pitch, plan) && spare.Allocate(n + 16);
  }
  pxv::rows::RowReader reader(source);
  const size_t srcStride = pxv::rows::Stride(inWidth, srcBpp);

  long made = 0;  // intermediate rows made so far
  // Makes the intermediate rows up to last.
  auto makeRows = [&](long last) {
    for (; blocks && made <= last; made += 4) {
      uint8_t* out[4];
      for (int k = 0; k < 4; ++k)
        out[k] = made + k < inHeight ? store.Get() + static_cast<size_t>((made + k) % ring) * n : spare.Get();
      rows.Block(made, pitch, plan, out, pitch, keep);
    }
    for (; made <= last; ++made) {
      uint8_t* out = store.Get() + static_cast<size_t>(made % ring) * n;
      if (sameWidth) {
        // The horizontal pass would copy the source: its colours as read.
        reader.Read(made, line.Get());
        if (pitch == 4) {
          std::memcpy(out, line.Get(), n);
        } else {
          DropAlpha(line.Get(), inWidth, out);
          if (keep != 0xFF)
            for (size_t k = 0; k < n; ++k) out[k] &= keep;
        }
      } else {
        m_kernels.horizontal(rows.Row(made), plan, out, pitch, keep);
      }
    }
  };
  auto rowAt = [&](long j) -> const uint8_t* {
    return direct ? source.GetBits() + static_cast<size_t>(j) * srcStride
                  : store.Get() + static_cast<size_t>(j % ring) * n;
  };
  for (long y = 0; ok && y < outHeight; ++y) {
    const tagQZWeightEntry& e = vertical->entries[y];
    const int32_t count = e.right >= e.left ? e.right - e.left + 1 : 0;
    if (depth != 16 && y + 1 < outHeight && count > 0) {
      // Neighbouring output rows mostly read the same input rows; computed
      // together over the union of their windows, each with zero weights
      // where its own window does not reach, they share the reads.
      const tagQZWeightEntry& f = vertical->entries[y + 1];
      const int32_t next = f.right >= f.left ? f.right - f.left + 1 : 0;
      const int32_t low = e.left < f.left ? e.left : f.left;
      const int32_t high = e.right > f.right ? e.right : f.right;
      const int32_t both = high - low + 1;
      if (next > 0 && 7 * static_cast<int64_t>(both) <= 5 * (static_cast<int64_t>(count) + next)) {
        if (!direct) makeRows(high);
        double* w0 = pairWeights.Get();
        double* w1 = w0 + both;
        for (int32_t t = 0; t < both; ++t) {
          const int32_t j = low + t;
          taps.Get()[t] = rowAt(j);
          w0[t] = (j >= e.left && j <= e.right) ? e.weights[j - e.left] : 0.0;
          w1[t] = (j >= f.left && j <= f.right) ? f.weights[j - f.left] : 0.0;
        }
        m_kernels.verticalPair(taps.Get(), w0, w1, both, n, pxv::rows::RowAddress(destination, y),
                               pxv::rows::RowAddress(destination, y + 1));
        ++y;
        continue;
      }
    }
    if (!direct) makeRows(e.right);
    for (int32_t t = 0; t < count; ++t) taps.Get()[t] = rowAt(e.left + t);
    uint8_t* dst = pxv::rows::RowAddress(destination, y);
    if (depth == 16) {
      m_kernels.vertical(taps.Get(), e.weights, count, n, packed.Get(), keep);
      Pack555(packed.Get(), outWidth, dst);
    } else {
      m_kernels.vertical(taps.Get(), e.weights, count, n, dst, 0xFF);
    }
  }
  FreeWeights(horizontal);
  FreeWeights(vertical);
  return ok;
}

template <class F>
bool QZCResampler<F>::ResizeImage(QZCImageData& source, QZCImageData& destination) {
  const bool sameWidth = destination.GetWidth() == source.GetWidth();
  const bool sameHeight = destination.GetHeight() == source.GetHeight();
  if (sameWidth && sameHeight) {
    // Both passes copy: the destination becomes the source, depth and
    // colour table included.
    destination = source;
    return destination.IsLoaded();
  }
  if (sameHeight) return ResizeWidth(source, destination);
  return ResizeHeight(source, destination);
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
  if (!IsLoaded()) return false;
  if (width < 0 || height < 0) return false;
  const int depth = GetBitsPerPixel();
  // A depth the colour accessors cannot read has no colours to resample.
  if (!pxv::rows::IsReadableDepth(depth)) return false;
  const int working = depth > 8 ? depth : 24;
  if (!destination.Create(width, height, working)) return false;
  pxv::rows::PreferLargePages(destination.GetBits(), static_cast<size_t>(destination.GetImageSize()));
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
  return TakeOver(result);
}
