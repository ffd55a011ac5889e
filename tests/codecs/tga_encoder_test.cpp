// The Targa encoder: the run-length writer's packets, the header it writes
// by depth and option, round trips at every depth with and without packets
// read back by the decoder and by independent readers, and saves that must
// fail.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "RecordingProgress.h"
#include "CorpusTable.h"
#include "QZCImageObject.h"
#include "pcx_TestSupport.h"
#include "tga_TestSupport.h"

namespace {

using pxvtest::tga::Bytes;

// WriteRLE counts in pixels, not bytes, hence the division. The size of the input should be a
// multiple of bytesPerPixel, as bytes beyond the last whole pixel are not passed on.
Bytes Packets(const Bytes& pixels, long bytesPerPixel) {
  pxvtest::VectorOStream out;
  QZCEncoderTGA::WriteRLE(&out, pixels.data(), static_cast<long>(pixels.size()) / bytesPerPixel, bytesPerPixel);
  return out.Data();
}

Bytes Times(long n, unsigned char v) { return Bytes(static_cast<size_t>(n), v); }
Bytes Concat(std::initializer_list<Bytes> parts) {
  Bytes all;
  for (const Bytes& p : parts) all.insert(all.end(), p.begin(), p.end());
  return all;
}
// Neighbouring values always differ, even where the byte wraps round after 255, so no run can form
// and the writer has to use literals throughout.
Bytes Counting(long n, unsigned char from) {
  Bytes b;
  for (long i = 0; i < n; ++i) b.push_back(static_cast<unsigned char>(from + i));
  return b;
}

// ---------------------------------------------------------------------------
// The run-length writer.

TEST(TgaWriteRLE, PacketTable) {
  const unsigned char A = 0x41, B = 0x42, C = 0x43;
  struct Case {
    const char* what;
    Bytes pixels;
    Bytes packets;
  };
  // The high bit of a packet's first byte marks a repeat, and the low seven bits hold the count
  // less one. A packet thus covers at most 128 pixels, and 130 equal ones become 0xFF and 0x81.
  // Two equal pixels are enough for a repeat, even between literals, while a single one left over
  // is written as a literal.
  const std::vector<Case> cases = {
      {"A A A B C C", {A, A, A, B, C, C}, {0x82, A, 0x00, B, 0x81, C}},
      {"one pixel", {A}, {0x00, A}},
      {"two different", {A, B}, {0x01, A, B}},
      {"128 equal", Times(128, A), {0xFF, A}},
      {"129 equal", Times(129, A), {0xFF, A, 0x00, A}},
      {"130 equal", Times(130, A), {0xFF, A, 0x81, A}},
      {"130 different", Counting(130, 0), Concat({{0x7F}, Counting(128, 0), {0x01, 128, 129}})},
      {"a run inside literals", {A, B, B, C}, {0x00, A, 0x81, B, 0x00, C}},
  };
  for (const Case& c : cases) EXPECT_EQ(Packets(c.pixels, 1), c.packets) << c.what;
}

TEST(TgaWriteRLE, PixelsAreComparedWhole) {
  // Three-byte pixels that agree in their first two bytes only.
  const Bytes pixels = {1, 2, 3, 1, 2, 4, 1, 2, 4};
  // The first pixel differs from the second in its last byte only, so it becomes a literal of one.
  // A comparison of fewer bytes would merge all three into one repeat.
  EXPECT_EQ(Packets(pixels, 3), (Bytes{0x00, 1, 2, 3, 0x81, 1, 2, 4}));
  EXPECT_EQ(Packets({9, 9, 9, 9}, 2), (Bytes{0x81, 9, 9}));
  // No two neighbouring bytes are equal here, but the two whole pixels are, and that is what makes
  // a repeat.
  EXPECT_EQ(Packets({1, 2, 3, 4, 1, 2, 3, 4}, 4), (Bytes{0x81, 1, 2, 3, 4}));
}

TEST(TgaWriteRLE, NothingForNothing) {
  pxvtest::VectorOStream out;
  const Bytes pixels = {1, 2};
  QZCEncoderTGA::WriteRLE(&out, pixels.data(), 0, 1);
  QZCEncoderTGA::WriteRLE(&out, pixels.data(), -1, 1);
  QZCEncoderTGA::WriteRLE(&out, nullptr, 2, 1);
  // Five bytes per pixel is no size the format is written in. The call must return before touching
  // the pixels, since the buffer holds only two bytes.
  QZCEncoderTGA::WriteRLE(&out, pixels.data(), 1, 5);
  QZCEncoderTGA::WriteRLE(nullptr, pixels.data(), 2, 1);
  EXPECT_TRUE(out.Data().empty());
}

// ---------------------------------------------------------------------------
// The file.

TEST(TgaSave, HeaderByDepthAndOption) {
  struct Case {
    int bits;
    bool rle;
    int imageType, mapType, mapLength, entryBits, depth, descriptor;
  };
  // Pictures of 1 and 4 bits are stored as 8-bit indices with a map of 2 or 16 entries, so their
  // depth field is 8. The descriptor is 8 for 32 bits, the number of alpha bits, and 0 otherwise,
  // which also means rows from the bottom and pixels from the left.
  const Case cases[] = {
      {1, true, 9, 1, 2, 24, 8, 0},     {4, false, 1, 1, 16, 24, 8, 0},  {8, true, 9, 1, 256, 24, 8, 0},
      {16, false, 2, 0, 0, 0, 16, 0},   {24, true, 10, 0, 0, 0, 24, 0},  {32, false, 2, 0, 0, 0, 32, 8},
  };
  for (const Case& c : cases) {
    QZCImageData picture;
    ASSERT_TRUE(picture.Create(3, 2, c.bits));
    Bytes file;
    ASSERT_EQ(pxvtest::tga::Encode(picture, file, c.rle), 0) << c.bits;
    ASSERT_GE(file.size(), 18u);
    EXPECT_EQ(file[0], 0) << c.bits;
    EXPECT_EQ(file[1], c.mapType) << c.bits;
    EXPECT_EQ(file[2], c.imageType) << c.bits;
    EXPECT_EQ(file[3] | (file[4] << 8), 0) << c.bits;
    EXPECT_EQ(file[5] | (file[6] << 8), c.mapLength) << c.bits;
    EXPECT_EQ(file[7], c.entryBits) << c.bits;
    EXPECT_EQ(file[12] | (file[13] << 8), 3) << c.bits;
    EXPECT_EQ(file[14] | (file[15] << 8), 2) << c.bits;
    EXPECT_EQ(file[16], c.depth) << c.bits;
    EXPECT_EQ(file[17], c.descriptor) << c.bits;
    if (!c.rle) {
      const size_t bpp = c.bits <= 8 ? 1 : static_cast<size_t>(c.bits / 8);
      // Raw rows are stored without padding and nothing follows the pixels, so the size is exact:
      // for 4 bits, 18 + 3 * 16 + 6 = 72. The size with packets depends on the content and is not
      // checked.
      EXPECT_EQ(file.size(), 18u + 3u * c.mapLength + 6u * bpp) << c.bits;
    }
  }
}

TEST(TgaSave, OptionsChooseTheRows) {
  QZCImageData picture;
  ASSERT_TRUE(picture.Create(4, 1, 24));
  QZCEncoderTGA encoder;
  QZCEncoderOptionsTGA options;
  pxvtest::VectorOStream withDefaults, without, plain;
  ASSERT_TRUE(encoder.Save(&withDefaults, &picture, nullptr, &options));
  ASSERT_TRUE(encoder.Save(&without, &picture, nullptr, nullptr));
  ASSERT_TRUE(options.SetOption(QZOPT_ENC_TGA_RLE, false));
  ASSERT_TRUE(encoder.Save(&plain, &picture, nullptr, &options));
  EXPECT_EQ(withDefaults.Data()[2], 10);
  EXPECT_EQ(without.Data()[2], 10);
  // Packets are the default, with or without an options object. The four pixels of a new picture
  // are all 0 and fit one repeat packet, 0x83 and a single pixel.
  EXPECT_EQ(Bytes(without.Data().begin() + 18, without.Data().end()), (Bytes{0x83, 0, 0, 0}));
  EXPECT_EQ(plain.Data()[2], 2);
  EXPECT_EQ(plain.Data().size(), 18u + 12u);
  // Options of another format do not answer the id: packets then.
  QZCEncoderOptionsPNG other;
  pxvtest::VectorOStream foreign;
  ASSERT_TRUE(encoder.Save(&foreign, &picture, nullptr, &other));
  EXPECT_EQ(foreign.Data()[2], 10);
}

TEST(TgaSave, RowsGoBottomFirstAsIndicesOrPixels) {
  QZCImageData picture;
  ASSERT_TRUE(picture.Create(2, 2, 4));
  picture.SetColorForIndex(3, 0x112233);
  picture.SetColorForPixel(1, 0, 3);  // top row
  picture.SetColorForPixel(0, 1, 15);
  Bytes file;
  ASSERT_EQ(pxvtest::tga::Encode(picture, file, false), 0);
  ASSERT_EQ(file.size(), 18u + 48u + 4u);
  // Entry 3 of the map starts 9 bytes after the header. The colour 0x112233 is written from its
  // high byte down, which is blue first.
  EXPECT_EQ(Bytes(file.begin() + 18 + 9, file.begin() + 18 + 12), (Bytes{0x11, 0x22, 0x33}));
  // Each 4-bit pixel takes a whole byte in the file. The bottom row 15, 0 comes first, then the
  // top row 0, 3.
  EXPECT_EQ(Bytes(file.end() - 4, file.end()), (Bytes{15, 0, 0, 3}));
}

// ---------------------------------------------------------------------------
// Round trips.

void FillRandomly(QZCImageData& image, std::mt19937& random, bool withAlpha) {
  const int bits = image.GetBitsPerPixel();
  for (int i = 0; i < image.GetNumColorEntries(); ++i)
    image.SetColorForIndex(i, static_cast<DWORD>(random() & 0xFFFFFF));
  const long rowBytes = (image.GetWidth() * bits + 7) / 8;
  for (int y = 0; y < image.GetHeight(); ++y) {
    unsigned char* row = image.GetBits(0, y);
    for (long x = 0; x < rowBytes;) {
      // Most runs are 1 to 4 bytes, but about one in three may reach 400. This mixes literals with
      // repeats and also produces runs longer than the 128 pixels of one packet.
      const long run = 1 + static_cast<long>(random() % (random() % 3 == 0 ? 400 : 4));
      const unsigned char v = static_cast<unsigned char>(random());
      for (long k = 0; k < run && x < rowBytes; ++k) row[x++] = v;
    }
    const unsigned tail = static_cast<unsigned>(image.GetWidth() * bits % 8);
    // Keeps only the bits of the last byte that belong to pixels. Five pixels of 1 bit give a tail
    // of 5, and 0xFF00 >> 5 ends in 0xF8, the top five bits.
    if (tail != 0) row[rowBytes - 1] &= static_cast<unsigned char>(0xFF00u >> tail);
    if (bits == 32 && !withAlpha) {
      for (long x = 3; x < rowBytes; x += 4) row[x] = 0;
    }
  }
}

// What a load of the saved file must give: 1- and 4-bit pictures come back
// as 8 bits with the same colours, and a 32-bit picture without alpha comes
// back opaque.
std::vector<unsigned char> Shown(QZCImageData& image, bool loaded) {
  std::vector<unsigned char> rgba = pxvtest::PixelsRGBA(image);
  // Only the expected side is adjusted. The loaded side is taken as it is, so the comparison fails
  // unless the file itself was written opaque. One alpha value other than 0 is enough to leave all
  // of them unchanged.
  if (!loaded && image.GetBitsPerPixel() == 32) {
    bool none = true;
    for (size_t i = 3; i < rgba.size() && none; i += 4) none = rgba[i] == 0;
    if (none)
      for (size_t i = 3; i < rgba.size(); i += 4) rgba[i] = 0xFF;
  }
  return rgba;
}

struct Setting {
  int bits;
  bool rle;
};

class TgaRoundTrip : public ::testing::TestWithParam<Setting> {};

TEST_P(TgaRoundTrip, RandomPicturesLoadBackAndOpenElsewhere) {
  const Setting s = GetParam();
  // The seed is fixed and different for each setting, so a failure can be repeated with the same
  // pictures.
  std::mt19937 random(static_cast<unsigned>(s.bits * 2 + s.rle));
  int n = 0;
  // Widths 1, 5 and 33 leave the last byte of a 1-bit row partly used, and 130 and 301 are wider
  // than one packet can cover.
  for (int width : {1, 2, 5, 33, 130, 301}) {
    const std::string what = std::to_string(s.bits) + " bits, width " + std::to_string(width) + (s.rle ? ", RLE" : "");
    QZCImageData picture;
    ASSERT_TRUE(picture.Create(width, 4, s.bits));
    // Every second picture gets alpha values: widths 2, 33 and 301. The others have alpha 0
    // throughout, which matters at 32 bits only.
    FillRandomly(picture, random, ++n % 2 == 0);
    Bytes file;
    ASSERT_EQ(pxvtest::tga::Encode(picture, file, s.rle), 0) << what;
    QZCImageData loaded;
    ASSERT_EQ(pxvtest::tga::Decode(file, loaded), 0) << what;
    EXPECT_EQ(loaded.GetBitsPerPixel(), s.bits <= 8 ? 8 : s.bits) << what;
    EXPECT_EQ(Shown(loaded, true), Shown(picture, false)) << what;
    // Two map entries may hold the same colour, so equal colours do not prove equal indices. At 8
    // bits the index bytes themselves have to come back unchanged.
    if (s.bits == 8) {
      EXPECT_EQ(0, std::memcmp(loaded.GetBits(), picture.GetBits(), static_cast<size_t>(picture.GetImageSize())))
          << what;
    }
    // Pillow, which puts the bottom row first at the bottom (ImageMagick
    // hands rows over in the file's order). A picture without alpha is
    // written opaque, which the comparison expects of it.
    pxvtest::pcx::ExpectReaderSees(picture, file, pxvtest::Reference::kPillow, what + ", Pillow", "saved.tga");
  }
}

INSTANTIATE_TEST_SUITE_P(Depths, TgaRoundTrip,
                         ::testing::Values(Setting{1, false}, Setting{1, true}, Setting{4, false}, Setting{4, true},
                                           Setting{8, false}, Setting{8, true}, Setting{16, false},
                                           Setting{16, true}, Setting{24, false}, Setting{24, true},
                                           Setting{32, false}, Setting{32, true}),
                         [](const ::testing::TestParamInfo<Setting>& info) {
                           // The suffix must be unique and may hold only letters, digits and
                           // underscores, as in 8Bits and 8BitsRle.
                           return std::to_string(info.param.bits) + (info.param.rle ? "BitsRle" : "Bits");
                         });

TEST(TgaRoundTripFiles, CorpusFilesSavedAgain) {
  int saved = 0;
  for (const std::string& name : pxvtest::ListCorpusFolder("tga")) {
    Bytes bytes;
    ASSERT_TRUE(pxvtest::ReadFile(pxvtest::FindCorpusFile("tga", name), bytes));
    QZCImageData picture;
    // The corpus also holds files the decoder refuses. They offer no picture to save and are
    // passed over here; TgaCorpus checks their errors.
    if (pxvtest::tga::Decode(bytes, picture) != 0) continue;
    for (bool rle : {false, true}) {
      Bytes file;
      ASSERT_EQ(pxvtest::tga::Encode(picture, file, rle), 0) << name;
      QZCImageData loaded;
      ASSERT_EQ(pxvtest::tga::Decode(file, loaded), 0) << name;
      EXPECT_EQ(Shown(loaded, true), Shown(picture, false)) << name << (rle ? " with RLE" : "");
      ++saved;
    }
  }
  // Without this a run with no corpus at hand would count as passed although nothing was compared.
  if (saved == 0) GTEST_SKIP() << "no Targa files found";
}

TEST(TgaRoundTripFiles, ThroughTheImageObject) {
  pxvtest::TempDir dir;
  const std::vector<WCHAR> path = pxvtest::Wide(dir.File("picture.tga"));
  std::mt19937 random(5);
  QZCImageObject object;
  ASSERT_TRUE(object.GetObjectData().Create(29, 7, 32));
  // Alpha is filled in so that the pixels can be compared directly. With alpha 0 throughout, the
  // saved picture would come back opaque and differ from the original.
  FillRandomly(object.GetObjectData(), random, true);
  ASSERT_TRUE(object.Save(path.data(), QZFT_TGA));
  QZCImageObject other;
  ASSERT_TRUE(other.Load(path.data()));
  EXPECT_EQ(pxvtest::PixelsRGBA(other.GetObjectData()), pxvtest::PixelsRGBA(object.GetObjectData()));
}

// ---------------------------------------------------------------------------
// Saves that fail.

TEST(TgaSaveFails, EmptyNullAndOversizedPictures) {
  QZCEncoderTGA encoder;
  QZCImageData empty;
  pxvtest::VectorOStream out;
  EXPECT_FALSE(encoder.Save(&out, &empty, nullptr, nullptr));
  // The header, then the refusal: a colour-mapped header with a map of no
  // entries, as for any picture of up to 8 bits.
  ASSERT_EQ(out.Data().size(), 18u);
  EXPECT_EQ(out.Data()[1], 1);
  EXPECT_EQ(out.Data()[2], 9);
  EXPECT_EQ(out.Data()[5] | (out.Data()[6] << 8), 0);
  EXPECT_EQ(out.Data()[7], 24);
  EXPECT_EQ(out.Data()[16], 8);
  EXPECT_FALSE(encoder.Save(nullptr, &empty, nullptr, nullptr));
  EXPECT_FALSE(encoder.Save(&out, nullptr, nullptr, nullptr));
  QZCImageData wide;
  // The width field has 16 bits, so 65535 is the largest value it can hold, and 65536 would be
  // stored as 0. Both sides of the limit are tried.
  ASSERT_TRUE(wide.Create(65536, 1, 8));
  Bytes file;
  EXPECT_EQ(pxvtest::tga::Encode(wide, file, true), QZERR_UNSUPPORTED);
  ASSERT_TRUE(wide.Create(65535, 1, 8));
  EXPECT_EQ(pxvtest::tga::Encode(wide, file, true), 0);
}

TEST(TgaSaveFails, AnyRefusedWriteFailsTheSave) {
  QZCImageData picture;
  ASSERT_TRUE(picture.Create(5, 3, 8));
  for (bool rle : {false, true}) {
    Bytes file;
    ASSERT_EQ(pxvtest::tga::Encode(picture, file, rle), 0);
    QZCEncoderTGA encoder;
    QZCEncoderOptionsTGA options;
    options.SetOption(QZOPT_ENC_TGA_RLE, rle);
    // The limits stop the output at the first byte, one byte short of the header, one byte short
    // of the 768-byte map, and one byte short of the whole file. Each part's write must therefore
    // be checked by the encoder.
    for (long limit : {0L, 17L, 18L + 767L, static_cast<long>(file.size()) - 1}) {
      pxvtest::VectorOStream out;
      out.failAfterBytes = limit;
      EXPECT_FALSE(encoder.Save(&out, &picture, nullptr, &options)) << limit << " " << rle;
    }
    pxvtest::VectorOStream out;
    // With room for exactly the whole file the save succeeds, so the failures above come from the
    // limit and not from the picture or the options.
    out.failAfterBytes = static_cast<long>(file.size());
    EXPECT_TRUE(encoder.Save(&out, &picture, nullptr, &options));
  }
}

TEST(TgaSaveFails, ProgressFromTheBottomAndCancel) {
  QZCImageData picture;
  ASSERT_TRUE(picture.Create(2, 4, 24));
  pxvtest::RecordingProgress progress;
  Bytes file;
  ASSERT_EQ(pxvtest::tga::Encode(picture, file, true, &progress), 0);
  // The encoder reports after each row, so four rows give steps of 25 and end at 100, whereas the
  // decoder reports before each row and starts at 0.
  EXPECT_EQ(progress.values, (std::vector<int>{25, 50, 75, 100}));
  progress.values.clear();
  progress.cancelAt = 2;
  EXPECT_EQ(pxvtest::tga::Encode(picture, file, true, &progress), QZERR_CANCELLED);
}

}  // namespace
