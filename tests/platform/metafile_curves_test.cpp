// The rows of stepped ellipses and rounded rectangles, against pixels that
// GDI drew (recorded once from Wine's Ellipse and RoundRect with a one-pixel
// pen and a solid brush into a 32-bit DIB section, boxes given from their
// top-left corner).
#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <set>
#include <sstream>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "platform/MetafileCurves.h"

namespace {

using pxv::gdi::curves::Span;

// One box and the rows expected for it. Both strings hold one number for each row, top to bottom,
// so each has `height` entries. Only left ends are stored, so every row listed has to be centred
// in the box: in a box 10 wide, a left end of 3 means pixels 3 to 6.
struct Case {
  int width, height;
  // The width alone decides which function is tested, so a rounded rectangle with a corner width
  // of 0 can't be listed in this table.
  int cornerWidth, cornerHeight;  // 0: an ellipse
  const char* shape;              // left end of every row (right = width - 1 - left; -1 for none)
  // The first and last rows are -1 throughout the table, because the outline takes them whole. A
  // box one or two pixels wide has no inside on any row.
  const char* inside;             // the same for the brush inside the outline
};

// In these rows the inside starts one pixel in from the shape's left end, or at the left end of
// the row above or below if that is further in. For 10x7 the shape's row 1 starts at 1 and row 0
// at 3, so the inside of row 1 starts at 3 and the outline there is 1, 2, 7 and 8. Several corners
// are larger than their box, such as 54x24 on 30x14.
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

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of Case.
// Without it a failing case would be printed as raw bytes.
void PrintTo(const Case& c, std::ostream* os) {
  *os << c.width << "x" << c.height << " corner " << c.cornerWidth << "x" << c.cornerHeight;
}

// Expands a list of left ends into spans by mirroring each one in the box. With width 5, "1 0 0 1"
// becomes 1..3, 0..4, 0..4, 1..3. A negative entry becomes a default Span, which has to count as
// Empty() for Show to print it as a missing row. Reading stops at the end of the text or at the
// first thing that isn't a number.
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

// Carries no state of its own; it ties the test body below to the table, and each entry runs as a
// separate test.
class MetafileCurves : public ::testing::TestWithParam<Case> {};

// Checks the shape first, then the inside derived from that same computed shape rather than from
// the table. An error in the shape can therefore make both checks fail; look at the first one
// before suspecting InsideSpans.
TEST_P(MetafileCurves, RowsMatchWhatGdiDrew) {
  const Case& c = GetParam();
  const std::vector<Span> shape = c.cornerWidth == 0
                                      ? pxv::gdi::curves::EllipseSpans(c.width, c.height)
                                      : pxv::gdi::curves::RoundRectSpans(c.width, c.height, c.cornerWidth, c.cornerHeight);
  // The text has one item per row, so a missing or extra row fails here as well as a wrong end.
  EXPECT_EQ(Show(shape), Show(Rows(c.shape, c.width)));
  EXPECT_EQ(Show(pxv::gdi::curves::InsideSpans(shape)), Show(Rows(c.inside, c.width)));
}

// Builds names such as "Ellipse10x7" and "RoundRect22x28Corner12x11". GoogleTest accepts only
// letters, digits and underscores here and needs each name to be unique, so two entries with the
// same box and corner would clash.
INSTANTIATE_TEST_SUITE_P(Shapes, MetafileCurves, ::testing::ValuesIn(kCases), [](const auto& info) {
  const Case& c = info.param;
  return (c.cornerWidth == 0 ? "Ellipse" : "RoundRect") + std::to_string(c.width) + "x" + std::to_string(c.height) +
         (c.cornerWidth == 0 ? "" : "Corner" + std::to_string(c.cornerWidth) + "x" + std::to_string(c.cornerHeight));
});

// Arcs, chords and pies (pen pixels over the brush), as Wine drew them with
// Arc, Chord and Pie on the box (0, 0, width, height) with a one-pixel pen
// and a solid brush; the rays' points are given from the box's corner.
using pxv::gdi::curves::ArcFigure;
// One figure with the two points that give its start and end. The points only set directions and
// may lie far outside the box, as with -7,41 for a box of 27x30.
struct ArcCase {
  ArcFigure kind;
  int width, height;
  int startX, startY, endX, endY;
  // The direction is as seen on screen, with y growing downwards. The first case starts at the
  // lower left and ends at the upper left: counter-clockwise it runs along the bottom, up the
  // right side and back over the top, leaving out the left side.
  bool counterClockwise;
  const char* pen;    // "x,y" pixels
  // Empty for the arcs, which have no inside, and also for a chord so thin that the pen covers all
  // of it, as in the 18x17 case.
  const char* brush;  // the brush's pixels that the pen leaves
};

// The 24x18 pie has its start and end on the same point. The expected result is the full ellipse,
// with one line of pen pixels from the left side in to the centre at 12,9, and not an empty
// figure.
const ArcCase kArcCases[] = {
    {ArcFigure::kArc, 27, 30, -7, 41, -9, -8, true,
     "10,0 11,0 12,0 13,0 14,0 15,0 16,0 8,1 9,1 17,1 18,1 6,2 7,2 19,2 20,2 5,3 21,3 22,4 23,5 24,6 24,7 25,8 25,9 25,10 26,11 26,12 26,13 26,14 26,15 26,16 26,17 26,18 25,19 25,20 25,21 24,22 24,23 23,24 22,25 5,26 21,26 6,27 7,27 19,27 20,27 8,28 9,28 17,28 18,28 10,29 11,29 12,29 13,29 14,29 15,29 16,29",
     ""},
    {ArcFigure::kArc, 21, 13, 6, 29, -10, 27, false,
     "7,12 8,12",
     ""},
    {ArcFigure::kArc, 13, 15, 6, -17, -9, 4, true,
     "4,0 5,0 6,0 3,1 2,2 1,3 1,4",
     ""},
    {ArcFigure::kChord, 25, 11, 22, 28, 33, -1, false,
     "7,0 8,0 9,0 10,0 11,0 12,0 13,0 14,0 15,0 16,0 17,0 4,1 5,1 6,1 18,1 19,1 20,1 2,2 3,2 21,2 22,2 1,3 21,3 0,4 20,4 0,5 19,5 0,6 18,6 1,7 17,7 2,8 3,8 16,8 4,9 5,9 6,9 15,9 7,10 8,10 9,10 10,10 11,10 12,10 13,10 14,10",
     "7,1 8,1 9,1 10,1 11,1 12,1 13,1 14,1 15,1 16,1 17,1 4,2 5,2 6,2 7,2 8,2 9,2 10,2 11,2 12,2 13,2 14,2 15,2 16,2 17,2 18,2 19,2 20,2 2,3 3,3 4,3 5,3 6,3 7,3 8,3 9,3 10,3 11,3 12,3 13,3 14,3 15,3 16,3 17,3 18,3 19,3 20,3 1,4 2,4 3,4 4,4 5,4 6,4 7,4 8,4 9,4 10,4 11,4 12,4 13,4 14,4 15,4 16,4 17,4 18,4 19,4 1,5 2,5 3,5 4,5 5,5 6,5 7,5 8,5 9,5 10,5 11,5 12,5 13,5 14,5 15,5 16,5 17,5 18,5 1,6 2,6 3,6 4,6 5,6 6,6 7,6 8,6 9,6 10,6 11,6 12,6 13,6 14,6 15,6 16,6 17,6 2,7 3,7 4,7 5,7 6,7 7,7 8,7 9,7 10,7 11,7 12,7 13,7 14,7 15,7 16,7 4,8 5,8 6,8 7,8 8,8 9,8 10,8 11,8 12,8 13,8 14,8 15,8 7,9 8,9 9,9 10,9 11,9 12,9 13,9 14,9"},
    {ArcFigure::kChord, 18, 17, 27, 28, 7, 16, false,
     "13,14 14,14 9,15 10,15 11,15 12,15 13,15 7,16 8,16 9,16 10,16 11,16",
     ""},
    {ArcFigure::kChord, 19, 15, 10, 32, 23, -19, true,
     "13,1 14,1 13,2 15,2 13,3 16,3 12,4 17,4 12,5 18,5 12,6 18,6 12,7 18,7 11,8 18,8 11,9 18,9 11,10 17,10 11,11 16,11 10,12 15,12 10,13 13,13 14,13 10,14 11,14 12,14",
     "14,2 14,3 15,3 13,4 14,4 15,4 16,4 13,5 14,5 15,5 16,5 17,5 13,6 14,6 15,6 16,6 17,6 13,7 14,7 15,7 16,7 17,7 12,8 13,8 14,8 15,8 16,8 17,8 12,9 13,9 14,9 15,9 16,9 17,9 12,10 13,10 14,10 15,10 16,10 12,11 13,11 14,11 15,11 11,12 12,12 13,12 14,12 11,13 12,13"},
    {ArcFigure::kPie, 14, 29, 27, 18, 21, 41, true,
     "5,0 6,0 7,0 8,0 4,1 9,1 3,2 10,2 3,3 10,3 2,4 11,4 2,5 11,5 1,6 12,6 1,7 12,7 1,8 12,8 0,9 13,9 0,10 13,10 0,11 13,11 0,12 13,12 0,13 13,13 0,14 7,14 8,14 9,14 10,14 13,14 0,15 7,15 11,15 12,15 13,15 0,16 8,16 0,17 8,17 0,18 9,18 0,19 9,19 1,20 10,20 1,21 10,21 1,22 11,22 2,23 11,23 2,24 11,24 3,25 10,25 3,26 10,26 4,27 9,27 5,28 6,28 7,28 8,28",
     "5,1 6,1 7,1 8,1 4,2 5,2 6,2 7,2 8,2 9,2 4,3 5,3 6,3 7,3 8,3 9,3 3,4 4,4 5,4 6,4 7,4 8,4 9,4 10,4 3,5 4,5 5,5 6,5 7,5 8,5 9,5 10,5 2,6 3,6 4,6 5,6 6,6 7,6 8,6 9,6 10,6 11,6 2,7 3,7 4,7 5,7 6,7 7,7 8,7 9,7 10,7 11,7 2,8 3,8 4,8 5,8 6,8 7,8 8,8 9,8 10,8 11,8 1,9 2,9 3,9 4,9 5,9 6,9 7,9 8,9 9,9 10,9 11,9 12,9 1,10 2,10 3,10 4,10 5,10 6,10 7,10 8,10 9,10 10,10 11,10 12,10 1,11 2,11 3,11 4,11 5,11 6,11 7,11 8,11 9,11 10,11 11,11 12,11 1,12 2,12 3,12 4,12 5,12 6,12 7,12 8,12 9,12 10,12 11,12 12,12 1,13 2,13 3,13 4,13 5,13 6,13 7,13 8,13 9,13 10,13 11,13 12,13 1,14 2,14 3,14 4,14 5,14 6,14 11,14 12,14 1,15 2,15 3,15 4,15 5,15 6,15 1,16 2,16 3,16 4,16 5,16 6,16 7,16 1,17 2,17 3,17 4,17 5,17 6,17 7,17 1,18 2,18 3,18 4,18 5,18 6,18 7,18 8,18 1,19 2,19 3,19 4,19 5,19 6,19 7,19 8,19 2,20 3,20 4,20 5,20 6,20 7,20 8,20 9,20 2,21 3,21 4,21 5,21 6,21 7,21 8,21 9,21 2,22 3,22 4,22 5,22 6,22 7,22 8,22 9,22 10,22 3,23 4,23 5,23 6,23 7,23 8,23 9,23 10,23 3,24 4,24 5,24 6,24 7,24 8,24 9,24 10,24 4,25 5,25 6,25 7,25 8,25 9,25 4,26 5,26 6,26 7,26 8,26 9,26 5,27 6,27 7,27 8,27"},
    {ArcFigure::kPie, 24, 18, -11, 5, -11, 5, false,
     "8,0 9,0 10,0 11,0 12,0 13,0 14,0 15,0 6,1 7,1 16,1 17,1 4,2 5,2 18,2 19,2 3,3 20,3 2,4 21,4 1,5 22,5 1,6 2,6 22,6 0,7 1,7 2,7 3,7 4,7 5,7 6,7 23,7 0,8 4,8 5,8 6,8 7,8 8,8 9,8 10,8 23,8 0,9 10,9 11,9 12,9 23,9 0,10 23,10 1,11 22,11 1,12 22,12 2,13 21,13 3,14 20,14 4,15 5,15 18,15 19,15 6,16 7,16 16,16 17,16 8,17 9,17 10,17 11,17 12,17 13,17 14,17 15,17",
     "8,1 9,1 10,1 11,1 12,1 13,1 14,1 15,1 6,2 7,2 8,2 9,2 10,2 11,2 12,2 13,2 14,2 15,2 16,2 17,2 4,3 5,3 6,3 7,3 8,3 9,3 10,3 11,3 12,3 13,3 14,3 15,3 16,3 17,3 18,3 19,3 3,4 4,4 5,4 6,4 7,4 8,4 9,4 10,4 11,4 12,4 13,4 14,4 15,4 16,4 17,4 18,4 19,4 20,4 2,5 3,5 4,5 5,5 6,5 7,5 8,5 9,5 10,5 11,5 12,5 13,5 14,5 15,5 16,5 17,5 18,5 19,5 20,5 21,5 3,6 4,6 5,6 6,6 7,6 8,6 9,6 10,6 11,6 12,6 13,6 14,6 15,6 16,6 17,6 18,6 19,6 20,6 21,6 7,7 8,7 9,7 10,7 11,7 12,7 13,7 14,7 15,7 16,7 17,7 18,7 19,7 20,7 21,7 22,7 1,8 2,8 3,8 11,8 12,8 13,8 14,8 15,8 16,8 17,8 18,8 19,8 20,8 21,8 22,8 1,9 2,9 3,9 4,9 5,9 6,9 7,9 8,9 9,9 13,9 14,9 15,9 16,9 17,9 18,9 19,9 20,9 21,9 22,9 1,10 2,10 3,10 4,10 5,10 6,10 7,10 8,10 9,10 10,10 11,10 12,10 13,10 14,10 15,10 16,10 17,10 18,10 19,10 20,10 21,10 22,10 2,11 3,11 4,11 5,11 6,11 7,11 8,11 9,11 10,11 11,11 12,11 13,11 14,11 15,11 16,11 17,11 18,11 19,11 20,11 21,11 2,12 3,12 4,12 5,12 6,12 7,12 8,12 9,12 10,12 11,12 12,12 13,12 14,12 15,12 16,12 17,12 18,12 19,12 20,12 21,12 3,13 4,13 5,13 6,13 7,13 8,13 9,13 10,13 11,13 12,13 13,13 14,13 15,13 16,13 17,13 18,13 19,13 20,13 4,14 5,14 6,14 7,14 8,14 9,14 10,14 11,14 12,14 13,14 14,14 15,14 16,14 17,14 18,14 19,14 6,15 7,15 8,15 9,15 10,15 11,15 12,15 13,15 14,15 15,15 16,15 17,15 8,16 9,16 10,16 11,16 12,16 13,16 14,16 15,16"},
    {ArcFigure::kPie, 23, 27, 31, -13, -7, -16, false,
     "4,3 3,4 5,4 19,4 2,5 5,5 18,5 20,5 2,6 6,6 17,6 20,6 1,7 7,7 16,7 21,7 1,8 7,8 15,8 21,8 1,9 8,9 15,9 21,9 0,10 9,10 14,10 22,10 0,11 10,11 13,11 22,11 0,12 10,12 12,12 22,12 0,13 11,13 22,13 0,14 22,14 0,15 22,15 0,16 22,16 1,17 21,17 1,18 21,18 1,19 21,19 2,20 20,20 2,21 20,21 3,22 19,22 4,23 18,23 5,24 17,24 6,25 7,25 8,25 14,25 15,25 16,25 9,26 10,26 11,26 12,26 13,26",
     "4,4 3,5 4,5 19,5 3,6 4,6 5,6 18,6 19,6 2,7 3,7 4,7 5,7 6,7 17,7 18,7 19,7 20,7 2,8 3,8 4,8 5,8 6,8 16,8 17,8 18,8 19,8 20,8 2,9 3,9 4,9 5,9 6,9 7,9 16,9 17,9 18,9 19,9 20,9 1,10 2,10 3,10 4,10 5,10 6,10 7,10 8,10 15,10 16,10 17,10 18,10 19,10 20,10 21,10 1,11 2,11 3,11 4,11 5,11 6,11 7,11 8,11 9,11 14,11 15,11 16,11 17,11 18,11 19,11 20,11 21,11 1,12 2,12 3,12 4,12 5,12 6,12 7,12 8,12 9,12 13,12 14,12 15,12 16,12 17,12 18,12 19,12 20,12 21,12 1,13 2,13 3,13 4,13 5,13 6,13 7,13 8,13 9,13 10,13 12,13 13,13 14,13 15,13 16,13 17,13 18,13 19,13 20,13 21,13 1,14 2,14 3,14 4,14 5,14 6,14 7,14 8,14 9,14 10,14 11,14 12,14 13,14 14,14 15,14 16,14 17,14 18,14 19,14 20,14 21,14 1,15 2,15 3,15 4,15 5,15 6,15 7,15 8,15 9,15 10,15 11,15 12,15 13,15 14,15 15,15 16,15 17,15 18,15 19,15 20,15 21,15 1,16 2,16 3,16 4,16 5,16 6,16 7,16 8,16 9,16 10,16 11,16 12,16 13,16 14,16 15,16 16,16 17,16 18,16 19,16 20,16 21,16 2,17 3,17 4,17 5,17 6,17 7,17 8,17 9,17 10,17 11,17 12,17 13,17 14,17 15,17 16,17 17,17 18,17 19,17 20,17 2,18 3,18 4,18 5,18 6,18 7,18 8,18 9,18 10,18 11,18 12,18 13,18 14,18 15,18 16,18 17,18 18,18 19,18 20,18 2,19 3,19 4,19 5,19 6,19 7,19 8,19 9,19 10,19 11,19 12,19 13,19 14,19 15,19 16,19 17,19 18,19 19,19 20,19 3,20 4,20 5,20 6,20 7,20 8,20 9,20 10,20 11,20 12,20 13,20 14,20 15,20 16,20 17,20 18,20 19,20 3,21 4,21 5,21 6,21 7,21 8,21 9,21 10,21 11,21 12,21 13,21 14,21 15,21 16,21 17,21 18,21 19,21 4,22 5,22 6,22 7,22 8,22 9,22 10,22 11,22 12,22 13,22 14,22 15,22 16,22 17,22 18,22 5,23 6,23 7,23 8,23 9,23 10,23 11,23 12,23 13,23 14,23 15,23 16,23 17,23 6,24 7,24 8,24 9,24 10,24 11,24 12,24 13,24 14,24 15,24 16,24 9,25 10,25 11,25 12,25 13,25"},
};

// Reads "7,12 8,12" as the pixels (7,12) and (8,12). Being a set, the result doesn't depend on the
// order of the text and drops repeats; an empty string gives an empty set.
std::set<std::pair<int, int>> PixelSet(const char* text) {
  std::set<std::pair<int, int>> out;
  std::istringstream in(text);
  int x, y;
  // Takes up the character between the two numbers. Without it, reading y would fail at the comma
  // and the loop would end before the first pixel.
  char comma;
  while (in >> x >> comma >> y) out.insert({x, y});
  return out;
}

// The kind is printed as its number, followed by the box, the two points and the direction, which
// is enough to find the failing entry in the table.
void PrintTo(const ArcCase& c, std::ostream* os) {
  *os << int(c.kind) << " " << c.width << "x" << c.height << " from " << c.startX << "," << c.startY << " to " << c.endX
      << "," << c.endY << (c.counterClockwise ? " counter-clockwise" : " clockwise");
}

class MetafileArcs : public ::testing::TestWithParam<ArcCase> {};

// Compares the pen and the brush separately, as sets of pixels. The order in which ArcFigurePixels
// gives its pixels, and any pixel it gives twice, make no difference here.
TEST_P(MetafileArcs, PixelsMatchWhatGdiDrew) {
  const ArcCase& c = GetParam();
  const pxv::gdi::curves::Figure f = pxv::gdi::curves::ArcFigurePixels(
      c.kind, c.width, c.height, c.startX, c.startY, c.endX, c.endY, c.counterClockwise);
  std::set<std::pair<int, int>> pen, brush;
  // The pen's set has to be complete before the runs are walked, because the loop below looks up
  // each brush pixel in it.
  for (const pxv::gdi::curves::Pixel& p : f.outline) pen.insert({p.x, p.y});
  // Runs include both ends, and they may reach under the pen. A run from 13 to 15 with pen pixels
  // at 13 and 15 leaves only 14 for the brush, as on row 2 of the 19x15 chord.
  for (const pxv::gdi::curves::Run& r : f.inside)
    for (int x = r.left; x <= r.right; ++x)
      if (!pen.count({x, r.y})) brush.insert({x, r.y});
  EXPECT_EQ(pen, PixelSet(c.pen));
  EXPECT_EQ(brush, PixelSet(c.brush));
}

// The kinds repeat, so the position in the table makes the names unique: Arc0, Chord3, Pie6.
// Adding an entry in the middle renames the ones after it.
INSTANTIATE_TEST_SUITE_P(Figures, MetafileArcs, ::testing::ValuesIn(kArcCases), [](const auto& info) {
  const ArcCase& c = info.param;
  const char* kind = c.kind == ArcFigure::kArc ? "Arc" : c.kind == ArcFigure::kChord ? "Chord" : "Pie";
  return std::string(kind) + std::to_string(info.index);
});

// Boxes of no size, and boxes too large to step, give no rows; a rounded
// rectangle without rounding is the whole box.
TEST(MetafileCurvesLimits, EmptyAndOversizedBoxes) {
  EXPECT_TRUE(pxv::gdi::curves::EllipseSpans(0, 5).empty());
  EXPECT_TRUE(pxv::gdi::curves::EllipseSpans(5, -1).empty());
  // One past the limit in a single dimension is enough to be refused, however small the other is.
  // The next check takes a box exactly at the limit, which still gives one row for each pixel of
  // its height.
  EXPECT_TRUE(pxv::gdi::curves::EllipseSpans(pxv::gdi::curves::kMaxSteppedSize + 1, 3).empty());
  EXPECT_EQ(pxv::gdi::curves::EllipseSpans(3, pxv::gdi::curves::kMaxSteppedSize).size(),
            size_t{pxv::gdi::curves::kMaxSteppedSize});
  // A corner width of 0 is enough to drop the rounding even though the corner height is 3. Each of
  // the four rows then runs over the full width, 0 to 6.
  const std::vector<Span> box = pxv::gdi::curves::RoundRectSpans(7, 4, 0, 3);
  // Stops the test on a wrong count; with an empty result the loop below would pass without
  // checking anything.
  ASSERT_EQ(box.size(), 4u);
  for (const Span& s : box) {
    EXPECT_EQ(s.left, 0);
    EXPECT_EQ(s.right, 6);
  }
}

// The largest box the stepping takes still keeps its arithmetic exact: the
// ellipse is symmetric and touches all four sides.
TEST(MetafileCurvesLimits, LargestBoxTouchesItsSides) {
  // The height is one less than the width, so one of them is odd and the other even, and a single
  // run covers both kinds of centre.
  const int w = pxv::gdi::curves::kMaxSteppedSize, h = pxv::gdi::curves::kMaxSteppedSize - 1;
  const std::vector<Span> rows = pxv::gdi::curves::EllipseSpans(w, h);
  // Has to hold before the rows are indexed below; a shorter result would be read past its end.
  ASSERT_EQ(rows.size(), size_t(h));
  EXPECT_FALSE(rows.front().Empty());
  // The widest row lies at half the height: the middle row when the height is odd, the lower of
  // the two middle rows when it is even. Reaching 0 and w - 1 there means the ellipse touches its
  // left and right sides.
  EXPECT_EQ(rows[h / 2].left, 0);
  EXPECT_EQ(rows[h / 2].right, w - 1);
  for (int y = 0; y < h; ++y) {
    // Together the two checks give symmetry both ways: equal left ends mirror top and bottom, and
    // ends that add up to w - 1 mirror left and right, as 3..6 does in a box 10 wide (3 + 6 = 9).
    // With the first row not empty, the last one isn't either.
    EXPECT_EQ(rows[y].left, rows[h - 1 - y].left);
    EXPECT_EQ(rows[y].left + rows[y].right, w - 1);
  }
}

// A whole arc of the largest box is its outline: each pixel of a row that
// is not inside comes once, and nothing inside comes at all (a box this
// size is a few hundredths of a second when only the outline is visited,
// over a second when every pixel of the box is).
TEST(MetafileCurvesLimits, LargestArcIsItsOutline) {
  const int w = pxv::gdi::curves::kMaxSteppedSize, h = pxv::gdi::curves::kMaxSteppedSize - 1;
  // The expected outline comes from these two functions and not from a recorded table, so this
  // test ties ArcPixels to them. If they change, the arc has to change with them.
  const std::vector<Span> rows = pxv::gdi::curves::EllipseSpans(w, h);
  const std::vector<Span> inside = pxv::gdi::curves::InsideSpans(rows);
  // Start and end on one ray that passes between pixel centres: a closed
  // arc goes all the way round.
  const double ray = (h - 1) / 2.0 + 0.25;
  // Start and end are the same point, just right of the box and a quarter pixel below its middle.
  // With h = 7 the middle is 3 and the point lies at 3.25.
  const std::vector<pxv::gdi::curves::Pixel> arc = pxv::gdi::curves::ArcPixels(w, h, w, ray, w, ray, true, true);
  std::vector<long> perRow(rows.size(), 0);
  for (const pxv::gdi::curves::Pixel& p : arc) {
    // The row is used as an index into three vectors below, so a pixel outside the box has to stop
    // the test here.
    ASSERT_GE(p.y, 0);
    ASSERT_LT(p.y, h);
    const Span& s = rows[p.y];
    const Span& in = inside[p.y];
    ASSERT_TRUE(p.x >= s.left && p.x <= s.right) << p.x << "," << p.y;
    // An empty inside has no meaningful ends, so it is ruled out before they are compared. On such
    // a row the whole span belongs to the outline.
    ASSERT_FALSE(!in.Empty() && p.x >= in.left && p.x <= in.right) << p.x << "," << p.y;
    ++perRow[p.y];
  }
  long total = 0;
  for (int y = 0; y < h; ++y) {
    const Span& s = rows[y];
    const Span& in = inside[y];
    // Both spans include their ends, hence the + 1. A shape of 1..8 with an inside of 3..6 leaves
    // 8 - 4 = 4 outline pixels; with an empty inside all 8 would count.
    const long ring = (s.right - s.left + 1) - (in.Empty() ? 0 : in.right - in.left + 1);
    EXPECT_EQ(perRow[y], ring) << "row " << y;
    total += ring;
  }
  EXPECT_EQ(long(arc.size()), total);
}

// A window of rows gives exactly those rows of the polygon's inside, for
// windows inside it, across either end, past it and empty.
TEST(MetafileCurvesLimits, PolygonWindowGivesItsRowsOnly) {
  using pxv::gdi::curves::InsidePolygon;
  using pxv::gdi::curves::Pixel;
  using pxv::gdi::curves::Run;
  // The tall polygon covers some 80000 rows, with coordinates beyond 16 bits, so that a narrow
  // window is a tiny part of it.
  const std::vector<std::vector<Pixel>> polygons = {
      {{0, 0}, {9, 3}, {2, 11}},                            // a triangle
      {{0, 0}, {12, 0}, {12, 10}, {6, 4}, {0, 10}},         // concave: two runs on the lower rows
      {{3, -40000}, {5, -40000}, {6, 40000}, {2, 40000}},  // tall and thin
  };
  // A window takes its first row and leaves out its second: {2, 6} means rows 2 to 5. {4, 4} is
  // empty and {5, 4} is reversed; both have to give no runs. The height of the last window doesn't
  // fit in a 32-bit int, so bottom - top can't be computed in that type.
  const std::pair<int, int> windows[] = {{2, 6}, {-5, 3}, {8, 50}, {-100000, 100000}, {20, 30}, {4, 4}, {5, 4},
                                         {-40000, -39999}, {39999, 40001}, {INT32_MIN, INT32_MAX}};
  for (const auto& poly : polygons) {
    // The call without a window is the reference for all windows of this polygon. It must not be
    // empty: the comparisons would prove nothing, and the failure message reads its first run.
    const std::vector<Run> all = InsidePolygon(poly);
    ASSERT_FALSE(all.empty());
    for (const auto& [top, bottom] : windows) {
      // Tuples bring their own comparison and printing. As the lists are vectors, the windowed
      // call has to give its runs in the same order as the full one, not just the same runs.
      std::vector<std::tuple<int, int, int>> want, got;
      for (const Run& r : all)
        if (r.y >= top && r.y < bottom) want.emplace_back(r.y, r.left, r.right);
      for (const Run& r : InsidePolygon(poly, top, bottom)) got.emplace_back(r.y, r.left, r.right);
      EXPECT_EQ(got, want) << "rows " << top << " to " << bottom << " of a polygon from row " << all.front().y;
    }
  }
}

}  // namespace

