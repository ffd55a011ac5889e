// The CUT decoder and encoder on files made here: packet bytes, round trips,
// refusals and what a short file gives.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <cstdlib>

#include "QZCImageObject.h"
#include "RecordingProgress.h"
#include "TestSupport.h"
#include "cut_TestFiles.h"

namespace {

using cuttest::Bytes;
using cuttest::Decode;
using cuttest::Encode;

// Gives 8 bytes: width and height, low byte first, two zero bytes, then the lead field of the
// first row. The default 0x040A is stored as 0A 04, the bytes the signature test wants. Since the
// first lead field is already here, packets follow directly, and only later rows need their own
// two lead bytes.
Bytes Header(unsigned w, unsigned h, unsigned lead = 0x040A) {
  return {static_cast<unsigned char>(w & 0xFF), static_cast<unsigned char>(w >> 8),
          static_cast<unsigned char>(h & 0xFF), static_cast<unsigned char>(h >> 8), 0, 0,
          static_cast<unsigned char>(lead & 0xFF), static_cast<unsigned char>(lead >> 8)};
}

Bytes Concat(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

std::vector<int> Indices(QZCImageData& image) {
  std::vector<int> out;
  for (int y = 0; y < image.GetHeight(); ++y)
    for (int x = 0; x < image.GetWidth(); ++x) out.push_back(image.GetIndexFromPixel(x, y));
  return out;
}

// The width comes from the first row, so there must be at least one. A failed assertion in this
// helper leaves only the helper, and the calling test goes on.
void Grey8(QZCImageData& image, const std::vector<std::vector<int>>& rows) {
  ASSERT_TRUE(image.Create(static_cast<int>(rows[0].size()), static_cast<int>(rows.size()), 8));
  for (size_t y = 0; y < rows.size(); ++y)
    for (size_t x = 0; x < rows[y].size(); ++x)
      image.SetColorForPixel(static_cast<int>(x), static_cast<int>(y), rows[y][x]);
}

// ---------------------------------------------------------------------------
// Encoder bytes.

TEST(CutEncoder, RowsAreRunPacketsWithLeadFields) {
  QZCImageData image;
  Grey8(image, {{5, 5, 5, 7}, {9, 9, 9, 9}});
  Bytes out;
  ASSERT_EQ(Encode(out, image), 0);
  // The high bit marks a run and the low seven bits give its length: 0x83 5 is three 5s, and a
  // single pixel is a run of one, 0x81 7. The first 0 ends the row and the next two are the lead
  // field of row 1.
  EXPECT_EQ(out, Concat(Header(4, 2), {0x83, 5, 0x81, 7, 0, 0, 0, 0x84, 9, 0}));
}

TEST(CutEncoder, LongRunsSplitAt127) {
  QZCImageData image;
  Grey8(image, {std::vector<int>(300, 3)});
  Bytes out;
  ASSERT_EQ(Encode(out, image), 0);
  // 300 is 127 + 127 + 46, and 46 with the high bit set is 0xAE. A length has only seven bits, so
  // 127 is the most one packet can hold.
  EXPECT_EQ(out, Concat(Header(300, 1), {0xFF, 3, 0xFF, 3, 0xAE, 3, 0}));
}

TEST(CutEncoder, TwentyFourBitsAreSavedAsTheOctreeIndices) {
  QZCImageData image;
  ASSERT_TRUE(image.Create(16, 8, 24));
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 16; ++x)
      image.SetColorForPixel(x, y, static_cast<DWORD>((x * 16) | ((y * 32) << 8) | (((x + y) * 8) << 16)));
  QZCImageData reduced;
  reduced = image;
  // Indices are compared, not colours, because the file carries no colour table. The reduction is
  // done on a copy so that the original can still be checked for being left alone.
  ASSERT_TRUE(reduced.Quantize(8));
  Bytes out;
  ASSERT_EQ(Encode(out, image), 0);
  EXPECT_EQ(image.GetBitsPerPixel(), 24) << "the caller's picture is not changed";
  QZCImageData back;
  ASSERT_EQ(Decode(out, back), 0);
  EXPECT_EQ(Indices(back), Indices(reduced));
}

TEST(CutEncoder, RoundTripGivesTheReductionsIndicesAndTheGreyTable) {
  // At 8 bits the reduction keeps the picture, so its own indices come back.
  QZCImageData image;
  std::vector<std::vector<int>> rows(5, std::vector<int>(140));
  // Each value repeats for 7 columns and shifts by 3 from row to row, so every row is 20 runs and
  // no two neighbouring rows are alike.
  for (int y = 0; y < 5; ++y)
    for (int x = 0; x < 140; ++x) rows[y][x] = (x / 7 + y * 3) % 256;
  Grey8(image, rows);
  // A colour that is not grey, used by columns 21 to 27 of row 0. It is set before the copy is
  // made, so the expected indices come from the same table the encoder sees.
  image.GetColorTable()[3] = RGBQUAD{10, 20, 30, 0};
  QZCImageData reduced;
  reduced = image;
  reduced.Quantize(8);
  Bytes out;
  ASSERT_EQ(Encode(out, image), 0);

  QZCDecoderCUT decoder;
  QZCMemoryIStream stream;
  ASSERT_TRUE(stream.Open(out.data(), static_cast<long>(out.size())));
  EXPECT_EQ(decoder.GetFileType(&stream), QZFT_CUT);
  QZCImageObject object;
  ASSERT_TRUE(object.Load(&stream, nullptr));
  QZCImageData& back = object.GetObjectData();
  ASSERT_EQ(back.GetBitsPerPixel(), 8);
  EXPECT_EQ(Indices(back), Indices(reduced));
  // Column 3 has index 0, since 3 / 7 is 0, and index 0 is black in the grey table the decoder
  // fills in.
  EXPECT_EQ(back.GetColorFromPixel(3, 0) & 0xFFFFFF, 0x000000u) << "no colours travel with the file";
  EXPECT_EQ(back.GetColorTable()[200].rgbGreen, 200);
}

#ifndef PXV_CUT_DEVIL
#define PXV_CUT_DEVIL ""
#endif

// DevIL reads the encoder's files with the same indices.
TEST(CutEncoder, DevilReadsTheSameIndices) {
  const std::string driver = PXV_CUT_DEVIL;
  if (driver.empty()) {
    // Under CI a missing driver is a failure, so the comparison cannot drop out unnoticed there;
    // elsewhere it is only skipped.
    if (const char* ci = std::getenv("CI"); ci != nullptr && std::string(ci) == "true")
      FAIL() << "DevIL (libdevil-dev) is needed under CI";
    GTEST_SKIP() << "DevIL (libdevil-dev) not found at configure time";
  }
  QZCImageData image;
  ASSERT_TRUE(image.Create(37, 9, 24));
  for (int y = 0; y < 9; ++y)
    for (int x = 0; x < 37; ++x)
      image.SetColorForPixel(x, y, static_cast<DWORD>(((x / 5) * 40) | ((y * 28) << 8) | (((x * y) & 0xFF) << 16)));
  Bytes out;
  ASSERT_EQ(Encode(out, image), 0);
  QZCImageData back;
  ASSERT_EQ(Decode(out, back), 0);

  pxvtest::TempDir dir;
  const std::string path = dir.File("out.cut");
  ASSERT_TRUE(pxvtest::WriteFile(path, out));
  std::string text;
  ASSERT_EQ(pxvtest::Run("'" + driver + "' '" + path + "'", &text), 0);
  // Only the first newline is a separator. After it come raw index bytes, among which the value 10
  // may appear as a pixel.
  const size_t eol = text.find('\n');
  ASSERT_NE(eol, std::string::npos);
  EXPECT_EQ(text.substr(0, eol), "37 9");
  const std::string pixels = text.substr(eol + 1);
  ASSERT_EQ(pixels.size(), 37u * 9u);
  std::vector<int> theirs(pixels.begin(), pixels.end());
  // Where char is signed, index 200 arrives as -56; the mask turns it back into 200.
  for (int& v : theirs) v &= 0xFF;
  EXPECT_EQ(theirs, Indices(back));
}

TEST(CutEncoder, FailuresAnswerFalse) {
  QZCImageData empty;
  Bytes out;
  EXPECT_EQ(Encode(out, empty), QZERR_FORMAT);
  EXPECT_TRUE(out.empty());
  QZCImageData wide;
  // 32768 is 0x8000, which reads as a negative number in a signed 16-bit size field, so 32767 is
  // the widest picture that can be written.
  ASSERT_TRUE(wide.Create(32768, 1, 8));
  EXPECT_EQ(Encode(out, wide), QZERR_UNSUPPORTED);
  QZCImageData edge;
  ASSERT_TRUE(edge.Create(32767, 1, 8));
  EXPECT_EQ(Encode(out, edge), 0);

  QZCImageData image;
  Grey8(image, {{1, 2, 3}, {4, 5, 6}});
  QZCEncoderCUT encoder;
  pxvtest::VectorOStream refusing;
  // Two rows of three unlike pixels need more than 10 bytes, so the stream refuses before the file
  // is whole. Save must answer false here, where Encode would let the error out.
  refusing.failAfterBytes = 10;
  EXPECT_FALSE(encoder.Save(&refusing, &image, nullptr, nullptr));
  EXPECT_FALSE(encoder.Save(nullptr, &image, nullptr, nullptr));
  pxvtest::VectorOStream stream;
  EXPECT_FALSE(encoder.Save(&stream, nullptr, nullptr, nullptr));
  EXPECT_FALSE(encoder.Save(&stream, &empty, nullptr, nullptr));
  EXPECT_STREQ(encoder.GetName(), "CUT");
  EXPECT_STREQ(encoder.GetDescription(), "Dr. Halo");
  EXPECT_STREQ(encoder.GetExtension(), "cut");
  EXPECT_EQ(encoder.GetType(), QZCT_ENCODER);
}

// ---------------------------------------------------------------------------
// Decoder.

TEST(CutDecoder, LiteralAndRunPackets) {
  QZCImageData image;
  // 0x03 without the high bit copies three bytes, and 0x82 4 adds two 4s. The lead field 0x12 0x34
  // of the second row has no meaning and must be passed over, or 0x12 would be taken for a literal
  // of 18 bytes.
  const Bytes file = Concat(Header(5, 2), {0x03, 7, 8, 9, 0x82, 4, 0, 0x12, 0x34, 0x85, 6, 0});
  ASSERT_EQ(Decode(file, image), 0);
  EXPECT_EQ(Indices(image), (std::vector<int>{7, 8, 9, 4, 4, 6, 6, 6, 6, 6}));
  EXPECT_EQ(image.GetColorFromPixel(0, 0) & 0xFFFFFF, 0x070707u);
}

TEST(CutDecoder, PixelsPastTheWidthAreCountedButNotStored) {
  QZCImageData image;
  // Row 0 holds 5 pixels for a width of 3; they do not spill into row 1.
  // The count reaches 6 before row 1 is complete.
  const Bytes file = Concat(Header(3, 2), {0x85, 1, 0, 0, 0, 0x81, 2});
  ASSERT_EQ(Decode(file, image), 0);
  EXPECT_EQ(Indices(image), (std::vector<int>{1, 1, 1, 2, 0, 0}));
}

TEST(CutDecoder, RealLeadFieldsAreSkipped) {
  // Another writer's file: each lead field holds the row's length.
  QZCImageData image;
  // The lead value 3 is the length of what follows it in the row: 0x82, the value and the end
  // byte. It is not 0A 04, so the signature test answers -1 although the decoder reads the file
  // well.
  const Bytes file = {2, 0, 2, 0, 0, 0, 3, 0, 0x82, 7, 0, 3, 0, 0x82, 9, 0};
  ASSERT_EQ(Decode(file, image), 0);
  EXPECT_EQ(Indices(image), (std::vector<int>{7, 7, 9, 9}));
  QZCDecoderCUT decoder;
  QZCMemoryIStream stream;
  ASSERT_TRUE(stream.Open(file.data(), static_cast<long>(file.size())));
  EXPECT_EQ(decoder.GetFileType(&stream), -1);
}

struct RefusedCase {
  const char* name;
  Bytes file;
  LONG error;
};

class CutRefused : public ::testing::TestWithParam<RefusedCase> {};

TEST_P(CutRefused, FailsAndLeavesThePictureEmpty) {
  const RefusedCase& c = GetParam();
  QZCImageData image;
  // Starting from a loaded picture makes the later check mean something: a refusal has to remove
  // what was there, not just leave an empty image empty.
  ASSERT_TRUE(image.Create(4, 4, 24));
  EXPECT_EQ(Decode(c.file, image), c.error);
  EXPECT_FALSE(image.IsLoaded());
}

// In BothNegative, 0xFFF6 is -10 as a signed 16-bit number, and -10 times -10 is a positive 100,
// so testing only the product of the sizes would let it through. In EndsAfterEmptyRows the nine
// zeros are three empty lines for a height of 2; the pixel count stays at 0, so only the end of
// the data stops the loop.
const RefusedCase kRefused[] = {
    {"HeaderShort", {4, 0, 1, 0, 0, 0, 0x0A}, QZERR_READ},
    {"WidthZero", Concat(Header(0, 2), {0x81, 1, 0}), QZERR_NO_MEMORY},
    {"HeightZero", Concat(Header(2, 0), {0x81, 1, 0}), QZERR_NO_MEMORY},
    {"BothNegative", Concat(Header(0xFFF6, 0xFFF6), {0x81, 1, 0}), QZERR_NO_MEMORY},
    {"EndsAfterHeader", Header(4, 4), QZERR_READ},
    {"EndsInRun", Concat(Header(2, 1), {0x82}), QZERR_READ},
    {"EndsInLiteral", Concat(Header(4, 1), {0x04, 1, 2}), QZERR_READ},
    // Only end-of-line bytes: each moves on a row without counting pixels.
    {"EndsAfterEmptyRows", Concat(Header(2, 2), {0, 0, 0, 0, 0, 0, 0, 0, 0}), QZERR_READ},
    {"TooFewBytesForItsSize", Concat(Header(30000, 30000), {0xFF, 1, 0xFF, 1}), QZERR_READ},
};

// The name field becomes part of the test's name, so it must be unique in the table and hold only
// letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(Files, CutRefused, ::testing::ValuesIn(kRefused),
                         [](const ::testing::TestParamInfo<RefusedCase>& info) { return std::string(info.param.name); });

