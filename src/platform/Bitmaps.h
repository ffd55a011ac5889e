// Making bitmaps, and reading the format a BITMAPINFO describes.
#ifndef PXV_PLATFORM_BITMAPS_H
#define PXV_PLATFORM_BITMAPS_H

#include <memory>

#include "platform/DcObjects.h"

namespace pxv::gdi {

// A zeroed device-dependent bitmap: 1 bit (monochrome), 16 (5-5-5), 24 or
// 32 bits, rows padded to 2 bytes and stored top-down. Null for other depths,
// sizes below 1 or too large a block, or when out of memory.
std::unique_ptr<Bitmap> MakeDeviceBitmap(int width, int height, int bpp);

// A bitmap of the format a DC draws in: the screen's for the screen DC, the
// selected bitmap's for a memory DC (a DIB section of the same layout when a
// DIB section is selected), monochrome for no DC.
std::unique_ptr<Bitmap> MakeCompatibleBitmap(Lock& gdi, Dc* dc, int width, int height);

// The layout of a caller's DIB, without its bits: headers of 40 bytes or
// more (the colour table or masks follow biSize bytes in; BI_BITFIELDS masks
// sit 40 bytes in, for every header size), depths 1 to 32, BI_RGB, and
// BI_BITFIELDS at 16 and 32 bits. An indexed DIB's table has 2^depth
// entries: biClrUsed of them (all when 0, never more than 2^depth) from the
// header's table, black after them. DIB_PAL_COLORS reads 16-bit indices
// into the DC's palette. Width and height must not be 0.
bool ParseDib(Lock& gdi, const Dc* dc, const BITMAPINFO* info, UINT usage, Surface& out, DWORD* compression = nullptr);

// The 5-5-5 and 8-8-8 masks of BI_RGB pixels.
void DefaultMasks(Surface& s);

}  // namespace pxv::gdi

#endif
