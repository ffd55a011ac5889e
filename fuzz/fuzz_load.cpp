// Fuzz target for the load road: an arbitrary memory block goes through
// QZCImageObject::Load with every registered decoder; a picture that loads
// must be whole (every pixel is read) and is saved to memory with one encoder
// chosen from the input, and that output is loaded again.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "FuzzHarness.h"
#include "QZCImageObject.h"
#include "VectorOStream.h"

namespace {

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
  // Saves are limited to 256 MiB, seeks included.
  pxvtest::VectorOStream out;
  out.failAfterBytes = 1L << 28;
  if (object.Save(&out, encoder, nullptr) && !out.Data().empty()) {
    QZCImageObject again;
    if (again.Load(out.Data().data(), static_cast<long>(out.Data().size()), nullptr))
      pxvfuzz::CheckPicture(again.GetObjectData());
  }
  return 0;
}
