// Walks over the colours of a picture for the point filters: the colour
// table of an indexed picture, the pixels of a deeper one.
//
// Pixels are worked on in their rows, with each pixel's value exactly as the
// colour accessors give it (16-bit channels shifted left by 3) and written
// back as they store it, so the result is that of a walk through
// GetColorFromPixel and SetColorForPixel.
#ifndef PXV_PROCESSING_POINTWALK_H
#define PXV_PROCESSING_POINTWALK_H

#include <cstddef>
#include <cstdint>

#include "QZCImageData.h"
#include "image/Rows.h"

namespace pxv {
namespace processing {

// How an operation writes colour-table entries: whole, as SetColorForIndex
// does (reserved byte 0), or only their blue, green and red bytes.
enum class Entries { kWhole, kColourOnly };

// f(red, green, blue) changes the three values in place. Alpha is never
// touched. Depths the accessors cannot read are left alone.
template <class F>
void ForEachColour(QZCImageData& image, Entries entries, F&& f) {
  const int bpp = image.GetBitsPerPixel();
  if (rows::IsIndexedDepth(bpp)) {
    RGBQUAD* table = image.GetColorTable();
    const int count = image.GetNumColorEntries();  // never more than the table holds
    for (int i = 0; i < count; ++i) {
      RGBQUAD& e = table[i];
      uint8_t r = e.rgbRed, g = e.rgbGreen, b = e.rgbBlue;
      f(r, g, b);
      e.rgbRed = r;
      e.rgbGreen = g;
      e.rgbBlue = b;
      if (entries == Entries::kWhole) e.rgbReserved = 0;
    }
    return;
  }
  const long width = image.GetWidth(), height = image.GetHeight();
  for (long y = 0; y < height; ++y) {
    uint8_t* p = rows::RowAddress(image, y);
    switch (bpp) {
      case 16:
        for (long x = 0; x < width; ++x, p += 2) {
          const unsigned v = p[0] | (p[1] << 8);
          uint8_t r = static_cast<uint8_t>(((v >> 10) & 31) << 3);
          uint8_t g = static_cast<uint8_t>(((v >> 5) & 31) << 3);
          uint8_t b = static_cast<uint8_t>((v & 31) << 3);
          f(r, g, b);
          const unsigned w = ((r >> 3u) << 10) | ((g >> 3u) << 5) | (b >> 3u);
          p[0] = static_cast<uint8_t>(w & 0xFF);
          p[1] = static_cast<uint8_t>(w >> 8);
        }
        break;
      case 24:
      case 32: {
        const int step = bpp / 8;
        for (long x = 0; x < width; ++x, p += step) f(p[2], p[1], p[0]);
        break;
      }
      default:
        return;
    }
  }
}

// The same for an operation that changes each channel through a table of
// its own (red, green, blue), the commonest kind, with a faster walk.
inline void ApplyChannelTables(QZCImageData& image, Entries entries, const uint8_t (&tables)[3][256]) {
  const int bpp = image.GetBitsPerPixel();
  if (bpp != 24 && bpp != 32) {
    ForEachColour(image, entries, [&](uint8_t& r, uint8_t& g, uint8_t& b) {
      r = tables[0][r];
      g = tables[1][g];
      b = tables[2][b];
    });
    return;
  }
  const long width = image.GetWidth(), height = image.GetHeight();
  const uint8_t* red = tables[0];
  const uint8_t* green = tables[1];
  const uint8_t* blue = tables[2];
  for (long y = 0; y < height; ++y) {
    uint8_t* p = rows::RowAddress(image, y);
    if (bpp == 24) {
      for (long x = 0; x < width; ++x, p += 3) {
        p[0] = blue[p[0]];
        p[1] = green[p[1]];
        p[2] = red[p[2]];
      }
    } else {
      for (long x = 0; x < width; ++x, p += 4) {
        p[0] = blue[p[0]];
        p[1] = green[p[1]];
        p[2] = red[p[2]];
      }
    }
  }
}

// One table for all three channels.
inline void ApplyTable(QZCImageData& image, Entries entries, const uint8_t (&table)[256]) {
  uint8_t tables[3][256];
  for (int k = 0; k < 3; ++k)
    for (int i = 0; i < 256; ++i) tables[k][i] = table[i];
  ApplyChannelTables(image, entries, tables);
}

}  // namespace processing
}  // namespace pxv

#endif
