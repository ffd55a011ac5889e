// The bitmap's storage, life cycle, copying, cropping, geometry and
// resolution, and the checked size helpers.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <vector>

#include "QZCImageData.h"
#include "TestSupport.h"
#include "base/Sizes.h"
#include "image/Rows.h"

namespace {

// The value of pixel (x, y) read straight from the packed rows, whatever the
// depth: bits x*bpp .. x*bpp+bpp-1 of the row, most significant bit first.
// Depends on no accessor of the class.
uint32_t RawPixel(QZCImageData& img, int x, int y) {
  const int bpp = img.GetBitsPerPixel();
  const unsigned char* row = img.GetBits() + int64_t{y} * img.GetBytesPerLine();
  uint32_t v = 0;
  // With x = 3 at 4 bits this reads bits 12 to 15, the low half of byte 1. At 24 bits the first
  // stored byte ends up highest, so results are meant for comparison with each other, not as
  // colours. Beyond 32 bits the leading bits would be shifted out.
  for (int i = 0; i < bpp; ++i) {
    const int64_t bit = int64_t{x} * bpp + i;
    v = (v << 1) | ((row[bit / 8] >> (7 - bit % 8)) & 1);
  }
  return v;
}

// A picture whose every byte, padding included, holds a pattern that differs
// from pixel to pixel and row to row.
QZCImageData Patterned(int width, int height, int bpp) {
  QZCImageData img;
  EXPECT_TRUE(img.Create(width, height, bpp));
  const long stride = img.GetBytesPerLine();
  // Rows of 8 bytes start with 17 and, in the second row, (8 * 151 + 17 + 29) & 0xFF = 230. When
  // the stride is 0 the loop body never runs, so there is no division by zero.
  for (long i = 0; i < stride * height; ++i)
    img.GetBits()[i] = static_cast<unsigned char>((i * 151 + 17 + i / stride * 29) & 0xFF);
  return img;
}

std::vector<unsigned char> HeaderBytes(QZCImageData& img) {
  // Depths without a known table answer -1, which must not reach the size below as a huge unsigned
  // number, hence the clamp to 0.
  const int n = QZCImageData::GetNumColorEntries(img.GetBitsPerPixel());
  // 40 bytes of header and the 4 spare bytes behind the table make 44. An 8-bit picture adds 256
  // entries of 4 bytes, 1068 in all.
  const size_t size = 44 + 4 * static_cast<size_t>(n > 0 ? n : 0);
  const unsigned char* p = reinterpret_cast<const unsigned char*>(img.GetBitmapInfo());
  return std::vector<unsigned char>(p, p + size);
}

std::vector<unsigned char> PixelBytes(QZCImageData& img) {
  const unsigned char* p = img.GetBits();
  // Padding is included. The image must be loaded, as an empty one has no bits and a size of -1.
  return std::vector<unsigned char>(p, p + img.GetImageSize());
}

void ExpectEmpty(QZCImageData& img) {
  EXPECT_FALSE(img.IsLoaded());
  EXPECT_EQ(img.GetBitmapInfo(), nullptr);
  EXPECT_EQ(img.GetBits(), nullptr);
}

// ---------------------------------------------------------------------------
// Create.

TEST(ImageDataCreate, LaysOutHeaderTableAndZeroedPixels) {
  struct Case {
    int width, height, bpp;
    // Rows are rounded up to 4 bytes: 3 pixels of 24 bits need 9 bytes and take 12, 33 pixels of 1
    // bit need 5 and take 8.
    long stride;
    // Depths without a known table store their entry count of -1 here, which reads as 0xFFFFFFFF
    // in the unsigned field. That is why the real number of entries is a separate field of the
    // case.
    DWORD clrUsed;
    int tableEntries;  // entries the header block holds
  };
  const Case cases[] = {
      {3, 2, 24, 12, 0, 0},     {10, 1, 1, 4, 2, 2},      {2, 2, 4, 4, 16, 16},
      {1, 1, 8, 4, 256, 256},   {5, 3, 16, 12, 0, 0},     {7, 2, 32, 28, 0, 0},
      {33, 2, 1, 8, 2, 2},      {2, 2, 2, 4, 0xFFFFFFFF, 0}, {3, 2, 33, 16, 0xFFFFFFFF, 0},
      {4, 1, 0, 0, 0xFFFFFFFF, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << "x" << c.bpp);
    QZCImageData img;
    ASSERT_TRUE(img.Create(c.width, c.height, c.bpp));
    ASSERT_TRUE(img.IsLoaded());
    const BITMAPINFOHEADER* h = img.GetBitmapInfoHeader();
    // The info block starts with its header, so both getters must give the same address.
    ASSERT_EQ(static_cast<void*>(img.GetBitmapInfo()), static_cast<const void*>(h));
    EXPECT_EQ(h->biSize, 40u);
    EXPECT_EQ(h->biWidth, c.width);
    // Create stores the height negated, which marks the rows as top-down.
    EXPECT_EQ(h->biHeight, -c.height);
    EXPECT_EQ(h->biPlanes, 1);
    EXPECT_EQ(h->biBitCount, c.bpp);
    EXPECT_EQ(h->biCompression, 0u);
    EXPECT_EQ(h->biSizeImage, 0u);
    EXPECT_EQ(h->biXPelsPerMeter, 0);
    EXPECT_EQ(h->biYPelsPerMeter, 0);
    EXPECT_EQ(h->biClrUsed, c.clrUsed);
    EXPECT_EQ(h->biClrImportant, 0u);
    EXPECT_EQ(img.GetBytesPerLine(), c.stride);
    EXPECT_EQ(img.GetImageSize(), c.stride * c.height);
    // The pixels are zero; reading the whole block also lets the sanitizer
    // build check that it is as large as the geometry says.
    const std::vector<unsigned char> pixels = PixelBytes(img);
    EXPECT_EQ(pixels, std::vector<unsigned char>(pixels.size(), 0));
    // The 4 spare bytes after the table are zeroed.
    const unsigned char* spare = reinterpret_cast<const unsigned char*>(h) + 40 + 4 * c.tableEntries;
    EXPECT_EQ(std::memcmp(spare, "\0\0\0\0", 4), 0);
  }
}

// The variant for callers that write every pixel: the same header and
// table as Create, the padding (from the byte holding the last pixel's bits)
// zeroed even in memory that held something else, and once the pixels are
// written the same block as Create and the same writes give.
TEST(ImageDataCreate, ToFillZeroesThePaddingOnly) {
  struct Case {
    int width, height, bpp;
  };
  // Widths are chosen for their row ends: 7 pixels of 4 bits and 13 of 1 bit end inside a byte, 8
  // pixels of 8 bits leave no padding, and width 0 has no bytes at all.
  const Case cases[] = {{3, 5, 24}, {37, 4, 8}, {7, 3, 4}, {13, 3, 1}, {5, 2, 16}, {7, 2, 32}, {8, 3, 8}, {0, 3, 8}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << "x" << c.bpp);
    QZCImageData zeroed;
    ASSERT_TRUE(zeroed.Create(c.width, c.height, c.bpp));
    // Stands between the two creations so that the block for the second picture can come from
    // memory holding 0xA5 rather than zeros. Otherwise padding that nobody cleared could pass as
    // zero by chance.
    pxvtest::DirtyFreedMemory(static_cast<size_t>(zeroed.GetImageSize()), 0xA5);
    QZCImageData filled;
    ASSERT_TRUE(QZCImageBlocks::CreateToFill(filled, c.width, c.height, c.bpp));
    EXPECT_EQ(HeaderBytes(filled), HeaderBytes(zeroed));
    ASSERT_EQ(filled.GetImageSize(), zeroed.GetImageSize());
    const long stride = filled.GetBytesPerLine();
    // The division drops a partly used byte. For 7 pixels of 4 bits it gives 28 / 8 = 3, so byte 3
    // is not written below and the final comparison needs it to be zero from CreateToFill.
    const long used = c.width * c.bpp / 8;  // whole bytes of pixels
    for (int y = 0; y < c.height; ++y)
      for (long i = 0; i < used; ++i)
        filled.GetBits()[y * stride + i] = zeroed.GetBits()[y * stride + i] = static_cast<unsigned char>(y * 31 + i * 7 + 1);
    EXPECT_EQ(PixelBytes(filled), PixelBytes(zeroed));
  }
  QZCImageData refused;
  // The image starts out loaded, so finding it empty afterwards shows that a refused call also
  // releases the earlier picture.
  ASSERT_TRUE(refused.Create(2, 2, 8));
  pxvtest::DebugCapture capture;
  EXPECT_FALSE(QZCImageBlocks::CreateToFill(refused, -1, 2, 8));
  ExpectEmpty(refused);
}

