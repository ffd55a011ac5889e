// Device-independent bitmaps to and from devices and bitmaps.
//
// Rows of a caller's DIB: the source rectangle's y of SetDIBitsToDevice and
// StretchDIBits is measured from the bottom edge of the picture, for
// bottom-up and top-down DIBs alike, so that one rule reaches the same rows
// whatever the storage order. Scan lines (startScan, scanLines) count from
// the bottom edge as well; for a top-down DIB the band's rows are stored top
// row first. Wine does the same for SetDIBitsToDevice and for StretchDIBits
// with SRCCOPY; its other raster operations on top-down DIBs measure from
// the top, which we do not copy. A DIB of another height than the bitmap it
// is read from or written to (GetDIBits, SetDIBits) lines up with the
// bitmap's top row.
#include <algorithm>
#include <cstring>
#include <limits>
#include <new>

#include "platform/Bitmaps.h"
#include "platform/Blit.h"

namespace pxv::gdi {
namespace {

// The rows of a caller's DIB that scan lines [start, start + lines) hold,
// clipped to the DIB, as a surface whose row 0 is the band's top row
// `firstRow` of the DIB (counted from the top). False when the band holds
// no row of the DIB.
bool Band(const Surface& dib, const void* bits, int64_t start, int64_t lines, bool clampLines, Surface& band,
          int64_t& firstRow) {
  const int64_t h = dib.height;
  if (start < 0 || start >= h || lines <= 0) return false;
  if (clampLines) lines = std::min(lines, h - start);
  const int64_t end = h - start;               // past the band's bottom row
  const int64_t top = h - start - lines;       // the band's top row, maybe < 0
  firstRow = std::max<int64_t>(0, top);
  band.width = dib.width;
  band.height = static_cast<int>(end - firstRow);
  band.bpp = dib.bpp;
  band.stride = dib.stride;
  band.topDown = dib.topDown;
  band.mono = false;
  band.table = dib.table;
  std::memcpy(band.masks, dib.masks, sizeof band.masks);
  uint8_t* p = static_cast<uint8_t*>(const_cast<void*>(bits));
  // Bottom-up: the band's bottom row is stored first. Top-down: its top row,
  // which may lie above the DIB (then those stored rows are skipped).
  band.bits = dib.topDown ? p + static_cast<size_t>(firstRow - top) * dib.stride : p;
  return band.height > 0;
}

// Whether [a, a + n) meets [lo, hi).
bool Meets(int64_t a, int64_t n, int64_t lo, int64_t hi) {
  if (n < 0) {
    a = a + n + 1;
    n = -n;
  }
  return n > 0 && a < hi && a + n > lo;
}

int Clamp(int64_t v) {
  return static_cast<int>(std::clamp<int64_t>(v, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
}

// Fills what GetDIBits writes into the header (and table or masks) for a
// bitmap; false for a request it cannot answer. The size stays the
// caller's, as in Wine: biSizeImage is worked out from it.
bool FillHeader(const Bitmap& bitmap, BITMAPINFO* info) {
  BITMAPINFOHEADER& h = info->bmiHeader;
  const Surface& s = bitmap.surface;
  const int bpp = h.biBitCount;
  if (!IsDepth(bpp)) return false;
  const bool masked = h.biCompression == BI_BITFIELDS;
  if (h.biCompression != BI_RGB && !(masked && (bpp == 16 || bpp == 32))) return false;
  if (h.biWidth <= 0 || h.biHeight == 0 || h.biHeight == std::numeric_limits<LONG>::min()) return false;
  size_t stride;
  if (!RowBytes(h.biWidth, bpp, 4, stride)) return false;
  const int64_t rows = h.biHeight < 0 ? -int64_t{h.biHeight} : h.biHeight;
  if (static_cast<int64_t>(stride) > std::numeric_limits<int32_t>::max() / rows) return false;
  h.biSizeImage = static_cast<DWORD>(stride * static_cast<size_t>(rows));
  h.biClrUsed = 0;
  uint8_t* after = reinterpret_cast<uint8_t*>(info) + h.biSize;
  if (bpp <= 8) {
    // The bitmap's own table when it has one of this depth, else the default.
    const size_t count = size_t{1} << bpp;
    if (bitmap.dibSection && s.bpp == bpp && s.table.size() == count) {
      std::memcpy(after, s.table.data(), count * sizeof(RGBQUAD));
    } else {
      const std::vector<RGBQUAD> table = DefaultTable(bpp);
      std::memcpy(after, table.data(), count * sizeof(RGBQUAD));
    }
  } else if (masked) {
    Surface model;
    model.bpp = bpp;
    DefaultMasks(model);
    const DWORD* masks = s.bpp == bpp ? s.masks : model.masks;
    std::memcpy(reinterpret_cast<uint8_t*>(info) + sizeof(BITMAPINFOHEADER), masks, 3 * sizeof(DWORD));
  }
  return true;
}

}  // namespace
}  // namespace pxv::gdi

using pxv::gdi::Band;
using pxv::gdi::Bitmap;
using pxv::gdi::BlitRect;
using pxv::gdi::Dc;
using pxv::gdi::FindDc;
using pxv::gdi::Lock;
using pxv::gdi::Surface;

extern "C" {

// Answers the scan lines the band gives: for a bottom-up DIB those from the
// band's first to the top of the source rectangle, for a top-down one the
// band's count, as Wine answers; 0 when nothing of the DIB is in reach.
int WINAPI SetDIBitsToDevice(HDC dc, int x, int y, DWORD width, DWORD height, int sx, int sy, UINT startScan,
                             UINT scanLines, const void* bits, const BITMAPINFO* info, UINT usage) {
  if (bits == nullptr) return 0;
  try {
    Lock gdi;
    Dc* to = FindDc(gdi, dc);
    if (to == nullptr) return 0;
    Surface* target = pxv::gdi::DrawingSurface(gdi, *to);
    Surface dib;
    if (target == nullptr || !pxv::gdi::ParseDib(gdi, to, info, usage, dib)) return 0;
    const int64_t w = std::min<int64_t>(width, std::numeric_limits<int>::max());
    const int64_t h = std::min<int64_t>(height, std::numeric_limits<int>::max());
    Surface band;
    int64_t firstRow;
    if (!Band(dib, bits, startScan, scanLines, !dib.topDown, band, firstRow)) return 0;
    const int64_t top = dib.height - int64_t{sy} - h;  // the rectangle's top row
    if (!pxv::gdi::Meets(sx, w, 0, dib.width) ||
        !pxv::gdi::Meets(top, h, firstRow, firstRow + band.height))
      return 0;
    pxv::gdi::Blit(gdi, to, *target, BlitRect{x, y, static_cast<int>(w), static_cast<int>(h)}, &band, nullptr,
                   BlitRect{sx, pxv::gdi::Clamp(top - firstRow), static_cast<int>(w), static_cast<int>(h)}, SRCCOPY,
                   COLORONCOLOR);
    if (dib.topDown) return static_cast<int>(std::min<UINT>(scanLines, std::numeric_limits<int>::max()));
    const int64_t lines = std::min<int64_t>(scanLines, dib.height - int64_t{startScan});
    const int64_t answer = std::min<int64_t>(int64_t{sy} + h, int64_t{startScan} + lines) - startScan;
    return static_cast<int>(std::max<int64_t>(0, answer));
  } catch (const std::bad_alloc&) {
    return 0;
  }
}

// Answers the DIB's height in scan lines, or 0 when nothing of it is in
// reach or the call fails.
int WINAPI StretchDIBits(HDC dc, int x, int y, int width, int height, int sx, int sy, int sourceWidth,
                         int sourceHeight, const void* bits, const BITMAPINFO* info, UINT usage, DWORD rop) {
  try {
    Lock gdi;
    Dc* to = FindDc(gdi, dc);
    if (to == nullptr) return 0;
    Surface* target = pxv::gdi::DrawingSurface(gdi, *to);
    Surface dib;
    if (target == nullptr || !pxv::gdi::ParseDib(gdi, to, info, usage, dib)) return 0;
    const bool useSource = pxv::gdi::RopUsesSource(rop);
    if (useSource && bits == nullptr) return 0;
    dib.bits = static_cast<uint8_t*>(const_cast<void*>(bits));
    // From the bottom edge to a top row; a negative height keeps the
    // StretchBlt sense (x + w + 1 .. x) in the bottom-up coordinates.
    const int64_t top = sourceHeight >= 0 ? dib.height - int64_t{sy} - sourceHeight
                                          : dib.height - int64_t{sy} - sourceHeight - 2;
    if (useSource && (!pxv::gdi::Meets(sx, sourceWidth, 0, dib.width) ||
                      !pxv::gdi::Meets(top, sourceHeight, 0, dib.height)))
      return 0;
    if (!pxv::gdi::Blit(gdi, to, *target, BlitRect{x, y, width, height}, useSource ? &dib : nullptr, nullptr,
                        BlitRect{sx, pxv::gdi::Clamp(top), sourceWidth, sourceHeight}, rop, to->stretchMode))
      return 0;
    return dib.height;
  } catch (const std::bad_alloc&) {
    return 0;
  }
}

// With no bits: fills the header (and for depths up to 8 the colour table,
// for BI_BITFIELDS the masks) and answers 1; a depth of 0 asks for the
// bitmap's own format, answered with its height. With bits: converts scan
// lines into the layout the header asks for, padding included, and answers
// how many it wrote. The bitmap may be selected into a DC. DIB_PAL_COLORS
// is not supported.
int WINAPI GetDIBits(HDC dc, HBITMAP bitmap, UINT startScan, UINT scanLines, LPVOID bits, LPBITMAPINFO info,
                     UINT usage) {
  if (info == nullptr || info->bmiHeader.biSize < sizeof(BITMAPINFOHEADER) || usage != DIB_RGB_COLORS) return 0;
  try {
    Lock gdi;
    Bitmap* from = gdi.Find<Bitmap>(bitmap);
    if (FindDc(gdi, dc) == nullptr || from == nullptr) return 0;
    const Surface& s = from->surface;
    BITMAPINFOHEADER& h = info->bmiHeader;
    if (h.biBitCount == 0) {
      if (bits != nullptr) return 0;
      size_t stride;
      if (!pxv::gdi::RowBytes(s.width, s.bpp, 4, stride)) return 0;
      h.biWidth = s.width;
      h.biHeight = s.height;
      h.biPlanes = 1;
      h.biBitCount = static_cast<WORD>(s.bpp);
      h.biCompression = s.bpp == 16 || s.bpp == 32 ? BI_BITFIELDS : BI_RGB;
      h.biSizeImage = static_cast<DWORD>(stride * static_cast<size_t>(s.height));
      h.biXPelsPerMeter = h.biYPelsPerMeter = 0;
      h.biClrUsed = h.biClrImportant = 0;
      return s.height;
    }
    if (!pxv::gdi::FillHeader(*from, info)) return 0;
    if (bits == nullptr) return 1;

    Surface dib;
    if (!pxv::gdi::ParseDib(gdi, nullptr, info, DIB_RGB_COLORS, dib)) return 0;
    Surface band;
    int64_t firstRow;
    if (!Band(dib, bits, startScan, scanLines, true, band, firstRow)) return 0;
    // Every byte of the rows written is defined: what the bitmap does not
    // cover stays 0.
    const size_t bytes = band.stride * static_cast<size_t>(band.height);
    std::memset(band.bits, 0, bytes);
    if (pxv::gdi::SameFormat(s, band) && s.width == band.width) {
      // Rows of the bitmap's own layout come over as stored, as Wine copies
      // them: a 4-bit row's unused last nibble included, a 1-bit row's
      // unused bits cleared.
      const size_t packed = (static_cast<size_t>(s.width) * static_cast<size_t>(s.bpp) + 7) / 8;
      const int used = (s.width * s.bpp) % 8;
      for (int r = 0; r < band.height; ++r) {
        const int64_t row = firstRow + r;
        if (row >= s.height) continue;
        uint8_t* out = band.Row(r);
        std::memcpy(out, s.Row(static_cast<int>(row)), packed);
        if (s.bpp == 1 && used != 0) out[packed - 1] &= static_cast<uint8_t>(0xFF << (8 - used));
      }
    } else {
      pxv::gdi::Blit(gdi, nullptr, band, BlitRect{0, 0, band.width, band.height}, &s, nullptr,
                     BlitRect{0, static_cast<int>(firstRow), band.width, band.height}, SRCCOPY, COLORONCOLOR);
    }
    return band.height;
  } catch (const std::bad_alloc&) {
    return 0;
  }
}

// Answers the scan lines written.
int WINAPI SetDIBits(HDC dc, HBITMAP bitmap, UINT startScan, UINT scanLines, const void* bits,
                     const BITMAPINFO* info, UINT usage) {
  if (bits == nullptr) return 0;
  try {
    Lock gdi;
    const Dc* found = dc != nullptr ? FindDc(gdi, dc) : nullptr;
    Bitmap* to = gdi.Find<Bitmap>(bitmap);
    Surface dib;
    if (to == nullptr || (dc != nullptr && found == nullptr) || !pxv::gdi::ParseDib(gdi, found, info, usage, dib))
      return 0;
    Surface band;
    int64_t firstRow;
    if (!Band(dib, bits, startScan, scanLines, true, band, firstRow)) return 0;
    pxv::gdi::Blit(gdi, nullptr, to->surface, BlitRect{0, static_cast<int>(firstRow), band.width, band.height},
                   &band, nullptr, BlitRect{0, 0, band.width, band.height}, SRCCOPY, COLORONCOLOR);
    return band.height;
  } catch (const std::bad_alloc&) {
    return 0;
  }
}

// A bitmap of the DC's format (monochrome without a DC, as Windows and Wine
// make it) of the header's size, filled from the bits with CBM_INIT.
HBITMAP WINAPI CreateDIBitmap(HDC dc, const BITMAPINFOHEADER* header, DWORD init, const void* bits,
                              const BITMAPINFO* info, UINT usage) {
  if (header == nullptr || header->biSize < sizeof(BITMAPINFOHEADER) || header->biWidth < 0 ||
      header->biHeight == std::numeric_limits<LONG>::min())
    return nullptr;
  try {
    HBITMAP made;
    {
      Lock gdi;
      Dc* found = dc != nullptr ? FindDc(gdi, dc) : nullptr;
      if (dc != nullptr && found == nullptr) return nullptr;
      const int width = header->biWidth;
      const int height = header->biHeight < 0 ? -header->biHeight : header->biHeight;
      if (width == 0 || height == 0) return pxv::gdi::Stock(gdi).defaultBitmap;
      std::unique_ptr<Bitmap> created = pxv::gdi::MakeCompatibleBitmap(gdi, found, width, height);
      if (created == nullptr) return nullptr;
      made = static_cast<HBITMAP>(gdi.Add(std::move(created)));
      if (made == nullptr) return nullptr;
    }
    if ((init & CBM_INIT) != 0 && bits != nullptr && info != nullptr) {
      const LONG rows = info->bmiHeader.biHeight;
      const UINT lines = static_cast<UINT>(rows < 0 ? -int64_t{rows} : rows);
      if (SetDIBits(dc, made, 0, lines, bits, info, usage) == 0) {
        DeleteObject(made);
        return nullptr;
      }
    }
    return made;
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

BOOL WINAPI GdiFlush() { return TRUE; }

}  // extern "C"
