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
};

namespace pxv {
namespace rows {

// True for the depths whose pixels the colour accessors can read.
bool IsReadableDepth(int bitsPerPixel);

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

}  // namespace rows
}  // namespace pxv

#endif
