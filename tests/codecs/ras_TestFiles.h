// The Sun raster decoder called so that the error of a failure can be seen,
// and a builder for files made by the tests.
#ifndef PXV_TESTS_RAS_TESTFILES_H
#define PXV_TESTS_RAS_TESTFILES_H

#include <cstdint>
#include <vector>

#include "QZCImageData.h"
#include "QZStreams.h"
#include "codecs/RASCodec.h"
#include "base/QZCException.h"

namespace rastest {

typedef std::vector<unsigned char> Bytes;

// Decodes bytes; answers 0 or the error code, and -2 when the data lacks the
// magic (the picture then stays as it was). The image is empty after a
// failure, as Load leaves it.
inline LONG Decode(const Bytes& bytes, QZCImageData& image, QZIProgressNotification* progress = nullptr) {
  QZCMemoryIStream stream;
  if (!stream.Open(bytes.data(), static_cast<long>(bytes.size()))) return -1;
  try {
    return QZCDecoderRAS::Decode(stream, image, progress) ? 0 : -2;
  } catch (const QZCException& e) {
    image.DeleteObject();
    return e.GetCode();
  }
}

inline void Put32(Bytes& b, uint32_t v) {
  for (int k = 3; k >= 0; --k) b.push_back(static_cast<unsigned char>(v >> (8 * k)));
}

// A file: header, map, then the data as given.
inline Bytes Build(uint32_t width, uint32_t height, uint32_t depth, uint32_t type, const Bytes& map,
                   const Bytes& data, uint32_t mapType = 1) {
  Bytes b;
  Put32(b, 0x59A66A95);
  Put32(b, width);
  Put32(b, height);
  Put32(b, depth);
  Put32(b, static_cast<uint32_t>(data.size()));
  Put32(b, type);
  Put32(b, map.empty() ? 0 : mapType);
  Put32(b, static_cast<uint32_t>(map.size()));
  b.insert(b.end(), map.begin(), map.end());
  b.insert(b.end(), data.begin(), data.end());
  return b;
}

}  // namespace rastest

#endif