// Béziers: the points GDI joins with lines, recorded once from Wine's
// FlattenPath of one segment (the last case a degenerate first control).
struct BezierCase {
  // The start, the two control points and the end, in that order. The curve passes through the
  // first and last, so each expected list begins with p[0] and ends with p[3].
  pxv::gdi::curves::Pixel p[4];
  const char* points;  // "x,y x,y ...", the first point included
};
// Control points on a straight line give just the two ends, as in "5,5 8,5". Longer lists are
// split into adjacent literals that the compiler joins as they stand, so each piece but the last
// needs its trailing space: without it "9,100 " and "0,100" would run together as "9,1000,100".
const BezierCase kBeziers[] = {
    {{{2, 40}, {10, 0}, {30, 60}, {40, 10}},
     "2,40 6,29 8,27 10,26 15,26 20,29 26,31 31,30 36,24 40,10"},
    {{{0, 0}, {100, 0}, {100, 100}, {0, 100}},
     "0,0 18,1 33,4 46,9 56,16 65,23 70,32 74,41 75,50 74,59 70,68 65,77 56,84 46,91 33,96 18,99 9,100 "
     "0,100"},
    {{{-50, 20}, {-10, -30}, {15, 70}, {60, -5}},
     "-50,20 -42,12 -35,8 -28,6 -22,6 -9,10 3,17 16,23 23,24 30,24 37,21 44,16 52,7 60,-5"},
    {{{5, 5}, {6, 5}, {7, 5}, {8, 5}},
     "5,5 8,5"},
    {{{0, 0}, {3000, -2000}, {-1000, 4000}, {2500, 2500}},
     "0,0 35,-23 69,-45 136,-88 168,-108 200,-127 231,-146 261,-164 321,-198 349,-214 377,-230 405,-244 "
     "432,-258 484,-285 509,-297 534,-308 582,-329 605,-339 628,-348 650,-356 671,-364 713,-378 733,-383 "
     "752,-389 771,-394 790,-398 825,-405 859,-409 891,-412 949,-410 976,-406 1000,-400 1023,-393 "
     "1045,-383 1065,-371 1083,-358 1100,-343 1116,-326 1123,-316 1130,-307 1143,-287 1154,-265 1164,-242 "
     "1173,-217 1177,-204 1181,-190 1184,-177 1187,-162 1193,-133 1201,-71 1203,-38 1204,-4 1205,68 "
     "1203,106 1203,125 1201,144 1195,224 1191,266 1189,287 1187,308 1163,484 1156,530 1152,553 1148,577 "
     "1144,600 1140,624 1136,647 1132,671 1128,695 1124,719 1120,743 1116,767 1111,791 1107,816 1103,840 "
     "1098,865 1094,889 1089,914 1085,939 1080,963 1076,988 1071,1013 1067,1038 1063,1063 1058,1088 "
     "1054,1113 1050,1138 1045,1162 1041,1187 1037,1212 1033,1237 1029,1262 1025,1287 1021,1312 1017,1337 "
     "1013,1362 1006,1411 999,1460 986,1558 984,1582 981,1606 978,1630 976,1654 971,1702 968,1749 964,1795 "
     "963,1818 962,1841 961,1864 960,1886 960,1931 960,2018 961,2039 962,2060 965,2102 969,2143 971,2163 "
     "974,2182 980,2221 983,2240 987,2259 995,2295 1004,2331 1027,2398 1040,2430 1055,2461 1089,2518 "
     "1108,2545 1128,2570 1150,2594 1174,2616 1187,2626 1200,2636 1227,2655 1241,2664 1256,2672 1271,2680 "
     "1287,2688 1303,2695 1319,2701 1353,2713 1390,2723 1428,2731 1469,2737 1489,2740 1511,2741 1533,2743 "
     "1555,2743 1602,2743 1651,2741 1702,2737 1810,2722 1928,2697 2056,2663 2194,2619 2230,2607 2266,2593 "
     "2341,2565 2419,2534 2459,2517 2500,2500"},
    {{{10, 10}, {10, 10}, {40, 12}, {41, 50}},
     "10,10 15,11 25,16 31,21 36,28 39,37 41,50"},
};

// Compares the points as exact text, so their order and number count as well as their coordinates.
TEST(MetafileBeziers, PointsMatchWhatGdiFlattened) {
  for (const BezierCase& c : kBeziers) {
    // The vector starts with the first point because the expected lists hold it once: BezierPoints
    // has to append what follows it and not write the start again.
    std::vector<pxv::gdi::curves::Pixel> flat{c.p[0]};
    pxv::gdi::curves::BezierPoints(c.p[0], c.p[1], c.p[2], c.p[3], flat);
    std::ostringstream got;
    // The space goes before each point except the first, which leaves none at the end; a trailing
    // one would break the exact match.
    for (size_t i = 0; i < flat.size(); ++i) got << (i ? " " : "") << flat[i].x << ',' << flat[i].y;
    EXPECT_EQ(got.str(), c.points) << "from " << c.p[0].x << ',' << c.p[0].y << " to " << c.p[3].x << ',' << c.p[3].y;
  }
}
