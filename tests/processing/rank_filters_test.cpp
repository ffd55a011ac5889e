// Median, Erode and Dilate: against the window gathered pixel by pixel,
// against Pillow's rank filters, and the worked cases at the edges.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "FaultInjection.h"
#include "PillowJobs.h"
#include "QZCImageData.h"
#include "RandomPictures.h"
#include "TestSupport.h"
#include "processing/FilterClasses.h"

namespace {

using pxvtest::RandomPicture;
using pxvtest::RawRgb;
using pxvtest::Rgb;
using pxvtest::fail::AllocationFault;
using pxvtest::fail::Snapshot;
using Img = QZCImageData;

enum Rank { kMedian, kMinimum, kMaximum };

// Lets the tests loop over the three operations; each changes img in place and returns false when
// it refuses.
bool Filter(Img& img, Rank rank, int radius) {
  switch (rank) {
    case kMedian: return img.Median(radius);
    case kMinimum: return img.Erode(radius);
    default: return img.Dilate(radius);
  }
}

// The window straight from the definition: the pixels of the square that
// lie in the picture, through the accessors; per channel the lower middle,
// the least or the largest; alpha from the source pixel.
Img Model(Img& src, Rank rank, int r) {
  const int w = src.GetWidth(), h = src.GetHeight();
  // Results go to a separate picture, so every window still reads source values after its
  // neighbours are done.
  Img out;
  EXPECT_TRUE(out.Create(w, h, src.GetBitsPerPixel()));
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      std::vector<int> ch[3];
      for (int j = y - r; j <= y + r; ++j)
        for (int i = x - r; i <= x + r; ++i) {
          // Pixels outside are dropped, not replaced by edge pixels: with r = 1 a corner window
          // holds 4 values and an edge window 6. The centre always counts, so the lists are never
          // empty and front() and back() are valid.
          if (i < 0 || j < 0 || i >= w || j >= h) continue;
          const DWORD c = src.GetColorFromPixel(i, j);
          for (int k = 0; k < 3; ++k) ch[k].push_back((c >> (8 * k)) & 255);
        }
      int v[3];
      for (int k = 0; k < 3; ++k) {
        std::sort(ch[k].begin(), ch[k].end());
        const int n = static_cast<int>(ch[k].size());
        // In sorted order, 9 values give index 4, 6 values index 2 and 4 values index 1. An even
        // count takes the smaller of the two middle values and never their average.
        v[k] = rank == kMinimum ? ch[k].front() : rank == kMaximum ? ch[k].back() : ch[k][n % 2 ? n / 2 : n / 2 - 1];
      }
      out.SetColorForPixel(x, y, Rgb(v[0], v[1], v[2], src.GetColorFromPixel(x, y) >> 24));
    }
  return out;
}

// Pictures with long runs of near values as well as noise, so that the
// histograms' ranks move both ways.
Img Picture(int w, int h, int bpp, unsigned seed) {
  Img img = RandomPicture(w, h, bpp, seed);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      if ((x / 4 + y / 3) % 3 == 0) {
        const DWORD c = img.GetColorFromPixel(x, y);
        // In a third of the 4 x 3 blocks this squeezes red into 100 to 107, green into 40 to 43
        // and blue into 235 to 250, while alpha stays as it was.
        img.SetColorForPixel(x, y, Rgb(100 + (c & 7), 40 + ((c >> 8) & 3), 250 - ((c >> 16) & 15), c >> 24));
      }
  return img;
}

const char* Name(Rank rank) { return rank == kMedian ? "Median" : rank == kMinimum ? "Erode" : "Dilate"; }

