// libtiff glue shared by the TIFF decoder and encoder: client procedures over
// the library's streams and the process-wide message handlers.
#include "codecs/TIFFLibrary.h"

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <typeinfo>
#include <vector>

#include "QZStreams.h"
#include "QZWin32.h"
#include "base/QZCException.h"
#include "io/QZProductInfo.h"

// ---------------------------------------------------------------------------
// Client procedures.

namespace {

long SeekOrigin(int whence) {
  switch (whence) {
    case SEEK_CUR: return QZSEEK_CURRENT;
    case SEEK_END: return QZSEEK_END;
    default: return QZSEEK_BEGIN;
  }
}

// libtiff hands offsets as unsigned 64-bit values; a relative seek back is a
// wrapped negative number, so the value is taken as signed. An answer of -1
// becomes (toff_t)-1, libtiff's own failure value.
template <class Stream>
toff_t SeekStream(thandle_t handle, toff_t offset, int whence) {
  if (handle == nullptr) return static_cast<toff_t>(-1);
  const int64_t signedOffset = static_cast<int64_t>(offset);
  if (signedOffset < LONG_MIN || signedOffset > LONG_MAX) return static_cast<toff_t>(-1);
  const long result = static_cast<Stream*>(handle)->Seek(static_cast<long>(signedOffset), SeekOrigin(whence));
  return result < 0 ? static_cast<toff_t>(-1) : static_cast<toff_t>(result);
}

long ClampCount(tmsize_t size) { return size > LONG_MAX ? LONG_MAX : static_cast<long>(size); }

}  // namespace

tmsize_t TiffReadProc(thandle_t handle, void* buffer, tmsize_t size) {
  if (handle == nullptr || size < 0) return 0;
  // libtiff takes a short answer for the end of the file, while a stream may
  // hand out less than it was asked for and more on the next call: read on
  // until the request is met or the stream has no more.
  QZCIStream* stream = static_cast<QZCIStream*>(handle);
  const long wanted = ClampCount(size);
  long got = 0;
  while (got < wanted) {
    const long n = stream->Read(static_cast<unsigned char*>(buffer) + got, wanted - got);
    if (n <= 0) return got > 0 ? got : n;
    got += n > wanted - got ? wanted - got : n;  // never more than was asked for
  }
  return got;
}

tmsize_t TiffWriteProc(thandle_t handle, void* buffer, tmsize_t size) {
  if (handle == nullptr || size < 0) return 0;
  // The same for writes: a stream that takes part of a block gets the rest.
  QZCOStream* stream = static_cast<QZCOStream*>(handle);
  const long wanted = ClampCount(size);
  long put = 0;
  while (put < wanted) {
    const long n = stream->Write(static_cast<const unsigned char*>(buffer) + put, wanted - put);
    if (n <= 0) return put > 0 ? put : n;
    put += n > wanted - put ? wanted - put : n;
  }
  return put;
}

toff_t TiffSeekInputProc(thandle_t handle, toff_t offset, int whence) {
  return SeekStream<QZCIStream>(handle, offset, whence);
}

toff_t TiffSeekOutputProc(thandle_t handle, toff_t offset, int whence) {
  return SeekStream<QZCOStream>(handle, offset, whence);
}

toff_t TiffSizeProc(thandle_t handle) {
  if (handle == nullptr) return 0;
  const long size = static_cast<QZCIStream*>(handle)->GetSize();
  return size < 0 ? 0 : static_cast<toff_t>(size);
}

int TiffCloseInputProc(thandle_t handle) {
  if (handle != nullptr) static_cast<QZCIStream*>(handle)->Close();
  return 0;
}

int TiffCloseOutputProc(thandle_t handle) {
  if (handle != nullptr) static_cast<QZCOStream*>(handle)->Close();
  return 0;
}

tmsize_t TiffNoReadWriteProc(thandle_t, void*, tmsize_t) { return 0; }
toff_t TiffNoSizeProc(thandle_t) { return 0; }
int TiffNoMapProc(thandle_t, void**, toff_t*) { return 0; }
void TiffNoUnmapProc(thandle_t, void*, toff_t) {}

