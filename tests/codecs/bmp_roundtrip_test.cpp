// Pictures saved as BMP load back identically, and ImageMagick reads the
// saved files as the same pixels.
#include <gtest/gtest.h>

#include <cstring>
#include <random>

#include "CorpusTable.h"
#include "QZCImageObject.h"
#include "TestSupport.h"
#include "VectorOStream.h"
#include "BmpTestFiles.h"

namespace {

using pxvtest::bmp::Bytes;

// The saved file as an independent reader sees it, against the picture.
void ExpectReaderSees(QZCImageData& picture, const Bytes& file, const std::string& what) {
  if (pxvtest::ImageMagick().empty()) return;  // the load-back check stands alone then
  pxvtest::TempDir dir;
  const std::string path = dir.File("saved.bmp");
  ASSERT_TRUE(pxvtest::WriteFile(path, file));
  std::vector<uint16_t> reference;
  std::string why;
  ASSERT_EQ(pxvtest::ReaderRGBA16(pxvtest::Reference::kImageMagick, path, reference, why),
            pxvtest::ReaderResult::kOk)
      << why;
  EXPECT_TRUE(pxvtest::MatchesReader(picture, reference)) << what;
}

// Everything a load gives back: geometry, resolution, colour table, rows.
void ExpectSamePicture(QZCImageData& a, QZCImageData& b, const std::string& what) {
  ASSERT_EQ(a.GetWidth(), b.GetWidth()) << what;
  ASSERT_EQ(a.GetHeight(), b.GetHeight()) << what;
  ASSERT_EQ(a.GetBitsPerPixel(), b.GetBitsPerPixel()) << what;
  EXPECT_EQ(a.GetBitmapInfoHeader()->biXPelsPerMeter, b.GetBitmapInfoHeader()->biXPelsPerMeter) << what;
  EXPECT_EQ(a.GetBitmapInfoHeader()->biYPelsPerMeter, b.GetBitmapInfoHeader()->biYPelsPerMeter) << what;
  if (a.GetColorTableSize() > 0) {
    EXPECT_EQ(0, std::memcmp(a.GetColorTable(), b.GetColorTable(), static_cast<size_t>(a.GetColorTableSize())))
        << what;
  }
  EXPECT_EQ(0, std::memcmp(a.GetBits(), b.GetBits(), static_cast<size_t>(a.GetImageSize()))) << what;
}

// A picture of random runs (so that RLE finds both runs and literals),
// random colours and resolution. Padding bits stay zero, as in every
// picture the library makes.
void FillRandomly(QZCImageData& image, std::mt19937& random, bool opaque) {
  const int bits = image.GetBitsPerPixel();
  for (int i = 0; i < image.GetNumColorEntries(); ++i)
    image.SetColorForIndex(i, static_cast<DWORD>(random() & 0xFFFFFF));
  image.GetBitmapInfoHeader()->biXPelsPerMeter = static_cast<LONG>(random() % 10000);
  image.GetBitmapInfoHeader()->biYPelsPerMeter = static_cast<LONG>(random() % 10000);
  const long rowBytes = (image.GetWidth() * bits + 7) / 8;
  for (int y = 0; y < image.GetHeight(); ++y) {
    unsigned char* row = image.GetBits(0, y);
    for (long x = 0; x < rowBytes;) {
      const long run = 1 + static_cast<long>(random() % (random() % 3 == 0 ? 300 : 3));
      const unsigned char v = static_cast<unsigned char>(random());
      for (long k = 0; k < run && x < rowBytes; ++k) row[x++] = v;
    }
    const unsigned tail = static_cast<unsigned>(image.GetWidth() * bits % 8);
    if (tail != 0) row[rowBytes - 1] &= static_cast<unsigned char>(0xFF00u >> tail);
    if (bits == 32 && opaque)
      for (long x = 3; x < rowBytes; x += 4) row[x] = 0;
  }
}

struct Setting {
  int bits;
  bool rle;
};

class BmpRoundTrip : public ::testing::TestWithParam<Setting> {};

TEST_P(BmpRoundTrip, RandomPictures) {
  const Setting s = GetParam();
  std::mt19937 random(static_cast<unsigned>(s.bits * 2 + s.rle));
  int n = 0;
  for (int width : {1, 2, 3, 5, 31, 32, 33, 127, 301}) {
    const std::string what = std::to_string(s.bits) + " bits, width " + std::to_string(width) + (s.rle ? ", RLE" : "");
    QZCImageData picture;
    ASSERT_TRUE(picture.Create(width, 4, s.bits));
    // 32-bit pictures both with an alpha channel and without (alpha 0).
    FillRandomly(picture, random, ++n % 2 == 0);
    pxvtest::VectorOStream out;
    ASSERT_EQ(pxvtest::bmp::Encode(out, picture, s.rle), 0) << what;
    const Bytes& file = out.Data();
    EXPECT_EQ(pxvtest::bmp::Get32(file, 30), s.rle && (s.bits == 4 || s.bits == 8) ? (s.bits == 4 ? 2u : 1u) : 0u);

    QZCImageData loaded;
    ASSERT_EQ(pxvtest::bmp::Decode(file, loaded), 0) << what;
    ExpectSamePicture(picture, loaded, what);
    ExpectReaderSees(picture, file, what);
  }
}

INSTANTIATE_TEST_SUITE_P(Depths, BmpRoundTrip,
                         ::testing::Values(Setting{1, false}, Setting{4, false}, Setting{4, true}, Setting{8, false},
                                           Setting{8, true}, Setting{16, false}, Setting{24, false},
                                           Setting{32, false}),
                         [](const ::testing::TestParamInfo<Setting>& info) {
                           return std::to_string(info.param.bits) + (info.param.rle ? "BitsRle" : "Bits");
                         });

// Every bmpsuite file that loads, saved again with and without RLE: the
// library reads back its pixels, and so does ImageMagick.
TEST(BmpRoundTripFiles, RealFilesSavedAgain) {
  int saved = 0;
  for (const std::string& name : pxvtest::ListCorpusFolder("bmp")) {
    const std::string path = pxvtest::FindCorpusFile("bmp", name);
    Bytes bytes;
    ASSERT_TRUE(pxvtest::ReadFile(path, bytes));
    QZCImageData picture;
    if (pxvtest::bmp::Decode(bytes, picture) != 0) continue;
    for (bool rle : {false, true}) {
      pxvtest::VectorOStream out;
      ASSERT_EQ(pxvtest::bmp::Encode(out, picture, rle), 0) << name;
      QZCImageData loaded;
      ASSERT_EQ(pxvtest::bmp::Decode(out.Data(), loaded), 0) << name;
      ExpectSamePicture(picture, loaded, name);
      ExpectReaderSees(picture, out.Data(), name + (rle ? " with RLE" : ""));
      ++saved;
    }
  }
  if (saved == 0) GTEST_SKIP() << "no BMP files found";
}

// The application's road: save to a path, load it again.
TEST(BmpRoundTripFiles, ThroughTheImageObject) {
  pxvtest::TempDir dir;
  const std::vector<WCHAR> path = pxvtest::Wide(dir.File("picture.bmp"));
  std::mt19937 random(7);
  QZCImageObject object;
  ASSERT_TRUE(object.GetObjectData().Create(37, 11, 4));
  FillRandomly(object.GetObjectData(), random, true);
  ASSERT_TRUE(object.Save(path.data(), QZFT_BMP));

  QZCImageObject other;
  EXPECT_EQ(other.GetFileType(path.data()), QZFT_BMP);
  ASSERT_TRUE(other.Load(path.data()));
  ExpectSamePicture(object.GetObjectData(), other.GetObjectData(), "through the image object");
}

}  // namespace