TEST(ImageDataCreate, FillsGreyTables) {
  struct Case {
    int bpp;
    std::vector<int> greys;  // the first entries
    int last;
  };
  // The ramp is 255 * i at 1 bit, 16 * i at 4 bits and i at 8 bits. At 4 bits the brightest entry
  // is therefore 15 * 16 = 240 and not full white.
  const Case cases[] = {
      {1, {0, 255}, 255},
      {4, {0, 16, 32, 48}, 240},
      {8, {0, 1, 2, 3}, 255},
  };
  for (const Case& c : cases) {
    QZCImageData img;
    ASSERT_TRUE(img.Create(2, 2, c.bpp));
    const RGBQUAD* t = img.GetColorTable();
    const int n = img.GetNumColorEntries();
    for (size_t i = 0; i < c.greys.size(); ++i) {
      EXPECT_EQ(t[i].rgbBlue, c.greys[i]) << c.bpp << " bit, entry " << i;
      EXPECT_EQ(t[i].rgbGreen, c.greys[i]);
      EXPECT_EQ(t[i].rgbRed, c.greys[i]);
      EXPECT_EQ(t[i].rgbReserved, 0);
    }
    EXPECT_EQ(t[n - 1].rgbRed, c.last);
  }
}

TEST(ImageDataCreate, RefusesNegativeAndOversizedPicturesLeavingTheImageEmpty) {
  struct Case {
    int width, height, bpp;
  };
  // Sizes must be computed in 64 bits before they are checked. In 32 bits, 65536 x 65536 bytes
  // would come out as 0 and look like a picture without pixels, which Create accepts.
  const Case cases[] = {
      {5, -1, 24},          {-1, 5, 8},          {-10, -2, 24},  // negative sizes
      {65536, 65536, 8},    // 2^32 bytes: wraps to 0 in 32 bits
      {32768, 32769, 32},   // 2^32 + 2^17 bytes: wraps to 128 KB in 32 bits
      {16384, 32768, 32},   // exactly 2^31 bytes, one above the limit
      {INT_MAX, 1, 32},     // width x depth beyond 32 bits
      {1, INT_MAX, 8},      {INT_MAX, INT_MAX, 1},
      {1, 1, -1},           {1, 1, 65536},       // depths the 16-bit field cannot hold
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << "x" << c.bpp);
    QZCImageData img;
    // Loading a picture first lets the test see that a refused Create drops it instead of keeping
    // it.
    ASSERT_TRUE(img.Create(4, 4, 8));
    pxvtest::DebugCapture capture;
    EXPECT_FALSE(img.Create(c.width, c.height, c.bpp));
    ExpectEmpty(img);
    EXPECT_EQ(capture.All(), "");  // the failure carries no text
  }
}

