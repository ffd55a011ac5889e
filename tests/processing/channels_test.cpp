// Channel pictures and putting channels back together.
#include <gtest/gtest.h>

#include "QZCImageData.h"
#include "RandomPictures.h"

namespace {

using Img = QZCImageData;
using pxvtest::RandomPicture;
using pxvtest::Rgb;

// Picks one byte of a colour: k = 0 is red, 1 green, 2 blue and 3 alpha, so Byte(0x00030201, 1)
// gives 2. DWORD is unsigned, so the shift brings in zeros; k must stay in 0..3, because shifting
// by 32 bits or more is undefined.
int Byte(DWORD c, int k) { return static_cast<int>((c >> (8 * k)) & 255); }

// The loop number k serves both as the channel passed to GetChannel and as the byte read by Byte,
// so the test holds only while the QZChannel values 0..3 follow the byte order of a colour.
TEST(GetChannel, EachChannelBecomesAGreyPictureWithAlphaZero) {
  for (int bpp : {24, 32}) {
    Img img = RandomPicture(13, 5, bpp, 21u + bpp);
    for (int k = 0; k < 4; ++k) {
      SCOPED_TRACE(testing::Message() << bpp << " bit, channel " << k);
      Img out;
      ASSERT_TRUE(img.GetChannel(&out, static_cast<Img::QZChannel>(k)));
      ASSERT_EQ(out.GetBitsPerPixel(), bpp);
      for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 13; ++x) {
          const int v = Byte(img.GetColorFromPixel(x, y), k);  // 24 bits: alpha reads 0, a black picture
          // Alpha is expected to be 0 even at 32 bits, unlike SplitChannels, whose pictures repeat
          // the channel value in alpha.
          ASSERT_EQ(out.GetColorFromPixel(x, y), Rgb(v, v, v, 0)) << x << "," << y;
        }
    }
  }
}

TEST(GetChannel, IndexedPicturesGiveTheValuesOfTheirColours) {
  // One source value and the index it must land on at that depth. At 4 bits the step is 16: 77
  // lies nearer to 80 than to 64 and gives 5, the tie at 8 goes down to 0, and 255 stops at the
  // last entry, 15.
  struct Case {
    int bpp;
    int value;
    int index;  // in the grey table of the result
  };
  // 8 bits: every value; 4 bits: the nearest of 0, 16, ..., 240; 1 bit: black
  // or white.
  const Case cases[] = {{8, 0, 0}, {8, 77, 77}, {8, 255, 255}, {4, 8, 0}, {4, 9, 1}, {4, 77, 5},
                        {4, 255, 15}, {1, 127, 0}, {1, 128, 1}, {1, 255, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.bpp << " bit, value " << c.value);
    Img img;
    ASSERT_TRUE(img.Create(3, 1, c.bpp));
    // Green is the complement of red, so reading the wrong channel shows up: value 77 must give 77
    // for red and 178 for green.
    img.SetColorForIndex(1, Rgb(c.value, 255 - c.value, 3));
    img.SetColorForPixel(2, 0, 1);
    Img red, green;
    ASSERT_TRUE(img.GetChannel(&red, Img::QZCH_RED));
    ASSERT_TRUE(img.GetChannel(&green, Img::QZCH_GREEN));
    EXPECT_EQ(red.GetIndexFromPixel(2, 0), c.index);
    // Pixel 0 was never set, so it still has index 0 from Create and must stay at the dark end.
    EXPECT_EQ(red.GetIndexFromPixel(0, 0), 0);
    const DWORD grey = red.GetColorFromPixel(2, 0);
    EXPECT_EQ(Byte(grey, 0), Byte(grey, 1));
    // Only at 8 bits is the index the value itself; lower depths would need the rounding from the
    // table above.
    if (c.bpp == 8) {
      EXPECT_EQ(green.GetIndexFromPixel(2, 0), 255 - c.value);
    }
  }
}

TEST(GetChannel, RefusalsAndAChannelOfThePictureIntoItself) {
  Img img = RandomPicture(6, 4, 24, 5), before = img;
  Img other = RandomPicture(2, 2, 8, 6), otherBefore = other;
  EXPECT_FALSE(img.GetChannel(nullptr, Img::QZCH_RED));
  // 4 and -1 are the nearest values outside the valid channels 0..3. A refused call must also
  // leave the destination as it was.
  EXPECT_FALSE(img.GetChannel(&other, static_cast<Img::QZChannel>(4)));
  EXPECT_FALSE(img.GetChannel(&other, static_cast<Img::QZChannel>(-1)));
  EXPECT_TRUE(pxvtest::SameBlocks(other, otherBefore));
  Img empty;
  EXPECT_FALSE(empty.GetChannel(&other, Img::QZCH_RED));

  // Source and destination are the same object, so the expected values can only come from the copy
  // taken earlier.
  ASSERT_TRUE(img.GetChannel(&img, Img::QZCH_GREEN));
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 6; ++x) {
      const int v = Byte(before.GetColorFromPixel(x, y), 1);
      EXPECT_EQ(img.GetColorFromPixel(x, y), Rgb(v, v, v));
    }
}

TEST(SplitChannels, OnlyTheGivenDestinationsAreMadeWithTheHeader) {
  Img img = RandomPicture(9, 3, 32, 8);
  // The two resolutions differ so that swapping X and Y would be noticed.
  img.GetBitmapInfoHeader()->biXPelsPerMeter = 3780;
  img.GetBitmapInfoHeader()->biYPelsPerMeter = 1234;
  Img red;
  ASSERT_TRUE(img.SplitChannels(&red, nullptr, nullptr, nullptr));
  EXPECT_EQ(red.GetBitmapInfoHeader()->biXPelsPerMeter, 3780);
  EXPECT_EQ(red.GetBitmapInfoHeader()->biYPelsPerMeter, 1234);
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 9; ++x) {
      const int v = Byte(img.GetColorFromPixel(x, y), 0);
      EXPECT_EQ(red.GetColorFromPixel(x, y), Rgb(v, v, v, v)) << "alpha carries the red value too";
    }
  Img empty;
  EXPECT_FALSE(empty.SplitChannels(&red, nullptr, nullptr, nullptr));
}

