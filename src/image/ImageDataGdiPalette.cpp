// QZCImageData: the colour table as a GDI palette and back.
#include <cstdlib>

#include "QZCImageData.h"

HPALETTE QZCImageData::GetPalette() const {
  if (!IsLoaded() || !IsIndexed()) return nullptr;
  // The screen DC is taken first: when it cannot be had there is no palette.
  HDC screen = GetDC(nullptr);
  if (screen == nullptr) return nullptr;
  const int count = GetNumColorEntries();  // never more than the table holds
  if (count <= 0) {
    ReleaseDC(nullptr, screen);
    return nullptr;
  }
  const size_t bytes = sizeof(LOGPALETTE) + (static_cast<size_t>(count) - 1) * sizeof(PALETTEENTRY);
  auto* logical = static_cast<LOGPALETTE*>(std::malloc(bytes));
  if (logical == nullptr) {
    ReleaseDC(nullptr, screen);
    return nullptr;
  }
  logical->palVersion = 0x300;
  logical->palNumEntries = static_cast<WORD>(count);
  const RGBQUAD* table = Table();
  for (int i = 0; i < count; ++i) {
    PALETTEENTRY& e = logical->palPalEntry[i];
    e.peRed = table[i].rgbRed;
    e.peGreen = table[i].rgbGreen;
    e.peBlue = table[i].rgbBlue;
    e.peFlags = 0;
  }
  HPALETTE palette = CreatePalette(logical);
  std::free(logical);
  ReleaseDC(nullptr, screen);
  return palette;
}

bool QZCImageData::SetPalette(HPALETTE palette) {
  if (!IsLoaded() || !IsIndexed()) return false;
  const int count = GetNumColorEntries();
  PALETTEENTRY entries[256];
  // A palette that answers nothing (null or stale included) changes nothing.
  const UINT n = GetPaletteEntries(palette, 0, static_cast<UINT>(count), entries);
  RGBQUAD* table = Table();
  for (UINT i = 0; i < n && i < static_cast<UINT>(count); ++i) {
    table[i].rgbRed = entries[i].peRed;
    table[i].rgbGreen = entries[i].peGreen;
    table[i].rgbBlue = entries[i].peBlue;
    table[i].rgbReserved = entries[i].peFlags;
  }
  return true;
}
