// The EPS preview decoder: every file of the shared corpus against the
// decoder of its preview, and files built here for the header's cases and
// the rule that a failure of the EPS decoder itself keeps the previous
// picture.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "CorpusTable.h"
#include "QZCImageObject.h"
#include "QZStreams.h"
#include "TestSupport.h"
#include "base/QZCException.h"
#include "codecs/EMFCodec.h"
#include "codecs/EPSCodec.h"
#include "codecs/TIFFCodec.h"
#include "../platform/metafile_TestFiles.h"

namespace pxvtest::eps {
namespace {

using Bytes = std::vector<unsigned char>;
using pxvtest::Reference;

uint32_t Le32(const Bytes& b, size_t at) {
  return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | uint32_t(b[at + 3]) << 24;
}

// Loads through the EPS decoder's Load (the image keeps its picture when
// the EPS decoder fails before the preview's decoder runs); answers 0 or
// the error code raised.
LONG Decode(const Bytes& bytes, QZCImageData& image) {
  QZCMemoryIStream stream;
  if (!stream.Open(bytes.data(), static_cast<long>(bytes.size()))) return -1;
  try {
    QZCDecoderEPS::Decode(stream, image, nullptr, nullptr);
    return 0;
  } catch (const QZCException& e) {
    return e.GetCode();
  }
}

// The preview the header names, loaded by its own decoder.
::testing::AssertionResult SameAsPreview(const Bytes& file, QZCImageData& image) {
  const bool tiff = Le32(file, 20) != 0;
  const uint32_t offset = Le32(file, tiff ? 20 : 12), length = Le32(file, tiff ? 24 : 16);
  QZCMemoryIStream stream;
  stream.Open(file.data() + offset, static_cast<long>(length));
  QZCImageData expected;
  QZCDecoderTIFF t;
  QZCDecoderEMF m;
  const bool loaded = tiff ? t.Load(&stream, &expected, nullptr, nullptr) : m.Load(&stream, &expected, nullptr, nullptr);
  if (!loaded) return ::testing::AssertionFailure() << "the preview's decoder refuses it";
  if (expected.GetWidth() != image.GetWidth() || expected.GetHeight() != image.GetHeight() ||
      expected.GetBitsPerPixel() != image.GetBitsPerPixel())
    return ::testing::AssertionFailure() << "size or depth differs";
  if (pxvtest::PixelChecksum(expected) != pxvtest::PixelChecksum(image))
    return ::testing::AssertionFailure() << "pixels differ";
  return ::testing::AssertionSuccess();
}

struct Row {
  const char* file;
  LONG error;  // 0: loads, the preview's own decoder's picture
};

const std::vector<Row> kTable = {
    {"epstool-barcode-tiff4-preview.eps", 0},
    {"epstool-barcode-tiff6p-preview.eps", 0},
    {"epstool-barcode-wmf-preview.eps", 0},
    {"epstool-zero_bb-wmf-preview.eps", 0},
    {"fop-img-with-tiff-preview.eps", 0},
    {"pillow-binary_preview_map.eps", 0},
    {"pillow-illu10_preview.eps", 0},
    {"pillow-illuCS6_preview.eps", 0},
    {"pillow-1.eps", 0},
    // Plain PostScript without a DOS EPS header: detection refuses it; a
    // load reads the text's bytes 20 to 23 as a TIFF offset far past the end.
    {"pillow-zero_bb.eps", QZERR_SEEK},
    // The header ends after 20 bytes: no TIFF offset, and the metafile
    // offset and length read as 0.
    {"bad/epstool-barcode-tiff4-preview-header-cut.eps", QZERR_INPUT_BUFFER},
    {"bad/epstool-barcode-tiff4-preview-no-previews.eps", QZERR_INPUT_BUFFER},
    // The PostScript's own fields are not used.
    {"bad/epstool-barcode-tiff4-preview-ps-length0.eps", 0},
    {"bad/epstool-barcode-tiff4-preview-tiff-cut.eps", QZERR_READ},
    {"bad/epstool-barcode-tiff4-preview-tiff-length0.eps", QZERR_INPUT_BUFFER},
    {"bad/epstool-barcode-tiff4-preview-tiff-offset-pastend.eps", QZERR_SEEK},
};

class EpsCorpus : public ::testing::TestWithParam<Row> {};

TEST_P(EpsCorpus, LoadsAsRecorded) {
  const std::string path = pxvtest::FindCorpusFile("eps", GetParam().file);
  if (path.empty()) GTEST_SKIP() << GetParam().file << " not found (set PXV_CORPUS)";
  Bytes bytes;
  ASSERT_TRUE(pxvtest::ReadFile(path, bytes));
  QZCImageData image;
  const LONG error = Decode(bytes, image);
  ASSERT_EQ(error, GetParam().error);
  if (error == 0) {
    EXPECT_TRUE(SameAsPreview(bytes, image));
  }
}

std::string RowName(const ::testing::TestParamInfo<Row>& info) { return pxvtest::FileTestName(info.param.file); }
INSTANTIATE_TEST_SUITE_P(Files, EpsCorpus, ::testing::ValuesIn(kTable), RowName);

TEST(EpsCorpus, EveryFileHasARow) {
  if (pxvtest::CorpusDir().empty()) GTEST_SKIP() << "no corpus (set PXV_CORPUS)";
  std::vector<pxvtest::CorpusCase> rows;
  for (const Row& r : kTable) rows.push_back(pxvtest::CorpusCase{r.file, r.error, Reference::kNone, nullptr});
  EXPECT_EQ(pxvtest::FilesWithoutRow("eps", rows), std::vector<std::string>{});
}

// A DOS EPS file of a PostScript stub and the previews given (empty: none).
Bytes Build(const Bytes& metafile, const Bytes& tiff, bool reversed = false) {
  const std::string ps = "%!PS-Adobe-3.0 EPSF-3.0\n";
  Bytes out(30, 0);
  const unsigned char magic[4] = {0xC5, 0xD0, 0xD3, 0xC6};
  for (int i = 0; i < 4; ++i) out[i] = reversed ? magic[3 - i] : magic[i];
  metafile::Set32(out, 4, 30);
  metafile::Set32(out, 8, static_cast<uint32_t>(ps.size()));
  out.insert(out.end(), ps.begin(), ps.end());
  if (!metafile.empty()) {
    metafile::Set32(out, 12, static_cast<uint32_t>(out.size()));
    metafile::Set32(out, 16, static_cast<uint32_t>(metafile.size()));
    out.insert(out.end(), metafile.begin(), metafile.end());
  }
  if (!tiff.empty()) {
    metafile::Set32(out, 20, static_cast<uint32_t>(out.size()));
    metafile::Set32(out, 24, static_cast<uint32_t>(tiff.size()));
    out.insert(out.end(), tiff.begin(), tiff.end());
  }
  return out;
}

// A 3 x 2 8-bit grey TIFF.
Bytes SmallTiff() {
  Bytes t = {'I', 'I', 42, 0, 8, 0, 0, 0};
  const uint16_t entries = 8;
  auto put16 = [&](uint32_t v) { t.push_back(v & 0xFF), t.push_back((v >> 8) & 0xFF); };
  auto put32 = [&](uint32_t v) { put16(v & 0xFFFF), put16(v >> 16); };
  put16(entries);
  const uint32_t data = 8 + 2 + entries * 12 + 4;
  const uint32_t tags[entries][3] = {{256, 3, 3}, {257, 3, 2}, {258, 3, 8}, {259, 3, 1},
                                     {262, 3, 1}, {273, 4, data}, {278, 3, 2}, {279, 4, 6}};
  for (const auto& tag : tags) {
    put16(tag[0]), put16(tag[1]), put32(1);
    if (tag[1] == 3) {
      put16(tag[2]), put16(0);
    } else {
      put32(tag[2]);
    }
  }
  put32(0);
  for (unsigned char v : {0, 128, 255, 255, 128, 0}) t.push_back(v);
  return t;
}

Bytes SmallMetafile() {
  metafile::Emf e(5, 4);
  e.Brush(1, metafile::kRed).Select(1).Select(metafile::kStock | NULL_PEN).Rect(0, 0, 3, 3);
  return e.Finish();
}

// A picture to see whether a failed load kept it.
void Previous(QZCImageData& image) { ASSERT_TRUE(image.Create(7, 7, 24)); }

TEST(EpsDecoder, NamesAndDetection) {
  QZCDecoderEPS d;
  EXPECT_STREQ(d.GetName(), "EPS");
  EXPECT_STREQ(d.GetDescription(), "Encapsulated PostScript");
  EXPECT_STREQ(d.GetExtension(), "eps");
  auto type = [&](const Bytes& b) {
    QZCMemoryIStream s;
    s.Open(b.data(), static_cast<long>(b.size()));
    return d.GetFileType(&s);
  };
  EXPECT_EQ(type(Build(SmallMetafile(), {})), QZFT_EPS);
  EXPECT_EQ(type(Build({}, SmallTiff())), QZFT_EPS);
  EXPECT_EQ(type(Build({}, SmallTiff(), true)), QZFT_EPS);  // magic reversed
  EXPECT_EQ(type(Build({}, {})), -1);                         // no preview
  Bytes half = Build(SmallMetafile(), {});
  metafile::Set32(half, 16, 0);  // an offset without a length
  EXPECT_EQ(type(half), -1);
  Bytes other = Build({}, SmallTiff());
  other[0] = 0xC4;
  EXPECT_EQ(type(other), -1);
  EXPECT_EQ(d.GetFileType(nullptr), -1);
}

TEST(EpsDecoder, LoadsEachKindOfPreview) {
  for (bool reversed : {false, true}) {
    QZCImageData image;
    const Bytes tiff = Build({}, SmallTiff(), reversed);
    ASSERT_EQ(Decode(tiff, image), 0);
    EXPECT_EQ(image.GetWidth(), 3);
    EXPECT_TRUE(SameAsPreview(tiff, image));
  }
  QZCImageData image;
  const Bytes wmf = Build(SmallMetafile(), {});
  ASSERT_EQ(Decode(wmf, image), 0);
  EXPECT_EQ(image.GetWidth(), 5);
  EXPECT_TRUE(SameAsPreview(wmf, image));
  // With both, the TIFF one.
  ASSERT_EQ(Decode(Build(SmallMetafile(), SmallTiff()), image), 0);
  EXPECT_EQ(image.GetWidth(), 3);
}

// Failures of the EPS decoder itself keep the previous picture; a preview
// that its decoder refuses leaves the image empty.
TEST(EpsDecoder, PreviousPictureRule) {
  struct Case {
    const char* name;
    Bytes file;
    LONG error;
    bool kept;
  };
  Bytes tiffLength0 = Build(SmallMetafile(), SmallTiff());
  metafile::Set32(tiffLength0, 24, 0);
  Bytes pastEnd = Build({}, SmallTiff());
  metafile::Set32(pastEnd, 20, 0x7FFFFFF0);
  Bytes cut = Build({}, SmallTiff());
  cut.resize(cut.size() - 3);
  Bytes refused = Build({}, Bytes{'I', 'I', 42, 0, 8, 0, 0, 0, 0, 0});
  const std::vector<Case> cases = {
      {"a TIFF offset with length 0", tiffLength0, QZERR_INPUT_BUFFER, true},
      {"a preview past the end", pastEnd, QZERR_SEEK, true},
      {"a preview cut short", cut, QZERR_READ, true},
      {"a header that cannot be read", Bytes{}, -1, true},
      {"a preview its decoder refuses", refused, QZERR_LOAD, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QZCImageData image;
    Previous(image);
    QZCDecoderEPS decoder;
    QZCMemoryIStream stream;
    if (!c.file.empty()) {
      ASSERT_TRUE(stream.Open(c.file.data(), static_cast<long>(c.file.size())));
      EXPECT_FALSE(decoder.Load(&stream, &image, nullptr, nullptr));
      QZCImageData again;
      Previous(again);
      EXPECT_EQ(Decode(c.file, again), c.error);
    }
    EXPECT_EQ(image.IsLoaded(), c.kept);
    if (c.kept) {
      EXPECT_EQ(image.GetWidth(), 7);
    }
  }
}

}  // namespace
}  // namespace pxvtest::eps
