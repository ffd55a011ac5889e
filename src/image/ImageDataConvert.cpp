// QZCImageData: conversion to 24 and 32 bits per pixel, and comparison.
#include "QZCImageData.h"

bool QZCImageData::ConvertTo24BPP() { return ConvertTo(24); }

bool QZCImageData::ConvertTo32BPP() { return ConvertTo(32); }

bool QZCImageData::ConvertTo(int bitsPerPixel) {
  if (bitsPerPixel < 24 || !IsLoaded()) return false;
  const int source = GetBitsPerPixel();
  if (source == bitsPerPixel) return true;
  // Other depths read every pixel as "no colour", which would come out as a
  // white picture reported as a success.
  if (source != 1 && source != 4 && source != 8 && source != 16 && source != 24 && source != 32)
    return false;

  const long width = GetWidth(), height = GetHeight();
  QZCImageData working;
  if (!working.Create(static_cast<int>(width), static_cast<int>(height), bitsPerPixel)) return false;

  // Row by row, each pixel given exactly the colour GetColorFromPixel reads
  // and stored as SetColorForPixel stores it. Indexed pixels go through a
  // table of the colour of every possible index, with "no colour" (written
  // as white) for an index above the entry count, as the accessor answers.
  DWORD lookup[256];
  if (source <= 8) {
    const int count = GetNumColorEntries();
    for (int i = 0; i < (1 << source); ++i) lookup[i] = i > count ? 0xFFFFFFFF : EntryValue(i);
  }
  const int outBytes = bitsPerPixel / 8;
  for (long y = 0; y < height; ++y) {
    const unsigned char* in = PixelAt(0, static_cast<int>(y));
    unsigned char* out = working.PixelAt(0, static_cast<int>(y));
    for (long x = 0; x < width; ++x, out += outBytes) {
      DWORD colour;
      switch (source) {
        case 1: colour = lookup[(in[x >> 3] >> (7 - (x & 7))) & 1]; break;
        case 4: colour = lookup[(x & 1) ? (in[x >> 1] & 0x0F) : (in[x >> 1] >> 4)]; break;
        case 8: colour = lookup[in[x]]; break;
        case 16: {
          const unsigned v = in[2 * x] | (in[2 * x + 1] << 8);
          colour = (((v >> 10) & 31) << 3) | ((((v >> 5) & 31) << 3) << 8) | (((v & 31) << 3) << 16);
          break;
        }
        case 24: colour = in[3 * x + 2] | (in[3 * x + 1] << 8) | (static_cast<DWORD>(in[3 * x]) << 16); break;
        default:  // 32
          colour = in[4 * x + 2] | (in[4 * x + 1] << 8) | (static_cast<DWORD>(in[4 * x]) << 16) |
                   (static_cast<DWORD>(in[4 * x + 3]) << 24);
          break;
      }
      out[0] = static_cast<unsigned char>(colour >> 16);
      out[1] = static_cast<unsigned char>(colour >> 8);
      out[2] = static_cast<unsigned char>(colour);
      if (outBytes == 4) out[3] = static_cast<unsigned char>(colour >> 24);
    }
  }
  return TakeOver(working);
}

int QZCImageData::Compare(QZCImageData* other) {
  if (other == nullptr || !IsLoaded() || !other->IsLoaded()) return -1;
  int mask = 0;
  if (GetWidth() != other->GetWidth()) mask |= 9;
  if (GetHeight() != other->GetHeight()) mask |= 17;
  if (GetBitsPerPixel() != other->GetBitsPerPixel()) mask |= 2;
  // Over this image's extent: where the other is smaller its pixels read as
  // "no colour" and count as different.
  const long width = GetWidth(), height = GetHeight();
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      if (GetColorFromPixel(x, y) != other->GetColorFromPixel(x, y)) return mask | 5;
  return mask;
}
