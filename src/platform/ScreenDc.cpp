// The screen's device context and its capabilities.
#include <new>

#include "platform/Screen.h"

using pxv::gdi::Screen;

extern "C" {

// There are no windows here: only the screen (a null window) has a DC.
HDC WINAPI GetDC(HWND window) {
  if (window != nullptr) return nullptr;
  std::unique_ptr<pxv::gdi::ScreenDc> dc(new (std::nothrow) pxv::gdi::ScreenDc());
  if (dc == nullptr) return nullptr;
  pxv::gdi::Lock gdi;
  pxv::gdi::InitDcState(gdi, *dc);
  return static_cast<HDC>(gdi.Add(std::move(dc)));
}

// Answers 1 when the DC was one from GetDC and is now released, else 0.
int WINAPI ReleaseDC(HWND, HDC dc) {
  pxv::gdi::Lock gdi;
  pxv::gdi::ScreenDc* found = gdi.Find<pxv::gdi::ScreenDc>(dc);
  if (found == nullptr) return 0;
  pxv::gdi::ReleaseSelections(gdi, *found);
  return gdi.Remove(dc) ? 1 : 0;
}

// Answers 0 for an unknown DC and for an index the device does not report.
// Memory DCs report the screen, whatever bitmap they hold, as on Windows.
int WINAPI GetDeviceCaps(HDC dc, int index) {
  pxv::gdi::Lock gdi;
  if (pxv::gdi::FindDc(gdi, dc) == nullptr) return 0;
  switch (index) {
    case TECHNOLOGY: return DT_RASDISPLAY;
    case HORZSIZE: return Screen::kWidthMm;
    case VERTSIZE: return Screen::kHeightMm;
    case HORZRES: return Screen::kWidth;
    case VERTRES: return Screen::kHeight;
    case BITSPIXEL: return Screen::kBitsPerPixel;
    case PLANES: return Screen::kPlanes;
    case NUMCOLORS: return -1;  // more than 256 colours
    case RASTERCAPS: return Screen::kRasterCaps;
    case LOGPIXELSX: return Screen::kDotsPerInch;
    case LOGPIXELSY: return Screen::kDotsPerInch;
    case SIZEPALETTE: return 0;  // no palette capability
    case NUMRESERVED: return 20;
    case COLORRES: return 24;
    default: return 0;
  }
}

}  // extern "C"