TEST(SplitChannels, SplitAndCombineGiveThePictureBack) {
  for (int bpp : {24, 32}) {
    SCOPED_TRACE(testing::Message() << bpp << " bit");
    Img img = RandomPicture(31, 17, bpp, 40u + bpp);
    Img r, g, b, a;
    ASSERT_TRUE(img.SplitChannels(&r, &g, &b, &a));
    Img rebuilt;
    // CombineChannels writes into an existing picture, so size and depth have to be set first. At
    // 24 bits the alpha source is still passed and the call must succeed.
    ASSERT_TRUE(rebuilt.Create(31, 17, bpp));
    ASSERT_TRUE(rebuilt.CombineChannels(&r, &g, &b, &a));
    EXPECT_EQ(pxvtest::FirstDifference(rebuilt, img), "");
  }
}

TEST(SplitChannels, IndexedPicturesGiveGreysOfTheirColours) {
  Img img = RandomPicture(10, 4, 8, 12, true);
  Img r, g, b, a;
  ASSERT_TRUE(img.SplitChannels(&r, &g, &b, &a));
  EXPECT_EQ(r.GetNumColorEntries(), 256);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 10; ++x) {
      // For such a pixel all four bytes are 255, so each of the four results must hold index 255
      // there.
      const DWORD c = img.GetColorFromPixel(x, y);  // an index past the table reads as 0xFFFFFFFF
      EXPECT_EQ(r.GetIndexFromPixel(x, y), Byte(c, 0));
      EXPECT_EQ(g.GetIndexFromPixel(x, y), Byte(c, 1));
      EXPECT_EQ(b.GetIndexFromPixel(x, y), Byte(c, 2));
      EXPECT_EQ(a.GetIndexFromPixel(x, y), Byte(c, 3));
      EXPECT_EQ(r.GetColorFromPixel(x, y), Rgb(Byte(c, 0), Byte(c, 0), Byte(c, 0)));
    }
}

TEST(SplitChannels, ADestinationThatIsThePictureItself) {
  Img img = RandomPicture(7, 5, 24, 13), before = img;
  Img blue;
  // The red result replaces the source while blue is still wanted. Blue must come from the
  // original pixels; read after the overwrite, it would repeat the red values.
  ASSERT_TRUE(img.SplitChannels(&img, nullptr, &blue, nullptr));
  for (int y = 0; y < 5; ++y)
    for (int x = 0; x < 7; ++x) {
      const DWORD c = before.GetColorFromPixel(x, y);
      EXPECT_EQ(img.GetColorFromPixel(x, y), Rgb(Byte(c, 0), Byte(c, 0), Byte(c, 0)));
      EXPECT_EQ(blue.GetColorFromPixel(x, y), Rgb(Byte(c, 2), Byte(c, 2), Byte(c, 2)));
    }
}

TEST(CombineChannels, RefusedBelow24BitsAndSourcesOfAnotherSizeIgnored) {
  Img eight = RandomPicture(4, 4, 8, 1), g8 = RandomPicture(4, 4, 8, 2);
  EXPECT_FALSE(eight.CombineChannels(&g8, nullptr, nullptr, nullptr));
  Img sixteen = RandomPicture(4, 4, 16, 1);
  // With no sources at all, the depth is the only ground left for refusing.
  EXPECT_FALSE(sixteen.CombineChannels(nullptr, nullptr, nullptr, nullptr));

  Img img = RandomPicture(8, 3, 32, 3), before = img;
  Img narrow = RandomPicture(7, 3, 32, 4), empty;
  Img green = RandomPicture(8, 3, 24, 5);
  // Three ways to leave a channel alone: a source one pixel too narrow, an empty one and a null
  // one. None makes the call fail, and the 24 bit green source shows that depths need not match.
  ASSERT_TRUE(img.CombineChannels(&narrow, &green, &empty, nullptr));
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 8; ++x) {
      const DWORD was = before.GetColorFromPixel(x, y), now = img.GetColorFromPixel(x, y);
      EXPECT_EQ(Byte(now, 0), Byte(was, 0));
      EXPECT_EQ(Byte(now, 1), Byte(green.GetColorFromPixel(x, y), 1));
      EXPECT_EQ(Byte(now, 2), Byte(was, 2));
      EXPECT_EQ(Byte(now, 3), Byte(was, 3));
    }
}

TEST(CombineChannels, ASourceThatIsThePictureItselfAndIndexedSources) {
  Img img = RandomPicture(6, 6, 24, 30), before = img;
  Img palette = RandomPicture(6, 6, 4, 31);
  // Red is taken from the picture being written, so it must come out unchanged. Blue comes from a
  // 4 bit picture, where the raw index would never exceed 15.
  ASSERT_TRUE(img.CombineChannels(&img, nullptr, &palette, nullptr));
  for (int y = 0; y < 6; ++y)
    for (int x = 0; x < 6; ++x) {
      const DWORD now = img.GetColorFromPixel(x, y), was = before.GetColorFromPixel(x, y);
      EXPECT_EQ(Byte(now, 0), Byte(was, 0));
      EXPECT_EQ(Byte(now, 1), Byte(was, 1));
      EXPECT_EQ(Byte(now, 2), Byte(palette.GetColorFromPixel(x, y), 2)) << "through the colour table";
    }
}

}  // namespace
