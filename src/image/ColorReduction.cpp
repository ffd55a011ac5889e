// QZCImageData::Quantize and the median-cut road to 1 bit.
#include <gif_lib.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>

#include "image/ColorReduction.h"
#include "base/QZCException.h"


// ---------------------------------------------------------------------------

namespace {
// The octree fills one process-wide table of 256 colours and giflib's median
// cut keeps state of its own, so reductions on different threads take turns:
// each gives the result it would give alone.
std::mutex g_reductionLock;
}  // namespace

bool QZCImageData::Quantize(int bitsPerPixel) {
  if (GetBitmapInfo() == nullptr) return false;
  std::lock_guard<std::mutex> turn(g_reductionLock);
  const int current = GetBitsPerPixel();
  if (bitsPerPixel == current) return false;
  // A depth the accessors cannot read would reduce a picture of "no colour".
  if (!pxv::rows::IsReadableDepth(current)) return false;
  switch (bitsPerPixel) {
    case 1:
      return QZCQuantization<QZCMedianCutQuantizer>()(this, bitsPerPixel);
    case 4:
    case 8:
      return QZCQuantization<QZCOctreeQuantizer>()(this, bitsPerPixel);
    default:
      return false;
  }
}

// ---------------------------------------------------------------------------
// Median cut to 1 bit.

namespace {

// With one colour cell giflib makes no split and answers index 0 for every
// pixel, which would turn a white page black. The picture then takes the
// index of whichever of black and white is nearer its mean colour.
uint8_t IndexWithoutSplit(const uint8_t* red, const uint8_t* green, const uint8_t* blue, size_t n) {
  uint64_t r = 0, g = 0, b = 0;
  for (size_t i = 0; i < n; ++i) {
    r += red[i];
    g += green[i];
    b += blue[i];
  }
  const int64_t mr = static_cast<int64_t>(r / n), mg = static_cast<int64_t>(g / n),
                mb = static_cast<int64_t>(b / n);
  const int64_t toWhite = (255 - mr) + (255 - mg) + (255 - mb);
  return toWhite < mr + mg + mb ? 1 : 0;
}

}  // namespace

bool QZCMedianCutQuantizer::Quantize(QZCImageData* image, int depth) {
  if (image == nullptr || depth != 1 || !image->IsLoaded()) return false;
  uint8_t* red = nullptr;
  uint8_t* green = nullptr;
  uint8_t* blue = nullptr;
  uint8_t* index = nullptr;
  ColorMapObject* map = nullptr;
  uint8_t* row = nullptr;
  try {
    const long width = image->GetWidth();
    const long height = image->GetHeight();
    QZCImageData result;
    if (!result.Create(static_cast<int>(width), static_cast<int>(height), 1))
      throw QZCException(QZERR_FORMAT, "", -1);
    const size_t n = static_cast<size_t>(width) * static_cast<size_t>(height);
    if (n > 0) {
      // giflib counts pixels in an int.
      if (n > static_cast<size_t>(INT_MAX)) throw QZCException(QZERR_NO_MEMORY, "", -1);
      red = static_cast<uint8_t*>(std::malloc(n));
      green = static_cast<uint8_t*>(std::malloc(n));
      blue = static_cast<uint8_t*>(std::malloc(n));
      index = static_cast<uint8_t*>(std::malloc(n));
      row = static_cast<uint8_t*>(std::malloc(static_cast<size_t>(width) * 4));
      if (red == nullptr || green == nullptr || blue == nullptr || index == nullptr || row == nullptr)
        throw QZCException(QZERR_NO_MEMORY, "", -1);
      map = GifMakeMapObject(2, nullptr);
      if (map == nullptr) throw QZCException(QZERR_FORMAT, "", -1);

      pxv::rows::RowReader reader(*image);
      size_t at = 0;
      for (long y = 0; y < height; ++y) {
        reader.Read(y, row);
        for (long x = 0; x < width; ++x, ++at) {
          blue[at] = row[4 * x];
          green[at] = row[4 * x + 1];
          red[at] = row[4 * x + 2];
        }
      }
      int count = 2;
      // A picture without pixels never reaches giflib: it would index past
      // its own histogram.
      if (GifQuantizeBuffer(static_cast<unsigned>(width), static_cast<unsigned>(height), &count, red,
                            green, blue, index, map->Colors) == GIF_ERROR)
        throw QZCException(QZERR_FORMAT, "", -1);

      bool split = false;
      for (size_t i = 1; i < n && !split; ++i) split = index[i] != index[0];
      if (!split) std::memset(index, IndexWithoutSplit(red, green, blue, n), n);

      // The table stays the black, white one Create wrote; giflib's colours
      // are not used.
      at = 0;
      for (long y = 0; y < height; ++y) {
        uint8_t* out = pxv::rows::RowAddress(result, y);
        for (long x = 0; x < width; ++x, ++at) {
          const uint8_t mask = static_cast<uint8_t>(0x80 >> (x & 7));
          if (index[at] & 1)
            out[x >> 3] |= mask;
          else
            out[x >> 3] &= static_cast<uint8_t>(~mask);
        }
      }
    }
    if (!QZCImageBlocks::HandOver(*image, result)) throw QZCException(QZERR_FORMAT, "", -1);
  } catch (const QZCException&) {
    std::free(red);
    std::free(green);
    std::free(blue);
    std::free(index);
    std::free(row);
    if (map != nullptr) GifFreeMapObject(map);
    return false;
  }
  std::free(red);
  std::free(green);
  std::free(blue);
  std::free(index);
  std::free(row);
  if (map != nullptr) GifFreeMapObject(map);
  return true;
}