TEST(RankFilters, EqualTheWindowGatheredPixelByPixel) {
  // At radius 8 the window is 17 pixels wide, larger in both directions than every size but 41 x
  // 27, so the small pictures test windows that are cut on opposite sides at once.
  const std::pair<int, int> sizes[] = {{41, 27}, {1, 1}, {3, 3}, {2, 9}, {13, 1}, {7, 5}};
  for (Rank rank : {kMedian, kMinimum, kMaximum})
    for (int radius : {1, 2, 3, 5, 8})
      for (int bpp : {24, 32})
        for (const auto& size : sizes) {
          SCOPED_TRACE(std::string(Name(rank)) + "(" + std::to_string(radius) + ") at " + std::to_string(bpp) +
                       ", " + std::to_string(size.first) + " x " + std::to_string(size.second));
          Img ours = Picture(size.first, size.second, bpp, 31u * radius + bpp);
          // Has to come before Filter, which overwrites its source.
          Img want = Model(ours, rank, radius);
          ASSERT_TRUE(Filter(ours, rank, radius));
          EXPECT_TRUE(Snapshot(ours) == Snapshot(want)) << pxvtest::FirstDifference(ours, want);
        }
}

TEST(RankFilters, LargestRadius) {
  for (Rank rank : {kMedian, kMinimum, kMaximum}) {
    SCOPED_TRACE(Name(rank));
    // Radius 30 is the largest accepted. Its window of 61 rows is cut above and below everywhere
    // in 9 rows, while columns 30 to 36 of the 67 still see their full width of 61.
    Img ours = Picture(67, 9, 32, 4);
    Img want = Model(ours, rank, 30);
    ASSERT_TRUE(Filter(ours, rank, 30));
    EXPECT_TRUE(Snapshot(ours) == Snapshot(want)) << pxvtest::FirstDifference(ours, want);
  }
}

TEST(RankFilters, RefusalsLeaveThePicture) {
  for (int bpp : {1, 4, 8, 16, 24, 32}) {
    SCOPED_TRACE(bpp);
    Img img;
    pxvtest::fail::Randomise(img, 9, 7, bpp, 3);
    // One snapshot serves all the refusals, so none of them may touch a pixel. For 24 and 32 bits
    // only bad radii are tried, because radius 1 would be carried out.
    const Snapshot before(img);
    for (Rank rank : {kMedian, kMinimum, kMaximum}) {
      EXPECT_FALSE(Filter(img, rank, 0));
      EXPECT_FALSE(Filter(img, rank, 31));
      EXPECT_FALSE(Filter(img, rank, -1));
      // Below 24 bits even a valid radius is refused.
      if (bpp < 24) {
        EXPECT_FALSE(Filter(img, rank, 1));
      }
    }
    EXPECT_TRUE(Snapshot(img) == before);
  }
  Img empty;
  EXPECT_FALSE(empty.Median(1));
  EXPECT_FALSE(empty.Erode(1));
  EXPECT_FALSE(empty.Dilate(1));
  // Calls the filter class directly, since the picture's own methods cannot pass it a null
  // picture.
  EXPECT_FALSE(QZCRankFilter<QZCMedianSelector>().Apply(nullptr, 1));
}

TEST(RankFilters, FailedWorkingCopyLeavesThePicture) {
  for (Rank rank : {kMedian, kMinimum, kMaximum}) {
    Img img;
    pxvtest::fail::Randomise(img, 9, 7, 24, 4);
    const Snapshot before(img);
    // Comes after the snapshot so that the first allocation to fail is the filter's own, and is
    // lifted before the picture is examined again.
    AllocationFault fault(0);
    EXPECT_FALSE(Filter(img, rank, 2));
    EXPECT_TRUE(fault.Disarm());
    EXPECT_TRUE(Snapshot(img) == before);
  }
}

TEST(RankFilters, ResultHasAFreshHeader) {
  Img img;
  pxvtest::fail::Randomise(img, 9, 7, 32, 4);
  ASSERT_TRUE(img.Median(2));
  // The result takes over no resolution from the source, as with Rotate90 and unlike Flip and
  // Mirror.
  EXPECT_EQ(img.GetBitmapInfoHeader()->biXPelsPerMeter, 0);
  EXPECT_EQ(img.GetBitmapInfoHeader()->biYPelsPerMeter, 0);
}

