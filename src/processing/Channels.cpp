// QZCImageData: channel pictures, and putting channels back together.
#include <cstdint>
#include <cstring>
#include <new>
#include <vector>

#include "QZCImageData.h"
#include "image/Rows.h"
#include "processing/NearestIndex.h"

namespace {

using pxv::processing::NearestIndex;
namespace rows = pxv::rows;
using pxv::rows::IsIndexedDepth;

// Where a channel's byte lies in the 4-byte colours of the row reader.
int ByteOf(int channel) {
  switch (channel) {
    case QZCImageData::QZCH_RED: return 2;
    case QZCImageData::QZCH_GREEN: return 1;
    case QZCImageData::QZCH_BLUE: return 0;
    default: return 3;  // alpha
  }
}

// Writes one row of channel values into a grey picture. Indexed depths take
// the nearest entry of the grey table (every value at 8 bits); deeper ones
// the grey value itself, with alpha 0 or, when withAlpha, the value too.
void WriteGreyRow(QZCImageData& to, long y, const uint8_t* values, bool withAlpha, NearestIndex* nearest,
                  std::vector<uint8_t>& scratch) {
  const long width = to.GetWidth();
  const int bpp = to.GetBitsPerPixel();
  uint8_t* row = rows::RowAddress(to, y);
  if (nearest != nullptr) {
    for (long x = 0; x < width; ++x) {
      const uint8_t v = values[x];
      rows::PutIndex(row, bpp, x, static_cast<unsigned>((*nearest)(v, v, v)));
    }
    return;
  }
  for (long x = 0; x < width; ++x) {
    const uint8_t v = values[x];
    scratch[4 * x] = scratch[4 * x + 1] = scratch[4 * x + 2] = v;
    scratch[4 * x + 3] = withAlpha ? v : 0;
  }
  rows::WriteDirect(row, bpp, 0, width, scratch.data());
}

}  // namespace

bool QZCImageData::GetChannel(QZCImageData* destination, const QZChannel& channel) {
  if (!IsLoaded() || destination == nullptr) return false;
  if (channel < QZCH_RED || channel > QZCH_ALPHA) return false;
  const int bpp = GetBitsPerPixel();
  // Pixels of other depths cannot be read: the channel would be blank.
  if (!rows::IsReadableDepth(bpp)) return false;
  try {
    // Re-creating the destination frees its pixels: a channel of this image
    // into itself is built apart and handed over once complete, so that a
    // failure keeps the picture.
    QZCImageData apart;
    QZCImageData* target = destination == this ? &apart : destination;
    const long width = GetWidth(), height = GetHeight();
    std::vector<uint8_t> colors(4 * static_cast<size_t>(width)), values(static_cast<size_t>(width));
    std::vector<uint8_t> scratch(4 * static_cast<size_t>(width));
    if (!target->Create(static_cast<int>(width), static_cast<int>(height), bpp)) return false;
    const rows::RowReader reader(*this);
    std::vector<NearestIndex> nearest;
    if (IsIndexedDepth(bpp)) nearest.emplace_back(*target);
    const int k = ByteOf(channel);
    for (long y = 0; y < height; ++y) {
      reader.Read(y, colors.data());
      for (long x = 0; x < width; ++x) values[x] = colors[4 * x + k];
      WriteGreyRow(*target, y, values.data(), false, nearest.empty() ? nullptr : &nearest[0], scratch);
    }
    return target == &apart ? QZCImageBlocks::HandOver(*this, apart) : true;
  } catch (const std::bad_alloc&) {
    return false;
  }
}

