// The BMP encoder: exact bytes of RLE rows and headers, the RLE option,
// progress, and every way a save fails.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstring>

#include "QZCImageObject.h"
#include "TestSupport.h"
#include "VectorOStream.h"
#include "BmpTestFiles.h"
#include "RecordingProgress.h"

namespace {

using pxvtest::bmp::Bytes;
using pxvtest::bmp::Get32;
using pxvtest::RecordingProgress;
using pxvtest::VectorOStream;

// A picture of one row holding the given bytes (the row as stored).
QZCImageData OneRow(int bits, int width, const Bytes& row) {
  QZCImageData image;
  EXPECT_TRUE(image.Create(width, 1, bits));
  std::copy(row.begin(), row.end(), image.GetBits());
  return image;
}

Bytes Repeat(size_t n, unsigned char v) { return Bytes(n, v); }

Bytes Concat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// Bytes a save wrote after the headers and the colour table.
Bytes PixelData(const Bytes& file) { return Bytes(file.begin() + Get32(file, 10), file.end()); }

TEST(BmpEncoder, RleRowsExactly) {
  Bytes alternating;
  for (int i = 0; i < 254; ++i) alternating.push_back(static_cast<unsigned char>(1 + (i & 1)));
  struct Case {
    const char* what;
    int bits;
    int width;
    Bytes row;
    Bytes packets;  // then the end of bitmap
  };
  const Case cases[] = {
      {"300 equal pixels: 255 + 45", 8, 300, Repeat(300, 7), {0xFF, 7, 0x2D, 7}},
      {"RLE4, 600 equal pixels: 254 + 254 + 92", 4, 600, Repeat(300, 0x55), {0xFE, 0x55, 0xFE, 0x55, 0x5C, 0x55}},
      // Two pixels between runs are two one-pixel packets, not a literal.
      {"two-pixel literal", 8, 12, Concat({Repeat(5, 1), {2, 3}, Repeat(5, 4)}), {5, 1, 1, 2, 1, 3, 5, 4}},
      {"literal, padded to even length", 8, 5, {1, 2, 3, 4, 5}, {0, 5, 1, 2, 3, 4, 5, 0}},
      // An odd width's last byte holds one pixel: its packet counts one.
      {"RLE4 width 3", 4, 3, {0x12, 0x30}, {2, 0x12, 1, 0x30}},
      {"RLE4 width 3, a run", 4, 3, {0x11, 0x10}, {2, 0x11, 1, 0x10}},
      {"RLE4 width 7, a run over the last byte", 4, 7, {0x11, 0x11, 0x11, 0x10}, {6, 0x11, 1, 0x10}},
      {"RLE4 width 7 literal", 4, 7, {0x12, 0x34, 0x56, 0x70}, {0, 7, 0x12, 0x34, 0x56, 0x70}},
      // A pair that would carry a literal past 255 bytes waits for the next packet.
      {"literal limit", 8, 256, Concat({alternating, {9, 9}}), Concat({{0, 254}, alternating, {1, 9, 1, 9}})},
      {"one pixel", 8, 1, {42}, {1, 42}},
  };
  for (const Case& c : cases) {
    QZCImageData image = OneRow(c.bits, c.width, c.row);
    VectorOStream out;
    ASSERT_EQ(pxvtest::bmp::Encode(out, image, true), 0) << c.what;
    EXPECT_EQ(PixelData(out.Data()), Concat({c.packets, {0, 1}})) << c.what;
  }
}

TEST(BmpEncoder, RleFileHeadersHoldTheCompressedSizes) {
  for (int bits : {4, 8}) {
    QZCImageData image;
    ASSERT_TRUE(image.Create(5, 3, bits));
    image.SetColorForIndex(1, RGB(10, 20, 30));
    image.GetBitmapInfoHeader()->biXPelsPerMeter = 3780;
    image.GetBitmapInfoHeader()->biYPelsPerMeter = 2835;
    VectorOStream out;
    ASSERT_EQ(pxvtest::bmp::Encode(out, image, true), 0);
    const Bytes& f = out.Data();
    const uint32_t table = bits == 4 ? 64 : 1024;
    const Bytes data = PixelData(f);
    EXPECT_EQ(f[0], 'B');
    EXPECT_EQ(f[1], 'M');
    EXPECT_EQ(Get32(f, 2), f.size()) << "bfSize";
    EXPECT_EQ(Get32(f, 10), 54 + table) << "bfOffBits";
    EXPECT_EQ(Get32(f, 14), 40u);
    EXPECT_EQ(Get32(f, 18), 5u);
    EXPECT_EQ(Get32(f, 22), 3u) << "positive height: bottom-up rows";
    EXPECT_EQ(f[26] | (f[27] << 8), 1);
    EXPECT_EQ(f[28] | (f[29] << 8), bits);
    EXPECT_EQ(Get32(f, 30), bits == 4 ? 2u : 1u);
    EXPECT_EQ(Get32(f, 34), data.size()) << "biSizeImage";
    EXPECT_EQ(Get32(f, 38), 3780u);
    EXPECT_EQ(Get32(f, 42), 2835u);
    EXPECT_EQ(Get32(f, 46), bits == 4 ? 16u : 256u) << "biClrUsed";
    EXPECT_EQ(Get32(f, 50), 0u);
    EXPECT_EQ(Bytes(f.begin() + 54 + 4, f.begin() + 54 + 8), (Bytes{30, 20, 10, 0})) << "colour 1";
    // Three rows of 5 zero pixels: two ends of line, then the end of bitmap
    // and nothing after it.
    const Bytes row = {5, 0};  // 5 pixels of index 0 at either depth
    EXPECT_EQ(data, Concat({row, {0, 0}, row, {0, 0}, row, {0, 1}}));
  }
}

TEST(BmpEncoder, UncompressedRowsBottomUp) {
  struct Case {
    int bits;
    bool rle;
  };
  const Case cases[] = {{1, true}, {4, false}, {8, false}, {16, true}, {24, true}, {32, true}};
  for (const Case& c : cases) {
    QZCImageData image;
    ASSERT_TRUE(image.Create(3, 2, c.bits));
    // Distinct rows, padding bytes included, to see that rows go as they stand.
    const long stride = image.GetBytesPerLine();
    for (long i = 0; i < stride * 2; ++i) image.GetBits()[i] = static_cast<unsigned char>(i + 1);
    VectorOStream out;
    ASSERT_EQ(pxvtest::bmp::Encode(out, image, c.rle), 0) << c.bits;
    const Bytes& f = out.Data();
    const uint32_t table = c.bits <= 8 ? 4u << c.bits : 0;
    EXPECT_EQ(Get32(f, 30), 0u) << c.bits << ": uncompressed";
    EXPECT_EQ(Get32(f, 34), static_cast<uint32_t>(stride * 2)) << c.bits;
    EXPECT_EQ(f.size(), 54 + table + stride * 2) << c.bits;
    EXPECT_EQ(Get32(f, 2), f.size()) << c.bits;
    EXPECT_EQ(Get32(f, 46), c.bits <= 8 ? 1u << c.bits : 0u) << c.bits;
    const unsigned char* bits = image.GetBits();
    EXPECT_EQ(PixelData(f), Concat({Bytes(bits + stride, bits + 2 * stride), Bytes(bits, bits + stride)})) << c.bits;
  }
}

// A picture that uses fewer colours than its depth holds still gets the
// whole table: the header states the full count, and readers take that many
// entries before the pixels.
TEST(BmpEncoder, TheWholeColourTableIsWrittenWhatTheUsedCountSays) {
  for (int bits : {1, 4, 8}) {
    SCOPED_TRACE(bits);
    QZCImageData image;
    ASSERT_TRUE(image.Create(5, 3, bits));
    image.GetBitmapInfoHeader()->biClrUsed = 2;
    RGBQUAD* table = image.GetColorTable();
    table[0] = RGBQUAD{10, 20, 30, 0};
    table[1] = RGBQUAD{40, 50, 60, 0};
    for (int x = 0; x < 5; ++x) image.SetColorForPixel(x, 1, x & 1);
    VectorOStream out;
    ASSERT_EQ(pxvtest::bmp::Encode(out, image, false), 0);
    const Bytes& f = out.Data();
    const uint32_t entries = 1u << bits;
    EXPECT_EQ(Get32(f, 46), entries);
    EXPECT_EQ(Get32(f, 10), 54 + 4 * entries) << "pixels follow the whole table";
    EXPECT_EQ(f.size(), 54 + 4 * entries + static_cast<size_t>(image.GetImageSize()));

    QZCImageData back;
    ASSERT_EQ(pxvtest::bmp::Decode(f, back), 0);
    EXPECT_EQ(back.Compare(&image), 0);
    for (uint32_t i = 0; i < entries; ++i)
      EXPECT_EQ(std::memcmp(&back.GetColorTable()[i], &table[i], 3), 0) << "entry " << i;
  }
}

TEST(BmpEncoder, RleOptionDefaultsToOn) {
  QZCEncoderOptionsBMP off;
  ASSERT_TRUE(off.SetOption(QZOPT_ENC_BMP_RLE, false));
  QZCEncoderOptionsBMP defaults;
  QZCEncoderOptionsJPEG other;  // answers no bool under id 0
  EXPECT_TRUE(QZCEncoderBMP::WantsRLE(nullptr));
  EXPECT_TRUE(QZCEncoderBMP::WantsRLE(&defaults));
  EXPECT_TRUE(QZCEncoderBMP::WantsRLE(&other));
  EXPECT_FALSE(QZCEncoderBMP::WantsRLE(&off));

  QZCImageData image;
  ASSERT_TRUE(image.Create(4, 4, 8));
  QZCEncoderBMP encoder;
  for (QZCEncoderOptions* options : {static_cast<QZCEncoderOptions*>(&off), static_cast<QZCEncoderOptions*>(&other)}) {
    VectorOStream out;
    ASSERT_TRUE(encoder.Save(&out, &image, nullptr, options));
    EXPECT_EQ(Get32(out.Data(), 30), options == &off ? 0u : 1u);
  }
}

TEST(BmpEncoder, ProgressFromTheBottomRow) {
  for (bool rle : {false, true}) {
    QZCImageData image;
    ASSERT_TRUE(image.Create(2, 3, 8));
    VectorOStream out;
    RecordingProgress progress;
    ASSERT_EQ(pxvtest::bmp::Encode(out, image, rle, &progress), 0);
    EXPECT_EQ(progress.values, (std::vector<int>{34, 67, 100})) << rle;
  }
}

TEST(BmpEncoder, FailuresAnswerFalse) {
  QZCEncoderBMP encoder;
  QZCImageData image;
  ASSERT_TRUE(image.Create(40, 30, 8));
  {
    VectorOStream out;
    EXPECT_FALSE(encoder.Save(nullptr, &image, nullptr, nullptr));
    EXPECT_FALSE(encoder.Save(&out, nullptr, nullptr, nullptr));
    EXPECT_TRUE(out.Data().empty());
  }
  {
    QZCImageData empty;
    VectorOStream out;
    EXPECT_EQ(pxvtest::bmp::Encode(out, empty, true), QZERR_NO_ROW);
    EXPECT_FALSE(encoder.Save(&out, &empty, nullptr, nullptr));
    EXPECT_TRUE(out.Data().empty()) << "nothing to describe, nothing written";
  }
  {
    QZCImageData twoBits;
    ASSERT_TRUE(twoBits.Create(4, 4, 2));
    VectorOStream out;
    EXPECT_EQ(pxvtest::bmp::Encode(out, twoBits, true), QZERR_UNSUPPORTED);
  }
  // A stream that stops taking bytes: in the headers, the table, the rows.
  for (bool rle : {false, true}) {
    for (long taken : {0L, 10L, 54L, 600L, 1100L, 1200L}) {
      VectorOStream out;
      out.failAfterBytes = taken;
      EXPECT_EQ(pxvtest::bmp::Encode(out, image, rle), QZERR_SAVE) << rle << " " << taken;
      out.Reset();
      out.failAfterBytes = taken;
      EXPECT_FALSE(encoder.Save(&out, &image, nullptr, nullptr)) << taken;
    }
  }
  // RLE patches its sizes afterwards: a stream that cannot seek fails it,
  // while uncompressed rows need no seek.
  VectorOStream unseekable;
  unseekable.failSeeks = true;
  EXPECT_EQ(pxvtest::bmp::Encode(unseekable, image, true), QZERR_SEEK);
  unseekable.Reset();
  EXPECT_EQ(pxvtest::bmp::Encode(unseekable, image, false), 0);
}

TEST(BmpEncoder, CancelledSaveFailsLeavingWhatWasWritten) {
  QZCImageData image;
  ASSERT_TRUE(image.Create(4, 5, 24));
  QZCEncoderBMP encoder;
  VectorOStream out;
  RecordingProgress progress(2);
  EXPECT_FALSE(encoder.Save(&out, &image, &progress, nullptr));
  EXPECT_EQ(progress.values.size(), 2u);
  EXPECT_EQ(out.Data().size(), 54u + 2 * 12) << "headers and two rows";
}

// A full disk: /dev/full takes nothing. The failure shows at a write when
// the picture fills the stream's buffer, and only at the final flush when
// it does not; either way the save answers false. (Through a file stream on
// the device: a save to a path writes a new file beside it and renames that
// over the path, which is another matter.)
TEST(BmpEncoder, SavingToAFullDiskFails) {
  struct stat st;
  if (stat("/dev/full", &st) != 0) GTEST_SKIP() << "no /dev/full";
  const std::vector<WCHAR> path = pxvtest::Wide("/dev/full");
  for (int side : {4, 600}) {
    QZCImageObject object;
    ASSERT_TRUE(object.GetObjectData().Create(side, side, 24));
    QZCFileOStream direct;
    ASSERT_TRUE(direct.Open(path.data()));
    QZCEncoderBMP encoder;
    if (side > 4) {
      EXPECT_FALSE(encoder.Save(&direct, &object.GetObjectData(), nullptr, nullptr));
    }
    direct.Close();

    QZCFileOStream stream;
    ASSERT_TRUE(stream.Open(path.data()));
    EXPECT_FALSE(object.Save(&stream, QZFT_BMP)) << side;
  }
}

}  // namespace
