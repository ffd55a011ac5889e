// The Sun raster decoder on files made here: byte orders, colour maps,
// run-length data, refusals and what a short file gives.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "CorpusTable.h"
#include "QZCImageObject.h"
#include "RecordingProgress.h"
#include "TestSupport.h"
#include "ras_TestFiles.h"

namespace {

using rastest::Build;
using rastest::Bytes;
using rastest::Decode;

// Masks off the top byte, so a map colour with 255 in its reserved byte and a plain RGB value
// compare alike. What is left reads 0xBBGGRR, with red in the low byte, and the expected values in
// these tests are written that way.
DWORD Colour(QZCImageData& image, int x, int y) { return image.GetColorFromPixel(x, y) & 0xFFFFFF; }

// Stops at the picture's width, so padding bytes never show here; tests that care about them look
// at GetBits.
std::vector<int> RowIndices(QZCImageData& image, int y) {
  std::vector<int> out;
  for (int x = 0; x < image.GetWidth(); ++x) out.push_back(image.GetIndexFromPixel(x, y));
  return out;
}

// A 768-byte map whose entry i is (i, 255 - i, i / 2).
Bytes FullMap() {
  // The map is planar: 256 reds, then 256 greens, then 256 blues. The three ramps differ, so
  // swapped planes or a wrong plane offset would change the colours.
  Bytes map(768);
  for (int i = 0; i < 256; ++i) {
    map[i] = static_cast<unsigned char>(i);
    map[256 + i] = static_cast<unsigned char>(255 - i);
    map[512 + i] = static_cast<unsigned char>(i / 2);
  }
  return map;
}

TEST(RasDecoder, PlanarMapFillsTheTableWithReserved255) {
  QZCImageData image;
  ASSERT_EQ(Decode(Build(2, 1, 8, 1, FullMap(), {5, 200}), image), 0);
  ASSERT_EQ(image.GetBitsPerPixel(), 8);
  const RGBQUAD* table = image.GetColorTable();
  // Entry 5 from offsets 5, 261 and 517 of the map.
  EXPECT_EQ(table[5].rgbRed, 5);
  EXPECT_EQ(table[5].rgbGreen, 250);
  EXPECT_EQ(table[5].rgbBlue, 2);
  EXPECT_EQ(table[5].rgbReserved, 255);
  // Index 200 has red 200 (C8), green 255 - 200 = 55 (37) and blue 200 / 2 = 100 (64).
  EXPECT_EQ(Colour(image, 1, 0), 0x6437C8u);
}

TEST(RasDecoder, ShortMapKeepsTheGreyRampBeyondIt) {
  // 48 bytes make three planes of 16 entries, so the plane offset must come from the map's own
  // length and not from 256. The green and blue planes stay zero.
  Bytes map(48, 0);
  for (int i = 0; i < 16; ++i) map[i] = static_cast<unsigned char>(0x10 * i);  // red only
  QZCImageData image;
  ASSERT_EQ(Decode(Build(2, 1, 8, 1, map, {3, 20}), image), 0);
  // Index 3 lies inside the map: red 0x10 * 3 = 0x30. Index 20 lies past its 16 entries and keeps
  // the grey of its own value, 20 = 0x14.
  EXPECT_EQ(Colour(image, 0, 0), 0x000030u);
  EXPECT_EQ(Colour(image, 1, 0), 0x141414u);
}

TEST(RasDecoder, OldTypeWithMapAndEightBitsWithoutMap) {
  QZCImageData image;
  ASSERT_EQ(Decode(Build(2, 1, 8, 0, FullMap(), {1, 2}), image), 0);
  EXPECT_EQ(Colour(image, 1, 0), 0x01FD02u);
  // Decodes into the same image, which still holds the colours of FullMap. Index 9 must come out
  // as grey 0x09, so the earlier table may not survive. The fourth data byte pads the row of 3 to
  // an even length.
  ASSERT_EQ(Decode(Build(3, 1, 8, 1, {}, {7, 8, 9, 0}), image), 0);
  EXPECT_EQ(Colour(image, 2, 0), 0x090909u);
}

TEST(RasDecoder, OneBitWithoutMapIsBlackOnWhite) {
  QZCImageData image;
  // Width 3: rows of 2 bytes; set bits are black.
  ASSERT_EQ(Decode(Build(3, 2, 1, 1, {}, {0xA0, 0x00, 0x40, 0x00}), image), 0);
  ASSERT_EQ(image.GetBitsPerPixel(), 1);
  // Bits are taken from the highest down: 0xA0 is 101, so pixels 0 and 2 of the first row are set,
  // and 0x40 is 010, so only pixel 1 of the second row is.
  EXPECT_EQ(Colour(image, 0, 0), 0x000000u);
  EXPECT_EQ(Colour(image, 1, 0), 0xFFFFFFu);
  EXPECT_EQ(Colour(image, 2, 0), 0x000000u);
  EXPECT_EQ(Colour(image, 1, 1), 0x000000u);
  EXPECT_EQ(Colour(image, 2, 1), 0xFFFFFFu);
}

TEST(RasDecoder, OneBitWithAnEmptyMapIsBlackOnWhiteToo) {
  QZCImageData image;
  // Two map bytes are too few for one red, green and blue entry, so the default colours stay. The
  // bytes must still be skipped: read as pixels, 0x10 would leave pixel 0 unset and white.
  ASSERT_EQ(Decode(Build(2, 1, 1, 1, {0x10, 0x20}, {0x80, 0x00}), image), 0);
  EXPECT_EQ(Colour(image, 0, 0), 0x000000u);
  EXPECT_EQ(Colour(image, 1, 0), 0xFFFFFFu);
}

TEST(RasDecoder, OneBitWithMapTakesItsColours) {
  const Bytes map = {0x10, 0xF0, 0x20, 0xE0, 0x30, 0xD0};  // 0: (10,20,30), 1: (F0,E0,D0)
  QZCImageData image;
  // 0x40 gives index 0, then index 1. With a map present, a clear bit takes entry 0 instead of
  // white.
  ASSERT_EQ(Decode(Build(2, 1, 1, 1, map, {0x40, 0x00}), image), 0);
  EXPECT_EQ(Colour(image, 0, 0), 0x302010u);
  EXPECT_EQ(Colour(image, 1, 0), 0xD0E0F0u);
}

TEST(RasDecoder, TwentyFourBitsStandardIsBlueGreenRedAndType3RedGreenBlue) {
  // Width 1: three bytes and one of padding per row.
  const Bytes data = {0x01, 0x02, 0x03, 0xEE, 0x04, 0x05, 0x06, 0xEE};
  QZCImageData image;
  // The second row is right only if the 0xEE padding after the first is skipped; otherwise each of
  // its pixels would start one byte early.
  ASSERT_EQ(Decode(Build(1, 2, 24, 1, {}, data), image), 0);
  EXPECT_EQ(image.GetBits(0, 0)[0], 0x01) << "the first byte is the blue of the first pixel";
  EXPECT_EQ(Colour(image, 0, 0), 0x010203u);
  EXPECT_EQ(Colour(image, 0, 1), 0x040506u);
  ASSERT_EQ(Decode(Build(1, 2, 24, 3, {}, data), image), 0);
  EXPECT_EQ(Colour(image, 0, 0), 0x030201u);
  EXPECT_EQ(Colour(image, 0, 1), 0x060504u);
}

TEST(RasDecoder, ThirtyTwoBitsCarryAlphaFirst) {
  const Bytes data = {0x80, 0x01, 0x02, 0x03, 0xFF, 0x10, 0x20, 0x30};
  QZCImageData image;
  // Standard: alpha, blue, green, red.
  ASSERT_EQ(Decode(Build(2, 1, 32, 1, {}, data), image), 0);
  ASSERT_EQ(image.GetBitsPerPixel(), 32);
  EXPECT_EQ(image.GetColorFromPixel(0, 0), 0x80010203u);
  EXPECT_EQ(image.GetColorFromPixel(1, 0), 0xFF102030u);
  // Type 3: alpha, red, green, blue.
  ASSERT_EQ(Decode(Build(2, 1, 32, 3, {}, data), image), 0);
  EXPECT_EQ(image.GetColorFromPixel(0, 0), 0x80030201u);
  EXPECT_EQ(image.GetColorFromPixel(1, 0), 0xFF302010u);
  // Encoded 32-bit data goes through the same order.
  ASSERT_EQ(Decode(Build(2, 1, 32, 2, {}, {0x80, 0x03, 0x07, 0x11, 0x22, 0x33, 0x44}), image), 0);
  EXPECT_EQ(image.GetColorFromPixel(0, 0), 0x07070707u);
  EXPECT_EQ(image.GetColorFromPixel(1, 0), 0x11223344u);
}

// ---------------------------------------------------------------------------
// Byte-run data.

TEST(RasDecoder, EscapesGiveRunsAndSingle0x80) {
  // The count byte is one less than the length of the run. A count of 0 stands alone with no value
  // byte after it, so the 09 that follows is a pixel of its own.
  QZCImageData image;
  // 80 03 41: four 41; 80 00: one 80; any other byte itself. Width 6.
  ASSERT_EQ(Decode(Build(6, 1, 8, 2, {}, {0x80, 0x03, 0x41, 0x80, 0x00, 0x09}), image), 0);
  EXPECT_EQ(RowIndices(image, 0), (std::vector<int>{0x41, 0x41, 0x41, 0x41, 0x80, 0x09}));
}

TEST(RasDecoder, RunsGoOnIntoTheNextRow) {
  QZCImageData image;
  // Width 3 at 8 bits: rows of 4 bytes (one of padding). A run of 6 fills
  // row 0 and the first two bytes of row 1.
  ASSERT_EQ(Decode(Build(3, 3, 8, 2, {}, {0x80, 0x05, 0x22, 0x33, 0x44, 0x80, 0x04, 0x55, 0x66}), image), 0);
  // The last row needs four bytes but the run of 0x55 gives five, and 0x66 follows. Data left over
  // once the picture is full is no error.
  EXPECT_EQ(RowIndices(image, 0), (std::vector<int>{0x22, 0x22, 0x22}));
  EXPECT_EQ(RowIndices(image, 1), (std::vector<int>{0x22, 0x22, 0x33}));
  EXPECT_EQ(RowIndices(image, 2), (std::vector<int>{0x55, 0x55, 0x55}));
  // The padding byte of each row stays out of the picture.
  EXPECT_EQ(image.GetBits(0, 1)[3], 0);
}

TEST(RasDecoder, RunsCrossRowsInTwentyFourBits) {
  QZCImageData image;
  // Width 1: rows of 4 bytes (one of padding); a run of 9 bytes of 0x10
  // fills rows 0 and 1 and starts row 2.
  ASSERT_EQ(Decode(Build(1, 3, 24, 2, {}, {0x80, 0x08, 0x10, 0x01, 0x02, 0x03}), image), 0);
  EXPECT_EQ(Colour(image, 0, 0), 0x101010u);
  EXPECT_EQ(Colour(image, 0, 1), 0x101010u);
  // Row 2 takes the ninth byte of the run as blue, then 01 as green and 02 as red; 03 falls on the
  // padding.
  EXPECT_EQ(Colour(image, 0, 2), 0x100102u);
  EXPECT_EQ(image.GetBits(0, 2)[3], 0) << "the padding byte stays out of the picture";
}

// ---------------------------------------------------------------------------
// Files made here, against an independent reader.

struct ReaderCase {
  const char* name;
  Bytes file;
  pxvtest::Reference reader;
};

// A pseudo-random byte sequence (the same every run).
Bytes Noise(size_t n, unsigned seed) {
  Bytes b(n);
  for (size_t i = 0; i < n; ++i) {
    // Unsigned arithmetic wraps, so the sequence is well defined. The byte is taken from bits 16
    // to 23, since the low bits of such a generator repeat after a short period.
    seed = seed * 1103515245u + 12345u;
    b[i] = static_cast<unsigned char>(seed >> 16);
  }
  return b;
}

// Run-length data for an 8-bit picture of width 8 whose runs cross rows.
// (Pillow reads encoded rows without their padding byte, so the width here
// needs none.)
Bytes CrossingRuns() {
  // The first run of 12 fills row 0 and half of row 1. Two plain bytes and a single 0x80 bring the
  // total to 15, so the run of 20 starts on the last byte of row 1. An 8 by 4 picture is full at
  // 32 bytes, inside that run, and the rest is surplus.
  return {0x80, 0x0B, 0x21, 0x05, 0x06, 0x80, 0x00, 0x80, 0x13, 0x44, 0x01, 0x02,
          0x03, 0x80, 0x06, 0x99, 0x80, 0x05, 0x10, 0x11, 0x12, 0x13};
}

class RasReader : public ::testing::TestWithParam<ReaderCase> {};

// Decodes the file in memory, then writes the same bytes to disk for the outside reader and
// compares the two pictures.
TEST_P(RasReader, MatchesTheReader) {
  const ReaderCase& c = GetParam();
  QZCImageData image;
  ASSERT_EQ(Decode(c.file, image), 0);
  // Colours from a map carry 255 in the reserved byte, which the readers do
  // not see as alpha.
  if (image.GetBitsPerPixel() <= 8)
    for (int i = 0; i < (1 << image.GetBitsPerPixel()); ++i) image.GetColorTable()[i].rgbReserved = 0;
  pxvtest::TempDir dir;
  const std::string path = dir.File("made.ras");
  ASSERT_TRUE(pxvtest::WriteFile(path, c.file));
  std::vector<uint16_t> reference;
  std::string why;
  switch (pxvtest::ReaderRGBA16(c.reader, path, reference, why)) {
    case pxvtest::ReaderResult::kMissing:
      // A missing reader skips the test on a developer's machine but fails it where CI is "true",
      // so lost coverage is noticed there. FAIL and GTEST_SKIP both return from the test, so no
      // case runs into the next.
      if (const char* ci = std::getenv("CI"); ci != nullptr && std::string(ci) == "true") FAIL() << why;
      GTEST_SKIP() << why;
    case pxvtest::ReaderResult::kFailed: FAIL() << why;
    case pxvtest::ReaderResult::kOk: break;
  }
  EXPECT_TRUE(pxvtest::MatchesReader(image, reference));
}

// The data sizes are exact. Five 24-bit pixels are 15 bytes, padded to 16, so three rows take 48;
// 13 one-bit pixels take 2 bytes a row, so 6 in all.
const ReaderCase kReaderCases[] = {
    {"Type3RGB", Build(5, 3, 24, 3, {}, Noise(48, 1)), pxvtest::Reference::kPillow},
    {"Standard24", Build(5, 3, 24, 1, {}, Noise(48, 2)), pxvtest::Reference::kPillow},
    {"Type3Alpha32", Build(4, 3, 32, 3, {}, Noise(48, 3)), pxvtest::Reference::kImageMagick},
    {"OneBitWithoutMap", Build(13, 3, 1, 1, {}, Noise(6, 4)), pxvtest::Reference::kPillow},
    {"RunsCrossRows", Build(8, 4, 8, 2, {}, CrossingRuns()), pxvtest::Reference::kPillow},
    {"RunsCrossRowsWithMap", Build(8, 4, 8, 2, Noise(768, 5), CrossingRuns()), pxvtest::Reference::kPillow},
};

// The names become part of the test names, so they must be unique and hold no spaces or
// punctuation.
INSTANTIATE_TEST_SUITE_P(Made, RasReader, ::testing::ValuesIn(kReaderCases),
                         [](const ::testing::TestParamInfo<ReaderCase>& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------
// Refusals.

struct RefusedCase {
  const char* name;
  Bytes file;
  LONG error;
};

// Shortens a finished file while its header still states the full lengths. The parameter is a
// copy, so the caller's bytes stay whole.
Bytes Cut(Bytes b, size_t n) {
  b.resize(n);
  return b;
}

class RasRefused : public ::testing::TestWithParam<RefusedCase> {};

TEST_P(RasRefused, FailsAndLeavesThePictureEmpty) {
  const RefusedCase& c = GetParam();
  QZCImageData image;
  // The picture starts out loaded, so the last check would fail if a refusal left the old one in
  // place.
  ASSERT_TRUE(image.Create(4, 4, 24));
  EXPECT_EQ(Decode(c.file, image), c.error);
  EXPECT_FALSE(image.IsLoaded());
}

// Each error is matched exactly. Zero sizes and a width past the positive int range give
// QZERR_NO_MEMORY, while huge sizes that fit an int give QZERR_READ, as the data runs out.
// MapPastTheEnd keeps 500 of 802 bytes: the 32-byte header and 468 of the map's 768.
// StoredRowsShort has all six pixels but lacks the last padding byte, and that alone is refused.
// EncodedDataShort unpacks to 5 of the 8 bytes needed.
const RefusedCase kRefused[] = {
    {"Depth0", Build(2, 2, 0, 1, {}, Bytes(8)), QZERR_UNSUPPORTED},
    {"Depth4", Build(2, 2, 4, 1, {}, Bytes(8)), QZERR_UNSUPPORTED},
    {"Depth7", Build(2, 2, 7, 1, {}, Bytes(8)), QZERR_UNSUPPORTED},
    {"Depth16", Build(2, 2, 16, 1, {}, Bytes(8)), QZERR_UNSUPPORTED},
    {"WidthZero", Build(0, 2, 8, 1, {}, Bytes(8)), QZERR_NO_MEMORY},
    {"HeightZero", Build(2, 0, 8, 1, {}, Bytes(8)), QZERR_NO_MEMORY},
    {"WidthAboveInt", Build(0x80000000u, 1, 8, 1, {}, Bytes(8)), QZERR_NO_MEMORY},
    {"HugeStored", Build(0x7FFFFFFFu, 0x7FFFFFFFu, 32, 1, {}, Bytes(8)), QZERR_READ},
    {"HugeEncoded", Build(60000, 60000, 24, 2, {}, {0x80, 0xFF, 0x01, 0x80, 0xFF, 0x02}), QZERR_READ},
    {"HeaderCut", Cut(Build(2, 2, 8, 1, {}, Bytes(4)), 20), QZERR_READ},
    {"MapPastTheEnd", Cut(Build(2, 1, 8, 1, FullMap(), {1, 2}), 500), QZERR_READ},
    {"StoredRowsShort", Build(3, 2, 8, 1, {}, {1, 2, 3, 0, 4, 5, 6}), QZERR_READ},
    {"NoEncodedData", Build(4, 4, 1, 2, {}, {}), QZERR_READ},
    {"EncodedDataShort", Build(4, 2, 8, 2, {}, {0x80, 0x04, 0x07}), QZERR_READ},
    {"EndsInsideEscape", Build(4, 1, 8, 2, {}, {1, 2, 0x80}), QZERR_READ},
    {"EndsBeforeRunValue", Build(4, 1, 8, 2, {}, {1, 2, 0x80, 0x03}), QZERR_READ},
};

INSTANTIATE_TEST_SUITE_P(Files, RasRefused, ::testing::ValuesIn(kRefused),
                         [](const ::testing::TestParamInfo<RefusedCase>& info) { return std::string(info.param.name); });

TEST(RasDecoder, WrongMagicLeavesThePictureAsItWas) {
  Bytes file = Build(2, 1, 8, 1, {}, {1, 2});
  // Changes only the last byte of the magic, 0x95 to 0x94, so a check of the first three bytes
  // would not notice.
  file[3] = 0x94;
  QZCImageData image;
  ASSERT_TRUE(image.Create(3, 3, 8));
  // A marker pixel: finding 9 there at the end shows that neither call below cleared or replaced
  // the picture.
  image.SetColorForPixel(1, 1, 9);
  EXPECT_EQ(Decode(file, image), -2);
  QZCDecoderRAS decoder;
  QZCMemoryIStream stream;
  ASSERT_TRUE(stream.Open(file.data(), static_cast<long>(file.size())));
  // Load reports a foreign file by returning false, and must leave the picture alone just as the
  // static Decode does.
  EXPECT_FALSE(decoder.Load(&stream, &image, nullptr, nullptr));
  ASSERT_TRUE(image.IsLoaded());
  EXPECT_EQ(image.GetIndexFromPixel(1, 1), 9);
}

TEST(RasDecoder, ReportsEveryRowAndCancelLeavesThePictureEmpty) {
  // One run of eight bytes fills all four rows, so progress has to be reported per row and not per
  // run.
  const Bytes file = Build(2, 4, 8, 2, {}, {0x80, 0x07, 0x05});
  QZCImageData image;
  pxvtest::RecordingProgress all;
  ASSERT_EQ(Decode(file, image, &all), 0);
  // The values fit 100 * row / 4 + 1 for rows 0 to 3.
  EXPECT_EQ(all.values, (std::vector<int>{1, 26, 51, 76}));

  QZCDecoderRAS decoder;
  QZCMemoryIStream stream;
  ASSERT_TRUE(stream.Open(file.data(), static_cast<long>(file.size())));
  pxvtest::RecordingProgress cancel(3);
  EXPECT_FALSE(decoder.Load(&stream, &image, &cancel, nullptr));
  // The image held the full picture from the first decode, so this shows that a cancelled load
  // also discards what was there before.
  EXPECT_FALSE(image.IsLoaded());
}

TEST(RasDecoder, SignatureNamesAndImageObject) {
  QZCDecoderRAS decoder;
  EXPECT_STREQ(decoder.GetName(), "RAS");
  EXPECT_STREQ(decoder.GetDescription(), "Sun Raster Image");
  EXPECT_STREQ(decoder.GetExtension(), "ras");
  EXPECT_EQ(decoder.GetType(), QZCT_DECODER);
  EXPECT_EQ(decoder.GetFileType(nullptr), -1);

  const Bytes file = Build(2, 1, 8, 1, {}, {1, 2});
  QZCMemoryIStream stream;
  ASSERT_TRUE(stream.Open(file.data(), static_cast<long>(file.size())));
  EXPECT_EQ(decoder.GetFileType(&stream), QZFT_RAS);
  // Differs from the magic in its last byte only. Its first three bytes are right, so the 3-byte
  // stream below is refused for its length alone.
  const unsigned char other[4] = {0x59, 0xA6, 0x6A, 0x96};
  QZCMemoryIStream wrong;
  ASSERT_TRUE(wrong.Open(other, 4));
  EXPECT_EQ(decoder.GetFileType(&wrong), -1);
  QZCMemoryIStream shortStream;
  ASSERT_TRUE(shortStream.Open(other, 3));
  EXPECT_EQ(decoder.GetFileType(&shortStream), -1);

  QZCImageObject object;
  QZCMemoryIStream again;
  ASSERT_TRUE(again.Open(file.data(), static_cast<long>(file.size())));
  // No format is named here: the object has to find the decoder from the stream's contents.
  ASSERT_TRUE(object.Load(&again, nullptr));
  EXPECT_EQ(object.GetObjectData().GetIndexFromPixel(1, 0), 2);
}

}  // namespace
