// Every JPEG-2000 file of the shared corpus (conformance code streams, JP2
// files from other projects, and damaged files): whether it loads or is
// refused with which error, and for the files that load, their pixels
// against two decoders: ffmpeg's own JPEG-2000 decoder, which shares no code
// with OpenJPEG, and OpenJPEG's opj_decompress. Both readers' samples are
// brought to 8 bits as the decoder promises (the top 8 bits of deeper
// samples, narrower ones spread over 0 to 255).
#include <gtest/gtest.h>

#include "CorpusTable.h"
#include "QZCImageObject.h"
#include "TestSupport.h"
#include "Jp2TestSupport.h"

namespace {

constexpr int kNot = -1;  // the reader is not compared (the row says why)

struct Jp2Case {
  const char* file;
  LONG error;        // 0: loads; otherwise the code of the refusal
  unsigned bits;     // the precision of the file's samples
  int ffmpeg;        // largest difference allowed at 8 bits, or kNot
  int opj;           // the same for opj_decompress
  const char* why;   // the reason for a refusal or a tolerance
  // For damaged files that load: "width x height depth checksum" of the
  // picture (CorpusTable's PixelChecksum), stored once; no reader is asked.
  const char* stored = nullptr;
};

void PrintTo(const Jp2Case& c, std::ostream* os) { *os << c.file; }

// Reversible (5/3) files decode exactly everywhere; the irreversible 9/7
// wavelet is computed in floating point by ffmpeg and in fixed point by
// OpenJPEG, which may differ by one step.
const std::vector<Jp2Case> kTable = {
    {"a1_mono.j2c", 0, 8, 0, 0, ""},
    {"a5_mono.j2c", 0, 8, 0, 0, "four tiles, three layers"},
    {"b1_mono.j2c", 0, 8, 0, 0, "picture offset inside the reference grid"},
    {"d1_colr.j2c", 0, 8, 0, 0, "precincts, PCRL order"},
    {"e1_colr.j2c", 0, 8, 0, 0, "offset and eight tiles"},
    {"p0_01.j2k", 0, 8, 0, 0, ""},
    {"p0_02.j2k", 0, 8, 1, 0, "one component subsampled 2x1: loads at the component's own size; 9/7"},
    {"p0_03.j2k", 0, 4, 0, 0, "4-bit signed samples: moved up by 8, then spread over 0 to 255"},
    {"p0_06.j2k", QZERR_DECOMPRESS, 12, kNot, kNot, "four components of different sizes"},
    {"p0_09.j2k", 0, 8, 1, 0, "9/7"},
    {"p0_10.j2k", 0, 8, kNot, 0,
     "three components subsampled 4x4 alike: loads at their 64x64; ffmpeg paints the 256x256 grid"},
    {"p0_11.j2k", 0, 8, 0, 0, "128x1, no decomposition"},
    {"p0_12.j2k", 0, 8, 0, 0, "3x5"},
    {"p0_13.j2k", QZERR_DECOMPRESS, 8, kNot, kNot, "257 components"},
    {"p0_14.j2k", 0, 8, 0, 0, ""},
    {"p0_16.j2k", 0, 8, 0, 0, ""},
    {"p1_01.j2k", 0, 8, 1, 0, "subsampled 2x1, offset; 9/7"},
    {"p1_04.j2k", 0, 12, 1, 0, "12-bit, 64 tiles; 9/7"},
    {"p1_06.j2k", 0, 8, 1, 0, "12x12 in 16 tiles; 9/7"},
    {"p1_07.j2k", QZERR_DECOMPRESS, 8, kNot, kNot, "two components of different sizes"},
    {"pillow-16bit.cropped.j2k", 0, 16, 0, 0, "16-bit grey: top 8 bits"},
    {"pillow-9bit.j2k", 0, 9, 0, 0, "9-bit grey: top 8 bits"},
    {"vips-Bretagne2_4.j2k", 0, 8, 0, 0, "large offset"},
    {"devil-rgbwcmyk01_YeGeo.jp2", 0, 8, 0, 0, ""},
    {"file3.jp2", QZERR_DECOMPRESS, 8, kNot, kNot, "YCbCr with subsampled chroma"},
    {"file6.jp2", 0, 12, 0, 0, "12-bit grey: top 8 bits"},
    {"file8.jp2", 0, 8, 0, kNot, "grey with an ICC profile, which is not applied (opj_decompress applies it)"},
    {"file9.jp2", 0, 8, 0, 0, "palette: OpenJPEG expands it to red, green and blue"},
    {"pillow-00r1_graya_la.jp2", QZERR_DECOMPRESS, 8, kNot, kNot, "grey subsampled 129x1 beside a full alpha"},
    {"pillow-16bit.cropped.jp2", 0, 16, 0, 0, "16-bit grey: top 8 bits"},
    {"pillow-comment.jp2", 0, 8, 0, 0, "1x1"},
    {"pillow-rgb_trns_ycbc.jp2", 0, 8, 0, 0, "four components: the fourth is alpha"},
    {"pillow-test-card-lossless.jp2", 0, 8, 0, 0, ""},
    {"pillow-test-card-lossy-tiled.jp2", 0, 8, 0, 0, "tiled"},
    {"qt-logo.jp2", 0, 8, 0, 0, ""},
    {"vips-world.jp2", 0, 8, 1, 0, "9/7"},
    {"bad/pillow-crash-4fb02745.j2k", QZERR_DECOMPRESS, 8, kNot, kNot, "components of different sizes"},
    {"bad/pillow-invalid_header_length.jp2", 0, 8, kNot, kNot,
     "the broken length is that of a capture-resolution box inside the resolution box, which is not "
     "read; the code stream is whole: the pixels of pillow-test-card-lossless.jp2, the same file "
     "undamaged (its row compares it with both readers)",
     "640x480 24 3f0a5d92bc58765f"},
    {"bad/pillow-not_enough_data.jp2", QZERR_DECOMPRESS, 8, kNot, kNot, "the box before the code stream is cut"},
    {"bad/pillow-unbound_variable.jp2", QZERR_DECOMPRESS, 8, kNot, kNot, "no image header box, no code stream"},
    {"bad/pillow-zero_height.j2k", QZERR_DECOMPRESS, 16, kNot, kNot, "height 0"},
};

// The channels a reader is asked for: grey, RGB, or RGBA.
int Channels(QZCImageData& image) {
  switch (image.GetBitsPerPixel()) {
    case 24: return 3;
    case 32: return 4;
    default: return 1;
  }
}

class Jp2Corpus : public ::testing::TestWithParam<Jp2Case> {};

std::vector<pxvtest::CorpusCase> AsCorpusCases() {
  std::vector<pxvtest::CorpusCase> rows;
  for (const Jp2Case& c : kTable) rows.push_back({c.file, c.error, pxvtest::Reference::kNone, nullptr});
  return rows;
}

TEST(Jp2CorpusTable, EveryFileHasARow) {
  if (pxvtest::CorpusDir().empty()) GTEST_SKIP() << "no corpus (set PXV_CORPUS)";
  std::vector<std::string> missing = pxvtest::FilesWithoutRow("jp2", AsCorpusCases());
  // The conformance files' licence travels with them.
  missing.erase(std::remove(missing.begin(), missing.end(), "CONFORMANCE-COPYRIGHT.txt"), missing.end());
  EXPECT_TRUE(missing.empty()) << "files without a row, first: " << (missing.empty() ? "" : missing[0]);
}

TEST_P(Jp2Corpus, LoadsOrIsRefused) {
  const Jp2Case& c = GetParam();
  const std::string path = pxvtest::FindCorpusFile("jp2", c.file);
  if (path.empty()) GTEST_SKIP() << c.file << " not in the corpus (set PXV_CORPUS)";
  jp2test::Bytes bytes;
  ASSERT_TRUE(pxvtest::ReadFile(path, bytes));

  // Every file of the folder is recognised as JPEG-2000, also those that fail.
  QZCImageObject object;
  EXPECT_EQ(object.GetFileType(bytes.data(), static_cast<long>(bytes.size())), QZFT_JP2);

  QZCImageData image;
  ASSERT_EQ(jp2test::Decode(bytes, image), c.error) << c.why;
  if (c.error != 0) {
    EXPECT_FALSE(image.IsLoaded());
    // The image object's road ends the same way, with the picture empty.
    EXPECT_FALSE(object.Load(bytes.data(), static_cast<long>(bytes.size()), nullptr));
    EXPECT_FALSE(object.GetObjectData().IsLoaded());
    return;
  }
  ASSERT_TRUE(object.Load(bytes.data(), static_cast<long>(bytes.size()), nullptr));
  EXPECT_EQ(object.GetObjectData().Compare(&image), 0) << "the image object loads the same picture";
  if (c.stored != nullptr) {
    const std::string ours = std::to_string(image.GetWidth()) + "x" + std::to_string(image.GetHeight()) + " " +
                             std::to_string(image.GetBitsPerPixel()) + " " + pxvtest::PixelChecksum(image);
    EXPECT_EQ(ours, c.stored) << c.why;
  }

  std::string why;
  if (c.ffmpeg != kNot) {
    jp2test::Decoded reference;
    if (jp2test::ReadWithFfmpeg(path, image.GetWidth(), image.GetHeight(), c.bits, Channels(image), reference, why)) {
      EXPECT_TRUE(jp2test::MatchesDecoded(image, reference, c.ffmpeg)) << "against ffmpeg: " << c.why;
    } else if (jp2test::Tool("ffmpeg").empty()) {
      PXV_REFERENCE_UNAVAILABLE(why);
    } else {
      ADD_FAILURE() << why;
    }
  }
  if (c.opj != kNot) {
    jp2test::Decoded reference;
    if (jp2test::ReadWithOpjDecompress(path, reference, why)) {
      EXPECT_TRUE(jp2test::MatchesDecoded(image, reference, c.opj)) << "against opj_decompress: " << c.why;
    } else if (jp2test::Tool("opj_decompress").empty()) {
      PXV_REFERENCE_UNAVAILABLE(why);
    } else {
      ADD_FAILURE() << why;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Files, Jp2Corpus, ::testing::ValuesIn(kTable),
                         [](const ::testing::TestParamInfo<Jp2Case>& info) {
                           return pxvtest::FileTestName(info.param.file);
                         });

}  // namespace
