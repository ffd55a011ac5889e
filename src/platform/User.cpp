// User services: the focus, message boxes, wide formatting, and the local
// memory and string calls that go with them.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <string>
#include <unordered_set>

#include "QZWin32.h"

namespace {

// ---------------------------------------------------------------------------
// Local memory: live blocks are known, so that LocalFree can refuse a handle
// the layer never handed out (or one freed already) as Windows does.

std::mutex g_localMutex;
// How many of the coming LocalAlloc calls are to fail. Guarded by g_localMutex, as is the set of
// blocks.
int g_failLocalAllocs = 0;

// The set does no locking of its own, so callers hold g_localMutex. As it is never destroyed,
// LocalFree still works when static destructors call it at exit.
std::unordered_set<void*>& LocalBlocks() {
  static auto* blocks = new std::unordered_set<void*>();  // never destroyed, as GlobalBlocks
  return *blocks;
}

// ---------------------------------------------------------------------------
// Message-box sink.

std::mutex g_boxMutex;
// Sink and context belong together and change together under g_boxMutex. With a null sink, boxes
// go to DefaultMessageBox.
QZMessageBoxSink g_boxSink = nullptr;
void* g_boxContext = nullptr;

// UTF-16 to UTF-8 for standard error; an unpaired surrogate becomes U+FFFD.
std::string ToUtf8(LPCWSTR text) {
  std::string out;
  if (text == nullptr) return out;
  for (size_t i = 0; text[i] != 0; ++i) {
    unsigned long cp = text[i];
    if (cp >= 0xD800 && cp <= 0xDBFF && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
      // Each half of a pair brings 10 bits: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 =
      // 0x1F600. Looking one unit ahead stays inside the string, since at worst it meets the
      // terminator.
      cp = 0x10000 + ((cp - 0xD800) << 10) + (text[i + 1] - 0xDC00);
      ++i;
    } else if (cp >= 0xD800 && cp <= 0xDFFF) {
      cp = 0xFFFD;
    }
    if (cp < 0x80) {
      out += static_cast<char>(cp);
    } else if (cp < 0x800) {
      out += static_cast<char>(0xC0 | (cp >> 6));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
      out += static_cast<char>(0xE0 | (cp >> 12));
      out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (cp >> 18));
      out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    }
  }
  return out;
}

// Answers IDOK whatever buttons the type asks for, and does not wait. MessageBoxW has already
// replaced a null caption or text.
int DefaultMessageBox(HWND, LPCWSTR text, LPCWSTR caption, UINT, void*) {
  const std::string line = ToUtf8(caption) + ": " + ToUtf8(text) + "\n";
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
  return IDOK;
}

// ---------------------------------------------------------------------------
// The formatter. Windows caps what wsprintf writes at 1024 characters, the
// terminating NUL included.

constexpr size_t kFormatLimit = 1024;

// Counts and stores characters up to 1023 and silently drops the rest, so there is room left for
// the NUL that Finish writes. The caller's buffer must hold whatever the format can produce, up to
// 1024 characters. Finish comes last, as the text has no terminator before it.
class WideOutput {
 public:
  explicit WideOutput(LPWSTR out) : m_out(out) {}
  void Put(WCHAR c) {
    if (m_count + 1 < kFormatLimit) m_out[m_count++] = c;
  }
  void Repeat(WCHAR c, long n) {
    for (long i = 0; i < n; ++i) Put(c);
  }
  int Finish() {
    m_out[m_count] = 0;
    return static_cast<int>(m_count);
  }

 private:
  LPWSTR m_out;
  size_t m_count = 0;
};

// A precision of -1 means none was given, which differs from 0: "%.0s" prints no text, while "%s"
// prints all of it.
struct Spec {
  bool left = false;
  bool zero = false;
  bool alternate = false;
  long width = 0;
  long precision = -1;
};

// Reads a decimal field; stops short of overflow, which no real format has.
long ReadNumber(LPCWSTR& f) {
  long n = 0;
  while (*f >= '0' && *f <= '9') {
    // Further digits are still consumed, so that they are not taken for the conversion type, but
    // no longer counted. "1234567" reads as 123456, and no field exceeds 999999, which also bounds
    // the loops in Repeat.
    if (n < 100000) n = n * 10 + (*f - '0');
    ++f;
  }
  return n;
}

