// QZCImageData: single pixels and colour-table entries.
//
// The accessors recompute the row address and the entry count on every call;
// code that needs speed takes a row with GetBits(0, y) and walks it.
#include <cstring>

#include "QZCImageData.h"

namespace {

constexpr DWORD kNoColor = 0xFFFFFFFF;

inline BYTE Red(DWORD c) { return static_cast<BYTE>(c & 0xFF); }
inline BYTE Green(DWORD c) { return static_cast<BYTE>((c >> 8) & 0xFF); }
inline BYTE Blue(DWORD c) { return static_cast<BYTE>((c >> 16) & 0xFF); }
inline BYTE Alpha(DWORD c) { return static_cast<BYTE>((c >> 24) & 0xFF); }

inline DWORD MakeColor(unsigned r, unsigned g, unsigned b, unsigned a) {
  return static_cast<DWORD>(r | (g << 8) | (b << 16) | (a << 24));
}

inline int Distance(int a, int b) { return a > b ? a - b : b - a; }

inline bool IsBlack(const RGBQUAD& e) { return e.rgbRed == 0 && e.rgbGreen == 0 && e.rgbBlue == 0; }
inline bool IsWhite(const RGBQUAD& e) { return e.rgbRed == 255 && e.rgbGreen == 255 && e.rgbBlue == 255; }

}  // namespace

// ---------------------------------------------------------------------------
// Helpers.

RGBQUAD* QZCImageData::Table() const {
  if (!IsIndexed()) return nullptr;
  // The table follows the 40-byte header; it is addressed through a plain
  // pointer because it is longer than the one entry BITMAPINFO declares.
  return reinterpret_cast<RGBQUAD*>(reinterpret_cast<unsigned char*>(m_info) + sizeof(BITMAPINFOHEADER));
}

DWORD QZCImageData::EntryValue(int index) const {
  const RGBQUAD& e = Table()[index];
  return MakeColor(e.rgbRed, e.rgbGreen, e.rgbBlue, e.rgbReserved);
}

unsigned char* QZCImageData::PixelAt(int x, int y) const {
  if (!IsLoaded() || x < 0 || y < 0 || x >= GetWidth() || y >= GetHeight()) return nullptr;
  int64_t offset;
  switch (GetBitsPerPixel()) {
    case 1: offset = x >> 3; break;
    case 4: offset = x >> 1; break;
    case 8: offset = x; break;
    case 16: offset = int64_t{x} * 2; break;
    case 24: offset = int64_t{x} * 3; break;
    case 32: offset = int64_t{x} * 4; break;
    default: return nullptr;
  }
  return m_bits + int64_t{y} * Stride() + offset;
}

// ---------------------------------------------------------------------------
// Pixels.

unsigned char* QZCImageData::GetBits(int x, int y) { return PixelAt(x, y); }

DWORD QZCImageData::GetColorFromPixel(int x, int y) {
  const unsigned char* p = PixelAt(x, y);
  if (p == nullptr) return kNoColor;
  switch (GetBitsPerPixel()) {
    case 16: {
      const unsigned v = p[0] | (p[1] << 8);
      return MakeColor(((v >> 10) & 31) << 3, ((v >> 5) & 31) << 3, (v & 31) << 3, 0);
    }
    case 24: return MakeColor(p[2], p[1], p[0], 0);
    case 32: return MakeColor(p[2], p[1], p[0], p[3]);
    default: {
      const int index = GetIndexFromPixel(x, y);
      // An index may equal the entry count (the spare bytes of a full table).
      if (index > GetNumColorEntries()) return kNoColor;
      return EntryValue(index);
    }
  }
}

int QZCImageData::GetIndexFromPixel(int x, int y) {
  const unsigned char* p = PixelAt(x, y);
  if (p == nullptr) return -1;
  switch (GetBitsPerPixel()) {
    case 1: return (*p >> (7 - (x & 7))) & 1;
    case 4: return (x & 1) ? (*p & 0x0F) : (*p >> 4);
    case 8: return *p;
    default: return -1;
  }
}

bool QZCImageData::SetColorForPixel(int x, int y, int index) {
  unsigned char* p = PixelAt(x, y);
  if (p == nullptr || !IsIndexed() || index < 0 || index > GetNumColorEntries()) return false;
  switch (GetBitsPerPixel()) {
    case 1: {
      const unsigned char mask = static_cast<unsigned char>(0x80 >> (x & 7));
      if (index & 1) *p |= mask; else *p &= static_cast<unsigned char>(~mask);
      break;
    }
    case 4: {
      // Index 16 of a full table must not spill into the neighbouring pixel.
      const unsigned nibble = static_cast<unsigned>(index) & 0x0F;
      *p = (x & 1) ? static_cast<unsigned char>((*p & 0xF0) | nibble)
                   : static_cast<unsigned char>((*p & 0x0F) | (nibble << 4));
      break;
    }
    default: *p = static_cast<unsigned char>(index & 0xFF); break;
  }
  return true;
}

