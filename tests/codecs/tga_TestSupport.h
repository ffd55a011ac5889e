// Helpers of the Targa tests: files built field by field (tests make broken
// ones), and the decoder and encoder called so that the error of a failure
// can be seen.
#ifndef PXV_TESTS_TGA_TESTSUPPORT_H
#define PXV_TESTS_TGA_TESTSUPPORT_H

#include <cstdint>
#include <string>
#include <vector>

#include "QZCImageData.h"
#include "QZStreams.h"
#include "VectorOStream.h"
#include "codecs/TGACodec.h"
#include "base/QZCException.h"

namespace pxvtest {
namespace tga {

typedef std::vector<unsigned char> Bytes;

struct Fields {
  std::string id;
  int mapType = 0;
  int imageType = 2;
  int mapFirst = 0;
  int mapLength = 0;
  int mapEntryBits = 0;
  int width = 1;
  int height = 1;
  int depth = 24;
  int descriptor = 0;
  Bytes map;  // as it stands in the file
};

inline void Put16(Bytes& b, int v) {
  b.push_back(static_cast<unsigned char>(v & 0xFF));
  b.push_back(static_cast<unsigned char>((v >> 8) & 0xFF));
}

// The header, the identification field, the map, then the data.
inline Bytes Build(const Fields& f, const Bytes& data = Bytes()) {
  Bytes b;
  b.push_back(static_cast<unsigned char>(f.id.size()));
  b.push_back(static_cast<unsigned char>(f.mapType));
  b.push_back(static_cast<unsigned char>(f.imageType));
  Put16(b, f.mapFirst);
  Put16(b, f.mapLength);
  b.push_back(static_cast<unsigned char>(f.mapEntryBits));
  Put16(b, 0);
  Put16(b, 0);
  Put16(b, f.width);
  Put16(b, f.height);
  b.push_back(static_cast<unsigned char>(f.depth));
  b.push_back(static_cast<unsigned char>(f.descriptor));
  b.insert(b.end(), f.id.begin(), f.id.end());
  b.insert(b.end(), f.map.begin(), f.map.end());
  b.insert(b.end(), data.begin(), data.end());
  return b;
}

// The decoder's answer: 0, or the error its load ends with (the image is
// then emptied, as Load does); text receives the failure's message.
inline LONG Decode(const Bytes& bytes, QZCImageData& image, QZIProgressNotification* progress = nullptr,
                   std::string* text = nullptr) {
  QZCMemoryIStream stream;
  if (!stream.Open(bytes.data(), static_cast<long>(bytes.size()))) return -1;
  try {
    QZCDecoderTGA::Decode(stream, image, progress);
    return 0;
  } catch (const QZCException& e) {
    image.DeleteObject();
    if (text != nullptr) {
      text->clear();
      for (const WCHAR* w = e.GetMessage(); w != nullptr && *w != 0; ++w) text->push_back(static_cast<char>(*w));
    }
    return e.GetCode();
  }
}

// The encoder's answer: 0 with the file in out, or the error of the save.
inline LONG Encode(QZCImageData& image, Bytes& out, bool rle, QZIProgressNotification* progress = nullptr) {
  pxvtest::VectorOStream stream;
  try {
    QZCEncoderTGA::Encode(stream, image, progress, rle);
  } catch (const QZCException& e) {
    return e.GetCode();
  }
  out = stream.Data();
  return 0;
}

}  // namespace tga
}  // namespace pxvtest

#endif
