// Every MNG and JNG of the shared corpus: whether it loads or is refused,
// with which error, and what the first frame holds. Single-image files are
// compared with ImageMagick's decode; animations and files that libmng
// shows otherwise than other readers (composed frames, gamma) carry stored
// pixels, checked once by eye and, where ImageMagick's first frame agreed
// when they were stored, against it.
#include <gtest/gtest.h>

#include "CorpusTable.h"
#include "MngTestSupport.h"
#include "QZCImageObject.h"
#include "TestSupport.h"

namespace {

using pxvtest::CorpusCase;
using pxvtest::Reference;
using pxvtest::Stored;

LONG DecodeMNG(const std::vector<unsigned char>& bytes, QZCImageData& image) {
  return pxvtest::mng::Decode(bytes, image);
}

constexpr Reference IM = Reference::kImageMagick;
constexpr Reference NONE = Reference::kNone;

constexpr const char* kComposed =
    "animation: libmng's first frame is everything drawn before the first delay, which other readers show "
    "as separate frames";
constexpr const char* kComposedSameAsIM =
    "animation whose first frame ImageMagick showed alike when stored; readers differ on later versions' "
    "composition";
constexpr const char* kLaidOut =
    "several images placed side by side in one frame; ImageMagick shows the first image alone";

const std::vector<CorpusCase> kTable = {
    // One image: the canvas is the picture, against ImageMagick.
    {"DUTCH2.mng", 0, IM, nullptr},
    {"im-peacock.jng", 0, IM, nullptr},
    {"im-peacock-gray.jng", 0, IM, nullptr},
    Stored("gm-peacock.jng", 100, 75, 32, "aefeba4027a7daa7",
           "libmng applies the file's gAMA (0.45455) and cHRM chunks, which ImageMagick leaves alone: up to 8 "
           "levels from its decode"),
    Stored("im-basn6a08-alpha.jng", 32, 32, 32, "7df1d539898c8afa",
           "libmng applies the file's gAMA of 1.0 (colours brightened for the display), which ImageMagick leaves "
           "alone; the alpha is the same"),
    // MNGsuite layouts and animations.
    Stored("DUTCH1.mng", 160, 120, 32, "1ffd6234b8b3517d", kComposed),
    Stored("Delta-gray1.mng", 192, 136, 32, "e600693d4b6626c5", kComposed),
    Stored("Delta-rgb-a8b.mng", 352, 264, 32, "1feafc827226dd65", kComposed),
    Stored("Delta-rgb8.mng", 96, 136, 32, "6d5f3a1f7ca5f14d", kComposed),
    Stored("I01SCRL.mng", 400, 400, 32, "fdb12339212bae95", kComposed),
    Stored("MNGCOL1.mng", 580, 520, 32, "dfa002fc8473dc5a", kComposed),
    Stored("MNGGAMA1.mng", 580, 150, 32, "c00d21632015933b", kComposed),
    Stored("MNGPAST8a.mng", 190, 120, 32, "592dd2377ead8b43", kComposed),
    Stored("MNGTERM0.mng", 32, 32, 32, "3ddd55462a5efc3c", kComposedSameAsIM),
    Stored("PNGBASxx.mng", 612, 132, 32, "f5d7703808c86cbb", kLaidOut),
    Stored("PNGFxxxx.mng", 424, 92, 32, "7912cd3fd1853b3b", kLaidOut),
    Stored("PNGTBxxx.mng", 532, 92, 32, "fe23f35ec1b822ca", kLaidOut),
    Stored("PROM-BASN-repl.mng", 612, 452, 32, "2a109d5c13c7b810", kComposed),
    Stored("T01SCRL.mng", 300, 40, 32, "d6bb2ecd34fe0126", kComposed),
    Stored("Waves1.mng", 320, 200, 32, "d904bcc834bd943f", kComposed),
    Stored("australia1.mng", 421, 393, 32, "8a6800288ec3645c", kComposed),
    Stored("button1.mng", 32, 32, 32, "2547e60d7e9567d0", kComposed),
    Stored("im-muybridge.mng", 30, 20, 32, "972d200765a990dd", kComposedSameAsIM),
    Stored("qt-animation.mng", 100, 100, 32, "f88c9322f765c645", kComposedSameAsIM),
    Stored("qt-ball.mng", 32, 32, 32, "427df9ec3acdedd5", kComposedSameAsIM),
    Stored("qt-dutch.mng", 352, 264, 32, "9b6528d98d5d7565", kComposed),
    Stored("qt-fire.mng", 30, 60, 32, "ddf11f3fcf8db1e0", kComposedSameAsIM),
    // Cut in its first frame: libmng's "unexpected end of file".
    {"bad/qt-corrupt.mng", MNG_UNEXPECTEDEOF, NONE, nullptr},
};

// The canvas against a reader's decode. Unlike the table's usual
// comparison, alpha is compared as it stands: libmng's canvas holds 255
// where the file is opaque, not the library's 0 for "no alpha". Colours
// under alpha 0 are not compared (the canvas holds the background there).
::testing::AssertionResult SameCanvas(QZCImageData& image, const std::vector<uint16_t>& reference) {
  const std::vector<unsigned char> ours = pxvtest::PixelsRGBA(image);
  if (ours.size() != reference.size())
    return ::testing::AssertionFailure() << "the reader gives " << reference.size() / 4 << " pixels, the picture has "
                                         << ours.size() / 4;
  size_t mismatches = 0;
  for (size_t i = 0; i < ours.size(); i += 4) {
    const unsigned alpha = reference[i + 3] >> 8;
    bool same = ours[i + 3] == alpha;
    for (int k = 0; k < 3 && same && alpha != 0; ++k) same = ours[i + k] == (reference[i + k] >> 8);
    if (!same) ++mismatches;
  }
  if (mismatches == 0) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << mismatches << " pixels differ";
}

class MngCorpus : public ::testing::TestWithParam<CorpusCase> {};

TEST_P(MngCorpus, EndsAsListed) {
  const CorpusCase& c = GetParam();
  if (c.reference != IM) {
    pxvtest::CheckCorpusCase("mng", c, DecodeMNG);
    return;
  }
  const std::string path = pxvtest::FindCorpusFile("mng", c.file);
  if (path.empty()) GTEST_SKIP() << c.file << " is not in the corpus (set PXV_CORPUS)";
  std::vector<unsigned char> bytes;
  ASSERT_TRUE(pxvtest::ReadFile(path, bytes));
  QZCImageData image;
  ASSERT_EQ(DecodeMNG(bytes, image), 0) << path;
  EXPECT_EQ(image.GetBitsPerPixel(), 32);
  std::vector<uint16_t> reference;
  std::string why;
  if (pxvtest::ReaderRGBA16(c.reference, path + "[0]", reference, why) != pxvtest::ReaderResult::kOk)
    PXV_REFERENCE_UNAVAILABLE(why);
  EXPECT_TRUE(SameCanvas(image, reference)) << path;
}

// Detection, decoder and image object end the same way: the same pixels
// for files that load; false and an empty picture for the others, even over
// a picture that was there before.
TEST_P(MngCorpus, ImageObjectAgrees) {
  const CorpusCase& c = GetParam();
  const std::string path = pxvtest::FindCorpusFile("mng", c.file);
  if (path.empty()) GTEST_SKIP() << c.file << " not found";
  std::vector<unsigned char> bytes;
  ASSERT_TRUE(pxvtest::ReadFile(path, bytes));

  QZCImageObject object;
  EXPECT_EQ(object.GetFileType(bytes.data(), static_cast<long>(bytes.size())), QZFT_MNG);
  ASSERT_TRUE(object.GetObjectData().Create(3, 3, 24));
  const bool loaded = object.Load(bytes.data(), static_cast<long>(bytes.size()));
  EXPECT_EQ(loaded, c.error == 0);
  if (!loaded) {
    EXPECT_FALSE(object.GetObjectData().IsLoaded());
    return;
  }
  QZCImageData direct;
  ASSERT_EQ(DecodeMNG(bytes, direct), 0);
  EXPECT_EQ(pxvtest::PixelsRGBA(direct), pxvtest::PixelsRGBA(object.GetObjectData()));
}

INSTANTIATE_TEST_SUITE_P(Files, MngCorpus, ::testing::ValuesIn(kTable), pxvtest::CorpusCaseName);

TEST(MngCorpusTable, ListsEveryFileOfTheFolder) {
  EXPECT_EQ(pxvtest::FilesWithoutRow("mng", kTable), std::vector<std::string>());
}

}  // namespace
