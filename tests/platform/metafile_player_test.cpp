// The metafile calls of the platform layer and the player's drawing rules,
// on metafiles built here and played into a 32-bit DIB section.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "QZWin32.h"
#include "metafile_TestFiles.h"
#include "platform/MetafileRecords.h"

namespace pxvtest::metafile {
namespace {

using Picture = std::vector<std::string>;

// A red-brushed shape with the stock black pen (or none).
Emf RedBrush(int w, int h, bool pen = true) {
  Emf e(w, h);
  e.Brush(1, kRed).Select(1);
  if (!pen) e.Select(kStock | NULL_PEN);
  return e;
}

TEST(MetafileHandles, LiveCountAndFailureHook) {
  const Bytes emf = Emf(4, 4).Finish();
  const long before = QZGetLiveGdiObjectCount();
  HENHMETAFILE h = SetEnhMetaFileBits(static_cast<UINT>(emf.size()), emf.data());
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(GetObjectType(h), static_cast<DWORD>(OBJ_ENHMETAFILE));
  EXPECT_EQ(QZGetLiveGdiObjectCount(), before + 1);
  EXPECT_FALSE(DeleteObject(h));  // metafiles go with DeleteEnhMetaFile
  EXPECT_TRUE(DeleteEnhMetaFile(h));
  EXPECT_FALSE(DeleteEnhMetaFile(h));
  EXPECT_EQ(QZGetLiveGdiObjectCount(), before);

  QZFailNextGdiObjects(1);
  EXPECT_EQ(SetEnhMetaFileBits(static_cast<UINT>(emf.size()), emf.data()), nullptr);
  const Bytes wmf = Wmf().Finish();
  QZFailGdiObjectAfter(0);
  EXPECT_EQ(SetWinMetaFileBits(static_cast<UINT>(wmf.size()), wmf.data(), nullptr, nullptr), nullptr);
  QZFailGdiObjectAfter(-1);
  EXPECT_EQ(QZGetLiveGdiObjectCount(), before);
}

TEST(MetafileHandles, HeaderAndPaletteCalls) {
  const std::vector<PALETTEENTRY> palette = {{10, 20, 30, 0}, {40, 50, 60, 1}, {70, 80, 90, 0}};
  const Bytes emf = Emf(30, 20).Finish(palette);
  HENHMETAFILE h = SetEnhMetaFileBits(static_cast<UINT>(emf.size()), emf.data());
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(GetEnhMetaFileHeader(h, 0, nullptr), 88u);  // the header record's own size
  ENHMETAHEADER header = {};
  EXPECT_EQ(GetEnhMetaFileHeader(h, sizeof header, &header), 88u);
  EXPECT_EQ(header.rclFrame.right, 300);
  EXPECT_EQ(header.szlDevice.cx, 1000);
  EXPECT_EQ(GetEnhMetaFileHeader(h, 8, &header), 8u);
  EXPECT_EQ(GetEnhMetaFilePaletteEntries(h, 0, nullptr), 3u);
  PALETTEENTRY got[4] = {};
  EXPECT_EQ(GetEnhMetaFilePaletteEntries(h, 2, got), 2u);
  EXPECT_EQ(got[1].peGreen, 50);
  EXPECT_EQ(got[1].peFlags, 1);
  EXPECT_EQ(got[2].peRed, 0);  // only what was asked for
  DeleteEnhMetaFile(h);
  EXPECT_EQ(GetEnhMetaFileHeader(h, 0, nullptr), 0u);
  EXPECT_EQ(GetEnhMetaFilePaletteEntries(h, 0, nullptr), static_cast<UINT>(GDI_ERROR));
}

TEST(MetafileHandles, EmptyWindowsMetafileGetsTheWholeScreenAsFrame) {
  const Bytes wmf = Wmf().Finish();
  HDC screen = GetDC(nullptr);
  HENHMETAFILE h = SetWinMetaFileBits(static_cast<UINT>(wmf.size()), wmf.data(), screen, nullptr);
  ASSERT_NE(h, nullptr);
  ENHMETAHEADER header = {};
  ASSERT_EQ(GetEnhMetaFileHeader(h, sizeof header, &header), sizeof(ENHMETAHEADER));
  EXPECT_EQ(header.rclFrame.right, 27100);
  EXPECT_EQ(header.rclFrame.bottom, 20300);
  EXPECT_EQ(header.szlDevice.cx, 1024);
  EXPECT_EQ(header.szlDevice.cy, 768);
  EXPECT_EQ(header.szlMillimeters.cx, 271);
  EXPECT_EQ(header.dSignature, static_cast<DWORD>(ENHMETA_SIGNATURE));
  EXPECT_EQ(GetEnhMetaFilePaletteEntries(h, 0, nullptr), 0u);
  DeleteEnhMetaFile(h);
  ReleaseDC(nullptr, screen);
}

TEST(MetafileHandles, RefusesWhatIsNoMetafile) {
  Bytes emf = Emf(4, 4).Finish();
  EXPECT_EQ(SetEnhMetaFileBits(87, emf.data()), nullptr);  // header cut
  emf[40] ^= 1;                                              // signature
  EXPECT_EQ(SetEnhMetaFileBits(static_cast<UINT>(emf.size()), emf.data()), nullptr);
  EXPECT_EQ(SetEnhMetaFileBits(0, nullptr), nullptr);
  Bytes wmf = Wmf().Finish();
  EXPECT_EQ(SetWinMetaFileBits(17, wmf.data(), nullptr, nullptr), nullptr);
  wmf[2] = 8;  // header size other than 9 words
  EXPECT_EQ(SetWinMetaFileBits(static_cast<UINT>(wmf.size()), wmf.data(), nullptr, nullptr), nullptr);
  const RECT rect{0, 0, 4, 4};
  Canvas canvas(4, 4);
  EXPECT_FALSE(PlayEnhMetaFile(canvas.Dc(), nullptr, &rect));
}

// Rectangles cover their left and top edges, not their right and bottom
// ones; without a pen they are one pixel smaller still.
TEST(MetafilePlayer, RectanglePixelRules) {
  Canvas canvas(8, 7);
  ASSERT_TRUE(canvas.Play(RedBrush(8, 7).Rect(1, 1, 6, 5).Finish()));
  EXPECT_EQ(canvas.Picture(), (Picture{"........", ".#####..", ".#rrr#..", ".#rrr#..", ".#####..", "........",
                                       "........"}));
  Canvas bare(8, 7);
  ASSERT_TRUE(bare.Play(RedBrush(8, 7, false).Rect(1, 1, 6, 5).Finish()));
  EXPECT_EQ(bare.Picture(), (Picture{"........", ".rrrr...", ".rrrr...", ".rrrr...", "........", "........",
                                     "........"}));
}

TEST(MetafilePlayer, LinesLeaveOutTheirLastPixel) {
  Canvas canvas(8, 4);
  Emf e(8, 4);
  e.Add(EMR_MOVETOEX, {1, 1}).Add(EMR_LINETO, {6, 1}).Add(EMR_LINETO, {6, 3});
  ASSERT_TRUE(canvas.Play(e.Finish()));
  EXPECT_EQ(canvas.Picture(), (Picture{"........", ".######.", "......#.", "........"}));
}

// Where a line passes exactly between two pixels GDI takes the upper one on
// a flat line and the left one on a steep line, whichever way it is drawn.
TEST(MetafilePlayer, LinesPassingBetweenPixelsTakeTheUpperOrLeftOne) {
  const struct {
    uint32_t x0, y0, x1, y1;
    Picture expected;
  } cases[] = {
      {1, 0, 3, 8, {".#...", ".#...", ".#...", "..#..", "..#..", "..#..", "..#..", "...#.", "....."}},
      {3, 8, 1, 0, {".....", ".#...", ".#...", "..#..", "..#..", "..#..", "..#..", "...#.", "...#."}},
      {0, 1, 8, 3, {".........", "###......", "...####..", ".......#.", "........."}},
      {8, 3, 0, 1, {".........", ".##......", "...####..", ".......##", "........."}},
  };
  for (const auto& c : cases) {
    const int w = static_cast<int>(c.expected[0].size()), h = static_cast<int>(c.expected.size());
    Canvas canvas(w, h);
    Emf e(w, h);
    e.Add(EMR_MOVETOEX, {c.x0, c.y0}).Add(EMR_LINETO, {c.x1, c.y1});
    ASSERT_TRUE(canvas.Play(e.Finish()));
    EXPECT_EQ(canvas.Picture(), c.expected) << c.x0 << "," << c.y0 << " to " << c.x1 << "," << c.y1;
  }
}

TEST(MetafilePlayer, MappingModesAndWindows) {
  struct Case {
    const char* name;
    std::vector<std::vector<uint32_t>> records;  // type, fields...
    Picture expected;
  };
  // The box (0, 0, 30, 30) is recorded as (0, 0, 29, 29); at ten logical
  // units a pixel its far corner rounds to (3, 3), and the pixel given back
  // after the transform makes it 4 x 4 pixels, 3 x 3 without a pen (as
  // Windows' GDI under Wine draws it).
  const Picture none = {"rrr...", "rrr...", "rrr...", "......"};
  const Picture all = {"rrrrrr", "rrrrrr", "rrrrrr", "rrrrrr"};
  const std::vector<Case> cases = {
      // Ten logical units a pixel.
      {"anisotropic",
       {{EMR_SETMAPMODE, MM_ANISOTROPIC}, {EMR_SETWINDOWEXTEX, 60, 40}, {EMR_SETVIEWPORTEXTEX, 6, 4}},
       none},
      // The window's origin moves the picture.
      {"window origin",
       {{EMR_SETMAPMODE, MM_ANISOTROPIC}, {EMR_SETWINDOWEXTEX, 60, 40}, {EMR_SETVIEWPORTEXTEX, 6, 4},
        {EMR_SETWINDOWORGEX, uint32_t(-10), uint32_t(-10)}},
       {"......", ".rrr..", ".rrr..", ".rrr.."}},
      // Isotropic: the smaller scale holds on both axes.
      {"isotropic",
       {{EMR_SETMAPMODE, MM_ISOTROPIC}, {EMR_SETWINDOWEXTEX, 60, 20}, {EMR_SETVIEWPORTEXTEX, 6, 4}},
       none},
      // Scaling records: the viewport halved.
      {"scaled viewport",
       {{EMR_SETMAPMODE, MM_ANISOTROPIC}, {EMR_SETWINDOWEXTEX, 30, 20}, {EMR_SETVIEWPORTEXTEX, 6, 4},
        {EMR_SCALEVIEWPORTEXTEX, 1, 2, 1, 2}},
       none},
      // Metric units, y upward: 0.1 mm is one pixel here, the origin moved
      // to the bottom edge, and the window's extent is fixed.
      {"lometric",
       {{EMR_SETMAPMODE, MM_LOMETRIC}, {EMR_SETVIEWPORTORGEX, 0, 3}, {EMR_SETWINDOWEXTEX, 1, 1}},
       {"rrrrrr", "rrrrrr", "rrrrrr", "......"}},
      // A window of no size is refused and changes nothing.
      {"empty window", {{EMR_SETMAPMODE, MM_ANISOTROPIC}, {EMR_SETWINDOWEXTEX, 0, 0}}, all},
      // The world transform halves and moves by one pixel.
      {"world transform",
       {{EMR_SETWORLDTRANSFORM, FloatBits(0.5f), 0, 0, FloatBits(0.5f), FloatBits(1), FloatBits(1)}},
       {"......", ".rrrrr", ".rrrrr", ".rrrrr"}},
      // A transform that flattens the plane is refused.
      {"singular world transform",
       {{EMR_SETWORLDTRANSFORM, FloatBits(1), FloatBits(1), FloatBits(1), FloatBits(1), 0, 0}},
       all},
      // Clipping to a rectangle.
      {"clip", {{EMR_INTERSECTCLIPRECT, 1, 1, 3, 9}}, {"......", ".rr...", ".rr...", ".rr..."}},
      // A saved state comes back with its clip.
      {"saved state",
       {{EMR_SAVEDC}, {EMR_INTERSECTCLIPRECT, 1, 1, 3, 9}, {EMR_RESTOREDC, uint32_t(-1)}},
       all},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Emf e = RedBrush(6, 4, false);
    for (const auto& r : c.records) e.Raw(r[0], std::vector<uint32_t>(r.begin() + 1, r.end()));
    e.Rect(0, 0, 30, 30);
    Canvas canvas(6, 4);
    ASSERT_TRUE(canvas.Play(e.Finish()));
    EXPECT_EQ(canvas.Picture(), c.expected);
  }
}

TEST(MetafilePlayer, ObjectsAndStockObjects) {
  Emf e(6, 3);
  e.Brush(1, kRed).Brush(2, kBlue).Select(1).Add(EMR_SAVEDC, {}).Select(2).Add(EMR_RESTOREDC, {uint32_t(-1)});
  e.Select(kStock | NULL_PEN).Rect(0, 0, 3, 3);   // red: the restored brush
  e.Add(EMR_DELETEOBJECT, {1}).Select(1);          // a deleted object selects nothing
  e.Select(9).Select(0x7FFF);                      // indices outside the table do nothing
  e.Select(kStock | BLACK_BRUSH).Rect(3, 0, 6, 3);
  Canvas canvas(6, 3);
  ASSERT_TRUE(canvas.Play(e.Finish()));
  EXPECT_EQ(canvas.Picture(), (Picture{"rr.##.", "rr.##.", "......"}));
}

TEST(MetafilePlayer, PolygonFillModes) {
  // Two squares one inside the other, drawn the same way round.
  const std::vector<uint32_t> polys = {0, 0, 0, 0, 2, 8, 4, 4, 0, 0, 7, 0, 7, 7, 0, 7, 2, 2, 5, 2, 5, 5, 2, 5};
  for (uint32_t mode : {uint32_t(ALTERNATE), uint32_t(WINDING)}) {
    Emf e = RedBrush(8, 8, false);
    e.Add(EMR_SETPOLYFILLMODE, {mode}).Raw(EMR_POLYPOLYGON, polys);
    Canvas canvas(8, 8);
    ASSERT_TRUE(canvas.Play(e.Finish()));
    EXPECT_EQ(canvas.At(1, 1), 0x00FF0000u);
    EXPECT_EQ(canvas.At(3, 3), mode == WINDING ? 0x00FF0000u : 0x00FFFFFFu) << mode;
    EXPECT_EQ(canvas.At(7, 7), 0x00FFFFFFu);  // right and bottom edges stay out
  }
}

// A shape reaching the picture's last column but one, beside another wholly
// past its right edge, leaves the last column as it was.
TEST(MetafilePlayer, PolygonsPastTheRightEdgeLeaveTheLastColumn) {
  const std::vector<uint32_t> polys = {0, 0, 0, 0, 2, 7, 4, 3, 1, 1, 7, 1, 7, 7, 1, 7, 20, 0, 40, 3, 25, 8};
  Emf e = RedBrush(8, 8, false);
  e.Raw(EMR_POLYPOLYGON, polys);
  Canvas canvas(8, 8);
  ASSERT_TRUE(canvas.Play(e.Finish()));
  EXPECT_EQ(canvas.At(6, 3), 0x00FF0000u);
  for (int y = 0; y < 8; ++y) EXPECT_EQ(canvas.At(7, y), 0x00FFFFFFu) << y;
}

TEST(MetafilePlayer, CurvesAndEllipsesStayInTheirBox) {
  Emf e = RedBrush(12, 12);
  e.Add(EMR_ELLIPSE, {1, 1, 10, 10});  // Ellipse(1, 1, 11, 11) as recorded
  Canvas canvas(12, 12);
  ASSERT_TRUE(canvas.Play(e.Finish()));
  EXPECT_EQ(canvas.At(6, 6), 0x00FF0000u);   // inside
  EXPECT_EQ(canvas.At(1, 1), 0x00FFFFFFu);   // the box's corners are outside
  EXPECT_EQ(canvas.At(1, 6), 0u);            // the outline touches the box's left edge
  for (int i = 0; i < 12; ++i) {
    EXPECT_EQ(canvas.At(11, i), 0x00FFFFFFu);  // and not its right edge
    EXPECT_EQ(canvas.At(i, 11), 0x00FFFFFFu);
  }
}

// A 2 x 2 DIB stretched to 4 x 4, uncompressed and as RLE8.
TEST(MetafilePlayer, StretchDibits) {
  for (bool rle : {false, true}) {
    SCOPED_TRACE(rle ? "RLE8" : "8-bit");
    Bytes info(40 + 4 * 2, 0);
    Set32(info, 0, 40), Set32(info, 4, 2), Set32(info, 8, 2);
    info[12] = 1, info[14] = 8;
    Set32(info, 16, rle ? BI_RLE8 : BI_RGB);
    Set32(info, 32, 2);
    Set32(info, 40, 0x00FF0000);  // index 0 red
    Set32(info, 44, 0x000000FF);  // index 1 blue
    // Bottom row first: bottom (0, 1), top (1, 0).
    const Bytes bits = rle ? Bytes{1, 0, 1, 1, 0, 0, 1, 1, 1, 0, 0, 1} : Bytes{0, 1, 0, 0, 1, 0, 0, 0};
    std::vector<uint32_t> f = {0, 0, 3, 3, 0, 0, 0, 0, 2, 2, 80, uint32_t(info.size()),
                               uint32_t(80 + info.size()), uint32_t(bits.size()), DIB_RGB_COLORS, SRCCOPY, 4, 4};
    for (size_t i = 0; i < info.size(); i += 4) f.push_back(info[i] | info[i + 1] << 8 | info[i + 2] << 16 | uint32_t(info[i + 3]) << 24);
    Bytes padded = bits;
    padded.resize((bits.size() + 3) & ~size_t{3}, 0);
    for (size_t i = 0; i < padded.size(); i += 4) f.push_back(padded[i] | padded[i + 1] << 8 | padded[i + 2] << 16 | uint32_t(padded[i + 3]) << 24);
    Emf e(5, 5);
    e.Raw(EMR_STRETCHDIBITS, f);
    Canvas canvas(5, 5);
    ASSERT_TRUE(canvas.Play(e.Finish()));
    EXPECT_EQ(canvas.Picture(), (Picture{"bbrr.", "bbrr.", "rrbb.", "rrbb.", "....."}));
  }
}

TEST(MetafilePlayer, WindowsMetafileObjectsTakeTheLowestFreePlace) {
  Wmf w(4);
  w.Add(META_SETMAPMODE, {MM_ANISOTROPIC}).Add(META_SETWINDOWEXT, {30, 60});  // y, x
  w.Add(META_CREATEBRUSHINDIRECT, {BS_SOLID, 0x00FF, 0, 0});                   // 0: blue
  w.Add(META_CREATEPENINDIRECT, {PS_NULL, 0, 0, 0, 0});                        // 1
  w.Add(META_DELETEOBJECT, {0});
  w.Add(META_CREATEBRUSHINDIRECT, {BS_SOLID, 0x00FF, 0x00, 0});  // red takes place 0
  w.Add(META_SELECTOBJECT, {0}).Add(META_SELECTOBJECT, {1});
  w.Add(META_RECTANGLE, {20, 30, 0, 0});  // bottom, right, top, left
  Canvas canvas(6, 3);
  const METAFILEPICT picture = {MM_ANISOTROPIC, 600, 300, nullptr};
  ASSERT_TRUE(canvas.PlayWmf(w.Finish(), &picture));
  // The box is recorded one unit in, then given its far pixel back.
  EXPECT_EQ(canvas.Picture(), (Picture{"rrr...", "rrr...", "......"}));
}

// Without a picture size, GDI draws a plain metafile on the whole device
// and makes its frame what the records cover: that part fills the target.
TEST(MetafilePlayer, WindowsMetafileWithoutSizeFitsWhatItDraws) {
  Wmf w(2);
  w.Add(META_SETMAPMODE, {MM_ANISOTROPIC}).Add(META_SETWINDOWEXT, {768, 1024});  // one unit a pixel
  w.Add(META_CREATEBRUSHINDIRECT, {BS_SOLID, 0x00FF, 0, 0}).Add(META_SELECTOBJECT, {0});
  w.Add(META_RECTANGLE, {60, 140, 20, 100});  // (100, 20) to (140, 60)
  const Bytes file = w.Finish();
  HENHMETAFILE h = SetWinMetaFileBits(static_cast<UINT>(file.size()), file.data(), nullptr, nullptr);
  ASSERT_NE(h, nullptr);
  ENHMETAHEADER header = {};
  GetEnhMetaFileHeader(h, sizeof header, &header);
  EXPECT_EQ(header.rclBounds.left, 100);
  EXPECT_EQ(header.rclBounds.top, 20);
  EXPECT_EQ(header.rclBounds.right, 139);
  EXPECT_EQ(header.rclBounds.bottom, 59);
  EXPECT_EQ(header.rclFrame.left, 100 * 27100 / 1024);
  EXPECT_EQ(header.rclFrame.right, 139 * 27100 / 1024);
  DeleteEnhMetaFile(h);
  Canvas canvas(4, 4);
  ASSERT_TRUE(canvas.PlayWmf(file));
  EXPECT_EQ(canvas.At(0, 0), 0u);           // the outline's corner
  EXPECT_EQ(canvas.At(2, 2), 0x00FF0000u);  // the inside
}

// Shapes inside a path's brackets draw nothing until the path is filled or
// stroked; lines that go on where the last ended continue its figure.
TEST(MetafilePlayer, PathsFillAndStroke) {
  Emf e = RedBrush(8, 6);
  e.Add(EMR_BEGINPATH, {}).Add(EMR_MOVETOEX, {1, 1}).Add(EMR_LINETO, {6, 1}).Add(EMR_LINETO, {6, 4});
  e.Add(EMR_LINETO, {1, 4}).Add(EMR_CLOSEFIGURE, {}).Add(EMR_ENDPATH, {});
  Canvas before(8, 6);
  ASSERT_TRUE(before.Play(Emf(e).Finish()));
  EXPECT_EQ(before.At(3, 2), 0x00FFFFFFu);  // nothing yet
  Canvas filled(8, 6), stroked(8, 6), both(8, 6);
  ASSERT_TRUE(filled.Play(Emf(e).Add(EMR_FILLPATH, {0, 0, 0, 0}).Finish()));
  ASSERT_TRUE(stroked.Play(Emf(e).Add(EMR_STROKEPATH, {0, 0, 0, 0}).Finish()));
  ASSERT_TRUE(both.Play(Emf(e).Add(EMR_STROKEANDFILLPATH, {0, 0, 0, 0}).Finish()));
  EXPECT_EQ(filled.Picture(), (Picture{"........", ".rrrrr..", ".rrrrr..", ".rrrrr..", "........", "........"}));
  EXPECT_EQ(stroked.Picture(), (Picture{"........", ".######.", ".#....#.", ".#....#.", ".######.", "........"}));
  EXPECT_EQ(both.Picture(), (Picture{"........", ".######.", ".#rrrr#.", ".#rrrr#.", ".######.", "........"}));
  // An aborted path is gone.
  Canvas aborted(8, 6);
  ASSERT_TRUE(aborted.Play(Emf(e).Add(EMR_ABORTPATH, {}).Add(EMR_FILLPATH, {0, 0, 0, 0}).Finish()));
  EXPECT_EQ(aborted.At(3, 2), 0x00FFFFFFu);
}

// A malformed record ends the playing; what came before it is drawn.
TEST(MetafilePlayer, MalformedRecordStopsPlaying) {
  struct Case {
    const char* name;
    std::vector<uint32_t> bad;  // raw 32-bit words appended after the first rectangle
  };
  const std::vector<Case> cases = {
      {"size 0", {EMR_RECTANGLE, 0}},
      {"size not a multiple of 4", {EMR_RECTANGLE, 26, 0, 0, 0, 0, 0}},
      {"size past the end", {EMR_RECTANGLE, 0x1000, 0, 0, 0, 0}},
      {"size below 8", {EMR_RECTANGLE, 4}},
      {"a second header", {EMR_HEADER, 8}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Emf e = RedBrush(4, 2, false);
    e.Rect(0, 0, 3, 3);
    Bytes b;
    for (uint32_t v : c.bad) Put32(b, v);
    Bytes file = e.Bytes_(b).Rect(0, 0, 9, 9).Finish();
    Canvas canvas(4, 2);
    EXPECT_FALSE(canvas.Play(file));
    EXPECT_EQ(canvas.Picture(), (Picture{"rr..", "rr.."}));
  }
}

// Counts and offsets inside records that do not fit the record are passed
// over without reading past it.
TEST(MetafilePlayer, LyingFieldsAreSkipped) {
  const std::vector<std::vector<uint32_t>> records = {
      {EMR_POLYGON, 0, 0, 0, 0, 0x40000000, 0, 0},           // point count past the record
      {EMR_POLYGON16, 0, 0, 0, 0, 0xFFFFFFFF, 0},
      {EMR_POLYPOLYGON, 0, 0, 0, 0, 0x40000000, 3, 3},       // polygon count past the record
      {EMR_POLYPOLYGON16, 0, 0, 0, 0, 1, 2, 0xFFFFFFFF, 0},  // a count above the total
      {EMR_STRETCHDIBITS, 0, 0, 3, 3, 0, 0, 0, 0, 1, 1, 0xFFFFFFF0, 40, 80, 4, 0, SRCCOPY, 4, 4},
      {EMR_STRETCHDIBITS, 0, 0, 3, 3, 0, 0, 0, 0, 1, 1, 80, 0x7FFFFFFF, 80, 4, 0, SRCCOPY, 4, 4},
      {EMR_CREATEPEN, 0xFFFFFFFF, 0, 1, 0, 0},                // index outside the table
      {EMR_CREATEPEN, 3},                                     // record too short
      {EMR_EXTSELECTCLIPRGN, 0xFFFF, RGN_COPY, 32, 1, 0x7FFFFFFF},
      // Region records whose rectangle counts or sizes reach past the record.
      {EMR_EXTSELECTCLIPRGN, 48, RGN_COPY, 32, RDH_RECTANGLES, 2, 32, 0, 0, 0, 0, 0, 0, 1, 1},
      {EMR_EXTSELECTCLIPRGN, 0x7FFFFFF0, RGN_AND, 32, RDH_RECTANGLES, 0, 0, 0, 0, 0, 0},
      {EMR_FILLRGN, 0, 0, 0, 0, 0x1000, 1, 32, RDH_RECTANGLES, 1, 16, 0, 0, 0, 0, 0, 0, 4, 4},
      {EMR_FRAMERGN, 0, 0, 0, 0, 48, 1, 1, 1, 32, RDH_RECTANGLES, 0x10000000, 16, 0, 0, 0, 0},
      {EMR_INVERTRGN, 0, 0, 0, 0, 16, 32, RDH_RECTANGLES, 1, 16},
      {EMR_PAINTRGN},
      {EMR_SELECTCLIPPATH},
      {EMR_OFFSETCLIPRGN, 0x7FFFFFFF},
  };
  for (const auto& r : records) {
    SCOPED_TRACE(r[0]);
    Emf e = RedBrush(4, 2, false);
    e.Raw(r[0], std::vector<uint32_t>(r.begin() + 1, r.end())).Rect(0, 0, 3, 3);
    Canvas canvas(4, 2);
    EXPECT_TRUE(canvas.Play(e.Finish()));
    EXPECT_EQ(canvas.Picture(), (Picture{"rr..", "rr.."}));
  }
}

TEST(MetafileWalker, WindowsMetafileRecordSizes) {
  struct Counter final : pxv::gdi::mf::RecordVisitor {
    bool Visit(const pxv::gdi::mf::Record&) override { return ++n, true; }
    int n = 0;
  };
  Bytes good = Wmf().Add(META_SAVEDC, {}).Add(META_SAVEDC, {}).Finish();
  Counter all;
  EXPECT_EQ(pxv::gdi::mf::WalkWmf(good.data(), good.size(), all), pxv::gdi::mf::WalkEnd::kEnd);
  EXPECT_EQ(all.n, 2);
  struct Case {
    const char* name;
    size_t at;      // byte of the second record's size to change
    uint32_t size;  // in words
  };
  for (const Case& c : {Case{"size 0", 24, 0}, Case{"size 2", 24, 2}, Case{"past the end", 24, 0x7FFFFFFF},
                        Case{"past the end by one", 24, 7}}) {
    SCOPED_TRACE(c.name);
    Bytes bad = good;
    Set32(bad, c.at, c.size);
    Counter some;
    EXPECT_EQ(pxv::gdi::mf::WalkWmf(bad.data(), bad.size(), some), pxv::gdi::mf::WalkEnd::kMalformed);
    EXPECT_EQ(some.n, 1);
  }
  // Without the end record.
  Counter cut;
  EXPECT_EQ(pxv::gdi::mf::WalkWmf(good.data(), good.size() - 6, cut), pxv::gdi::mf::WalkEnd::kMalformed);
  EXPECT_EQ(cut.n, 2);
}

// ---- clip regions, region records and styled pens ---------------------------

// An RGNDATA block of the boxes, in 32-bit words.
std::vector<uint32_t> RgnData(const std::vector<RECT>& boxes) {
  std::vector<uint32_t> w = {32, RDH_RECTANGLES, static_cast<uint32_t>(boxes.size()),
                             static_cast<uint32_t>(16 * boxes.size()), 0, 0, 0, 0};
  for (const RECT& b : boxes) {
    w.insert(w.end(), {uint32_t(b.left), uint32_t(b.top), uint32_t(b.right), uint32_t(b.bottom)});
  }
  return w;
}
// EMR_EXTSELECTCLIPRGN of the boxes (none: the empty record that removes the clip).
Emf& ClipRgn(Emf& e, uint32_t mode, const std::vector<RECT>& boxes) {
  std::vector<uint32_t> fields = {0, mode};
  if (!boxes.empty()) {
    const std::vector<uint32_t> data = RgnData(boxes);
    fields[0] = static_cast<uint32_t>(4 * data.size());
    fields.insert(fields.end(), data.begin(), data.end());
  }
  return e.Raw(EMR_EXTSELECTCLIPRGN, fields);
}

TEST(MetafilePlayer, ClipRegionInEachMode) {
  struct Case {
    uint32_t mode;
    Picture expected;
  };
  // The clip (0, 0)-(4, 3) combined with (2, 1)-(6, 4), then all painted.
  const std::vector<Case> cases = {
      {RGN_AND, {"......", "..rr..", "..rr..", "......"}},
      {RGN_OR, {"rrrr..", "rrrrrr", "rrrrrr", "..rrrr"}},
      {RGN_XOR, {"rrrr..", "rr..rr", "rr..rr", "..rrrr"}},
      {RGN_DIFF, {"rrrr..", "rr....", "rr....", "......"}},
      {RGN_COPY, {"......", "..rrrr", "..rrrr", "..rrrr"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    Emf e = RedBrush(6, 4, false);
    ClipRgn(e, RGN_COPY, {{0, 0, 4, 3}});
    ClipRgn(e, c.mode, {{2, 1, 6, 4}});
    Canvas canvas(6, 4);
    ASSERT_TRUE(canvas.Play(e.Rect(0, 0, 7, 5).Finish()));
    EXPECT_EQ(canvas.Picture(), c.expected);
  }
  // The empty record removes the clip; with no clip yet, a region combines
  // with the whole surface.
  Emf reset = RedBrush(6, 4, false);
  ClipRgn(reset, RGN_COPY, {{0, 0, 1, 1}});
  ClipRgn(reset, RGN_COPY, {});
  ClipRgn(reset, RGN_DIFF, {{1, 1, 5, 3}});
  Canvas canvas(6, 4);
  ASSERT_TRUE(canvas.Play(reset.Rect(0, 0, 7, 5).Finish()));
  EXPECT_EQ(canvas.Picture(), (Picture{"rrrrrr", "r....r", "r....r", "rrrrrr"}));
}

// The meta region stays when the clip region goes; exclusions and offsets
// work on the clip region; saving and restoring takes the clip along.
TEST(MetafilePlayer, MetaRegionExclusionsAndOffsets) {
  Emf e = RedBrush(8, 4, false);
  ClipRgn(e, RGN_COPY, {{0, 0, 6, 4}});
  e.Add(EMR_SETMETARGN, {});
  ClipRgn(e, RGN_COPY, {});                 // only the clip region goes
  e.Add(EMR_EXCLUDECLIPRECT, {1, 1, 3, 3});  // a clip region again: all but this
  e.Add(EMR_OFFSETCLIPRGN, {1, 0});          // moved right: the hole is at 2..3
  e.Add(EMR_SAVEDC, {});
  e.Add(EMR_INTERSECTCLIPRECT, {0, 0, 1, 1});
  e.Add(EMR_RESTOREDC, {uint32_t(-1)});
  Canvas canvas(8, 4);
  ASSERT_TRUE(canvas.Play(e.Rect(0, 0, 9, 5).Finish()));
  // The column at 0 is outside the moved clip region (it started at 0).
  EXPECT_EQ(canvas.Picture(), (Picture{".rrrrr..", ".r..rr..", ".r..rr..", ".rrrrr.."}));
}

TEST(MetafilePlayer, RegionRecordsFillFrameInvertAndPaint) {
  auto region = [](uint32_t type, std::vector<uint32_t> head, const std::vector<RECT>& boxes) {
    const std::vector<uint32_t> data = RgnData(boxes);
    std::vector<uint32_t> fields = {0, 0, 0, 0, static_cast<uint32_t>(4 * data.size())};
    fields.insert(fields.end(), head.begin(), head.end());
    fields.insert(fields.end(), data.begin(), data.end());
    return std::make_pair(type, fields);
  };
  Emf e(8, 6);
  e.Brush(1, kBlue);
  e.Brush(2, kRed).Select(2);
  const std::vector<RECT> two = {{0, 0, 4, 3}, {2, 3, 8, 6}};
  for (const auto& rec : {region(EMR_FILLRGN, {1}, two),                      // blue fill
                          region(EMR_FRAMERGN, {kStock | BLACK_BRUSH, 1, 1}, two),  // black frame
                          region(EMR_INVERTRGN, {}, {{0, 0, 1, 1}}),          // black back to white
                          region(EMR_PAINTRGN, {}, {{4, 4, 6, 5}})}) {        // the selected red brush
    e.Raw(rec.first, rec.second);
  }
  Canvas canvas(8, 6);
  ASSERT_TRUE(canvas.Play(e.Finish()));
  // The frame is what is left when the region is taken away from itself
  // moved a pixel each way: the corners inside the step are framed too.
  EXPECT_EQ(canvas.Picture(), (Picture{".###....", "#bb#....", "##b#....", "..#b####", "..#brrb#", "..######"}));
}

TEST(MetafilePlayer, ClipPathInTheFillMode) {
  Emf e = RedBrush(8, 6, false);
  // Two nested squares: in the alternate mode the inner one is a hole.
  e.Add(EMR_BEGINPATH, {});
  e.Add(EMR_POLYGON16, {0, 0, 0, 0, 4, 0x00000000, 0x00000007, 0x00060007, 0x00060000});
  e.Add(EMR_POLYGON16, {0, 0, 0, 0, 4, 0x00020002, 0x00020005, 0x00040005, 0x00040002});
  e.Add(EMR_ENDPATH, {}).Add(EMR_SELECTCLIPPATH, {RGN_COPY});
  Canvas canvas(8, 6);
  ASSERT_TRUE(canvas.Play(Emf(e).Rect(0, 0, 9, 7).Finish()));
  EXPECT_EQ(canvas.Picture(), (Picture{"rrrrrrr.", "rrrrrrr.", "rr...rr.", "rr...rr.", "rrrrrrr.", "rrrrrrr."}));
  // An open path clips nothing and is kept.
  Emf open = RedBrush(4, 2, false);
  open.Add(EMR_BEGINPATH, {}).Add(EMR_SELECTCLIPPATH, {RGN_COPY});
  Canvas all(4, 2);
  ASSERT_TRUE(all.Play(open.Rect(0, 0, 5, 3).Finish()));
  EXPECT_EQ(all.Picture(), (Picture{"....", "...."}));  // still in the path: nothing drawn
}

// A Windows metafile region object as the clip and as the filled region;
// every region the player makes is an object of the table, so the live
// count comes back and each creation can fail without a leak or a crash.
TEST(MetafilePlayer, WindowsMetafileRegionsAndTheObjectTable) {
  // The picture is the whole reference device, one unit a pixel: the
  // clip region (in device units) and the filled one (in logical units)
  // meet the same pixels.
  Wmf w(4);
  w.Add(META_SETMAPMODE, {MM_ANISOTROPIC}).Add(META_SETWINDOWEXT, {768, 1024});
  w.Add(META_CREATEBRUSHINDIRECT, {BS_SOLID, 0x00FF, 0, 0});  // 0: red
  // 1: the region of scans (0..2) x (1..5) and (2..4) x (0..2).
  w.Add(META_CREATEREGION, {0, 6, 0, 0, 0, 2, 2, 0, 0, 5, 4, 2, 0, 2, 1, 5, 2, 2, 2, 4, 0, 2, 2});
  w.Add(META_FILLREGION, {0, 1});                              // brush, then region
  w.Add(META_CREATEBRUSHINDIRECT, {BS_SOLID, 0, 0x00FF, 0});  // 2: blue
  w.Add(META_SELECTOBJECT, {1});                               // the region clips
  w.Add(META_CREATEPENINDIRECT, {PS_NULL, 0, 0, 0, 0}).Add(META_SELECTOBJECT, {3});
  w.Add(META_SELECTOBJECT, {2}).Add(META_RECTANGLE, {5, 7, 3, 0});  // a blue bottom row, cut
  const Bytes file = w.Finish();
  const METAFILEPICT picture = {MM_ANISOTROPIC, 27100, 20300, nullptr};
  auto corner = [](const Canvas& c) {
    Picture p;
    for (int y = 0; y < 4; ++y) p.push_back(c.Row(y).substr(0, 6));
    return p;
  };
  {
    Canvas canvas(1024, 768);
    const long before = QZGetLiveGdiObjectCount();
    ASSERT_TRUE(canvas.PlayWmf(file, &picture));
    EXPECT_EQ(corner(canvas), (Picture{".rrrr.", ".rrrr.", "rr....", "bb...."}));
    EXPECT_EQ(QZGetLiveGdiObjectCount(), before);
  }
  for (int skip = 0; skip < 8; ++skip) {
    SCOPED_TRACE(skip);
    Canvas failing(1024, 768);
    const long before = QZGetLiveGdiObjectCount();
    QZFailGdiObjectAfter(skip);
    failing.PlayWmf(file, &picture);
    QZFailGdiObjectAfter(-1);
    EXPECT_EQ(QZGetLiveGdiObjectCount(), before);
  }
  // The region object not made: nothing is filled with it, nothing clipped.
  Canvas failing(1024, 768);
  QZFailGdiObjectAfter(2);  // the metafile's handle first, then the red brush, then the region
  ASSERT_TRUE(failing.PlayWmf(file, &picture));
  QZFailGdiObjectAfter(-1);
  EXPECT_EQ(corner(failing), (Picture{"......", "......", "......", "bbbbbb"}));
}

// A Windows metafile region object that cannot be read still takes its
// place, and region records too short for their fields are passed over.
TEST(MetafilePlayer, UnreadableRegionObjectKeepsItsPlace) {
  Wmf w(3);
  w.Add(META_SETMAPMODE, {MM_ANISOTROPIC}).Add(META_SETWINDOWEXT, {2, 4});
  w.Add(META_CREATEREGION, {0, 6, 0, 0, 0, 5, 2, 0, 0, 4, 2, 2, 0});  // five scans announced, one cut
  w.Add(META_CREATEBRUSHINDIRECT, {BS_SOLID, 0x00FF, 0, 0});       // so this is place 1
  w.Add(META_CREATEPENINDIRECT, {PS_NULL, 0, 0, 0, 0});         // place 2
  w.Add(META_SELECTOBJECT, {0}).Add(META_SELECTOBJECT, {1}).Add(META_SELECTOBJECT, {2});
  w.Add(META_FILLREGION, {1, 0}).Add(META_FRAMEREGION, {1, 1, 1});  // a record too short
  w.Add(META_RECTANGLE, {3, 3, 0, 0});
  Canvas canvas(4, 2);
  const METAFILEPICT picture = {MM_ANISOTROPIC, 40, 20, nullptr};
  ASSERT_TRUE(canvas.PlayWmf(w.Finish(), &picture));
  EXPECT_EQ(canvas.Picture(), (Picture{"rr..", "rr.."}));
}

TEST(MetafilePlayer, StyledCosmeticPens) {
  struct Case {
    const char* name;
    std::vector<uint32_t> pen;  // EMR_CREATEPEN or EMR_EXTCREATEPEN fields after the index
    bool ext;
    int bkMode;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"dots, transparent", {PS_DOT, 1, 0, 0}, false, TRANSPARENT, "###...###..."},
      {"dots, opaque gaps", {PS_DOT, 1, 0, 0}, false, OPAQUE, "###bbb###bbb"},
      {"dash and dot", {PS_DASHDOT, 1, 0, 0}, false, TRANSPARENT, "#########..."},
      {"alternate", {0, 0, 0, 0, PS_COSMETIC | PS_ALTERNATE, 1, BS_SOLID, 0, 0, 0, 0}, true, OPAQUE,
       "#.#.#.#.#.#."},
      {"user style in units of 3", {0, 0, 0, 0, PS_COSMETIC | PS_USERSTYLE, 1, BS_SOLID, 0, 0, 2, 1, 2}, true, OPAQUE,
       "###......###"},
      {"wide pens ignore their dashes", {PS_DASH, 3, 0, 0}, false, TRANSPARENT, "############"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Emf e(13, 3);
    std::vector<uint32_t> fields = {1};
    fields.insert(fields.end(), c.pen.begin(), c.pen.end());
    e.Raw(c.ext ? EMR_EXTCREATEPEN : EMR_CREATEPEN, fields).Select(1);
    e.Add(EMR_SETBKCOLOR, {kBlue}).Add(EMR_SETBKMODE, {uint32_t(c.bkMode)});
    e.Add(EMR_MOVETOEX, {0, 1}).Add(EMR_LINETO, {12, 1});
    Canvas canvas(13, 3);
    ASSERT_TRUE(canvas.Play(e.Finish()));
    EXPECT_EQ(canvas.Row(1).substr(0, 12), c.expected);
  }
}

// A polyline in a cosmetic pen, its points moved down by `shift`, played
// into a picture of width x height.
Picture PlayPolyline(int width, int height, uint32_t style, int penWidth, const std::vector<int>& points, int shift) {
  Emf e(width, height);
  e.Pen(1, style, penWidth, 0).Select(1);
  std::vector<uint32_t> fields = {0, 0, 0, 0, static_cast<uint32_t>(points.size() / 2)};
  for (size_t i = 0; i + 1 < points.size(); i += 2)
    fields.push_back(uint16_t(points[i]) | uint32_t(uint16_t(points[i + 1] + shift)) << 16);
  e.Raw(EMR_POLYLINE16, fields);
  Canvas canvas(width, height);
  EXPECT_TRUE(canvas.Play(e.Finish()));
  return canvas.Picture();
}

// A dotted polyline keeps its dots' phase over a segment that lies wholly
// outside the picture: what shows of it is what a taller picture shows.
TEST(MetafilePlayer, DotsRunOnOutsideThePicture) {
  const std::vector<int> points = {0, -2, 4, -2, 4, 1, 12, 1};  // along above the picture, down, along
  const Picture cut = PlayPolyline(13, 3, PS_DOT, 1, points, 0), whole = PlayPolyline(13, 6, PS_DOT, 1, points, 3);
  EXPECT_EQ(whole[1].substr(0, 4), "###.");  // the segment the short picture does not show
  EXPECT_EQ(cut[0], whole[3]);
  EXPECT_EQ(cut[1], whole[4]);
  EXPECT_EQ(cut[1], "....##...###.");
}

// A dotted line far longer than the picture is cut to it before it is
// stepped: its dots keep the phase they have when the same line is drawn in
// short pieces, before, across and after the part that shows.
TEST(MetafilePlayer, DotsRunOnOverLinesCutToThePicture) {
  const int far = 30001;
  // The same polyline with its long flat segments drawn in pieces of 100
  // pixels.
  auto inPieces = [](const std::vector<int>& points) {
    std::vector<int> out = {points[0], points[1]};
    for (size_t i = 2; i + 1 < points.size(); i += 2) {
      const int x0 = points[i - 2], x1 = points[i], y = points[i + 1];
      if (y == points[i - 1])
        for (int x = x0 + (x1 > x0 ? 100 : -100); x1 > x0 ? x < x1 : x > x1; x += x1 > x0 ? 100 : -100)
          out.insert(out.end(), {x, y});
      out.insert(out.end(), {x1, y});
    }
    return out;
  };
  // Along above the picture and far past it, down, and back along its
  // second row.
  const std::vector<int> whole = {0, -2, far, -2, far, 1, 0, 1};
  const Picture cut = PlayPolyline(13, 3, PS_DOT, 1, whole, 0);
  EXPECT_NE(cut[1].find('#'), std::string::npos);
  EXPECT_EQ(cut, PlayPolyline(13, 3, PS_DOT, 1, inPieces(whole), 0));
  // A line wholly outside moves the dots on by its length too.
  const std::vector<int> outside = {0, -2, far, -2, 0, -2, 0, 1, 12, 1};
  EXPECT_EQ(PlayPolyline(13, 3, PS_DOT, 1, outside, 0), PlayPolyline(13, 3, PS_DOT, 1, inPieces(outside), 0));
}

// A wide line reaching far above and below the picture, round joins and
// ends and all, shows in it what a taller picture shows of it there.
TEST(MetafilePlayer, WideLinesPastThePictureShowTheirRows) {
  const std::vector<int> points = {1, -9, 7, 2, 3, 12, 14, 4, 10, -3};  // down, down, up across, up past the top
  const Picture cut = PlayPolyline(16, 6, PS_SOLID, 5, points, 0), whole = PlayPolyline(16, 30, PS_SOLID, 5, points, 12);
  ASSERT_EQ(cut.size(), 6u);
  for (int y = 0; y < 6; ++y) EXPECT_EQ(cut[y], whole[y + 12]) << "row " << y;
  EXPECT_NE(whole[10].find('#'), std::string::npos);  // the line does go on above the short picture
  EXPECT_NE(whole[20].find('#'), std::string::npos);  // and below it
}

// A 24 by 10 picture of a polyline in 32-bit points, drawn in the pen of
// the EMR_EXTCREATEPEN fields `pen`.
Picture PlayExtPenPolyline(const std::vector<uint32_t>& pen, const std::vector<int>& points) {
  Emf e(24, 10);
  e.Raw(EMR_EXTCREATEPEN, pen).Select(1);
  std::vector<uint32_t> fields = {0, 0, 0, 0, static_cast<uint32_t>(points.size() / 2)};
  for (int v : points) fields.push_back(static_cast<uint32_t>(v));
  e.Raw(EMR_POLYLINE, fields);
  Canvas canvas(24, 10);
  EXPECT_TRUE(canvas.Play(e.Finish()));
  return canvas.Picture();
}

// A wide dashed line far longer than the picture is dashed only where it
// can show, and shows there what a short line in the same dashes shows.
TEST(MetafilePlayer, WideDashesPastThePictureKeepTheirPhase) {
  auto play = [](const std::vector<int>& points) {
    return PlayExtPenPolyline({1, 0, 0, 0, 0, PS_GEOMETRIC | PS_DASH | PS_ENDCAP_FLAT | PS_JOIN_MITER, 3, BS_SOLID, 0,
                               0, 0},
                              points);
  };
  // Dashes of 9 and gaps of 3 from far off to the left (a whole number of
  // periods before x = -48), round a corner and far down.
  const int far = 48000000;
  const Picture cut = play({-far, 4, 20, 4, 20, far}), near = play({-48, 4, 20, 4, 20, 60});
  EXPECT_EQ(cut, near);
  EXPECT_NE(cut[4].find('#'), std::string::npos);
  EXPECT_NE(cut[4].find('.'), std::string::npos);
  EXPECT_NE(cut[9].find('#'), std::string::npos);
}

// A pen whose ends close its gaps draws its dashes as the solid pen draws
// the line, however much wider than its pattern it is: square ends always,
// round ones where the line is too large to outline and the notches their
// gaps leave are finer than cairo draws round ends.
TEST(MetafilePlayer, WideEndsCloseShortGaps) {
  auto play = [](uint32_t style, uint32_t ends, int width, const std::vector<int>& points) {
    std::vector<uint32_t> pen = {1, 0, 0, 0, 0, PS_GEOMETRIC | ends | style, static_cast<uint32_t>(width), BS_SOLID, 0,
                                 0};
    if (style == PS_USERSTYLE) pen.insert(pen.end(), {2, 2, 1});  // dashes of 2, gaps of 1
    else pen.push_back(0);
    return PlayExtPenPolyline(pen, points);
  };
  // Dashes of 2 and gaps of 1 along 11 pixels end with a dash.
  const std::vector<int> shortLine = {5, 4, 16, 4};
  const Picture dashed = play(PS_USERSTYLE, PS_ENDCAP_SQUARE, 7, shortLine);
  EXPECT_EQ(dashed, play(PS_SOLID, PS_ENDCAP_SQUARE, 7, shortLine));
  EXPECT_EQ(dashed[4], "..##################....");
  // A pen two million pixels wide whose edge crosses the picture between
  // its rows, on a line six million pixels long: two million dashes.
  const std::vector<int> wide = {-3000000, -999996, 3000000, -999996};
  for (uint32_t ends : {PS_ENDCAP_SQUARE, PS_ENDCAP_ROUND}) {
    const Picture far = play(PS_USERSTYLE, ends, 2000000, wide);
    EXPECT_EQ(far, play(PS_SOLID, ends, 2000000, wide)) << "ends " << ends;
    EXPECT_EQ(far[3], "########################") << "ends " << ends;
    EXPECT_EQ(far[4], "........................") << "ends " << ends;
  }
}

// A wide dashed arc of a circle far larger than the picture, with a million
// dashes along it, is dashed only where it can show. Where the picture
// meets its edge halfway along one of its straight steps, far from their
// corners, it shows what the solid pen shows when its ends close the gaps,
// and stripes across the line when they are flat; a pen two million pixels
// wide whose dashes close their gaps covers the picture.
TEST(MetafilePlayer, WideDashedArcFarLargerThanThePicture) {
  // A circle of radius 40 000 000 whose right-hand side runs down through
  // x = `right` - `width` .. `right` at y = 5; the arc sweeps 0.08192
  // radians anticlockwise from just below y = 5, so that y = 5 lies halfway
  // along the first of its 4 096 straight steps, 800 pixels long.
  auto play = [](uint32_t style, uint32_t ends, int32_t width, int32_t right) {
    std::vector<uint32_t> pen = {1, 0, 0, 0, 0, PS_GEOMETRIC | ends | style, static_cast<uint32_t>(width), BS_SOLID, 0,
                                 0};
    if (style == PS_USERSTYLE) pen.insert(pen.end(), {2, 2, 1});  // dashes of 2, gaps of 1
    else pen.push_back(0);
    const int32_t radius = 40000000, cx = right - width / 2 - radius, cy = 5;
    Emf e(24, 10);
    e.Raw(EMR_EXTCREATEPEN, pen).Select(1);
    auto u = [](int32_t v) { return static_cast<uint32_t>(v); };
    e.Raw(EMR_ARC, {u(cx - radius), u(cy - radius), u(cx + radius), u(cy + radius), u(cx + 1000000), u(cy + 10),
                    u(cx + 1000000), u(cy - 82094)});
    Canvas canvas(24, 10);
    EXPECT_TRUE(canvas.Play(e.Finish()));
    return canvas.Picture();
  };
  for (uint32_t ends : {PS_ENDCAP_SQUARE, PS_ENDCAP_ROUND}) {
    const Picture dashed = play(PS_USERSTYLE, ends, 200, 12);
    EXPECT_EQ(dashed, play(PS_SOLID, ends, 200, 12)) << "ends " << ends;
    EXPECT_EQ(dashed[5], "############............") << "ends " << ends;
    const Picture covered = play(PS_USERSTYLE, ends, 2000000, 1000012);
    EXPECT_EQ(covered, Picture(10, std::string(24, '#'))) << "ends " << ends;
  }
  const Picture flat = play(PS_USERSTYLE, PS_ENDCAP_FLAT, 200, 12);
  int on = 0;
  for (const std::string& row : flat) {
    EXPECT_TRUE(row == "############............" || row == "........................") << row;
    on += row[0] == '#';
  }
  EXPECT_GE(on, 5);
  EXPECT_LE(on, 8);
}

// Dashes too many to stroke one by one, and round-ended ones too costly to,
// are worked out pixel by pixel: each pixel whose centre lies in a dash, its
// ends or the join of a corner that a dash goes round, as a short line in
// the same dashes shows them.
TEST(MetafilePlayer, CountlessDashes) {
  // A pen two million pixels wide whose edge crosses the picture between
  // its rows, on a line six million pixels long: dashes of 2 and gaps of 1,
  // two million of them, from a whole number of periods left of x = 0.
  const Picture wide = PlayExtPenPolyline(
      {1, 0, 0, 0, 0, PS_GEOMETRIC | PS_ENDCAP_FLAT | PS_USERSTYLE, 2000000, BS_SOLID, 0, 0, 2, 2, 1},
      {-3000000, -999996, 3000000, -999996});
  const Picture stripes(4, "##.##.##.##.##.##.##.##.");
  EXPECT_EQ(Picture(wide.begin(), wide.begin() + 4), stripes);
  EXPECT_EQ(Picture(wide.begin() + 4, wide.end()), Picture(6, std::string(24, '.')));

  // Dashes and gaps of 1/8192 pixel, under a world transform that far
  // down, along a line 200 000 pixels long round a right angle: every pixel
  // centre lies at the start of a dash, so the line shows as the solid pen
  // draws it, its joins too.
  auto corner = [](uint32_t style, uint32_t joins) {
    const int32_t unit = 8192;
    std::vector<uint32_t> pen = {1, 0, 0, 0, 0, PS_GEOMETRIC | PS_ENDCAP_FLAT | joins | style,
                                 static_cast<uint32_t>(6 * unit), BS_SOLID, 0, 0};
    if (style == PS_USERSTYLE) pen.insert(pen.end(), {2, 1, 1});
    else pen.push_back(0);
    Emf e(24, 10);
    const uint32_t scale = FloatBits(1.0f / unit);
    e.Add(EMR_SETWORLDTRANSFORM, {scale, 0, 0, scale, 0, 0});
    e.Raw(EMR_EXTCREATEPEN, pen).Select(1);
    auto u = [](int32_t v) { return static_cast<uint32_t>(v); };
    e.Raw(EMR_POLYLINE, {0, 0, 0, 0, 3, u(-100000 * unit), u(4 * unit), u(12 * unit), u(4 * unit), u(12 * unit),
                         u(100000 * unit)});
    Canvas canvas(24, 10);
    EXPECT_TRUE(canvas.Play(e.Finish()));
    return canvas.Picture();
  };
  // Round ends a million pixels across close gaps of 2 000 pixels between
  // the rows the line covers: the thousand dashes in its reach of the
  // picture cover it as the solid pen does.
  auto roundEnds = [](uint32_t style, const std::vector<int>& points) {
    std::vector<uint32_t> pen = {1, 0, 0, 0, 0, PS_GEOMETRIC | PS_ENDCAP_ROUND | style, 2000000, BS_SOLID, 0, 0};
    if (style == PS_USERSTYLE) pen.insert(pen.end(), {2, 100, 2000});
    else pen.push_back(0);
    return PlayExtPenPolyline(pen, points);
  };
  const std::vector<int> level = {-3000000, -999996, 3000000, -999996};
  const Picture ends = roundEnds(PS_USERSTYLE, level);
  EXPECT_EQ(ends, roundEnds(PS_SOLID, level));
  EXPECT_EQ(ends[3], std::string(24, '#'));
  EXPECT_EQ(ends[4], std::string(24, '.'));
  // Six hundred such lines to and fro across the picture: tens of
  // thousands of dashes each wider than it, which cover it.
  std::vector<int> zigzag;
  for (int i = 0; i <= 600; ++i) zigzag.insert(zigzag.end(), {i % 2 ? 2000000 : -2000000, 5 + i % 3});
  EXPECT_EQ(roundEnds(PS_USERSTYLE, zigzag), Picture(10, std::string(24, '#')));

  const Picture miter = corner(PS_USERSTYLE, PS_JOIN_MITER), bevel = corner(PS_USERSTYLE, PS_JOIN_BEVEL);
  EXPECT_EQ(miter, corner(PS_SOLID, PS_JOIN_MITER));
  EXPECT_EQ(bevel, corner(PS_SOLID, PS_JOIN_BEVEL));
  EXPECT_NE(miter, bevel);
  // A round join lies between the two.
  const Picture round = corner(PS_USERSTYLE, PS_JOIN_ROUND);
  EXPECT_NE(round, bevel);
  EXPECT_NE(round, miter);
  for (size_t y = 0; y < round.size(); ++y)
    for (size_t x = 0; x < round[y].size(); ++x) {
      if (bevel[y][x] == '#') {
        EXPECT_EQ(round[y][x], '#') << x << "," << y;
      }
      if (round[y][x] == '#') {
        EXPECT_EQ(miter[y][x], '#') << x << "," << y;
      }
    }
}

// Geometric pens: flat ends stop at the line's ends, square ones reach half
// the width beyond, miter joins fill the corner's square.
TEST(MetafilePlayer, GeometricPenEndsAndJoins) {
  auto play = [](uint32_t style, std::vector<uint32_t> points) {
    Emf e(10, 8);
    e.Raw(EMR_EXTCREATEPEN, {1, 0, 0, 0, 0, PS_GEOMETRIC | style, 3, BS_SOLID, 0, 0, 0}).Select(1);
    std::vector<uint32_t> fields = {0, 0, 0, 0, static_cast<uint32_t>(points.size() / 2)};
    for (size_t i = 0; i < points.size(); i += 2) fields.push_back(points[i] | points[i + 1] << 16);
    e.Raw(EMR_POLYLINE16, fields);
    Canvas canvas(10, 8);
    EXPECT_TRUE(canvas.Play(e.Finish()));
    return canvas.Picture();
  };
  EXPECT_EQ(play(PS_ENDCAP_FLAT, {2, 3, 7, 3}),
            (Picture{"..........", "..........", "..#####...", "..#####...", "..#####...", "..........", "..........",
                     ".........."}));
  EXPECT_EQ(play(PS_ENDCAP_SQUARE, {2, 3, 7, 3}),
            (Picture{"..........", "..........", ".########.", ".########.", ".########.", "..........", "..........",
                     ".........."}));
  EXPECT_EQ(play(PS_ENDCAP_FLAT | PS_JOIN_MITER, {2, 7, 2, 2, 7, 2}),
            (Picture{"..........", ".######...", ".######...", ".######...", ".###......", ".###......", ".###......",
                     ".........."}));
}

}  // namespace
}  // namespace pxvtest::metafile
