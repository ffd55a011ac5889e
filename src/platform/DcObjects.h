// The drawing objects of the in-memory GDI: DCs, bitmaps and brushes, the
// stock objects, and the helpers every drawing call goes through.
//
// What a new memory DC holds, as Windows documents it: the 1 x 1
// monochrome stock bitmap, the white stock brush, the default palette, a
// white background, black text and the BLACKONWHITE stretch mode.
#ifndef PXV_PLATFORM_DCOBJECTS_H
#define PXV_PLATFORM_DCOBJECTS_H

#include <cstdlib>
#include <memory>

#include "platform/GdiObjects.h"
#include "platform/Surface.h"

namespace pxv::gdi {

struct Dc : Object {
  explicit Dc(Kind k) : Object(k) {}

  HBITMAP bitmap = nullptr;  // memory DCs: the selected bitmap
  HBRUSH brush = nullptr;
  HPALETTE palette = nullptr;
  COLORREF text = RGB(0, 0, 0);
  COLORREF background = RGB(255, 255, 255);
  int stretchMode = BLACKONWHITE;
};

struct MemoryDc final : Dc {
  static constexpr Kind kKind = Kind::MemoryDc;
  MemoryDc() : Dc(kKind) {}
};

// A device-dependent bitmap, monochrome or of the screen's format, or a DIB
// section; the pixels belong to it.
struct Bitmap final : Object {
  static constexpr Kind kKind = Kind::Bitmap;
  Bitmap() : Object(kKind) {}
  ~Bitmap() override { std::free(surface.bits); }

  Surface surface;
  bool dibSection = false;
  DWORD compression = BI_RGB;  // DIB sections: as created
  HDC selectedInto = nullptr;  // bitmaps live in one DC at a time
};

struct BrushPattern;  // MetafilePaint.h

struct Brush final : Object {
  static constexpr Kind kKind = Kind::Brush;
  Brush() : Object(kKind) {}

  COLORREF color = 0;
  bool hollow = false;  // NULL_BRUSH paints nothing
  // Hatched and bitmap brushes of played metafiles; null for solid ones.
  std::shared_ptr<const BrushPattern> pattern;
};

// The stock objects, made on first use under the table's lock. Any of them
// may be null when memory ran out making it.
struct StockObjects {
  HBRUSH brushes[6] = {};  // WHITE_BRUSH to NULL_BRUSH
  HPALETTE palette = nullptr;
  HBITMAP defaultBitmap = nullptr;
};
const StockObjects& Stock(Lock& gdi);
// The screen's pixels, made on first use; null when out of memory.
Bitmap* ScreenBitmap(Lock& gdi);

// Gives a new DC the stock brush and palette (and a memory DC the stock
// bitmap).
void InitDcState(Lock& gdi, Dc& dc);

// A DC of either kind.
Dc* FindDc(const Lock& gdi, HGDIOBJ handle);
// The surface a DC draws on: the selected bitmap's, or the screen's.
Surface* DrawingSurface(Lock& gdi, Dc& dc);
Bitmap* SelectedBitmap(Lock& gdi, Dc& dc);

// Lets go of one selection of `object` and destroys it when it was deleted
// while selected and this was its last DC.
void Deselect(Lock& gdi, HGDIOBJ object);
// Lets go of everything a DC has selected, before the DC goes.
void ReleaseSelections(Lock& gdi, Dc& dc);

// The colour a COLORREF stands for in a DC: 0x01 in the top byte (bit 0 of
// it) names an entry of the DC's palette (entry 0 when out of range), 0xFF
// stands for no colour and draws black, any other top byte is ignored.
// These are the rules Wine follows.
Rgb ResolveColor(Lock& gdi, const Dc& dc, COLORREF color);

// Allocation that never throws: a zeroed block of at least one byte.
uint8_t* AllocPixels(size_t bytes);

}  // namespace pxv::gdi

#endif
