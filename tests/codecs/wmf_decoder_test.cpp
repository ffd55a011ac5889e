// The Windows metafile decoder on metafiles built here: detection, the
// picture size rules, the white background, 8 or 32 bits by the palette,
// progress and cancellation, and GDI objects released on every path.
#include <gtest/gtest.h>

#include <vector>

#include "QZCImageData.h"
#include "QZStreams.h"
#include "QZWin32.h"
#include "base/QZCException.h"
#include "codecs/EMFCodec.h"
#include "../platform/metafile_TestFiles.h"

namespace pxvtest::wmf {
namespace {

using metafile::Bytes;
using metafile::Emf;
using metafile::Wmf;

LONG Decode(const Bytes& bytes, QZCImageData& image, QZIProgressNotification* progress = nullptr) {
  QZCMemoryIStream stream;
  if (!stream.Open(bytes.data(), static_cast<long>(bytes.size()))) return -1;
  try {
    QZCDecoderEMF::Decode(stream, image, progress);
    return 0;
  } catch (const QZCException& e) {
    image.DeleteObject();
    return e.GetCode();
  }
}

LONG TypeOf(const Bytes& bytes) {
  QZCMemoryIStream stream;
  stream.Open(bytes.data(), static_cast<long>(bytes.size()));
  QZCDecoderEMF decoder;
  return decoder.GetFileType(&stream);
}

TEST(WmfDecoder, Names) {
  QZCDecoderEMF d;
  EXPECT_STREQ(d.GetName(), "EMF");
  EXPECT_STREQ(d.GetDescription(), "Windows Enhanced Meta File");
  EXPECT_STREQ(d.GetExtension(), "emf");
  EXPECT_EQ(d.GetType(), QZCT_DECODER);
  EXPECT_EQ(d.GetFileType(nullptr), -1);
}

TEST(WmfDecoder, Detection) {
  Bytes plain = Wmf().Finish();
  EXPECT_EQ(TypeOf(plain), QZFT_WMF);
  plain[0] = 0;  // a type word of 0 counts too
  EXPECT_EQ(TypeOf(plain), QZFT_WMF);
  plain[0] = 2;  // not 2
  EXPECT_EQ(TypeOf(plain), -1);
  EXPECT_EQ(TypeOf(Emf(4, 4).Finish()), QZFT_EMF);
  EXPECT_EQ(TypeOf(Wmf().Placeable(0, 0, 100, 100, 1440)), QZFT_APM);
  // The placeable key wins over a plain header behind it; cut headers are
  // compared on the bytes there are.
  Bytes head = {0xD7, 0xCD, 0xC6, 0x9A};
  EXPECT_EQ(TypeOf(head), QZFT_APM);
  EXPECT_EQ(TypeOf(Bytes{1, 0, 9, 0}), QZFT_WMF);
  EXPECT_EQ(TypeOf(Bytes{1, 0, 9}), -1);
  EXPECT_EQ(TypeOf(Bytes{'B', 'M', 0, 0, 0, 0}), -1);
}

TEST(WmfDecoder, PictureSizes) {
  struct Case {
    const char* name;
    Bytes file;
    long width, height;
  };
  const std::vector<Case> cases = {
      {"placeable at 1440 units per inch", Wmf().Placeable(0, 0, 1440, 720, 1440), 96, 48},
      {"placeable box not at 0", Wmf().Placeable(-720, 100, 720, 820, 1440), 96, 48},
      {"placeable of no units per inch", Wmf().Placeable(0, 0, 1440, 720, 0), 320, 200},
      {"placeable box upside down", Wmf().Placeable(0, 720, 1440, 0, 1440), 96, 200},
      {"plain: the whole screen", Wmf().Finish(), 1024, 768},
      {"enhanced: its frame on its device", Emf(30, 20).Finish(), 30, 20},
      {"enhanced of an empty frame", Emf(30, 20).Frame(0, 0, 0, 0).Finish(), 320, 200},
      {"enhanced of no millimetres", Emf(30, 20).Device(1000, 1000, 0, 100).Finish(), 320, 200},
      // 42949673 x 100 wraps in 32 bits to 4: the divisor is 4.
      {"enhanced whose millimetres wrap", Emf(30, 20).Device(1000, 1000, 42949673, 100).Finish(), 75000, 20},
      {"enhanced frame of a negative width", Emf(30, 20).Frame(300, 0, 0, 200).Finish(), 320, 20},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QZCImageData image;
    ASSERT_EQ(Decode(c.file, image), 0);
    EXPECT_EQ(image.GetWidth(), c.width);
    EXPECT_EQ(image.GetHeight(), c.height);
  }
}

TEST(WmfDecoder, WhereNothingIsDrawnIsWhite) {
  Emf e(6, 4);
  e.Brush(1, metafile::kRed).Select(1).Select(metafile::kStock | NULL_PEN).Rect(0, 0, 3, 3);
  QZCImageData image;
  ASSERT_EQ(Decode(e.Finish(), image), 0);
  ASSERT_EQ(image.GetBitsPerPixel(), 32);
  for (int y = 0; y < 4; ++y) {
    for (int x = 0; x < 6; ++x) {
      const unsigned char* p = image.GetBits(x, y);
      const bool red = x < 2 && y < 2;  // row 0 is the top of the drawing
      EXPECT_EQ(p[0], red ? 0 : 255) << x << "," << y;
      EXPECT_EQ(p[1], red ? 0 : 255);
      EXPECT_EQ(p[2], 255);
      EXPECT_EQ(p[3], 0);  // no alpha
    }
  }
}

TEST(WmfDecoder, DepthFollowsThePalette) {
  std::vector<PALETTEENTRY> sixteen(16), full(256);
  for (int i = 0; i < 16; ++i) sixteen[i] = PALETTEENTRY{BYTE(i * 16), 0, BYTE(255 - i * 16), BYTE(i == 3 ? 4 : 0)};
  sixteen[15] = PALETTEENTRY{255, 255, 255, 0};
  Emf e(6, 4);
  e.Brush(1, RGB(50, 0, 200)).Select(1).Select(metafile::kStock | NULL_PEN).Rect(0, 0, 3, 3);
  QZCImageData image;
  ASSERT_EQ(Decode(e.Finish(sixteen), image), 0);
  ASSERT_EQ(image.GetBitsPerPixel(), 8);
  const RGBQUAD* table = image.GetBitmapInfo()->bmiColors;
  EXPECT_EQ(table[3].rgbRed, 48);
  EXPECT_EQ(table[3].rgbBlue, 207);
  EXPECT_EQ(table[3].rgbReserved, 4);  // the entry's flags
  EXPECT_EQ(table[16].rgbRed, 0);      // the rest of the table is zero
  EXPECT_EQ(*image.GetBits(0, 0), 3);  // (50, 0, 200) is nearest to (48, 0, 207)
  EXPECT_EQ(*image.GetBits(5, 3), 15); // white
  QZCImageData wide;
  ASSERT_EQ(Decode(e.Finish(full), wide), 0);
  EXPECT_EQ(wide.GetBitsPerPixel(), 32);
  ASSERT_EQ(Decode(e.Finish(), wide), 0);
  EXPECT_EQ(wide.GetBitsPerPixel(), 32);
}

class Recorder : public QZIProgressNotification {
 public:
  explicit Recorder(int cancelAt = -1) : m_cancelAt(cancelAt) {}
  bool OnProgress(int percent) override {
    values.push_back(percent);
    return percent != m_cancelAt;
  }
  std::vector<int> values;

