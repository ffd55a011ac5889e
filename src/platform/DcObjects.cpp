// Stock objects, selection bookkeeping and colour resolution.
#include "platform/DcObjects.h"

#include <new>

#include "platform/Screen.h"

namespace pxv::gdi {
namespace {

StockObjects g_stock;
bool g_stockMade = false;
Bitmap* g_screen = nullptr;

template <class T>
T* MakeStock(Lock& gdi, std::unique_ptr<T> object, HGDIOBJ& handle) {
  T* raw = object.get();
  handle = gdi.AddStock(std::move(object));
  return handle != nullptr ? raw : nullptr;
}

void MakeBrush(Lock& gdi, int index, COLORREF color, bool hollow) {
  std::unique_ptr<Brush> brush(new (std::nothrow) Brush());
  if (brush == nullptr) return;
  brush->color = color;
  brush->hollow = hollow;
  HGDIOBJ handle = nullptr;
  MakeStock(gdi, std::move(brush), handle);
  g_stock.brushes[index] = static_cast<HBRUSH>(handle);
}

// The 20 static colours of Windows' default palette.
const PALETTEENTRY kDefaultPalette[20] = {
    {0, 0, 0, 0},       {128, 0, 0, 0},     {0, 128, 0, 0},     {128, 128, 0, 0},   {0, 0, 128, 0},
    {128, 0, 128, 0},   {0, 128, 128, 0},   {192, 192, 192, 0}, {192, 220, 192, 0}, {166, 202, 240, 0},
    {255, 251, 240, 0}, {160, 160, 164, 0}, {128, 128, 128, 0}, {255, 0, 0, 0},     {0, 255, 0, 0},
    {255, 255, 0, 0},   {0, 0, 255, 0},     {255, 0, 255, 0},   {0, 255, 255, 0},   {255, 255, 255, 0},
};

}  // namespace

uint8_t* AllocPixels(size_t bytes) { return static_cast<uint8_t*>(std::calloc(bytes > 0 ? bytes : 1, 1)); }

const StockObjects& Stock(Lock& gdi) {
  if (g_stockMade) return g_stock;
  g_stockMade = true;
  MakeBrush(gdi, WHITE_BRUSH, RGB(255, 255, 255), false);
  MakeBrush(gdi, LTGRAY_BRUSH, RGB(192, 192, 192), false);
  MakeBrush(gdi, GRAY_BRUSH, RGB(128, 128, 128), false);
  MakeBrush(gdi, DKGRAY_BRUSH, RGB(64, 64, 64), false);
  MakeBrush(gdi, BLACK_BRUSH, RGB(0, 0, 0), false);
  MakeBrush(gdi, NULL_BRUSH, 0, true);

  std::unique_ptr<Palette> palette(new (std::nothrow) Palette());
  if (palette != nullptr) {
    try {
      palette->entries.assign(kDefaultPalette, kDefaultPalette + 20);
      HGDIOBJ handle = nullptr;
      MakeStock(gdi, std::move(palette), handle);
      g_stock.palette = static_cast<HPALETTE>(handle);
    } catch (const std::bad_alloc&) {
    }
  }

  std::unique_ptr<Bitmap> bitmap(new (std::nothrow) Bitmap());
  if (bitmap != nullptr) {
    Surface& s = bitmap->surface;
    s.width = s.height = 1;
    s.bpp = 1;
    s.stride = 2;
    s.mono = true;
    s.bits = AllocPixels(2);
    try {
      s.table = DefaultTable(1);
    } catch (const std::bad_alloc&) {
      s.table.clear();
    }
    if (s.bits != nullptr && !s.table.empty()) {
      HGDIOBJ handle = nullptr;
      MakeStock(gdi, std::move(bitmap), handle);
      g_stock.defaultBitmap = static_cast<HBITMAP>(handle);
    }
  }
  return g_stock;
}

Bitmap* ScreenBitmap(Lock& gdi) {
  if (g_screen != nullptr) return g_screen;
  std::unique_ptr<Bitmap> bitmap(new (std::nothrow) Bitmap());
  if (bitmap == nullptr) return nullptr;
  Surface& s = bitmap->surface;
  s.width = Screen::kWidth;
  s.height = Screen::kHeight;
  s.bpp = 32;
  s.stride = 4 * static_cast<size_t>(Screen::kWidth);
  s.masks[0] = 0xFF0000;
  s.masks[1] = 0x00FF00;
  s.masks[2] = 0x0000FF;
  s.bits = AllocPixels(s.stride * static_cast<size_t>(s.height));
  if (s.bits == nullptr) return nullptr;
  HGDIOBJ handle = nullptr;
  g_screen = MakeStock(gdi, std::move(bitmap), handle);
  return g_screen;
}

namespace {
void SelectStock(Lock& gdi, HGDIOBJ handle) {
  Object* object = gdi.Find(handle);
  if (object != nullptr) ++object->selections;
}
}  // namespace

void InitDcState(Lock& gdi, Dc& dc) {
  const StockObjects& stock = Stock(gdi);
  dc.brush = stock.brushes[WHITE_BRUSH];
  dc.palette = stock.palette;
  SelectStock(gdi, dc.brush);
  SelectStock(gdi, dc.palette);
  if (dc.kind == Kind::MemoryDc) {
    dc.bitmap = stock.defaultBitmap;
    SelectStock(gdi, dc.bitmap);
  }
}

Dc* FindDc(const Lock& gdi, HGDIOBJ handle) {
  Object* object = gdi.Find(handle);
  if (object == nullptr || (object->kind != Kind::ScreenDc && object->kind != Kind::MemoryDc)) return nullptr;
  return static_cast<Dc*>(object);
}

Bitmap* SelectedBitmap(Lock& gdi, Dc& dc) {
  if (dc.kind == Kind::ScreenDc) return ScreenBitmap(gdi);
  return gdi.Find<Bitmap>(dc.bitmap);
}

Surface* DrawingSurface(Lock& gdi, Dc& dc) {
  Bitmap* bitmap = SelectedBitmap(gdi, dc);
  return bitmap != nullptr ? &bitmap->surface : nullptr;
}

void Deselect(Lock& gdi, HGDIOBJ handle) {
  Object* object = gdi.Find(handle);
  if (object == nullptr) return;
  if (object->selections > 0) --object->selections;
  if (object->kind == Kind::Bitmap) {
    Bitmap* bitmap = static_cast<Bitmap*>(object);
    if (object->selections == 0) bitmap->selectedInto = nullptr;
  }
  if (object->selections == 0 && object->deletePending && !gdi.IsStock(handle)) gdi.Remove(handle);
}

void ReleaseSelections(Lock& gdi, Dc& dc) {
  if (dc.kind == Kind::MemoryDc) Deselect(gdi, dc.bitmap);
  Deselect(gdi, dc.brush);
  Deselect(gdi, dc.palette);
  dc.bitmap = nullptr;
  dc.brush = nullptr;
  dc.palette = nullptr;
}

Rgb ResolveColor(Lock& gdi, const Dc& dc, COLORREF color) {
  const DWORD top = color >> 24;
  if (top == 0xFF) return Rgb{};
  if (top & 1) {
    const Palette* palette = gdi.Find<Palette>(dc.palette);
    if (palette == nullptr || palette->entries.empty()) return Rgb{};
    size_t index = color & 0xFFFF;
    if (index >= palette->entries.size()) index = 0;
    const PALETTEENTRY& e = palette->entries[index];
    return Rgb{e.peRed, e.peGreen, e.peBlue};
  }
  return FromColorRef(color);
}

}  // namespace pxv::gdi
