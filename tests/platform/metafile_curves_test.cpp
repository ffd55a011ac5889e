// The rows of stepped ellipses and rounded rectangles, against pixels that
// GDI drew (recorded once from Wine's Ellipse and RoundRect with a one-pixel
// pen and a solid brush into a 32-bit DIB section, boxes given from their
// top-left corner).
#include <gtest/gtest.h>

#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/MetafileCurves.h"

namespace {

using pxv::gdi::curves::Span;

struct Case {
  int width, height;
  int cornerWidth, cornerHeight;  // 0: an ellipse
  const char* shape;              // left end of every row (right = width - 1 - left; -1 for none)
  const char* inside;             // the same for the brush inside the outline
};

const Case kCases[] = {
    // Ellipses (corner 0) and rounded rectangles: the box, the corner, then the
    // rows of the whole shape (outline and brush together) and of the brush alone.
    {1, 1, 0, 0, "-1", "-1"},
    {1, 5, 0, 0, "0 0 0 0 0", "-1 -1 -1 -1 -1"},
    {2, 5, 0, 0, "0 0 0 0 0", "-1 -1 -1 -1 -1"},
    {5, 2, 0, 0, "0 0", "-1 -1"},
    {3, 3, 0, 0, "1 0 1", "-1 1 -1"},
    {4, 4, 0, 0, "1 0 0 1", "-1 1 1 -1"},
    {5, 4, 0, 0, "1 0 0 1", "-1 1 1 -1"},
    {6, 5, 0, 0, "1 0 0 0 1", "-1 1 1 1 -1"},
    {10, 7, 0, 0, "3 1 0 0 0 1 3", "-1 3 1 1 1 3 -1"},
    {9, 8, 0, 0, "3 1 0 0 0 0 1 3", "-1 3 1 1 1 1 3 -1"},
    {20, 13, 0, 0, "6 4 2 1 1 0 0 0 1 1 2 4 6", "-1 6 4 2 2 1 1 1 2 2 4 6 -1"},
    {27, 17, 0, 0, "9 6 4 3 2 1 0 0 0 0 0 1 2 3 4 6 9", "-1 9 6 4 3 2 1 1 1 1 1 2 3 4 6 9 -1"},
    {11, 39, 0, 0, "4 3 3 2 2 2 1 1 1 1 1 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 1 1 1 1 1 2 2 2 3 3 4", "-1 4 4 3 3 3 2 2 2 2 2 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 2 2 2 2 2 3 3 3 4 4 -1"},
    {40, 40, 0, 0, "16 13 10 9 8 6 5 5 4 3 2 2 2 1 1 1 0 0 0 0 0 0 0 0 1 1 1 2 2 2 3 4 5 5 6 8 9 10 13 16", "-1 16 13 10 9 8 6 6 5 4 3 3 3 2 2 2 1 1 1 1 1 1 1 1 2 2 2 3 3 3 4 5 6 6 8 9 10 13 16 -1"},
    {39, 39, 0, 0, "15 12 10 9 7 6 5 4 4 3 2 2 1 1 1 0 0 0 0 0 0 0 0 0 1 1 1 2 2 3 4 4 5 6 7 9 10 12 15", "-1 15 12 10 9 7 6 5 5 4 3 3 2 2 2 1 1 1 1 1 1 1 1 1 2 2 2 3 3 4 5 5 6 7 9 10 12 15 -1"},
    {40, 8, 0, 0, "10 4 2 0 0 2 4 10", "-1 10 4 2 2 4 10 -1"},
    {60, 13, 0, 0, "18 11 6 3 2 0 0 0 2 3 6 11 18", "-1 18 11 6 3 2 1 2 3 6 11 18 -1"},
    {61, 47, 0, 0, "24 20 17 15 13 11 10 8 7 6 5 4 4 3 2 2 1 1 1 0 0 0 0 0 0 0 0 0 1 1 1 2 2 3 4 4 5 6 7 8 10 11 13 15 17 20 24", "-1 24 20 17 15 13 11 10 8 7 6 5 5 4 3 3 2 2 2 1 1 1 1 1 1 1 1 1 2 2 2 3 3 4 5 5 6 7 8 10 11 13 15 17 20 24 -1"},
    {121, 33, 0, 0, "46 35 28 23 19 15 12 10 8 6 4 3 2 1 0 0 0 0 0 1 2 3 4 6 8 10 12 15 19 23 28 35 46", "-1 46 35 28 23 19 15 12 10 8 6 4 3 2 1 1 1 1 1 2 3 4 6 8 10 12 15 19 23 28 35 46 -1"},
    {150, 120, 0, 0, "65 58 54 50 47 44 41 39 37 35 33 31 29 28 26 25 24 22 21 20 19 18 17 16 15 14 13 12 11 11 10 9 8 8 7 7 6 6 5 5 4 4 3 3 3 2 2 2 1 1 1 1 1 0 0 0 0 0 0 0 0 0 0 0 0 0 0 1 1 1 1 1 2 2 2 3 3 3 4 4 5 5 6 6 7 7 8 8 9 10 11 11 12 13 14 15 16 17 18 19 20 21 22 24 25 26 28 29 31 33 35 37 39 41 44 47 50 54 58 65", "-1 65 58 54 50 47 44 41 39 37 35 33 31 29 28 26 25 24 22 21 20 19 18 17 16 15 14 13 12 12 11 10 9 9 8 8 7 7 6 6 5 5 4 4 4 3 3 3 2 2 2 2 2 1 1 1 1 1 1 1 1 1 1 1 1 1 1 2 2 2 2 2 3 3 3 4 4 4 5 5 6 6 7 7 8 8 9 9 10 11 12 12 13 14 15 16 17 18 19 20 21 22 24 25 26 28 29 31 33 35 37 39 41 44 47 50 54 58 65 -1"},
    {22, 28, 12, 11, "4 2 1 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 1 2 4", "-1 4 2 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 2 4 -1"},
    {31, 47, 14, 10, "4 2 1 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 1 2 4", "-1 4 2 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 2 4 -1"},
    {10, 11, 3, 3, "1 0 0 0 0 0 0 0 0 0 1", "-1 1 1 1 1 1 1 1 1 1 -1"},
    {11, 11, 4, 4, "1 0 0 0 0 0 0 0 0 0 1", "-1 1 1 1 1 1 1 1 1 1 -1"},
    {21, 27, 2, 35, "0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0", "-1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 -1"},
    {26, 22, 47, 3, "4 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 4", "-1 4 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 4 -1"},
    {24, 9, 19, 11, "5 3 1 0 0 0 1 3 5", "-1 5 3 1 1 1 3 5 -1"},
    {30, 14, 54, 24, "10 6 4 2 1 0 0 0 0 1 2 4 6 10", "-1 10 6 4 2 1 1 1 1 2 4 6 10 -1"},
};

void PrintTo(const Case& c, std::ostream* os) {
  *os << c.width << "x" << c.height << " corner " << c.cornerWidth << "x" << c.cornerHeight;
}

std::vector<Span> Rows(const char* lefts, int width) {
  std::vector<Span> rows;
  std::istringstream in(lefts);
  int left;
  while (in >> left) rows.push_back(left < 0 ? Span{} : Span{left, width - 1 - left});
  return rows;
}

std::string Show(const std::vector<Span>& rows) {
  std::string s;
  for (const Span& r : rows) s += r.Empty() ? "- " : std::to_string(r.left) + ".." + std::to_string(r.right) + " ";
  return s;
}

class MetafileCurves : public ::testing::TestWithParam<Case> {};

TEST_P(MetafileCurves, RowsMatchWhatGdiDrew) {
  const Case& c = GetParam();
  const std::vector<Span> shape = c.cornerWidth == 0
                                      ? pxv::gdi::curves::EllipseSpans(c.width, c.height)
                                      : pxv::gdi::curves::RoundRectSpans(c.width, c.height, c.cornerWidth, c.cornerHeight);
  EXPECT_EQ(Show(shape), Show(Rows(c.shape, c.width)));
  EXPECT_EQ(Show(pxv::gdi::curves::InsideSpans(shape)), Show(Rows(c.inside, c.width)));
}

INSTANTIATE_TEST_SUITE_P(Shapes, MetafileCurves, ::testing::ValuesIn(kCases), [](const auto& info) {
  const Case& c = info.param;
  return (c.cornerWidth == 0 ? "Ellipse" : "RoundRect") + std::to_string(c.width) + "x" + std::to_string(c.height) +
         (c.cornerWidth == 0 ? "" : "Corner" + std::to_string(c.cornerWidth) + "x" + std::to_string(c.cornerHeight));
});

// Boxes of no size, and boxes too large to step, give no rows; a rounded
// rectangle without rounding is the whole box.
TEST(MetafileCurvesLimits, EmptyAndOversizedBoxes) {
  EXPECT_TRUE(pxv::gdi::curves::EllipseSpans(0, 5).empty());
  EXPECT_TRUE(pxv::gdi::curves::EllipseSpans(5, -1).empty());
  EXPECT_TRUE(pxv::gdi::curves::EllipseSpans(pxv::gdi::curves::kMaxSteppedSize + 1, 3).empty());
  EXPECT_EQ(pxv::gdi::curves::EllipseSpans(3, pxv::gdi::curves::kMaxSteppedSize).size(),
            size_t{pxv::gdi::curves::kMaxSteppedSize});
  const std::vector<Span> box = pxv::gdi::curves::RoundRectSpans(7, 4, 0, 3);
  ASSERT_EQ(box.size(), 4u);
  for (const Span& s : box) {
    EXPECT_EQ(s.left, 0);
    EXPECT_EQ(s.right, 6);
  }
}

// The largest box the stepping takes still keeps its arithmetic exact: the
// ellipse is symmetric and touches all four sides.
TEST(MetafileCurvesLimits, LargestBoxTouchesItsSides) {
  const int w = pxv::gdi::curves::kMaxSteppedSize, h = pxv::gdi::curves::kMaxSteppedSize - 1;
  const std::vector<Span> rows = pxv::gdi::curves::EllipseSpans(w, h);
  ASSERT_EQ(rows.size(), size_t(h));
  EXPECT_FALSE(rows.front().Empty());
  EXPECT_EQ(rows[h / 2].left, 0);
  EXPECT_EQ(rows[h / 2].right, w - 1);
  for (int y = 0; y < h; ++y) {
    EXPECT_EQ(rows[y].left, rows[h - 1 - y].left);
    EXPECT_EQ(rows[y].left + rows[y].right, w - 1);
  }
}

}  // namespace
