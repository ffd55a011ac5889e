// Every GIF of the shared corpus: whether it loads or is refused, with which
// error, and for the files that load, the first image against Pillow's
// decode of it (colours only: transparent pixels have no alpha in our 8-bit
// picture). Damaged files carry stored expectations.
#include <gtest/gtest.h>

#include "CorpusTable.h"
#include "QZCImageObject.h"
#include "TestSupport.h"
#include "base/QZCException.h"
#include "codecs/GIFCodec.h"

namespace {

using pxvtest::CorpusCase;
using pxvtest::Reference;
using pxvtest::Stored;

LONG DecodeGIF(const std::vector<unsigned char>& bytes, QZCImageData& image) {
  QZCMemoryIStream stream;
  if (!stream.Open(bytes.data(), static_cast<long>(bytes.size()))) return -1;
  try {
    QZCDecoderGIF::Decode(stream, image, nullptr, nullptr);
  } catch (const QZCException& e) {
    image.DeleteObject();
    return e.GetCode();
  }
  return 0;
}

constexpr Reference PIL = Reference::kPillowRGB;
constexpr Reference NONE = Reference::kNone;

const std::vector<CorpusCase> kTable = {
    {"4095-codes.gif", 0, PIL, nullptr},
    {"animation.gif", 0, PIL, nullptr},
    {"comment.gif", 0, PIL, nullptr},
    {"depth1.gif", 0, PIL, nullptr},
    {"depth4.gif", 0, PIL, nullptr},
    {"depth8.gif", 0, PIL, nullptr},
    {"disabled-transparent.gif", 0, PIL, nullptr},
    {"dispose-keep.gif", 0, PIL, nullptr},
    {"dispose-none.gif", 0, PIL, nullptr},
    {"dispose-restore-background.gif", 0, PIL, nullptr},
    {"dispose-restore-previous.gif", 0, PIL, nullptr},
    {"gif87a-animation.gif", 0, PIL, nullptr},
    {"gif87a.gif", 0, PIL, nullptr},
    {"high-color.gif", 0, PIL, nullptr},
    {"hippopotamus.interlaced.gif", 0, PIL, nullptr},
    // Pillow leaves the screen beyond a first image that does not cover it
    // black; the canvas takes the background index (white here).
    Stored("images-combine.gif", 2, 2, 8, "ff5f98271eb6c1e7", "first image red at (0, 0) on the white background; checked by hand"),
    {"interlace.gif", 0, PIL, nullptr},
    {"large-codes.gif", 0, PIL, nullptr},
    {"libtiff-palette-1c-8b.gif", 0, PIL, nullptr},
    {"local-color-table.gif", 0, PIL, nullptr},
    {"loop-infinite.gif", 0, PIL, nullptr},
    {"muybridge.gif", 0, PIL, nullptr},
    {"no-global-color-table.gif", 0, PIL, nullptr},
    {"pillow-dispose_bgnd.gif", 0, PIL, nullptr},
    {"pillow-hopper.gif", 0, PIL, nullptr},
    {"plain-text.gif", 0, PIL, nullptr},
    {"transparent.gif", 0, PIL, nullptr},
    {"unknown-extension.gif", 0, PIL, nullptr},
    {"xmp-data.gif", 0, PIL, nullptr},
    // Its first image passes the logical screen's edge.
    {"image-outside-bg.gif", QZERR_FORMAT, NONE, nullptr},

    Stored("bad/extra-data.gif", 1, 1, 8, "06adfc1f7a948dec", "bytes after the image data are passed over; checked once against Pillow 9.4"),
    Stored("bad/extra-pixels.gif", 1, 1, 8, "06adfc1f7a948dec", "codes beyond the image's pixels are dropped; checked once against Pillow 9.4"),
    Stored("bad/missing-pixels.gif", 2, 2, 8, "0746f5dbffdb337c", "the image data ends early but its block ends; checked once against Pillow 9.4"),
    Stored("bad/no-data.gif", 1, 1, 8, "7e1ef442cd317605", "an image without data: the canvas keeps its background (black); checked by hand"),
    Stored("bad/no-eoi.gif", 1, 1, 8, "06adfc1f7a948dec", "no end-of-information code; checked once against Pillow 9.4"),
    {"bad/hippopotamus.interlaced.truncated.gif", QZERR_FORMAT, NONE, nullptr},  // cut inside the data
    {"bad/invalid-code.gif", QZERR_FORMAT, NONE, nullptr},
    {"bad/invalid-colors.gif", QZERR_FORMAT, NONE, nullptr},
    {"bad/zero-size.gif", QZERR_NO_MEMORY, NONE, nullptr},  // a screen of no pixels
};

class GifCorpus : public ::testing::TestWithParam<CorpusCase> {};

TEST_P(GifCorpus, EndsAsListed) { pxvtest::CheckCorpusCase("gif", GetParam(), DecodeGIF); }

// Detection and the image object give the same picture as the decoder.
TEST_P(GifCorpus, ImageObjectAgrees) {
  const CorpusCase& c = GetParam();
  const std::string path = pxvtest::FindCorpusFile("gif", c.file);
  if (path.empty()) GTEST_SKIP() << c.file << " not found";
  std::vector<unsigned char> bytes;
  ASSERT_TRUE(pxvtest::ReadFile(path, bytes));
  QZCImageObject object;
  EXPECT_EQ(object.GetFileType(bytes.data(), static_cast<long>(bytes.size())), QZFT_GIF);
  const bool loaded = object.Load(bytes.data(), static_cast<long>(bytes.size()));
  EXPECT_EQ(loaded, c.error == 0);
  EXPECT_EQ(object.GetObjectData().IsLoaded(), loaded);
  if (!loaded) return;
  QZCImageData direct;
  ASSERT_EQ(DecodeGIF(bytes, direct), 0);
  EXPECT_EQ(pxvtest::PixelsRGBA(direct), pxvtest::PixelsRGBA(object.GetObjectData()));
}

INSTANTIATE_TEST_SUITE_P(Files, GifCorpus, ::testing::ValuesIn(kTable), pxvtest::CorpusCaseName);

TEST(GifCorpusTable, ListsEveryFileOfTheFolder) {
  EXPECT_EQ(pxvtest::FilesWithoutRow("gif", kTable), std::vector<std::string>());
}

}  // namespace
