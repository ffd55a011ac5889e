// Every JPEG of the shared corpus: whether it loads or is refused, with
// which error, and for the files that load, their pixels against Pillow
// (valid files, which Pillow decodes through the same libjpeg with its
// default integer DCT, so they are loaded with that method here) or against
// stored expectations (damaged files, and CMYK files whose ink bytes no
// independent reader delivers as the library keeps them; jpeg_decoder_test
// checks those against libjpeg's own output). See CorpusTable.h for how
// pixels are compared.
#include <gtest/gtest.h>

#include <algorithm>

#include "CorpusTable.h"
#include "QZOptions.h"
#include "QZStreams.h"
#include "TestSupport.h"
#include "base/QZCException.h"
#include "codecs/JPEGCodec.h"

namespace {

using pxvtest::CorpusCase;
using pxvtest::Reference;
using pxvtest::Stored;

constexpr Reference PIL = Reference::kPillow;
constexpr Reference NONE = Reference::kNone;

// The decoder's answer for the bytes: 0, or the error its load ends with;
// dct is the DCT method asked for (-1: no options, the decoder's own
// floating-point one). The code comes from the raising decode; the picture
// from Load as applications call it, over a picture that a failed load must
// not leave behind. Their disagreeing answers -2.
LONG DecodeJPEG(const std::vector<unsigned char>& bytes, QZCImageData& image, int dct) {
  QZCDecoderOptionsJPEG options;
  options.SetOption(QZOPT_DEC_JPEG_DCT_METHOD, dct);
  QZCDecoderOptions* asked = dct < 0 ? nullptr : &options;
  LONG code = 0;
  {
    QZCMemoryIStream stream;
    if (!stream.Open(bytes.data(), static_cast<long>(bytes.size()))) return QZERR_READ;
    QZCImageData scratch;
    try {
      QZCDecoderJPEG::Decode(stream, scratch, nullptr, asked);
    } catch (const QZCException& e) {
      code = e.GetCode();
    }
  }
  QZCMemoryIStream stream;
  if (!stream.Open(bytes.data(), static_cast<long>(bytes.size())) || !image.Create(3, 3, 24)) return QZERR_READ;
  QZCDecoderJPEG decoder;
  pxvtest::DebugCapture quiet;  // the library's messages of refused files
  const bool loaded = decoder.Load(&stream, &image, nullptr, asked);
  return loaded == (code == 0) ? code : -2;
}

// Why the CMYK files carry stored expectations.
constexpr const char* kInk =
    "the library's CMYK bytes as delivered: no reader gives them so; checked against libjpeg's own CMYK output";

// Valid files, loaded with the integer DCT and compared with Pillow.
const std::vector<CorpusCase> kValid = {
    {"cat.jpg", 0, PIL, nullptr},  // progressive, ICC, Exif
    {"mozilla-jpg-size-17x17.jpg", 0, PIL, nullptr},
    {"mozilla-jpg-size-1x1.jpg", 0, PIL, nullptr},
    {"mozilla-jpg-srgb-icc.jpg", 0, PIL, nullptr},
    {"non-interleaved-mcu.jpg", 0, PIL, nullptr},
    {"peacock.default.jpeg", 0, PIL, nullptr},
    {"peacock.grayscale.jpeg", 0, PIL, nullptr},
    {"peacock.optimize.jpeg", 0, PIL, nullptr},
    {"peacock.progressive.jpeg", 0, PIL, nullptr},
    {"peacock.s-very-weird.jpeg", 0, PIL, nullptr},
    {"peacock.s1x1-444.jpeg", 0, PIL, nullptr},
    {"peacock.s1x3.jpeg", 0, PIL, nullptr},
    {"peacock.s2x1-422.jpeg", 0, PIL, nullptr},
    {"pillow-flower2.jpg", 0, PIL, nullptr},
    {"pillow-hopper_gray.jpg", 0, PIL, nullptr},
    {"restarts.jpg", 0, PIL, nullptr},
    {"subsampling_410.jpg", 0, PIL, nullptr},
    {"subsampling_411.jpg", 0, PIL, nullptr},
    {"subsampling_440.jpg", 0, PIL, nullptr},
    {"testimgari.jpg", 0, PIL, nullptr},  // arithmetic coding
    {"testorig.jpg", 0, PIL, nullptr},
    {"tm-adobe-unknown-rgb-ids.jpg", 0, PIL, nullptr},
    {"tm-gray-sample.jpg", 0, PIL, nullptr},
    {"tm-jfif-16bit-dqt.jpg", 0, PIL, nullptr},
    {"tuba_restart_prog.jpg", 0, PIL, nullptr},
    // CMYK and YCCK files: without a colour-management system the picture
    // keeps the library's CMYK bytes.
    Stored("gm-peacock-cmyk.jpg", 100, 75, 32, "749c9e7ee193ace2", kInk),
    Stored("im-peacock-cmyk.jpg", 100, 75, 32, "dde06eae47064968", kInk),
    Stored("mozilla-jpg-cmyk-1.jpg", 32, 32, 32, "42c30ea1d95a3fd2", kInk),
    Stored("mozilla-jpg-cmyk-2.jpg", 256, 256, 32, "46fdfd0183211317", kInk),
    Stored("pillow-pil_sample_cmyk.jpg", 100, 100, 32, "482b7b2a0d3dfcaa", kInk),
    Stored("tm-cmyk-sample.jpg", 160, 227, 32, "547445e29697a50d", kInk),
    Stored("tm-jfif-cmyk-invalid-icc-profile-srgb.jpg", 493, 500, 32, "a1e0f11aa7daab00", kInk),
    Stored("ycck.jpg", 500, 333, 32, "cded4d7c5ddda4a3", kInk),
};

// Damaged, cut and CMYK files, and the refused ones, loaded as an
// application loads them: without options.
const std::vector<CorpusCase> kStored = {
    Stored("bad/extraneous-data.jpg", 16, 16, 32, "ba0dc69b18e3686c", "bytes after the end of image are ignored"),
    Stored("bad/hippopotamus-bad-comment-length.jpeg", 36, 28, 32, "9ca63834517709db", "a comment longer than stated"),
    // Claims 49157 x 27397 pixels: more than a bitmap may hold, so it fails
    // before decoding.
    {"bad/its-6903d4538fd33c8fd0ded32cb30d618e.jpg", QZERR_NO_MEMORY, NONE, nullptr},
    {"bad/its-b4103df93880fc5677c2a081e4bfc712.jpg", QZERR_FORMAT, NONE, nullptr},  // broken tables
    Stored("bad/peacock.default.truncated.jpeg", 100, 75, 32, "4f9d9914e711e7f9",
           "cut: the rest is what the library makes of missing data"),
    Stored("bad/peacock.progressive.truncated.jpeg", 100, 75, 32, "088a6e8a9bf2078c", "cut in a progressive scan"),
    Stored("bad/pillow-truncated_jpeg.jpg", 100, 100, 32, "243d37538eb6442a", "cut"),
    Stored("bad/progressive-missing-dc.jpg", 8, 8, 8, "49d88c414f2a5d45", "AC scans without their DC scan"),
    {"bad/tm-broken-adobe-segment-length-beyond-eof.jpg", QZERR_FORMAT, NONE, nullptr},  // segment past the end
    {"bad/tm-broken-sos-before-sof.jpg", QZERR_FORMAT, NONE, nullptr},                   // scan before the frame
    {"monkey12.jpg", QZERR_FORMAT, NONE, nullptr},  // 12-bit samples: not in this library build
};

class JpegCorpus : public ::testing::TestWithParam<CorpusCase> {};
class JpegCorpusStored : public ::testing::TestWithParam<CorpusCase> {};

TEST_P(JpegCorpus, EndsAsListed) {
  pxvtest::CheckCorpusCase("jpeg", GetParam(), [](const std::vector<unsigned char>& bytes, QZCImageData& image) {
    return DecodeJPEG(bytes, image, 0);
  });
}

TEST_P(JpegCorpusStored, EndsAsListed) {
  pxvtest::CheckCorpusCase("jpeg", GetParam(), [](const std::vector<unsigned char>& bytes, QZCImageData& image) {
    return DecodeJPEG(bytes, image, -1);
  });
}

INSTANTIATE_TEST_SUITE_P(Files, JpegCorpus, ::testing::ValuesIn(kValid), pxvtest::CorpusCaseName);
INSTANTIATE_TEST_SUITE_P(Files, JpegCorpusStored, ::testing::ValuesIn(kStored), pxvtest::CorpusCaseName);

TEST(JpegCorpusTable, ListsEveryFileOfTheFolder) {
  std::vector<CorpusCase> all = kValid;
  all.insert(all.end(), kStored.begin(), kStored.end());
  EXPECT_EQ(pxvtest::FilesWithoutRow("jpeg", all), std::vector<std::string>());
}

}  // namespace
