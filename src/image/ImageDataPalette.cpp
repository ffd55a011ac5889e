// QZCImageData: exchange of the colour table with GDI palettes. Kept apart
// from the pixel accessors so that only code which uses palettes needs GDI.
#include "QZCImageData.h"

// ---------------------------------------------------------------------------
// GDI palettes.

HPALETTE QZCImageData::GetPalette() const {
  if (!IsIndexed()) return nullptr;
  // Building the palette needs no device; the screen context is still taken
  // so that the call answers null where there is no screen, as callers expect.
  HDC screen = ::GetDC(nullptr);
  if (screen == nullptr) return nullptr;
  HPALETTE palette = nullptr;
  const int count = GetNumColorEntries();  // never above the 256 a table holds
  if (count > 0) {
    alignas(LOGPALETTE) unsigned char buffer[sizeof(LOGPALETTE) + 255 * sizeof(PALETTEENTRY)];
    LOGPALETTE* logical = reinterpret_cast<LOGPALETTE*>(buffer);
    logical->palVersion = 0x300;
    logical->palNumEntries = static_cast<WORD>(count);
    PALETTEENTRY* out = logical->palPalEntry;
    const RGBQUAD* table = Table();
    for (int i = 0; i < count; ++i) {
      out[i].peRed = table[i].rgbRed;
      out[i].peGreen = table[i].rgbGreen;
      out[i].peBlue = table[i].rgbBlue;
      out[i].peFlags = 0;
    }
    palette = ::CreatePalette(logical);
  }
  ::ReleaseDC(nullptr, screen);
  return palette;
}

bool QZCImageData::SetPalette(HPALETTE palette) {
  if (!IsIndexed()) return false;
  const int count = GetNumColorEntries();
  PALETTEENTRY entries[256];
  UINT n = ::GetPaletteEntries(palette, 0, static_cast<UINT>(count), entries);
  if (n > static_cast<UINT>(count)) n = static_cast<UINT>(count);
  RGBQUAD* table = Table();
  for (UINT i = 0; i < n; ++i) {
    table[i].rgbRed = entries[i].peRed;
    table[i].rgbGreen = entries[i].peGreen;
    table[i].rgbBlue = entries[i].peBlue;
    table[i].rgbReserved = entries[i].peFlags;
  }
  // Entries from n on keep their values; a palette that gives none is not
  // an error.
  return true;
}
