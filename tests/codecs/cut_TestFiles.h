// The CUT decoder and encoder called so that the error of a failure can be
// seen.
#ifndef PXV_TESTS_CUT_TESTFILES_H
#define PXV_TESTS_CUT_TESTFILES_H

#include <vector>

#include "QZCImageData.h"
#include "QZStreams.h"
#include "VectorOStream.h"
#include "codecs/CUTCodec.h"
#include "base/QZCException.h"

namespace cuttest {

typedef std::vector<unsigned char> Bytes;

// Decodes bytes through the decoder itself (whatever the signature test
// says); answers 0 or the error code. The image is empty after a failure,
// as Load leaves it.
inline LONG Decode(const Bytes& bytes, QZCImageData& image, QZIProgressNotification* progress = nullptr) {
  QZCMemoryIStream stream;
  if (!stream.Open(bytes.data(), static_cast<long>(bytes.size()))) return -1;
  try {
    QZCDecoderCUT::Decode(stream, image, progress);
    return 0;
  } catch (const QZCException& e) {
    image.DeleteObject();
    return e.GetCode();
  }
}

inline LONG Encode(Bytes& out, QZCImageData& image, QZIProgressNotification* progress = nullptr) {
  pxvtest::VectorOStream stream;
  try {
    QZCEncoderCUT::Encode(stream, image, progress);
    out = stream.Data();
    return 0;
  } catch (const QZCException& e) {
    out = stream.Data();
    return e.GetCode();
  }
}

}  // namespace cuttest

#endif
