// Filling, combining and blending.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "PillowJobs.h"
#include "QZCImageData.h"
#include "RandomPictures.h"
#include "TestSupport.h"

namespace {

using pxvtest::RandomPicture;
using pxvtest::RawRgb;
using pxvtest::SolidPicture;
using pxvtest::Rgb;
using Img = QZCImageData;

// ---------------------------------------------------------------------------
// Models: the operations written pixel by pixel through the accessors, column
// by column, straight from their definitions.

int ModelChannel(int mode, int a, int b) {
  // Divides by 255 with rounding and no division, for products of two channel values. For 128 *
  // 255 = 32640, u is 32768, adding u >> 8 = 128 gives 32896, and the last shift gives 128.
  auto d = [](int v) {
    const int u = v + 128;
    return (u + (u >> 8)) >> 8;
  };
  // The case numbers have to follow the order of QZCombineFunction, because the tests cast the
  // same integer to that enum for the library and pass it here unchanged.
  switch (mode) {
    case 0: return b;
    case 1: return a + b;
    case 2: return a - b;
    case 3: return a * b;
    // Adding 1 to b keeps the divisor above zero. With a 100 and b 0 the quotient is 25600 and is
    // capped at 255; with a 50 and b 255 it is 12800 / 256 = 50.
    case 4: return std::min(255, (a * 256) / (b + 1));
    case 5: return std::abs(a - b);
    case 6: return std::max(a, b);
    case 7: return std::min(a, b);
    case 8: return (a + b) >> 1;
    case 9: return a | b;
    case 10: return a & b;
    // Worked for a = b = 128: 127 * 127 = 16129, which d turns into 63, so the result is 192.
    case 11: return 255 - d((255 - a) * (255 - b));
    // Worked for a = b = 128: d(2 * 128 * 127) is 127, then d(128 * 255) is 128. Black and white
    // in a stay as they are whatever b holds.
    default: return d(a * (a + d(2 * b * (255 - a))));
  }
}

// Pixels are read and written one at a time, columns outside and rows inside. When dst and src are
// the same picture, later columns therefore read earlier results, and the loop order is part of
// what the model defines.
void ModelCombine(Img& dst, Img& src, int mode, int x, int y, int opacity, bool clamp, int divisor, int bias) {
  // Share of the old pixel, out of 256. 2.55 is held slightly below its decimal value, so opacity
  // 0 gives 254 and not 255, which leaves 2/256 for the new value. Opacity 50 gives 127.
  const int t = static_cast<int>((100 - opacity) * 2.55);
  // Cuts the region at the right edge of dst. A source 19 wide placed at x 5 on a picture 23 wide
  // leaves 23 - 5 = 18 columns.
  const long w = x + src.GetWidth() < dst.GetWidth() ? src.GetWidth() : dst.GetWidth() - x;
  const long h = y + src.GetHeight() < dst.GetHeight() ? src.GetHeight() : dst.GetHeight() - y;
  for (int i = 0; i < w; ++i)
    for (int j = 0; j < h; ++j) {
      const DWORD a = dst.GetColorFromPixel(x + i, y + j), b = src.GetColorFromPixel(i, j);
      int out[3];
      for (int k = 0; k < 3; ++k) {
        const int ak = (a >> (8 * k)) & 255, bk = (b >> (8 * k)) & 255;
        int c = ModelChannel(mode, ak, bk);
        // Integer division truncates towards zero and comes before the bias, so -3 with divisor 2
        // and bias 0 gives -1. With divisor 1 and bias 0 the step would change nothing.
        if (divisor != 1 || bias != 0) c = c / divisor + bias;
        // The value has to be back in 0..255 before opacity is applied, since the mix below weighs
        // two channel values. Clamping limits it; otherwise it wraps modulo 256, so 300 becomes 44
        // and -10 becomes 246.
        if (clamp) {
          c = std::max(0, std::min(255, c));
        } else {
          while (c < 0) c += 256;
          while (c > 255) c -= 256;
        }
        // The two weights add up to 256, so the mix cannot leave 0..255. At opacity 50, black
        // under white gives (255 * 129) >> 8 = 128.
        if (opacity != 100) c = (ak * t + c * (256 - t)) >> 8;
        out[k] = c;
      }
      // A 32 bit destination keeps its own top byte; at 16 and 24 bits that byte is passed as 0.
      // Indexed pictures cannot hold a free colour, so the result goes through the nearest palette
      // entry.
      if (dst.GetBitsPerPixel() > 8)
        dst.SetColorForPixel(x + i, y + j, Rgb(out[0], out[1], out[2], dst.GetBitsPerPixel() == 32 ? a >> 24 : 0));
      else
        dst.SetColorForPixel(x + i, y + j, dst.FindNearestPaletteColor(Rgb(out[0], out[1], out[2])));
    }
}

// Same cutting and column order as ModelCombine, so blending a picture onto itself also reads
// pixels that were already blended.
void ModelBlend(Img& dst, Img& src, int x, int y, int weight, DWORD key) {
  const long w = x + src.GetWidth() < dst.GetWidth() ? src.GetWidth() : dst.GetWidth() - x;
  const long h = y + src.GetHeight() < dst.GetHeight() ? src.GetHeight() : dst.GetHeight() - y;
  for (int i = 0; i < w; ++i)
    for (int j = 0; j < h; ++j) {
      const DWORD s = src.GetColorFromPixel(i, j), d = dst.GetColorFromPixel(x + i, y + j);
      // The key is compared with the destination pixel, not the source, and a match leaves that
      // pixel whole, alpha included. Only the exact value 0x01000000 turns the key off; for other
      // keys the top byte is ignored, so 0xFF000000 still means black.
      if (key != 0x01000000 && (d & 0xFFFFFF) == (key & 0xFFFFFF)) continue;
      // Weight 255 does not fully replace the destination: 200 over 10 gives (200 * 255 + 10) >> 8
      // = 199. Weight 0 returns the old value exactly.
      int out[3];
      for (int k = 0; k < 3; ++k)
        out[k] = ((((s >> (8 * k)) & 255) * weight) + (((d >> (8 * k)) & 255) * (256 - weight))) >> 8;
      // Unlike combining, a 32 bit destination takes its alpha from the source here, unweighted.
      if (dst.GetBitsPerPixel() > 8)
        dst.SetColorForPixel(x + i, y + j, Rgb(out[0], out[1], out[2], dst.GetBitsPerPixel() == 32 ? s >> 24 : 0));
      else
        dst.SetColorForPixel(x + i, y + j, dst.FindNearestPaletteColor(Rgb(out[0], out[1], out[2])));
    }
}

// Depths up to 8 go through a palette and the others hold colours directly; several tests branch
// on that limit.
const int kDepths[] = {1, 4, 8, 16, 24, 32};

// ---------------------------------------------------------------------------
// Fill.

TEST(Fill, RectanglesAreCutAtTheEdgesAndEmptyOnesRefused) {
  // ok is the expected return value, and it also decides whether any pixel may change.
  struct Case {
    int x, y, w, h;
    bool ok;
    const char* why;
  };
  const Case cases[] = {
      {0, 0, 0, 3, false, "width 0 is empty"},
      {0, 0, 3, 0, false, "height 0 is empty"},
      {6, 0, 1, 1, false, "x at the width leaves nothing"},
      {0, 4, 1, 1, false, "y at the height leaves nothing"},
      {7, 0, 1, 1, false, "x beyond the width"},
      {-1, 0, 2, 2, false, "negative x"},
      {0, 0, -1, 2, false, "negative width"},
      {4, 2, 100, 100, true, "cut at the right and bottom edges"},
      {1, 1, 0x7FFFFFFF, 0x7FFFFFFF, true, "huge sizes are cut, not overflowed"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    Img img = SolidPicture(6, 4, 24, Rgb(1, 2, 3));
    EXPECT_EQ(img.Fill(c.x, c.y, c.w, c.h, Rgb(200, 100, 50)), c.ok);
    for (int y = 0; y < 4; ++y)
      for (int x = 0; x < 6; ++x) {
        // Written as x - c.x < c.w because c.x + c.w would overflow an int for the 0x7FFFFFFF row.
        // For refused rows the whole picture must keep its first colour.
        const bool inside = c.ok && x >= c.x && y >= c.y && x - c.x < c.w && y - c.y < c.h;
        EXPECT_EQ(img.GetColorFromPixel(x, y), inside ? Rgb(200, 100, 50) : Rgb(1, 2, 3)) << x << "," << y;
      }
  }
}

TEST(Fill, RectRightAndBottomAreInside) {
  Img img = SolidPicture(8, 6, 32, Rgb(0, 0, 0));
  // Both corners belong to the rectangle, so its width is 4 - 2 + 1 = 3 and its height is 3 - 3 +
  // 1 = 1.
  tagRECT r{2, 3, 4, 3};
  EXPECT_TRUE(img.Fill(r, Rgb(9, 8, 7, 6)));
  int filled = 0;
  for (int y = 0; y < 6; ++y)
    for (int x = 0; x < 8; ++x)
      if (img.GetColorFromPixel(x, y) == Rgb(9, 8, 7, 6)) {
        // Position and count are both needed: the position checks catch a pixel outside row 3 or
        // columns 2 to 4, and the count of 3 catches one left out.
        ++filled;
        EXPECT_EQ(y, 3);
        EXPECT_TRUE(x >= 2 && x <= 4);
      }
  EXPECT_EQ(filled, 3);
  // By the same rule the width is 3 - 4 + 1 = 0. The left edge has to lie two past the right one
  // before it turns negative.
  tagRECT inverted{4, 3, 3, 3};  // width 0
  EXPECT_FALSE(img.Fill(inverted, Rgb(1, 1, 1)));
}

// A true result from Fill on an indexed picture does not prove that anything was written. It holds
// for colours missing from the table too, so the indices are read back.
TEST(Fill, IndexedPicturesNeedAnEntryEqualInAll32Bits) {
  Img img;
  ASSERT_TRUE(img.Create(5, 2, 8));  // grey ramp, reserved bytes 0
  EXPECT_TRUE(img.Fill(0, 0, 5, 2, Rgb(10, 20, 30)));  // not in the table: unchanged, still true
  EXPECT_TRUE(img.Fill(0, 0, 5, 2, Rgb(64, 64, 64, 1)));  // alpha against the reserved byte
  // Neither fill above may have touched the picture, so the indices still hold their starting 0.
  for (int x = 0; x < 5; ++x) EXPECT_EQ(img.GetIndexFromPixel(x, 1), 0);
  EXPECT_TRUE(img.Fill(1, 0, 2, 2, Rgb(64, 64, 64)));
  EXPECT_EQ(img.GetIndexFromPixel(1, 1), 64);
  EXPECT_EQ(img.GetIndexFromPixel(3, 1), 0);
  // Repeated entries: the first one is written.
  img.SetColorForIndex(200, Rgb(64, 64, 64));
  // Entries 64 and 200 now hold the same colour, and the lookup has to stop at the lower one.
  EXPECT_TRUE(img.Fill(0, 0, 1, 1, Rgb(64, 64, 64)));
  EXPECT_EQ(img.GetIndexFromPixel(0, 0), 64);
}

// Two 4 bit pixels share a byte. Pixel 1 is filled alone, so its neighbour in the same byte must
// keep its 5, and so must pixel 2 in the next byte.
TEST(Fill, FourBitIndexReplacesTheNibble) {
  Img img;
  ASSERT_TRUE(img.Create(4, 1, 4));
  for (int x = 0; x < 4; ++x) img.SetColorForPixel(x, 0, 5);
  EXPECT_TRUE(img.Fill(1, 0, 1, 1, img.GetColorFromIndex(2)));
  EXPECT_EQ(img.GetIndexFromPixel(0, 0), 5);
  EXPECT_EQ(img.GetIndexFromPixel(1, 0), 2);
  EXPECT_EQ(img.GetIndexFromPixel(2, 0), 5);
}

TEST(Fill, EveryDepthMatchesPixelByPixelWrites) {
  for (int bpp : kDepths) {
    SCOPED_TRACE(testing::Message() << bpp << " bit");
    Img img = RandomPicture(37, 9, bpp, 7u + bpp);
    Img model = img;
    // For indexed depths the colour must be in the table, since a missing colour leaves the
    // picture unchanged. Entry 1 of the picture's own palette meets that.
    const DWORD color = bpp <= 8 ? img.GetColorFromIndex(1) : Rgb(250, 3, 77, 130);
    // Covers columns 3 to 32 and rows 2 to 6. At 1 bit the run starts and ends inside a byte, and
    // at 4 bits on the second pixel of one byte and the first of another, so partial bytes are
    // tested at both ends.
    ASSERT_TRUE(img.Fill(3, 2, 30, 5, color));
    for (int x = 3; x < 33; ++x)
      for (int y = 2; y < 7; ++y) model.SetColorForPixel(x, y, color);
    EXPECT_TRUE(pxvtest::SameBlocks(img, model)) << pxvtest::FirstDifference(img, model);
  }
}

// ---------------------------------------------------------------------------
// Combine.

TEST(Combine, WorkedValues) {
  // a is the destination and b the source, which matters for subtract, divide and soft light. The
  // expected values are worked out by hand and do not depend on ModelCombine.
  struct Case {
    Img::QZCombineFunction mode;
    DWORD a, b;
    int opacity;
    bool clamp;
    int divisor, bias;
    DWORD expected;
    const char* why;
  };
  const Case cases[] = {
      {Img::QZCF_COPY, Rgb(1, 2, 3), Rgb(40, 50, 60), 100, true, 1, 0, Rgb(40, 50, 60), "copy"},
      {Img::QZCF_COPY, Rgb(0, 0, 0), Rgb(255, 255, 255), 0, true, 1, 0, Rgb(1, 1, 1), "opacity 0 still shows 2/256"},
      {Img::QZCF_COPY, Rgb(0, 0, 0), Rgb(255, 255, 255), 50, true, 1, 0, Rgb(128, 128, 128), "t 127: (255 x 129) >> 8"},
      {Img::QZCF_ADD, Rgb(200, 10, 0), Rgb(100, 20, 0), 100, false, 1, 0, Rgb(44, 30, 0), "200 + 100 wraps to 44"},
      {Img::QZCF_ADD, Rgb(200, 10, 0), Rgb(100, 20, 0), 100, true, 1, 0, Rgb(255, 30, 0), "clamped"},
      {Img::QZCF_SUBTRACT, Rgb(10, 100, 0), Rgb(20, 50, 0), 100, false, 1, 0, Rgb(246, 50, 0), "-10 wraps to 246"},
      {Img::QZCF_SUBTRACT, Rgb(10, 100, 0), Rgb(20, 50, 0), 100, true, 1, 0, Rgb(0, 50, 0), "clamped at 0"},
      {Img::QZCF_MULTIPLY, Rgb(255, 0, 2), Rgb(128, 9, 200), 100, true, 255, 0, Rgb(128, 0, 1), "divisor 255"},
      {Img::QZCF_MULTIPLY, Rgb(255, 2, 0), Rgb(128, 3, 0), 100, false, 1, 0, Rgb(128, 6, 0), "32640 wraps to 128"},
      {Img::QZCF_DIVIDE, Rgb(100, 200, 50), Rgb(0, 99, 255), 100, true, 1, 0, Rgb(255, 255, 50), "capped, 12800 div 256"},
      {Img::QZCF_DIFFERENCE, Rgb(10, 200, 7), Rgb(30, 20, 7), 100, true, 1, 0, Rgb(20, 180, 0), "abs"},
      {Img::QZCF_LIGHTEN, Rgb(10, 200, 7), Rgb(30, 20, 7), 100, true, 1, 0, Rgb(30, 200, 7), "max"},
      {Img::QZCF_DARKEN, Rgb(10, 200, 7), Rgb(30, 20, 7), 100, true, 1, 0, Rgb(10, 20, 7), "min"},
      {Img::QZCF_AVERAGE, Rgb(10, 201, 0), Rgb(31, 20, 255), 100, true, 1, 0, Rgb(20, 110, 127), "shifted sum"},
      {Img::QZCF_OR, Rgb(0x0F, 0xF0, 0x55), Rgb(0x30, 0x0F, 0xAA), 100, true, 1, 0, Rgb(0x3F, 0xFF, 0xFF), "or"},
      {Img::QZCF_AND, Rgb(0x0F, 0xF0, 0x55), Rgb(0x3C, 0x3F, 0xAA), 100, true, 1, 0, Rgb(0x0C, 0x30, 0), "and"},
      {Img::QZCF_SCREEN, Rgb(0, 255, 128), Rgb(0, 17, 128), 100, true, 1, 0, Rgb(0, 255, 192), "screen"},
      {Img::QZCF_SOFTLIGHT, Rgb(0, 255, 128), Rgb(200, 17, 128), 100, true, 1, 0, Rgb(0, 255, 128), "soft light"},
      {Img::QZCF_ADD, Rgb(100, 0, 0), Rgb(100, 0, 0), 100, true, 2, -10, Rgb(90, 0, 0), "divisor then bias"},
      {Img::QZCF_SUBTRACT, Rgb(0, 0, 0), Rgb(3, 0, 0), 100, false, 2, 0, Rgb(255, 0, 0), "-3 / 2 truncates to -1"},
      {Img::QZCF_ADD, Rgb(0, 0, 0), Rgb(0, 0, 0), 100, false, 1, -255, Rgb(1, 1, 1), "bias -255 wraps"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    // The pictures are uniform, so one pixel stands for the result. The last one, at 2,1, is read
    // because it is reached only if the full width and height were processed.
    Img a = SolidPicture(3, 2, 24, c.a), b = SolidPicture(3, 2, 24, c.b);
    ASSERT_TRUE(a.Combine(&b, c.mode, 0, 0, c.opacity, c.clamp, c.divisor, c.bias));
    EXPECT_EQ(a.GetColorFromPixel(2, 1), c.expected);
  }
}

TEST(Combine, RefusesBadArgumentsAndLeavesThePicture) {
  Img a = SolidPicture(4, 4, 24, Rgb(1, 2, 3)), b = SolidPicture(2, 2, 24, Rgb(9, 9, 9)), empty;
  // mode is a plain int so that values outside the enum, -1 and 13, can be passed through the
  // cast.
  struct Case {
    Img* source;
    int mode, x, y, opacity, divisor, bias;
    const char* why;
  };
  // Each row spoils one argument and keeps the rest valid, so a refusal can only come from the
  // argument named in why.
  const Case cases[] = {
      {&b, 1, 0, 0, 100, 0, 0, "divisor 0"},     {&b, 1, 0, 0, 100, 256, 0, "divisor 256"},
      {&b, 1, 0, 0, 100, 1, 256, "bias 256"},    {&b, 1, 0, 0, 100, 1, -256, "bias -256"},
      {&b, 1, 0, 0, 101, 1, 0, "opacity 101"},   {&b, 1, 0, 0, -1, 1, 0, "opacity -1"},
      {&b, 1, -1, 0, 100, 1, 0, "negative x"},   {&b, 1, 5, 0, 100, 1, 0, "x beyond the width"},
      {&b, 1, 4, 0, 100, 1, 0, "x at the width: empty region"},
      {&b, 13, 0, 0, 100, 1, 0, "mode 13"},      {&b, -1, 0, 0, 100, 1, 0, "mode -1"},
      {&empty, 1, 0, 0, 100, 1, 0, "empty source"}, {nullptr, 1, 0, 0, 100, 1, 0, "no source"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    EXPECT_FALSE(a.Combine(c.source, static_cast<Img::QZCombineFunction>(c.mode), c.x, c.y, c.opacity, true,
                           c.divisor, c.bias));
    // The picture is shared by the rows. An accepted add of 9 would change this pixel and also
    // show in the rows after it.
    EXPECT_EQ(a.GetColorFromPixel(0, 0), Rgb(1, 2, 3));
  }
  EXPECT_FALSE(empty.Combine(&b, Img::QZCF_ADD, 0, 0, 100, true, 1, 0));
}

TEST(Combine, MatchesThePixelByPixelModelAtEveryDepth) {
  struct Params {
    int opacity;
    bool clamp;
    int divisor, bias;
  };
  // The second row lets sums wrap. The third clamps after a negative bias with a partial opacity
  // (t 160). In the last one the bias of 255 pushes quotients of 1 or more past 255, so they wrap
  // before opacity 0 is applied.
  const Params params[] = {{100, true, 1, 0}, {100, false, 1, 0}, {37, true, 3, -20}, {0, false, 255, 255}};
  for (int bpp : kDepths) {
    // The second source depth mixes direct colours into palette pictures, which makes the nearest
    // entry search work on colours that are not in the table.
    for (int srcBpp : {bpp, 24}) {
      for (int mode = 0; mode <= 12; ++mode) {
        for (const Params& p : params) {
          SCOPED_TRACE(testing::Message() << bpp << " bit over " << srcBpp << ", mode " << mode << ", opacity "
                                          << p.opacity << ", divisor " << p.divisor << ", bias " << p.bias);
          // At 5,2 the 19 x 13 source sticks out of this 23 x 11 picture on the right and at the
          // bottom, leaving 18 x 9 pixels. Both cuts are thus tested in every round.
          Img a = RandomPicture(23, 11, bpp, 100u + bpp + mode, true);
          Img b = RandomPicture(19, 13, srcBpp, 200u + srcBpp + mode, true);
          Img model = a;
          ASSERT_TRUE(a.Combine(&b, static_cast<Img::QZCombineFunction>(mode), 5, 2, p.opacity, p.clamp, p.divisor,
                                p.bias));
          ModelCombine(model, b, mode, 5, 2, p.opacity, p.clamp, p.divisor, p.bias);
          ASSERT_TRUE(pxvtest::SameBlocks(a, model)) << pxvtest::FirstDifference(a, model);
        }
      }
    }
  }
}

// With an offset of 3 columns, destination column 6 reads source column 3, which was already
// rewritten. The library has to follow the column order of the model to match.
TEST(Combine, OntoItselfReadsWhatEarlierColumnsWrote) {
  for (int bpp : {8, 24, 32}) {
    SCOPED_TRACE(testing::Message() << bpp << " bit");
    Img a = RandomPicture(16, 12, bpp, 5u + bpp);
    Img model = a, source = a;
    ASSERT_TRUE(a.Combine(&a, Img::QZCF_ADD, 3, 2, 100, false, 1, 0));
    // Passing model as both arguments gives the model the same overlap. Mode 1 is the add used
    // above.
    ModelCombine(model, model, 1, 3, 2, 100, false, 1, 0);
    EXPECT_TRUE(pxvtest::SameBlocks(a, model)) << pxvtest::FirstDifference(a, model);
    // A separate copy of the source gives another picture: the order matters.
    Img fromCopy = source;
    ASSERT_TRUE(fromCopy.Combine(&source, Img::QZCF_ADD, 3, 2, 100, false, 1, 0));
    // Guards the test itself: if both pictures were equal, the overlap would not matter and the
    // comparison above would prove nothing about order.
    EXPECT_FALSE(pxvtest::SameBlocks(a, fromCopy));
  }
}

TEST(Combine, ThirtyTwoBitPicturesKeepTheirOwnAlpha) {
  // The alphas differ so that a kept 77 can be told from the source's 200 and from a clamped sum
  // of 255.
  Img a = SolidPicture(2, 2, 32, Rgb(10, 10, 10, 77)), b = SolidPicture(2, 2, 32, Rgb(5, 5, 5, 200));
  ASSERT_TRUE(a.Combine(&b, Img::QZCF_ADD, 0, 0, 100, true, 1, 0));
  EXPECT_EQ(a.GetColorFromPixel(1, 1), Rgb(15, 15, 15, 77));
}

// Two 256 x 256 pictures whose red channels hold every pair (a, b).
void AllPairs(Img& a, Img& b) {
  // A failed ASSERT inside a helper returns from the helper only, and the calling test goes on.
  ASSERT_TRUE(a.Create(256, 256, 24));
  ASSERT_TRUE(b.Create(256, 256, 24));
  for (int y = 0; y < 256; ++y)
    for (int x = 0; x < 256; ++x) {
      // Green holds the pair of red with the roles exchanged, and blue a different mix, so swapped
      // channels or swapped operands show up in modes that are not symmetric.
      a.SetColorForPixel(x, y, Rgb(x, y, (x * 7 + y) & 255));
      b.SetColorForPixel(x, y, Rgb(y, x, (x + 3 * y) & 255));
    }
}

TEST(CombinePeer, MatchesPillowImageChops) {
  const std::string python = pxvtest::PythonWithPil();
  PXV_REQUIRE_PILLOW(python);
  pxvtest::TempDir dir;
  pxvtest::PillowJobs jobs(dir);
  Img a, b;
  AllPairs(a, b);
  const std::string inA = jobs.Write(RawRgb(a)), inB = jobs.Write(RawRgb(b));
  struct Case {
    const char* chop;
    Img::QZCombineFunction mode;
    bool clamp;
    // 255 brings a product back to channel range, 255 * 255 / 255 = 255; the other operations need
    // no scaling.
    int divisor;
    int tolerance;  // Pillow's screen truncates where the library rounds
  };
  const Case cases[] = {
      {"add", Img::QZCF_ADD, true, 1, 0},           {"add_modulo", Img::QZCF_ADD, false, 1, 0},
      {"subtract", Img::QZCF_SUBTRACT, true, 1, 0}, {"subtract_modulo", Img::QZCF_SUBTRACT, false, 1, 0},
      {"difference", Img::QZCF_DIFFERENCE, true, 1, 0}, {"lighter", Img::QZCF_LIGHTEN, true, 1, 0},
      {"darker", Img::QZCF_DARKEN, true, 1, 0},     {"multiply", Img::QZCF_MULTIPLY, true, 255, 0},
      {"screen", Img::QZCF_SCREEN, true, 1, 1},
  };
  // Jobs are only queued here. The output files can be read after the single Run below, and
  // outputs[k] belongs to cases[k].
  std::vector<std::string> outputs;
  for (const Case& c : cases) outputs.push_back(jobs.Add(c.chop, "RGB", 256, 256, {inA, inB}));
  ASSERT_TRUE(jobs.Run(python));
  for (size_t k = 0; k < sizeof cases / sizeof cases[0]; ++k) {
    const Case& c = cases[k];
    SCOPED_TRACE(c.chop);
    // Combine writes into its own picture, so each case starts from a fresh copy of a.
    Img ours = a;
    ASSERT_TRUE(ours.Combine(&b, c.mode, 0, 0, 100, c.clamp, c.divisor, 0));
    std::vector<unsigned char> theirs;
    ASSERT_TRUE(pxvtest::ReadFile(outputs[k], theirs));
    const std::vector<unsigned char> mine = RawRgb(ours);
    // Must hold before the loop, which indexes theirs by the length of mine.
    ASSERT_EQ(theirs.size(), mine.size());
    // Limits the report to six differing bytes per operation; the count starts again for the next
    // one.
    size_t off = 0;
    for (size_t i = 0; i < mine.size(); ++i) {
      if (std::abs(mine[i] - theirs[i]) > c.tolerance) {
        ADD_FAILURE() << "byte " << i << ": ours " << int(mine[i]) << ", Pillow " << int(theirs[i]);
        if (++off > 5) break;
      }
    }
  }
}

// ---------------------------------------------------------------------------
// Blend.

TEST(Blend, KeyColourWeightAndAlpha) {
  struct Case {
    DWORD dst, src, key;
    int weight;
    DWORD expected;
    const char* why;
  };
  const Case cases[] = {
      {Rgb(0, 0, 0), Rgb(200, 100, 50), 0x00000000, 128, Rgb(0, 0, 0), "black key spares black pixels"},
      {Rgb(0, 0, 0), Rgb(200, 100, 50), 0xFF000000, 128, Rgb(0, 0, 0), "the key's top byte takes no part"},
      {Rgb(0, 0, 0), Rgb(200, 100, 50), 0x01000000, 128, Rgb(100, 50, 25), "0x01000000: no key"},
      {Rgb(10, 20, 30), Rgb(200, 100, 50), 0x01000000, 0, Rgb(10, 20, 30), "weight 0 keeps the picture"},
      {Rgb(10, 20, 30), Rgb(200, 100, 50), 0x01000000, 255, Rgb(199, 99, 49), "weight 255: (255 s + d) >> 8"},
      {Rgb(10, 20, 30), Rgb(200, 100, 50), Rgb(10, 20, 31), 255, Rgb(199, 99, 49), "a near key is no key"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    Img a = SolidPicture(3, 3, 24, c.dst), b = SolidPicture(3, 3, 24, c.src);
    ASSERT_TRUE(a.Blend(b, 0, 0, c.weight, c.key));
    EXPECT_EQ(a.GetColorFromPixel(1, 1), c.expected);
  }
  // With weight 0 the colours stay, yet the alpha changes from 40 to 250, because it is taken from
  // the source and not mixed.
  Img a = SolidPicture(2, 2, 32, Rgb(10, 20, 30, 40)), b = SolidPicture(2, 2, 32, Rgb(10, 20, 30, 250));
  ASSERT_TRUE(a.Blend(b, 0, 0, 0, 0x01000000));
  EXPECT_EQ(a.GetColorFromPixel(0, 0), Rgb(10, 20, 30, 250)) << "the source's alpha";
  // Weights run from 0 to 255, so a full replacement by 256 is refused.
  EXPECT_FALSE(a.Blend(b, 0, 0, 256, 0x01000000));
  EXPECT_FALSE(a.Blend(b, 0, 0, -1, 0x01000000));
  EXPECT_FALSE(a.Blend(b, 2, 0, 10, 0x01000000)) << "empty region";
  EXPECT_FALSE(a.Blend(b, 0, -1, 10, 0x01000000));
}

TEST(Blend, MatchesThePixelByPixelModelAtEveryDepth) {
  for (int bpp : kDepths) {
    for (DWORD key : {DWORD{0x01000000}, DWORD{0}}) {
      SCOPED_TRACE(testing::Message() << bpp << " bit, key " << key);
      // Placed at 2,1, the 31 x 9 source is cut to 27 x 6 on this 29 x 7 picture.
      Img a = RandomPicture(29, 7, bpp, 300u + bpp, true);
      Img b = RandomPicture(31, 9, 32, 400u + bpp);
      // Some pixels of the key colour.
      for (int x = 0; x < 29; x += 3) {
        // Row 1 is the first row of the blended region, so the black pixels from x 3 onwards are
        // really tested against the key.
        if (bpp > 8) a.SetColorForPixel(x, 1, DWORD{0});
      }
      // A palette need not contain black, so for indexed pictures the key is a colour the picture
      // does hold.
      const DWORD useKey = bpp <= 8 && key == 0 ? a.GetColorFromPixel(0, 1) : key;
      Img model = a;
      ASSERT_TRUE(a.Blend(b, 2, 1, 77, useKey));
      ModelBlend(model, b, 2, 1, 77, useKey);
      ASSERT_TRUE(pxvtest::SameBlocks(a, model)) << pxvtest::FirstDifference(a, model);
    }
  }
  // Blending a picture onto itself with an offset overlaps source and destination, so the result
  // depends on the column order, as in the Combine test above.
  Img self = RandomPicture(12, 10, 24, 9), model = self;
  ASSERT_TRUE(self.Blend(self, 2, 3, 100, 0x01000000));
  ModelBlend(model, model, 2, 3, 100, 0x01000000);
  EXPECT_TRUE(pxvtest::SameBlocks(self, model)) << pxvtest::FirstDifference(self, model);
}

}  // namespace
