// Planar rows to chunky pixels (ILBM, multi-plane PCX): a row stored as
// `planes` bit-planes, plane 0 the least significant bit of each index, each
// plane one bit per pixel, most significant bit first, `planeBytes` bytes
// long. Reads stay inside the planes and writes inside the output.
#ifndef PXV_CODECS_COMMON_PLANES_H
#define PXV_CODECS_COMMON_PLANES_H

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace pxv::codec {

// Combines the planes, laid out one after another in `row` (planes x
// planeBytes bytes), into one index byte per pixel: min(width, outSize)
// pixels. Pixels beyond the planes' bits get 0 from them. Up to 8 planes;
// planes beyond the eighth are ignored.
inline void PlanesToIndices(const unsigned char* row, int planes, size_t planeBytes, int64_t width,
                            unsigned char* out, size_t outSize) {
  if (out == nullptr || width <= 0) return;
  const size_t n = static_cast<uint64_t>(width) < outSize ? static_cast<size_t>(width) : outSize;
  if (row == nullptr || planes <= 0) {
    std::memset(out, 0, n);
    return;
  }
  if (planes > 8) planes = 8;
  const size_t inPlane = planeBytes * 8 < n ? planeBytes * 8 : n;
  // Whole plane bytes go eight pixels at a time: byte i of kSpread[b] is bit
  // 7 - i of b, so one shift and one OR add a plane to eight pixels.
  struct Spread {
    uint64_t v[256];
    Spread() {
      for (unsigned b = 0; b < 256; ++b) {
        uint64_t s = 0;
        for (unsigned i = 0; i < 8; ++i) s |= uint64_t((b >> (7 - i)) & 1u) << (8 * i);
        v[b] = s;
      }
    }
  };
  static const Spread kSpread;
  const size_t whole = inPlane / 8;
  for (size_t i = 0; i < whole; ++i) {
    uint64_t acc = 0;
    const unsigned char* p = row + i;
    for (int k = 0; k < planes; ++k, p += planeBytes) acc |= kSpread.v[*p] << k;
    unsigned char* o = out + i * 8;
    for (unsigned j = 0; j < 8; ++j) o[j] = static_cast<unsigned char>(acc >> (8 * j));
  }
  // The pixels of a last, partial byte bit by bit; those beyond the planes'
  // bits stay 0.
  std::memset(out + whole * 8, 0, n - whole * 8);
  for (int p = 0; p < planes; ++p) {
    const unsigned char* plane = row + static_cast<size_t>(p) * planeBytes;
    const unsigned char bit = static_cast<unsigned char>(1u << p);
    for (size_t x = whole * 8; x < inPlane; ++x) {
      if ((plane[x >> 3] >> (7 - (x & 7))) & 1) out[x] |= bit;
    }
  }
}

// Packs one index byte per pixel into a row of `bits` (1, 4 or 8) bits per
// pixel, high bits first: min(count, what outSize holds) pixels; the bits
// after the last pixel of the last byte are 0. Other depths write nothing.
inline void PackIndices(const unsigned char* indices, int64_t count, int bits, unsigned char* out, size_t outSize) {
  if (indices == nullptr || out == nullptr || count <= 0) return;
  if (bits != 1 && bits != 4 && bits != 8) return;
  const uint64_t fits = static_cast<uint64_t>(outSize) * 8 / static_cast<unsigned>(bits);
  const size_t n = static_cast<uint64_t>(count) < fits ? static_cast<size_t>(count) : static_cast<size_t>(fits);
  if (bits == 8) {
    std::memcpy(out, indices, n);
    return;
  }
  std::memset(out, 0, (n * static_cast<size_t>(bits) + 7) / 8);
  const unsigned mask = (1u << bits) - 1;
  for (size_t i = 0; i < n; ++i) {
    const size_t bit = i * static_cast<size_t>(bits);
    out[bit >> 3] |= static_cast<unsigned char>((indices[i] & mask) << (8 - bits - (bit & 7)));
  }
}

}  // namespace pxv::codec

#endif
