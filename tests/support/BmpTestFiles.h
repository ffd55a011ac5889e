// Small BMP files made by the tests, a progress recorder, and the decoder
// and encoder called so that the error of a failure can be seen.
#ifndef PXV_TESTS_SUPPORT_BMP_TEST_FILES_H
#define PXV_TESTS_SUPPORT_BMP_TEST_FILES_H

#include <cstdint>
#include <vector>

#include "QZCImageData.h"
#include "QZICodec.h"
#include "QZStreams.h"
#include "codecs/BMPCodec.h"
#include "base/QZCException.h"

namespace pxvtest::bmp {

typedef std::vector<unsigned char> Bytes;

inline void Put16(Bytes& b, unsigned v) {
  b.push_back(static_cast<unsigned char>(v & 0xFF));
  b.push_back(static_cast<unsigned char>((v >> 8) & 0xFF));
}
inline void Put32(Bytes& b, uint32_t v) {
  Put16(b, v & 0xFFFF);
  Put16(b, v >> 16);
}
inline uint32_t Get32(const Bytes& b, size_t at) {
  return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (static_cast<uint32_t>(b[at + 3]) << 24);
}
inline void Set32(Bytes& b, size_t at, uint32_t v) {
  for (int k = 0; k < 4; ++k) b[at + k] = static_cast<unsigned char>(v >> (8 * k));
}

// A BMP file as the fields say, without any checks: tests make broken ones.
struct Fields {
  bool fileHeader = true;
  uint32_t headerSize = 40;  // 12, 40, 64 or anything else
  int32_t width = 1;
  int32_t height = 1;
  unsigned bits = 24;
  uint32_t compression = 0;
  int32_t xPelsPerMeter = 0;
  int32_t yPelsPerMeter = 0;
  uint32_t clrUsed = 0;
  std::vector<uint32_t> table;  // 0x00RRGGBB each; 3 bytes after a 12-byte header
  std::vector<uint32_t> masks;  // written after the info header
  Bytes pixels;                 // as they stand in the file
  int64_t offBits = -1;         // -1: where the pixels start
  int64_t fileSize = -1;        // -1: the real size
};

inline Bytes Build(const Fields& s) {
  Bytes info;
  Put32(info, s.headerSize);
  if (s.headerSize == 12) {
    Put16(info, static_cast<unsigned>(s.width));
    Put16(info, static_cast<unsigned>(s.height));
    Put16(info, 1);
    Put16(info, s.bits);
  } else {
    Put32(info, static_cast<uint32_t>(s.width));
    Put32(info, static_cast<uint32_t>(s.height));
    Put16(info, 1);
    Put16(info, s.bits);
    Put32(info, s.compression);
    Put32(info, 0);
    Put32(info, static_cast<uint32_t>(s.xPelsPerMeter));
    Put32(info, static_cast<uint32_t>(s.yPelsPerMeter));
    Put32(info, s.clrUsed);
    Put32(info, 0);
    while (info.size() < s.headerSize && info.size() < 256) info.push_back(0xEE);
  }
  for (uint32_t c : s.table) {
    info.push_back(static_cast<unsigned char>(c & 0xFF));
    info.push_back(static_cast<unsigned char>((c >> 8) & 0xFF));
    info.push_back(static_cast<unsigned char>((c >> 16) & 0xFF));
    if (s.headerSize != 12) info.push_back(0x77);  // reserved byte: must be dropped
  }
  for (uint32_t m : s.masks) Put32(info, m);

  Bytes file;
  if (s.fileHeader) {
    const size_t start = 14 + info.size();
    file.push_back('B');
    file.push_back('M');
    Put32(file, static_cast<uint32_t>(s.fileSize >= 0 ? s.fileSize : int64_t(start + s.pixels.size())));
    Put32(file, 0);
    Put32(file, static_cast<uint32_t>(s.offBits >= 0 ? s.offBits : int64_t(start)));
  }
  file.insert(file.end(), info.begin(), info.end());
  file.insert(file.end(), s.pixels.begin(), s.pixels.end());
  return file;
}

// The grey ramp 0x000000, 0x010101, ... of n entries.
inline std::vector<uint32_t> Greys(int n) {
  std::vector<uint32_t> t;
  for (int i = 0; i < n; ++i) t.push_back(0x010101u * static_cast<uint32_t>(i & 0xFF));
  return t;
}

// Decodes bytes; answers 0 or the error code. The image is empty after a
// failure, as Load leaves it.
inline LONG Decode(const Bytes& bytes, QZCImageData& image, QZIProgressNotification* progress = nullptr) {
  QZCMemoryIStream stream;
  if (!stream.Open(bytes.data(), static_cast<long>(bytes.size()))) return -1;
  try {
    QZCDecoderBMP::Decode(stream, image, progress);
    return 0;
  } catch (const QZCException& e) {
    image.DeleteObject();
    return e.GetCode();
  }
}

inline LONG Encode(QZCOStream& stream, QZCImageData& image, bool rle,
                   QZIProgressNotification* progress = nullptr) {
  try {
    QZCEncoderBMP::Encode(stream, image, progress, rle);
    return 0;
  } catch (const QZCException& e) {
    return e.GetCode();
  }
}

// Indices of one row of an indexed picture.
inline std::vector<int> RowIndices(QZCImageData& image, int y) {
  std::vector<int> out;
  for (int x = 0; x < image.GetWidth(); ++x) out.push_back(image.GetIndexFromPixel(x, y));
  return out;
}

}  // namespace pxvtest::bmp

#endif
