// Kernel services: global memory, code-page conversion and debugger output.
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "QZWin32.h"

namespace {

// A global memory block: the size lives in front of the bytes so that
// GlobalSize can answer it. Handles and locked pointers are the same address,
// as for GMEM_FIXED blocks on Windows.
struct GlobalBlock {
  SIZE_T size;
  SIZE_T magic;
};
constexpr SIZE_T kGlobalMagic = 0x51A7B10C;

GlobalBlock* BlockOf(HGLOBAL mem) {
  if (mem == nullptr) return nullptr;
  GlobalBlock* block = reinterpret_cast<GlobalBlock*>(static_cast<unsigned char*>(mem) - sizeof(GlobalBlock));
  return block->magic == kGlobalMagic ? block : nullptr;
}

std::mutex g_sinkMutex;
QZDebugOutputSink g_sink = nullptr;
void* g_sinkContext = nullptr;

}  // namespace

extern "C" {

HGLOBAL WINAPI GlobalAlloc(UINT flags, SIZE_T bytes) {
  if (bytes > (static_cast<SIZE_T>(-1) >> 1)) return nullptr;
  void* raw = (flags & GMEM_ZEROINIT) ? std::calloc(1, sizeof(GlobalBlock) + bytes)
                                      : std::malloc(sizeof(GlobalBlock) + bytes);
  if (raw == nullptr) return nullptr;
  GlobalBlock* block = static_cast<GlobalBlock*>(raw);
  block->size = bytes;
  block->magic = kGlobalMagic;
  return reinterpret_cast<unsigned char*>(block) + sizeof(GlobalBlock);
}

LPVOID WINAPI GlobalLock(HGLOBAL mem) { return BlockOf(mem) != nullptr ? mem : nullptr; }

BOOL WINAPI GlobalUnlock(HGLOBAL mem) {
  // Blocks are never moved, so there is no lock count to drop to zero; like
  // Windows for a block that is no longer locked, answer FALSE.
  (void)mem;
  return FALSE;
}

HGLOBAL WINAPI GlobalFree(HGLOBAL mem) {
  if (mem == nullptr) return nullptr;
  GlobalBlock* block = BlockOf(mem);
  if (block == nullptr) return mem;  // not ours: failure answers the handle
  block->magic = 0;
  std::free(block);
  return nullptr;
}

SIZE_T WINAPI GlobalSize(HGLOBAL mem) {
  GlobalBlock* block = BlockOf(mem);
  return block != nullptr ? block->size : 0;
}

int WINAPI MultiByteToWideChar(UINT codePage, DWORD flags, LPCSTR text, int textBytes, LPWSTR wide,
                               int wideCount) {
  if (text == nullptr || wideCount < 0 || (wideCount > 0 && wide == nullptr)) return 0;
  if (codePage != CP_ACP && codePage != CP_UTF8) return 0;
  const bool strict = (flags & MB_ERR_INVALID_CHARS) != 0;
  const size_t length = textBytes < 0 ? std::strlen(text) + 1 : static_cast<size_t>(textBytes);
  if (length == 0) return 0;
  const unsigned char* s = reinterpret_cast<const unsigned char*>(text);
  int produced = 0;
  auto put = [&](WCHAR unit) -> bool {
    if (wideCount > 0) {
      if (produced >= wideCount) return false;
      wide[produced] = unit;
    }
    ++produced;
    return true;
  };
  size_t i = 0;
  while (i < length) {
    const unsigned char c = s[i];
    uint32_t cp;
    size_t need;
    uint32_t minimum;
    if (c < 0x80) { cp = c; need = 0; minimum = 0; }
    else if (c >= 0xC2 && c <= 0xDF) { cp = c & 0x1F; need = 1; minimum = 0x80; }
    else if (c >= 0xE0 && c <= 0xEF) { cp = c & 0x0F; need = 2; minimum = 0x800; }
    else if (c >= 0xF0 && c <= 0xF4) { cp = c & 0x07; need = 3; minimum = 0x10000; }
    else { cp = 0xFFFFFFFF; need = 0; minimum = 0; }
    bool valid = cp != 0xFFFFFFFF;
    size_t used = 1;
    if (valid) {
      for (size_t k = 0; k < need; ++k) {
        if (i + 1 + k >= length || (s[i + 1 + k] & 0xC0) != 0x80) { valid = false; break; }
        cp = (cp << 6) | (s[i + 1 + k] & 0x3F);
        ++used;
      }
      if (valid && (cp < minimum || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))) valid = false;
    }
    if (!valid) {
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