TEST(RankFilters, WorkedCasesAtTheEdges) {
  // A corner sees 4 pixels and takes the lower middle of them.
  Img corner;
  ASSERT_TRUE(corner.Create(5, 4, 24));
  const int values[2][2] = {{10, 40}, {20, 30}};
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 2; ++x) corner.SetColorForPixel(x, y, Rgb(values[y][x], 255 - values[y][x], values[y][x]));
  ASSERT_TRUE(corner.Median(1));
  // Red sorts to 10, 20, 30, 40 and gives 20. Green sorts to 215, 225, 235, 245 and gives 225,
  // which belongs to the pixel with red 30: the lower middle is taken in each channel by itself.
  EXPECT_EQ(corner.GetColorFromPixel(0, 0), Rgb(20, 225, 20));

  // The last column of a row sees only its own column and the one to its
  // left: 6 pixels of row 1, lower middle.
  Img last;
  ASSERT_TRUE(last.Create(4, 3, 24));
  const int column[3][2] = {{1, 200}, {3, 90}, {7, 50}};  // columns 2 and 3 of rows 0..2
  for (int y = 0; y < 3; ++y) {
    // White makes a window that reaches one column too far show up: with three values of 255
    // added, the middle of nine would be 90 instead of 7.
    last.SetColorForPixel(0, y, Rgb(255, 255, 255));  // outside the window of column 3
    last.SetColorForPixel(1, y, Rgb(255, 255, 255));
    last.SetColorForPixel(2, y, Rgb(column[y][0], 0, 0));
    last.SetColorForPixel(3, y, Rgb(column[y][1], 0, 0));
  }
  ASSERT_TRUE(last.Median(1));
  EXPECT_EQ(last.GetColorFromPixel(3, 1), Rgb(7, 0, 0));  // of 1, 3, 7, 50, 90, 200

  Img spot;
  ASSERT_TRUE(spot.Create(7, 6, 32));
  // The rest of the picture stays as Create left it, and the expectations below count on that
  // being zero in colour and alpha.
  spot.SetColorForPixel(3, 2, Rgb(255, 255, 255, 9));
  Img dilated = spot, eroded = spot;
  ASSERT_TRUE(dilated.Dilate(1));
  ASSERT_TRUE(eroded.Erode(1));
  for (int y = 0; y < 6; ++y)
    for (int x = 0; x < 7; ++x) {
      const bool near = std::abs(x - 3) <= 1 && std::abs(y - 2) <= 1;
      // Alpha stays with its own pixel. Dilate spreads white over columns 2 to 4 of rows 1 to 3
      // but not the 9, and Erode blackens the spot yet leaves its alpha.
      const DWORD alpha = x == 3 && y == 2 ? 0x09000000u : 0;
      EXPECT_EQ(dilated.GetColorFromPixel(x, y), (near ? Rgb(255, 255, 255) : 0) | alpha) << x << "," << y;
      EXPECT_EQ(eroded.GetColorFromPixel(x, y), alpha) << x << "," << y;
    }
}

TEST(RankFilters, ChannelsAreChosenApart) {
  Img img;
  ASSERT_TRUE(img.Create(3, 1, 24));
  img.SetColorForPixel(0, 0, Rgb(10, 200, 0));
  img.SetColorForPixel(1, 0, Rgb(200, 10, 0));
  img.SetColorForPixel(2, 0, Rgb(100, 100, 0));
  Img eroded = img;
  ASSERT_TRUE(img.Median(1));
  EXPECT_EQ(img.GetColorFromPixel(1, 0), Rgb(100, 100, 0));
  ASSERT_TRUE(eroded.Erode(1));
  // Red 10 comes from the first pixel and green 10 from the second, so the result is a colour that
  // no source pixel has.
  EXPECT_EQ(eroded.GetColorFromPixel(1, 0), Rgb(10, 10, 0));
}

