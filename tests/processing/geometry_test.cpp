// Flips, mirrors and quarter turns.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "PillowJobs.h"
#include "QZCHistogram.h"
#include "QZCImageData.h"
#include "RandomPictures.h"
#include "TestSupport.h"
#include "base/AllocationFaults.h"

namespace {

using Img = QZCImageData;
using pxvtest::RandomPicture;
using pxvtest::Rgb;

// A random picture whose indexed pixels lie within a table of distinct
// entries (the grey ramp), so an index stands for its colour.
Img Distinct(int w, int h, int bpp, unsigned seed) {
  // Rotate90 finds an indexed pixel's new index through its colour and takes the first entry that
  // holds it. A table with repeats would therefore change indices that Pillow merely moves, and
  // the comparison would fail on correct pictures.
  Img img = RandomPicture(w, h, bpp, seed);
  if (bpp <= 8) {
    // Serves only as a source for the colour table that Create sets up at this depth; 1 << bpp
    // copies 2, 16 or 256 entries for 1, 4 or 8 bits.
    Img grey;
    grey.Create(1, 1, bpp);
    img.FillColorTable(grey.GetColorTable(), 1 << bpp);
  }
  return img;
}

// Pixels in Pillow's layout for the depth: P indices, I;16 values (of the
// 15 bits the colour value carries), RGB or RGBA bytes.
const char* PillowMode(int bpp) {
  switch (bpp) {
    case 16: return "I;16";
    case 24: return "RGB";
    case 32: return "RGBA";
    default: return "P";
  }
}

// Packs the rows from the top down with no padding between them, so the result can be both
// Pillow's input and the yardstick for its output. Indices take a whole byte each even at 1 and 4
// bits, as mode P wants.
std::vector<unsigned char> Raw(Img& img) {
  std::vector<unsigned char> raw;
  const int bpp = img.GetBitsPerPixel();
  for (int y = 0; y < img.GetHeight(); ++y)
    for (int x = 0; x < img.GetWidth(); ++x) {
      if (bpp <= 8) {
        raw.push_back(static_cast<unsigned char>(img.GetIndexFromPixel(x, y)));
      } else if (bpp == 16) {
        // Reads the stored bytes, low byte first, and clears the top bit: 0x9234 becomes 34 12.
        // Since the input for Pillow goes through the same mask, that bit can never cause a
        // difference.
        const unsigned char* p = img.GetBits(x, y);
        raw.push_back(p[0]);
        raw.push_back(p[1] & 0x7F);
      } else {
        const DWORD c = img.GetColorFromPixel(x, y);
        // The low byte of the colour value is red, so shifting by 0, 8 and 16 gives R, G, B; a
        // fourth round adds alpha at 32 bits.
        for (int k = 0; k < (bpp == 32 ? 4 : 3); ++k) raw.push_back((c >> (8 * k)) & 255);
      }
    }
  return raw;
}

// Works in two passes: the first queues all jobs so that Python starts once, the second rebuilds
// each picture, applies our operation and compares it with the finished output file.
TEST(GeometryPeer, MatchesPillowTransposeAtEveryDepth) {
  const std::string python = pxvtest::PythonWithPil();
  PXV_REQUIRE_PILLOW(python);
  pxvtest::TempDir dir;
  pxvtest::PillowJobs jobs(dir);
  struct Job {
    int bpp, w, h, op;
    std::string out;
  };
  // The positions match the cases of the switch below. Pillow's ROTATE_90 turns counter-clockwise,
  // hence case 2 pairs it with QZD_COUNTERCLOCKWISE and ROTATE_270 with the clockwise turn.
  const char* ops[] = {"FLIP_TOP_BOTTOM", "FLIP_LEFT_RIGHT", "ROTATE_90", "ROTATE_270"};
  // No width or height here except in the pixel counts is a multiple of 8, so 1-bit rows end
  // inside a byte both before and after a turn.
  const int sizes[][2] = {{3, 2}, {13, 5}, {1, 9}, {67, 33}, {130, 71}};
  std::vector<Job> list;
  for (int bpp : {1, 4, 8, 16, 24, 32})
    for (const auto& s : sizes) {
      Img img = Distinct(s[0], s[1], bpp, bpp * 100u + s[0]);
      const std::string in = jobs.Write(Raw(img));
      for (int op = 0; op < 4; ++op)
        list.push_back({bpp, s[0], s[1], op, jobs.Add(ops[op], PillowMode(bpp), s[0], s[1], {in})});
    }
  ASSERT_TRUE(jobs.Run(python));
  for (const Job& j : list) {
    SCOPED_TRACE(testing::Message() << j.bpp << " bit " << j.w << " x " << j.h << " " << ops[j.op]);
    // Size, depth and seed must equal those of the first pass, or the picture would differ from
    // the one Pillow was given; 24 bits at width 13 gives seed 2413 both times.
    Img img = Distinct(j.w, j.h, j.bpp, j.bpp * 100u + j.w);
    bool ok = false;
    switch (j.op) {
      case 0: ok = img.Flip(); break;
      case 1: ok = img.Mirror(); break;
      case 2: ok = img.Rotate90(Img::QZD_COUNTERCLOCKWISE); break;
      default: ok = img.Rotate90(Img::QZD_CLOCKWISE); break;
    }
    ASSERT_TRUE(ok);
    std::vector<unsigned char> theirs;
    ASSERT_TRUE(pxvtest::ReadFile(j.out, theirs));
    EXPECT_TRUE(Raw(img) == theirs);
  }
}

TEST(Rotate90, ClockwiseOfThreeByTwoAndFourTurns) {
  Img img;
  ASSERT_TRUE(img.Create(3, 2, 24));
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 3; ++x) img.SetColorForPixel(x, y, Rgb(x, y, 9));
  img.GetBitmapInfoHeader()->biXPelsPerMeter = 3780;
  Img original = img;
  ASSERT_TRUE(img.Rotate90(Img::QZD_CLOCKWISE));
  EXPECT_EQ(img.GetWidth(), 2);
  EXPECT_EQ(img.GetHeight(), 3);
  // A clockwise turn sends (x, y) to (height - 1 - y, x). With height 2, (0, 0) lands on (1, 0)
  // and (0, 1) on (0, 0).
  EXPECT_EQ(img.GetColorFromPixel(1, 0), Rgb(0, 0, 9)) << "top right is the source's top left";
  EXPECT_EQ(img.GetColorFromPixel(0, 0), Rgb(0, 1, 9));
  EXPECT_EQ(img.GetBitmapInfoHeader()->biXPelsPerMeter, 0);
  // One turn was made above, so three more complete the circle.
  for (int k = 0; k < 3; ++k) ASSERT_TRUE(img.Rotate90(Img::QZD_CLOCKWISE));
  EXPECT_TRUE(pxvtest::SameBlocks(img, original));
  EXPECT_EQ(img.GetWidth(), 3);
  ASSERT_TRUE(img.Rotate90(Img::QZD_COUNTERCLOCKWISE));
  ASSERT_TRUE(img.Rotate90(Img::QZD_CLOCKWISE));
  EXPECT_TRUE(pxvtest::SameBlocks(img, original));
}

