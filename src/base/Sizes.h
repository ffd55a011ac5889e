// Checked size arithmetic for the library's blocks.
//
// Every size derived from numbers that a file or a caller supplies (widths,
// heights, depths, counts, offsets) is computed here: exactly, in 64 bits,
// with a failure result instead of a wrapped value. A bare w * h * bpp in
// int is how a crafted header turns into a heap overflow; one of these calls
// and one check of its answer is the whole cure.
//
// Each function answers true and writes `out` when the exact result is
// representable (and, where stated, within the limits); otherwise it answers
// false and leaves `out` as it was.
#ifndef PXV_BASE_SIZES_H
#define PXV_BASE_SIZES_H

#include <cstdint>
#include <limits>

namespace QZSizes {

// The largest block the library allocates. Sizes end up in 32-bit header
// fields and in the signed 32-bit arithmetic of callers, so nothing larger is
// ever handed out.
constexpr int64_t kMaxBlock = std::numeric_limits<int32_t>::max();

inline bool Add(int64_t a, int64_t b, int64_t& out) {
  int64_t r;
#if defined(__GNUC__) || defined(__clang__)
  if (__builtin_add_overflow(a, b, &r)) return false;
#else
  if ((b > 0 && a > std::numeric_limits<int64_t>::max() - b) ||
      (b < 0 && a < std::numeric_limits<int64_t>::min() - b))
    return false;
  r = a + b;
#endif
  out = r;
  return true;
}

inline bool Mul(int64_t a, int64_t b, int64_t& out) {
  int64_t r;
#if defined(__GNUC__) || defined(__clang__)
  if (__builtin_mul_overflow(a, b, &r)) return false;
#else
  constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
  constexpr int64_t kMin = std::numeric_limits<int64_t>::min();
  if (a != 0 && b != 0) {
    if (a > 0 ? (b > 0 ? a > kMax / b : b < kMin / a) : (b > 0 ? a < kMin / b : a < kMax / b))
      return false;
  }
  r = a * b;
#endif
  out = r;
  return true;
}

// a × b × c, failing when any partial product overflows.
inline bool Mul(int64_t a, int64_t b, int64_t c, int64_t& out) {
  int64_t ab;
  return Mul(a, b, ab) && Mul(ab, c, out);
}

// Whether a byte count may be allocated: 0 to kMaxBlock.
inline bool FitsBlock(int64_t bytes) { return bytes >= 0 && bytes <= kMaxBlock; }

// count × size as a block size: false for a negative factor, an overflow or
// a product above kMaxBlock. The usual last check before an allocation.
inline bool Block(int64_t count, int64_t size, int64_t& out) {
  int64_t r;
  if (count < 0 || size < 0 || !Mul(count, size, r) || !FitsBlock(r)) return false;
  out = r;
  return true;
}

// Bytes of one row of `width` pixels of `bitsPerPixel` bits packed to whole
// bytes, without padding (the row of most file formats). False for negative
// arguments or an overflow.
inline bool PackedRow(int64_t width, int64_t bitsPerPixel, int64_t& out) {
  int64_t bits;
  if (width < 0 || bitsPerPixel < 0 || !Mul(width, bitsPerPixel, bits) || !Add(bits, 7, bits))
    return false;
  out = bits / 8;
  return true;
}

// Bytes of one row of a device-independent bitmap: the packed row padded to
// a multiple of 4 bytes. False for negative arguments or an overflow.
inline bool PaddedRow(int64_t width, int64_t bitsPerPixel, int64_t& out) {
  int64_t bits;
  if (width < 0 || bitsPerPixel < 0 || !Mul(width, bitsPerPixel, bits) || !Add(bits, 31, bits))
    return false;
  out = bits / 32 * 4;
  return true;
}

}  // namespace QZSizes

#endif
