// Every PCX of the shared corpus: whether it loads or is refused, with which
// error, and for the files that load, their pixels against an independent
// reader (see CorpusTable.h for how pixels are compared).
#include <gtest/gtest.h>

#include "CorpusTable.h"
#include "QZCImageObject.h"
#include "TestSupport.h"
#include "pcx_TestSupport.h"

namespace {

using pxvtest::CorpusCase;
using pxvtest::Reference;

LONG DecodePCX(const std::vector<unsigned char>& bytes, QZCImageData& image) {
  return pxvtest::pcx::Decode(bytes, image);
}

constexpr Reference IM = Reference::kImageMagick;
constexpr Reference PIL = Reference::kPillow;
constexpr Reference NONE = Reference::kNone;

const std::vector<CorpusCase> kTable = {
    // 24 and 32 bits (three and four 8-bit planes), 16 colours (four 1-bit
    // planes, header palette) and 256 colours (trailing palette).
    {"devil-rgb24.pcx", 0, IM, nullptr},
    {"devil-rgb4v2.pcx", 0, IM, nullptr},
    {"kimg-16color.pcx", 0, IM, nullptr},
    {"kimg-dice_rgba.pcx", 0, IM, nullptr},  // odd width, alpha from plane 3
    {"kimg-indexed8.pcx", 0, IM, nullptr},
    {"kimg-rgb.pcx", 0, IM, nullptr},
    {"pillow-odd_stride.pcx", 0, IM, nullptr},
    {"pillow-p_4_planes.pcx", 0, IM, nullptr},
    {"tm-rose.pcx", 0, IM, nullptr},
    {"zig-test-bpp24.pcx", 0, IM, nullptr},
    {"zig-test-bpp8.pcx", 0, IM, nullptr},

    // Monochrome: index 0 black and 1 white whatever the header palette
    // holds. ImageMagick takes the header palette; Pillow reads them as the
    // library does.
    {"tm-CGA_BW.PCX", 0, PIL, nullptr},
    {"tm-no-palette-monochrome.pcx", 0, PIL, nullptr},
    {"zig-test-bpp1.pcx", 0, PIL, nullptr},

    // Stored expectations, checked against a separate decoder written from
    // the format description (and, for kimg-mono.pcx, against netpbm's
    // pcxtoppm).
    pxvtest::Stored("kimg-mono.pcx", 581, 400, 1, "61f2efa9f448c1f0",
                    "monochrome: Pillow stops with an overrun, ImageMagick takes the header palette"),
    pxvtest::Stored("kimg-ccbug_463951.pcx", 581, 400, 8, "d99d2982b61dd08c",
                    "the first row is index 255, white in the trailing palette; ImageMagick gives near-white"),
    pxvtest::Stored("pillow-01r_00.pcx", 88, 52, 8, "fb577819e163ac09",
                    "lines of 12 bytes for 88 pixels: the pixels beyond each line are index 0"),
    pxvtest::Stored("bad/pillow-pcx_overrun.pcx", 447, 144, 1, "40329e84744903c5",
                    "52-byte lines for 447 pixels of 1 bit: beyond bit 416 every pixel is index 0 (black)"),

    // Refused: layouts other than 1x1, 4x1, 1x8, 3x8 and 4x8 planes x bits.
    {"kimg-ICONDOC.pcx", QZERR_UNSUPPORTED, NONE, nullptr},  // 3 planes of 1 bit
    {"tm-animals.pcx", QZERR_UNSUPPORTED, NONE, nullptr},    // 3 planes of 1 bit
    {"kimg-indexed4.pcx", QZERR_UNSUPPORTED, NONE, nullptr},  // 1 plane of 4 bits
    {"zig-test-bpp4.pcx", QZERR_UNSUPPORTED, NONE, nullptr},  // 1 plane of 4 bits
    {"tm-CGA_FSD.PCX", QZERR_UNSUPPORTED, NONE, nullptr},     // 1 plane of 2 bits
    {"tm-CGA_RGBI.PCX", QZERR_UNSUPPORTED, NONE, nullptr},
    {"tm-CGA_TST1.PCX", QZERR_UNSUPPORTED, NONE, nullptr},
    {"bad/pillow-ossfuzz-4836216264589312.pcx", QZERR_UNSUPPORTED, NONE, nullptr},  // 2 planes of 1 bit
    {"bad/pillow-pcx_overrun2.pcx", QZERR_UNSUPPORTED, NONE, nullptr},              // 2 planes of 1 bit
};

class PcxCorpus : public ::testing::TestWithParam<CorpusCase> {};

TEST_P(PcxCorpus, EndsAsListed) { pxvtest::CheckCorpusCase("pcx", GetParam(), DecodePCX); }

TEST(PcxCorpusTable, EveryFileHasARow) {
  EXPECT_EQ(pxvtest::FilesWithoutRow("pcx", kTable), std::vector<std::string>{});
}

// The three-byte signature takes no file of another format's folder.
TEST(PcxDetection, NoOtherCorpusFileIsTakenForPcx) {
  QZCDecoderPCX decoder;
  pxvtest::pcx::ExpectNoOtherCorpusFileTaken("pcx", decoder);
}

INSTANTIATE_TEST_SUITE_P(Files, PcxCorpus, ::testing::ValuesIn(kTable), pxvtest::CorpusCaseName);

}  // namespace