TEST(ImageDataCreate, PicturesWithoutPixelsAreLoaded) {
  QZCImageData img;
  ASSERT_TRUE(img.Create(0, 5, 8));
  EXPECT_TRUE(img.IsLoaded());
  EXPECT_EQ(img.GetWidth(), 0);
  EXPECT_EQ(img.GetBytesPerLine(), 0);
  EXPECT_EQ(img.GetImageSize(), 0);
  // Create may be called on a loaded image without deleting it first; the new picture takes the
  // place of the old.
  ASSERT_TRUE(img.Create(5, 0, 24));
  EXPECT_TRUE(img.IsLoaded());
  EXPECT_EQ(img.GetHeight(), 0);
  // A picture without pixels counts as loaded until it is deleted; only then do its pointers
  // become null.
  img.DeleteObject();
  ExpectEmpty(img);
}

// ---------------------------------------------------------------------------
// Deep copy.

QZCImageData Decorated() {
  // The base picture for the copy and crop tests: each value changed below differs from what
  // Create gives, so a test can tell whether it was carried over or reset.
  QZCImageData img = Patterned(5, 3, 8);
  // The ramp would give 7 here, so 99 tells a copied entry from a rebuilt one.
  img.GetColorTable()[7].rgbRed = 99;
  // The table has entries 0 to 255, so index 256 addresses the four spare bytes that end the
  // header block. This holds only at 8 bits.
  img.GetColorTable()[256].rgbGreen = 42;  // the spare bytes travel too
  // With 5 used entries Copy takes entries 0 to 4 and leaves entry 7 behind. Tests that expect the
  // changed entry 7 after Copy or Crop set the count back to 0 first.
  img.GetBitmapInfoHeader()->biClrUsed = 5;
  img.GetBitmapInfoHeader()->biXPelsPerMeter = 3937;
  img.GetBitmapInfoHeader()->biYPelsPerMeter = 2000;
  return img;
}

TEST(ImageDataCopying, CopyConstructorAndAssignmentAreDeep) {
  QZCImageData source = Decorated();
  source.GetBitmapInfoHeader()->biHeight = 3;  // a bottom-up header keeps its sign
  QZCImageData constructed(source);
  QZCImageData assigned;
  // The target already holds a picture of another size and depth, so the assignment has to replace
  // its blocks and not merely fill them.
  ASSERT_TRUE(assigned.Create(9, 9, 24));
  assigned = source;
  for (QZCImageData* copy : {&constructed, &assigned}) {
    ASSERT_TRUE(copy->IsLoaded());
    EXPECT_NE(copy->GetBits(), source.GetBits());
    EXPECT_NE(copy->GetBitmapInfo(), source.GetBitmapInfo());
    EXPECT_EQ(HeaderBytes(*copy), HeaderBytes(source));
    EXPECT_EQ(PixelBytes(*copy), PixelBytes(source));
  }
  // Equal bytes alone would not rule out shared storage; changing the source afterwards must leave
  // the copy as it was.
  source.GetBits()[0] ^= 0xFF;
  EXPECT_NE(constructed.GetBits()[0], source.GetBits()[0]);
}