bool QZCImageData::SetColorForPixel(int x, int y, DWORD color) {
  unsigned char* p = PixelAt(x, y);
  if (p == nullptr) return false;
  switch (GetBitsPerPixel()) {
    case 16: {
      const unsigned v = ((Red(color) >> 3) << 10) | ((Green(color) >> 3) << 5) | (Blue(color) >> 3);
      p[0] = static_cast<unsigned char>(v & 0xFF);
      p[1] = static_cast<unsigned char>(v >> 8);
      return true;
    }
    case 24:
      p[0] = Blue(color); p[1] = Green(color); p[2] = Red(color);
      return true;
    case 32:
      p[0] = Blue(color); p[1] = Green(color); p[2] = Red(color); p[3] = Alpha(color);
      return true;
    default: {
      // Indexed: the first entry equal in all 32 bits, alpha included.
      const int index = GetIndexFromColor(color);
      return index >= 0 && SetColorForPixel(x, y, index);
    }
  }
}

bool QZCImageData::SetColorForColor(DWORD oldColor, DWORD newColor) {
  if (!IsLoaded()) return false;
  switch (GetBitsPerPixel()) {
    case 16: case 24: case 32: {
      const long width = GetWidth(), height = GetHeight();
      for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
          if (GetColorFromPixel(x, y) == oldColor) SetColorForPixel(x, y, newColor);
      return true;
    }
    case 1: case 4: case 8: {
      // Only the first matching entry changes; the pixels keep their indices.
      const int index = GetIndexFromColor(oldColor);
      if (index < 0) return false;
      RGBQUAD& e = Table()[index];
      e.rgbRed = Red(newColor);
      e.rgbGreen = Green(newColor);
      e.rgbBlue = Blue(newColor);
      e.rgbReserved = 0;
      return true;
    }
    default: return false;
  }
}

// ---------------------------------------------------------------------------
// Colour-table entries.

DWORD QZCImageData::GetColorFromIndex(int index) {
  if (!IsIndexed() || index < 0 || index > GetNumColorEntries()) return kNoColor;
  return EntryValue(index);
}

bool QZCImageData::SetColorForIndex(int index, DWORD color) {
  if (!IsIndexed() || index < 0 || index > GetNumColorEntries()) return false;
  RGBQUAD& e = Table()[index];
  e.rgbRed = Red(color);
  e.rgbGreen = Green(color);
  e.rgbBlue = Blue(color);
  e.rgbReserved = 0;
  return true;
}

int QZCImageData::GetIndexFromColor(DWORD color) {
  if (!IsIndexed()) return -1;
  const int count = GetNumColorEntries();
  for (int i = 0; i < count; ++i)
    if (EntryValue(i) == color) return i;
  return -1;
}

bool QZCImageData::IsColorInColorTable(DWORD color) { return GetIndexFromColor(color) >= 0; }

int QZCImageData::FindNearestPaletteColor(DWORD color) {
  if (!IsIndexed()) return -1;
  const int count = GetNumColorEntries();
  if (count <= 0) return -1;
  const int r = Red(color), g = Green(color), b = Blue(color);
  const RGBQUAD* table = Table();
  // A 1-bit picture with the usual (black, white) table takes the fixed
  // rule: 1 when closer to white than to black, 0 on a tie, whatever
  // biClrUsed says. Any other 1-bit table is searched like the deeper ones,
  // so that a (white, black) table keeps white white instead of inverting
  // the picture.
  if (GetBitsPerPixel() == 1 && IsBlack(table[0]) && IsWhite(table[1]))
    return (255 - r) + (255 - g) + (255 - b) < r + g + b ? 1 : 0;
  int best = 1000;  // above any distance (765 at most): the first entry wins
  int bestIndex = 0;
  for (int i = 0; i < count; ++i) {
    const int d = Distance(r, table[i].rgbRed) + Distance(g, table[i].rgbGreen) +
                  Distance(b, table[i].rgbBlue);
    if (d < best) {
      best = d;
      bestIndex = i;
    }
  }
  return bestIndex;
}

RGBQUAD* QZCImageData::GetColorTable() { return Table(); }

int QZCImageData::GetColorTableSize() const {
  const int count = GetNumColorEntries();
  return count > 0 ? count * 4 : 0;
}

int QZCImageData::GetColorTableSize(int entries) {
  if (entries < 0) return 0;
  // -1 when the byte count does not fit an int.
  return entries > 0x7FFFFFFF / 4 ? -1 : entries * 4;
}

bool QZCImageData::FillColorTable(RGBQUAD* entries, int count) {
  if (!IsIndexed() || entries == nullptr || count < 1 || count > TableCapacity()) return false;
  std::memcpy(Table(), entries, 4 * static_cast<size_t>(count));
  return true;
}
