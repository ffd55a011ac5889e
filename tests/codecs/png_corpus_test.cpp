// Every PNG of the shared corpus (the PngSuite and files from other
// projects): whether it loads or is refused, with which error, and for the
// files that load, their pixels against Pillow's decode brought through the
// decoder's transformations (background, gamma, low-depth grey) by
// tools/png_reference.py. Refused files leave the picture empty. See
// CorpusTable.h for the harness.
#include <gtest/gtest.h>

#include "CorpusTable.h"
#include "PngTestSupport.h"
#include "QZOptions.h"
#include "TestSupport.h"
#include "base/QZCException.h"
#include "codecs/PNGCodec.h"

namespace {

using pxvtest::CorpusCase;
using pxvtest::Reference;

// OWN marks a row whose pixels are compared with Pillow's decode, and NONE a row that has no
// picture to compare. The choice also decides whether the row needs Pillow at all: EndsAsListed
// asks for it only on OWN rows.
constexpr Reference OWN = Reference::kOwn;
constexpr Reference NONE = Reference::kNone;

// The decoder's answer for the bytes: 0, or the error its load ends with.
// The code comes from the raising decode; the picture from Load with a PNG
// options object, over a picture that a failed load must not leave behind.
// Their disagreeing answers -2.
LONG DecodePNG(const std::vector<unsigned char>& bytes, QZCImageData& image) {
  // Stays 0 unless the decode below raises. Only a QZCException is turned into a code; an
  // exception of another type leaves this function and fails the test.
  LONG code = 0;
  {
    // The raising pass has a stream, a picture and options of its own, and the block ends them
    // before the second pass. Load below therefore starts at the first byte, with options that the
    // first decode has not written to: the decoder reports a file's transparency through them.
    QZCMemoryIStream stream;
    if (!stream.Open(bytes.data(), static_cast<long>(bytes.size()))) return QZERR_READ;
    QZCImageData scratch;
    QZCDecoderOptionsPNG options;
    try {
      // Decode raises where Load only answers true or false, so this call is the one that tells
      // which error a refused file ends with. The decoded scratch picture is dropped.
      QZCDecoderPNG::Decode(stream, scratch, nullptr, &options);
    } catch (const QZCException& e) {
      code = e.GetCode();
    }
  }
  QZCMemoryIStream stream;
  QZCDecoderOptionsPNG options;
  QZCDecoderPNG decoder;
  // The 3 x 3 picture gives Load something to replace or clear. With an empty picture at the
  // start, a failed load that forgot to clear its target would look the same as one that did.
  if (!stream.Open(bytes.data(), static_cast<long>(bytes.size())) || !image.Create(3, 3, 24)) return QZERR_READ;
  const bool loaded = decoder.Load(&stream, &image, nullptr, &options);
  // Both ways of disagreeing end here: a Decode that raised while Load succeeded, and a Decode
  // that passed while Load failed. With code 0 and loaded false, for example, the comparison is
  // false != true, and the answer is -2.
  if (loaded != (code == 0)) return -2;
  return code;
}

// The picture against the reference decode, white background.
::testing::AssertionResult MatchesReference(const std::string& path, QZCImageData& image) {
  // White has to be asked for because DecodePNG sets no background colour in its options, and the
  // decoder then lays transparent pixels on white. References made for another colour would differ
  // in files that have transparency but no background of their own.
  const auto* refs = pxvtest::png::References::For(tagQZRGB{255, 255, 255});
  if (refs == nullptr) return ::testing::AssertionFailure() << "no reference decodes (Pillow missing?)";
  // The references are keyed by bare file name, so the folder part of the path is cut off first.
  // Looking up with find lets a file without a reference fail with its path in the message.
  const auto found = refs->find(pxvtest::png::BaseName(path));
  if (found == refs->end()) return ::testing::AssertionFailure() << "no reference decode for " << path;
  // Mismatch answers an empty string for equal pictures and otherwise a description of the
  // difference, which becomes the failure message.
  const std::string fault = pxvtest::png::Mismatch(image, found->second);
  if (!fault.empty()) return ::testing::AssertionFailure() << fault;
  return ::testing::AssertionSuccess();
}

// One row per file: its path below the corpus folder, the answer DecodePNG must give, and the kind
// of reference. Rows with answer 0 carry OWN and rows with an error carry NONE; a new row should
// keep that pairing, as a refused file has no pixels to compare. A file added to the folder needs
// a row here, or ListsEveryFileOfTheFolder fails.
const std::vector<CorpusCase> kTable = {
    // Valid files: they load and match the reference.
    {"basi0g01.png", 0, OWN, nullptr},
    {"basi0g02.png", 0, OWN, nullptr},
    {"basi0g04.png", 0, OWN, nullptr},
    {"basi0g08.png", 0, OWN, nullptr},
    {"basi0g16.png", 0, OWN, nullptr},
    {"basi2c08.png", 0, OWN, nullptr},
    {"basi2c16.png", 0, OWN, nullptr},
    {"basi3p01.png", 0, OWN, nullptr},
    {"basi3p02.png", 0, OWN, nullptr},
    {"basi3p04.png", 0, OWN, nullptr},
    {"basi3p08.png", 0, OWN, nullptr},
    {"basi4a08.png", 0, OWN, nullptr},
    {"basi4a16.png", 0, OWN, nullptr},
    {"basi6a08.png", 0, OWN, nullptr},
    {"basi6a16.png", 0, OWN, nullptr},
    {"basn0g01.png", 0, OWN, nullptr},
    {"basn0g02.png", 0, OWN, nullptr},
    {"basn0g04.png", 0, OWN, nullptr},
    {"basn0g08.png", 0, OWN, nullptr},
    {"basn0g16.png", 0, OWN, nullptr},
    {"basn2c08.png", 0, OWN, nullptr},
    {"basn2c16.png", 0, OWN, nullptr},
    {"basn3p01.png", 0, OWN, nullptr},
    {"basn3p02.png", 0, OWN, nullptr},
    {"basn3p04.png", 0, OWN, nullptr},
    {"basn3p08.png", 0, OWN, nullptr},
    {"basn4a08.png", 0, OWN, nullptr},
    {"basn4a16.png", 0, OWN, nullptr},
    {"basn6a08.png", 0, OWN, nullptr},
    {"basn6a16.png", 0, OWN, nullptr},
    {"bgai4a08.png", 0, OWN, nullptr},
    {"bgai4a16.png", 0, OWN, nullptr},
    {"bgan6a08.png", 0, OWN, nullptr},
    {"bgan6a16.png", 0, OWN, nullptr},
    {"bgbn4a08.png", 0, OWN, nullptr},
    {"bggn4a16.png", 0, OWN, nullptr},
    {"bgwn6a08.png", 0, OWN, nullptr},
    {"bgyn6a16.png", 0, OWN, nullptr},
    {"ccwn2c08.png", 0, OWN, nullptr},
    {"ccwn3p08.png", 0, OWN, nullptr},
    {"cdfn2c08.png", 0, OWN, nullptr},
    {"cdhn2c08.png", 0, OWN, nullptr},
    {"cdsn2c08.png", 0, OWN, nullptr},
    {"cdun2c08.png", 0, OWN, nullptr},
    {"ch1n3p04.png", 0, OWN, nullptr},
    {"ch2n3p08.png", 0, OWN, nullptr},
    {"cm0n0g04.png", 0, OWN, nullptr},
    {"cm7n0g04.png", 0, OWN, nullptr},
    {"cm9n0g04.png", 0, OWN, nullptr},
    {"cs3n2c16.png", 0, OWN, nullptr},
    {"cs3n3p08.png", 0, OWN, nullptr},
    {"cs5n2c08.png", 0, OWN, nullptr},
    {"cs5n3p08.png", 0, OWN, nullptr},
    {"cs8n2c08.png", 0, OWN, nullptr},
    {"cs8n3p08.png", 0, OWN, nullptr},
    {"ct0n0g04.png", 0, OWN, nullptr},
    {"ct1n0g04.png", 0, OWN, nullptr},
    {"cten0g04.png", 0, OWN, nullptr},
    {"ctfn0g04.png", 0, OWN, nullptr},
    {"ctgn0g04.png", 0, OWN, nullptr},
    {"cthn0g04.png", 0, OWN, nullptr},
    {"ctjn0g04.png", 0, OWN, nullptr},
    {"ctzn0g04.png", 0, OWN, nullptr},
    {"exif2c08.png", 0, OWN, nullptr},
    {"f00n0g08.png", 0, OWN, nullptr},
    {"f00n2c08.png", 0, OWN, nullptr},
    {"f01n0g08.png", 0, OWN, nullptr},
    {"f01n2c08.png", 0, OWN, nullptr},
    {"f02n0g08.png", 0, OWN, nullptr},
    {"f02n2c08.png", 0, OWN, nullptr},
    {"f03n0g08.png", 0, OWN, nullptr},
    {"f03n2c08.png", 0, OWN, nullptr},
    {"f04n0g08.png", 0, OWN, nullptr},
    {"f04n2c08.png", 0, OWN, nullptr},
    {"f99n0g04.png", 0, OWN, nullptr},
    {"g03n0g16.png", 0, OWN, nullptr},
    {"g03n2c08.png", 0, OWN, nullptr},
    {"g03n3p04.png", 0, OWN, nullptr},
    {"g04n0g16.png", 0, OWN, nullptr},
    {"g04n2c08.png", 0, OWN, nullptr},
    {"g04n3p04.png", 0, OWN, nullptr},
    {"g05n0g16.png", 0, OWN, nullptr},
    {"g05n2c08.png", 0, OWN, nullptr},
    {"g05n3p04.png", 0, OWN, nullptr},
    {"g07n0g16.png", 0, OWN, nullptr},
    {"g07n2c08.png", 0, OWN, nullptr},
    {"g07n3p04.png", 0, OWN, nullptr},
    {"g10n0g16.png", 0, OWN, nullptr},
    {"g10n2c08.png", 0, OWN, nullptr},
    {"g10n3p04.png", 0, OWN, nullptr},
    {"g25n0g16.png", 0, OWN, nullptr},
    {"g25n2c08.png", 0, OWN, nullptr},
    {"g25n3p04.png", 0, OWN, nullptr},
    {"hippopotamus.interlaced.png", 0, OWN, nullptr},
    {"ljt-vgl_5674_0098.png", 0, OWN, nullptr},
    {"oi1n0g16.png", 0, OWN, nullptr},
    {"oi1n2c16.png", 0, OWN, nullptr},
    {"oi2n0g16.png", 0, OWN, nullptr},
    {"oi2n2c16.png", 0, OWN, nullptr},
    {"oi4n0g16.png", 0, OWN, nullptr},
    {"oi4n2c16.png", 0, OWN, nullptr},
    {"oi9n0g16.png", 0, OWN, nullptr},
    {"oi9n2c16.png", 0, OWN, nullptr},
    {"pp0n2c16.png", 0, OWN, nullptr},
    {"pp0n6a08.png", 0, OWN, nullptr},
    {"ps1n0g08.png", 0, OWN, nullptr},
    {"ps1n2c16.png", 0, OWN, nullptr},
    {"ps2n0g08.png", 0, OWN, nullptr},
    {"ps2n2c16.png", 0, OWN, nullptr},
    {"s01i3p01.png", 0, OWN, nullptr},
    {"s01n3p01.png", 0, OWN, nullptr},
    {"s02i3p01.png", 0, OWN, nullptr},
    {"s02n3p01.png", 0, OWN, nullptr},
    {"s03i3p01.png", 0, OWN, nullptr},
    {"s03n3p01.png", 0, OWN, nullptr},
    {"s04i3p01.png", 0, OWN, nullptr},
    {"s04n3p01.png", 0, OWN, nullptr},
    {"s05i3p02.png", 0, OWN, nullptr},
    {"s05n3p02.png", 0, OWN, nullptr},
    {"s06i3p02.png", 0, OWN, nullptr},
    {"s06n3p02.png", 0, OWN, nullptr},
    {"s07i3p02.png", 0, OWN, nullptr},
    {"s07n3p02.png", 0, OWN, nullptr},
    {"s08i3p02.png", 0, OWN, nullptr},
    {"s08n3p02.png", 0, OWN, nullptr},
    {"s09i3p02.png", 0, OWN, nullptr},
    {"s09n3p02.png", 0, OWN, nullptr},
    {"s32i3p04.png", 0, OWN, nullptr},
    {"s32n3p04.png", 0, OWN, nullptr},
    {"s33i3p04.png", 0, OWN, nullptr},
    {"s33n3p04.png", 0, OWN, nullptr},
    {"s34i3p04.png", 0, OWN, nullptr},
    {"s34n3p04.png", 0, OWN, nullptr},
    {"s35i3p04.png", 0, OWN, nullptr},
    {"s35n3p04.png", 0, OWN, nullptr},
    {"s36i3p04.png", 0, OWN, nullptr},
    {"s36n3p04.png", 0, OWN, nullptr},
    {"s37i3p04.png", 0, OWN, nullptr},
    {"s37n3p04.png", 0, OWN, nullptr},
    {"s38i3p04.png", 0, OWN, nullptr},
    {"s38n3p04.png", 0, OWN, nullptr},
    {"s39i3p04.png", 0, OWN, nullptr},
    {"s39n3p04.png", 0, OWN, nullptr},
    {"s40i3p04.png", 0, OWN, nullptr},
    {"s40n3p04.png", 0, OWN, nullptr},
    {"tbbn0g04.png", 0, OWN, nullptr},
    {"tbbn2c16.png", 0, OWN, nullptr},
    {"tbbn3p08.png", 0, OWN, nullptr},
    {"tbgn2c16.png", 0, OWN, nullptr},
    {"tbgn3p08.png", 0, OWN, nullptr},
    {"tbrn2c08.png", 0, OWN, nullptr},
    {"tbwn0g16.png", 0, OWN, nullptr},
    {"tbwn3p08.png", 0, OWN, nullptr},
    {"tbyn3p08.png", 0, OWN, nullptr},
    {"tm3n3p02.png", 0, OWN, nullptr},
    {"tp0n0g08.png", 0, OWN, nullptr},
    {"tp0n2c08.png", 0, OWN, nullptr},
    {"tp0n3p08.png", 0, OWN, nullptr},
    {"tp1n3p08.png", 0, OWN, nullptr},
    {"z00n2c08.png", 0, OWN, nullptr},
    {"z03n2c08.png", 0, OWN, nullptr},
    {"z06n2c08.png", 0, OWN, nullptr},
    {"z09n2c08.png", 0, OWN, nullptr},
    // Damaged and cut files: libpng refuses them (a cut file too: every
    // read must be whole).
    {"bad/broken.png", QZERR_FORMAT, NONE, nullptr},
    {"bad/hippopotamus.regular.truncated.png", QZERR_FORMAT, NONE, nullptr},
    {"bad/truncated_image.png", QZERR_FORMAT, NONE, nullptr},
    {"bad/xc1n0g08.png", QZERR_FORMAT, NONE, nullptr},
    {"bad/xc9n2c08.png", QZERR_FORMAT, NONE, nullptr},
    {"bad/xcrn0g04.png", QZERR_FORMAT, NONE, nullptr},
    {"bad/xcsn0g01.png", QZERR_FORMAT, NONE, nullptr},
    {"bad/xd0n2c08.png", QZERR_FORMAT, NONE, nullptr},
    {"bad/xd3n2c08.png", QZERR_FORMAT, NONE, nullptr},
    {"bad/xd9n2c08.png", QZERR_FORMAT, NONE, nullptr},
    {"bad/xdtn0g01.png", QZERR_FORMAT, NONE, nullptr},
    {"bad/xhdn0g08.png", QZERR_FORMAT, NONE, nullptr},
    {"bad/xlfn0g04.png", QZERR_FORMAT, NONE, nullptr},
    {"bad/xs1n0g01.png", QZERR_FORMAT, NONE, nullptr},
    {"bad/xs2n0g01.png", QZERR_FORMAT, NONE, nullptr},
    {"bad/xs4n0g01.png", QZERR_FORMAT, NONE, nullptr},
    {"bad/xs7n0g01.png", QZERR_FORMAT, NONE, nullptr},
};

// The fixture holds no state; it only ties the suite name to the row type, so that GetParam gives
// the row under test.
class PngCorpus : public ::testing::TestWithParam<CorpusCase> {};

// The harness gets the row and the two functions above as callbacks: DecodePNG supplies the answer
// and the picture, MatchesReference judges the pixels. What is special to PNG stays in those two.
TEST_P(PngCorpus, EndsAsListed) {
  // Asked before anything is decoded, and only for OWN rows, so the damaged files are still
  // checked on a machine without Pillow.
  if (GetParam().reference == OWN && pxvtest::PythonWithPil().empty())
    PXV_REFERENCE_UNAVAILABLE("Pillow is not available to /usr/bin/python3");
  pxvtest::CheckCorpusCase("png", GetParam(), DecodePNG, MatchesReference);
}

// Makes one separate test of each row, so a file that fails does not stop the others.
// CorpusCaseName supplies the test names, which googletest wants unique within the suite.
INSTANTIATE_TEST_SUITE_P(Files, PngCorpus, ::testing::ValuesIn(kTable), pxvtest::CorpusCaseName);

// The parameterised tests see only what the table lists, so a file without a row would go untested
// unnoticed. Comparing with an empty vector, and not just checking a size, makes the failure print
// the names that are missing.
TEST(PngCorpusTable, ListsEveryFileOfTheFolder) {
  EXPECT_EQ(pxvtest::FilesWithoutRow("png", kTable), std::vector<std::string>());
}

}  // namespace