namespace {

// The block behind one of the library's own memory streams (a memory block
// or a resource, not an application's class derived from them, whose reads
// may differ from its block); null for any other stream.
struct MemoryBlock : QZCMemoryIStream {
  static const unsigned char* Of(QZCIStream* stream) {
    if (typeid(*stream) != typeid(QZCMemoryIStream) && typeid(*stream) != typeid(QZCResourceIStream))
      return nullptr;
    const unsigned char* QZCMemoryIStream::*base = &MemoryBlock::m_base;
    return static_cast<QZCMemoryIStream*>(stream)->*base;
  }
};

// Marks a mapping that points into the stream's own block, which the unmap
// procedure must not free.
std::mutex g_borrowedMutex;
std::vector<const void*> g_borrowed;

}  // namespace

int TiffMapProc(thandle_t handle, void** base, toff_t* size) {
  if (handle == nullptr || base == nullptr || size == nullptr) return 0;
  QZCIStream* stream = static_cast<QZCIStream*>(handle);
  const long total = stream->GetSize();
  // A memory block is read in place, whatever its size.
  if (const unsigned char* block = MemoryBlock::Of(stream)) {
    if (total <= 0) return 0;
    std::lock_guard<std::mutex> lock(g_borrowedMutex);
    g_borrowed.push_back(block);
    *base = const_cast<unsigned char*>(block);
    *size = static_cast<toff_t>(total);
    return 1;
  }
  if (total <= 0 || static_cast<toff_t>(total) > kTiffMapLimit) return 0;
  const long position = stream->Tell();
  if (position < 0 || stream->Seek(0, QZSEEK_BEGIN) != 0) return 0;
  unsigned char* block = static_cast<unsigned char*>(std::malloc(static_cast<size_t>(total)));
  long got = 0;
  while (block != nullptr && got < total) {
    const long n = stream->Read(block + got, total - got);
    if (n <= 0 || n > total - got) break;
    got += n;
  }
  stream->Seek(position, QZSEEK_BEGIN);
  if (block == nullptr || got != total) {
    std::free(block);
    return 0;  // not mapped: libtiff reads through the read procedure
  }
  *base = block;
  *size = static_cast<toff_t>(total);
  return 1;
}

void TiffUnmapProc(thandle_t, void* base, toff_t) {
  {
    std::lock_guard<std::mutex> lock(g_borrowedMutex);
    for (auto it = g_borrowed.begin(); it != g_borrowed.end(); ++it)
      if (*it == base) {
        g_borrowed.erase(it);
        return;
      }
  }
  std::free(base);
}

// ---------------------------------------------------------------------------
// Handlers.

namespace {

// Formats into a buffer of `size` bytes; a text that does not fit is cut.
// Answers false when the format itself fails.
bool FormatInto(char* buffer, size_t size, const char* format, va_list arguments) {
  buffer[0] = 0;
  if (format == nullptr) return false;
  va_list copy;
  va_copy(copy, arguments);
  const int n = std::vsnprintf(buffer, size, format, copy);
  va_end(copy);
  if (n < 0) {
    buffer[0] = 0;
    return false;
  }
  return true;
}

// Drops a UTF-8 sequence that a cut left incomplete at the end of the text,
// so that the strict conversion below does not refuse the whole text.
void DropCutSequence(char* text) {
  size_t length = std::strlen(text);
  size_t start = length;
  while (start > 0 && (static_cast<unsigned char>(text[start - 1]) & 0xC0) == 0x80) --start;
  if (start == 0) return;
  const unsigned char lead = static_cast<unsigned char>(text[start - 1]);
  size_t need = 0;
  if (lead >= 0xF0) need = 4;
  else if (lead >= 0xE0) need = 3;
  else if (lead >= 0xC0) need = 2;
  if (need > 0 && length - (start - 1) < need) text[start - 1] = 0;
}

constexpr int kWideLimit = 256;  // wide characters of the text and of the module, NUL included

// Narrow text to at most kWideLimit - 1 wide characters. The conversion
// refuses malformed text; such a text is converted again with replacement
// characters rather than shown as an empty box.
int ToWide(const char* text, WCHAR* wide) {
  wide[0] = 0;
  if (text == nullptr || text[0] == 0) return 0;
  char narrow[kWideLimit];
  std::snprintf(narrow, sizeof narrow, "%s", text);
  DropCutSequence(narrow);
  const int bytes = static_cast<int>(std::strlen(narrow));
  if (bytes == 0) return 0;
  int n = MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, narrow, bytes, wide, kWideLimit - 1);
  if (n <= 0) n = MultiByteToWideChar(CP_ACP, 0, narrow, bytes, wide, kWideLimit - 1);
  if (n < 0) n = 0;
  wide[n] = 0;
  return n;
}

