// The CUT files of the shared corpus. They come from other writers, whose
// lead field before the first row holds that row's length: the signature
// test, which knows this library's own files by the bytes 0A 04 there, does
// not recognise them, so the image object refuses them. The decoder itself
// reads them (it skips lead fields), and their indices are compared with
// ImageMagick's grey decode (no palette file is at hand).
#include <gtest/gtest.h>

#include "CorpusTable.h"
#include "QZCImageObject.h"
#include "TestSupport.h"
#include "cut_TestFiles.h"

namespace {

using pxvtest::CorpusCase;
using pxvtest::Reference;

LONG DecodeCUT(const std::vector<unsigned char>& bytes, QZCImageData& image) {
  return cuttest::Decode(bytes, image);
}

constexpr Reference IM = Reference::kImageMagick;
constexpr Reference NONE = Reference::kNone;

const std::vector<CorpusCase> kTable = {
    {"MARBLES.CUT", 0, IM, nullptr},
    {"TRU256.CUT", 0, IM, nullptr},
    {"VENUS.CUT", 0, IM, nullptr},
    // Damaged copies.
    {"bad/TRU256-height0.CUT", QZERR_NO_MEMORY, NONE, nullptr},
    {"bad/TRU256-width0.CUT", QZERR_NO_MEMORY, NONE, nullptr},
    {"bad/TRU256-trunc-first-row.CUT", QZERR_READ, NONE, nullptr},
    {"bad/TRU256-trunc-rows.CUT", QZERR_READ, NONE, nullptr},
};

class CutCorpus : public ::testing::TestWithParam<CorpusCase> {};

TEST_P(CutCorpus, DecodesAsRecorded) { pxvtest::CheckCorpusCase("cut", GetParam(), DecodeCUT); }

// None of them is recognised, so none loads through the image object.
TEST_P(CutCorpus, IsNotRecognisedBySignature) {
  const std::string path = pxvtest::FindCorpusFile("cut", GetParam().file);
  if (path.empty()) GTEST_SKIP() << GetParam().file << " not found (set PXV_CORPUS)";
  std::vector<unsigned char> bytes;
  ASSERT_TRUE(pxvtest::ReadFile(path, bytes));
  QZCMemoryIStream stream;
  ASSERT_TRUE(stream.Open(bytes.data(), static_cast<long>(bytes.size())));
  QZCDecoderCUT decoder;
  EXPECT_EQ(decoder.GetFileType(&stream), -1);
  QZCImageObject object;
  EXPECT_FALSE(object.Load(&stream, nullptr));
  EXPECT_FALSE(object.GetObjectData().IsLoaded());
}

INSTANTIATE_TEST_SUITE_P(Files, CutCorpus, ::testing::ValuesIn(kTable), pxvtest::CorpusCaseName);

TEST(CutCorpus, EveryFileHasARow) {
  if (pxvtest::CorpusDir().empty()) GTEST_SKIP() << "no corpus (set PXV_CORPUS)";
  EXPECT_EQ(pxvtest::FilesWithoutRow("cut", kTable), std::vector<std::string>{});
}

}  // namespace
