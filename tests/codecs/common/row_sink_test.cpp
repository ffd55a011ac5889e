// The row sink: which picture row each file row lands on in each order,
// bounded writes, refusal of rows outside the picture, and progress.
#include <gtest/gtest.h>

#include <vector>

#include "QZCImageData.h"
#include "RecordingProgress.h"
#include "base/QZCException.h"
#include "codecs/common/RowSink.h"

namespace {

using pxv::codec::RowOrder;
using pxv::codec::RowProgress;
using pxv::codec::RowSink;

// Drives RowSink over small pictures whose results can be worked out by hand. The sink turns the
// n-th row of a file into a picture row by its RowOrder, takes pixel bytes for that row through
// Write, and is told through Done that the row is finished, which is where progress is reported
// and a cancel raises. Mapping collects PictureRow for a whole picture, and the order tests check
// that list.
std::vector<long> Mapping(long height, RowOrder order) {
  QZCImageData image;
  EXPECT_TRUE(image.Create(1, static_cast<int>(height), 8));
  RowSink sink(image, order, nullptr);
  std::vector<long> rows;
  for (long n = 0; n < height; ++n) rows.push_back(static_cast<long>(sink.PictureRow(n)));
  return rows;
}

TEST(RowSink, MapsFileRowsInEachOrder) {
  EXPECT_EQ(Mapping(4, RowOrder::kTopDown), (std::vector<long>{0, 1, 2, 3}));
  EXPECT_EQ(Mapping(4, RowOrder::kBottomUp), (std::vector<long>{3, 2, 1, 0}));
  // GIF's four passes: every 8th row from 0, every 8th from 4, every 4th
  // from 2, every 2nd from 1.
  EXPECT_EQ(Mapping(10, RowOrder::kInterlaced), (std::vector<long>{0, 8, 4, 2, 6, 1, 3, 5, 7, 9}));
  EXPECT_EQ(Mapping(1, RowOrder::kInterlaced), (std::vector<long>{0}));
  // Height 3 has no row 4, so the second pass is empty and the third follows at once: 0, then 2,
  // then 1.
  EXPECT_EQ(Mapping(3, RowOrder::kInterlaced), (std::vector<long>{0, 2, 1}));
}

TEST(RowSink, InterlacedOrderReachesEveryRowOnce) {
  for (long height = 1; height <= 40; ++height) {
    std::vector<long> rows = Mapping(height, RowOrder::kInterlaced);
    std::vector<int> seen(static_cast<size_t>(height), 0);
    for (long y : rows) {
      ASSERT_GE(y, 0);
      ASSERT_LT(y, height);
      ++seen[static_cast<size_t>(y)];
    }
    // As many file rows as picture rows were mapped, so a row hit twice means another was missed.
    for (int s : seen) EXPECT_EQ(s, 1) << "height " << height;
  }
}

TEST(RowSink, WritesStopAtTheRowsPixels) {
  QZCImageData image;
  ASSERT_TRUE(image.Create(5, 2, 8));  // 5 pixel bytes, 3 of padding
  RowSink sink(image, RowOrder::kTopDown, nullptr);
  EXPECT_EQ(sink.RowBytes(), 5);
  // 64 bytes are more than the two stored rows of 8 together, so the sink itself has to stop after
  // 5.
  const std::vector<unsigned char> many(64, 0xEE);
  sink.Write(0, many.data(), many.size());
  const unsigned char* row = image.GetBits(0, 0);
  for (int x = 0; x < 5; ++x) EXPECT_EQ(row[x], 0xEE);
  for (int x = 5; x < 8; ++x) EXPECT_EQ(row[x], 0) << "padding byte " << x;
  EXPECT_EQ(image.GetBits(0, 1)[0], 0);  // the next row is untouched
}

TEST(RowSink, RowsOutsideThePictureRaise) {
  QZCImageData image;
  ASSERT_TRUE(image.Create(2, 3, 24));
  for (RowOrder order : {RowOrder::kTopDown, RowOrder::kBottomUp, RowOrder::kInterlaced}) {
    RowSink sink(image, order, nullptr);
    // Just outside on either side, then a value whose low 32 bits are zero: narrowed to 32 bits it
    // would pass as row 0.
    for (long n : {-1L, 3L, 1L << 40}) {
      EXPECT_EQ(sink.PictureRow(n), -1);
      try {
        sink.Row(n);
        ADD_FAILURE() << "row " << n << " was given";
      } catch (const QZCException& e) {
        EXPECT_EQ(e.GetCode(), QZERR_NO_ROW);
      }
    }
  }
}

TEST(RowSink, AnEmptyPictureHasNoRows) {
  QZCImageData image;
  RowSink sink(image, RowOrder::kTopDown, nullptr);
  EXPECT_EQ(sink.Rows(), 0);
  EXPECT_THROW(sink.Row(0), QZCException);
}

TEST(RowSink, ReportsProgressCountingUpOrFromTheBottom) {
  QZCImageData image;
  ASSERT_TRUE(image.Create(1, 3, 8));
  pxvtest::RecordingProgress up, down;
  RowSink countUp(image, RowOrder::kBottomUp, &up);
  RowSink fromBottom(image, RowOrder::kBottomUp, &down, RowProgress::kFromBottom);
  for (long n = 0; n < 3; ++n) {
    countUp.Done(n);
    fromBottom.Done(n);
  }
  countUp.Done(3);  // outside: nothing
  // The values fit 100 * n / 3 + 1 when counting up, and 100 - 100 * y / 3 from the bottom, where
  // file row 0 is picture row y = 2 and gives 100 - 66 = 34.
  EXPECT_EQ(up.values, (std::vector<int>{1, 34, 67}));
  EXPECT_EQ(down.values, (std::vector<int>{34, 67, 100}));
}

TEST(RowSink, ReportsProgressFromTheRowsLeftInEitherOrder) {
  QZCImageData image;
  ASSERT_TRUE(image.Create(1, 3, 8));
  for (RowOrder order : {RowOrder::kTopDown, RowOrder::kBottomUp}) {
    pxvtest::RecordingProgress left;
    RowSink sink(image, order, &left, RowProgress::kRowsLeft);
    for (long n = 0; n <= 3; ++n) sink.Done(n);  // 3 is outside: nothing
    // The current row still counts as left: 3, 2 and 1 rows left fit 100 - 100 * left / 3, giving
    // 0, 34 and 67.
    EXPECT_EQ(left.values, (std::vector<int>{0, 34, 67}));
  }
}

TEST(RowSink, ACancelRaises) {
  QZCImageData image;
  ASSERT_TRUE(image.Create(1, 4, 8));
  // The recorder cancels at its second report, so the first Done has to return normally.
  pxvtest::RecordingProgress progress(2);
  RowSink sink(image, RowOrder::kTopDown, &progress);
  sink.Done(0);
  try {
    sink.Done(1);
    FAIL() << "no cancel";
  } catch (const QZCException& e) {
    EXPECT_EQ(e.GetCode(), QZERR_CANCELLED);
  }
}

}  // namespace
