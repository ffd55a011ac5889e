// QZCImageData: flipping, mirroring and quarter turns.
#include <cstdint>
#include <cstring>
#include <new>
#include <vector>

#include "QZCImageData.h"
#include "image/Rows.h"

namespace {

namespace rows = pxv::rows;

// A 16-bit pixel through the colour value and back loses its unused top bit.
inline uint16_t Through16(const uint8_t* p) { return static_cast<uint16_t>((p[0] | (p[1] << 8)) & 0x7FFF); }
inline void Put16(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v & 0xFF);
  p[1] = static_cast<uint8_t>(v >> 8);
}

// Pixel copies of the direct depths, as the colour accessors would move them.
template <int Bytes>
inline void MovePixel(uint8_t* to, const uint8_t* from) {
  if (Bytes == 2) {
    Put16(to, Through16(from));
  } else {
    std::memcpy(to, from, Bytes);
  }
}

// Turns a picture of Bytes-byte pixels into `to` (sides exchanged), in square
// tiles so that both the rows read and the rows written stay in the cache.
template <int Bytes>
void TurnDirect(QZCImageData& from, QZCImageData& to, bool clockwise) {
  const long width = from.GetWidth(), height = from.GetHeight();
  const uint8_t* src = from.GetBits();
  uint8_t* dst = to.GetBits();
  const size_t srcStride = rows::Stride(width, Bytes * 8);
  const size_t dstStride = rows::Stride(height, Bytes * 8);
  // Few enough rows on each side that every page a tile touches stays
  // mapped in the processor's address cache.
  constexpr long kTileRows = 64, kTileColumns = 64;
  for (long y0 = 0; y0 < height; y0 += kTileRows) {
    const long y1 = y0 + kTileRows < height ? y0 + kTileRows : height;
    for (long x0 = 0; x0 < width; x0 += kTileColumns) {
      const long x1 = x0 + kTileColumns < width ? x0 + kTileColumns : width;
      for (long x = x0; x < x1; ++x) {
        // Source column x becomes one row of the turned picture.
        const long row = clockwise ? x : width - 1 - x;
        uint8_t* out = dst + static_cast<size_t>(row) * dstStride;
        const uint8_t* in = src + static_cast<size_t>(x) * Bytes;
        if (clockwise) {
          for (long y = y0; y < y1; ++y)
            MovePixel<Bytes>(out + static_cast<size_t>(height - 1 - y) * Bytes, in + static_cast<size_t>(y) * srcStride);
        } else {
          for (long y = y0; y < y1; ++y)
            MovePixel<Bytes>(out + static_cast<size_t>(y) * Bytes, in + static_cast<size_t>(y) * srcStride);
        }
      }
    }
  }
}

// Indexed pictures: each source index becomes the index of the first entry
// of its colour in the turned picture's table (0 when there is none, the
// blank pixel of a picture just made).
void TurnIndexed(QZCImageData& from, QZCImageData& to, bool clockwise) {
  const long width = from.GetWidth(), height = from.GetHeight();
  const int bpp = from.GetBitsPerPixel();
  unsigned map[256];
  for (int i = 0; i < (1 << bpp); ++i) {
    const int found = to.GetIndexFromColor(from.GetColorFromIndex(i));
    map[i] = found >= 0 ? static_cast<unsigned>(found) : 0u;
  }
  for (long y = 0; y < height; ++y) {
    const uint8_t* in = rows::RowAddress(from, y);
    for (long x = 0; x < width; ++x) {
      const long row = clockwise ? x : width - 1 - x;
      const long column = clockwise ? height - 1 - y : y;
      rows::PutIndex(rows::RowAddress(to, row), bpp, column, map[rows::GetIndex(in, bpp, x)]);
    }
  }
}

}  // namespace

bool QZCImageData::Flip() {
  if (!IsLoaded()) return false;
  const long height = GetHeight();
  const size_t stride = rows::Stride(GetWidth(), GetBitsPerPixel());
  if (stride == 0 || height < 2) return true;  // nothing to move
  try {
    std::vector<uint8_t> spare(stride);
    for (long top = 0, bottom = height - 1; top < bottom; ++top, --bottom) {
      uint8_t* a = rows::RowAddress(*this, top);
      uint8_t* b = rows::RowAddress(*this, bottom);
      std::memcpy(spare.data(), a, stride);
      std::memcpy(a, b, stride);
      std::memcpy(b, spare.data(), stride);
    }
    return true;
  } catch (const std::bad_alloc&) {
    return false;
  }
}

bool QZCImageData::Mirror() {
  if (!IsLoaded()) return false;
  const int bpp = GetBitsPerPixel();
  // Pixels of other depths cannot be read: the rows would come out blank.
  if (!rows::IsReadableDepth(bpp)) return false;
  const long width = GetWidth(), height = GetHeight();
  const size_t stride = rows::Stride(width, bpp);
  if (stride == 0) return true;  // rows without pixels
  try {
    // The mirrored row is built in a blank row, so the padding after the
    // last pixel comes out 0.
    std::vector<uint8_t> mirrored(stride);
    for (long y = 0; y < height; ++y) {
      const uint8_t* in = rows::RowAddress(*this, y);
      uint8_t* out = mirrored.data();
      switch (bpp) {
        case 32:
          for (long x = 0; x < width; ++x) std::memcpy(out + 4 * (width - 1 - x), in + 4 * x, 4);
          break;
        case 24:
          for (long x = 0; x < width; ++x) std::memcpy(out + 3 * (width - 1 - x), in + 3 * x, 3);
          break;
        case 16:
          for (long x = 0; x < width; ++x) Put16(out + 2 * (width - 1 - x), Through16(in + 2 * x));
          break;
        case 8:
          for (long x = 0; x < width; ++x) out[width - 1 - x] = in[x];
          break;
        default:
          for (long x = 0; x < width; ++x) rows::PutIndex(out, bpp, width - 1 - x, rows::GetIndex(in, bpp, x));
          break;
      }
      std::memcpy(rows::RowAddress(*this, y), out, stride);
    }
    return true;
  } catch (const std::bad_alloc&) {
    return false;
  }
}

bool QZCImageData::Rotate90(const QZDirection& direction) {
  if (!IsLoaded()) return false;
  if (direction != QZD_COUNTERCLOCKWISE && direction != QZD_CLOCKWISE) return false;
  const int bpp = GetBitsPerPixel();
  if (!rows::IsReadableDepth(bpp)) return false;
  const long width = GetWidth(), height = GetHeight();
  QZCImageData turned;
  if (!turned.Create(static_cast<int>(height), static_cast<int>(width), bpp)) return false;
  rows::PreferLargePages(turned.GetBits(), static_cast<size_t>(turned.GetImageSize()));
  const bool clockwise = direction == QZD_CLOCKWISE;
  switch (bpp) {
    case 32: TurnDirect<4>(*this, turned, clockwise); break;
    case 24: TurnDirect<3>(*this, turned, clockwise); break;
    case 16: TurnDirect<2>(*this, turned, clockwise); break;
    default: {
      // The table in use comes along (never more than the header holds).
      const int entries = GetNumColorEntries();
      if (entries > 0) std::memcpy(turned.GetColorTable(), GetColorTable(), 4 * static_cast<size_t>(entries));
      TurnIndexed(*this, turned, clockwise);
      break;
    }
  }
  // The turned picture's fresh header comes along: resolution 0 and the
  // depth's default entry count.
  return QZCImageBlocks::HandOver(*this, turned);
}
