// Regions of device pixels as the metafile player clips and fills with
// them: combining in each mode, the one form two equal regions share,
// pixel tests, moves, and the region layouts read from records.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/MetafileClip.h"

namespace pxv::gdi::mf {

// Found by argument-dependent lookup from the vectors' comparisons.
bool operator==(const Box& a, const Box& b) {
  return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}
std::ostream& operator<<(std::ostream& o, const Box& b) {
  return o << "{" << b.left << "," << b.top << "," << b.right << "," << b.bottom << "}";
}

namespace {

using Boxes = std::vector<Box>;

Boxes Of(const Region& r) { return r.Boxes(); }

// Two overlapping squares, every mode.
TEST(MetafileClip, CombiningModes) {
  const Region a(Box{0, 0, 10, 10}), b(Box{5, 5, 15, 15});
  struct Case {
    int mode;
    Boxes expected;
  };
  const std::vector<Case> cases = {
      {RGN_AND, {{5, 5, 10, 10}}},
      {RGN_OR, {{0, 0, 10, 5}, {0, 5, 15, 10}, {5, 10, 15, 15}}},
      {RGN_XOR, {{0, 0, 10, 5}, {0, 5, 5, 10}, {10, 5, 15, 10}, {5, 10, 15, 15}}},
      {RGN_DIFF, {{0, 0, 10, 5}, {0, 5, 5, 10}}},
      {RGN_COPY, {{5, 5, 15, 15}}},
      {0, {{0, 0, 10, 10}}},  // no such mode: the first region stays
      {6, {{0, 0, 10, 10}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    EXPECT_EQ(Of(Region::Combine(a, b, c.mode)), c.expected);
  }
}

TEST(MetafileClip, EmptyOperands) {
  const Region a(Box{0, 0, 4, 4}), none;
  struct Case {
    const char* name;
    Region left, right;
    int mode;
    Boxes expected;
  };
  const std::vector<Case> cases = {
      {"nothing and a", none, a, RGN_AND, {}},   {"nothing or a", none, a, RGN_OR, {{0, 0, 4, 4}}},
      {"nothing xor a", none, a, RGN_XOR, {{0, 0, 4, 4}}}, {"nothing without a", none, a, RGN_DIFF, {}},
      {"a and nothing", a, none, RGN_AND, {}},   {"a or nothing", a, none, RGN_OR, {{0, 0, 4, 4}}},
      {"a without nothing", a, none, RGN_DIFF, {{0, 0, 4, 4}}},
      {"a xor a", a, a, RGN_XOR, {}},            {"a without a", a, a, RGN_DIFF, {}},
      {"apart", a, Region(Box{10, 10, 12, 12}), RGN_AND, {}},
      {"an empty box", a, Region(Box{3, 3, 3, 9}), RGN_OR, {{0, 0, 4, 4}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Region r = Region::Combine(c.left, c.right, c.mode);
    EXPECT_EQ(Of(r), c.expected);
    EXPECT_EQ(r.Empty(), c.expected.empty());
  }
}

// Touching boxes merge into the fewest bands and spans, in whatever order
// they came, so equal regions compare equal.
TEST(MetafileClip, OneFormForEqualRegions) {
  const Region whole(Box{0, 0, 10, 10});
  const Region pieces = Region::FromBoxes({{5, 0, 10, 10}, {0, 5, 5, 10}, {0, 0, 5, 5}, {2, 2, 3, 3}, {7, 7, 7, 9}});
  EXPECT_TRUE(pieces == whole);
  EXPECT_EQ(pieces.BandCount(), 1u);
  EXPECT_TRUE(pieces.IsBox());
  // A hole cut and filled again.
  const Region holed = Region::Combine(whole, Region(Box{3, 3, 6, 6}), RGN_DIFF);
  EXPECT_FALSE(holed.IsBox());
  EXPECT_EQ(holed.BandCount(), 3u);
  EXPECT_TRUE(Region::Combine(holed, Region(Box{3, 3, 6, 6}), RGN_OR) == whole);
  EXPECT_EQ(Region::FromBoxes({}).Empty(), true);
  const Box b = holed.Bounds();
  EXPECT_EQ(b, (Box{0, 0, 10, 10}));
}

// Contains answers as a plain search would, in any order of asking (it
// remembers where it found the last pixel).
TEST(MetafileClip, ContainsAgreesWithTheBoxes) {
  Region r = Region::FromBoxes({{1, 1, 4, 3}, {6, 1, 9, 5}, {2, 4, 7, 6}, {0, 8, 10, 9}});
  r = Region::Combine(r, Region(Box{3, 0, 4, 10}), RGN_XOR);
  const Boxes boxes = r.Boxes();
  auto inside = [&](int x, int y) {
    for (const Box& b : boxes)
      if (x >= b.left && x < b.right && y >= b.top && y < b.bottom) return true;
    return false;
  };
  for (int pass = 0; pass < 2; ++pass) {
    for (int i = 0; i < 12 * 12; ++i) {
      // Rows in order on the first pass, a scattered order on the second.
      const int k = pass == 0 ? i : (i * 37) % (12 * 12);
      const int x = k % 12 - 1, y = k / 12 - 1;
      ASSERT_EQ(r.Contains(x, y), inside(x, y)) << x << "," << y;
    }
  }
  EXPECT_FALSE(Region().Contains(0, 0));
  // Right and bottom edges are outside.
  const Region box(Box{0, 0, 2, 2});
  EXPECT_TRUE(box.Contains(1, 1));
  EXPECT_FALSE(box.Contains(2, 1));
  EXPECT_FALSE(box.Contains(1, 2));
}

TEST(MetafileClip, OffsetStopsAtTheLimit) {
  const Region r = Region::FromBoxes({{0, 0, 4, 2}, {0, 2, 2, 4}});
  EXPECT_EQ(Of(r.Offset(3, -1)), (Boxes{{3, -1, 7, 1}, {3, 1, 5, 3}}));
  const int64_t far = int64_t{1} << 40;
  // Moved past the limit, the region is squeezed to nothing there.
  EXPECT_TRUE(r.Offset(far, 0).Empty());
  EXPECT_TRUE(r.Offset(0, -far).Empty());
  const Region big(Box{-(1 << 29), 0, 1 << 29, 1});
  EXPECT_EQ(Of(big.Offset(1 << 30, 0)), (Boxes{{1 << 29, 0, 1 << 30, 1}}));
}

TEST(MetafileClip, FromCairoFillsPixelCentres) {
  // A square from (1, 1) to (4, 3) in pixel centres covers the pixels
  // whose centres lie inside.
  const Region r = Region::FromCairo(Box{0, 0, 8, 8}, [](cairo_t* cr) {
    cairo_rectangle(cr, 0.5, 0.5, 3, 2);
    cairo_fill(cr);
  });
  EXPECT_EQ(Of(r), (Boxes{{1, 1, 4, 3}}));
  // Only inside the box asked for.
  const Region cut = Region::FromCairo(Box{2, 0, 3, 8}, [](cairo_t* cr) {
    cairo_rectangle(cr, -100, -100, 200, 200);
    cairo_fill(cr);
  });
  EXPECT_EQ(Of(cut), (Boxes{{2, 0, 3, 8}}));
  EXPECT_TRUE(Region::FromCairo(Box{0, 0, 0, 5}, [](cairo_t*) {}).Empty());
}

std::vector<uint8_t> Words(std::initializer_list<uint32_t> words) {
  std::vector<uint8_t> out;
  for (uint32_t w : words)
    for (int k = 0; k < 4; ++k) out.push_back(static_cast<uint8_t>(w >> (8 * k)));
  return out;
}

TEST(MetafileClip, RgnDataBoundedByItsSize) {
  struct Case {
    const char* name;
    std::vector<uint8_t> data;
    bool ok;
    size_t rects;
  };
  const std::vector<Case> cases = {
      {"two rectangles", Words({32, RDH_RECTANGLES, 2, 32, 0, 0, 9, 9, 0, 0, 4, 4, 5, 5, 9, 9}), true, 2},
      {"none", Words({32, RDH_RECTANGLES, 0, 0, 0, 0, 0, 0}), true, 0},
      {"count past the data", Words({32, RDH_RECTANGLES, 2, 32, 0, 0, 9, 9, 0, 0, 4, 4}), false, 0},
      {"count that overflows", Words({32, RDH_RECTANGLES, 0xFFFFFFFF, 0, 0, 0, 0, 0, 1, 1, 2, 2}), false, 0},
      {"header cut", Words({32, RDH_RECTANGLES, 0, 0}), false, 0},
      {"header size too small", Words({16, RDH_RECTANGLES, 0, 0, 0, 0, 0, 0}), false, 0},
      {"not rectangles", Words({32, 2, 0, 0, 0, 0, 0, 0}), false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<RECT> rects;
    EXPECT_EQ(ParseRgnData(c.data.data(), c.data.size(), rects), c.ok);
    EXPECT_EQ(rects.size(), c.rects);
  }
}

std::vector<uint8_t> Halves(std::initializer_list<int> halves) {
  std::vector<uint8_t> out;
  for (int h : halves) out.push_back(static_cast<uint8_t>(h)), out.push_back(static_cast<uint8_t>(h >> 8));
  return out;
}

TEST(MetafileClip, WindowsRegionObjectBoundedByItsSize) {
  // The header: next in chain, type 6, object count (2 halves), size, scan
  // count, largest scan, bounding box; then the scans.
  const std::vector<int> header2 = {0, 6, 0, 0, 0, 2, 4, 0, 0, 9, 9};
  auto region = [&](std::vector<int> head, std::initializer_list<int> scans) {
    std::vector<uint8_t> out;
    for (int h : head) out.push_back(static_cast<uint8_t>(h)), out.push_back(static_cast<uint8_t>(h >> 8));
    const std::vector<uint8_t> s = Halves(scans);
    out.insert(out.end(), s.begin(), s.end());
    return out;
  };
  struct Case {
    const char* name;
    std::vector<uint8_t> data;
    bool ok;
    std::vector<RECT> rects;
  };
  const std::vector<Case> cases = {
      {"two scans", region(header2, {2, 0, 3, 1, 5, 2, 4, 3, 9, 0, 2, 6, 9, 4}), true,
       {{1, 0, 5, 3}, {0, 3, 2, 9}, {6, 3, 9, 9}}},
      {"second scan cut", region(header2, {2, 0, 3, 1, 5, 2, 4, 3, 9, 0, 2}), false, {}},
      {"last count missing", region(header2, {2, 0, 3, 1, 5, 2, 2, 3, 9, 0, 2}), false, {}},
      {"no scans", region({0, 6, 0, 0, 0, 0, 0, 0, 0, 0, 0}, {}), true, {}},
      {"header cut", Halves({0, 6, 0, 0}), false, {}},
      {"a huge coordinate count", region({0, 6, 0, 0, 0, 1, 0, 0, 0, 0, 0}, {0xFFFE, 0, 1, 0, 1, 2}), false, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<RECT> rects;
    ASSERT_EQ(ParseWmfRegion(c.data.data(), c.data.size(), rects), c.ok);
    if (!c.ok) continue;
    ASSERT_EQ(rects.size(), c.rects.size());
    for (size_t i = 0; i < rects.size(); ++i) {
      EXPECT_EQ(rects[i].left, c.rects[i].left);
      EXPECT_EQ(rects[i].top, c.rects[i].top);
      EXPECT_EQ(rects[i].right, c.rects[i].right);
      EXPECT_EQ(rects[i].bottom, c.rects[i].bottom);
    }
  }
}

}  // namespace
}  // namespace pxv::gdi::mf
