// Row addresses, strides and the row reader.
#include "image/Rows.h"

#include <cstring>

#include <sys/mman.h>

bool QZCImageBlocks::CreateToFill(QZCImageData& image, int width, int height, int bitsPerPixel) {
  return image.Allocate(width, height, bitsPerPixel, false);
}

namespace pxv {
namespace rows {

bool IsReadableDepth(int bitsPerPixel) {
  switch (bitsPerPixel) {
    case 1: case 4: case 8: case 16: case 24: case 32:
      return true;
    default:
      return false;
  }
}

size_t Stride(long width, int bitsPerPixel) {
  return static_cast<size_t>(((static_cast<int64_t>(width) * bitsPerPixel + 31) >> 5) * 4);
}

uint8_t* RowAddress(QZCImageData& image, long y) {
  return image.GetBits() + static_cast<size_t>(y) * Stride(image.GetWidth(), image.GetBitsPerPixel());
}

namespace {

uint32_t StoredBytes(DWORD color) {
  // 0xAABBGGRR as the bytes blue, green, red, alpha of a little-endian word.
  return ((color >> 16) & 0xFF) | (color & 0xFF00) | ((color & 0xFF) << 16) | (color & 0xFF000000u);
}

}  // namespace

RowReader::RowReader(QZCImageData& image)
    : m_bits(image.GetBits()),
      m_stride(static_cast<long>(Stride(image.GetWidth(), image.GetBitsPerPixel()))),
      m_width(image.GetWidth()),
      m_bpp(image.GetBitsPerPixel()),
      m_lut() {
  if (m_bpp <= 8) {
    // Through the accessor, so that an index past the entry count reads
    // exactly as it does pixel by pixel.
    const int n = 1 << m_bpp;
    for (int i = 0; i < n; ++i) m_lut[i] = StoredBytes(image.GetColorFromIndex(i));
  }
}

void RowReader::Read(long y, uint8_t* out) const {
  const uint8_t* row = m_bits + static_cast<size_t>(y) * static_cast<size_t>(m_stride);
  const long w = m_width;
  if (w <= 0) return;
  switch (m_bpp) {
    case 1:
      for (long x = 0; x < w; ++x) {
        const uint32_t v = m_lut[(row[x >> 3] >> (7 - (x & 7))) & 1];
        std::memcpy(out + 4 * x, &v, 4);
      }
      break;
    case 4:
      for (long x = 0; x < w; ++x) {
        const uint8_t b = row[x >> 1];
        const uint32_t v = m_lut[(x & 1) ? (b & 0x0F) : (b >> 4)];
        std::memcpy(out + 4 * x, &v, 4);
      }
      break;
    case 8:
      for (long x = 0; x < w; ++x) std::memcpy(out + 4 * x, &m_lut[row[x]], 4);
      break;
    case 16:
      for (long x = 0; x < w; ++x) {
        const unsigned v = row[2 * x] | (row[2 * x + 1] << 8);
        out[4 * x] = static_cast<uint8_t>((v & 31) << 3);
        out[4 * x + 1] = static_cast<uint8_t>(((v >> 5) & 31) << 3);
        out[4 * x + 2] = static_cast<uint8_t>(((v >> 10) & 31) << 3);
        out[4 * x + 3] = 0;
      }
      break;
    case 24:
      for (long x = 0; x < w; ++x) {
        out[4 * x] = row[3 * x];
        out[4 * x + 1] = row[3 * x + 1];
        out[4 * x + 2] = row[3 * x + 2];
        out[4 * x + 3] = 0;
      }
      break;
    case 32:
      std::memcpy(out, row, static_cast<size_t>(w) * 4);
      break;
    default:
      std::memset(out, 0xFF, static_cast<size_t>(w) * 4);
      break;
  }
}

void PreferLargePages(void* block, size_t bytes) {
#ifdef MADV_HUGEPAGE
  constexpr uintptr_t kLarge = uintptr_t{2} << 20;
  if (bytes < 4 * kLarge) return;
  const uintptr_t begin = (reinterpret_cast<uintptr_t>(block) + kLarge - 1) & ~(kLarge - 1);
  const uintptr_t end = (reinterpret_cast<uintptr_t>(block) + bytes) & ~(kLarge - 1);
  if (end > begin) madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
#else
  (void)block;
  (void)bytes;
#endif
}

void WriteDirect(uint8_t* row, int bitsPerPixel, long x0, long count, const uint8_t* bgra) {
  if (count <= 0) return;
  switch (bitsPerPixel) {
    case 16:
      for (long i = 0; i < count; ++i) {
        const uint8_t* p = bgra + 4 * i;
        const unsigned v = ((p[2] >> 3u) << 10) | ((p[1] >> 3u) << 5) | (p[0] >> 3u);
        row[2 * (x0 + i)] = static_cast<uint8_t>(v & 0xFF);
        row[2 * (x0 + i) + 1] = static_cast<uint8_t>(v >> 8);
      }
      break;
    case 24:
      for (long i = 0; i < count; ++i) {
        uint8_t* q = row + 3 * (x0 + i);
        q[0] = bgra[4 * i];
        q[1] = bgra[4 * i + 1];
        q[2] = bgra[4 * i + 2];
      }
      break;
    case 32:
      std::memcpy(row + 4 * x0, bgra, static_cast<size_t>(count) * 4);
      break;
    default:
      break;
  }
}

}  // namespace rows
}  // namespace pxv
