// The PBM, PGM and PPM decoder on files made here: the header grammar, the
// sample forms, scaling, the refusals and what a short file gives.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "QZCImageObject.h"
#include "RecordingProgress.h"
#include "QZOptions.h"
#include "pnm_TestFiles.h"

namespace {

using pnmtest::Bytes;
using pnmtest::Decode;
using pnmtest::FromText;

// Collects the palette indices row by row from y = 0, so an expected list reads in the same order
// as the samples in the file. Comparing whole lists checks the number of pixels along with their
// values.
std::vector<int> Indices(QZCImageData& image) {
  std::vector<int> out;
  for (long y = 0; y < image.GetHeight(); ++y)
    for (long x = 0; x < image.GetWidth(); ++x)
      out.push_back(image.GetIndexFromPixel(static_cast<int>(x), static_cast<int>(y)));
  return out;
}

// Like Indices, but with colours, for pictures of 24 bits. Red is in the low byte and blue in the
// third, so the file bytes 01 02 03 read back as 0x030201. The mask drops the top byte, which the
// expected values leave out.
std::vector<DWORD> Colours(QZCImageData& image) {
  std::vector<DWORD> out;
  for (long y = 0; y < image.GetHeight(); ++y)
    for (long x = 0; x < image.GetWidth(); ++x)
      out.push_back(image.GetColorFromPixel(static_cast<int>(x), static_cast<int>(y)) & 0xFFFFFF);
  return out;
}

// ---------------------------------------------------------------------------
// Header grammar: every header below describes a 3 x 2 PGM (or the kind
// named) whose samples are 10, 20, 30, 40, 50, 60.
struct HeaderCase {
  // Becomes the last part of the test's name, so it must be unique in the table and made of
  // letters, digits or underscores.
  const char* name;
  std::string header;  // up to and including the separator
  // Chooses the form Samples appends, and the value the decoder must report for
  // QZOPT_DEC_PXM_BINARY.
  bool raw;
};

// Both forms hold the same six values. The first raw sample, 10, is also the line feed byte: a
// decoder that skipped more than one byte of white space after the maximum would lose it and come
// up one sample short. None of the raw bytes is zero, so the string built from the literal keeps
// all six.
std::string Samples(bool raw) {
  return raw ? std::string("\x0a\x14\x1e\x28\x32\x3c") : std::string("10 20 30\n40 50 60\n");
}

class PnmHeader : public ::testing::TestWithParam<HeaderCase> {};

TEST_P(PnmHeader, ReadsTheSameGreyPicture) {
  const HeaderCase& c = GetParam();
  QZCImageData image;
  QZCDecoderOptionsPXM options;
  ASSERT_EQ(Decode(FromText(c.header + Samples(c.raw)), image, nullptr, &options), 0);
  EXPECT_EQ(image.GetWidth(), 3);
  EXPECT_EQ(image.GetHeight(), 2);
  EXPECT_EQ(image.GetBitsPerPixel(), 8);
  EXPECT_EQ(Indices(image), (std::vector<int>{10, 20, 30, 40, 50, 60}));
  // Starts at a value neither form expects, so an option that was never written cannot pass for a
  // right answer.
  int binary = -1;
  ASSERT_TRUE(options.GetOption(QZOPT_DEC_PXM_BINARY, binary));
  EXPECT_EQ(binary, c.raw ? 1 : 0);
}

// The raw rows end in exactly one separator byte, since whatever follows is already a sample. In
// CommentAfterMaxval the comment's own line feed is that separator, and the 0x0A after it is the
// first sample.
const HeaderCase kHeaders[] = {
    {"LinePerNumber", "P5\n3\n2\n255\n", true},
    {"Usual", "P5\n3 2\n255\n", true},
    {"OneLine", "P5 3 2 255\n", true},
    {"OneLineTabs", "P5\t3\t2\t255 ", true},
    {"CommentAfterMagic", "P5\n# made by hand\n3 2\n255\n", true},
    {"TwoComments", "P5\n# one\n# two\n3 2\n255\n", true},
    {"CommentAfterWidth", "P5\n3\n# between the sizes\n2\n255\n", true},
    {"CommentInsideLine", "P5 3 # the height follows\n2 255\n", true},
    {"CommentAfterMaxval", "P5\n3 2\n255# up to the line feed\n", true},
    {"CommentRightAfterMagic", "P5# no blank before it\n3 2 255\n", true},
    {"ManyBlanks", "P5  \r\n\n  3 \n\n 2 \n 255\n", true},
    {"PlainUsual", "P2\n3 2\n255\n", false},
    {"PlainOneLine", "P2 3 2 255 ", false},
    {"PlainComments", "P2\n# c\n3 # c\n2\n# c\n255\n", false},
};

INSTANTIATE_TEST_SUITE_P(Grammar, PnmHeader, ::testing::ValuesIn(kHeaders),
                         [](const ::testing::TestParamInfo<HeaderCase>& info) { return std::string(info.param.name); });

// One byte ends a raw header: after "255\r" the line feed is the first sample.
TEST(PnmDecoder, CarriageReturnSeparatorLeavesTheLineFeedAsFirstSample) {
  // The same CR LF pairs earlier in the header are plain white space. After the maximum only the
  // CR is taken, so the two samples of this 2 x 1 picture are 0x0A and 0x07.
  QZCImageData image;
  ASSERT_EQ(Decode(FromText(std::string("P5\r\n2 1\r\n255\r\n\x07")), image), 0);
  EXPECT_EQ(Indices(image), (std::vector<int>{0x0A, 7}));
}

// ---------------------------------------------------------------------------
// The sample forms.

TEST(PnmDecoder, RawPpmWithCommentIsBlueGreenRedInThePicture) {
  QZCImageData image;
  QZCDecoderOptionsPXM options;
  const std::string file = std::string("P6\n# comment\n2 1\n255\n") + "\x01\x02\x03\xF0\x80\x10";
  ASSERT_EQ(Decode(FromText(file), image, nullptr, &options), 0);
  EXPECT_EQ(image.GetBitsPerPixel(), 24);
  EXPECT_EQ(Colours(image), (std::vector<DWORD>{0x030201, 0x1080F0}));
  // Looks at the stored bytes directly: the file's red 1, green 2, blue 3 lie in memory as 3, 2,
  // 1.
  const unsigned char* row = image.GetBits(0, 0);
  EXPECT_EQ(row[0], 3);
  EXPECT_EQ(row[2], 1);
  int binary = 0;
  options.GetOption(QZOPT_DEC_PXM_BINARY, binary);
  EXPECT_EQ(binary, 1);
}

// In a plain PBM the width and height are whole numbers, but each digit after them is a pixel of
// its own, with or without white space between. A comment may also stand among the samples, as in
// the third file, and the last digit needs nothing after it.
TEST(PnmDecoder, PlainPbmSpacedAndRunTogetherGiveTheSameIndices) {
  // 1 is black, index 0; 0 is white, index 1.
  for (const char* file : {"P1\n2 2\n1 0\n0 1\n", "P1\n2 2\n1001", "P1 2 2 10\n# c\n01"}) {
    QZCImageData image;
    QZCDecoderOptionsPXM options;
    ASSERT_EQ(Decode(FromText(file), image, nullptr, &options), 0) << file;
    EXPECT_EQ(image.GetBitsPerPixel(), 1);
    EXPECT_EQ(Indices(image), (std::vector<int>{0, 1, 1, 0})) << file;
    EXPECT_EQ(image.GetColorFromPixel(0, 0) & 0xFFFFFF, 0u);
    EXPECT_EQ(image.GetColorFromPixel(1, 0) & 0xFFFFFF, 0xFFFFFFu);
    int binary = 1;
    options.GetOption(QZOPT_DEC_PXM_BINARY, binary);
    EXPECT_EQ(binary, 0);
  }
}

TEST(PnmDecoder, PlainPbmRowOfManyDigitsIsNoNumber) {
  // 130 digits in one run would be a number far beyond any integer.
  std::string file = "P1\n130 1\n";
  // A 1 in every third place, from x = 0; since 1 is black, those pixels have index 0 and the rest
  // index 1.
  for (int i = 0; i < 130; ++i) file += (i % 3 == 0) ? '1' : '0';
  QZCImageData image;
  ASSERT_EQ(Decode(FromText(file), image), 0);
  for (int x = 0; x < 130; ++x) EXPECT_EQ(image.GetIndexFromPixel(x, 0), x % 3 == 0 ? 0 : 1) << x;
}

TEST(PnmDecoder, RawPbmIsComplementedIntoTheRows) {
  // Width 10: two bytes per row, the last six bits are padding.
  QZCImageData image;
  // First row: F0 40 is 11110000 01 and then padding, which complemented gives 0000 1111 10. The
  // second row, 0F C0, starts on a new byte and gives 1111 0000 00.
  ASSERT_EQ(Decode(FromText(std::string("P4\n10 2\n") + "\xF0\x40\x0F\xC0"), image), 0);
  EXPECT_EQ(Indices(image), (std::vector<int>{0, 0, 0, 0, 1, 1, 1, 1, 1, 0,  //
                                               1, 1, 1, 1, 0, 0, 0, 0, 0, 0}));
}

TEST(PnmDecoder, PlainPpmTakesThreeValuesPerPixel) {
  // 300 is 0x12C, so 0x2C is stored as the blue of the second pixel. This holds at maximum 255,
  // where samples are not scaled; below it, a sample that is too large counts as the maximum
  // instead.
  QZCImageData image;
  ASSERT_EQ(Decode(FromText("P3\n2 1\n255\n255 0 0   0 0 300\n"), image), 0);
  // A value above 255 keeps its low byte.
  EXPECT_EQ(Colours(image), (std::vector<DWORD>{0x0000FF, 0x2C0000}));
}

TEST(PnmDecoder, PlainPgmValueAboveTheTableLeavesThePixelZero) {
  // With 256 grey levels the highest index is 255. Unlike a PPM sample, 256 is not cut to its low
  // byte: the pixel is not written and keeps index 0, and the load still succeeds.
  QZCImageData image;
  ASSERT_EQ(Decode(FromText("P2\n2 1\n255\n7 256\n"), image), 0);
  EXPECT_EQ(Indices(image), (std::vector<int>{7, 0}));
}

// ---------------------------------------------------------------------------
// Maximum values.

TEST(PnmDecoder, SamplesBelowMaximum255AreScaledAndRounded) {
  // A sample v becomes v * 255 / maximum, rounded half up: 30 of 100 is 76.5, stored as 77 (0x4D),
  // and 50 of 100 is 127.5, stored as 128 (0x80). Strings with zero bytes are given their length,
  // as they would otherwise end at the first zero. One image serves all four files, so each decode
  // must replace a picture of another size or depth.
  QZCImageData image;
  // 15 -> 255, 1 -> 17, 8 of 15 is 136.
  ASSERT_EQ(Decode(FromText(std::string("P5\n4 1\n15\n") + std::string("\x00\x01\x08\x0F", 4)), image), 0);
  EXPECT_EQ(Indices(image), (std::vector<int>{0, 17, 136, 255}));
  // 1 of 2 is 127.5: rounded up. A sample above the maximum counts as the
  // maximum.
  ASSERT_EQ(Decode(FromText("P2 4 1 2 0 1 2 9"), image), 0);
  EXPECT_EQ(Indices(image), (std::vector<int>{0, 128, 255, 255}));
  ASSERT_EQ(Decode(FromText("P3 1 1 100 30 50 100"), image), 0);
  EXPECT_EQ(Colours(image), (std::vector<DWORD>{0xFF804D}));
  ASSERT_EQ(Decode(FromText(std::string("P6 1 1 1 ") + std::string("\x01\x00\x01", 3)), image), 0);
  EXPECT_EQ(Colours(image), (std::vector<DWORD>{0xFF00FF}));
}

struct RefusedCase {
  const char* name;
  std::string file;
  LONG error;
};

class PnmRefused : public ::testing::TestWithParam<RefusedCase> {};

TEST_P(PnmRefused, FailsAndLeavesThePictureEmpty) {
  const RefusedCase& c = GetParam();
  QZCImageData image;
  // A picture is there beforehand, so that an empty image afterwards shows it was removed and not
  // merely never made.
  ASSERT_TRUE(image.Create(4, 4, 24));
  EXPECT_EQ(Decode(FromText(c.file), image), c.error);
  EXPECT_FALSE(image.IsLoaded());
}

// The code tells the kind of failure: UNSUPPORTED for a maximum above 255, CREATE for a side that
// is zero or too large, FORMAT for a character that cannot stand there or a maximum of zero, READ
// when the data ends too soon. RawPbmShort needs two bytes for each row of 9 pixels, four in all,
// and has three. HugeRawPicture has 65536 x 65536 pixels, a product that is 0 in 32 bits, so sizes
// must be computed wider.
const RefusedCase kRefused[] = {
    {"MaxvalAbove255", "P5\n2 1\n256\n\x01\x02\x03\x04", QZERR_UNSUPPORTED},
    {"Maxval65535", "P6 1 1 65535 ......", QZERR_UNSUPPORTED},
    {"PlainMaxval1023", "P2 1 1 1023 7", QZERR_UNSUPPORTED},
    {"MaxvalZero", "P5 1 1 0 \x01", QZERR_FORMAT},
    {"WidthZero", "P5 0 1 255 ", QZERR_CREATE},
    {"HeightZero", "P4 8 0 ", QZERR_CREATE},
    {"NegativeWidth", "P5 -3 1 255 ", QZERR_FORMAT},
    {"WidthOverflows", "P5 99999999999999999999999 1 255 ", QZERR_CREATE},
    {"HugeRawPicture", "P6 65536 65536 255 ", QZERR_READ},
    {"HugePlainPicture", "P3 40000 40000 255 1 2 3", QZERR_READ},
    // Width x height x 3 fits in 64 bits, the bytes its plain samples need do not.
    {"PlainSampleBytesOverflow", "P3 2147483647 1000000000 255 1", QZERR_READ},
    {"HeaderEndsEarly", "P6\n2 1\n", QZERR_READ},
    {"HeaderEndsInNumber", "P6\n2 1\n25", QZERR_READ},
    {"RawSamplesShort", "P6\n2 1\n255\n\x01\x02\x03\x04\x05", QZERR_READ},
    {"RawPbmShort", "P4\n9 2\n\x01\x02\x03", QZERR_READ},
    {"PlainSamplesShort", "P2\n2 2\n255\n1 2 3", QZERR_READ},
    {"PlainPbmShort", "P1\n3 3\n101 010 1", QZERR_READ},
    {"PlainPbmLetter", "P1\n2 1\n1x", QZERR_FORMAT},
    {"PlainPgmLetter", "P2\n2 1\n255\n1 x", QZERR_FORMAT},
    {"NoSeparatorAfterMaxval", "P5 1 1 255x", QZERR_FORMAT},
    {"NoNumberForWidth", "P5\nwidth 1 255 ", QZERR_FORMAT},
};

INSTANTIATE_TEST_SUITE_P(Files, PnmRefused, ::testing::ValuesIn(kRefused),
                         [](const ::testing::TestParamInfo<RefusedCase>& info) { return std::string(info.param.name); });

// Data with none of the six magics is not this decoder's: the picture stays.
TEST(PnmDecoder, UnknownMagicLeavesThePictureAsItWas) {
  for (const char* file : {"P7\n1 1\n255\n\x01", "P0 1 1", "Q6 1 1 255 abc"}) {
    QZCImageData image;
    ASSERT_TRUE(image.Create(3, 3, 8));
    // A marked pixel shows that the old picture itself survives, not just some picture of the same
    // size.
    image.SetColorForPixel(1, 1, 9);
    EXPECT_EQ(Decode(FromText(file), image), -2) << file;
    ASSERT_TRUE(image.IsLoaded());
    EXPECT_EQ(image.GetIndexFromPixel(1, 1), 9);
    // The helper goes through the static Decode; Load must likewise answer false and keep the
    // picture, where a failure after a known magic empties it.
    QZCDecoderPPM decoder;
    QZCMemoryIStream stream;
    ASSERT_TRUE(stream.Open(file, static_cast<long>(std::string(file).size())));
    EXPECT_FALSE(decoder.Load(&stream, &image, nullptr, nullptr));
    EXPECT_TRUE(image.IsLoaded());
  }
}

// ---------------------------------------------------------------------------
// Progress and cancelling.

TEST(PnmDecoder, ReportsEveryRowAndCancelLeavesThePictureEmpty) {
  const Bytes file = FromText(std::string("P5 1 4 255 ") + "\x01\x02\x03\x04");
  QZCImageData image;
  pxvtest::RecordingProgress all;
  ASSERT_EQ(Decode(file, image, &all), 0);
  // Four rows give four reports, 1 + 100 * y / 4 for y = 0 to 3, so 100 itself is not reported.
  EXPECT_EQ(all.values, (std::vector<int>{1, 26, 51, 76}));

  // The image still holds the picture just decoded. Load is called directly because the helper
  // empties the image itself on an exception; here the clean-up has to come from Load. Exactly two
  // values mean that nothing more is reported once the second call has cancelled.
  QZCDecoderPGM decoder;
  QZCMemoryIStream stream;
  ASSERT_TRUE(stream.Open(file.data(), static_cast<long>(file.size())));
  pxvtest::RecordingProgress cancel(2);
  EXPECT_FALSE(decoder.Load(&stream, &image, &cancel, nullptr));
  EXPECT_FALSE(image.IsLoaded());
  EXPECT_EQ(cancel.values.size(), 2u);
}

// ---------------------------------------------------------------------------
// Signature test and the classes.

TEST(PnmDecoder, EachDecoderRecognisesAllSixMagics) {
  // The answer depends on the data and not on the class asked: a PPM decoder still answers
  // QZFT_PBM for P1. A lower-case p, a digit outside 1 to 6 and data of a single byte all give -1.
  QZCDecoderPPM ppm;
  QZCDecoderPGM pgm;
  QZCDecoderPBM pbm;
  const struct {
    const char* head;
    LONG type;
  } cases[] = {{"P1", QZFT_PBM}, {"P2", QZFT_PGM}, {"P3", QZFT_PPM}, {"P4", QZFT_PBM}, {"P5", QZFT_PGM},
               {"P6", QZFT_PPM}, {"P7", -1},       {"P0", -1},       {"p6", -1},       {"P", -1}};
  for (const auto& c : cases) {
    for (QZIDecoder* decoder : {static_cast<QZIDecoder*>(&ppm), static_cast<QZIDecoder*>(&pgm),
                                static_cast<QZIDecoder*>(&pbm)}) {
      // A new stream for each decoder, so that each one reads from the first byte wherever the one
      // before it stopped.
      QZCMemoryIStream stream;
      ASSERT_TRUE(stream.Open(c.head, static_cast<long>(std::string(c.head).size())));
      EXPECT_EQ(decoder->GetFileType(&stream), c.type) << c.head << " " << decoder->GetName();
    }
  }
  EXPECT_EQ(ppm.GetFileType(nullptr), -1);
}

TEST(PnmDecoder, ClassesNameTheirKinds) {
  QZCDecoderPPM ppm;
  QZCDecoderPGM pgm;
  QZCDecoderPBM pbm;
  EXPECT_STREQ(ppm.GetName(), "PPM");
  EXPECT_STREQ(ppm.GetDescription(), "Portable Pixelmap");
  EXPECT_STREQ(ppm.GetExtension(), "ppm");
  EXPECT_STREQ(pgm.GetName(), "PGM");
  EXPECT_STREQ(pgm.GetDescription(), "Portable Greymap");
  EXPECT_STREQ(pgm.GetExtension(), "pgm");
  EXPECT_STREQ(pbm.GetName(), "PBM");
  EXPECT_STREQ(pbm.GetDescription(), "Portable Bitmap");
  EXPECT_STREQ(pbm.GetExtension(), "pbm");
  EXPECT_EQ(ppm.GetType(), QZCT_DECODER);
}

// The image object finds every kind among its built-in codecs.
TEST(PnmDecoder, ImageObjectLoadsEachKind) {
  // One pixel of each magic, with the depth its kind must give: 1 bit for PBM, 8 for PGM, 24 for
  // PPM. The plain files end right after their last digit, so the end of the data must also end a
  // number.
  const struct {
    std::string file;
    int bits;
  } cases[] = {{"P1 1 1 1", 1}, {"P2 1 1 255 9", 8}, {"P3 1 1 255 1 2 3", 24},
               {std::string("P4 1 1 \x80", 8), 1}, {"P5 1 1 255 \x09", 8}, {"P6 1 1 255 \x01\x02\x03", 24}};
  for (const auto& c : cases) {
    QZCImageObject object;
    QZCMemoryIStream stream;
    ASSERT_TRUE(stream.Open(c.file.data(), static_cast<long>(c.file.size())));
    ASSERT_TRUE(object.Load(&stream, nullptr)) << c.file;
    EXPECT_EQ(object.GetObjectData().GetBitsPerPixel(), c.bits) << c.file;
  }
}

}  // namespace