void PutPadded(WideOutput& out, const Spec& spec, const WCHAR* body, long length, const WCHAR* prefix,
               long prefixLength) {
  // Width is a minimum: longer content gets no padding and is not cut here. For width 6, prefix
  // "-" and body "42" the pad is 3, giving "   -42" with spaces or "-00042" with zeros. The sign
  // therefore goes after spaces but before zeros, and left alignment overrides the zero flag.
  const long pad = spec.width > length + prefixLength ? spec.width - length - prefixLength : 0;
  if (!spec.left && !spec.zero) out.Repeat(' ', pad);
  for (long i = 0; i < prefixLength; ++i) out.Put(prefix[i]);
  if (!spec.left && spec.zero) out.Repeat('0', pad);
  for (long i = 0; i < length; ++i) out.Put(body[i]);
  if (spec.left) out.Repeat(' ', pad);
}

void PutNumber(WideOutput& out, Spec spec, unsigned long long magnitude, bool negative, unsigned base,
               bool upper) {
  // 64 bits need at most 20 decimal digits, and the precision is capped at 64 below, so 72 places
  // suffice.
  WCHAR digits[72];
  long n = 0;
  const char* set = upper ? "0123456789ABCDEF" : "0123456789abcdef";
  // The body runs at least once, so zero prints as "0", even with a precision of 0.
  do {
    digits[n++] = static_cast<WCHAR>(set[magnitude % base]);
    magnitude /= base;
  } while (magnitude != 0);
  long precision = spec.precision > 64 ? 64 : spec.precision;
  while (n < precision) digits[n++] = '0';
  WCHAR body[72];
  // The digits were produced lowest first, and the precision's zeros were appended after the
  // highest one, so reversing puts both in reading order.
  for (long i = 0; i < n; ++i) body[i] = digits[n - 1 - i];
  WCHAR prefix[2];
  long prefixLength = 0;
  if (negative) {
    prefix[prefixLength++] = '-';
  } else if (spec.alternate && base == 16) {
    prefix[prefixLength++] = '0';
    prefix[prefixLength++] = upper ? 'X' : 'x';
  }
  if (spec.precision >= 0) spec.zero = false;  // a precision pads with zeros itself
  PutPadded(out, spec, body, n, prefix, prefixLength);
}

void PutWideText(WideOutput& out, const Spec& spec, LPCWSTR text) {
  static const WCHAR kNull[] = {'(', 'n', 'u', 'l', 'l', ')', 0};
  if (text == nullptr) text = kNull;
  long length = 0;
  while (text[length] != 0 && (spec.precision < 0 || length < spec.precision)) ++length;
  // Text is padded with spaces even if the format has the zero flag, so "%05s" behaves like "%5s".
  Spec plain = spec;
  plain.zero = false;
  PutPadded(out, plain, text, length, nullptr, 0);
}

void PutNarrowText(WideOutput& out, const Spec& spec, LPCSTR text) {
  if (text == nullptr) {
    PutWideText(out, spec, nullptr);
    return;
  }
  // The ANSI code page's text, converted whole; what it holds that cannot be
  // converted becomes U+FFFD. Longer texts than the output can hold are cut
  // afterwards anyway.
  size_t bytes = std::strlen(text);
  // Even at four bytes a character this leaves 1024 characters, more than WideOutput keeps.
  if (bytes > kFormatLimit * 4) bytes = kFormatLimit * 4;
  WCHAR wide[kFormatLimit * 4 + 1];
  int n = bytes > 0 ? MultiByteToWideChar(CP_ACP, 0, text, static_cast<int>(bytes), wide,
                                          static_cast<int>(kFormatLimit * 4))
                    : 0;
  // No text results from a negative count, which keeps the terminator's index inside the array.
  if (n < 0) n = 0;
  wide[n] = 0;
  PutWideText(out, spec, wide);
}

}  // namespace

