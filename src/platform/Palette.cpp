// Logical palettes.
#include <algorithm>
#include <cstring>
#include <new>

#include "platform/GdiObjects.h"

extern "C" {

// The entries are copied: callers free the LOGPALETTE right after.
HPALETTE WINAPI CreatePalette(const LOGPALETTE* palette) {
  if (palette == nullptr || palette->palNumEntries == 0) return nullptr;
  std::unique_ptr<pxv::gdi::Palette> created(new (std::nothrow) pxv::gdi::Palette());
  if (created == nullptr) return nullptr;
  const PALETTEENTRY* first = palette->palPalEntry;  // palNumEntries of them follow
  try {
    created->entries.assign(first, first + palette->palNumEntries);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
  pxv::gdi::Lock gdi;
  return static_cast<HPALETTE>(gdi.Add(std::move(created)));
}

// Copies min(count, size - start) entries and answers how many; with a null
// buffer answers the palette's entry count.
UINT WINAPI GetPaletteEntries(HPALETTE palette, UINT start, UINT count, LPPALETTEENTRY entries) {
  pxv::gdi::Lock gdi;
  const pxv::gdi::Palette* found = gdi.Find<pxv::gdi::Palette>(palette);
  if (found == nullptr) return 0;
  const UINT size = static_cast<UINT>(found->entries.size());
  if (entries == nullptr) return size;
  if (start >= size) return 0;
  const UINT copied = std::min(count, size - start);
  if (copied > 0) std::memcpy(entries, found->entries.data() + start, copied * sizeof(PALETTEENTRY));
  return copied;
}

}  // extern "C"
