// The BMP decoder on small files made here, each showing one rule, and on
// real files cut short.
#include <gtest/gtest.h>

#include <functional>

#include "QZCImageObject.h"
#include "CorpusTable.h"
#include "TestSupport.h"
#include "BmpTestFiles.h"
#include "RecordingProgress.h"

namespace {

using pxvtest::bmp::Build;
using pxvtest::bmp::Bytes;
using pxvtest::bmp::Decode;
using pxvtest::RecordingProgress;
using pxvtest::bmp::RowIndices;
using pxvtest::bmp::Fields;

// An 8-bit picture of width x height with the grey ramp and the given rows
// of indices (bottom row first, as in the file), padded.
Fields Indexed8(int width, int height, const std::vector<std::vector<int>>& fileRows) {
  Fields s;
  s.width = width;
  s.height = height;
  s.bits = 8;
  s.table = pxvtest::bmp::Greys(256);
  for (const auto& row : fileRows) {
    size_t start = s.pixels.size();
    for (int v : row) s.pixels.push_back(static_cast<unsigned char>(v));
    while ((s.pixels.size() - start) % 4 != 0) s.pixels.push_back(0);
  }
  return s;
}

Fields Rle(unsigned bits, int width, int height, const Bytes& data) {
  Fields s;
  s.width = width;
  s.height = height;
  s.bits = bits;
  s.compression = bits == 8 ? BI_RLE8 : BI_RLE4;
  s.table = pxvtest::bmp::Greys(1 << bits);
  s.pixels = data;
  return s;
}

// A stream whose every call can be made to fail.
class FailingStream : public QZCIStream {
 public:
  bool failSeek = false;
  long Seek(long, long) override { return failSeek ? -1 : 0; }
  bool IsOpen() override { return true; }
  void Close() override {}
  long Read(void*, long) override { return -1; }
  long Tell() override { return 0; }
  long GetSize() override { return 10; }
};

// ---------------------------------------------------------------------------
// Detection.

TEST(BmpDetection, AnswersByTheFirstBytes) {
  struct Case {
    Bytes head;
    LONG expected;
  };
  const Case cases[] = {
      {{'B', 'M', 0, 0}, QZFT_BMP},
      {{0x28, 0, 0, 0}, QZFT_BMP},  // a bare 40-byte info header
      {{0x0C, 0, 0, 0}, QZFT_BMP},  // a bare 12-byte info header
      {{0x40, 0, 0, 0}, -1},        // a bare 64-byte header is not recognised
      {{'B', 'A', 0, 0}, -1},
      {{'M', 'B', 0, 0}, -1},
      {{0x28}, QZFT_BMP},  // one byte: the second counts as 0, never as unread memory
      {{'B'}, -1},
  };
  QZCDecoderBMP decoder;
  for (const Case& c : cases) {
    QZCMemoryIStream stream;
    ASSERT_TRUE(stream.Open(c.head.data(), static_cast<long>(c.head.size())));
    stream.Seek(0, QZSEEK_END);  // the test seeks to the start itself
    EXPECT_EQ(decoder.GetFileType(&stream), c.expected) << "first byte " << int(c.head[0]);
  }
  EXPECT_EQ(decoder.GetFileType(nullptr), -1);
  FailingStream failing;
  EXPECT_EQ(decoder.GetFileType(&failing), -1);  // the read fails
  failing.failSeek = true;
  EXPECT_EQ(decoder.GetFileType(&failing), -1);
}

TEST(BmpDetection, NamesAndType) {
  QZCDecoderBMP decoder;
  QZCEncoderBMP encoder;
  for (QZICodec* codec : {static_cast<QZICodec*>(&decoder), static_cast<QZICodec*>(&encoder)}) {
    EXPECT_STREQ(codec->GetName(), "BMP");
    EXPECT_STREQ(codec->GetDescription(), "Windows or OS/2 Bitmap");
    EXPECT_STREQ(codec->GetExtension(), "bmp");
  }
  EXPECT_EQ(decoder.GetType(), QZCT_DECODER);
  EXPECT_EQ(encoder.GetType(), QZCT_ENCODER);
}

// ---------------------------------------------------------------------------
// Headers.

TEST(BmpDecoder, BareInfoHeadersLoadWithoutSizeCheck) {
  for (uint32_t headerSize : {40u, 12u}) {
    Fields s = Indexed8(2, 2, {{1, 2}, {3, 250}});
    s.headerSize = headerSize;
    s.fileHeader = false;
    Bytes file = Build(s);
    file.insert(file.end(), 100, 0xAB);  // trailing bytes: no size to disagree with
    QZCImageData image;
    ASSERT_EQ(Decode(file, image), 0) << headerSize;
    EXPECT_EQ(RowIndices(image, 0), (std::vector<int>{3, 250}));
    EXPECT_EQ(RowIndices(image, 1), (std::vector<int>{1, 2}));
    EXPECT_EQ(image.GetColorFromPixel(1, 0), RGB(250, 250, 250));
  }
}

// Without a file header there is no offset to the pixels: they follow the
// masks, or the colour table, at once.
TEST(BmpDecoder, BarePixelsFollowMasksAndTable) {
  Fields masks;
  masks.fileHeader = false;
  masks.bits = 16;
  masks.width = 2;
  masks.compression = BI_BITFIELDS;
  masks.masks = {0xF800, 0x07E0, 0x001F};
  pxvtest::bmp::Put16(masks.pixels, 0xF800);
  pxvtest::bmp::Put16(masks.pixels, 0x001F);
  QZCImageData image;
  ASSERT_EQ(Decode(Build(masks), image), 0);
  EXPECT_EQ(image.GetColorFromPixel(0, 0), RGB(248, 0, 0));
  EXPECT_EQ(image.GetColorFromPixel(1, 0), RGB(0, 0, 248));

  Fields rle = Rle(4, 3, 1, {0, 3, 0x12, 0x30, 0, 0, 0, 1});
  rle.fileHeader = false;
  ASSERT_EQ(Decode(Build(rle), image), 0);
  EXPECT_EQ(RowIndices(image, 0), (std::vector<int>{1, 2, 3}));
}

TEST(BmpDecoder, Os2HeadersAndTheirColourEntries) {
  // 12 bytes: 16-bit sizes, 3-byte colours, no resolution.
  Fields core = Indexed8(2, 1, {{5, 6}});
  core.headerSize = 12;
  core.table[5] = 0x123456;
  QZCImageData image;
  ASSERT_EQ(Decode(Build(core), image), 0);
  EXPECT_EQ(image.GetColorFromPixel(0, 0), RGB(0x12, 0x34, 0x56));
  EXPECT_EQ(image.GetColorTable()[5].rgbReserved, 0);
  EXPECT_EQ(image.GetBitmapInfoHeader()->biXPelsPerMeter, 0);

  // 64 bytes: the Windows fields, 24 more bytes skipped, 4-byte colours.
  Fields v2 = core;
  v2.headerSize = 64;
  v2.xPelsPerMeter = 2835;
  v2.yPelsPerMeter = 1417;
  ASSERT_EQ(Decode(Build(v2), image), 0);
  EXPECT_EQ(image.GetColorFromPixel(0, 0), RGB(0x12, 0x34, 0x56));
  EXPECT_EQ(image.GetColorTable()[5].rgbReserved, 0);  // the file's 0x77 is dropped
  EXPECT_EQ(image.GetBitmapInfoHeader()->biXPelsPerMeter, 2835);
  EXPECT_EQ(image.GetBitmapInfoHeader()->biYPelsPerMeter, 1417);

  // Without the file header a 64-byte header is not recognised, but the
  // decoder reads it, with the pixels right after the table.
  v2.fileHeader = false;
  const Bytes bare = Build(v2);
  QZCDecoderBMP decoder;
  QZCMemoryIStream stream;
  ASSERT_TRUE(stream.Open(bare.data(), static_cast<long>(bare.size())));
  EXPECT_EQ(decoder.GetFileType(&stream), -1);
  ASSERT_EQ(Decode(bare, image), 0);
  EXPECT_EQ(RowIndices(image, 0), (std::vector<int>{5, 6}));
}

TEST(BmpDecoder, ColourTableAlwaysHasTwoToTheBitsEntries) {
  // biClrUsed says 16 and the file holds 16 entries; the decoder reads 256,
  // the rest from the bytes after them, and finds the pixels by bfOffBits.
  Fields s = Indexed8(2, 1, {{3, 15}});
  s.clrUsed = 16;
  s.table.resize(16);
  QZCImageData image;
  ASSERT_EQ(Decode(Build(s), image), 0);
  EXPECT_EQ(RowIndices(image, 0), (std::vector<int>{3, 15}));
  EXPECT_EQ(image.GetColorFromPixel(0, 0), RGB(3, 3, 3));
  EXPECT_EQ(image.GetColorFromIndex(16), RGB(0, 15, 3));  // the pixel bytes 3, 15, 0
  EXPECT_EQ(image.GetColorFromIndex(255), RGB(0, 0, 0));  // beyond the end of the file
  EXPECT_EQ(image.GetNumColorEntries(), 256);
}

// Every refusal, with its error code.
TEST(BmpDecoder, RefusesWithTheRightError) {
  struct Case {
    const char* what;
    std::function<void(Fields&)> change;
    LONG error;
  };
  const Case cases[] = {
      {"bfSize one more than the file", [](Fields& s) { s.fileSize = 14 + 40 + 4 + 1; }, QZERR_SIZE_MISMATCH},
      {"bfSize one less than the file", [](Fields& s) { s.fileSize = 14 + 40 + 4 - 1; }, QZERR_SIZE_MISMATCH},
      {"info header of 66 bytes", [](Fields& s) { s.headerSize = 66; }, QZERR_UNSUPPORTED},
      {"info header of 108 bytes", [](Fields& s) { s.headerSize = 108; }, QZERR_UNSUPPORTED},
      {"2 bits", [](Fields& s) { s.bits = 2; }, QZERR_UNSUPPORTED},
      {"24 bits with RLE8", [](Fields& s) { s.compression = BI_RLE8; }, QZERR_UNSUPPORTED},
      {"24 bits with bit fields", [](Fields& s) { s.compression = BI_BITFIELDS; }, QZERR_UNSUPPORTED},
      {"JPEG pixels", [](Fields& s) { s.compression = BI_JPEG; }, QZERR_UNSUPPORTED},
      {"top-down", [](Fields& s) { s.height = -1; }, QZERR_CREATE},
      {"negative width and height", [](Fields& s) { s.width = -3; s.height = -1; }, QZERR_CREATE},
      {"width 0", [](Fields& s) { s.width = 0; }, QZERR_CREATE},
      {"height 0", [](Fields& s) { s.height = 0; }, QZERR_CREATE},
      {"pixels cut short", [](Fields& s) { s.pixels.resize(2); }, QZERR_READ},
      {"no pixels at all", [](Fields& s) { s.pixels.clear(); }, QZERR_READ},
      {"bfOffBits far beyond the end", [](Fields& s) { s.offBits = 1000000000; }, QZERR_READ},
      {"65536 x 65536 in a few bytes", [](Fields& s) { s.width = s.height = 65536; s.bits = 8; s.table = pxvtest::bmp::Greys(256); }, QZERR_READ},
      {"134217728 x 1 at 32 bits", [](Fields& s) { s.width = 134217728; s.bits = 32; }, QZERR_READ},
      {"6 x 2147483647", [](Fields& s) { s.width = 6; s.height = 2147483647; }, QZERR_READ},
      {"header cut off", [](Fields& s) { s.fileHeader = false; s.pixels.clear(); }, QZERR_READ},
  };
  for (const Case& c : cases) {
    Fields s;  // a 1 x 1 24-bit file of 58 bytes
    s.pixels = {1, 2, 3, 0};
    c.change(s);
    Bytes file = Build(s);
    if (std::string(c.what) == "header cut off") file.resize(30);
    QZCImageData image;
    EXPECT_EQ(Decode(file, image), c.error) << c.what;
    EXPECT_FALSE(image.IsLoaded()) << c.what;
  }
}

TEST(BmpDecoder, LastRowMayLackItsPadding) {
  Fields s = Indexed8(3, 2, {{1, 2, 3}, {4, 5, 6}});
  s.pixels.pop_back();  // the top row's padding byte
  QZCImageData image;
  ASSERT_EQ(Decode(Build(s), image), 0);
  EXPECT_EQ(RowIndices(image, 0), (std::vector<int>{4, 5, 6}));
  s.pixels.pop_back();  // and now one of its pixels
  EXPECT_EQ(Decode(Build(s), image), QZERR_READ);
}

// ---------------------------------------------------------------------------
// Uncompressed and bit-field pixels.

TEST(BmpDecoder, UncompressedRowsAtEveryDepth) {
  struct Case {
    unsigned bits;
    int width;
    Bytes row;          // one file row, padding included
    Bytes expectedRow;  // the picture's row
  };
  const Case cases[] = {
      // The bits after the last pixel come out zero, whatever the file had.
      {1, 3, {0xBF, 0xFF, 0xFF, 0xFF}, {0xA0, 0, 0, 0}},
      {4, 3, {0x12, 0x3F, 0xFF, 0xFF}, {0x12, 0x30, 0, 0}},
      {8, 3, {7, 8, 9, 0xFF}, {7, 8, 9, 0}},
      // 16 bits: the words as they stand, top bit included; the padding
      // word of an odd width is dropped.
      {16, 1, {0x34, 0xD2, 0xFF, 0xFF}, {0x34, 0xD2, 0, 0}},
      {24, 1, {1, 2, 3, 0xFF}, {1, 2, 3, 0}},
      // 32 bits: the fourth byte is the picture's alpha.
      {32, 1, {1, 2, 3, 4}, {1, 2, 3, 4}},
  };
  for (const Case& c : cases) {
    Fields s;
    s.bits = c.bits;
    s.width = c.width;
    s.height = 2;
    if (c.bits <= 8) s.table = pxvtest::bmp::Greys(1 << c.bits);
    s.pixels = c.row;
    Bytes other(c.row.size(), 0);  // the top row: all zero
    s.pixels.insert(s.pixels.end(), other.begin(), other.end());
    QZCImageData image;
    ASSERT_EQ(Decode(Build(s), image), 0) << c.bits;
    const unsigned char* bottom = image.GetBits() + image.GetBytesPerLine();
    EXPECT_EQ(Bytes(bottom, bottom + image.GetBytesPerLine()), c.expectedRow) << c.bits << " bits";
  }
}

TEST(BmpDecoder, BitFieldsOf16Bits) {
  struct Case {
    const char* what;
    uint32_t masks[3];
    uint16_t pixel;
    DWORD expected;  // as the 5-5-5 picture gives it back
  };
  const Case cases[] = {
      // 5-6-5: 31, 63, 31 give 248 each; green keeps its top 5 bits.
      {"5-6-5 white", {0xF800, 0x07E0, 0x001F}, 0xFFFF, RGB(248, 248, 248)},
      {"5-6-5 green 33", {0xF800, 0x07E0, 0x001F}, 33 << 5, RGB(0, 128, 0)},
      // 2-3-1 bits shifted up, low bits not filled.
      {"2-3-1", {0x0030, 0x000E, 0x0001}, 0x003F, RGB(192, 224, 128)},
      // A mask wider than 8 bits keeps its top 8 bits.
      {"10-bit green", {0xE000, 0x1FF8, 0x0007}, 0x1FF8, RGB(0, 248, 0)},
      {"0xFFFF in every mask", {0xFFFF, 0xFFFF, 0xFFFF}, 0x8421, RGB(0x80, 0x80, 0x80)},
      {"empty masks give 0", {0, 0, 0x001F}, 0xFFFF, RGB(0, 0, 248)},
  };
  for (const Case& c : cases) {
    Fields s;
    s.bits = 16;
    s.width = 3;  // odd: each row carries a padding word
    s.height = 2;
    s.compression = BI_BITFIELDS;
    s.masks.assign(c.masks, c.masks + 3);
    for (int row = 0; row < 2; ++row) {
      for (int x = 0; x < 3; ++x) pxvtest::bmp::Put16(s.pixels, row == 0 && x == 1 ? c.pixel : 0);
      pxvtest::bmp::Put16(s.pixels, 0xFFFF);
    }
    QZCImageData image;
    ASSERT_EQ(Decode(Build(s), image), 0) << c.what;
    EXPECT_EQ(image.GetColorFromPixel(1, 1), c.expected) << c.what;
    EXPECT_EQ(image.GetColorFromPixel(0, 1), 0u) << c.what;
    EXPECT_EQ(image.GetColorFromPixel(1, 0), 0u) << c.what;
  }
}

TEST(BmpDecoder, BitFieldsOf32BitsHonourTheMasks) {
  struct Case {
    const char* what;
    uint32_t masks[3];
    uint32_t pixel;
    DWORD expected;
  };
  const Case cases[] = {
      {"usual order", {0x00FF0000, 0x0000FF00, 0x000000FF}, 0xAA112233, RGB(0x11, 0x22, 0x33)},
      {"unusual order", {0x000000FF, 0xFF000000, 0x0000FF00}, 0x11223344, RGB(0x44, 0x11, 0x33)},
      {"7-18-7", {0xFE000000, 0x01FFFF80, 0x0000007F}, 0xFFFFFFFF, RGB(254, 255, 254)},
      {"11-11-10", {0xFFE00000, 0x001FFC00, 0x000003FF}, 0x80004100, RGB(0x80, 0x02, 0x40)},
  };
  for (const Case& c : cases) {
    Fields s;
    s.bits = 32;
    s.compression = BI_BITFIELDS;
    s.masks.assign(c.masks, c.masks + 3);
    pxvtest::bmp::Put32(s.pixels, c.pixel);
    QZCImageData image;
    ASSERT_EQ(Decode(Build(s), image), 0) << c.what;
    // No mask names alpha, so the fourth byte is 0 (no alpha in the file).
    EXPECT_EQ(image.GetColorFromPixel(0, 0), c.expected) << c.what;
  }
}

// ---------------------------------------------------------------------------
// RLE.

TEST(BmpDecoder, RlePackets) {
  struct Case {
    const char* what;
    unsigned bits;
    int width;
    Bytes data;  // a picture of 2 rows
    std::vector<int> bottom, top;
  };
  const Case cases[] = {
      {"RLE8 delta: 3 right and 1 up", 8, 5, {1, 9, 0, 2, 3, 1, 1, 7, 0, 1}, {9, 0, 0, 0, 0}, {0, 0, 0, 0, 7}},
      {"RLE8 absolute, odd count padded", 8, 4, {0, 3, 1, 2, 3, 0, 1, 4, 0, 1}, {1, 2, 3, 4}, {0, 0, 0, 0}},
      {"RLE8 run beyond the width is clipped", 8, 3, {5, 6, 0, 0, 1, 7, 0, 1}, {6, 6, 6}, {7, 0, 0}},
      {"RLE4 run of 5 x 0x12", 4, 6, {5, 0x12, 0, 1}, {1, 2, 1, 2, 1, 0}, {0, 0, 0, 0, 0, 0}},
      // Runs start with the high nibble whatever column they start on.
      {"RLE4 run at an odd column", 4, 4, {1, 0x30, 3, 0x12, 0, 1}, {3, 1, 2, 1}, {0, 0, 0, 0}},
      // 5 and 6 pixels both take 3 bytes and a padding byte; 4 take 2.
      {"RLE4 absolute 5", 4, 6, {0, 5, 0x12, 0x34, 0x50, 0, 1, 0xF0, 0, 1}, {1, 2, 3, 4, 5, 15}, {0, 0, 0, 0, 0, 0}},
      {"RLE4 absolute 6", 4, 7, {0, 6, 0x12, 0x34, 0x56, 0, 1, 0xF0, 0, 1}, {1, 2, 3, 4, 5, 6, 15}, {0, 0, 0, 0, 0, 0, 0}},
      {"RLE4 absolute 4", 4, 5, {0, 4, 0x12, 0x34, 1, 0xF0, 0, 1}, {1, 2, 3, 4, 15}, {0, 0, 0, 0, 0}},
      {"RLE4 odd delta moves by pixels", 4, 4, {0, 2, 1, 0, 2, 0x9A, 0, 1}, {0, 9, 10, 0}, {0, 0, 0, 0}},
      // A run over an odd width's padding nibble stores only the pixel.
      {"RLE4 run over the padding nibble", 4, 3, {4, 0x56, 0, 0, 0, 1}, {5, 6, 5}, {0, 0, 0}},
      // The data may end once every row has had its end of line.
      {"no end of bitmap after the last row", 8, 1, {1, 4, 0, 0, 1, 5, 0, 0}, {4}, {5}},
  };
  for (const Case& c : cases) {
    QZCImageData image;
    ASSERT_EQ(Decode(Build(Rle(c.bits, c.width, 2, c.data)), image), 0) << c.what;
    EXPECT_EQ(RowIndices(image, 1), c.bottom) << c.what;
    EXPECT_EQ(RowIndices(image, 0), c.top) << c.what;
  }
}

TEST(BmpDecoder, RleRefusals) {
  struct Case {
    const char* what;
    Bytes data;  // RLE8, 2 x 2
    LONG error;
  };
  const Case cases[] = {
      {"pixel in the row above the picture", {0, 0, 0, 0, 1, 5, 0, 1}, QZERR_NO_ROW},
      {"delta above the picture, then a pixel", {0, 2, 0, 5, 1, 5, 0, 1}, QZERR_NO_ROW},
      {"data ends before the top row", {2, 1, 0, 0}, QZERR_READ},
      {"data ends inside an absolute run", {0, 5, 1, 2}, QZERR_READ},
      {"data ends inside a delta", {0, 2, 1}, QZERR_READ},
      {"only ends of line on the bottom row", {0, 0}, QZERR_READ},
      {"no data at all", {}, QZERR_READ},
  };
  for (const Case& c : cases) {
    QZCImageData image;
    EXPECT_EQ(Decode(Build(Rle(8, 2, 2, c.data)), image), c.error) << c.what;
  }
  // Above the picture but beyond the width, nothing is stored: no error.
  QZCImageData image;
  EXPECT_EQ(Decode(Build(Rle(8, 2, 1, {0, 0, 0, 2, 2, 0, 3, 9, 0, 1})), image), 0);
}

TEST(BmpDecoder, RleTerminatesOnEndlessData) {
  // Megabytes of ends of line, or of runs that never end a line: the
  // decoder stops at the data's end, with x and y far outside the picture.
  for (int kind = 0; kind < 2; ++kind) {
    Bytes data;
    for (int i = 0; i < (1 << 20); ++i) {
      data.push_back(kind == 0 ? 0 : 255);
      data.push_back(0);
    }
    QZCImageData image;
    RecordingProgress progress;
    const LONG error = Decode(Build(Rle(8, 4, 4, data)), image, &progress);
    EXPECT_EQ(error, kind == 0 ? 0 : QZERR_READ) << kind;
    for (int v : progress.values) EXPECT_LE(v, 100);
  }
}

// ---------------------------------------------------------------------------
// Progress, cancelling, and what a failed load leaves.

TEST(BmpDecoder, ProgressValues) {
  struct Case {
    const char* what;
    Fields file;
    std::vector<int> expected;
  };
  Fields bitfields;
  bitfields.bits = 16;
  bitfields.height = 3;
  bitfields.compression = BI_BITFIELDS;
  bitfields.masks = {0x7C00, 0x03E0, 0x001F};
  bitfields.pixels.assign(12, 0);
  // Extra ends of line after the top row report nothing.
  Bytes extra = {1, 1, 0, 0, 1, 2, 0, 0, 1, 3, 0, 0};
  for (int i = 0; i < 10; ++i) extra.insert(extra.end(), {0, 0});
  extra.insert(extra.end(), {0, 1});
  const Case cases[] = {
      {"uncompressed, counted from the bottom row", Indexed8(1, 3, {{1}, {2}, {3}}), {1, 34, 67}},
      {"bit fields", bitfields, {34, 67, 100}},
      {"RLE", Rle(8, 1, 3, {1, 1, 0, 0, 1, 2, 0, 0, 1, 3, 0, 0, 0, 1}), {34, 67, 100}},
      {"RLE with ten extra ends of line", Rle(8, 1, 3, extra), {34, 67, 100}},
      {"RLE ending with the end of bitmap", Rle(8, 1, 3, {1, 1, 0, 0, 1, 2, 0, 0, 1, 3, 0, 1}), {34, 67}},
  };
  for (const Case& c : cases) {
    QZCImageData image;
    RecordingProgress progress;
    ASSERT_EQ(Decode(Build(c.file), image, &progress), 0) << c.what;
    EXPECT_EQ(progress.values, c.expected) << c.what;
  }
}

TEST(BmpDecoder, CancelledLoadFailsWithEmptyPicture) {
  const Bytes files[] = {Build(Indexed8(1, 3, {{1}, {2}, {3}})),
                         Build(Rle(8, 1, 3, {1, 1, 0, 0, 1, 2, 0, 0, 1, 3, 0, 1}))};
  for (const Bytes& file : files) {
    for (int cancelAt : {1, 2}) {
      QZCImageData image;
      RecordingProgress progress(cancelAt);
      EXPECT_EQ(Decode(file, image, &progress), QZERR_CANCELLED);
      EXPECT_EQ(static_cast<int>(progress.values.size()), cancelAt);

      QZCDecoderBMP decoder;
      QZCMemoryIStream stream;
      ASSERT_TRUE(stream.Open(file.data(), static_cast<long>(file.size())));
      RecordingProgress again(cancelAt);
      EXPECT_FALSE(decoder.Load(&stream, &image, &again, nullptr));
      EXPECT_FALSE(image.IsLoaded());
    }
  }
}

TEST(BmpDecoder, LoadAnswersAndWhatItLeaves) {
  QZCDecoderBMP decoder;
  const Bytes good = Build(Indexed8(1, 1, {{9}}));
  QZCMemoryIStream stream;
  ASSERT_TRUE(stream.Open(good.data(), static_cast<long>(good.size())));

  QZCImageData image;
  ASSERT_TRUE(image.Create(4, 4, 24));
  EXPECT_FALSE(decoder.Load(nullptr, &image, nullptr, nullptr));
  EXPECT_EQ(image.GetWidth(), 4) << "a null stream touches nothing";
  EXPECT_FALSE(decoder.Load(&stream, nullptr, nullptr, nullptr));

  ASSERT_TRUE(decoder.Load(&stream, &image, nullptr, nullptr));
  EXPECT_EQ(image.GetIndexFromPixel(0, 0), 9);

  // A refused file empties the picture that was there, even when it fails
  // before the new picture is made.
  Fields topDown = Indexed8(1, 1, {{9}});
  topDown.height = -1;
  const Bytes bad = Build(topDown);
  QZCMemoryIStream badStream;
  ASSERT_TRUE(badStream.Open(bad.data(), static_cast<long>(bad.size())));
  EXPECT_FALSE(decoder.Load(&badStream, &image, nullptr, nullptr));
  EXPECT_FALSE(image.IsLoaded());
}

// ---------------------------------------------------------------------------
// Real files cut short: every cut either fails as short data or, where only
// the padding after the last pixels is gone, loads the whole picture;
// nothing is read beyond the data (the sanitizer build checks that).

TEST(BmpDecoder, RealFilesCutAnywhere) {
  const char* names[] = {"pal1.bmp", "pal4rle.bmp", "pal8rle.bmp", "pal8os2.bmp", "rgb16-565.bmp", "rgb24.bmp",
                         "rgb32bf.bmp", "pal4rletrns.bmp"};
  for (const char* name : names) {
    Bytes whole;
    ASSERT_TRUE(pxvtest::ReadFile(pxvtest::TestDataDir() + "/bmp/" + name, whole)) << name;
    QZCImageData reference;
    ASSERT_EQ(Decode(whole, reference), 0) << name;
    const size_t step = whole.size() > 3000 ? 7 : 1;
    for (size_t n = 1; n < whole.size(); n += step) {
      Bytes cut(whole.begin(), whole.begin() + static_cast<long>(n));
      if (n >= 6) pxvtest::bmp::Set32(cut, 2, static_cast<uint32_t>(n));  // a bfSize that agrees
      QZCImageData image;
      const LONG error = Decode(cut, image);
      if (n < 18) {
        // Not even the size of the info header is there.
        EXPECT_NE(error, 0) << name << " cut to " << n;
      } else if (error == 0) {
        EXPECT_EQ(pxvtest::PixelsRGBA(image), pxvtest::PixelsRGBA(reference)) << name << " cut to " << n;
      } else {
        EXPECT_EQ(error, QZERR_READ) << name << " cut to " << n;
      }
    }
  }
}

}  // namespace
