// The bounded run writer: runs and literals at every depth, what happens at
// the end of a row (dropped or wrapped), and refusal of rows outside the
// picture.
#include <gtest/gtest.h>

#include <vector>

#include "QZCImageData.h"
#include "RecordingProgress.h"
#include "base/QZCException.h"
#include "codecs/common/RunLength.h"

namespace {

using pxv::codec::RowOrder;
using pxv::codec::RowSink;
using pxv::codec::RunEdge;
using pxv::codec::RunWriter;

// Reads one row back through the pixel accessor, so expected values are plain indices and need not
// know how 1, 4 or 8-bit pixels are packed.
std::vector<int> Indices(QZCImageData& image, int y) {
  std::vector<int> out;
  for (int x = 0; x < image.GetWidth(); ++x) out.push_back(image.GetIndexFromPixel(x, y));
  return out;
}

// Turns a raised QZCException into its code, with 0 for a normal return. It takes a plain function
// pointer, so a lambda given here can capture nothing and gets the writer as its argument.
// Exceptions of other types pass through and fail the test.
LONG CodeOf(void (*f)(RunWriter&), RunWriter& w) {
  try {
    f(w);
    return 0;
  } catch (const QZCException& e) {
    return e.GetCode();
  }
}

TEST(RunWriter, RunsAlternateTheirTwoValuesAndDropPastTheWidth) {
  for (int bits : {1, 4, 8}) {
    SCOPED_TRACE(bits);
    QZCImageData image;
    ASSERT_TRUE(image.Create(5, 1, bits));
    RowSink sink(image, RowOrder::kTopDown, nullptr);
    RunWriter w(sink, RunEdge::kDrop);
    w.RunIndex(3, 1, 0);  // 1 0 1
    w.RunIndex(4, 1, 1);  // 1 1, then two past the width
    // X counts dropped pixels as well: 3 + 4 = 7 on a row of 5. A caller can therefore move back
    // by exactly what it wrote.
    EXPECT_EQ(w.X(), 7);
    EXPECT_EQ(Indices(image, 0), (std::vector<int>{1, 0, 1, 1, 1}));
  }
}

TEST(RunWriter, LiteralsKeepTheSourcePacking) {
  QZCImageData image;
  ASSERT_TRUE(image.Create(3, 1, 4));
  RowSink sink(image, RowOrder::kTopDown, nullptr);
  RunWriter w(sink, RunEdge::kDrop);
  w.RunIndex(1, 7, 7);
  const unsigned char packed[] = {0x12, 0x30};
  // At 4 bits the high half of a byte comes first, so 0x12 0x30 holds 1, 2, 3 and an unused half.
  // Starting at column 1 makes each pixel change halves between source and row, which a plain byte
  // copy would get wrong.
  w.Literal(packed, 3);  // 1 2 at columns 1, 2; 3 dropped
  EXPECT_EQ(Indices(image, 0), (std::vector<int>{7, 1, 2}));
}

TEST(RunWriter, WholePixelRunsAndLiterals) {
  QZCImageData image;
  ASSERT_TRUE(image.Create(3, 1, 24));
  RowSink sink(image, RowOrder::kTopDown, nullptr);
  RunWriter w(sink, RunEdge::kDrop);
  const unsigned char blue[] = {0xFF, 0, 0};
  const unsigned char two[] = {1, 2, 3, 4, 5, 6};
  w.Run(1, blue);
  w.Literal(two, 2);
  const unsigned char* row = image.GetBits(0, 0);
  EXPECT_EQ(std::vector<unsigned char>(row, row + 9), (std::vector<unsigned char>{0xFF, 0, 0, 1, 2, 3, 4, 5, 6}));
}

TEST(RunWriter, DroppedPixelsOnARowOutsideDoNotFailButStoredOnesDo) {
  QZCImageData image;
  ASSERT_TRUE(image.Create(2, 1, 8));
  RowSink sink(image, RowOrder::kBottomUp, nullptr);
  RunWriter w(sink, RunEdge::kDrop);
  w.EndOfLine();  // past the only row
  EXPECT_TRUE(w.Complete());
  w.Delta(5, 0);
  EXPECT_EQ(CodeOf([](RunWriter& r) { r.RunIndex(3, 1, 1); }, w), 0);  // all beyond the width
  // The run of 3 from column 5 left X at 8, so moving back by 8 reaches column 0. A pixel there
  // would have to be stored, and only then does the missing row matter.
  w.Delta(-8, 0);  // back to column 0 of the same row
  EXPECT_EQ(CodeOf([](RunWriter& r) { r.RunIndex(1, 1, 1); }, w), QZERR_NO_ROW);
}

TEST(RunWriter, WrappingRunsCrossRowsAndCompleteThePicture) {
  QZCImageData image;
  ASSERT_TRUE(image.Create(3, 2, 8));
  RowSink sink(image, RowOrder::kTopDown, nullptr);
  RunWriter w(sink, RunEdge::kWrap);
  EXPECT_EQ(w.Remaining(), 6);
  // Three pixels fill row 0 and the fourth opens row 1, leaving X at 1. The two literals then take
  // columns 1 and 2, which uses up all 6 pixels.
  w.RunIndex(4, 9, 9);
  EXPECT_EQ(w.FileRow(), 1);
  EXPECT_EQ(w.X(), 1);
  const unsigned char lit[] = {1, 2};
  w.Literal(lit, 2);
  EXPECT_TRUE(w.Complete());
  EXPECT_EQ(w.Remaining(), 0);
  EXPECT_EQ(Indices(image, 0), (std::vector<int>{9, 9, 9}));
  EXPECT_EQ(Indices(image, 1), (std::vector<int>{9, 1, 2}));
  EXPECT_EQ(CodeOf([](RunWriter& r) { r.RunIndex(1, 0, 0); }, w), QZERR_NO_ROW);
}

TEST(RunWriter, HugeCountsNeitherWrapNorRunAway) {
  QZCImageData image;
  ASSERT_TRUE(image.Create(4, 2, 8));
  RowSink sink(image, RowOrder::kTopDown, nullptr);
  RunWriter drop(sink, RunEdge::kDrop);
  // The low 32 bits of 2^40 are all zero, so a count cut to 32 bits would draw nothing and leave X
  // at 0.
  drop.RunIndex(int64_t{1} << 40, 3, 3);
  EXPECT_EQ(drop.X(), int64_t{1} << 40);
  EXPECT_EQ(Indices(image, 0), (std::vector<int>{3, 3, 3, 3}));
  EXPECT_EQ(Indices(image, 1), (std::vector<int>{0, 0, 0, 0}));
  RunWriter wrap(sink, RunEdge::kWrap);
  // The picture holds 8 pixels, so a wrapping run this long must run out of rows. The refusal has
  // to come there, not after counting through 2^40 pixels.
  EXPECT_EQ(CodeOf([](RunWriter& r) { r.RunIndex(int64_t{1} << 40, 5, 5); }, wrap), QZERR_NO_ROW);
}

TEST(RunWriter, LeavingARowReportsItsProgress) {
  QZCImageData image;
  ASSERT_TRUE(image.Create(2, 2, 8));
  pxvtest::RecordingProgress progress;
  RowSink sink(image, RowOrder::kBottomUp, &progress, pxv::codec::RowProgress::kFromBottom);
  RunWriter w(sink, RunEdge::kDrop);
  // With two rows, leaving the first reports 50 and leaving the second 100.
  w.EndOfLine();
  w.EndOfLine();
  w.EndOfLine();  // beyond the top: nothing more
  EXPECT_EQ(progress.values, (std::vector<int>{50, 100}));
}

TEST(RunWriter, DepthsWithoutRunsAreRefused) {
  QZCImageData image;
  ASSERT_TRUE(image.Create(2, 2, 24));
  RowSink sink(image, RowOrder::kTopDown, nullptr);
  RunWriter w(sink, RunEdge::kDrop);
  EXPECT_EQ(CodeOf([](RunWriter& r) { r.RunIndex(1, 0, 0); }, w), QZERR_DEPTH);
  QZCImageData indexed;
  ASSERT_TRUE(indexed.Create(2, 2, 8));
  RowSink sink8(indexed, RowOrder::kTopDown, nullptr);
  RunWriter w8(sink8, RunEdge::kDrop);
  EXPECT_EQ(CodeOf([](RunWriter& r) {
              // The array is built inside the lambda because a capturing lambda would not convert
              // to the function pointer CodeOf takes.
              const unsigned char p[3] = {0, 0, 0};
              r.Run(1, p);
            }, w8), 0);  // 8 bits take one-byte pixels too
}

}  // namespace
