// The PBM, PGM and PPM decoder and encoder called so that the error of a
// failure can be seen, and small helpers for files made by the tests.
#ifndef PXV_TESTS_PNM_TESTFILES_H
#define PXV_TESTS_PNM_TESTFILES_H

#include <string>
#include <vector>

#include "QZCImageData.h"
#include "QZStreams.h"
#include "VectorOStream.h"
#include "codecs/PXMCodec.h"
#include "base/QZCException.h"

namespace pnmtest {

typedef std::vector<unsigned char> Bytes;

inline Bytes FromText(const std::string& text) { return Bytes(text.begin(), text.end()); }

// Decodes bytes; answers 0 or the error code, and -2 when the data has none
// of the six magics (the picture then stays as it was). The image is empty
// after a failure, as Load leaves it.
inline LONG Decode(const Bytes& bytes, QZCImageData& image, QZIProgressNotification* progress = nullptr,
                   QZCDecoderOptions* options = nullptr) {
  QZCMemoryIStream stream;
  if (!stream.Open(bytes.data(), static_cast<long>(bytes.size()))) return -1;
  try {
    return QZCDecoderPXM::Decode(stream, image, progress, options) ? 0 : -2;
  } catch (const QZCException& e) {
    image.DeleteObject();
    return e.GetCode();
  }
}

inline LONG Encode(Bytes& out, QZCImageData& image, int32_t mode, bool raw,
                   QZIProgressNotification* progress = nullptr) {
  pxvtest::VectorOStream stream;
  try {
    QZCEncoderPXM::Encode(stream, image, progress, mode, raw);
    out = stream.Data();
    return 0;
  } catch (const QZCException& e) {
    out = stream.Data();
    return e.GetCode();
  }
}

}  // namespace pnmtest

#endif
