// Helpers of the PCX tests: headers built field by field (tests make broken
// ones), and the decoder and encoder called so that the error of a failure
// can be seen.
#ifndef PXV_TESTS_PCX_TESTSUPPORT_H
#define PXV_TESTS_PCX_TESTSUPPORT_H

#include <dirent.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "CorpusTable.h"
#include "TestSupport.h"

#include "QZCImageData.h"
#include "QZCImageObject.h"
#include "TestCodecs.h"
#include "QZStreams.h"
#include "VectorOStream.h"
#include "codecs/PCXCodec.h"
#include "base/QZCException.h"

namespace pxvtest {
namespace pcx {

typedef std::vector<unsigned char> Bytes;

struct Fields {
  int version = 5;
  int encoding = 1;
  int bitsPerPlane = 8;
  int xmin = 0, ymin = 0, xmax = 0, ymax = 0;
  int xDpi = 0, yDpi = 0;
  std::vector<uint32_t> palette16;  // 0xRRGGBB each, up to 16
  int planes = 1;
  int bytesPerLine = 2;
  int paletteInfo = 1;
};

inline void Put16(Bytes& b, size_t at, int v) {
  b[at] = static_cast<unsigned char>(v & 0xFF);
  b[at + 1] = static_cast<unsigned char>((v >> 8) & 0xFF);
}

// The 128-byte header, then data as it stands.
inline Bytes Build(const Fields& f, const Bytes& data = Bytes()) {
  Bytes b(128, 0);
  b[0] = 0x0A;
  b[1] = static_cast<unsigned char>(f.version);
  b[2] = static_cast<unsigned char>(f.encoding);
  b[3] = static_cast<unsigned char>(f.bitsPerPlane);
  Put16(b, 4, f.xmin);
  Put16(b, 6, f.ymin);
  Put16(b, 8, f.xmax);
  Put16(b, 10, f.ymax);
  Put16(b, 12, f.xDpi);
  Put16(b, 14, f.yDpi);
  for (size_t i = 0; i < f.palette16.size() && i < 16; ++i) {
    b[16 + 3 * i] = static_cast<unsigned char>(f.palette16[i] >> 16);
    b[17 + 3 * i] = static_cast<unsigned char>(f.palette16[i] >> 8);
    b[18 + 3 * i] = static_cast<unsigned char>(f.palette16[i]);
  }
  b[65] = static_cast<unsigned char>(f.planes);
  Put16(b, 66, f.bytesPerLine);
  Put16(b, 68, f.paletteInfo);
  b.insert(b.end(), data.begin(), data.end());
  return b;
}

// The decoder's answer: 0, or the error its load ends with (the image is
// then emptied, as Load does).
inline LONG Decode(const Bytes& bytes, QZCImageData& image, QZIProgressNotification* progress = nullptr) {
  QZCMemoryIStream stream;
  if (!stream.Open(bytes.data(), static_cast<long>(bytes.size()))) return -1;
  try {
    QZCDecoderPCX::Decode(stream, image, progress);
    return 0;
  } catch (const QZCException& e) {
    image.DeleteObject();
    return e.GetCode();
  }
}

// The encoder's answer: 0 with the file in out, or the error of the save.
inline LONG Encode(QZCImageData& image, Bytes& out, QZIProgressNotification* progress = nullptr) {
  pxvtest::VectorOStream stream;
  try {
    QZCEncoderPCX::Encode(stream, image, progress);
  } catch (const QZCException& e) {
    return e.GetCode();
  }
  out = stream.Data();
  return 0;
}

// A saved file as an independent reader sees it, against the picture. A
// missing reader skips the check, and fails it under CI. The Targa tests
// use it too.
inline void ExpectReaderSees(QZCImageData& picture, const Bytes& file, pxvtest::Reference reader,
                             const std::string& what, const char* name = "saved.pcx") {
  pxvtest::TempDir dir;
  const std::string path = dir.File(name);
  ASSERT_TRUE(pxvtest::WriteFile(path, file));
  std::vector<uint16_t> reference;
  std::string why;
  switch (pxvtest::ReaderRGBA16(reader, path, reference, why)) {
    case pxvtest::ReaderResult::kMissing: PXV_REFERENCE_UNAVAILABLE(why);
    case pxvtest::ReaderResult::kFailed: FAIL() << what << ": " << why;
    case pxvtest::ReaderResult::kOk: break;
  }
  EXPECT_TRUE(pxvtest::MatchesReader(picture, reference)) << what << " (" << name << ")";
}

// Detection, for the PCX and Targa tests alike: the decoder's signature
// test answers -1 for every file of the corpus folders of other formats
// (and their bad/ folders), whichever decoders are asked before it.
inline void ExpectNoOtherCorpusFileTaken(const std::string& format, QZIDecoder& decoder) {
  const std::string corpus = pxvtest::CorpusDir();
  DIR* d = corpus.empty() ? nullptr : opendir(corpus.c_str());
  if (d == nullptr) GTEST_SKIP() << "no corpus";
  int files = 0;
  while (dirent* e = readdir(d)) {
    const std::string name = e->d_name;
    if (name == "." || name == ".." || name == format) continue;
    for (const std::string& file : pxvtest::ListCorpusFolder(name)) {
      Bytes bytes;
      QZCMemoryIStream stream;
      if (!pxvtest::ReadFile(pxvtest::FindCorpusFile(name, file), bytes) || bytes.empty() ||
          !stream.Open(bytes.data(), static_cast<long>(bytes.size())))
        continue;
      EXPECT_EQ(decoder.GetFileType(&stream), -1) << name << "/" << file;
      ++files;
    }
  }
  closedir(d);
  EXPECT_GT(files, 0);
}

// For the PCX and Targa tests alike: a stream of the application's own that
// hands out one byte per read loads as the same bytes in memory do.
inline void ExpectOneByteReadsAlike(QZIDecoder& decoder, const Bytes& file) {
  pxvtest::io::AppIStream stream(file);
  stream.chunk = 1;
  QZCMemoryIStream memory;
  ASSERT_TRUE(memory.Open(file.data(), static_cast<long>(file.size())));
  QZCImageData piecewise, whole;
  ASSERT_TRUE(decoder.Load(&stream, &piecewise, nullptr, nullptr));
  ASSERT_TRUE(decoder.Load(&memory, &whole, nullptr, nullptr));
  EXPECT_EQ(pxvtest::PixelsRGBA(piecewise), pxvtest::PixelsRGBA(whole));
}

}  // namespace pcx
}  // namespace pxvtest

#endif
