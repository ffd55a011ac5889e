// Row access shared by every operation that walks pixels: the row address
// and stride of a picture, a reader that gives rows of any depth as colours,
// and the hand-over of a finished result to the caller's picture.
#ifndef PXV_IMAGE_ROWS_H
#define PXV_IMAGE_ROWS_H

#include <cstddef>
#include <cstdint>

#include "QZCImageData.h"

// Hands a finished result over to the caller's picture: its blocks change
// owner (QZCImageData::TakeOver), so nothing is copied and nothing can fail
// halfway. A result is built in an image of its own and handed over only
// once complete, so a failure on the way leaves the caller's picture as it
// was.
struct QZCImageBlocks {
  static bool HandOver(QZCImageData& to, QZCImageData& result) { return to.TakeOver(result); }
  // QZCImageData::Create for a caller that writes every pixel of every row
  // (a decoder whose library delivers whole rows): the pixel bytes are not
  // zeroed first, only each row's padding is, so the picture is what Create
  // and a full write would give; a large block is offered large pages (see
  // PreferLargePages). A caller that stops half-way must empty the picture
  // (DeleteObject) rather than hand it on.
  static bool CreateToFill(QZCImageData& image, int width, int height, int bitsPerPixel);
};

namespace pxv {
namespace rows {

// True for the depths whose pixels the colour accessors can read.
bool IsReadableDepth(int bitsPerPixel);
// True for 1, 4 and 8 bits, the depths whose pixels are table indices.
inline bool IsIndexedDepth(int bitsPerPixel) { return bitsPerPixel == 1 || bitsPerPixel == 4 || bitsPerPixel == 8; }

// Reads rows of a picture of a readable depth as 4-byte pixels blue, green,
// red, alpha: for each pixel the colour QZCImageData::GetColorFromPixel
// answers, with the same bytes (a colour-table entry's reserved byte as
// alpha, 0 for 16- and 24-bit pixels, 16-bit channels shifted left by 3, and
// 0xFFFFFFFF for an index past the entry count).
class RowReader {
 public:
  explicit RowReader(QZCImageData& image);
  // out holds 4 x width bytes.
  void Read(long y, uint8_t* out) const;
  long Width() const { return m_width; }

 private:
  const uint8_t* m_bits;
  long m_stride;
  long m_width;
  int m_bpp;
  uint32_t m_lut[256];  // indexed pictures: the colour of each index, as stored bytes
};

// Row y of the pixel block; the stride is computed in 64 bits.
uint8_t* RowAddress(QZCImageData& image, long y);
size_t Stride(long width, int bitsPerPixel);

// Asks the system to back a large block that is about to be written in full
// with large pages: a fresh picture of tens of megabytes otherwise costs
// thousands of page faults, more than the work of a turn. Only a hint;
// nothing changes when the system declines.
void PreferLargePages(void* block, size_t bytes);

// Writes count 4-byte pixels (blue, green, red, alpha) into row from pixel x0
// as the colour form of QZCImageData::SetColorForPixel stores them: 16 bits
// keep the top 5 bits of each channel (and clear the unused top bit), 24
// bits drop alpha, 32 bits keep it. Other depths are not written.
void WriteDirect(uint8_t* row, int bitsPerPixel, long x0, long count, const uint8_t* bgra);

// Index of pixel x in a 1-, 4- or 8-bit row.
inline unsigned GetIndex(const uint8_t* row, int bitsPerPixel, long x) {
  switch (bitsPerPixel) {
    case 1: return (row[x >> 3] >> (7 - (x & 7))) & 1u;
    case 4: return (x & 1) ? (row[x >> 1] & 0x0Fu) : (row[x >> 1] >> 4);
    default: return row[x];
  }
}

// Pixel x of a 1-, 4- or 8-bit row takes the index, which replaces the old
// one (at 4 bits the other nibble of the byte is kept).
inline void PutIndex(uint8_t* row, int bitsPerPixel, long x, unsigned index) {
  switch (bitsPerPixel) {
    case 1: {
      const uint8_t mask = static_cast<uint8_t>(0x80u >> (x & 7));
      if (index & 1) row[x >> 3] |= mask; else row[x >> 3] &= static_cast<uint8_t>(~mask);
      break;
    }
    case 4: {
      uint8_t& b = row[x >> 1];
      b = (x & 1) ? static_cast<uint8_t>((b & 0xF0) | (index & 0x0F))
                  : static_cast<uint8_t>((b & 0x0F) | ((index & 0x0F) << 4));
      break;
    }
    default: row[x] = static_cast<uint8_t>(index); break;
  }
}

}  // namespace rows
}  // namespace pxv

#endif