TEST(RankSelectors, EmptyAndNullOutputs) {
  uint8_t r[1] = {5}, g[1] = {6}, b[1] = {7}, out[3] = {1, 2, 3};
  EXPECT_FALSE(QZCMedianSelector().Select(r, g, b, 1, nullptr));
  EXPECT_FALSE(QZCMinimumSelector().Select(r, g, b, 1, nullptr));
  EXPECT_FALSE(QZCMaximumSelector().Select(r, g, b, 1, nullptr));
  // With no values the call still succeeds and yields the neutral starting values, 255 for the
  // least and 0 for the largest.
  ASSERT_TRUE(QZCMinimumSelector().Select(r, g, b, 0, out));
  EXPECT_EQ(out[0], 255);
  EXPECT_EQ(out[2], 255);
  ASSERT_TRUE(QZCMaximumSelector().Select(r, g, b, 0, out));
  EXPECT_EQ(out[1], 0);
  uint8_t rr[4] = {9, 1, 7, 3}, gg[4] = {0, 0, 0, 255}, bb[4] = {4, 4, 4, 4};
  ASSERT_TRUE(QZCMedianSelector().Select(rr, gg, bb, 4, out));
  // Red sorts to 1, 3, 7, 9 and index 1 holds 3; the single 255 in green does not move its lower
  // middle from 0.
  EXPECT_EQ(out[0], 3);
  EXPECT_EQ(out[1], 0);
  EXPECT_EQ(out[2], 4);
}

// ---------------------------------------------------------------------------
// Pillow: its MinFilter and MaxFilter repeat the edge pixels, which changes
// neither the least nor the largest value of a window, so they agree on
// every pixel; its MedianFilter agrees inside the picture, where both
// windows are whole.

TEST(RankFiltersPeer, MatchPillowRankFilters) {
  const std::string python = pxvtest::PythonWithPil();
  PXV_REQUIRE_PILLOW(python);
  pxvtest::TempDir dir;
  pxvtest::PillowJobs jobs(dir);
  const int w = 83, h = 61;
  Img source = Picture(w, h, 24, 77);
  const std::string in = jobs.Write(RawRgb(source));
  struct Case {
    Rank rank;
    int radius;
  };
  // outputs is filled in this order and read back by the same index, so the two must stay in step.
  const Case cases[] = {{kMinimum, 1}, {kMinimum, 3}, {kMinimum, 7}, {kMaximum, 1}, {kMaximum, 3},
                        {kMaximum, 7}, {kMedian, 1},  {kMedian, 2},  {kMedian, 5}};
  std::vector<std::string> outputs;
  for (const Case& c : cases) {
    const char* filter = c.rank == kMedian ? "MedianFilter" : c.rank == kMinimum ? "MinFilter" : "MaxFilter";
    // Pillow takes the side of the window, not the radius: radius 1 becomes 3 and radius 7 becomes
    // 15, always odd.
    outputs.push_back(jobs.Add(std::string(filter) + ":" + std::to_string(2 * c.radius + 1), "RGB", w, h, {in}));
  }
  ASSERT_TRUE(jobs.Run(python));
  for (size_t k = 0; k < sizeof cases / sizeof cases[0]; ++k) {
    const Case& c = cases[k];
    SCOPED_TRACE(std::string(Name(c.rank)) + "(" + std::to_string(c.radius) + ")");
    Img ours = source;
    ASSERT_TRUE(Filter(ours, c.rank, c.radius));
    std::vector<unsigned char> theirs;
    ASSERT_TRUE(pxvtest::ReadFile(outputs[k], theirs));
    const std::vector<unsigned char> mine = RawRgb(ours);
    // The sizes must agree before the loops index both arrays with the same i.
    ASSERT_EQ(theirs.size(), mine.size());
    // Leaves out the pixels whose median window is cut: radius 5 compares columns 5 to 77 and rows
    // 5 to 55.
    const int margin = c.rank == kMedian ? c.radius : 0;
    int off = 0;
    for (int y = margin; y < h - margin; ++y)
      for (int x = margin; x < w - margin; ++x)
        for (int ch = 0; ch < 3; ++ch) {
          // Three bytes per pixel without row padding: pixel (2, 1) starts at (83 + 2) * 3 = 255.
          const size_t i = (static_cast<size_t>(y) * w + x) * 3 + ch;
          // Counts only differing channels and reports the first five of each case, so a broad
          // mismatch does not flood the output.
          if (mine[i] != theirs[i] && ++off <= 5)
            ADD_FAILURE() << "pixel " << x << "," << y << " channel " << ch << ": ours " << int(mine[i])
                          << ", Pillow " << int(theirs[i]);
        }
  }
}

}  // namespace
