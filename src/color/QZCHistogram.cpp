// QZCHistogram and QZCImageData::GetHistogram.
#include "QZCHistogram.h"

#include <cstdint>
#include <cstring>
#include <new>
#include <vector>

#include "QZCImageData.h"
#include "image/Rows.h"

QZCHistogram::QZCHistogram() : red(), green(), blue(), pixelCount(0) {}

QZCHistogram::QZCHistogram(const QZCHistogram& other) : pixelCount(other.pixelCount) {
  std::memcpy(red, other.red, sizeof red);
  std::memcpy(green, other.green, sizeof green);
  std::memcpy(blue, other.blue, sizeof blue);
}

QZCHistogram& QZCHistogram::operator=(const QZCHistogram& other) {
  if (&other != this) {
    std::memcpy(red, other.red, sizeof red);
    std::memcpy(green, other.green, sizeof green);
    std::memcpy(blue, other.blue, sizeof blue);
    pixelCount = other.pixelCount;
  }
  return *this;
}

QZCHistogram::~QZCHistogram() {}

double QZCHistogram::GetMeanValue(const QZChannel& channel) {
  const uint32_t* counts = channel == QZCH_RED     ? red
                           : channel == QZCH_GREEN ? green
                           : channel == QZCH_BLUE  ? blue
                                                   : nullptr;
  int64_t sum = 0;
  if (counts != nullptr)
    for (int i = 0; i < 256; ++i) sum += int64_t{i} * counts[i];
  // A histogram of no pixels has no mean; 0 rather than 0 / 0.
  if (pixelCount == 0) return 0.0;
  return static_cast<double>(sum) / pixelCount;
}

namespace {

// Counts the bytes blue, green, red of pixels Step bytes apart. Two sets of
// tables take alternate pixels, so that runs of equal pixels do not wait on
// their own increments.
template <int Step>
void CountDirect(QZCImageData& image, QZCHistogram& h) {
  const long width = image.GetWidth(), height = image.GetHeight();
  std::vector<uint32_t> extra(3 * 256, 0);
  uint32_t* red2 = extra.data();
  uint32_t* green2 = red2 + 256;
  uint32_t* blue2 = green2 + 256;
  for (long y = 0; y < height; ++y) {
    const uint8_t* p = pxv::rows::RowAddress(image, y);
    long x = 0;
    for (; x + 1 < width; x += 2, p += 2 * Step) {
      ++h.blue[p[0]];
      ++h.green[p[1]];
      ++h.red[p[2]];
      ++blue2[p[Step]];
      ++green2[p[Step + 1]];
      ++red2[p[Step + 2]];
    }
    if (x < width) {
      ++h.blue[p[0]];
      ++h.green[p[1]];
      ++h.red[p[2]];
    }
  }
  for (int i = 0; i < 256; ++i) {
    h.red[i] += red2[i];
    h.green[i] += green2[i];
    h.blue[i] += blue2[i];
  }
}

// Indexed pictures: the indices are counted, and each index adds its count
// to the bytes of its colour (an index past the table reads as white).
void CountIndexed(QZCImageData& image, QZCHistogram& h) {
  const long width = image.GetWidth(), height = image.GetHeight();
  const int bpp = image.GetBitsPerPixel();
  uint32_t perIndex[256] = {};
  for (long y = 0; y < height; ++y) {
    const uint8_t* row = pxv::rows::RowAddress(image, y);
    if (bpp == 8) {
      for (long x = 0; x < width; ++x) ++perIndex[row[x]];
    } else {
      for (long x = 0; x < width; ++x) ++perIndex[pxv::rows::GetIndex(row, bpp, x)];
    }
  }
  for (int i = 0; i < (1 << bpp); ++i) {
    const DWORD c = image.GetColorFromIndex(i);
    h.red[c & 0xFF] += perIndex[i];
    h.green[(c >> 8) & 0xFF] += perIndex[i];
    h.blue[(c >> 16) & 0xFF] += perIndex[i];
  }
}

void CountRows(QZCImageData& image, QZCHistogram& h) {
  const long width = image.GetWidth(), height = image.GetHeight();
  const pxv::rows::RowReader reader(image);
  std::vector<uint8_t> colors(4 * static_cast<size_t>(width));
  for (long y = 0; y < height; ++y) {
    reader.Read(y, colors.data());
    for (long x = 0; x < width; ++x) {
      ++h.blue[colors[4 * x]];
      ++h.green[colors[4 * x + 1]];
      ++h.red[colors[4 * x + 2]];
    }
  }
}

}  // namespace

bool QZCImageData::GetHistogram(QZCHistogram* histogram) {
  if (!IsLoaded() || histogram == nullptr) return false;
  // Counted apart, so that a failure leaves the histogram as it was.
  QZCHistogram counts;
  try {
    switch (GetBitsPerPixel()) {
      case 24: CountDirect<3>(*this, counts); break;
      case 32: CountDirect<4>(*this, counts); break;
      case 1: case 4: case 8: CountIndexed(*this, counts); break;
      default: CountRows(*this, counts); break;  // 16 bits, and depths read as no colour
    }
  } catch (const std::bad_alloc&) {
    return false;
  }
  counts.pixelCount = static_cast<int32_t>(static_cast<int64_t>(GetHeight()) * GetWidth());
  *histogram = counts;
  return true;
}
