// Fuzz target for the load road: an arbitrary memory block goes through
// QZCImageObject::Load with every registered decoder; a picture that loads
// must be whole (every pixel is read) and is saved to memory with one encoder
// chosen from the input, and that output is loaded again.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "FuzzHarness.h"
#include "QZCImageObject.h"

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

// The file-type ids that have an encoder among the built-in codecs.
const LONG kEncoderIds[] = {QZFT_BMP, QZFT_GIF, QZFT_JPEG, QZFT_JP2, QZFT_PCX, QZFT_PNG, QZFT_TGA,
                            QZFT_MNG, QZFT_TIFF, QZFT_PGM, QZFT_PPM, QZFT_PBM, QZFT_CUT};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (pxvfuzz::IsSkipped(data, size)) return 0;
  pxvfuzz::CheckingProgress progress(data, size);

  QZCImageObject object;
  object.SetProgressNotification(&progress);
  const LONG type = object.GetFileType(data, static_cast<long>(size));
  const bool loaded = object.Load(data, static_cast<long>(size), nullptr);
  if (loaded && type == -1) std::abort();  // nothing recognised it, yet it loaded
  if (!loaded) return 0;
  pxvfuzz::CheckPicture(object.GetObjectData());

  // Saving large pictures only costs time.
  if (object.GetObjectData().GetImageSize() > (1L << 22)) return 0;
  const LONG encoder = kEncoderIds[data[0] % (sizeof kEncoderIds / sizeof kEncoderIds[0])];
  MemoryOStream out;
  if (object.Save(&out, encoder, nullptr) && !out.Data().empty()) {
    QZCImageObject again;
    if (again.Load(out.Data().data(), static_cast<long>(out.Data().size()), nullptr))
      pxvfuzz::CheckPicture(again.GetObjectData());
  }
  return 0;
}
