// Every PBM, PGM and PPM file of the shared corpus: whether it loads or is
// refused, with which error, and for the files that load, their pixels
// against Pillow. See CorpusTable.h for how pixels are compared.
#include <gtest/gtest.h>

#include "CorpusTable.h"
#include "QZCImageObject.h"
#include "TestSupport.h"
#include "pnm_TestFiles.h"

namespace {

using pxvtest::CorpusCase;
using pxvtest::Reference;

LONG DecodePNM(const std::vector<unsigned char>& bytes, QZCImageData& image) {
  return pnmtest::Decode(bytes, image);
}

constexpr Reference PIL = Reference::kPillow;
constexpr Reference NONE = Reference::kNone;

const std::vector<CorpusCase> kTable = {
    // Raw and plain files with maximum 255.
    {"devil-rgb1-b.pbm", 0, PIL, nullptr},
    {"devil-rgb8a.pgm", 0, PIL, nullptr},
    {"hippopotamus.pgm", 0, PIL, nullptr},
    {"libtiff-miniswhite-1c-1b.pbm", 0, PIL, nullptr},
    {"netpbm-peacock-dither.pbm", 0, PIL, nullptr},  // width 100: padding bits in each row's last byte
    {"pillow-hopper_1bit_plain.pbm", 0, PIL, nullptr},  // digits run together
    {"stb-comment.pgm", 0, PIL, nullptr},
    {"tm-circle2.pnm", 0, PIL, nullptr},  // the whole header on the magic's line
    {"tm-colors.ppm", 0, PIL, nullptr},   // free-form white space
    {"tm-j.pbm", 0, PIL, nullptr},
    {"tm-rays2.pnm", 0, PIL, nullptr},  // one-line header with extra white space
    {"zig-pbm_ascii.pbm", 0, PIL, nullptr},
    {"zig-pbm_binary.pbm", 0, PIL, nullptr},
    {"zig-pgm_ascii_grayscale8.pgm", 0, PIL, nullptr},
    {"zig-pgm_binary_grayscale8.pgm", 0, PIL, nullptr},
    {"zig-ppm_ascii_rgb24.ppm", 0, PIL, nullptr},
    {"zig-ppm_binary_rgb24.ppm", 0, PIL, nullptr},

    // Maximum values below 255: samples scaled to 0..255.
    pxvtest::Stored("netpbm-peacock-maxval100-plain.ppm", 100, 75, 24, "4a446ca28d22c504",
                    "Pillow rounds the samples that fall half-way (30 of 100 is 76.5) down; the "
                    "checksum is of samples rounded half up, as a separate model of the file gives them"),
    {"netpbm-peacock-maxval15.ppm", 0, PIL, nullptr},
    {"netpbm-peacock-maxval7-plain.pgm", 0, PIL, nullptr},
    {"tm-feep.pgm", 0, PIL, nullptr},

    // Two-byte samples (maximum above 255) are not read.
    {"netpbm-peacock-maxval1023.pgm", QZERR_UNSUPPORTED, NONE, nullptr},
    {"netpbm-peacock-maxval4095.ppm", QZERR_UNSUPPORTED, NONE, nullptr},
    {"pillow-hopper_16bit.pgm", QZERR_UNSUPPORTED, NONE, nullptr},
    {"pillow-hopper_16bit_plain.pgm", QZERR_UNSUPPORTED, NONE, nullptr},
    {"stb-basi2c16.ppm", QZERR_UNSUPPORTED, NONE, nullptr},
    {"tm-feep16.pgm", QZERR_UNSUPPORTED, NONE, nullptr},
    {"zig-pgm_ascii_grayscale16.pgm", QZERR_UNSUPPORTED, NONE, nullptr},
    {"zig-pgm_binary_grayscale16.pgm", QZERR_UNSUPPORTED, NONE, nullptr},

    // A raw PBM of 10 x 10 whose rows fill their bytes exactly.
    pxvtest::Stored("bad/imagers-issue-794.pbm", 10, 10, 1, "1d996bb3782e7345",
                    "kept among bad files; valid: rows AA 80, 55 40, FF C0, 00 00 checked by hand, and a "
                    "separate model of the file gives the checksum"),
    // "P632 35888888863": width 32, a height no picture can have.
    {"bad/pillow-negative_size.ppm", QZERR_CREATE, NONE, nullptr},
};

class PnmCorpus : public ::testing::TestWithParam<CorpusCase> {};

TEST_P(PnmCorpus, LoadsAsRecorded) { pxvtest::CheckCorpusCase("pnm", GetParam(), DecodePNM); }

// Detection through the image object names the kind the magic says,
// whether or not the file then loads.
TEST_P(PnmCorpus, IsDetectedByItsMagic) {
  const std::string path = pxvtest::FindCorpusFile("pnm", GetParam().file);
  if (path.empty()) GTEST_SKIP() << GetParam().file << " not found (set PXV_CORPUS)";
  std::vector<unsigned char> bytes;
  ASSERT_TRUE(pxvtest::ReadFile(path, bytes));
  ASSERT_GE(bytes.size(), 2u);
  const char kind = static_cast<char>(bytes[1]);
  const LONG expected = (kind == '1' || kind == '4') ? QZFT_PBM : (kind == '2' || kind == '5') ? QZFT_PGM : QZFT_PPM;
  QZCImageObject object;
  EXPECT_EQ(object.GetFileType(bytes.data(), static_cast<long>(bytes.size())), expected);
}

INSTANTIATE_TEST_SUITE_P(Files, PnmCorpus, ::testing::ValuesIn(kTable), pxvtest::CorpusCaseName);

TEST(PnmCorpus, EveryFileHasARow) {
  if (pxvtest::CorpusDir().empty()) GTEST_SKIP() << "no corpus (set PXV_CORPUS)";
  EXPECT_EQ(pxvtest::FilesWithoutRow("pnm", kTable), std::vector<std::string>{});
}

}  // namespace
