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
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) working.SetColorForPixel(x, y, GetColorFromPixel(x, y));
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
