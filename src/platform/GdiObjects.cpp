// The GDI object table and the calls that work on any object.
#include "platform/GdiObjects.h"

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
    case Kind::ScreenDc:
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
      return gdi.Remove(object) ? TRUE : FALSE;
    case Kind::ScreenDc:
      return FALSE;  // a DC is given back with ReleaseDC, not deleted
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