void ShowMessageBox(const char* module, const char* format, va_list arguments, const char* kind,
                    UINT icon) {
  char message[1024];
  FormatInto(message, sizeof message, format, arguments);
  WCHAR text[kWideLimit];
  const int textLength = ToWide(message, text);

  WCHAR name[kWideLimit];
  ToWide(module != nullptr ? module : QZGetProductInfo().productName, name);
  // "%s Warning" or "%s Error", as a wide format.
  WCHAR captionFormat[16];
  int f = 0;
  captionFormat[f++] = '%';
  captionFormat[f++] = 's';
  captionFormat[f++] = ' ';
  for (const char* k = kind; *k != 0 && f < 15; ++k) captionFormat[f++] = static_cast<WCHAR>(*k);
  captionFormat[f] = 0;
  WCHAR caption[kWideLimit + 16];
  const int captionLength = wsprintfW(caption, captionFormat, name);

  // Caption and text in one block, caption first.
  const SIZE_T units = static_cast<SIZE_T>(captionLength) + 1 + static_cast<SIZE_T>(textLength) + 1;
  WCHAR* block = static_cast<WCHAR*>(LocalAlloc(LMEM_FIXED, units * sizeof(WCHAR)));
  if (block == nullptr) return;
  std::memcpy(block, caption, (static_cast<size_t>(captionLength) + 1) * sizeof(WCHAR));
  WCHAR* boxText = block + captionLength + 1;
  std::memcpy(boxText, text, (static_cast<size_t>(textLength) + 1) * sizeof(WCHAR));
  MessageBoxW(GetFocus(), boxText, block, MB_OK | icon);
  LocalFree(block);
}

thread_local unsigned long t_errorCount = 0;

// Guards libtiff's handler settings, which are plain process-wide values.
std::mutex g_handlerMutex;
bool g_installed = false;
bool g_decoderWarnings = false;

}  // namespace

void TiffWarningHandler(const char* module, const char* format, va_list arguments) {
  char message[256];
  if (FormatInto(message, sizeof message, format, arguments)) {
    // The line break goes in only where it fits.
    const size_t length = std::strlen(message);
    if (length + 1 < sizeof message) {
      message[length] = '\n';
      message[length + 1] = 0;
    }
  }
  char line[256];
  if (module != nullptr)
    std::snprintf(line, sizeof line, "Warning in QZCDecoderTIFF(%s): %s\n", module, message);
  else
    std::snprintf(line, sizeof line, "Warning in QZCDecoderTIFF: %s\n", message);
  // Reported, never thrown: the decode goes on.
  QZCException warning(QZERR_FORMAT, line, -1);
  warning.Report();
}

void TIFFMessageBoxWarningHandler(const char* module, const char* format, va_list arguments) {
  ShowMessageBox(module, format, arguments, "Warning", MB_ICONINFORMATION);
}

void TIFFMessageBoxErrorHandler(const char* module, const char* format, va_list arguments) {
  ++t_errorCount;
  ShowMessageBox(module, format, arguments, "Error", MB_ICONEXCLAMATION);
}

unsigned long QZTiffErrorCount() { return t_errorCount; }

void QZInstallTiffHandlers() {
  std::lock_guard<std::mutex> lock(g_handlerMutex);
  if (g_installed) return;
  g_installed = true;
  TIFFSetErrorHandler(TIFFMessageBoxErrorHandler);
  if (!g_decoderWarnings) TIFFSetWarningHandler(TIFFMessageBoxWarningHandler);
}

void QZUseTiffDecoderWarnings() {
  std::lock_guard<std::mutex> lock(g_handlerMutex);
  g_decoderWarnings = true;
  TIFFSetWarningHandler(TiffWarningHandler);
}
