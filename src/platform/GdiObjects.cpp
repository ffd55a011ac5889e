// The GDI object table and the calls that work on any object.
#include "platform/GdiObjects.h"
#include "platform/DcObjects.h"

#include <cstring>
#include <new>
#include <unordered_map>
#include <utility>

namespace pxv::gdi {
namespace {

struct Entry {
  std::unique_ptr<Object> object;
  bool stock;
};

struct Table {
  std::mutex mutex;
  std::unordered_map<uintptr_t, Entry> objects;
  // Handle numbers count up from here in steps of 4 and are never reused,
  // so they stay clear of null and of the small 16-bit resource ids.
  uintptr_t next = 0x10000;
  long live = 0;
  int failNext = 0;
  int failAfter = -1;  // creations to let through before one fails; -1 none
};

// Never destroyed: objects may be deleted from other objects' destructors
// at exit, and stock objects live as long as the process.
Table& TheTable() {
  static Table* table = new Table();
  return *table;
}

uintptr_t Number(HGDIOBJ handle) { return reinterpret_cast<uintptr_t>(handle); }

HGDIOBJ Insert(Table& table, std::unique_ptr<Object> object, bool stock) {
  const uintptr_t number = table.next;
  object->handle = reinterpret_cast<HGDIOBJ>(number);
  try {
    table.objects.emplace(number, Entry{std::move(object), stock});
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
  table.next += 4;
  if (!stock) ++table.live;
  return reinterpret_cast<HGDIOBJ>(number);
}

}  // namespace

DWORD ObjectTypeOf(Kind kind) {
  switch (kind) {
    case Kind::Palette:
      return OBJ_PAL;
    case Kind::ScreenDc:
      return OBJ_DC;
    case Kind::MemoryDc:
      return OBJ_MEMDC;
    case Kind::Bitmap:
      return OBJ_BITMAP;
    case Kind::Brush:
      return OBJ_BRUSH;
    case Kind::EnhMetaFile:
      return OBJ_ENHMETAFILE;
    case Kind::Font:
      return OBJ_FONT;
  }
  return 0;
}

Lock::Lock() : m_lock(TheTable().mutex) {}

HGDIOBJ Lock::Add(std::unique_ptr<Object> object) {
  Table& table = TheTable();
  if (object == nullptr) return nullptr;
  if (table.failNext > 0) {
    --table.failNext;
    return nullptr;
  }
  if (table.failAfter >= 0 && table.failAfter-- == 0) return nullptr;
  return Insert(table, std::move(object), false);
}

HGDIOBJ Lock::AddStock(std::unique_ptr<Object> object) {
  if (object == nullptr) return nullptr;
  return Insert(TheTable(), std::move(object), true);
}

Object* Lock::Find(HGDIOBJ handle) const {
  const Table& table = TheTable();
  auto it = table.objects.find(Number(handle));
  return it != table.objects.end() ? it->second.object.get() : nullptr;
}

bool Lock::IsStock(HGDIOBJ handle) const {
  const Table& table = TheTable();
  auto it = table.objects.find(Number(handle));
  return it != table.objects.end() && it->second.stock;
}

bool Lock::Remove(HGDIOBJ handle) {
  Table& table = TheTable();
  auto it = table.objects.find(Number(handle));
  if (it == table.objects.end()) return false;
  if (it->second.stock) return true;
  table.objects.erase(it);
  --table.live;
  return true;
}

long Lock::LiveCount() const { return TheTable().live; }

void Lock::FailNext(int count) { TheTable().failNext = count > 0 ? count : 0; }

void Lock::FailAfter(int skip) { TheTable().failAfter = skip >= 0 ? skip : -1; }

}  // namespace pxv::gdi

using pxv::gdi::Kind;

extern "C" {

DWORD WINAPI GetObjectType(HGDIOBJ object) {
  pxv::gdi::Lock gdi;
  const pxv::gdi::Object* found = gdi.Find(object);
  return found != nullptr ? pxv::gdi::ObjectTypeOf(found->kind) : 0;
}

// Answers the bytes written, or with a null buffer the bytes needed; 0 for
// an unknown handle, a kind GetObject does not describe, or a buffer too
// small for the description (nothing is written then).
int WINAPI GetObjectW(HANDLE object, int bytes, LPVOID out) {
  pxv::gdi::Lock gdi;
  const pxv::gdi::Object* found = gdi.Find(object);
  if (found == nullptr) return 0;
  switch (found->kind) {
    case Kind::Palette: {
      // A palette is described by its entry count alone, as a WORD.
      if (out == nullptr) return sizeof(WORD);
      if (bytes < static_cast<int>(sizeof(WORD))) return 0;
      const WORD count = static_cast<WORD>(static_cast<const pxv::gdi::Palette*>(found)->entries.size());
      std::memcpy(out, &count, sizeof count);
      return sizeof(WORD);
    }
    case Kind::Bitmap: {
      // A BITMAP, or for a DIB section given the room a whole DIBSECTION.
      // Heights are positive, rows of device-dependent bitmaps are counted
      // in 2-byte units and those of DIB sections in 4-byte units.
      const auto* bitmap = static_cast<const pxv::gdi::Bitmap*>(found);
      const pxv::gdi::Surface& s = bitmap->surface;
      if (out == nullptr) return sizeof(BITMAP);
      if (bytes < static_cast<int>(sizeof(BITMAP))) return 0;
      BITMAP bm = {};
      bm.bmWidth = s.width;
      bm.bmHeight = s.height;
      bm.bmWidthBytes = static_cast<LONG>(s.stride);
      bm.bmPlanes = 1;
      bm.bmBitsPixel = static_cast<WORD>(s.bpp);
      bm.bmBits = bitmap->dibSection ? s.bits : nullptr;
      if (!bitmap->dibSection || bytes < static_cast<int>(sizeof(DIBSECTION))) {
        std::memcpy(out, &bm, sizeof bm);
        return sizeof(BITMAP);
      }
      DIBSECTION ds = {};
      ds.dsBm = bm;
      BITMAPINFOHEADER& h = ds.dsBmih;
      h.biSize = sizeof(BITMAPINFOHEADER);
      h.biWidth = s.width;
      h.biHeight = s.height;
      h.biPlanes = 1;
      h.biBitCount = static_cast<WORD>(s.bpp);
      h.biSizeImage = static_cast<DWORD>(s.stride * static_cast<size_t>(s.height));
      h.biClrUsed = static_cast<DWORD>(s.table.size());
      // 16-bit sections always describe their masks; 32-bit ones only when
      // they were made with masks.
      const bool masked = s.bpp == 16 || (s.bpp == 32 && bitmap->compression == BI_BITFIELDS);
      h.biCompression = masked ? BI_BITFIELDS : BI_RGB;
      if (masked) {
        for (int i = 0; i < 3; ++i) ds.dsBitfields[i] = s.masks[i];
      }
      std::memcpy(out, &ds, sizeof ds);
      return sizeof(DIBSECTION);
    }
    case Kind::Brush: {
      const auto* brush = static_cast<const pxv::gdi::Brush*>(found);
      if (out == nullptr) return sizeof(LOGBRUSH);
      if (bytes < static_cast<int>(sizeof(LOGBRUSH))) return 0;
      LOGBRUSH lb = {};
      lb.lbStyle = brush->hollow ? BS_NULL : BS_SOLID;
      lb.lbColor = brush->hollow ? 0 : brush->color;
      std::memcpy(out, &lb, sizeof lb);
      return sizeof(LOGBRUSH);
    }
    case Kind::Font: {
      const auto* font = static_cast<const pxv::gdi::Font*>(found);
      if (out == nullptr) return sizeof(LOGFONTW);
      if (bytes < static_cast<int>(sizeof(LOGFONTW))) return 0;
      std::memcpy(out, &font->logFont, sizeof(LOGFONTW));
      return sizeof(LOGFONTW);
    }
    case Kind::ScreenDc:
    case Kind::MemoryDc:
    case Kind::EnhMetaFile:
      return 0;
  }
  return 0;
}

BOOL WINAPI DeleteObject(HGDIOBJ object) {
  pxv::gdi::Lock gdi;
  const pxv::gdi::Object* found = gdi.Find(object);
  if (found == nullptr) return FALSE;
  if (gdi.IsStock(object)) return TRUE;  // stock objects are never deleted
  switch (found->kind) {
    case Kind::Palette:
    case Kind::Bitmap:
    case Kind::Brush:
    case Kind::Font: {
      pxv::gdi::Object* target = gdi.Find(object);
      if (target->selections > 0) {
        // Still selected: it goes when its last DC lets go of it.
        target->deletePending = true;
        return TRUE;
      }
      return gdi.Remove(object) ? TRUE : FALSE;
    }
    case Kind::ScreenDc:
      return FALSE;  // a DC is given back with ReleaseDC, not deleted
    case Kind::MemoryDc:
      return FALSE;  // and a memory DC with DeleteDC
    case Kind::EnhMetaFile:
      return FALSE;  // and a metafile with DeleteEnhMetaFile
  }
  return FALSE;
}

}  // extern "C"

long QZGetLiveGdiObjectCount() {
  pxv::gdi::Lock gdi;
  return gdi.LiveCount();
}

void QZFailNextGdiObjects(int count) {
  pxv::gdi::Lock gdi;
  gdi.FailNext(count);
}

void QZFailGdiObjectAfter(int skip) {
  pxv::gdi::Lock gdi;
  gdi.FailAfter(skip);
}
