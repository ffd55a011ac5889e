// Every Sun raster file of the shared corpus: whether it loads or is
// refused, with which error, and for the files that load, their pixels
// against an independent reader. See CorpusTable.h for how pixels are
// compared.
#include <gtest/gtest.h>

#include "CorpusTable.h"
#include "QZCImageObject.h"
#include "TestSupport.h"
#include "ras_TestFiles.h"

namespace {

using pxvtest::CorpusCase;
using pxvtest::Reference;

// Colours taken from a file's map carry 255 in their reserved byte, which
// the comparison would read as alpha; the readers see such files as opaque,
// so the bytes are cleared before comparing (the decoder tests check them).
LONG DecodeRAS(const std::vector<unsigned char>& bytes, QZCImageData& image) {
  const LONG error = rastest::Decode(bytes, image);
  if (error == 0 && image.GetBitsPerPixel() <= 8) {
    RGBQUAD* table = image.GetColorTable();
    for (int i = 0; i < (1 << image.GetBitsPerPixel()); ++i) table[i].rgbReserved = 0;
  }
  return error;
}

constexpr Reference PIL = Reference::kPillow;
constexpr Reference IM = Reference::kImageMagick;
constexpr Reference NONE = Reference::kNone;

const std::vector<CorpusCase> kTable = {
    // Stored rows.
    {"im-peacock-24.ras", 0, PIL, nullptr},
    {"kimg-rgb-gimp-2.10-1bit.ras", 0, PIL, nullptr},
    {"kimg-rgb-gimp-2.10-gray.ras", 0, PIL, nullptr},
    {"kimg-rgb-gimp-2.10-pal16.ras", 0, PIL, nullptr},  // 16-entry map, the rest grey
    {"kimg-rgb-gimp-2.8.10-standard.ras", 0, PIL, nullptr},
    {"kimg-rgb24.ras", 0, PIL, nullptr},    // type 3: red, green, blue
    {"pillow-hopper.ras", 0, PIL, nullptr}, // type 3
    {"zig-sample-blackwhite.ras", 0, PIL, nullptr},
    // 32 bits with alpha, fourth byte first.
    {"gm-basn6a08-rgba.ras", 0, IM, nullptr},
    {"im-basn6a08-rgba.ras", 0, IM, nullptr},
    // Byte-run data, with runs that go on into the next row.
    // Width 199, rows padded to 16 bits. Pillow reads these rows without
    // their padding byte; ImageMagick swaps red and blue in the 24-bit one
    // and leaves the last row of both black. Checked by eye: each of the
    // four squares has the colour its label names, with no shift between
    // rows; the 8-bit one matches ImageMagick on every other row.
    pxvtest::Stored("devil-rgb24-rle.ras", 199, 199, 24, "c61f70ee930caf15",
                    "Pillow drops the row padding and ImageMagick swaps red and blue; checked by eye"),
    pxvtest::Stored("devil-rgb8-rle.ras", 199, 199, 8, "2fb5d247b5e7928e",
                    "Pillow drops the row padding and ImageMagick blackens the last row; checked by eye, "
                    "equal to ImageMagick on every other row"),
    {"kimg-rle_1bit.ras", 0, PIL, nullptr},
    {"kimg-rle_24bit.ras", 0, PIL, nullptr},
    {"kimg-rle_pal8bit.ras", 0, PIL, nullptr},
    {"pillow-sunraster.im1", 0, PIL, nullptr},
    {"zig-sample-24bit-bgr-rle.ras", 0, PIL, nullptr},

    // Damaged copies: each ends before its header, map or pixels do.
    {"bad/pillow-hopper-trunc-header.ras", QZERR_READ, NONE, nullptr},
    {"bad/kimg-rgb-gimp-2.10-pal16-trunc-map.ras", QZERR_READ, NONE, nullptr},
    {"bad/pillow-hopper-trunc-pixels.ras", QZERR_READ, NONE, nullptr},
    {"bad/pillow-hopper-depth7.ras", QZERR_UNSUPPORTED, NONE, nullptr},
    // A map length of 49 moves the pixels one byte on: the last is missing.
    {"bad/kimg-rgb-gimp-2.10-pal16-maplen49.ras", QZERR_READ, NONE, nullptr},
    // Run-length data that ends inside an escape before the picture is full.
    {"bad/pillow-sunraster-rle-escape-at-end.im1", QZERR_READ, NONE, nullptr},
    {"bad/pillow-sunraster-rle-escape-count-at-end.im1", QZERR_READ, NONE, nullptr},
};

class RasCorpus : public ::testing::TestWithParam<CorpusCase> {};

TEST_P(RasCorpus, LoadsAsRecorded) { pxvtest::CheckCorpusCase("ras", GetParam(), DecodeRAS); }

// Every file, damaged ones included, is detected as a Sun raster.
TEST_P(RasCorpus, IsDetectedAsSunRaster) {
  const std::string path = pxvtest::FindCorpusFile("ras", GetParam().file);
  if (path.empty()) GTEST_SKIP() << GetParam().file << " not found (set PXV_CORPUS)";
  std::vector<unsigned char> bytes;
  ASSERT_TRUE(pxvtest::ReadFile(path, bytes));
  QZCImageObject object;
  EXPECT_EQ(object.GetFileType(bytes.data(), static_cast<long>(bytes.size())), QZFT_RAS);
}

INSTANTIATE_TEST_SUITE_P(Files, RasCorpus, ::testing::ValuesIn(kTable), pxvtest::CorpusCaseName);

TEST(RasCorpus, EveryFileHasARow) {
  if (pxvtest::CorpusDir().empty()) GTEST_SKIP() << "no corpus (set PXV_CORPUS)";
  EXPECT_EQ(pxvtest::FilesWithoutRow("ras", kTable), std::vector<std::string>{});
}

}  // namespace