TEST(ImageDataCopying, EmptySourceAndSelfAssignmentKeepThePicture) {
  QZCImageData empty;
  // Constructing from an empty image gives an empty one, whereas assigning an empty image below
  // leaves the target's picture in place.
  QZCImageData fromEmpty(empty);
  ExpectEmpty(fromEmpty);

  QZCImageData target = Decorated();
  const std::vector<unsigned char> header = HeaderBytes(target), pixels = PixelBytes(target);
  target = empty;
  EXPECT_EQ(HeaderBytes(target), header);
  EXPECT_EQ(PixelBytes(target), pixels);

  QZCImageData& alias = target;
  // Source and target are one object here. An assignment that released its blocks before reading
  // the source would lose the picture.
  target = alias;
  EXPECT_EQ(HeaderBytes(target), header);
  EXPECT_EQ(PixelBytes(target), pixels);
}

// ---------------------------------------------------------------------------
// Copy and Crop.

// Every pixel of dst is the pixel of src at (x + i, y + r), at every depth,
// and the padding after the last pixel of each row is zero.
void ExpectRectangle(QZCImageData& dst, QZCImageData& src, int x, int y, int w, int h) {
  // A failed ASSERT leaves only this helper, not the calling test. RawPixel reads the bits without
  // the class's pixel accessors, so depths such as 2 and 12 can be checked too.
  ASSERT_TRUE(dst.IsLoaded());
  ASSERT_EQ(dst.GetWidth(), w);
  ASSERT_EQ(dst.GetHeight(), h);
  ASSERT_EQ(dst.GetBitsPerPixel(), src.GetBitsPerPixel());
  const int bpp = dst.GetBitsPerPixel();
  for (int r = 0; r < h; ++r) {
    for (int i = 0; i < w; ++i)
      ASSERT_EQ(RawPixel(dst, i, r), RawPixel(src, x + i, y + r)) << "pixel " << i << ", row " << r;
    const unsigned char* row = dst.GetBits() + int64_t{r} * dst.GetBytesPerLine();
    // Starts at the first bit after the last pixel: for 5 pixels of 1 bit that covers bits 5 to
    // 31. Stray neighbours from the source row would show up here.
    for (int64_t bit = int64_t{w} * bpp; bit < dst.GetBytesPerLine() * 8; ++bit)
      ASSERT_EQ((row[bit / 8] >> (7 - bit % 8)) & 1, 0) << "padding bit " << bit << ", row " << r;
  }
}

TEST(ImageDataCopy, CopiesTheExactRectangleAtEveryDepth) {
  // x values inside a byte for 1, 2 and 4 bits are the interesting ones: the
  // rows must be shifted, not copied from the byte that holds the pixel.
  struct Rect {
    int x, y, w, h;
  };
  // Several rectangles end exactly at the right edge, such as 7 + 30 = 37, and {36, 3, 1, 1} is
  // the very last pixel. Zero width and zero height are valid and give loaded pictures without
  // pixels.
  const Rect rects[] = {{0, 0, 37, 4}, {3, 0, 5, 4}, {3, 1, 9, 2}, {1, 2, 1, 1},  {7, 0, 30, 3},
                        {8, 1, 24, 3}, {13, 0, 0, 4}, {36, 3, 1, 1}, {5, 0, 32, 4}, {2, 1, 35, 0}};
  // Depths 2 and 12 have no table and an entry count of -1, yet they must copy. At 12 bits an odd
  // x also starts in the middle of a byte: x = 3 is bit 36, four bits into byte 4.
  for (int bpp : {1, 2, 4, 8, 12, 16, 24, 32}) {
    QZCImageData src = Patterned(37, 4, bpp);
    for (const Rect& r : rects) {
      SCOPED_TRACE(testing::Message() << bpp << " bit, rect " << r.x << "," << r.y << " " << r.w << "x" << r.h);
      QZCImageData dst;
      ASSERT_TRUE(dst.Copy(src, r.x, r.y, r.w, r.h));
      ExpectRectangle(dst, src, r.x, r.y, r.w, r.h);
    }
  }
}

TEST(ImageDataCopy, OneBitAtXThreeStartsWithPixelThree) {
  QZCImageData src;
  ASSERT_TRUE(src.Create(16, 1, 1));
  // 0x1F is 00011111. Moved left by 3 so that pixel 3 comes first, it becomes 11111000, the 0xF8
  // expected below; copying the byte unshifted would give 0x1F.
  src.GetBits()[0] = 0x1F;  // pixels 3..7 set, 0..2 clear
  QZCImageData dst;
  ASSERT_TRUE(dst.Copy(src, 3, 0, 5, 1));
  EXPECT_EQ(dst.GetBits()[0], 0xF8);
}

