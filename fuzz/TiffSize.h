// The fuzz targets' own limit for TIFF inputs, not the library's: a
// directory of a few bytes may state a picture of up to two gigabytes, which
// the decoder makes before it finds the data missing. Such inputs teach the
// fuzzer nothing and are skipped before loading.
#ifndef PXV_FUZZ_TIFFSIZE_H
#define PXV_FUZZ_TIFFSIZE_H

#include <cstddef>
#include <cstdint>

constexpr uint64_t kMaxTiffPixels = 1u << 24;

// True for a classic TIFF whose first directory states more pixels than the
// limit (or whose directory cannot be walked).
inline bool IsOversizedTiff(const uint8_t* data, size_t size) {
  if (size < 8) return false;
  const bool little = data[0] == 'I' && data[1] == 'I';
  const bool big = data[0] == 'M' && data[1] == 'M';
  if (!little && !big) return false;
  auto u16 = [&](size_t at) -> uint32_t {
    return little ? data[at] | data[at + 1] << 8 : data[at] << 8 | data[at + 1];
  };
  auto u32 = [&](size_t at) -> uint32_t { return little ? u16(at) | u16(at + 2) << 16 : u16(at) << 16 | u16(at + 2); };
  if (u16(2) != 42) return false;
  const uint64_t directory = u32(4);
  if (directory + 2 > size) return false;
  const uint32_t count = u16(static_cast<size_t>(directory));
  uint64_t width = 1, height = 1;
  for (uint32_t i = 0; i < count; ++i) {
    const uint64_t entry = directory + 2 + 12ull * i;
    if (entry + 12 > size) break;
    const uint32_t tag = u16(static_cast<size_t>(entry));
    const uint32_t type = u16(static_cast<size_t>(entry + 2));
    const uint64_t value = type == 3 ? u16(static_cast<size_t>(entry + 8)) : u32(static_cast<size_t>(entry + 8));
    if (tag == 256) width = value;
    if (tag == 257) height = value;
  }
  return width * height > kMaxTiffPixels;
}

#endif
