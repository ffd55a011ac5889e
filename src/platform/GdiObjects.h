// The GDI object table: every handle the in-memory GDI hands out (palettes,
// DCs, bitmaps, brushes, fonts and enhanced metafiles) names one entry here, with its kind.
// GetObjectType, GetObjectW and DeleteObject validate handles against it,
// and tests read the number of live objects from it and can make the next
// creations fail.
//
// Handles are numbers that are never reused, not addresses: a stale or
// foreign handle finds nothing instead of reaching freed memory, and a
// deleted object's handle never comes to name a new one.
//
// To add a kind of object: a value in Kind (with its OBJ_ type in
// ObjectTypeOf), a struct derived from Object with `static constexpr Kind
// kKind`, and its cases in GetObjectW and DeleteObject (GdiObjects.cpp).
#ifndef PXV_PLATFORM_GDIOBJECTS_H
#define PXV_PLATFORM_GDIOBJECTS_H

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "QZWin32.h"

namespace pxv::gdi {

enum class Kind : uint8_t {
  Palette,   // OBJ_PAL
  ScreenDc,  // OBJ_DC, from GetDC(NULL); released with ReleaseDC, not deleted
  MemoryDc,  // OBJ_MEMDC, from CreateCompatibleDC; deleted with DeleteDC
  Bitmap,    // OBJ_BITMAP: device-dependent bitmaps and DIB sections
  Brush,     // OBJ_BRUSH: solid brushes
  EnhMetaFile,  // OBJ_ENHMETAFILE; deleted with DeleteEnhMetaFile
  Font,      // OBJ_FONT: the logical fonts a metafile's font records make
};

// The OBJ_ value GetObjectType answers for a kind.
DWORD ObjectTypeOf(Kind kind);

// The one base of every object in the table.
struct Object {
  explicit Object(Kind k) : kind(k) {}
  virtual ~Object() = default;
  Object(const Object&) = delete;
  Object& operator=(const Object&) = delete;

  const Kind kind;
  // How many DCs have the object selected. DeleteObject of a selected
  // object answers TRUE but only marks it; it goes when the last DC lets it
  // go (SelectObject of another, DeleteDC, ReleaseDC), so a DC never draws
  // with freed memory.
  int selections = 0;
  bool deletePending = false;
  // The object's own handle, set when it is registered.
  HGDIOBJ handle = nullptr;
};

struct Palette final : Object {
  static constexpr Kind kKind = Kind::Palette;
  Palette() : Object(kKind) {}

  std::vector<PALETTEENTRY> entries;  // never empty
};

struct Font final : Object {
  static constexpr Kind kKind = Kind::Font;
  Font() : Object(kKind) {}

  LOGFONTW logFont = {};
};

// Holds the table's one mutex for its lifetime; every look-up and change of
// GDI objects goes through one of these, and objects found through it may be
// used only while it lives. It is not re-entrant: while a thread holds one,
// that thread must not call a public GDI function, which takes its own.
class Lock {
 public:
  Lock();
  Lock(const Lock&) = delete;
  Lock& operator=(const Lock&) = delete;

  // Registers a new object and answers its handle. Answers null, destroying
  // the object, for a null object, when out of memory, or when a test asked
  // for this creation to fail (QZFailNextGdiObjects).
  HGDIOBJ Add(std::unique_ptr<Object> object);
  // Registers a stock object: never counted as live, never failed on
  // purpose, never destroyed (DeleteObject answers TRUE and keeps it).
  HGDIOBJ AddStock(std::unique_ptr<Object> object);

  // The object a handle names, or null for an unknown handle.
  Object* Find(HGDIOBJ handle) const;
  // The object if it is of kind T::kKind, else null.
  template <class T>
  T* Find(HGDIOBJ handle) const {
    Object* object = Find(handle);
    return object != nullptr && object->kind == T::kKind ? static_cast<T*>(object) : nullptr;
  }
  bool IsStock(HGDIOBJ handle) const;

  // Destroys a counted object. Answers false for an unknown handle; a stock
  // object stays and the answer is true.
  bool Remove(HGDIOBJ handle);

  long LiveCount() const;
  void FailNext(int count);
  void FailAfter(int skip);

 private:
  std::unique_lock<std::mutex> m_lock;
};

}  // namespace pxv::gdi

#endif
