// The PCX encoder: the line writer's bytes, the header it writes, round
// trips at every depth read back by the decoder and by independent readers,
// and saves that must fail.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "RecordingProgress.h"
#include "CorpusTable.h"
#include "QZCImageObject.h"
#include "pcx_TestSupport.h"

namespace {

using pxvtest::pcx::Bytes;

// Returns what one WriteLine call puts into an empty stream. The row is passed as a bare pointer,
// so it must hold planes x bytesPerLine bytes: 8 for four planes of 2. A refusal is reported here
// and the bytes written so far are still returned.
Bytes Line(const Bytes& row, long planes, long bytesPerLine) {
  pxvtest::VectorOStream out;
  EXPECT_TRUE(QZCEncoderPCX::WriteLine(row.data(), planes, bytesPerLine, &out));
  return out.Data();
}

// ---------------------------------------------------------------------------
// The line writer.

TEST(PcxWriteLine, RunsAndSingleBytes) {
  Bytes run64(64, 0x41);
  // A count has six bits, so a run holds at most 63 bytes and 0xFF is the longest. The 64th byte
  // is left over and, being below 0xC0, is written plainly.
  EXPECT_EQ(Line(run64, 1, 64), (Bytes{0xFF, 0x41, 0x41}));
  // A single byte of 0xC0 or more would be read as a count, so it is written as a run of one. 0xBF
  // is the highest value that can stand alone.
  EXPECT_EQ(Line({0xC5}, 1, 1), (Bytes{0xC1, 0xC5}));
  EXPECT_EQ(Line({0xBF}, 1, 1), (Bytes{0xBF}));
  EXPECT_EQ(Line({1, 2, 2, 3}, 1, 4), (Bytes{0x01, 0xC2, 0x02, 0x03}));
  Bytes run126(126, 0xC0);
  // 126 is twice 63, so two full runs remain and no single byte.
  EXPECT_EQ(Line(run126, 1, 126), (Bytes{0xFF, 0xC0, 0xFF, 0xC0}));
}

TEST(PcxWriteLine, PlanesTakeRedGreenBlueAlphaInTurn) {
  // Two pixels blue, green, red, alpha: planes red, green, blue, alpha.
  const Bytes row = {0x01, 0x02, 0x03, 0x04, 0x11, 0x12, 0x13, 0x14};
  // Pixels lie in memory as blue, green, red, alpha. The red plane therefore takes bytes 2 and 6
  // of the row, 0x03 and 0x13, and alpha comes last with bytes 3 and 7.
  EXPECT_EQ(Line(row, 4, 2), (Bytes{0x03, 0x13, 0x02, 0x12, 0x01, 0x11, 0x04, 0x14}));
  const Bytes row24 = {0x01, 0x02, 0x03, 0x11, 0x12, 0x13};
  EXPECT_EQ(Line(row24, 3, 2), (Bytes{0x03, 0x13, 0x02, 0x12, 0x01, 0x11}));
  // A run never passes the end of its plane line.
  const Bytes grey = {7, 7, 7, 7, 7, 7};
  // Six equal bytes become three runs of 2 and not one of 6. The decoder accepts a run across
  // 8-bit planes, but the writer ends each one with its plane.
  EXPECT_EQ(Line(grey, 3, 2), (Bytes{0xC2, 7, 0xC2, 7, 0xC2, 7}));
}

TEST(PcxWriteLine, RefusesBadArgumentsAndFailingStreams) {
  const Bytes row(8, 1);
  pxvtest::VectorOStream out;
  EXPECT_FALSE(QZCEncoderPCX::WriteLine(nullptr, 1, 4, &out));
  EXPECT_FALSE(QZCEncoderPCX::WriteLine(row.data(), 1, 4, nullptr));
  // One plane is the fewest and four the most: 0 and 5 are both refused, though 5 planes of 1 byte
  // would fit in the row.
  EXPECT_FALSE(QZCEncoderPCX::WriteLine(row.data(), 0, 4, &out));
  EXPECT_FALSE(QZCEncoderPCX::WriteLine(row.data(), 5, 1, &out));
  EXPECT_FALSE(QZCEncoderPCX::WriteLine(row.data(), 1, 0, &out));
  // Checked before the stream is made to fail, so it shows that bad arguments are found before the
  // first byte is written.
  EXPECT_TRUE(out.Data().empty());
  out.failAfterBytes = 0;
  EXPECT_FALSE(QZCEncoderPCX::WriteLine(row.data(), 1, 4, &out));
}

// ---------------------------------------------------------------------------
// The file.

unsigned Get16(const Bytes& b, size_t at) { return b[at] | (b[at + 1] << 8); }

TEST(PcxSave, HeaderOfAnEightBitPictureWithItsPalettes) {
  QZCImageData picture;
  ASSERT_TRUE(picture.Create(5, 2, 8));
  // Entry i has red 3 * i, green 2 * i and blue i, each cut to a byte, so the order of the
  // channels can be told. Entry 200 is 88, 144, 200.
  for (int i = 0; i < 256; ++i)
    picture.SetColorForIndex(i, static_cast<DWORD>(((3 * i) & 0xFF) | (((2 * i) & 0xFF) << 8) | (i << 16)));
  picture.GetBitmapInfoHeader()->biXPelsPerMeter = 2835;
  picture.GetBitmapInfoHeader()->biYPelsPerMeter = 11811;
  for (int x = 0; x < 5; ++x) picture.SetColorForPixel(x, 0, x + 1);
  Bytes file;
  ASSERT_EQ(pxvtest::pcx::Encode(picture, file), 0);

  // The trailing palette takes 769 bytes, the marker and 256 x 3. The size is asserted first
  // because the lines below index into the file.
  ASSERT_GE(file.size(), 128u + 769u);
  EXPECT_EQ(file[0], 0x0A);
  EXPECT_EQ(file[1], 5);
  EXPECT_EQ(file[2], 1);
  EXPECT_EQ(file[3], 8);
  EXPECT_EQ(Get16(file, 4), 0u);
  EXPECT_EQ(Get16(file, 6), 0u);
  // The maxima are inclusive: a picture of 5 x 2 ends at 4 and 1.
  EXPECT_EQ(Get16(file, 8), 4u);
  EXPECT_EQ(Get16(file, 10), 1u);
  EXPECT_EQ(Get16(file, 12), 72u);
  // The fraction is dropped, not rounded: 11811 * 0.0254 is 299.9994 and is stored as 299, while
  // 2835 gives 72.009 and 72.
  EXPECT_EQ(Get16(file, 14), 299u);  // 11811 per metre is 299.99 per inch
  for (int i = 0; i < 16; ++i) {
    EXPECT_EQ(file[16 + 3 * i], (i * 3) & 0xFF) << i;  // red first
    EXPECT_EQ(file[17 + 3 * i], (i * 2) & 0xFF) << i;
    EXPECT_EQ(file[18 + 3 * i], i) << i;
  }
  EXPECT_EQ(file[64], 0);
  EXPECT_EQ(file[65], 1);
  EXPECT_EQ(Get16(file, 66), 6u);  // 5 pixels made even
  EXPECT_EQ(Get16(file, 68), 1u);
  for (size_t i = 70; i < 128; ++i) EXPECT_EQ(file[i], 0) << i;
  // Rows: 1 2 3 4 5 and the pad byte; then a row of six zeros.
  EXPECT_EQ(Bytes(file.begin() + 128, file.begin() + 136), (Bytes{1, 2, 3, 4, 5, 0, 0xC6, 0}));
  // The first row takes 6 bytes, as none of its values repeats, and the second takes 2 as one run.
  // 128 + 6 + 2 puts the marker at 136.
  ASSERT_EQ(file.size(), 136u + 769u);
  EXPECT_EQ(file[136], 0x0C);
  EXPECT_EQ(file[137 + 3 * 200], (200 * 3) & 0xFF);
  EXPECT_EQ(file[138 + 3 * 200], (200 * 2) & 0xFF);
  EXPECT_EQ(file[139 + 3 * 200], 200);
}

TEST(PcxSave, DepthsAndPlanes) {
  struct Case {
    int bits;
    int planes;
    bool trailingPalette;
  };
  // Depths below 8 are saved as one plane of 8-bit indices with a trailing palette, and 16 bits as
  // three colour planes. An 8-bit picture here takes 128 + 2 + 769 = 899 bytes, a 32-bit one 128 +
  // 8 = 136.
  for (const Case& c : {Case{1, 1, true}, Case{4, 1, true}, Case{8, 1, true}, Case{16, 3, false},
                        Case{24, 3, false}, Case{32, 4, false}}) {
    QZCImageData picture;
    ASSERT_TRUE(picture.Create(3, 1, c.bits));
    Bytes file;
    ASSERT_EQ(pxvtest::pcx::Encode(picture, file), 0) << c.bits;
    EXPECT_EQ(file[3], 8) << c.bits;
    EXPECT_EQ(file[65], c.planes) << c.bits;
    // Each plane line of 4 zeros is one run: C4 00.
    EXPECT_EQ(file.size(), 128u + 2u * c.planes + (c.trailingPalette ? 769u : 0u)) << c.bits;
    // The caller's picture keeps its depth.
    EXPECT_EQ(picture.GetBitsPerPixel(), c.bits);
  }
}

// ---------------------------------------------------------------------------
// Round trips.

// Random runs and literals, bytes of 0xC0 and above among them.
void FillRandomly(QZCImageData& image, std::mt19937& random) {
  const int bits = image.GetBitsPerPixel();
  for (int i = 0; i < image.GetNumColorEntries(); ++i)
    image.SetColorForIndex(i, static_cast<DWORD>(random() & 0xFFFFFF));
  // The file keeps whole dots per inch, so only some values survive the trip. 3898 becomes 99 and
  // then 3898 again, 2835 becomes 72 and returns, but 11811 would become 299 and come back as
  // 11772.
  image.GetBitmapInfoHeader()->biXPelsPerMeter = 3898;  // 99 dpi, which reads back the same
  image.GetBitmapInfoHeader()->biYPelsPerMeter = 2835;
  // Rounded up to whole bytes: 33 pixels of 1 bit use 5.
  const long rowBytes = (image.GetWidth() * bits + 7) / 8;
  for (int y = 0; y < image.GetHeight(); ++y) {
    unsigned char* row = image.GetBits(0, y);
    for (long x = 0; x < rowBytes;) {
      // Mostly runs of 1 to 3 bytes, at times up to 150, which is more than the 63 one count can
      // hold and so makes the writer split them.
      const long run = 1 + static_cast<long>(random() % (random() % 3 == 0 ? 150 : 3));
      const unsigned char v = static_cast<unsigned char>(random());
      for (long k = 0; k < run && x < rowBytes; ++k) row[x++] = v;
    }
    const unsigned tail = static_cast<unsigned>(image.GetWidth() * bits % 8);
    // Clears the bits behind the last pixel. With 33 pixels of 1 bit the tail is 1, 0xFF00 >> 1 is
    // 0x7F80, and its low byte 0x80 keeps the one bit in use.
    if (tail != 0) row[rowBytes - 1] &= static_cast<unsigned char>(0xFF00u >> tail);
    if (bits == 16) {
      // Clears the top bit of each 16-bit pixel, which lies in the second of its two bytes.
      for (long x = 1; x < rowBytes; x += 2) row[x] &= 0x7F;
    }
  }
}

// The picture the file must hold: the caller's, brought to the depth the
// encoder writes (the resolution stays the caller's).
void Expected(QZCImageData& picture, QZCImageData& expected) {
  // Works on a copy, so the caller's picture keeps its depth. The conversions must be the ones the
  // encoder applies, or the colours compared afterwards would differ for reasons unrelated to the
  // file.
  expected = picture;
  if (expected.GetBitsPerPixel() <= 4) {
    ASSERT_TRUE(expected.Quantize(8));
  }
  if (expected.GetBitsPerPixel() == 16) {
    ASSERT_TRUE(expected.ConvertTo24BPP());
  }
}

// The pixels as colours; for indexed pictures without the table's reserved
// byte, which a PCX palette does not hold (the octree sets it to 255).
std::vector<unsigned char> Colours(QZCImageData& image) {
  std::vector<unsigned char> rgba = pxvtest::PixelsRGBA(image);
  // Pictures of 24 and 32 bits keep their fourth byte in the comparison; for 32 bits the file
  // stores it as its fourth plane.
  if (image.GetBitsPerPixel() <= 8)
    for (size_t i = 3; i < rgba.size(); i += 4) rgba[i] = 0;
  return rgba;
}

// The parameter is the depth of the picture to be saved, not the depth found in the file.
class PcxRoundTrip : public ::testing::TestWithParam<int> {};

TEST_P(PcxRoundTrip, RandomPicturesLoadBackAndOpenElsewhere) {
  const int bits = GetParam();
  // The depth is the seed, so a failing depth can be run again with the same pictures.
  std::mt19937 random(static_cast<unsigned>(bits));
  // The odd widths 1, 5 and 33 need a pad byte in each plane line, and 200 leaves room for runs
  // longer than 63.
  for (int width : {1, 2, 5, 33, 64, 200}) {
    const std::string what = std::to_string(bits) + " bits, width " + std::to_string(width);
    QZCImageData picture;
    ASSERT_TRUE(picture.Create(width, 5, bits));
    FillRandomly(picture, random);
    Bytes file;
    ASSERT_EQ(pxvtest::pcx::Encode(picture, file), 0) << what;

    QZCImageData expected, loaded;
    Expected(picture, expected);
    ASSERT_EQ(pxvtest::pcx::Decode(file, loaded), 0) << what;
    ASSERT_EQ(loaded.GetBitsPerPixel(), expected.GetBitsPerPixel()) << what;
    EXPECT_EQ(Colours(loaded), Colours(expected)) << what;
    EXPECT_EQ(loaded.GetBitmapInfoHeader()->biXPelsPerMeter, 3898) << what;
    EXPECT_EQ(loaded.GetBitmapInfoHeader()->biYPelsPerMeter, 2835) << what;
    // Equal colours are not enough for indexed pictures: a wrong index can point to an entry of
    // the same colour, so the indices are compared as well.
    if (expected.GetBitsPerPixel() == 8) {
      EXPECT_EQ(0, std::memcmp(loaded.GetBits(), expected.GetBits(), static_cast<size_t>(expected.GetImageSize())))
          << what;
    }
    // The reader is compared with the loaded picture, which was matched with the expected colours
    // above, so both decoders have to agree on the file.
    pxvtest::pcx::ExpectReaderSees(loaded, file, pxvtest::Reference::kImageMagick, what + ", ImageMagick");
    // Pillow reads one and three planes, not four; and with three planes
    // it takes the pad byte of a 1-pixel row for the next plane's pixel.
    if (bits != 32 && !(width == 1 && bits >= 16)) pxvtest::pcx::ExpectReaderSees(loaded, file, pxvtest::Reference::kPillow, what + ", Pillow");
  }
}

INSTANTIATE_TEST_SUITE_P(Depths, PcxRoundTrip, ::testing::Values(1, 4, 8, 16, 24, 32),
                         [](const ::testing::TestParamInfo<int>& info) {
                           // The name shown for each depth, such as 16Bits; test names may hold
                           // only letters, digits and underscores.
                           return std::to_string(info.param) + "Bits";
                         });

TEST(PcxRoundTripFiles, CorpusFilesSavedAgain) {
  int saved = 0;
  for (const std::string& name : pxvtest::ListCorpusFolder("pcx")) {
    Bytes bytes;
    ASSERT_TRUE(pxvtest::ReadFile(pxvtest::FindCorpusFile("pcx", name), bytes));
    QZCImageData picture;
    // Files the decoder refuses have nothing to save and are passed over; the corpus table checks
    // their errors.
    if (pxvtest::pcx::Decode(bytes, picture) != 0) continue;
    Bytes file;
    ASSERT_EQ(pxvtest::pcx::Encode(picture, file), 0) << name;
    QZCImageData expected, loaded;
    Expected(picture, expected);
    ASSERT_EQ(pxvtest::pcx::Decode(file, loaded), 0) << name;
    EXPECT_EQ(Colours(loaded), Colours(expected)) << name;
    ++saved;
  }
  // With no picture saved the test counts as skipped, since it has compared nothing.
  if (saved == 0) GTEST_SKIP() << "no PCX files found";
}

TEST(PcxRoundTripFiles, ThroughTheImageObject) {
  pxvtest::TempDir dir;
  const std::vector<WCHAR> path = pxvtest::Wide(dir.File("picture.pcx"));
  std::mt19937 random(3);
  QZCImageObject object;
  // 24 bits are saved without conversion, so the two objects can be compared directly at the end.
  ASSERT_TRUE(object.GetObjectData().Create(41, 9, 24));
  FillRandomly(object.GetObjectData(), random);
  ASSERT_TRUE(object.Save(path.data(), QZFT_PCX));
  QZCImageObject other;
  // Only the path is given here, so the format has to be recognised from the file that was saved.
  ASSERT_TRUE(other.Load(path.data()));
  EXPECT_EQ(pxvtest::PixelsRGBA(other.GetObjectData()), pxvtest::PixelsRGBA(object.GetObjectData()));
}

// ---------------------------------------------------------------------------
// Saves that fail.

TEST(PcxSaveFails, EmptyNullAndOversizedPictures) {
  QZCEncoderPCX encoder;
  pxvtest::VectorOStream out;
  QZCImageData empty;
  EXPECT_FALSE(encoder.Save(&out, &empty, nullptr, nullptr));
  EXPECT_FALSE(encoder.Save(nullptr, &empty, nullptr, nullptr));
  EXPECT_FALSE(encoder.Save(&out, nullptr, nullptr, nullptr));
  QZCImageData wide;
  ASSERT_TRUE(wide.Create(32767, 1, 8));
  Bytes file;
  // 32767 pixels are made even, and a line of 32768 bytes no longer fits a signed 16-bit field.
  // 32766 is already even and is accepted.
  EXPECT_EQ(pxvtest::pcx::Encode(wide, file), QZERR_FORMAT);
  ASSERT_TRUE(wide.Create(32766, 1, 8));
  EXPECT_EQ(pxvtest::pcx::Encode(wide, file), 0);
  QZCImageData tall;
  ASSERT_TRUE(tall.Create(1, 32769, 8));
  // Here the limit is the inclusive maximum: 32769 rows end at 32768, one above the largest signed
  // 16-bit value.
  EXPECT_EQ(pxvtest::pcx::Encode(tall, file), QZERR_FORMAT);
}

TEST(PcxSaveFails, AnyRefusedWriteFailsTheSave) {
  QZCImageData picture;
  ASSERT_TRUE(picture.Create(7, 3, 8));
  Bytes file;
  ASSERT_EQ(pxvtest::pcx::Encode(picture, file), 0);
  QZCEncoderPCX encoder;
  // In the header, in the rows, in the marker and in the trailing palette.
  for (long limit : {0L, 127L, 128L, 133L, static_cast<long>(file.size()) - 769, static_cast<long>(file.size()) - 1}) {
    pxvtest::VectorOStream out;
    // The file has 128 bytes of header, three rows of 2 bytes (a run of eight zeros each) and 769
    // of palette, 903 in all. Limit 133 thus refuses the last byte of the rows, 134 the marker and
    // 902 the last byte of the palette.
    out.failAfterBytes = limit;
    EXPECT_FALSE(encoder.Save(&out, &picture, nullptr, nullptr)) << limit;
  }
  pxvtest::VectorOStream out;
  // A limit of exactly the file's size lets the save succeed, so the failures above come from the
  // refused byte alone.
  out.failAfterBytes = static_cast<long>(file.size());
  EXPECT_TRUE(encoder.Save(&out, &picture, nullptr, nullptr));
}

TEST(PcxSaveFails, ProgressPerRowAndCancel) {
  QZCImageData picture;
  ASSERT_TRUE(picture.Create(4, 4, 24));
  pxvtest::RecordingProgress progress;
  Bytes file;
  ASSERT_EQ(pxvtest::pcx::Encode(picture, file, &progress), 0);
  // Row y of 4 reports 1 + 25 * y before any cancelling is asked for.
  EXPECT_EQ(progress.values, (std::vector<int>{1, 26, 51, 76}));
  progress.values.clear();
  progress.cancelAt = 3;
  // A cancelled save ends with its own error code, which tells it apart from a refused write or a
  // picture that is too large.
  EXPECT_EQ(pxvtest::pcx::Encode(picture, file, &progress), QZERR_CANCELLED);
}

}  // namespace