extern "C" {

HLOCAL WINAPI LocalAlloc(UINT flags, SIZE_T bytes) {
  if (bytes > static_cast<SIZE_T>(PTRDIFF_MAX)) return nullptr;
  std::lock_guard<std::mutex> lock(g_localMutex);
  // Counted down under the lock, so that several threads together see exactly the number asked
  // for. A size refused above does not use one up.
  if (g_failLocalAllocs > 0) {
    --g_failLocalAllocs;
    return nullptr;
  }
  // A request for 0 bytes gets a real block of one byte, since malloc may answer 0 with null,
  // which callers would take for failure.
  const SIZE_T allocated = bytes > 0 ? bytes : 1;
  void* mem = (flags & LMEM_ZEROINIT) ? std::calloc(1, allocated) : std::malloc(allocated);
  if (mem == nullptr) return nullptr;
  // A block that cannot be recorded is given back, because LocalFree would refuse it later.
  // Catching here also keeps the exception from leaving a C function.
  try {
    LocalBlocks().insert(mem);
  } catch (const std::bad_alloc&) {
    std::free(mem);
    return nullptr;
  }
  return mem;
}

// Null means success, and the handle itself comes back on failure. Freeing null succeeds.
HLOCAL WINAPI LocalFree(HLOCAL mem) {
  if (mem == nullptr) return nullptr;
  {
    std::lock_guard<std::mutex> lock(g_localMutex);
    // The entry must go before the memory does. Were the block freed first, another thread could
    // be given the same address by LocalAlloc, and this erase would then remove the record of its
    // live block.
    if (LocalBlocks().erase(mem) == 0) return mem;
  }
  std::free(mem);
  return nullptr;
}

// Counts 16-bit units, so a surrogate pair counts as 2. A null text has length 0.
int WINAPI lstrlenW(LPCWSTR text) {
  if (text == nullptr) return 0;
  int n = 0;
  while (text[n] != 0) ++n;
  return n;
}

HWND WINAPI GetFocus() { return nullptr; }

int WINAPI MessageBoxW(HWND owner, LPCWSTR text, LPCWSTR caption, UINT type) {
  QZMessageBoxSink sink;
  void* context;
  {
    // Both are copied under one lock, so a sink never runs with the context of another.
    std::lock_guard<std::mutex> lock(g_boxMutex);
    sink = g_boxSink;
    context = g_boxContext;
  }
  // Windows shows "Error" for a null caption and nothing for a null text.
  static const WCHAR kError[] = {'E', 'r', 'r', 'o', 'r', 0};
  static const WCHAR kEmpty[] = {0};
  // Done before the sink is chosen, so that neither a sink nor the default handler receives null.
  if (caption == nullptr) caption = kError;
  if (text == nullptr) text = kEmpty;
  // The box is modal: the caller waits for the answer, so the sink runs
  // outside the lock and may itself show boxes.
  return sink != nullptr ? sink(owner, text, caption, type, context)
                         : DefaultMessageBox(owner, text, caption, type, nullptr);
}

// Copies plain characters and hands each conversion to PutPadded, PutNumber or one of the text
// helpers, all writing through one WideOutput that enforces the limit. Returns the characters
// written without the NUL. A null `out` gives 0, and a null format an empty string.
int WINAPI wvsprintfW(LPWSTR out, LPCWSTR format, va_list arguments) {
  if (out == nullptr) return 0;
  WideOutput result(out);
  if (format == nullptr) return result.Finish();
  va_list args;
  // Reading from a copy leaves the caller's list where it was. Each way out of the loop leads to
  // the matching va_end.
  va_copy(args, arguments);
  for (LPCWSTR f = format; *f != 0;) {
    if (*f != '%') {
      result.Put(*f++);
      continue;
    }
    ++f;
    if (*f == '%') {
      result.Put(*f++);
      continue;
    }
    Spec spec;
    // Flags may come in any order and may repeat. They are read before the width, so in "%08d" the
    // 0 is a flag and the width is 8.
    for (;; ++f) {
      if (*f == '-') spec.left = true;
      else if (*f == '0') spec.zero = true;
      else if (*f == '#') spec.alternate = true;
      else break;
    }
    spec.width = ReadNumber(f);
    if (*f == '.') {
      ++f;
      // A point without digits gives a precision of 0, not "none".
      spec.precision = ReadNumber(f);
    }
    enum { kNormal, kShort, kLong, kWide64 } size = kNormal;
    if (*f == 'h') {
      size = kShort;
      ++f;
    } else if (*f == 'l') {
      size = kLong;
      ++f;
    } else if (f[0] == 'I' && f[1] == '6' && f[2] == '4') {
      size = kWide64;
      f += 3;
    }
    const WCHAR type = *f;
    // A format that ends inside a conversion drops the unfinished part: "abc%5" prints "abc".
    if (type == 0) break;
    ++f;
    switch (type) {
      case 'c':
      case 'C': {
        // In the wide formatter %c is a wide character, %hc or %C a narrow one.
        const int value = va_arg(args, int);
        const bool narrow = type == 'C' || size == kShort;
        // A narrow character is only cut to 8 bits, with no code page conversion. A value of 0 is
        // written and counted like any other, so the returned length can exceed what lstrlenW
        // finds.
        WCHAR c = narrow ? static_cast<WCHAR>(static_cast<unsigned char>(value)) : static_cast<WCHAR>(value);
        Spec plain = spec;
        plain.zero = false;
        PutPadded(result, plain, &c, 1, nullptr, 0);
        break;
      }
      case 's':
      case 'S': {
        // %s and %ls take wide text, %hs and %S narrow; an l turns %S wide, while an h leaves it
        // narrow.
        const bool narrow = size == kShort || (type == 'S' && size != kLong);
        if (narrow) PutNarrowText(result, spec, va_arg(args, LPCSTR));
        else PutWideText(result, spec, va_arg(args, LPCWSTR));
        break;
      }
      case 'd':
      case 'i': {
        long long value;
        if (size == kWide64) value = va_arg(args, long long);
        else if (size == kShort) value = static_cast<short>(va_arg(args, int));
        else value = va_arg(args, int);  // long is 32 bits on Windows
        // Negating in unsigned arithmetic also works for the lowest 64-bit value, whose magnitude
        // of 2 to the power 63 does not fit a long long.
        const unsigned long long magnitude =
            value < 0 ? 0ull - static_cast<unsigned long long>(value) : static_cast<unsigned long long>(value);
        PutNumber(result, spec, magnitude, value < 0, 10, false);
        break;
      }
      case 'u':
      case 'x':
      case 'X': {
        // Values widen without a sign: -1 prints as ffff with %hx and as ffffffff with %x.
        unsigned long long value;
        if (size == kWide64) value = va_arg(args, unsigned long long);
        else if (size == kShort) value = static_cast<unsigned short>(va_arg(args, unsigned));
        else value = va_arg(args, unsigned);
        PutNumber(result, spec, value, false, type == 'u' ? 10 : 16, type == 'X');
        break;
      }
      case 'p': {
        const unsigned long long value = reinterpret_cast<uintptr_t>(va_arg(args, void*));
        Spec pointer = spec;
        // Fixes the digits to the pointer's size: 16 in a 64-bit build, so null prints as sixteen
        // zeros. Any precision in the format is overridden.
        pointer.precision = static_cast<long>(2 * sizeof(void*));
        PutNumber(result, pointer, value, false, 16, true);
        break;
      }
      default:
        // An unknown type is copied as it stands.
        result.Put(type);
        break;
    }
  }
  va_end(args);
  return result.Finish();
}

int WINAPIV wsprintfW(LPWSTR out, LPCWSTR format, ...) {
  va_list args;
  va_start(args, format);
  const int n = wvsprintfW(out, format, args);
  va_end(args);
  return n;
}

}  // extern "C"

// Does not wait for boxes already under way: a MessageBoxW call that has copied the old pair may
// still use it after this returns, so the old context must outlive such calls. A null sink
// restores the default.
void QZSetMessageBoxSink(QZMessageBoxSink sink, void* context) {
  std::lock_guard<std::mutex> lock(g_boxMutex);
  g_boxSink = sink;
  g_boxContext = context;
}

// Replaces whatever count is left rather than adding to it; 0 or a negative count ends the
// failures.
void QZFailNextLocalAllocs(int count) {
  std::lock_guard<std::mutex> lock(g_localMutex);
  g_failLocalAllocs = count > 0 ? count : 0;
}