 private:
  int m_cancelAt;
};

TEST(WmfDecoder, ProgressAndCancellation) {
  const Bytes file = Emf(8, 8).Finish();
  Recorder all;
  QZCImageData image;
  ASSERT_EQ(Decode(file, image, &all), 0);
  EXPECT_EQ(all.values, (std::vector<int>{50, 100}));
  for (int at : {50, 100}) {
    Recorder cancel(at);
    const long live = QZGetLiveGdiObjectCount();
    EXPECT_EQ(Decode(file, image, &cancel), QZERR_CANCELLED);
    EXPECT_FALSE(image.IsLoaded());
    EXPECT_EQ(QZGetLiveGdiObjectCount(), live);
  }
}

TEST(WmfDecoder, Refusals) {
  QZCImageData image;
  EXPECT_EQ(Decode(Bytes{'G', 'I', 'F', '8', '9', 'a'}, image), QZERR_FORMAT);
  // A placeable key with nothing after it, and one with no metafile behind.
  EXPECT_EQ(Decode(Bytes{0xD7, 0xCD, 0xC6, 0x9A, 0, 0}, image), QZERR_FORMAT);
  Bytes placeable = Wmf().Placeable(0, 0, 100, 100, 1440);
  placeable[22] = 7;
  EXPECT_EQ(Decode(placeable, image), QZERR_FORMAT);
  // An enhanced header whose record size reaches past the file.
  Bytes emf = Emf(4, 4).Finish();
  metafile::Set32(emf, 4, 4096);
  EXPECT_EQ(Decode(emf, image), QZERR_FORMAT);
  // A frame too large for any picture fails before a bitmap is made.
  EXPECT_EQ(Decode(Emf(4, 4).Frame(0, 0, 2000000000, 2000000000).Device(100000, 100000, 1, 1).Finish(), image),
            QZERR_CREATE);
  QZCDecoderEMF decoder;
  EXPECT_FALSE(decoder.Load(nullptr, &image, nullptr, nullptr));
}

// Every GDI object the load makes goes again, whichever creation fails.
TEST(WmfDecoder, EveryCreationFailureReleasesTheRest) {
  std::vector<PALETTEENTRY> palette(4, PALETTEENTRY{1, 2, 3, 0});
  for (const Bytes& file : {Emf(5, 5).Finish(palette), Wmf().Placeable(0, 0, 10, 10, 96)}) {
    const long live = QZGetLiveGdiObjectCount();
    bool loaded = false;
    for (int skip = 0; skip < 20 && !loaded; ++skip) {
      QZFailGdiObjectAfter(skip);
      QZCImageData image;
      QZCDecoderEMF decoder;
      QZCMemoryIStream stream;
      stream.Open(file.data(), static_cast<long>(file.size()));
      loaded = decoder.Load(&stream, &image, nullptr, nullptr);
      QZFailGdiObjectAfter(-1);
      EXPECT_EQ(QZGetLiveGdiObjectCount(), live) << skip;
      if (!loaded) {
        EXPECT_FALSE(image.IsLoaded());
      }
    }
    EXPECT_TRUE(loaded);
  }
}

}  // namespace
}  // namespace pxvtest::wmf
