/*
 * Turns file row numbers into picture rows for copying pixels and reporting progress. PictureRow
 * does the mapping that Row, Write and Done share, and its -1 becomes an exception in Row but a
 * silent return in Done. The picture's size is read once, in the constructor.
 */
#include "codecs/common/RowSink.h"

#include <cstring>

#include "base/Sizes.h"
#include "codecs/common/CodecGuard.h"
#include "io/QZProgress.h"

namespace pxv::codec {

RowSink::RowSink(QZCImageData& image, RowOrder order, QZIProgressNotification* progress, RowProgress style)
    : m_image(image),
      m_order(order),
      m_style(style),
      m_progress(progress),
      m_width(image.GetWidth()),
      m_height(image.GetHeight()),
      m_bits(image.GetBitsPerPixel()),
      m_rowBytes(0) {
  if (!image.IsLoaded() || m_width < 1 || m_height < 1) {
    // With zero height PictureRow answers -1 for any row, so Row and Write raise.
    m_width = m_height = 0;
    return;
  }
  // On failure rows still resolve, but Write copies no bytes.
  if (!QZSizes::PackedRow(m_width, m_bits, m_rowBytes)) m_rowBytes = 0;
}

int64_t RowSink::PictureRow(int64_t n) const {
  if (n < 0 || n >= m_height) return -1;
  switch (m_order) {
    case RowOrder::kTopDown: return n;
    case RowOrder::kBottomUp: return m_height - 1 - n;
    case RowOrder::kInterlaced: break;
  }
  // The passes hold every 8th row from 0, every 8th from 4, every 4th from
  // 2 and every 2nd from 1.
  const int64_t pass1 = (m_height + 7) / 8, pass2 = (m_height + 3) / 8, pass3 = (m_height + 1) / 4;
  if (n < pass1) return 8 * n;
  n -= pass1;
  if (n < pass2) return 4 + 8 * n;
  n -= pass2;
  if (n < pass3) return 2 + 4 * n;
  n -= pass3;
  return 1 + 2 * n;
}

unsigned char* RowSink::Row(int64_t fileRow) {
  const int64_t y = PictureRow(fileRow);
  unsigned char* row = y >= 0 ? m_image.GetBits(0, static_cast<int>(y)) : nullptr;
  if (row == nullptr) Fail(QZERR_NO_ROW);
  return row;
}

void RowSink::Write(int64_t fileRow, const unsigned char* bytes, size_t count) {
  // Comes first so that a bad row raises even when there is nothing to copy.
  unsigned char* row = Row(fileRow);
  const size_t n = count < static_cast<size_t>(m_rowBytes) ? count : static_cast<size_t>(m_rowBytes);
  if (n > 0 && bytes != nullptr) std::memcpy(row, bytes, n);
}

void RowSink::Done(int64_t fileRow) {
  const int64_t y = PictureRow(fileRow);
  if (y < 0) return;
  if (m_style == RowProgress::kFromBottom)
    QZReportRowProgressFromBottom(m_progress, static_cast<long>(y), static_cast<long>(m_height));
  else if (m_style == RowProgress::kRowsLeft)
    QZReportRowProgressFromBottom(m_progress, static_cast<long>(m_height - fileRow), static_cast<long>(m_height));
  else
    QZReportRowProgress(m_progress, static_cast<long>(fileRow), static_cast<long>(m_height));
}

}  // namespace pxv::codec