TEST(Rotate90, IndexedPixelsTakeTheFirstEntryOfTheirColour) {
  Img img;
  ASSERT_TRUE(img.Create(4, 3, 8));
  img.SetColorForIndex(200, img.GetColorFromIndex(7));  // 200 repeats 7
  // Puts entries 0 to 200 in use, which keeps the repeat at 200 valid and leaves 202 outside.
  img.GetBitmapInfoHeader()->biClrUsed = 201;
  img.SetColorForPixel(0, 0, 200);
  img.SetColorForPixel(1, 0, 7);
  img.GetBits()[2] = 202;  // past the entries in use: no colour, so no entry
  img.SetColorForPixel(3, 0, 150);
  ASSERT_TRUE(img.Rotate90(Img::QZD_COUNTERCLOCKWISE));
  // (x, 0) goes to (0, 3 - x).
  EXPECT_EQ(img.GetIndexFromPixel(0, 3), 7);
  EXPECT_EQ(img.GetIndexFromPixel(0, 2), 7);
  // The pixel that held 202 falls back to index 0.
  EXPECT_EQ(img.GetIndexFromPixel(0, 1), 0);
  EXPECT_EQ(img.GetIndexFromPixel(0, 0), 150);
  EXPECT_EQ(img.GetNumColorEntries(), 256) << "a fresh header";
}

