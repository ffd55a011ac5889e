// Every TIFF of the shared corpus: the way it is read (one sample, RGB, or
// libtiff's RGBA reader; no colour-management system is initialised in this
// program, so CMYK and L*a*b* files take the RGBA reader), its depth, and its
// pixels against an independent reader: Pillow for the scanline ways, which
// ignore the Orientation tag as Pillow does, and libtiff's tiff2rgba for the
// RGBA reader, which applies it. Refused and damaged files carry their error
// code or stored expectations.
#include <gtest/gtest.h>

#include "CorpusTable.h"
#include "QZCImageData.h"
#include "TestSupport.h"
#include "TiffTestFiles.h"

namespace {

using pxvtest::CorpusCase;
using pxvtest::Reference;

enum Way { kOneSample = 'A', kRgb = 'B', kRgba = 'D', kRefused = '-' };

struct TiffCase {
  CorpusCase c;
  char way;
  int depth;  // of a file that loads
};

void PrintTo(const TiffCase& t, std::ostream* os) { *os << t.c.file; }

constexpr Reference PIL = Reference::kPillow;
constexpr Reference NONE = Reference::kNone;

TiffCase A(const char* file, int depth) { return {{file, 0, PIL, nullptr}, kOneSample, depth}; }
TiffCase B(const char* file, int depth) { return {{file, 0, PIL, nullptr}, kRgb, depth}; }
// 8-bit RGB with an associated (premultiplied) alpha sample: copied as it
// stands, which is also what the RGBA reader gives for such files.
TiffCase BAssociated(const char* file) { return {{file, 0, NONE, nullptr}, kRgb, 32}; }
TiffCase D(const char* file) { return {{file, 0, NONE, nullptr}, kRgba, 32}; }
TiffCase Refused(const char* file, LONG code) { return {{file, code, NONE, nullptr}, kRefused, 0}; }
TiffCase StoredRgba(const char* file, long w, long h, const char* sum, const char* reason) {
  return {pxvtest::Stored(file, w, h, 32, sum, reason), kRgba, 32};
}

const std::vector<TiffCase> kTable = {
    // One sample of 1 to 8 bits, in strips.
    A("fax2d.tif", 1),
    A("flower-minisblack-02.tif", 8),  // 2-bit grey: a ramp of 4 levels
    A("flower-minisblack-04.tif", 8),  // 4-bit grey: a ramp of 16 levels
    A("flower-palette-02.tif", 8),
    A("flower-palette-04.tif", 8),
    A("flower-palette-08.tif", 8),
    A("jello.tif", 8),
    A("minisblack-1c-8b.tiff", 8),
    A("miniswhite-1c-1b.tiff", 1),
    A("palette-1c-1b.tiff", 1),
    A("palette-1c-4b.tiff", 8),
    A("palette-1c-8b.tiff", 8),
    A("qt-oddsize_mono.tiff", 1),
    A("zig-sample-grayscale8-deflate.tiff", 8),
    A("zig-sample-grayscale8-lzw.tiff", 8),
    A("zig-sample-grayscale8-packbits.tiff", 8),
    A("zig-sample-monob-packbits.tiff", 1),
    A("zig-sample-pal8-packbits.tiff", 8),
    A("zig-sample-pal8-raw.tiff", 8),
    // 8-bit RGB in contiguous strips; a fourth sample becomes the alpha.
    B("flower-rgb-contig-08.tif", 24),
    B("quad-lzw-compat.tiff", 24),
    B("rgb-3c-8b.tiff", 24),
    B("zig-sample-rgb24-deflate.tiff", 24),
    B("zig-sample-rgb24-lzw.tiff", 24),
    B("zig-sample-rgb24-single-strip.tiff", 24),
    BAssociated("qt-rgba_zipdeflate_littleendian.tif"),
    BAssociated("strike.tif"),
    B("zig-sample-rgba-lzw.tiff", 32),
    // Everything else through libtiff's RGBA reader.
    D("devil-cymk.tif"),                 // CMYK, libtiff's own conversion
    D("dscf0013.tif"),                   // YCbCr
    D("flower-rgb-contig-16.tif"),
    D("flower-rgb-planar-08.tif"),
    D("flower-separated-contig-08.tif"),
    D("flower-separated-planar-08.tif"),
    D("logluv-3c-16b.tiff"),
    D("minisblack-1c-16b.tiff"),
    D("minisblack-2c-8b-alpha.tiff"),    // grey and alpha, separate planes
    D("oxford.tif"),                     // RGB in separate planes
    D("pillow-16bit.MM.deflate.tif"),
    D("pillow-lab.tif"),                 // L*a*b* without colour management
    D("qt-multipage.tiff"),              // first image only
    D("qt-teapot_cmyk.tiff"),            // CMYK with a fifth sample
    D("qt-tiled_indexed.tiff"),          // tiles smaller than libtiff's read granule
    D("qt-tiled_mono.tiff"),
    D("qt-tiled_oddsize_grayscale.tiff"),
    D("qt-tiled_rgb.tiff"),
    D("quad-tile.jpg.tiff"),
    D("rgb-3c-16b.tiff"),
    D("tm-sm_colors_pb_tile.tif"),
    D("tm-sm_colors_tile.tif"),
    D("ycbcr-cat.tif"),
    D("zackthecat.tif"),                 // old-style JPEG in tiles
    // Pictures the RGBA reader does not handle: its message is the text.
    Refused("flower-minisblack-12.tif", QZERR_FORMAT),        // 12-bit samples
    Refused("flower-rgb-contig-04.tif", QZERR_FORMAT),        // 4-bit RGB
    Refused("flower-separated-contig-16.tif", QZERR_FORMAT),  // 16-bit CMYK
    Refused("tm-planar-yuv422-bt601-uncompressed.tif", QZERR_FORMAT),  // subsampled YCbCr in planes
    // Damaged files.
    StoredRgba("bad/imagers-clusterfuzz-5026894169374720.tif", 162, 150, "b584af42a990ba1a",
               "JPEG strips cut short: libjpeg ends them with a warning and fills the rest; checked "
               "once against tiff2rgba"),
    Refused("bad/pillow-crash-0da013a1.tif", QZERR_FORMAT),  // fax decoder reports bad code words
    Refused("bad/pillow-crash-2020-10-test.tif", QZERR_FORMAT),
    Refused("bad/pillow-libtiff_segfault.tif", QZERR_FORMAT),
    Refused("bad/pillow-seek_too_large.tif", QZERR_LIBRARY_OPEN),  // directory beyond the end
    StoredRgba("bad/pillow-tiff_wrong_bits_per_sample.tiff", 52, 53, "4929ffd704220cc2",
               "bogus StripByteCounts, which libtiff recomputes with a warning; read as RGB with "
               "its fourth sample, checked once against Pillow's own bytes"),
    Refused("bad/qt-corrupt-data.tif", QZERR_FORMAT),
    StoredRgba("bad/tm-lzw-buffer-overflow.tif", 5, 49, "8fa78498db37c731",
               "a valid LZW stream that overflows naive decoders; checked once against tiff2rgba"),
};

// Pillow's own bytes of an RGB file with a fourth sample: the alpha as the
// file holds it, associated (premultiplied) or not, since the decoder copies
// the sample as it stands.
bool PillowRawRGBA(const std::string& path, std::vector<unsigned char>& out, std::string& why) {
  if (pxvtest::PythonWithPil().empty()) {
    why = "Pillow (python3-pil for /usr/bin/python3) not found at configure time";
    return false;
  }
  const std::string command = pxvtest::PythonWithPil() +
                              " -c 'import sys; from PIL import Image; im = Image.open(sys.argv[1]); "
                              "im = im if im.mode in (\"RGBA\", \"RGBa\") else im.convert(\"RGBA\"); "
                              "sys.stdout.buffer.write(im.tobytes())' '" +
                              path + "' 2>/dev/null";
  std::string bytes;
  if (pxvtest::Run(command, &bytes) != 0 || bytes.empty()) {
    why = "Pillow failed: " + command;
    return false;
  }
  out.assign(bytes.begin(), bytes.end());
  return true;
}

::testing::AssertionResult SameBytes(const std::vector<unsigned char>& ours,
                                     const std::vector<unsigned char>& reference) {
  if (ours.size() != reference.size())
    return ::testing::AssertionFailure() << ours.size() << " bytes against " << reference.size();
  size_t differ = 0, first = 0;
  for (size_t i = 0; i < ours.size(); ++i)
    if (ours[i] != reference[i] && differ++ == 0) first = i;
  if (differ == 0) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << differ << " bytes differ; first at pixel " << first / 4 << " byte "
                                       << first % 4 << ": ours " << int(ours[first]) << ", reference "
                                       << int(reference[first]);
}

LONG DecodeTIFF(const std::vector<unsigned char>& bytes, QZCImageData& image) {
  return pxvtest::tiff::Decode(bytes, image);
}

class TiffCorpus : public ::testing::TestWithParam<TiffCase> {};

TEST_P(TiffCorpus, LoadsAsItsRowSays) {
  const TiffCase& t = GetParam();
  if (t.c.error == 0 && (t.c.reference == NONE || (t.way == kRgb && t.depth == 32))) {
    // Every byte, alpha included, against tiff2rgba (the RGBA reader gives
    // 255 where the file has no alpha) or against Pillow's own bytes.
    const std::string path = pxvtest::FindCorpusFile("tiff", t.c.file);
    if (path.empty()) GTEST_SKIP() << t.c.file << " not found (set PXV_CORPUS)";
    std::vector<unsigned char> bytes;
    ASSERT_TRUE(pxvtest::ReadFile(path, bytes));
    QZCImageData image;
    ASSERT_EQ(DecodeTIFF(bytes, image), 0) << path;
    ASSERT_EQ(image.GetBitsPerPixel(), t.depth);
    std::vector<unsigned char> reference;
    std::string why;
    if (t.c.reference == NONE) {
      uint32_t width = 0, height = 0;
      if (!pxvtest::tiff::Tiff2Rgba(path, reference, width, height, why)) PXV_REFERENCE_UNAVAILABLE(why);
      ASSERT_EQ(image.GetWidth(), static_cast<long>(width));
      ASSERT_EQ(image.GetHeight(), static_cast<long>(height));
    } else if (!PillowRawRGBA(path, reference, why)) {
      PXV_REFERENCE_UNAVAILABLE(why);
    }
    EXPECT_TRUE(SameBytes(pxvtest::tiff::StoredRGBA(image), reference))
        << (t.c.reference == NONE ? "against tiff2rgba" : "against Pillow");
    return;
  }
  pxvtest::CheckCorpusCase("tiff", t.c, DecodeTIFF);
  if (t.c.error == 0 && !HasFatalFailure()) {
    std::vector<unsigned char> bytes;
    ASSERT_TRUE(pxvtest::ReadFile(pxvtest::FindCorpusFile("tiff", t.c.file), bytes));
    QZCImageData image;
    ASSERT_EQ(DecodeTIFF(bytes, image), 0);
    EXPECT_EQ(image.GetBitsPerPixel(), t.depth);
  }
}

std::string CaseName(const ::testing::TestParamInfo<TiffCase>& info) {
  return pxvtest::CorpusCaseName(::testing::TestParamInfo<CorpusCase>(info.param.c, info.index));
}

INSTANTIATE_TEST_SUITE_P(Corpus, TiffCorpus, ::testing::ValuesIn(kTable), CaseName);

TEST(TiffCorpusTable, EveryFileHasARow) {
  std::vector<CorpusCase> cases;
  for (const TiffCase& t : kTable) cases.push_back(t.c);
  EXPECT_EQ(pxvtest::FilesWithoutRow("tiff", cases), std::vector<std::string>());
}

// Files of the corpus that the signature test claims: every one of them,
// BigTIFF being absent from the corpus.
TEST(TiffCorpusTable, EveryLoadingFileIsDetectedAsTiff) {
  QZCDecoderTIFF decoder;
  for (const TiffCase& t : kTable) {
    if (t.c.error != 0) continue;
    const std::string path = pxvtest::FindCorpusFile("tiff", t.c.file);
    if (path.empty()) continue;
    std::vector<unsigned char> bytes;
    ASSERT_TRUE(pxvtest::ReadFile(path, bytes));
    QZCMemoryIStream stream;
    ASSERT_TRUE(stream.Open(bytes.data(), static_cast<long>(bytes.size())));
    EXPECT_EQ(decoder.GetFileType(&stream), QZFT_TIFF) << t.c.file;
  }
}

}  // namespace