bool QZCImageData::SplitChannels(QZCImageData* red, QZCImageData* green, QZCImageData* blue,
                                 QZCImageData* alpha) {
  if (!IsLoaded()) return false;
  const int bpp = GetBitsPerPixel();
  if (!rows::IsReadableDepth(bpp)) return false;
  try {
    // A destination that is this image itself is built apart and handed
    // over at the end: the picture is read to the last row.
    QZCImageData apart;
    QZCImageData* destinations[4] = {red, green, blue, alpha};
    bool toThis = false;
    for (QZCImageData*& d : destinations) {
      if (d == this) {
        d = &apart;
        toThis = true;
      }
    }
    QZCImageData* const from = this;
    const long width = GetWidth(), height = GetHeight();
    std::vector<uint8_t> colors(4 * static_cast<size_t>(width)), values(static_cast<size_t>(width));
    std::vector<uint8_t> scratch(4 * static_cast<size_t>(width));
    const int capacity = bpp <= 8 ? (1 << bpp) : 0;
    const size_t headerBytes = sizeof(BITMAPINFOHEADER) + 4 * static_cast<size_t>(capacity) + 4;
    std::vector<uint8_t> greyTable(4 * static_cast<size_t>(capacity));

    for (QZCImageData* d : destinations) {
      if (d == nullptr) continue;
      // A destination that cannot be made stays empty.
      if (!d->Create(static_cast<int>(width), static_cast<int>(height), bpp)) continue;
      // This picture's header and resolution come along. An indexed
      // destination keeps the grey table it was made with, all entries in
      // use, so its pixels show the channel's values as greys.
      if (capacity > 0) std::memcpy(greyTable.data(), d->GetColorTable(), greyTable.size());
      std::memcpy(d->GetBitmapInfo(), from->GetBitmapInfo(), headerBytes);
      if (capacity > 0) {
        std::memcpy(d->GetColorTable(), greyTable.data(), greyTable.size());
        d->GetBitmapInfoHeader()->biClrUsed = static_cast<DWORD>(capacity);
      }
    }

    const rows::RowReader reader(*from);
    std::vector<NearestIndex> nearest[4];
    for (int k = 0; k < 4; ++k)
      if (destinations[k] != nullptr && IsIndexedDepth(bpp)) nearest[k].emplace_back(*destinations[k]);
    for (long y = 0; y < height; ++y) {
      reader.Read(y, colors.data());
      for (int k = 0; k < 4; ++k) {
        QZCImageData* d = destinations[k];
        if (d == nullptr || !d->IsLoaded()) continue;
        const int b = ByteOf(k);
        for (long x = 0; x < width; ++x) values[x] = colors[4 * x + b];
        WriteGreyRow(*d, y, values.data(), true, nearest[k].empty() ? nullptr : &nearest[k][0], scratch);
      }
    }
    if (toThis && apart.IsLoaded()) QZCImageBlocks::HandOver(*this, apart);
    return true;
  } catch (const std::bad_alloc&) {
    return false;
  }
}

bool QZCImageData::CombineChannels(QZCImageData* red, QZCImageData* green, QZCImageData* blue,
                                   QZCImageData* alpha) {
  if (!IsLoaded()) return false;
  const int bpp = GetBitsPerPixel();
  if (bpp < 24) return false;
  // Deeper pictures of other depths cannot be read or written: nothing
  // changes.
  if (bpp != 24 && bpp != 32) return true;
  const long width = GetWidth(), height = GetHeight();
  QZCImageData* const sources[4] = {red, green, blue, alpha};
  try {
    std::vector<uint8_t> colors(4 * static_cast<size_t>(width)), theirs(4 * static_cast<size_t>(width));
    std::vector<rows::RowReader> readers;
    int byteOf[4];
    readers.reserve(4);
    for (int k = 0; k < 4; ++k) {
      QZCImageData* s = sources[k];
      // Only a source of exactly this size gives its channel.
      if (s == nullptr || !s->IsLoaded() || s->GetWidth() != width || s->GetHeight() != height) continue;
      readers.emplace_back(*s);
      byteOf[readers.size() - 1] = ByteOf(k);
    }
    const rows::RowReader mine(*this);
    for (long y = 0; y < height; ++y) {
      mine.Read(y, colors.data());
      for (size_t r = 0; r < readers.size(); ++r) {
        // A source that is this image itself reads the row before it is
        // written, as each pixel is read before it is written.
        readers[r].Read(y, theirs.data());
        const int b = byteOf[r];
        for (long x = 0; x < width; ++x) colors[4 * x + b] = theirs[4 * x + b];
      }
      rows::WriteDirect(rows::RowAddress(*this, y), bpp, 0, width, colors.data());
    }
    return true;
  } catch (const std::bad_alloc&) {
    return false;
  }
}
