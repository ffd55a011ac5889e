// Where a decoder's rows go. A file stores its rows in one of three orders
// (from the bottom, from the top, or interlaced in GIF's four passes); the
// sink maps the n-th row of the file to its row of the picture, and every
// write lands inside that row's pixel bytes. A row number outside the
// picture raises QZERR_NO_ROW, so no file can make a decoder write past the
// pixel block, and Done reports progress (raising QZERR_CANCELLED when the
// notification asks to stop).
#ifndef PXV_CODECS_COMMON_ROWSINK_H
#define PXV_CODECS_COMMON_ROWSINK_H

#include <cstddef>
#include <cstdint>

#include "QZCImageData.h"
#include "QZICodec.h"

namespace pxv::codec {

enum class RowOrder {
  kTopDown,     // file row 0 is the top row of the picture
  kBottomUp,    // file row 0 is the bottom row
  kInterlaced,  // rows 0, 8, 16 ..., then 4, 12 ..., then 2, 6 ..., then 1, 3 ...
};

// How Done reports: the count of file rows finished (1 first, at most 100
// last), or from the picture row in hand counting down from the bottom, as
// decoders that fill a bitmap from its bottom row report it, or from the
// file rows not yet finished, the one in hand included (0 first, whatever
// the order).
enum class RowProgress { kCountUp, kFromBottom, kRowsLeft };

class RowSink {
 public:
  // The picture must be created; its size and depth are taken once.
  RowSink(QZCImageData& image, RowOrder order, QZIProgressNotification* progress,
          RowProgress style = RowProgress::kCountUp);

  int64_t Rows() const { return m_height; }
  int64_t Width() const { return m_width; }
  int BitsPerPixel() const { return m_bits; }
  // The bytes that hold one row's pixels, without the row's padding.
  int64_t RowBytes() const { return m_rowBytes; }

  // The picture row (0 the top) of file row n; -1 outside 0 .. Rows() - 1.
  int64_t PictureRow(int64_t fileRow) const;
  // The first of RowBytes() pixel bytes of file row n; raises QZERR_NO_ROW
  // for a row outside the picture.
  unsigned char* Row(int64_t fileRow);
  // Copies the first min(count, RowBytes()) bytes into file row n; raises
  // QZERR_NO_ROW for a row outside the picture.
  void Write(int64_t fileRow, const unsigned char* bytes, size_t count);
  // Progress after file row n; rows outside the picture report nothing.
  void Done(int64_t fileRow);

 private:
  QZCImageData& m_image;
  RowOrder m_order;
  RowProgress m_style;
  QZIProgressNotification* m_progress;
  int64_t m_width;
  int64_t m_height;
  int m_bits;
  int64_t m_rowBytes;
};

}  // namespace pxv::codec

#endif