TEST(ImageDataCopy, TakesTheTableButAFreshHeader) {
  QZCImageData src = Decorated();  // biClrUsed 5, resolution set, entry 7 changed
  // A used count of 0 stands for the full table, so all 256 entries are copied and entry 7 arrives
  // with its 99.
  src.GetBitmapInfoHeader()->biClrUsed = 0;
  QZCImageData dst;
  ASSERT_TRUE(dst.Copy(src, 1, 1, 3, 2));
  EXPECT_EQ(dst.GetBitmapInfoHeader()->biClrUsed, 256u);
  EXPECT_EQ(dst.GetBitmapInfoHeader()->biXPelsPerMeter, 0);
  EXPECT_EQ(dst.GetColorTable()[7].rgbRed, 99);

  // Only the entries in use are copied; the rest keep the grey ramp.
  src.GetBitmapInfoHeader()->biClrUsed = 5;
  src.GetColorTable()[3].rgbBlue = 77;
  // The target still holds 99 in entry 7 from the copy before. Finding 7 there afterwards shows
  // that the table was built anew and not just overwritten in its first five entries.
  ASSERT_TRUE(dst.Copy(src, 0, 0, 2, 2));
  EXPECT_EQ(dst.GetColorTable()[3].rgbBlue, 77);
  EXPECT_EQ(dst.GetColorTable()[7].rgbRed, 7);
}

TEST(ImageDataCopy, RefusedArgumentsLeaveTheTargetUntouched) {
  struct Case {
    int x, y, w, h;
  };
  // In the cases with INT_MAX and an offset or size of 1, the sum does not fit an int. If it
  // wrapped to a negative number, it would pass a plain comparison with the source size.
  const Case cases[] = {
      {1, 0, 7, 1},  // x + width one past the source width
      {0, 1, 1, 5},  // y + height one past
      {-1, 0, 1, 1}, {0, -1, 1, 1}, {0, 0, -1, 1}, {0, 0, 1, -1},
      {INT_MAX, 0, 1, 1}, {0, INT_MAX, 1, 1}, {1, 0, INT_MAX, 1}, {0, 1, 1, INT_MAX},
  };
  QZCImageData src = Patterned(7, 5, 24);
  QZCImageData empty;
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.x << "," << c.y << " " << c.w << "x" << c.h);
    QZCImageData dst = Patterned(2, 2, 8);
    const std::vector<unsigned char> pixels = PixelBytes(dst);
    EXPECT_FALSE(dst.Copy(src, c.x, c.y, c.w, c.h));
    EXPECT_EQ(dst.GetWidth(), 2);
    EXPECT_EQ(PixelBytes(dst), pixels);
    // The same numbers also lie outside the 2 x 2 target, so cropping it must be refused as well.
    EXPECT_FALSE(dst.Crop(c.x, c.y, c.w, c.h));
  }
  QZCImageData dst = Patterned(2, 2, 8);
  // An empty source is refused even for a rectangle of no size, and the target keeps its picture.
  EXPECT_FALSE(dst.Copy(empty, 0, 0, 0, 0));
  EXPECT_TRUE(dst.IsLoaded());
}

TEST(ImageDataCopy, RectFormsAreInclusive) {
  QZCImageData src = Patterned(7, 5, 4);
  QZCImageData dst;
  // Left 1, top 2, right 3, bottom 4. Right and bottom belong to the rectangle, so it is 3 - 1 + 1
  // = 3 wide and 4 - 2 + 1 = 3 high, unlike the usual Windows reading, which leaves them out.
  RECT rect = {1, 2, 3, 4};
  ASSERT_TRUE(dst.Copy(src, rect));
  ExpectRectangle(dst, src, 1, 2, 3, 3);

  QZCImageData cropped = src;
  ASSERT_TRUE(cropped.Crop(rect));
  ExpectRectangle(cropped, src, 1, 2, 3, 3);

  // INT_MAX - (-2) + 1 is INT_MAX + 3, so the width must be worked out in a wider type before it
  // is judged.
  RECT overflowing = {-2, 0, INT_MAX, 0};  // the width does not fit an int
  EXPECT_FALSE(dst.Copy(src, overflowing));
  EXPECT_FALSE(cropped.Crop(overflowing));
  EXPECT_EQ(cropped.GetWidth(), 3);
}

TEST(ImageDataCopy, FromItselfWorksLikeCrop) {
  QZCImageData img = Decorated();
  img.GetBitmapInfoHeader()->biClrUsed = 0;
  // The picture is about to be overwritten by its own part, so the original is kept for
  // comparison.
  QZCImageData reference(img);
  // Source and target are the same object: table and pixels have to be read before the old blocks
  // are given up.
  ASSERT_TRUE(img.Copy(img, 1, 1, 3, 2));
  ExpectRectangle(img, reference, 1, 1, 3, 2);
  EXPECT_EQ(img.GetColorTable()[7].rgbRed, 99);

  const std::vector<unsigned char> pixels = PixelBytes(img);
  // The image is now 3 wide, so x = 1 with width 3 reaches column 4 and is refused.
  EXPECT_FALSE(img.Copy(img, 1, 0, 3, 2));  // one past the width
  EXPECT_EQ(PixelBytes(img), pixels);
}