TEST(Rotate90, EntryCountAboveTheTableIsCappedAndOddDirectionsRefused) {
  Img img = RandomPicture(9, 4, 8, 3);
  img.GetBitmapInfoHeader()->biClrUsed = 100000;  // as a careless decoder might leave it
  // The copy carries the oversized entry count along, so the refusals below run with it as well.
  Img before = img;
  ASSERT_TRUE(img.Rotate90(Img::QZD_CLOCKWISE));
  EXPECT_EQ(img.GetWidth(), 4);
  for (int bad : {2, -1}) {
    Img keep = before;
    EXPECT_FALSE(keep.Rotate90(static_cast<Img::QZDirection>(bad)));
    EXPECT_TRUE(pxvtest::SameBlocks(keep, before));
    EXPECT_EQ(keep.GetWidth(), 9);
  }
}

TEST(Rotate90, AFailedWorkingCopyKeepsThePicture) {
  Img img = RandomPicture(7, 5, 24, 4), before = img;
  // Armed only after the copy into before, so that the failure hits the picture Rotate90 itself
  // allocates. The call with -1 lifts it again.
  QZFailImageAllocationAfter(0);
  EXPECT_FALSE(img.Rotate90(Img::QZD_CLOCKWISE));
  QZFailImageAllocationAfter(-1);
  EXPECT_EQ(img.GetWidth(), 7);
  EXPECT_TRUE(pxvtest::SameBlocks(img, before));
}

TEST(FlipMirror, TwiceGivesThePictureBackAndTheHeaderStays) {
  for (int bpp : {1, 4, 8, 24, 32}) {
    SCOPED_TRACE(testing::Message() << bpp << " bit");
    // 17 pixels take 17 bits, 8.5, 17 or 51 bytes at the depths below 32, so those rows carry
    // padding up to the next multiple of four.
    Img img = RandomPicture(17, 6, bpp, 11u + bpp, true);
    img.GetBitmapInfoHeader()->biXPelsPerMeter = 2835;
    // Mirror clears the padding; start from a mirrored picture to compare blocks.
    ASSERT_TRUE(img.Mirror());
    Img before = img;
    ASSERT_TRUE(img.Flip());
    // Without this check a Flip that did nothing and returned true would pass.
    EXPECT_FALSE(pxvtest::SameBlocks(img, before));
    ASSERT_TRUE(img.Flip());
    ASSERT_TRUE(img.Mirror());
    ASSERT_TRUE(img.Mirror());
    EXPECT_TRUE(pxvtest::SameBlocks(img, before));
    EXPECT_EQ(img.GetBitmapInfoHeader()->biXPelsPerMeter, 2835);
    EXPECT_EQ(img.GetNumColorEntries(), before.GetNumColorEntries());
  }
}

