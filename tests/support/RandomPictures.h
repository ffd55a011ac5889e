// Pictures of random pixels for comparing an operation's rows with its
// pixel-by-pixel model.
#ifndef PXV_TEST_RANDOMPICTURES_H
#define PXV_TEST_RANDOMPICTURES_H

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "QZCImageData.h"

namespace pxvtest {

// A colour value 0xAABBGGRR, typed as one (an int would pick the index
// overloads).
constexpr DWORD Rgb(int r, int g, int b, int a = 0) {
  return static_cast<DWORD>(r) | (static_cast<DWORD>(g) << 8) | (static_cast<DWORD>(b) << 16) |
         (static_cast<DWORD>(a) << 24);
}

// Random pixel bytes (padding included) at any depth. Indexed pictures get a
// random table with a few repeated entries and reserved bytes set, and, when
// shortTable, fewer entries in use than the depth holds, so that some pixels
// carry indices past the table.
inline QZCImageData RandomPicture(int width, int height, int bpp, unsigned seed, bool shortTable = false) {
  QZCImageData img;
  img.Create(width, height, bpp);
  std::mt19937 rng(seed);
  unsigned char* bits = img.GetBits();
  const long size = img.GetImageSize();
  for (long i = 0; i < size; ++i) bits[i] = static_cast<unsigned char>(rng());
  if (bpp == 1 || bpp == 4 || bpp == 8) {
    const int n = 1 << bpp;
    RGBQUAD* table = img.GetColorTable();
    for (int i = 0; i < n; ++i) {
      table[i].rgbRed = static_cast<BYTE>(rng());
      table[i].rgbGreen = static_cast<BYTE>(rng());
      table[i].rgbBlue = static_cast<BYTE>(rng());
      table[i].rgbReserved = static_cast<BYTE>(rng() % 3 == 0 ? rng() : 0);
    }
    if (n > 2) table[n - 1] = table[1];  // a repeated entry
    if (shortTable) img.GetBitmapInfoHeader()->biClrUsed = static_cast<DWORD>(n > 2 ? n * 3 / 4 : 1);
  }
  return img;
}

// A w x h picture of one colour (at indexed depths, the first table entry
// equal to it, if any).
inline QZCImageData SolidPicture(int width, int height, int bpp, DWORD color) {
  QZCImageData img;
  img.Create(width, height, bpp);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) img.SetColorForPixel(x, y, color);
  return img;
}

// The colours of a picture as raw red, green, blue rows without padding, the
// layout of Pillow's "RGB" mode.
inline std::vector<unsigned char> RawRgb(QZCImageData& img) {
  std::vector<unsigned char> raw;
  for (int y = 0; y < img.GetHeight(); ++y)
    for (int x = 0; x < img.GetWidth(); ++x) {
      const DWORD c = img.GetColorFromPixel(x, y);
      raw.push_back(c & 255);
      raw.push_back((c >> 8) & 255);
      raw.push_back((c >> 16) & 255);
    }
  return raw;
}

inline bool SameBlocks(QZCImageData& a, QZCImageData& b) {
  if (!a.IsLoaded() || !b.IsLoaded()) return a.IsLoaded() == b.IsLoaded();
  return a.GetImageSize() == b.GetImageSize() &&
         std::memcmp(a.GetBits(), b.GetBits(), static_cast<size_t>(a.GetImageSize())) == 0;
}

// The first pixel whose colour value differs, as text; empty when none.
inline std::string FirstDifference(QZCImageData& a, QZCImageData& b) {
  if (a.GetWidth() != b.GetWidth() || a.GetHeight() != b.GetHeight()) return "sizes differ";
  for (int y = 0; y < a.GetHeight(); ++y)
    for (int x = 0; x < a.GetWidth(); ++x)
      if (a.GetColorFromPixel(x, y) != b.GetColorFromPixel(x, y) || a.GetIndexFromPixel(x, y) != b.GetIndexFromPixel(x, y))
        return "pixel (" + std::to_string(x) + ", " + std::to_string(y) + ")";
  return "";
}

}  // namespace pxvtest

#endif