TEST(ImageDataCrop, KeepsTheTableAndResetsTheHeader) {
  QZCImageData img = Decorated();
  // Without this only the first five entries would be in use, and the check of entry 7 below could
  // not expect 99.
  img.GetBitmapInfoHeader()->biClrUsed = 0;
  QZCImageData reference(img);
  ASSERT_TRUE(img.Crop(2, 1, 3, 2));
  ExpectRectangle(img, reference, 2, 1, 3, 2);
  EXPECT_EQ(img.GetColorTable()[7].rgbRed, 99);
  EXPECT_EQ(img.GetBitmapInfoHeader()->biXPelsPerMeter, 0);
  EXPECT_EQ(img.GetBitmapInfoHeader()->biYPelsPerMeter, 0);
  EXPECT_EQ(img.GetBitmapInfoHeader()->biClrUsed, 256u);
  // The reset is also seen through GetResolution, which works from the header's fields.
  EXPECT_EQ(img.GetResolution(QZRM_METER).x, 0.0);
}

TEST(ImageDataCrop, OneBitAtAnOddXIsShifted) {
  QZCImageData img = Patterned(21, 3, 1);
  QZCImageData reference(img);
  // The 11 pixels are bits 5 to 15 of each source row. They must move left by 5 bits, leaving 21
  // zero bits up to the end of the 4-byte row.
  ASSERT_TRUE(img.Crop(5, 1, 11, 2));
  ExpectRectangle(img, reference, 5, 1, 11, 2);
}

TEST(ImageDataCrop, RefusalsChangeNothing) {
  QZCImageData img = Patterned(6, 4, 24);
  const std::vector<unsigned char> pixels = PixelBytes(img);
  EXPECT_FALSE(img.Crop(0, 0, 7, 1));
  EXPECT_FALSE(img.Crop(0, 0, 1, 5));
  // Offset and width each fit the 6 columns, but 5 + 2 = 7 does not; the sum is what counts.
  EXPECT_FALSE(img.Crop(5, 0, 2, 1));
  EXPECT_FALSE(img.Crop(0, 0, -1, 1));
  EXPECT_EQ(PixelBytes(img), pixels);
  QZCImageData empty;
  // A rectangle of no size does not make an empty image croppable.
  EXPECT_FALSE(empty.Crop(0, 0, 0, 0));
  ExpectEmpty(empty);
}

// ---------------------------------------------------------------------------
// Geometry.

TEST(ImageDataGeometry, AnswersEveryQueryForEveryDepth) {
  struct Case {
    int bpp;
    long bytesPerLine;  // for width 5
    int entries, planes, depth;
  };
  // An entry count of 0 means a known depth without a table, -1 a depth the class does not know.
  // Row sizes are still computed for unknown depths: 5 pixels of 33 bits need 21 bytes and take
  // 24.
  const Case cases[] = {
      {1, 4, 2, 1, 1},    {4, 4, 16, 1, 4},    {8, 8, 256, 1, 8},  {16, 12, 0, 2, 8},
      {24, 16, 0, 3, 8},  {32, 20, 0, 4, 8},   {2, 4, -1, -1, -1}, {0, 0, -1, -1, -1},
      {33, 24, -1, -1, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.bpp << " bit");
    QZCImageData img;
    ASSERT_TRUE(img.Create(5, 3, c.bpp));
    EXPECT_EQ(img.GetWidth(), 5);
    EXPECT_EQ(img.GetHeight(), 3);
    EXPECT_EQ(img.GetBitsPerPixel(), c.bpp);
    EXPECT_EQ(img.GetBytesPerLine(), c.bytesPerLine);
    EXPECT_EQ(img.GetImageSize(), c.bytesPerLine * 3);
    EXPECT_EQ(img.GetNumColorEntries(), c.entries);
    EXPECT_EQ(img.GetPlanes(), c.planes);
    // GetPlanes and GetBytesPerPixel agree at each depth here. Pixels of 1 and 4 bits count as one
    // byte, and GetDepth keeps their real number of bits.
    EXPECT_EQ(img.GetBytesPerPixel(), c.planes);
    EXPECT_EQ(img.GetDepth(), c.depth);
    EXPECT_EQ(QZCImageData::GetBytesPerLine(5, c.bpp), c.bytesPerLine);
    // The static forms need no image and must agree with what a created one reports.
    EXPECT_EQ(QZCImageData::GetImageSize(5, 3, c.bpp), c.bytesPerLine * 3);
    EXPECT_EQ(QZCImageData::GetNumColorEntries(c.bpp), c.entries);
  }
}

TEST(ImageDataGeometry, EmptyImageAnswersMinusOne) {
  QZCImageData img;
  // -1 sets an empty image apart from a loaded one of width 0, which answers 0.
  EXPECT_EQ(img.GetWidth(), -1);
  EXPECT_EQ(img.GetHeight(), -1);
  EXPECT_EQ(img.GetBitsPerPixel(), -1);
  EXPECT_EQ(img.GetBytesPerLine(), -1);
  EXPECT_EQ(img.GetImageSize(), -1);
  EXPECT_EQ(img.GetNumColorEntries(), -1);
  EXPECT_EQ(img.GetPlanes(), -1);
  EXPECT_EQ(img.GetBytesPerPixel(), -1);
  EXPECT_EQ(img.GetDepth(), -1);
  EXPECT_EQ(img.GetBitmapInfoHeader(), nullptr);
}

