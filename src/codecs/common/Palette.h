// Colour tables as files store them, read into the picture's RGBQUAD table.
// A read takes the entries the file announces, but never more than the
// table holds nor more than the bytes that are there: a short or oversized
// palette cannot make a decoder read or write outside its buffers.
#ifndef PXV_CODECS_COMMON_PALETTE_H
#define PXV_CODECS_COMMON_PALETTE_H

#include <cstddef>

#include "QZWin32.h"

namespace pxv::codec {

enum class PaletteLayout {
  kRGB,   // 3 bytes red, green, blue (PCX, GIF, ILBM, Sun Raster)
  kBGR,   // 3 bytes blue, green, red (OS/2 bitmaps, Targa colour maps)
  kBGRX,  // 4 bytes blue, green, red, unused (Windows bitmaps)
  kVGA6,  // 3 bytes red, green, blue of 6 bits each (VGA DAC values)
};

// Bytes of one entry in the layout.
inline size_t PaletteEntryBytes(PaletteLayout layout) { return layout == PaletteLayout::kBGRX ? 4 : 3; }

// A 6-bit DAC value as 8 bits: its bits repeated into the low two, so 0
// stays 0 and 63 gives 255. Bits above the sixth are ignored.
inline BYTE Expand6(unsigned v) {
  v &= 0x3F;
  return static_cast<BYTE>((v << 2) | (v >> 4));
}

// Reads min(entries, capacity, size / entry bytes) entries from data into
// table[0 ..]; their reserved bytes become 0. Answers the entries read; the
// others are left as they are. Negative counts read nothing.
inline int ReadPalette(const unsigned char* data, size_t size, PaletteLayout layout, int entries,
                       RGBQUAD* table, int capacity) {
  if (data == nullptr || table == nullptr || entries <= 0 || capacity <= 0) return 0;
  const size_t step = PaletteEntryBytes(layout);
  size_t n = static_cast<size_t>(entries < capacity ? entries : capacity);
  if (n > size / step) n = size / step;
  for (size_t i = 0; i < n; ++i) {
    const unsigned char* p = data + i * step;
    RGBQUAD& q = table[i];
    switch (layout) {
      case PaletteLayout::kRGB: q.rgbRed = p[0], q.rgbGreen = p[1], q.rgbBlue = p[2]; break;
      case PaletteLayout::kBGR:
      case PaletteLayout::kBGRX: q.rgbBlue = p[0], q.rgbGreen = p[1], q.rgbRed = p[2]; break;
      case PaletteLayout::kVGA6: q.rgbRed = Expand6(p[0]), q.rgbGreen = Expand6(p[1]), q.rgbBlue = Expand6(p[2]); break;
    }
    q.rgbReserved = 0;
  }
  return static_cast<int>(n);
}

}  // namespace pxv::codec

#endif
