// Memory DCs, selection, stock objects, brushes and the DC's drawing state.
#include <new>

#include "platform/DcObjects.h"

using pxv::gdi::Bitmap;
using pxv::gdi::Brush;
using pxv::gdi::Dc;
using pxv::gdi::FindDc;
using pxv::gdi::Kind;
using pxv::gdi::Lock;
using pxv::gdi::MemoryDc;
using pxv::gdi::Object;
using pxv::gdi::Palette;

extern "C" {

// Any DC, or null for the screen, may stand for the device.
HDC WINAPI CreateCompatibleDC(HDC dc) {
  std::unique_ptr<MemoryDc> created(new (std::nothrow) MemoryDc());
  if (created == nullptr) return nullptr;
  Lock gdi;
  if (dc != nullptr && FindDc(gdi, dc) == nullptr) return nullptr;
  pxv::gdi::InitDcState(gdi, *created);
  if (created->bitmap == nullptr) return nullptr;
  return static_cast<HDC>(gdi.Add(std::move(created)));
}

BOOL WINAPI DeleteDC(HDC dc) {
  Lock gdi;
  MemoryDc* found = gdi.Find<MemoryDc>(dc);
  if (found == nullptr) return FALSE;  // screen DCs go back with ReleaseDC
  pxv::gdi::ReleaseSelections(gdi, *found);
  return gdi.Remove(dc) ? TRUE : FALSE;
}

// Bitmaps go into memory DCs only, and into one at a time (the stock bitmap
// into any number). Palettes are selected with SelectPalette. Answers the
// object replaced, or null when nothing changed.
HGDIOBJ WINAPI SelectObject(HDC dc, HGDIOBJ object) {
  Lock gdi;
  Dc* target = FindDc(gdi, dc);
  Object* found = gdi.Find(object);
  if (target == nullptr || found == nullptr) return nullptr;
  HGDIOBJ previous;
  if (found->kind == Kind::Bitmap) {
    if (target->kind != Kind::MemoryDc) return nullptr;
    previous = target->bitmap;
    if (previous == object) return previous;
    Bitmap* bitmap = static_cast<Bitmap*>(found);
    const bool stock = gdi.IsStock(object);
    if (!stock && bitmap->selectedInto != nullptr) return nullptr;
    if (!stock) bitmap->selectedInto = dc;
    target->bitmap = static_cast<HBITMAP>(object);
  } else if (found->kind == Kind::Brush) {
    previous = target->brush;
    if (previous == object) return previous;
    target->brush = static_cast<HBRUSH>(object);
  } else {
    return nullptr;
  }
  ++found->selections;
  // The handle is answered even when the object goes with this step (it
  // was deleted while selected): callers only compare or reselect it, and
  // the table refuses it from now on.
  pxv::gdi::Deselect(gdi, previous);
  return previous;
}

HGDIOBJ WINAPI GetCurrentObject(HDC dc, UINT type) {
  Lock gdi;
  Dc* found = FindDc(gdi, dc);
  if (found == nullptr) return nullptr;
  switch (type) {
    case OBJ_BITMAP:
      if (found->kind == Kind::ScreenDc) return nullptr;
      return found->bitmap;
    case OBJ_BRUSH: return found->brush;
    case OBJ_PAL: return found->palette;
    default: return nullptr;
  }
}

HGDIOBJ WINAPI GetStockObject(int index) {
  Lock gdi;
  const pxv::gdi::StockObjects& stock = pxv::gdi::Stock(gdi);
  if (index >= WHITE_BRUSH && index <= NULL_BRUSH) return stock.brushes[index];
  if (index == DEFAULT_PALETTE) return stock.palette;
  return nullptr;
}

HBRUSH WINAPI CreateSolidBrush(COLORREF color) {
  std::unique_ptr<Brush> brush(new (std::nothrow) Brush());
  if (brush == nullptr) return nullptr;
  brush->color = color;
  Lock gdi;
  return static_cast<HBRUSH>(gdi.Add(std::move(brush)));
}

// The colours are kept as given; what they stand for is worked out when
// drawing (ResolveColor).
COLORREF WINAPI SetBkColor(HDC dc, COLORREF color) {
  Lock gdi;
  Dc* found = FindDc(gdi, dc);
  if (found == nullptr) return CLR_INVALID;
  const COLORREF previous = found->background;
  found->background = color;
  return previous;
}

COLORREF WINAPI GetBkColor(HDC dc) {
  Lock gdi;
  Dc* found = FindDc(gdi, dc);
  return found != nullptr ? found->background : CLR_INVALID;
}

COLORREF WINAPI SetTextColor(HDC dc, COLORREF color) {
  Lock gdi;
  Dc* found = FindDc(gdi, dc);
  if (found == nullptr) return CLR_INVALID;
  const COLORREF previous = found->text;
  found->text = color;
  return previous;
}

COLORREF WINAPI GetTextColor(HDC dc) {
  Lock gdi;
  Dc* found = FindDc(gdi, dc);
  return found != nullptr ? found->text : CLR_INVALID;
}

// Answers the previous mode, or 0 (nothing changed) for a mode other than
// BLACKONWHITE, WHITEONBLACK, COLORONCOLOR and HALFTONE.
int WINAPI SetStretchBltMode(HDC dc, int mode) {
  Lock gdi;
  Dc* found = FindDc(gdi, dc);
  if (found == nullptr || mode < BLACKONWHITE || mode > HALFTONE) return 0;
  const int previous = found->stretchMode;
  found->stretchMode = mode;
  return previous;
}

int WINAPI GetStretchBltMode(HDC dc) {
  Lock gdi;
  Dc* found = FindDc(gdi, dc);
  return found != nullptr ? found->stretchMode : 0;
}

// The palette only lends its entries to PALETTEINDEX colours and
// DIB_PAL_COLORS tables: the device has no palette to realise it into.
HPALETTE WINAPI SelectPalette(HDC dc, HPALETTE palette, BOOL) {
  Lock gdi;
  Dc* found = FindDc(gdi, dc);
  Palette* selected = gdi.Find<Palette>(palette);
  if (found == nullptr || selected == nullptr) return nullptr;
  HPALETTE previous = found->palette;
  if (previous == palette) return previous;
  ++selected->selections;
  found->palette = palette;
  pxv::gdi::Deselect(gdi, previous);
  return previous;
}

// No entries are mapped on a device without a palette; 0 is what Windows
// and Wine answer there. An unknown DC answers GDI_ERROR.
UINT WINAPI RealizePalette(HDC dc) {
  Lock gdi;
  return FindDc(gdi, dc) != nullptr ? 0 : GDI_ERROR;
}

}  // extern "C"
