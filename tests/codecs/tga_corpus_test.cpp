// Every Targa file of the shared corpus: whether it loads or is refused, with which
// error, and for the files that load, their pixels against an independent
// reader (see CorpusTable.h for how pixels are compared).
#include <gtest/gtest.h>

#include "CorpusTable.h"
#include "QZCImageObject.h"
#include "TestSupport.h"
#include "pcx_TestSupport.h"
#include "tga_TestSupport.h"

namespace {

using pxvtest::CorpusCase;
using pxvtest::Reference;

LONG DecodeTGA(const std::vector<unsigned char>& bytes, QZCImageData& image) {
  return pxvtest::tga::Decode(bytes, image);
}

constexpr Reference IM = Reference::kImageMagick;
constexpr Reference PIL = Reference::kPillow;
constexpr Reference NONE = Reference::kNone;

const std::vector<CorpusCase> kTable = {
    // Colour-mapped (16- and 24-bit maps), grey, and true colour of 16, 24
    // and 32 bits, raw and run-length, with identification fields and
    // TGA 2.0 footers. ImageMagick hands rows over in the file's order (it
    // keeps the corner as an orientation tag), so it serves for the files
    // stored from the top; Pillow for the others.
    {"gimp-200x32_l_tl_raw.tga", 0, IM, nullptr},
    {"gimp-200x32_p_tl_rle.tga", 0, IM, nullptr},
    {"gimp-200x32_rgba_tl_raw.tga", 0, IM, nullptr},
    {"kimg-devarea.tga", 0, IM, nullptr},
    {"kimg-extarea.tga", 0, IM, nullptr},
    {"tv-FLAG_T16.TGA", 0, IM, nullptr},
    {"tv-FLAG_T32.TGA", 0, IM, nullptr},
    {"cbw8.tga", 0, PIL, nullptr},
    {"ccm8.tga", 0, PIL, nullptr},
    {"ctc24.tga", 0, PIL, nullptr},
    {"gimp-200x32_p_bl_raw.tga", 0, PIL, nullptr},
    {"gimp-200x32_rgb_bl_rle.tga", 0, PIL, nullptr},
    {"pillow-p_16.tga", 0, PIL, nullptr},
    {"pillow-tga_id_field.tga", 0, PIL, nullptr},
    {"tv-CTC16.TGA", 0, PIL, nullptr},
    {"tv-CTC32.TGA", 0, PIL, nullptr},
    {"tv-FLAG_B16.TGA", 0, PIL, nullptr},
    {"tv-FLAG_B32.TGA", 0, PIL, nullptr},
    {"ubw8.tga", 0, PIL, nullptr},
    {"ucm8.tga", 0, PIL, nullptr},
    {"utc16.tga", 0, PIL, nullptr},
    {"utc24.tga", 0, PIL, nullptr},
    {"utc32.tga", 0, PIL, nullptr},  // 8 alpha bits, all 0: transparent
    // Right-to-left rows, and grey with alpha (loaded as 32 bits), which
    // ImageMagick misreads.
    {"pillow-rgb32rle_top_right.tga", 0, PIL, nullptr},
    {"gimp-200x32_la_bl_rle.tga", 0, PIL, nullptr},
    {"tm-monochrome16_top_left_rle.tga", 0, PIL, nullptr},

    // Stored expectations, checked against a separate decoder written from
    // the format description.
    pxvtest::Stored("devil-rgb15.tga", 199, 199, 16, "686c2784c6e88fb5",
                    "15 bits: Pillow refuses it, ImageMagick misreads it; agrees with netpbm's tgatoppm"),
    pxvtest::Stored("devil-rgb15rle.tga", 199, 199, 16, "686c2784c6e88fb5",
                    "the same picture as run-length packets"),
    pxvtest::Stored("bad/pillow-cross_scan_line_truncated.tga", 64, 64, 8, "aaba63f184e0e645",
                    "packets end inside the picture: the pixels not reached are 0"),
    pxvtest::Stored("bad/imagers-overfull-image.tga", 10, 1, 32, "225910d99a36bd3e",
                    "a repeat packet whose pixel is cut short: the whole row stays 0"),

    // Refused.
    {"bad/imagers-bad-color-map.tga", QZERR_UNSUPPORTED, NONE, nullptr},      // colour-mapped, 24-bit indices
    {"bad/imagers-flip-zero-height.tga", QZERR_UNSUPPORTED, NONE, nullptr},   // depth 0
    {"bad/imagers-orientation-zero-width.tga", QZERR_UNSUPPORTED, NONE, nullptr},  // no image data
    {"bad/imagers-slice-copy-length.tga", QZERR_FORMAT, NONE, nullptr},       // true colour with a map
};

class TgaCorpus : public ::testing::TestWithParam<CorpusCase> {};

TEST_P(TgaCorpus, EndsAsListed) { pxvtest::CheckCorpusCase("tga", GetParam(), DecodeTGA); }

TEST(TgaCorpusTable, EveryFileHasARow) {
  EXPECT_EQ(pxvtest::FilesWithoutRow("tga", kTable), std::vector<std::string>{});
}

// The Targa test takes no file of another format's folder: metafiles whose
// first bytes fit the other fields have image type 0, which it refuses.
TEST(TgaDetection, NoOtherCorpusFileIsTakenForTarga) {
  QZCDecoderTGA decoder;
  pxvtest::pcx::ExpectNoOtherCorpusFileTaken("tga", decoder);
}

// A Targa file whose identification field is 12 or 40 bytes long starts
// with the byte the BMP test takes for a bare info header's size, and BMP
// is asked first: the image object takes it for BMP and cannot load it.
// The Targa decoder itself reads it.
TEST(TgaDetection, IdentificationFieldsOf12And40BytesAreTakenForBmp) {
  for (size_t idLength : {12u, 40u, 11u}) {
    pxvtest::tga::Fields f;
    f.id = std::string(idLength, 'x');
    const pxvtest::tga::Bytes file = pxvtest::tga::Build(f, {1, 2, 3});
    QZCImageObject object;
    EXPECT_EQ(object.GetFileType(file.data(), static_cast<long>(file.size())), idLength == 11 ? QZFT_TGA : QZFT_BMP)
        << idLength;
    EXPECT_EQ(object.Load(file.data(), static_cast<long>(file.size())), idLength == 11) << idLength;
    QZCImageData image;
    EXPECT_EQ(pxvtest::tga::Decode(file, image), 0) << idLength;
  }
}

INSTANTIATE_TEST_SUITE_P(Files, TgaCorpus, ::testing::ValuesIn(kTable), pxvtest::CorpusCaseName);

}  // namespace
