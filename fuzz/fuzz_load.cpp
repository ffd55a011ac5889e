// Fuzz target for the load road: an arbitrary memory block goes through
// QZCImageObject::Load with every registered decoder; a picture that loads
// must be whole (every pixel is read) and is saved to memory with one encoder
// chosen from the input, and that output is loaded again.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "QZCImageObject.h"
#include "TiffSize.h"

namespace {

// An output stream of the target's own, into memory.
class MemoryOStream : public QZCOStream {
 public:
  long Seek(long offset, long origin) override {
    if (!m_open) return -1;
    long from;
    switch (origin) {
      case QZSEEK_BEGIN: from = 0; break;
      case QZSEEK_CURRENT: from = m_position; break;
      case QZSEEK_END: from = static_cast<long>(m_data.size()); break;
      default: return -1;
    }
    long target;
    if (__builtin_add_overflow(from, offset, &target) || target < 0 || target > kLimit) return -1;
    m_position = target;
    return m_position;
  }
  bool IsOpen() override { return m_open; }
  void Close() override { m_open = false; }
  long Write(const void* data, long count) override {
    if (!m_open || count < 0 || count > kLimit - m_position) return -1;
    if (count == 0) return 0;
    if (data == nullptr) return -1;
    const size_t end = static_cast<size_t>(m_position + count);
    if (m_data.size() < end) m_data.resize(end);
    std::memcpy(m_data.data() + m_position, data, static_cast<size_t>(count));
    m_position += count;
    return count;
  }
  const std::vector<unsigned char>& Data() const { return m_data; }

 private:
  static constexpr long kLimit = 1L << 28;
  std::vector<unsigned char> m_data;
  long m_position = 0;
  bool m_open = true;
};

// Checks the promise that values stay within 0 to 101, and cancels after a
// number of calls when the input asks for it, to reach the cleanup paths.
class CheckingProgress : public QZIProgressNotification {
 public:
  explicit CheckingProgress(int cancelAfter) : m_cancelAfter(cancelAfter) {}
  bool OnProgress(int percent) override {
    if (percent < 0 || percent > 101) std::abort();
    ++m_calls;
    return m_cancelAfter == 0 || m_calls < m_cancelAfter;
  }

 private:
  int m_cancelAfter;
  int m_calls = 0;
};

// The file-type ids that have an encoder among the built-in codecs.
const LONG kEncoderIds[] = {QZFT_BMP, QZFT_GIF, QZFT_JPEG, QZFT_JP2, QZFT_PCX, QZFT_PNG, QZFT_TGA,
                            QZFT_MNG, QZFT_TIFF, QZFT_PGM, QZFT_PPM, QZFT_PBM, QZFT_CUT};

volatile unsigned g_sink;

// The fuzzer's own limit, not the library's: a JPEG is decoded at the size
// its frame header states however little data follows (a cut file loads
// whole), and progressive files hold a coefficient buffer for the whole
// picture besides, so a few hundred bytes can ask for gigabytes and seconds.
// Such inputs teach the fuzzer nothing; they are skipped before loading.
constexpr uint64_t kMaxJpegPixels = 1u << 24;

bool IsOversizedJpeg(const uint8_t* data, size_t size) {
  if (size < 4 || data[0] != 0xFF || data[1] != 0xD8) return false;
  size_t at = 2;
  while (at + 9 <= size) {
    if (data[at] != 0xFF) {
      ++at;
      continue;
    }
    const uint8_t marker = data[at + 1];
    // Start of frame: every SOFn but DHT (C4), JPG (C8) and DAC (CC).
    if (marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC) {
      const uint64_t height = (uint64_t{data[at + 5]} << 8) | data[at + 6];
      const uint64_t width = (uint64_t{data[at + 7]} << 8) | data[at + 8];
      if (width * height > kMaxJpegPixels) return true;
      at += 2;
      continue;
    }
    ++at;
  }
  return false;
}

void CheckPicture(QZCImageData& image) {
  if (!image.IsLoaded()) std::abort();
  const long width = image.GetWidth(), height = image.GetHeight();
  const long stride = image.GetBytesPerLine();
  if (width < 1 || height < 1 || stride < 1) std::abort();
  if (image.GetImageSize() != stride * height) std::abort();
  const unsigned char* bits = image.GetBits();
  if (bits == nullptr) std::abort();
  // Every byte of ordinary pictures is read. A huge one (a few bytes of RLE
  // may ask for two gigabytes of blank rows) is read at both ends only: the
  // block is the library's own allocation, and paging it all in would only
  // turn the run into a timeout.
  const long total = stride * height;
  const long window = 1L << 20;
  unsigned sum = 0;
  if (total <= (1L << 26)) {
    for (long i = 0; i < total; ++i) sum = sum * 31 + bits[i];
  } else {
    for (long i = 0; i < window; ++i) sum = sum * 31 + bits[i] + bits[total - 1 - i];
  }
  g_sink = sum;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0 || size > (1u << 26)) return 0;
  if (IsOversizedJpeg(data, size) || IsOversizedTiff(data, size)) return 0;
  // TIFF errors show message boxes, which here would only fill the log.
  QZSetMessageBoxSink([](HWND, LPCWSTR, LPCWSTR, UINT, void*) { return IDOK; }, nullptr);
  const unsigned char last = data[size - 1];
  CheckingProgress progress((last & 0xE0) == 0xE0 ? (last & 0x1F) + 1 : 0);

  QZCImageObject object;
  object.SetProgressNotification(&progress);
  const LONG type = object.GetFileType(data, static_cast<long>(size));
  const bool loaded = object.Load(data, static_cast<long>(size), nullptr);
  if (loaded && type == -1) std::abort();  // nothing recognised it, yet it loaded
  if (!loaded) return 0;
  CheckPicture(object.GetObjectData());

  // Saving large pictures only costs time.
  if (object.GetObjectData().GetImageSize() > (1L << 22)) return 0;
  const LONG encoder = kEncoderIds[data[0] % (sizeof kEncoderIds / sizeof kEncoderIds[0])];
  MemoryOStream out;
  if (object.Save(&out, encoder, nullptr) && !out.Data().empty()) {
    QZCImageObject again;
    if (again.Load(out.Data().data(), static_cast<long>(out.Data().size()), nullptr))
      CheckPicture(again.GetObjectData());
  }
  return 0;
}
