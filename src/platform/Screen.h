// The emulated screen: a 32-bit true-colour device without palette
// capability, of a fixed size, so that results never depend on the machine.
#ifndef PXV_PLATFORM_SCREEN_H
#define PXV_PLATFORM_SCREEN_H

#include "platform/DcObjects.h"

namespace pxv::gdi {

struct Screen {
  static constexpr int kWidth = 1024;        // HORZRES
  static constexpr int kHeight = 768;        // VERTRES
  static constexpr int kBitsPerPixel = 32;   // BITSPIXEL
  static constexpr int kPlanes = 1;          // PLANES
  static constexpr int kDotsPerInch = 96;    // LOGPIXELSX and LOGPIXELSY
  static constexpr int kWidthMm = 271;       // HORZSIZE
  static constexpr int kHeightMm = 203;      // VERTSIZE
  // A display's drawing capabilities, without RC_PALETTE.
  static constexpr int kRasterCaps = RC_BITBLT | RC_BITMAP64 | RC_GDI20_OUTPUT | RC_DI_BITMAP |
                                     RC_DIBTODEV | RC_BIGFONT | RC_STRETCHBLT | RC_FLOODFILL |
                                     RC_STRETCHDIB | RC_DEVBITS;
};

// A DC on the screen from GetDC(NULL), live until ReleaseDC. It draws on
// the screen's one surface (ScreenBitmap).
struct ScreenDc final : Dc {
  static constexpr Kind kKind = Kind::ScreenDc;
  ScreenDc() : Dc(kKind) {}
};

}  // namespace pxv::gdi

#endif
