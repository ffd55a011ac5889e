// Histograms of pictures and their means.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "PillowJobs.h"
#include "QZCHistogram.h"
#include "QZCImageData.h"
#include "RandomPictures.h"
#include "TestSupport.h"

namespace {

using Img = QZCImageData;
using pxvtest::RandomPicture;
using pxvtest::Rgb;

// The pointer must lead to 256 counters, one for each byte value.
long Sum(const uint32_t* counts) {
  long s = 0;
  for (int i = 0; i < 256; ++i) s += counts[i];
  return s;
}

TEST(Histogram, CountsEveryPixelOnceAndStartsAfresh) {
  Img img = RandomPicture(2, 3, 24, 1);
  QZCHistogram h;
  ASSERT_TRUE(img.GetHistogram(&h));
  EXPECT_EQ(h.pixelCount, 6);
  EXPECT_EQ(Sum(h.red), 6);
  EXPECT_EQ(Sum(h.green), 6);
  EXPECT_EQ(Sum(h.blue), 6);
  QZCHistogram once = h;
  // The second call gets a histogram that is already filled. If the counters were not cleared
  // first, each would double and the pixel count would be 12.
  ASSERT_TRUE(img.GetHistogram(&h));
  EXPECT_EQ(std::vector<uint32_t>(h.red, h.red + 256), std::vector<uint32_t>(once.red, once.red + 256));
  EXPECT_EQ(h.pixelCount, 6);
}

TEST(Histogram, MeansOfAFilledPicture) {
  Img img;
  ASSERT_TRUE(img.Create(7, 5, 32));
  ASSERT_TRUE(img.Fill(0, 0, 7, 5, Rgb(10, 20, 30, 99)));
  QZCHistogram h;
  ASSERT_TRUE(img.GetHistogram(&h));
  // All 35 pixels share one colour, so the mean is 35 * 10 / 35, exact in floating point.
  EXPECT_EQ(h.GetMeanValue(QZCHistogram::QZCH_RED), 10.0);
  EXPECT_EQ(h.GetMeanValue(QZCHistogram::QZCH_GREEN), 20.0);
  EXPECT_EQ(h.GetMeanValue(QZCHistogram::QZCH_BLUE), 30.0);
  // 3 names no channel; such a value gives 0 and reads no table.
  EXPECT_EQ(h.GetMeanValue(static_cast<QZCHistogram::QZChannel>(3)), 0.0);
  EXPECT_EQ(h.red[10], 35u);
  EXPECT_EQ(h.red[99], 0u) << "alpha is not counted";
  QZCHistogram none;
  EXPECT_EQ(none.GetMeanValue(QZCHistogram::QZCH_RED), 0.0) << "no pixels, no trap";
}

TEST(Histogram, RefusalsLeaveTheHistogramAlone) {
  Img empty;
  QZCHistogram h;
  // Marks that a clear before the check for an empty picture would wipe out.
  h.red[3] = 7;
  h.pixelCount = 9;
  EXPECT_FALSE(empty.GetHistogram(&h));
  EXPECT_EQ(h.red[3], 7u);
  EXPECT_EQ(h.pixelCount, 9);
  Img img = RandomPicture(2, 2, 8, 3);
  EXPECT_FALSE(img.GetHistogram(nullptr));
}

TEST(Histogram, IndexedPixelsCountTheirColoursAndIndicesPastTheTableCountAsWhite) {
  Img img;
  ASSERT_TRUE(img.Create(4, 1, 8));
  // Lowering the count in use leaves 0 to 9 as the regular indices, so the bytes 10 and 11 written
  // below test both sides of the limit.
  img.GetBitmapInfoHeader()->biClrUsed = 10;
  img.SetColorForIndex(1, Rgb(5, 6, 7));
  img.SetColorForPixel(0, 0, 1);
  img.SetColorForPixel(1, 0, 1);
  // The bytes are written directly to store indices outside the table. With one row of 8 bits per
  // pixel, byte 2 is the pixel at x = 2.
  img.GetBits()[2] = 11;   // past the table: no colour, 0xFFFFFFFF
  img.GetBits()[3] = 10;   // one past: the entry after the last in use
  QZCHistogram h;
  ASSERT_TRUE(img.GetHistogram(&h));
  EXPECT_EQ(h.red[5], 2u);
  EXPECT_EQ(h.green[6], 2u);
  EXPECT_EQ(h.blue[7], 2u);
  // One, not two: only index 11 counts as white. Index 10 is still looked up, and its entry has
  // red 10, as the last check shows.
  EXPECT_EQ(h.red[255], 1u);
  EXPECT_EQ(h.blue[255], 1u);
  EXPECT_EQ(h.red[10], 1u);
}

TEST(Histogram, EveryDepthCountsWhatTheColourAccessorReads) {
  for (int bpp : {1, 4, 8, 16, 24, 32, 2}) {
    SCOPED_TRACE(testing::Message() << bpp << " bit");
    Img img = RandomPicture(37, 11, bpp, 50u + bpp, true);
    QZCHistogram h, model;
    ASSERT_TRUE(img.GetHistogram(&h));
    for (int x = 0; x < 37; ++x)
      for (int y = 0; y < 11; ++y) {
        // The colour holds red in its low byte, then green, then blue. The model is built pixel by
        // pixel through the accessor, independently of how GetHistogram walks the rows.
        const DWORD c = img.GetColorFromPixel(x, y);
        ++model.red[c & 255];
        ++model.green[(c >> 8) & 255];
        ++model.blue[(c >> 16) & 255];
      }
    EXPECT_EQ(h.pixelCount, 37 * 11);
    for (int i = 0; i < 256; ++i) {
      ASSERT_EQ(h.red[i], model.red[i]) << i;
      ASSERT_EQ(h.green[i], model.green[i]) << i;
      ASSERT_EQ(h.blue[i], model.blue[i]) << i;
    }
  }
}

TEST(HistogramPeer, MatchesPillowHistogram) {
  const std::string python = pxvtest::PythonWithPil();
  PXV_REQUIRE_PILLOW(python);
  pxvtest::TempDir dir;
  pxvtest::PillowJobs jobs(dir);
  Img img = RandomPicture(123, 45, 24, 77);
  std::vector<unsigned char> raw;
  // Rows form the outer loop because Pillow expects raw RGB data row by row, three bytes per pixel
  // with red first. Counts alone would not reveal a wrong pixel order.
  for (int y = 0; y < 45; ++y)
    for (int x = 0; x < 123; ++x) {
      const DWORD c = img.GetColorFromPixel(x, y);
      raw.push_back(c & 255);
      raw.push_back((c >> 8) & 255);
      raw.push_back((c >> 16) & 255);
    }
  const std::string out = jobs.Add("histogram", "RGB", 123, 45, {jobs.Write(raw)});
  ASSERT_TRUE(jobs.Run(python));
  QZCHistogram h;
  ASSERT_TRUE(img.GetHistogram(&h));
  std::ifstream in(out);
  // Pillow returns its 768 counts band after band, so the tables must be read in the order red,
  // green, blue.
  for (const uint32_t* table : {h.red, h.green, h.blue})
    for (int i = 0; i < 256; ++i) {
      uint32_t count = 0;
      ASSERT_TRUE(in >> count);
      ASSERT_EQ(table[i], count) << i;
    }
}

}  // namespace
