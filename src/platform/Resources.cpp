// Resources: a process-wide table that the application fills with
// QZRegisterResource, standing in for the resource section a Windows linker
// would have put into the module.
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <vector>

#include "QZWin32.h"

namespace {

// Windows compares text names and types without regard to case. Folding
// covers the letters of ASCII, Latin-1, Latin Extended-A and the basic Greek
// and Cyrillic alphabets; other characters (dotless i among them, whose
// upper case is plain I) compare as they stand.
WCHAR FoldCase(WCHAR c) {
  if ((c >= u'a' && c <= u'z') || (c >= 0xE0 && c <= 0xFE && c != 0xF7)) return static_cast<WCHAR>(c - 0x20);
  if (c == 0xFF) return 0x178;
  if ((c >= 0x100 && c <= 0x137 && c != 0x131) || (c >= 0x14A && c <= 0x177))
    return static_cast<WCHAR>(c & ~1u);
  if ((c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E)) return static_cast<WCHAR>(c - ((c & 1) ? 0 : 1));
  if (c >= 0x3B1 && c <= 0x3C9 && c != 0x3C2) return static_cast<WCHAR>(c - 0x20);
  if (c == 0x3C2) return 0x3A3;  // final sigma
  if (c >= 0x430 && c <= 0x44F) return static_cast<WCHAR>(c - 0x20);
  if (c >= 0x450 && c <= 0x45F) return static_cast<WCHAR>(c - 0x50);
  return c;
}

// A resource name or type: a 16-bit id or a text (kept case-folded).
struct Key {
  bool valid = false;
  WORD id = 0;  // 0: a text
  std::u16string text;

  bool operator==(const Key& other) const { return id == other.id && text == other.text; }
};

// Reads a name or type as FindResourceW takes it. A text "#258" stands for
// the id 258, as Windows documents; a text after '#' that is not a decimal
// number from 1 to 65535 stays a text.
Key MakeKey(LPCWSTR value) {
  Key key;
  if (value == nullptr) return key;
  if (IS_INTRESOURCE(value)) {
    key.id = static_cast<WORD>(reinterpret_cast<ULONG_PTR>(value));
    key.valid = true;
    return key;
  }
  size_t length = 0;
  while (value[length] != 0) ++length;
  if (length >= 2 && length <= 6 && value[0] == u'#') {
    unsigned long number = 0;
    bool digits = true;
    for (size_t i = 1; i < length && digits; ++i) {
      digits = value[i] >= u'0' && value[i] <= u'9';
      number = number * 10 + (value[i] - u'0');
    }
    if (digits && number >= 1 && number <= 0xFFFF) {
      key.id = static_cast<WORD>(number);
      key.valid = true;
      return key;
    }
  }
  key.text.resize(length);
  for (size_t i = 0; i < length; ++i) key.text[i] = static_cast<char16_t>(FoldCase(value[i]));
  key.valid = true;
  return key;
}

struct Resource {
  HMODULE module;
  Key type;
  Key name;
  std::unique_ptr<unsigned char[]> data;  // never null, even for 0 bytes
  DWORD size;
};

// Entries are reached by handle (the entry's address as HRSRC, its data's
// address as the loaded HGLOBAL), so they are held by pointer and never
// move. A replaced entry can no longer be found, but stays alive until the
// table is cleared: a caller may still hold its handles and locked bytes.
struct Table {
  std::mutex mutex;
  std::vector<std::unique_ptr<Resource>> current;
  std::vector<std::unique_ptr<Resource>> replaced;

  bool Holds(const Resource* r) const {
    for (const auto& e : current)
      if (e.get() == r) return true;
    for (const auto& e : replaced)
      if (e.get() == r) return true;
    return false;
  }
};

// Never destroyed, so that resources stay usable from other objects'
// destructors at exit.
Table& Resources() {
  static Table* table = new Table();
  return *table;
}

}  // namespace

BOOL QZRegisterResource(HMODULE module, LPCWSTR type, LPCWSTR name, const void* data, DWORD size) {
  if (data == nullptr && size > 0) return FALSE;
  try {
    auto entry = std::make_unique<Resource>();
    entry->module = module;
    entry->type = MakeKey(type);
    entry->name = MakeKey(name);
    if (!entry->type.valid || !entry->name.valid) return FALSE;
    entry->data.reset(new unsigned char[size > 0 ? size : 1]());
    if (size > 0) std::memcpy(entry->data.get(), data, size);
    entry->size = size;

    Table& table = Resources();
    std::lock_guard<std::mutex> lock(table.mutex);
    table.replaced.reserve(table.replaced.size() + 1);
    for (auto& e : table.current) {
      if (e->module == module && e->type == entry->type && e->name == entry->name) {
        table.replaced.push_back(std::move(e));
        e = std::move(entry);
        return TRUE;
      }
    }
    table.current.push_back(std::move(entry));
    return TRUE;
  } catch (const std::bad_alloc&) {
    return FALSE;
  }
}

void QZClearResources() {
  Table& table = Resources();
  std::lock_guard<std::mutex> lock(table.mutex);
  table.current.clear();
  table.replaced.clear();
}

extern "C" {

// A null module is the application, as on Windows; it finds only what was
// registered under null.
HRSRC WINAPI FindResourceW(HMODULE module, LPCWSTR name, LPCWSTR type) {
  try {
    const Key nameKey = MakeKey(name);
    const Key typeKey = MakeKey(type);
    if (!nameKey.valid || !typeKey.valid) return nullptr;
    Table& table = Resources();
    std::lock_guard<std::mutex> lock(table.mutex);
    for (const auto& e : table.current) {
      if (e->module == module && e->type == typeKey && e->name == nameKey)
        return reinterpret_cast<HRSRC>(e.get());
    }
    return nullptr;
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

// The module is not consulted: a handle from FindResourceW already names one
// entry of the one table.
HGLOBAL WINAPI LoadResource(HMODULE, HRSRC resource) {
  Table& table = Resources();
  std::lock_guard<std::mutex> lock(table.mutex);
  const Resource* r = reinterpret_cast<const Resource*>(resource);
  if (r == nullptr || !table.Holds(r)) return nullptr;
  return r->data.get();
}

// On Windows the loaded handle already is the address of the bytes; here it
// is too, and anything that is not a loaded resource answers null.
LPVOID WINAPI LockResource(HGLOBAL data) {
  if (data == nullptr) return nullptr;
  Table& table = Resources();
  std::lock_guard<std::mutex> lock(table.mutex);
  for (const auto* list : {&table.current, &table.replaced}) {
    for (const auto& e : *list)
      if (e->data.get() == data) return data;
  }
  return nullptr;
}

DWORD WINAPI SizeofResource(HMODULE, HRSRC resource) {
  Table& table = Resources();
  std::lock_guard<std::mutex> lock(table.mutex);
  const Resource* r = reinterpret_cast<const Resource*>(resource);
  if (r == nullptr || !table.Holds(r)) return 0;
  return r->size;
}

// Resources live as long as the module; freeing one does nothing and, as
// Windows answers for 32-bit programs, answers FALSE.
BOOL WINAPI FreeResource(HGLOBAL) { return FALSE; }

}  // extern "C"
