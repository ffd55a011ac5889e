// The first bytes of a stream, for a decoder's GetFileType. Detection asks
// every decoder in turn, so a stream that cannot seek or read is simply not
// this decoder's type: nothing here raises.
#ifndef PXV_CODECS_COMMON_SIGNATURE_H
#define PXV_CODECS_COMMON_SIGNATURE_H

#include <cstring>

#include "QZStreams.h"

namespace pxv::codec {

// Seeks the stream to 0 and reads up to n bytes into buffer; answers how many
// arrived (0 for a null stream or buffer, a failed seek or read). The bytes
// past the count are zero, never left as they were.
inline long ReadSignature(QZCIStream* stream, void* buffer, long n) noexcept {
  if (buffer == nullptr || n <= 0) return 0;
  std::memset(buffer, 0, static_cast<size_t>(n));
  if (stream == nullptr) return 0;
  try {
    if (stream->Seek(0, QZSEEK_BEGIN) == -1) return 0;
    const long got = stream->Read(buffer, n);
    if (got <= 0) {
      std::memset(buffer, 0, static_cast<size_t>(n));
      return 0;
    }
    return got < n ? got : n;
  } catch (...) {
    return 0;
  }
}

}  // namespace pxv::codec

#endif
