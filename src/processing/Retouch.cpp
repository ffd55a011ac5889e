// QZCImageData: antialiasing, de-interlacing and the weighted blur, the
// small neighbourhood filters that work on the picture itself.
#include <cstdint>
#include <cstring>
#include <new>
#include <vector>

#include "QZCImageData.h"
#include "image/Rows.h"
#include "processing/NearestIndex.h"

namespace {

namespace rows = pxv::rows;

// v truncated toward zero and limited to 0..255. Values beyond the range of
// an integer count as the limit they lie beyond, not-a-number as 0, so that
// no weight makes the conversion undefined.
inline uint8_t TruncateToByte(double v) {
  if (!(v >= 0.0)) return 0;
  if (v >= 255.0) return 255;
  return static_cast<uint8_t>(static_cast<int>(v));
}

// The largest of the three channel differences of two pixels (blue, green,
// red bytes).
inline int Distance(const uint8_t* a, const uint8_t* b) {
  int d = 0;
  for (int k = 0; k < 3; ++k) {
    const int e = a[k] > b[k] ? a[k] - b[k] : b[k] - a[k];
    if (e > d) d = e;
  }
  return d;
}

}  // namespace

bool QZCImageData::Antialias(double weight, int similar, int edge) {
  if (!IsLoaded()) return false;
  const int bpp = GetBitsPerPixel();
  if (bpp != 24 && bpp != 32) return false;
  const long width = GetWidth(), height = GetHeight();
  if (height < 3) return true;
  const int n = bpp / 8;
  const double k = (1.0 - weight) * 0.125;
  // Pixels are read from the picture being written, in scan order: the
  // neighbours to the left and above are already smoothed, which is part of
  // the result.
  for (long y = 1; y + 1 < height; ++y) {
    uint8_t* up = rows::RowAddress(*this, y - 1);
    uint8_t* row = rows::RowAddress(*this, y);
    uint8_t* down = rows::RowAddress(*this, y + 1);
    for (long x = 1; x + 1 < width; ++x) {
      uint8_t* c = row + x * n;
      const uint8_t* l = c - n;
      const uint8_t* r = c + n;
      const uint8_t* u = up + x * n;
      const uint8_t* d = down + x * n;
      const bool smooth =
          (Distance(l, u) < similar && Distance(l, d) >= edge && Distance(l, r) > edge) ||
          (Distance(l, d) < similar && Distance(l, u) >= edge && Distance(l, r) > edge) ||
          (Distance(r, u) < similar && Distance(r, d) >= edge && Distance(r, l) > edge) ||
          (Distance(r, d) < similar && Distance(r, u) >= edge && Distance(r, l) > edge);
      if (!smooth) continue;
      const uint8_t* ul = u - n;
      const uint8_t* ur = u + n;
      const uint8_t* dl = d - n;
      const uint8_t* dr = d + n;
      uint8_t out[3];
      for (int i = 0; i < 3; ++i) {
        const int first = u[i] + l[i] + ur[i] + ul[i];
        const int second = r[i] + d[i] + dr[i] + dl[i];
        out[i] = TruncateToByte(k * first + k * second + weight * c[i] + 0.5);
      }
      c[0] = out[0];
      c[1] = out[1];
      c[2] = out[2];
    }
  }
  return true;
}

bool QZCImageData::DeInterlace(bool field, const QZDeInterlaceType& type) {
  if (!IsLoaded()) return false;
  const long height = GetHeight();
  const size_t stride = static_cast<size_t>(Stride());
  auto copyRow = [&](long to, long from) {
    std::memcpy(rows::RowAddress(*this, to), rows::RowAddress(*this, from), stride);
  };
  if (type != QZDI_INTERPOLATE) {
    for (long y = 0; y + 1 < height; y += 2) {
      if (field)
        copyRow(y + 1, y);
      else
        copyRow(y, y + 1);
    }
    return true;
  }

  const int bpp = GetBitsPerPixel();
  if (!rows::IsReadableDepth(bpp)) return true;  // pixels the accessors cannot reach
  const long width = GetWidth();
  try {
    std::vector<uint8_t> above(4 * static_cast<size_t>(width)), below(above.size()), own(above.size());
    std::vector<pxv::processing::NearestIndex> nearest;
    if (rows::IsIndexedDepth(bpp)) nearest.emplace_back(*this);
    const rows::RowReader reader(*this);
    for (long y = field ? 1 : 0; y + 1 < height; y += 2) {
      if (y == 0) continue;
      reader.Read(y - 1, above.data());
      reader.Read(y + 1, below.data());
      uint8_t* row = rows::RowAddress(*this, y);
      if (!nearest.empty()) {
        for (long x = 0; x < width; ++x) {
          const uint8_t* a = &above[4 * x];
          const uint8_t* b = &below[4 * x];
          const int index = nearest[0](static_cast<uint8_t>((a[2] + b[2]) >> 1),
                                       static_cast<uint8_t>((a[1] + b[1]) >> 1),
                                       static_cast<uint8_t>((a[0] + b[0]) >> 1));
          rows::PutIndex(row, bpp, x, static_cast<unsigned>(index));
        }
        continue;
      }
      reader.Read(y, own.data());
      for (long x = 0; x < width; ++x)
        for (int k = 0; k < 3; ++k) own[4 * x + k] = static_cast<uint8_t>((above[4 * x + k] + below[4 * x + k]) >> 1);
      rows::WriteDirect(row, bpp, 0, width, own.data());
    }
  } catch (const std::bad_alloc&) {
    return false;
  }
  // The field row with a neighbour on one side only takes that neighbour.
  if (!field && height > 1) copyRow(0, 1);
  if (field && height % 2 == 0 && height >= 2) copyRow(height - 1, height - 2);
  return true;
}

bool QZCImageData::Blur() {
  if (!IsLoaded() || GetBitsPerPixel() != 32) return false;
  const long width = GetWidth(), height = GetHeight();
  QZCImageData copy;
  if (!copy.Copy(*this, 0, 0, static_cast<int>(width), static_cast<int>(height))) return false;
  const long stride = static_cast<long>(Stride());
  const long taps[9] = {-stride - 4, -stride, -stride + 4, -4, 0, 4, stride - 4, stride, stride + 4};
  const int weights[9] = {3, 3, 3, 3, 10, 3, 3, 3, 3};
  for (long y = 1; y + 1 < height; ++y) {
    const uint8_t* from = rows::RowAddress(copy, y);
    uint8_t* to = rows::RowAddress(*this, y);
    for (long x = 1; x + 1 < width; ++x) {
      const uint8_t* p = from + 4 * x;
      for (int k = 0; k < 3; ++k) {
        int sum = 0;
        for (int t = 0; t < 9; ++t) sum += p[taps[t] + k] * weights[t];
        to[4 * x + k] = static_cast<uint8_t>(sum / 34);
      }
    }
  }
  return true;
}