TEST(CutDecoder, ProgressAtEachEndOfLineAndCancelLeavesThePictureEmpty) {
  QZCImageData image;
  Grey8(image, {{1, 1}, {2, 2}, {3, 3}, {4, 4}});
  Bytes file;
  ASSERT_EQ(Encode(file, image), 0);
  QZCImageData back;
  pxvtest::RecordingProgress all;
  ASSERT_EQ(Decode(file, back, &all), 0);
  // The end-of-line byte after the last row is never read.
  EXPECT_EQ(all.values, (std::vector<int>{26, 51, 76}));

  QZCDecoderCUT decoder;
  QZCMemoryIStream stream;
  ASSERT_TRUE(stream.Open(file.data(), static_cast<long>(file.size())));
  pxvtest::RecordingProgress cancel(2);
  // The first decode left a picture in back, so finding it empty shows that cancelling discards
  // both the old picture and the rows read so far.
  EXPECT_FALSE(decoder.Load(&stream, &back, &cancel, nullptr));
  EXPECT_FALSE(back.IsLoaded());
}

TEST(CutDecoder, SignatureNeedsSizesAndTheLeadField) {
  QZCDecoderCUT decoder;
  EXPECT_EQ(decoder.GetFileType(nullptr), -1);
  // Each refused case breaks one condition: a zero width, a zero height, another lead field, or a
  // header one byte short, where the 0A is present but the 04 is missing.
  const struct {
    Bytes head;
    LONG type;
  } cases[] = {
      {Header(3, 2), QZFT_CUT},
      {Header(0, 2), -1},
      {Header(3, 0), -1},
      {Header(3, 2, 0x0031), -1},
      {{3, 0, 2, 0, 0, 0, 0x0A}, -1},
  };
  for (const auto& c : cases) {
    QZCMemoryIStream stream;
    ASSERT_TRUE(stream.Open(c.head.data(), static_cast<long>(c.head.size())));
    EXPECT_EQ(decoder.GetFileType(&stream), c.type);
  }
  EXPECT_STREQ(decoder.GetName(), "CUT");
  EXPECT_STREQ(decoder.GetDescription(), "Dr. Halo");
  EXPECT_STREQ(decoder.GetExtension(), "cut");
  EXPECT_EQ(decoder.GetType(), QZCT_DECODER);
}

}  // namespace