TEST(ImageDataGeometry, HeightIsTheMagnitudeOfTheStoredHeight) {
  QZCImageData img;
  ASSERT_TRUE(img.Create(2, 5, 8));
  EXPECT_EQ(img.GetBitmapInfoHeader()->biHeight, -5);
  EXPECT_EQ(img.GetHeight(), 5);
  // Only the sign in the header changes; GetHeight must not pass it on, or loops over the rows
  // would get a negative count.
  img.GetBitmapInfoHeader()->biHeight = 5;  // as a bottom-up header says it
  EXPECT_EQ(img.GetHeight(), 5);
}

TEST(ImageDataGeometry, StaticSizesNeverOverflow) {
  struct Case {
    int width, height, bpp;
    long line, image;
  };
  // For width -10 at 8 bits, -80 + 31 = -49, shifted right by 3 is -7, and clearing the low two
  // bits gives -8. Real results are multiples of 4, so -1 cannot be mistaken for a size. At 65536
  // x 65536 x 8 a row still fits, but the picture does not.
  const Case cases[] = {
      {3, 2, 24, 12, 24},
      {3, -2, 24, 12, -24},  // the height is taken as given
      {-10, 1, 8, -8, -8},   // ((-80 + 31) >> 3) with the low bits cleared
      {-1, 1, 8, 0, 0},
      {0, 7, 32, 0, 0},
      {INT_MAX, 1, 32, -1, -1},  // beyond a 32-bit LONG: -1
      {INT_MAX, INT_MAX, INT_MAX, -1, -1},
      {INT_MIN, INT_MIN, INT_MIN, -1, -1},
      {65536, 65536, 8, 65536, -1},
      {16383, 32768, 32, 65532, 65532L * 32768},  // just below 2^31
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << "x" << c.bpp);
    EXPECT_EQ(QZCImageData::GetBytesPerLine(c.width, c.bpp), c.line);
    EXPECT_EQ(QZCImageData::GetImageSize(c.width, c.height, c.bpp), c.image);
  }
  for (int bpp : {0, 2, 3, 33, -1, INT_MIN, INT_MAX}) EXPECT_EQ(QZCImageData::GetNumColorEntries(bpp), -1);
}

// ---------------------------------------------------------------------------
// Resolution.

TEST(ImageDataResolution, ConvertsPixelsPerMetre) {
  QZCImageData img;
  ASSERT_TRUE(img.Create(1, 1, 24));
  // The header counts pixels per metre. 3937 is 39.37 per centimetre and 3937 * 0.0254 = 99.9998,
  // about 100, per inch.
  img.GetBitmapInfoHeader()->biXPelsPerMeter = 3937;
  img.GetBitmapInfoHeader()->biYPelsPerMeter = 2000;
  struct Case {
    QZResolutionMetric metric;
    QZResolutionMetric answer;
    double x, y;
  };
  // A metric without a known conversion is handed back as asked, with both values 0.
  const Case cases[] = {
      {QZRM_CENTIMETER, QZRM_CENTIMETER, 3937 * 0.01, 2000 * 0.01},
      {QZRM_METER, QZRM_METER, 3937, 2000},
      {QZRM_INCH, QZRM_INCH, 3937 * 0.0254, 2000 * 0.0254},
      {static_cast<QZResolutionMetric>(5), static_cast<QZResolutionMetric>(5), 0, 0},
      {QZRM_UNKNOWN, QZRM_UNKNOWN, 0, 0},
  };
  for (const Case& c : cases) {
    const tagQZResolution r = img.GetResolution(c.metric);
    EXPECT_EQ(r.metric, c.answer);
    EXPECT_DOUBLE_EQ(r.x, c.x) << "metric " << c.metric;
    EXPECT_DOUBLE_EQ(r.y, c.y) << "metric " << c.metric;
  }
  QZCImageData empty;
  // An empty image answers with the unknown metric whichever one was asked for.
  const tagQZResolution r = empty.GetResolution(QZRM_INCH);
  EXPECT_EQ(r.metric, QZRM_UNKNOWN);
  EXPECT_EQ(r.x, 0.0);
  EXPECT_EQ(r.y, 0.0);
}

// ---------------------------------------------------------------------------
// Checked size helpers.

