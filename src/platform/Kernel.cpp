// Kernel services: global memory, code-page conversion and debugger output.
#include <climits>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <unordered_map>

#include "QZWin32.h"

namespace {

// Every live global block is in this table, so that a handle the layer did
// not hand out, or one already freed, is refused without touching the memory
// it points at. Handles and locked pointers are the same address, for
// moveable blocks too, since nothing ever moves them.
struct GlobalBlock {
  SIZE_T size;
  bool moveable;
  UINT locks;  // only moveable blocks count locks, as on Windows
};

std::mutex g_globalMutex;

// Never destroyed: blocks may be freed by other objects' destructors at exit.
std::unordered_map<void*, GlobalBlock>& GlobalBlocks() {
  static auto* blocks = new std::unordered_map<void*, GlobalBlock>();
  return *blocks;
}

GlobalBlock* FindBlock(HGLOBAL mem) {
  if (mem == nullptr) return nullptr;
  auto it = GlobalBlocks().find(mem);
  return it != GlobalBlocks().end() ? &it->second : nullptr;
}

std::mutex g_sinkMutex;
QZDebugOutputSink g_sink = nullptr;
void* g_sinkContext = nullptr;

// Decodes one UTF-8 sequence from s[0, available). Answers the code point, or
// -1 when the sequence is ill-formed (overlong, surrogate, above U+10FFFF,
// cut short, or a stray byte). `used` gets the bytes consumed: the whole
// sequence, or for an ill-formed one its longest well-formed start (at least
// one byte), which is what one replacement character stands for.
long DecodeUtf8(const unsigned char* s, size_t available, size_t& used) {
  const unsigned char c = s[0];
  used = 1;
  if (c < 0x80) return c;
  size_t need;
  unsigned char low = 0x80, high = 0xBF;  // range of the second byte
  long cp;
  if (c >= 0xC2 && c <= 0xDF) {
    need = 1;
    cp = c & 0x1F;
  } else if (c >= 0xE0 && c <= 0xEF) {
    need = 2;
    cp = c & 0x0F;
    if (c == 0xE0) low = 0xA0;   // shorter forms are overlong
    if (c == 0xED) high = 0x9F;  // D800-DFFF are surrogates
  } else if (c >= 0xF0 && c <= 0xF4) {
    need = 3;
    cp = c & 0x07;
    if (c == 0xF0) low = 0x90;   // overlong
    if (c == 0xF4) high = 0x8F;  // above U+10FFFF
  } else {
    return -1;
  }
  for (size_t k = 1; k <= need; ++k) {
    if (k >= available) return -1;
    const unsigned char b = s[k];
    const unsigned char lo = k == 1 ? low : 0x80;
    const unsigned char hi = k == 1 ? high : 0xBF;
    if (b < lo || b > hi) return -1;
    cp = (cp << 6) | (b & 0x3F);
    used = k + 1;
  }
  return cp;
}

}  // namespace

extern "C" {

HGLOBAL WINAPI GlobalAlloc(UINT flags, SIZE_T bytes) {
  if (bytes > static_cast<SIZE_T>(PTRDIFF_MAX)) return nullptr;
  // At least one byte, so that every block has an address of its own.
  const SIZE_T allocated = bytes > 0 ? bytes : 1;
  void* mem = (flags & GMEM_ZEROINIT) ? std::calloc(1, allocated) : std::malloc(allocated);
  if (mem == nullptr) return nullptr;
  std::lock_guard<std::mutex> lock(g_globalMutex);
  try {
    GlobalBlocks().emplace(mem, GlobalBlock{bytes, (flags & GMEM_MOVEABLE) != 0, 0});
  } catch (const std::bad_alloc&) {
    std::free(mem);
    return nullptr;
  }
  return mem;
}

LPVOID WINAPI GlobalLock(HGLOBAL mem) {
  std::lock_guard<std::mutex> lock(g_globalMutex);
  GlobalBlock* block = FindBlock(mem);
  if (block == nullptr) return nullptr;
  if (block->moveable && block->locks < UINT_MAX) ++block->locks;
  return mem;
}

BOOL WINAPI GlobalUnlock(HGLOBAL mem) {
  // Answers whether the block is still locked afterwards; a fixed block
  // never counts locks, so it is never "still locked".
  std::lock_guard<std::mutex> lock(g_globalMutex);
  GlobalBlock* block = FindBlock(mem);
  if (block == nullptr || !block->moveable || block->locks == 0) return FALSE;
  --block->locks;
  return block->locks > 0 ? TRUE : FALSE;
}

HGLOBAL WINAPI GlobalFree(HGLOBAL mem) {
  if (mem == nullptr) return nullptr;
  {
    std::lock_guard<std::mutex> lock(g_globalMutex);
    if (GlobalBlocks().erase(mem) == 0) return mem;  // not ours: failure answers the handle
  }
  std::free(mem);
  return nullptr;
}

SIZE_T WINAPI GlobalSize(HGLOBAL mem) {
  std::lock_guard<std::mutex> lock(g_globalMutex);
  GlobalBlock* block = FindBlock(mem);
  return block != nullptr ? block->size : 0;
}

int WINAPI MultiByteToWideChar(UINT codePage, DWORD flags, LPCSTR text, int textBytes, LPWSTR wide,
                               int wideCount) {
  if (text == nullptr || textBytes == 0 || textBytes < -1 || wideCount < 0 ||
      (wideCount > 0 && wide == nullptr))
    return 0;
  if (codePage != CP_ACP && codePage != CP_UTF8) return 0;
  const bool strict = (flags & MB_ERR_INVALID_CHARS) != 0;
  const size_t length = textBytes == -1 ? std::strlen(text) + 1 : static_cast<size_t>(textBytes);
  // The count of units must fit the int answer; one byte gives at most one.
  if (length > static_cast<size_t>(INT_MAX)) return 0;
  const unsigned char* s = reinterpret_cast<const unsigned char*>(text);
  int produced = 0;
  auto put = [&](WCHAR unit) -> bool {
    if (wideCount > 0) {
      if (produced >= wideCount) return false;  // buffer too small: the call fails
      wide[produced] = unit;
    }
    ++produced;
    return true;
  };
  size_t i = 0;
  while (i < length) {
    size_t used;
    long cp = DecodeUtf8(s + i, length - i, used);
    if (cp < 0) {
      if (strict) return 0;
      cp = 0xFFFD;
    }
    i += used;
    if (cp >= 0x10000) {
      cp -= 0x10000;
      if (!put(static_cast<WCHAR>(0xD800 + (cp >> 10))) || !put(static_cast<WCHAR>(0xDC00 + (cp & 0x3FF))))
        return 0;
    } else if (!put(static_cast<WCHAR>(cp))) {
      return 0;
    }
  }
  return produced;
}

void WINAPI OutputDebugStringW(LPCWSTR text) {
  std::lock_guard<std::mutex> lock(g_sinkMutex);
  if (g_sink != nullptr && text != nullptr) g_sink(text, g_sinkContext);
}

}  // extern "C"

void QZSetDebugOutputSink(QZDebugOutputSink sink, void* context) {
  std::lock_guard<std::mutex> lock(g_sinkMutex);
  g_sink = sink;
  g_sinkContext = context;
}
