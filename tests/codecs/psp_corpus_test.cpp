// Every Paint Shop Pro file of the shared corpus: recognised or not, loaded
// or refused with its error, and the pixels of those that load against the
// reference renderings in psp/ref (made by another reader, which composites
// with its own rounding: compared within a small tolerance), or against
// stored expectations where the corpus has no rendering.
#include <gtest/gtest.h>

#include <cstdlib>

#include "CorpusTable.h"
#include "QZCImageObject.h"
#include "TestSupport.h"
#include "psp_TestFiles.h"

namespace {

using pxvtest::CorpusCase;
using pxvtest::Reference;

// The decoder as the image object reaches it: files that the signature test
// does not recognise answer -1.
LONG DetectAndDecode(const std::vector<unsigned char>& bytes, QZCImageData& image) {
  if (psptest::FileType(bytes) != QZFT_PSP) return -1;
  return psptest::Decode(bytes, image);
}

struct RefRow {
  const char* file;
  const char* reference;  // under psp/ref
  long dx;                // the reference's column 0 is our column dx
  const char* why;
};

// The references hold the flattened picture; psp_scan notes that its
// compositing is off by one in places.
constexpr int kTolerance = 2;

const std::vector<RefRow> kRefRows = {
    {"pspscan-00_multi_colors.pspimage", "pspscan-00_multi_colors.pspimage.png", 0,
     "major version 8, uncompressed channels"},
    {"pspscan-10_rle_comp.pspimage", "pspscan-00_multi_colors.pspimage.png", 0,
     "the same picture with run-length channels"},
    {"pspscan-11_version_six.pspimage", "pspscan-00_multi_colors.pspimage.png", 0,
     "the same picture in a file of major version 4"},
    {"pspscan-05_fubar_red.pspimage", "pspscan-05_fubar_red.pspimage.png", 16,
     "the layer's saved rectangle is 1040 wide and starts 16 pixels left of the canvas"},
};

const std::vector<CorpusCase> kRows = {
    // Major version 3 (14-byte block headers): not recognised.
    {"PSP_LZ77.psp", -1, Reference::kNone, nullptr},
    {"PSP_RLE.psp", -1, Reference::kNone, nullptr},
    {"PSP_Uncompressed.psp", -1, Reference::kNone, nullptr},
    // More than one layer.
    {"pspscan-01_quadrants.pspimage", QZERR_UNSUPPORTED, Reference::kNone, nullptr},
    {"pspscan-02_layered.pspimage", QZERR_UNSUPPORTED, Reference::kNone, nullptr},
    {"pspscan-03_ship.pspimage", QZERR_UNSUPPORTED, Reference::kNone, nullptr},
    {"pspscan-04_hex_mask.pspimage", QZERR_UNSUPPORTED, Reference::kNone, nullptr},
    {"pspscan-06_game_hex.pspimage", QZERR_UNSUPPORTED, Reference::kNone, nullptr},
    {"pspscan-256_layers_04.psp", QZERR_UNSUPPORTED, Reference::kNone, nullptr},
    {"pspscan-hex_02.pspimage", QZERR_UNSUPPORTED, Reference::kNone, nullptr},
    {"pspscan-hex_03.pspimage", QZERR_UNSUPPORTED, Reference::kNone, nullptr},
    {"pspscan-hexagons.pspimage", QZERR_UNSUPPORTED, Reference::kNone, nullptr},
    {"pspscan-multi_shapes.pspimage", QZERR_UNSUPPORTED, Reference::kNone, nullptr},
    {"pspscan-sample_square.pspimage", QZERR_UNSUPPORTED, Reference::kNone, nullptr},
    // One layer with a transparency mask as its fourth channel, which is not
    // read. Checked by hand once: a checkerboard of 16-pixel squares, white
    // and (128, 128, 255), as the file's own JPEG composite shows it (within
    // that JPEG's error).
    pxvtest::Stored("pspscan-Image3.pspimage", 64, 64, 24, "7aae25637246e645",
                    "no rendering in the corpus; checked by hand against the file's JPEG composite"),
};

class PspReferenceCorpus : public ::testing::TestWithParam<RefRow> {};

TEST_P(PspReferenceCorpus, MatchesTheRendering) {
  const RefRow& row = GetParam();
  const std::string path = pxvtest::FindCorpusFile("psp", row.file);
  const std::string ref = pxvtest::FindCorpusFile("psp", std::string("ref/") + row.reference);
  if (path.empty() || ref.empty()) GTEST_SKIP() << row.file << " or its rendering is not in the corpus (set PXV_CORPUS)";
  psptest::Bytes bytes;
  ASSERT_TRUE(pxvtest::ReadFile(path, bytes));
  QZCImageData image;
  ASSERT_EQ(DetectAndDecode(bytes, image), 0) << row.why;
  ASSERT_EQ(image.GetBitsPerPixel(), 24);

  std::vector<uint16_t> rgba;
  std::string why;
  switch (pxvtest::ReaderRGBA16(Reference::kPillow, ref, rgba, why)) {
    case pxvtest::ReaderResult::kOk: break;
    case pxvtest::ReaderResult::kMissing: PXV_REFERENCE_UNAVAILABLE(why);
    default: FAIL() << why;
  }
  const long height = image.GetHeight();
  const long width = static_cast<long>(rgba.size() / 4 / static_cast<size_t>(height));
  ASSERT_EQ(rgba.size(), static_cast<size_t>(width * height * 4)) << "the rendering's height is the picture's";
  ASSERT_EQ(image.GetWidth(), width + row.dx);
  long bad = 0, worst = 0;
  for (long y = 0; y < height; ++y)
    for (long x = 0; x < width; ++x) {
      const DWORD c = image.GetColorFromPixel(static_cast<int>(x + row.dx), static_cast<int>(y));
      for (int k = 0; k < 3; ++k) {
        const int d = std::abs(static_cast<int>((c >> (8 * k)) & 0xFF) - (rgba[(y * width + x) * 4 + k] >> 8));
        if (d > worst) worst = d;
        if (d > kTolerance) ++bad;
      }
    }
  EXPECT_EQ(bad, 0) << row.why << ": largest difference " << worst;
}

INSTANTIATE_TEST_SUITE_P(Files, PspReferenceCorpus, ::testing::ValuesIn(kRefRows),
                         [](const ::testing::TestParamInfo<RefRow>& i) { return pxvtest::FileTestName(i.param.file); });

class PspCorpus : public ::testing::TestWithParam<CorpusCase> {};

TEST_P(PspCorpus, LoadsAsRecorded) { pxvtest::CheckCorpusCase("psp", GetParam(), DetectAndDecode); }

INSTANTIATE_TEST_SUITE_P(Files, PspCorpus, ::testing::ValuesIn(kRows), pxvtest::CorpusCaseName);

TEST(PspCorpusFolder, EveryFileHasARow) {
  std::vector<CorpusCase> rows = kRows;
  for (const RefRow& r : kRefRows) rows.push_back(CorpusCase{r.file, 0, Reference::kNone, nullptr});
  const std::vector<std::string> missing = pxvtest::FilesWithoutRow("psp", rows);
  std::string list;
  for (const std::string& m : missing) list += " " + m;
  EXPECT_TRUE(missing.empty()) << "files without a row:" << list;
}

// Through the image object, so that no decoder asked before this one takes
// these files; files of version 3 are nobody's.
TEST(PspCorpusFolder, EveryFileIsDetectedAsPaintShopPro) {
  QZCImageObject object;
  for (const std::string& f : pxvtest::ListCorpusFolder("psp")) {
    psptest::Bytes bytes;
    ASSERT_TRUE(pxvtest::ReadFile(pxvtest::FindCorpusFile("psp", f), bytes)) << f;
    const bool version3 = f.compare(0, 4, "PSP_") == 0;
    EXPECT_EQ(object.GetFileType(bytes.data(), static_cast<long>(bytes.size())), version3 ? -1 : QZFT_PSP) << f;
  }
}

}  // namespace