TEST(Sizes, ArithmeticFailsInsteadOfWrapping) {
  const int64_t kMax = INT64_MAX, kMin = INT64_MIN;
  struct Case {
    int64_t a, b;
    bool ok;
    int64_t result;
  };
  // The smallest value times -1 is 2^63, one more than the largest int64_t, so it has to fail
  // although neither factor looks too big. The same holds for 2^32 * 2^31.
  const Case products[] = {
      {3, 4, true, 12},
      {-3, 4, true, -12},
      {kMax, 1, true, kMax},
      {int64_t{1} << 31, int64_t{1} << 31, true, int64_t{1} << 62},
      {kMax, 2, false, 0},
      {kMin, -1, false, 0},
      {int64_t{1} << 32, int64_t{1} << 31, false, 0},
  };
  for (const Case& c : products) {
    // 99 is not the result of any case, so finding it afterwards proves that a failed call wrote
    // nothing. The tests below use it in the same way.
    int64_t out = 99;
    EXPECT_EQ(QZSizes::Mul(c.a, c.b, out), c.ok) << c.a << " * " << c.b;
    EXPECT_EQ(out, c.ok ? c.result : 99) << "written only on success";
  }
  const Case sums[] = {
      {-5, 3, true, -2},
      {kMax - 1, 1, true, kMax},
      {kMax, 1, false, 0},
      {kMin, -1, false, 0},
  };
  for (const Case& c : sums) {
    int64_t out = 99;
    EXPECT_EQ(QZSizes::Add(c.a, c.b, out), c.ok) << c.a << " + " << c.b;
    EXPECT_EQ(out, c.ok ? c.result : 99);
  }
  int64_t out = 0;
  // 2^16 * 2^16 * 2^3 = 2^35, far beyond 32 bits but valid here: Mul knows only the int64_t range,
  // and the limit for allocations is Block's concern.
  EXPECT_TRUE(QZSizes::Mul(65536, 65536, 8, out));
  EXPECT_EQ(out, int64_t{1} << 35);
  // The first product, 2^40, fits and only the second step to 2^70 overflows, so each step has to
  // be checked.
  EXPECT_FALSE(QZSizes::Mul(int64_t{1} << 40, 1, int64_t{1} << 30, out));
}

TEST(Sizes, BlocksStayWithinTheAllocationLimit) {
  struct Case {
    int64_t count, size;
    bool ok;
    int64_t bytes;
  };
  // The limit is INT32_MAX bytes, 2^31 - 1. 65535 * 32768 = 2147450880 stays below it, and one
  // more row of 32768 reaches 2^31 and is refused. Negative factors are refused before their
  // product can hide the sign.
  const Case cases[] = {
      {0, 7, true, 0},
      {INT32_MAX, 1, true, INT32_MAX},
      {65535, 32768, true, 65535LL * 32768},
      {65536, 32768, false, 0},  // 2^31: one above the limit
      {INT32_MAX, 2, false, 0},
      {INT64_MAX, INT64_MAX, false, 0},
      {-1, 4, false, 0},
      {4, -1, false, 0},
      {-4, -1, false, 0},  // a positive product of negative factors
  };
  for (const Case& c : cases) {
    int64_t out = 99;
    EXPECT_EQ(QZSizes::Block(c.count, c.size, out), c.ok) << c.count << " x " << c.size;
    EXPECT_EQ(out, c.ok ? c.bytes : 99);
  }
  // Zero bytes are a valid block, which pictures without pixels depend on.
  EXPECT_TRUE(QZSizes::FitsBlock(0));
  EXPECT_TRUE(QZSizes::FitsBlock(INT32_MAX));
  // Widened before adding 1, because the sum would overflow a 32-bit int.
  EXPECT_FALSE(QZSizes::FitsBlock(int64_t{INT32_MAX} + 1));
  EXPECT_FALSE(QZSizes::FitsBlock(-1));
}

TEST(Sizes, RowsArePackedOrPaddedToFourBytes) {
  struct Case {
    int64_t width, bpp;
    bool ok;
    int64_t packed, padded;
  };
  // 10 pixels of 1 bit need 2 bytes packed and 4 padded. Negative widths and depths fail here,
  // while the static GetBytesPerLine of the image class still computes a number for width -1.
  const Case cases[] = {
      {3, 24, true, 9, 12},   {10, 1, true, 2, 4}, {33, 1, true, 5, 8}, {5, 4, true, 3, 4},
      {1, 32, true, 4, 4},    {0, 32, true, 0, 0}, {7, 0, true, 0, 0},
      {-1, 8, false, 0, 0},   {8, -1, false, 0, 0},
      {INT64_MAX / 2, 2, false, 0, 0},  // the bit count itself fits; adding the rounding does not
      {INT64_MAX, 2, false, 0, 0},
  };
  for (const Case& c : cases) {
    // Each output has its own marker, so a failure that wrote to just one of them is noticed.
    int64_t packed = 99, padded = 99;
    EXPECT_EQ(QZSizes::PackedRow(c.width, c.bpp, packed), c.ok) << c.width << " x " << c.bpp;
    EXPECT_EQ(QZSizes::PaddedRow(c.width, c.bpp, padded), c.ok) << c.width << " x " << c.bpp;
    EXPECT_EQ(packed, c.ok ? c.packed : 99);
    EXPECT_EQ(padded, c.ok ? c.padded : 99);
  }
}

}  // namespace
