// Every metafile of the shared corpus: whether it loads or is refused, with
// which error, and for the files that load, their size, depth and pixels.
//
// No reader on this system draws metafiles as GDI does, so every row that
// loads carries stored expectations: the size by the header's rule, and the
// pixels as this player draws them. How far those pixels agree with
// another GDI is measured apart, file by file, against Wine (the metafile
// reference test); the rows here guard against changes made unawares and
// move on when the player draws a kind of record it did not draw before.
// The pictures were looked at by eye against what the files are known to
// show.
//
// Pictures above 16 megapixels (the printer-sized frames) are skipped in
// the sanitizer build, where one of them takes minutes.
#include <gtest/gtest.h>

#include "CorpusTable.h"
#include "QZCImageObject.h"
#include "QZStreams.h"
#include "TestSupport.h"
#include "base/QZCException.h"
#include "codecs/EMFCodec.h"

#if defined(__SANITIZE_ADDRESS__)
#define PXV_WMF_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define PXV_WMF_SANITIZED 1
#endif
#endif

namespace {

using pxvtest::CorpusCase;
using pxvtest::Reference;

constexpr Reference NONE = Reference::kNone;
const char* const kRendered = "no reader draws metafiles as GDI does: pixels as drawn here, looked at by eye";
const char* const kDamaged = "damaged copy: the records up to the first that does not fit are drawn";

LONG DecodeWMF(const std::vector<unsigned char>& bytes, QZCImageData& image) {
  QZCMemoryIStream stream;
  if (!stream.Open(bytes.data(), static_cast<long>(bytes.size()))) return -1;
  try {
    QZCDecoderEMF::Decode(stream, image, nullptr);
    return 0;
  } catch (const QZCException& e) {
    image.DeleteObject();
    return e.GetCode();
  }
}

const std::vector<CorpusCase> kTable = {
    // Its header record claims 59296 bytes of a 1444-byte file.
    {"bad/emf2svg-bad_corrupted_2014-12-02-215338.emf", QZERR_FORMAT, NONE, nullptr},
    pxvtest::Stored("bad/emf2svg-bad_corrupted_2014-12-02-215400.emf", 55, 38, 32, "0343b6e59ba6cda4", kDamaged),
    pxvtest::Stored("bad/emf2svg-bad_corrupted_2014-12-02-215425.emf", 55, 38, 32, "f36e92068fa942e4", kDamaged),
    pxvtest::Stored("bad/emf2svg-bad_corrupted_2014-12-14-080539.emf", 55, 54, 32, "555c47e41d733a0d", kDamaged),
    pxvtest::Stored("bad/emf2svg-bad_corrupted_2016-02-02-225639.emf", 14031, 9920, 32, "46feb8d8ead93e64", kDamaged),
    pxvtest::Stored("bad/libwmf-arrow01-maxrecord-huge.wmf", 169, 158, 32, "1071b9239d26d586", kDamaged),
    pxvtest::Stored("bad/libwmf-arrow01-nobjects-ffff.wmf", 169, 158, 32, "1071b9239d26d586", kDamaged),
    pxvtest::Stored("bad/libwmf-arrow01-recsize-huge.wmf", 169, 158, 32, "1e6e3580f4f8d7c2", kDamaged),
    pxvtest::Stored("bad/libwmf-arrow01-recsize-pastend.wmf", 169, 158, 32, "57d8e10fb9973ca6", kDamaged),
    pxvtest::Stored("bad/libwmf-arrow01-recsize0.wmf", 169, 158, 32, "1e6e3580f4f8d7c2", kDamaged),
    // The file ends inside the placeable header.
    {"bad/libwmf-arrow01-trunc-apm.wmf", QZERR_FORMAT, NONE, nullptr},
    // The file ends inside the metafile header.
    {"bad/libwmf-arrow01-trunc-header.wmf", QZERR_FORMAT, NONE, nullptr},
    pxvtest::Stored("bad/libwmf-arrow01-trunc-midrecord.wmf", 169, 158, 32, "57d8e10fb9973ca6", kDamaged),
    pxvtest::Stored("bad/libwmf-arrow01-trunc-noeof.wmf", 169, 158, 32, "1071b9239d26d586", kDamaged),
    pxvtest::Stored("bad/pillow-drawing-maxrecord-huge.wmf", 109, 109, 32, "ebb07ed05146a1ec", kDamaged),
    pxvtest::Stored("bad/pillow-drawing-nobjects-ffff.wmf", 109, 109, 32, "ebb07ed05146a1ec", kDamaged),
    pxvtest::Stored("bad/pillow-drawing-recsize-huge.wmf", 109, 109, 32, "3fac2876dc09da6c", kDamaged),
    pxvtest::Stored("bad/pillow-drawing-recsize-pastend.wmf", 109, 109, 32, "3fac2876dc09da6c", kDamaged),
    pxvtest::Stored("bad/pillow-drawing-recsize0.wmf", 109, 109, 32, "3fac2876dc09da6c", kDamaged),
    // The file ends inside the placeable header.
    {"bad/pillow-drawing-trunc-apm.wmf", QZERR_FORMAT, NONE, nullptr},
    // The file ends inside the metafile header.
    {"bad/pillow-drawing-trunc-header.wmf", QZERR_FORMAT, NONE, nullptr},
    pxvtest::Stored("bad/pillow-drawing-trunc-midrecord.wmf", 109, 109, 32, "3fac2876dc09da6c", kDamaged),
    pxvtest::Stored("bad/pillow-drawing-trunc-noeof.wmf", 109, 109, 32, "ebb07ed05146a1ec", kDamaged),
    pxvtest::Stored("emf2svg-EA-test-file-001.emf", 473, 517, 32, "cc9170db1142061c", kRendered),
    pxvtest::Stored("emf2svg-test-000.emf", 491, 211, 32, "62325fcac57cf8aa", kRendered),
    pxvtest::Stored("emf2svg-test-009.emf", 55, 54, 32, "70a5322b89ec0982", kRendered),
    pxvtest::Stored("emf2svg-test-012.emf", 54, 53, 32, "245c79be0ceb1756", kRendered),
    pxvtest::Stored("emf2svg-test-013.emf", 585, 585, 32, "caa820f595c189aa", kRendered),
    pxvtest::Stored("emf2svg-test-018.emf", 562, 421, 32, "fdf7581a7b8804bc", kRendered),
    pxvtest::Stored("emf2svg-test-023.emf", 229, 135, 32, "a8238264afc416fa", kRendered),
    pxvtest::Stored("emf2svg-test-030.emf", 671, 672, 32, "79791c1110e9503a", kRendered),
    pxvtest::Stored("emf2svg-test-039.emf", 14031, 9920, 32, "63d1b965a1a69f78", kRendered),
    pxvtest::Stored("emf2svg-test-041.emf", 14031, 9920, 32, "9f5388dd4af628ce", kRendered),
    pxvtest::Stored("emf2svg-test-065.emf", 101, 84, 32, "1f31665fad163a2d", kRendered),
    pxvtest::Stored("emf2svg-test-092.emf", 285, 115, 32, "e7602abc8abf7c80", kRendered),
    pxvtest::Stored("emf2svg-test-142.emf", 562, 421, 32, "c12189be2baec7e2", kRendered),
    pxvtest::Stored("emf2svg-test-165.emf", 947, 658, 8, "28b9f743aaf374d9", kRendered),
    pxvtest::Stored("emf2svg-test-166.emf", 947, 658, 32, "05a258f0c9e12f25", kRendered),
    pxvtest::Stored("emf2svg-test-180.emf", 108, 81, 32, "176f3c3a8f7f011e", kRendered),
    pxvtest::Stored("emf2svg-test-183.emf", 7998, 4499, 32, "d44b2da160730913", kRendered),
    pxvtest::Stored("fop-img.emf", 75, 75, 32, "c4652824c2b4a92b", kRendered),
    pxvtest::Stored("libwmf-2doorvan.wmf", 318, 115, 32, "af3ce578e605b0f3", kRendered),
    pxvtest::Stored("libwmf-Eg.wmf", 600, 299, 32, "9bb90b31545072d6", kRendered),
    pxvtest::Stored("libwmf-anim0002.wmf", 394, 364, 32, "6a699c135cdb0db7", kRendered),
    pxvtest::Stored("libwmf-ant.wmf", 211, 137, 32, "c96a1fc6873a35d5", kRendered),
    pxvtest::Stored("libwmf-arrow01.wmf", 169, 158, 32, "1071b9239d26d586", kRendered),
    pxvtest::Stored("libwmf-cell.wmf", 1055, 817, 32, "3446aca694833ee7", kRendered),
    pxvtest::Stored("libwmf-fjftest.wmf", 793, 1122, 32, "86c3cf20b5d8d230", kRendered),
    pxvtest::Stored("libwmf-formula1.wmf", 222, 41, 32, "0fe6c2a4e1488f52", kRendered),
    pxvtest::Stored("libwmf-formula2.wmf", 175, 61, 32, "4f84c7f1b22b09aa", kRendered),
    pxvtest::Stored("libwmf-formula3.wmf", 656, 58, 32, "d7a4e82be3b241dc", kRendered),
    pxvtest::Stored("libwmf-formula4.wmf", 245, 70, 32, "ebaa394483656106", kRendered),
    pxvtest::Stored("libwmf-fulltest.wmf", 1056, 816, 32, "10deec22b9c0bc3b", kRendered),
    pxvtest::Stored("libwmf-p0000001.wmf", 1127, 719, 32, "e9a2b01458e47803", kRendered),
    pxvtest::Stored("libwmf-p0000016.wmf", 1181, 741, 32, "4a0f8073cc8187fb", kRendered),
    pxvtest::Stored("libwmf-sample.wmf", 302, 271, 32, "dd1e3dfede29c29f", kRendered),
    pxvtest::Stored("libwmf-sample2.wmf", 299, 129, 32, "790d60fc5f1dc4a9", kRendered),
    pxvtest::Stored("libwmf-text.wmf", 318, 447, 32, "d828f443f68a8022", kRendered),
    pxvtest::Stored("pillow-drawing.emf", 1369, 1369, 32, "b06c8b2752464d44", kRendered),
    pxvtest::Stored("pillow-drawing.wmf", 109, 109, 32, "ebb07ed05146a1ec", kRendered),
};

class WmfCorpus : public ::testing::TestWithParam<CorpusCase> {};

TEST_P(WmfCorpus, LoadsAsRecorded) {
#ifdef PXV_WMF_SANITIZED
  if (GetParam().width * GetParam().height > (1L << 24)) GTEST_SKIP() << "printer-sized picture";
#endif
  pxvtest::CheckCorpusCase("wmf", GetParam(), DecodeWMF);
}

// Each file is detected as its own kind of metafile, damaged ones included
// while their first bytes are whole.
TEST_P(WmfCorpus, IsDetectedAsItsKind) {
  const std::string path = pxvtest::FindCorpusFile("wmf", GetParam().file);
  if (path.empty()) GTEST_SKIP() << GetParam().file << " not found (set PXV_CORPUS)";
  std::vector<unsigned char> bytes;
  ASSERT_TRUE(pxvtest::ReadFile(path, bytes));
  ASSERT_GE(bytes.size(), 4u);
  const bool placeable = bytes[0] == 0xD7 && bytes[1] == 0xCD && bytes[2] == 0xC6 && bytes[3] == 0x9A;
  const bool enhanced = bytes[0] == 1 && bytes[1] == 0 && bytes[2] == 0 && bytes[3] == 0 && bytes.size() >= 44;
  const LONG expected = placeable ? QZFT_APM : enhanced ? QZFT_EMF : bytes.size() >= 4 ? QZFT_WMF : -1;
  QZCImageObject object;
  const LONG got = object.GetFileType(bytes.data(), static_cast<long>(bytes.size()));
  if (std::string(GetParam().file).find("trunc-header") != std::string::npos) {
    EXPECT_EQ(got, placeable ? QZFT_APM : -1);
  } else {
    EXPECT_EQ(got, expected);
  }
}

INSTANTIATE_TEST_SUITE_P(Files, WmfCorpus, ::testing::ValuesIn(kTable), pxvtest::CorpusCaseName);

TEST(WmfCorpus, EveryFileHasARow) {
  if (pxvtest::CorpusDir().empty()) GTEST_SKIP() << "no corpus (set PXV_CORPUS)";
  EXPECT_EQ(pxvtest::FilesWithoutRow("wmf", kTable), std::vector<std::string>{});
}

}  // namespace