TEST(Mirror, PaddingComesOutZeroAndSixteenBitsLoseTheTopBit) {
  Img one;
  ASSERT_TRUE(one.Create(11, 2, 1));
  // Sets the padding too: each row is 11 pixel bits followed by 21 padding bits, all ones, and
  // only the pixel bits may survive.
  std::memset(one.GetBits(), 0xFF, static_cast<size_t>(one.GetImageSize()));
  ASSERT_TRUE(one.Mirror());
  EXPECT_EQ(one.GetBits()[0], 0xFF);
  EXPECT_EQ(one.GetBits()[1], 0xE0) << "3 pixels, then 0 bits";
  EXPECT_EQ(one.GetBits()[2], 0);
  EXPECT_EQ(one.GetBits()[3], 0);

  Img sixteen;
  ASSERT_TRUE(sixteen.Create(3, 1, 16));
  // Read again after Mirror, so the test relies on the result staying in the same block.
  unsigned char* p = sixteen.GetBits();
  p[0] = 0x34; p[1] = 0x92;  // top bit set
  p[4] = 0x01; p[5] = 0x00;
  ASSERT_TRUE(sixteen.Mirror());
  EXPECT_EQ(p[4], 0x34);
  EXPECT_EQ(p[5], 0x12);
  EXPECT_EQ(p[0], 0x01);
}

TEST(Geometry, DepthsWithoutPixelAccessAreLeftAlone) {
  Img odd;
  ASSERT_TRUE(odd.Create(5, 3, 2));
  odd.GetBits()[0] = 0x5A;
  EXPECT_FALSE(odd.Mirror());
  EXPECT_FALSE(odd.Rotate90(Img::QZD_CLOCKWISE));
  EXPECT_EQ(odd.GetBits()[0], 0x5A);
  EXPECT_EQ(odd.GetWidth(), 5);
  EXPECT_TRUE(odd.Flip()) << "rows move whatever their pixels are";
  // Row 0 of three becomes row 2, which starts two row lengths into the block.
  EXPECT_EQ(odd.GetBits()[2 * odd.GetBytesPerLine()], 0x5A);
  Img empty;
  // A picture never created is refused, unlike one created with a width of 0, which the next test
  // expects to succeed.
  EXPECT_FALSE(empty.Flip());
  EXPECT_FALSE(empty.Mirror());
  EXPECT_FALSE(empty.Rotate90(Img::QZD_CLOCKWISE));
}

}  // namespace

namespace {

TEST(Geometry, PicturesWithoutPixelsPassThroughEveryOperation) {
  for (int bpp : {1, 8, 24}) {
    SCOPED_TRACE(testing::Message() << bpp << " bit");
    QZCImageData img;
    ASSERT_TRUE(img.Create(0, 3, bpp));
    EXPECT_TRUE(img.Flip());
    EXPECT_TRUE(img.Mirror());
    ASSERT_TRUE(img.Rotate90(QZCImageData::QZD_CLOCKWISE));
    // The turn swaps 0 x 3 into 3 x 0; the channel pictures made below inherit that width.
    EXPECT_EQ(img.GetWidth(), 3);
    EXPECT_EQ(img.GetHeight(), 0);
    QZCImageData red, green;
    EXPECT_TRUE(img.SplitChannels(&red, nullptr, nullptr, nullptr));
    EXPECT_EQ(red.GetWidth(), 3);
    EXPECT_TRUE(img.GetChannel(&green, QZCImageData::QZCH_GREEN));
    EXPECT_EQ(green.GetWidth(), 3);
    EXPECT_EQ(img.CombineChannels(&red, nullptr, nullptr, nullptr), bpp >= 24);
    EXPECT_FALSE(img.Fill(0, 0, 1, 1, DWORD{0})) << "nothing to fill";
    EXPECT_FALSE(red.Combine(&img, QZCImageData::QZCF_ADD, 0, 0, 100, true, 1, 0)) << "an empty region";
    QZCHistogram h;
    ASSERT_TRUE(img.GetHistogram(&h));
    EXPECT_EQ(h.pixelCount, 0);
    // The mean of no pixels has to be 0.0 and not the result of dividing by a zero count.
    EXPECT_EQ(h.GetMeanValue(QZCHistogram::QZCH_RED), 0.0);
  }
}

}  // namespace
