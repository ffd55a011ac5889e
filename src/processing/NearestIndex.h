// The nearest colour-table entry of a picture, remembered per colour: an
// operation that writes many pixels of an indexed picture asks for the same
// colours again and again, and each answer is a search of the whole table.
#ifndef PXV_PROCESSING_NEARESTINDEX_H
#define PXV_PROCESSING_NEARESTINDEX_H

#include <cstdint>
#include <vector>

#include "QZCImageData.h"

namespace pxv {
namespace processing {

class NearestIndex {
 public:
  // The table must not change while the object is used.
  explicit NearestIndex(QZCImageData& image) : m_image(image), m_keys(kSlots, kEmpty), m_values(kSlots, 0) {}

  // QZCImageData::FindNearestPaletteColor of the red, green and blue
  // (alpha plays no part in the search).
  int operator()(uint8_t red, uint8_t green, uint8_t blue) {
    const uint32_t key = red | (uint32_t{green} << 8) | (uint32_t{blue} << 16);
    const uint32_t slot = ((key * 2654435761u) >> 20) & (kSlots - 1);
    if (m_keys[slot] != key) {
      m_keys[slot] = key;
      m_values[slot] = m_image.FindNearestPaletteColor(static_cast<DWORD>(key));
    }
    return m_values[slot];
  }

 private:
  static constexpr uint32_t kSlots = 4096;
  static constexpr uint32_t kEmpty = 0xFFFFFFFFu;  // no colour has a top byte
  QZCImageData& m_image;
  std::vector<uint32_t> m_keys;
  std::vector<int> m_values;
};

}  // namespace processing
}  // namespace pxv

#endif
