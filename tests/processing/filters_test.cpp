// Convolution, the fixed kernels, edge finding and smoothing, against a
// straightforward convolution through the pixel accessors.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "FaultInjection.h"
#include "QZCImageData.h"
#include "RandomPictures.h"

namespace {

using pxvtest::RandomPicture;
using pxvtest::Rgb;
using pxvtest::fail::AllocationFault;
using pxvtest::fail::Snapshot;
using Img = QZCImageData;

// The convolution written out pixel by pixel: samples through the accessors
// at coordinates limited to the picture, sums in kernel order, the absolute
// value, divisor and bias, limits, truncation; alpha from the source.
Img Reference(Img& src, const std::vector<double>& kernel, int size, int divisor, int bias, bool absolute) {
  // For even sizes the window reaches one further to the left and up: size 4 has half 2 and covers
  // offsets -2 to 1.
  const int w = src.GetWidth(), h = src.GetHeight(), half = size / 2;
  Img out;
  EXPECT_TRUE(out.Create(w, h, src.GetBitsPerPixel()));
  // Coordinates outside the picture fall back to the nearest edge pixel, so border pixels use the
  // full kernel weight instead of fewer samples.
  auto clamp = [](int v, int last) { return v < 0 ? 0 : v > last ? last : v; };
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      double sum[3] = {0.0, 0.0, 0.0};
      for (int j = 0; j < size; ++j)
        for (int i = 0; i < size; ++i) {
          const DWORD c = src.GetColorFromPixel(clamp(x + i - half, w - 1), clamp(y + j - half, h - 1));
          // The kernel is applied as it stands, row by row, without flipping. The order of
          // additions must stay: the sums are floating point, and a different rounding can move
          // the truncated result by one.
          for (int k = 0; k < 3; ++k) sum[k] += ((c >> (8 * k)) & 255) * kernel[j * size + i];
        }
      int ch[3];
      for (int k = 0; k < 3; ++k) {
        // The absolute value is taken of the sum alone, before divisor and bias, so a negative
        // bias can still bring the result under 0.
        double v = absolute ? std::fabs(sum[k]) : sum[k];
        // The divisor becomes a double here, so fractions survive until the final cast.
        v = v / divisor + bias;
        // Negated on purpose: a NaN fails each comparison, so v < 0.0 would let it through to the
        // cast below, where converting it to int is undefined.
        if (!(v >= 0.0)) v = 0.0;  // below 0 (or not a number)
        if (v > 255.0) v = 255.0;
        ch[k] = static_cast<int>(v);
      }
      out.SetColorForPixel(x, y, Rgb(ch[0], ch[1], ch[2], src.GetColorFromPixel(x, y) >> 24));
    }
  return out;
}

// Describes a fixed filter as kernel, divisor and bias; op is the member function that has to give
// the same picture. normalize marks filters followed by Normalize.
struct Fixed {
  const char* name;
  bool (Img::*op)();
  std::vector<double> kernel;
  int divisor, bias;
  bool normalize;
};

// Where normalize is false, the divisor equals the sum of the weights (Sharpen: 8 - 4 = 4), so
// flat areas keep their colour. Emboss weights add up to 0, so a flat area gives just the bias of
// 128 before normalizing.
const std::vector<Fixed>& FixedKernels() {
  static const std::vector<Fixed> kernels = {
      {"Sharpen", &Img::Sharpen, {0, -1, 0, -1, 8, -1, 0, -1, 0}, 4, 0, false},
      {"EdgeEnhance", &Img::EdgeEnhance, {-1, -1, -1, -1, 10, -1, -1, -1, -1}, 2, 0, false},
      {"EdgeEnhanceMore", &Img::EdgeEnhanceMore, {-1, -1, -1, -1, 9, -1, -1, -1, -1}, 1, 0, false},
      {"Detail", &Img::Detail, {0, -1, 0, -1, 10, -1, 0, -1, 0}, 6, 0, false},
      {"Emboss", &Img::Emboss, {0, 1, 0.5, -1, 0, 1, -0.5, -1, 0}, 1, 128, true},
  };
  return kernels;
}

// Equality is decided by the snapshots; FirstDifference only supplies the failure text.
void ExpectSame(Img& ours, Img& want) {
  EXPECT_TRUE(Snapshot(ours) == Snapshot(want)) << pxvtest::FirstDifference(ours, want);
}

// Pictures of odd sizes, including ones thinner than the kernels.
const std::pair<int, int> kSizes[] = {{37, 23}, {1, 1}, {2, 7}, {5, 1}, {64, 3}};

TEST(Convolve, FixedKernelsEqualTheReferenceWithEdgeReplication) {
  for (const Fixed& f : FixedKernels())
    for (int bpp : {24, 32})
      for (const auto& size : kSizes) {
        SCOPED_TRACE(std::string(f.name) + " at " + std::to_string(bpp) + ", " + std::to_string(size.first) + " x " +
                     std::to_string(size.second));
        Img ours = RandomPicture(size.first, size.second, bpp, 11u + bpp);
        // Has to be computed before the filter runs, because the filter replaces the pixels of
        // ours.
        Img want = Reference(ours, f.kernel, 3, f.divisor, f.bias, false);
        // Uses the library's own Normalize, so for these filters the test checks the convolution
        // and that the step follows, not the stretching itself.
        if (f.normalize) {
          ASSERT_TRUE(want.Normalize());
        }
        ASSERT_TRUE((ours.*f.op)());
        ExpectSame(ours, want);
      }
}

TEST(Convolve, CallerKernelsEqualTheReference) {
  std::mt19937 rng(5);
  struct Case {
    // Divisors are unrelated to the kernel sums, so many results reach the limits at 0 and 255.
    // One divisor is negative, and sizes 2 and 4 test the uneven window.
    int size, divisor, bias;
    bool absolute;
  };
  const Case cases[] = {{1, 1, 0, false}, {2, 3, 10, false}, {4, 7, -20, true}, {5, -9, 40, false},
                        {5, 25, 0, true}, {9, 30, 3, false}, {3, 1, 0, true}};
  for (const Case& c : cases)
    for (int bpp : {24, 32}) {
      SCOPED_TRACE("size " + std::to_string(c.size) + " at " + std::to_string(bpp));
      std::vector<double> kernel(static_cast<size_t>(c.size * c.size));
      // Weights are quarters from -5 to 5, and about a third get 0.1 on top. Quarters add up
      // exactly, but 0.1 has no exact binary form, so a changed summing order can show.
      for (double& k : kernel) k = static_cast<int>(rng() % 41) / 4.0 - 5.0 + (rng() % 3 == 0 ? 0.1 : 0.0);
      for (const auto& size : kSizes) {
        Img ours = RandomPicture(size.first, size.second, bpp, rng());
        Img want = Reference(ours, kernel, c.size, c.divisor, c.bias, c.absolute);
        ASSERT_TRUE(ours.Convolve(kernel.data(), c.size, c.divisor, c.bias, c.absolute));
        ExpectSame(ours, want);
      }
    }
}

TEST(Convolve, KernelsWithoutSamplesOrWithOddValues) {
  // A size of 0 or less gives the bias everywhere, limited to 0..255.
  for (int size : {0, -3}) {
    for (int bias : {-5, 77, 300}) {
      Img img = RandomPicture(7, 5, 32, 3), source = img;
      // The kernel pointer must be valid even when no weight is read, since a null kernel is
      // refused.
      double k = 1.0;
      ASSERT_TRUE(img.Convolve(&k, size, 1, bias, false));
      const int v = bias < 0 ? 0 : bias > 255 ? 255 : bias;
      for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 7; ++x)
          EXPECT_EQ(img.GetColorFromPixel(x, y), Rgb(v, v, v, source.GetColorFromPixel(x, y) >> 24));
    }
  }
  // Weights that are not numbers give 0 rather than an undefined byte.
  std::vector<double> kernel = {0, 0, 0, 0, std::nan(""), 0, 0, 0, INFINITY};
  // The NaN weight sits in the centre and reaches every pixel, and NaN times 0 is still NaN, so
  // the whole picture is expected to be black.
  Img img = RandomPicture(6, 6, 24, 8);
  Img want = Reference(img, kernel, 3, 1, 0, false);
  ASSERT_TRUE(img.Convolve(kernel.data(), 3, 1, 0, false));
  ExpectSame(img, want);
}

TEST(Convolve, RefusalsLeaveThePicture) {
  // The identity kernel would be accepted at 24 and 32 bits, so each refusal comes from the one
  // argument or depth that is wrong.
  double kernel[9] = {0, 0, 0, 0, 1, 0, 0, 0, 0};
  for (int bpp : {1, 4, 8, 16, 24, 32}) {
    SCOPED_TRACE(bpp);
    Img img;
    pxvtest::fail::Randomise(img, 9, 7, bpp, 4);
    const Snapshot before(img);
    EXPECT_FALSE(img.Convolve(nullptr, 3, 1, 0, false));
    EXPECT_FALSE(img.Convolve(kernel, 3, 0, 0, false));
    // The filters work on direct colour channels only; palette and 16 bit pictures are turned
    // down.
    if (bpp < 24) {
      EXPECT_FALSE(img.Convolve(kernel, 3, 1, 0, false));
      EXPECT_FALSE(img.Sharpen());
      EXPECT_FALSE(img.Emboss());
      EXPECT_FALSE(img.FindEdge(1.0));
      EXPECT_FALSE(img.Smooth(3));
    }
    EXPECT_FALSE(img.Smooth(0));
    // 46341 * 46341 = 2147488281 is just above the int limit of 2147483647, while 46340 still
    // fits. The square of -65536 is 2 to the 32nd, so the check must not depend on the sign.
    EXPECT_FALSE(img.Smooth(46341));  // the window's area does not fit an int
    EXPECT_FALSE(img.Smooth(-65536));
    EXPECT_TRUE(Snapshot(img) == before);
  }
  Img empty;
  EXPECT_FALSE(empty.Convolve(kernel, 3, 1, 0, false));
  EXPECT_FALSE(empty.Sharpen());
  EXPECT_FALSE(empty.EdgeEnhance());
  EXPECT_FALSE(empty.EdgeEnhanceMore());
  EXPECT_FALSE(empty.Detail());
  EXPECT_FALSE(empty.Emboss());
  EXPECT_FALSE(empty.FindEdge(1.0));
  EXPECT_FALSE(empty.Smooth(3));
}

TEST(Convolve, FailedWorkingCopyLeavesThePicture) {
  for (bool (Img::*op)() : {&Img::Sharpen, &Img::Emboss}) {
    Img img;
    pxvtest::fail::Randomise(img, 9, 7, 24, 4);
    const Snapshot before(img);
    AllocationFault fault(0);
    EXPECT_FALSE((img.*op)());
    // Disarm tells whether the fault was hit. Without this check, a refusal for some other reason
    // would pass as a handled allocation failure.
    EXPECT_TRUE(fault.Disarm());
    EXPECT_TRUE(Snapshot(img) == before);
  }
  Img img;
  pxvtest::fail::Randomise(img, 9, 7, 32, 4);
  const Snapshot before(img);
  AllocationFault fault(0);
  EXPECT_FALSE(img.Smooth(5));
  EXPECT_TRUE(fault.Disarm());
  EXPECT_TRUE(Snapshot(img) == before);
}

TEST(Convolve, ResultHasAFreshHeader) {
  Img img;
  pxvtest::fail::Randomise(img, 9, 7, 24, 4);
  double one = 1.0;
  Img source = img;
  ASSERT_TRUE(img.Convolve(&one, 1, 1, 0, false));
  EXPECT_EQ(pxvtest::FirstDifference(img, source), "");  // the 1 x 1 identity reproduces the pixels
  // The resolution is not carried over from the source picture. A caller that needs it must set it
  // again after filtering.
  EXPECT_EQ(img.GetBitmapInfoHeader()->biXPelsPerMeter, 0);
  EXPECT_EQ(img.GetBitmapInfoHeader()->biYPelsPerMeter, 0);
}

TEST(Convolve, WorkedCases) {
  // The weights add up to 0, so a flat area gives 0 with or without the absolute value.
  double laplace[9] = {-1, -1, -1, -1, 8, -1, -1, -1, -1};
  for (bool absolute : {false, true}) {
    Img grey = pxvtest::SolidPicture(6, 5, 24, Rgb(90, 90, 90));
    ASSERT_TRUE(grey.Convolve(laplace, 3, 1, 0, absolute));
    for (int y = 0; y < 5; ++y)
      for (int x = 0; x < 6; ++x) EXPECT_EQ(grey.GetColorFromPixel(x, y), Rgb(0, 0, 0));

    Img spot = pxvtest::SolidPicture(7, 7, 24, Rgb(50, 50, 50));
    spot.SetColorForPixel(3, 3, Rgb(60, 60, 60));
    ASSERT_TRUE(spot.Convolve(laplace, 3, 1, 0, absolute));
    for (int y = 0; y < 7; ++y)
      for (int x = 0; x < 7; ++x) {
        const bool centre = x == 3 && y == 3;
        const bool around = std::abs(x - 3) <= 1 && std::abs(y - 3) <= 1 && !centre;
        // At the centre 8 * 60 - 8 * 50 = 80. A neighbour has the bright pixel once among its
        // eight: 8 * 50 - 7 * 50 - 60 = -10, which is limited to 0, or becomes 10 when absolute.
        const int want = centre ? 80 : (around && absolute) ? 10 : 0;
        EXPECT_EQ(spot.GetColorFromPixel(x, y), Rgb(want, want, want)) << x << "," << y;
      }
  }
  Img flat = pxvtest::SolidPicture(5, 4, 32, Rgb(33, 66, 99, 5));
  Img before = flat;
  ASSERT_TRUE(flat.Sharpen());
  EXPECT_TRUE(pxvtest::SameBlocks(flat, before));

  Img emboss = pxvtest::SolidPicture(5, 4, 24, Rgb(33, 66, 99));
  double table[9] = {0, 1, 0.5, -1, 0, 1, -0.5, -1, 0};
  ASSERT_TRUE(emboss.Convolve(table, 3, 1, 128, false));
  EXPECT_EQ(emboss.GetColorFromPixel(2, 2), Rgb(128, 128, 128));
  Img embossed = pxvtest::SolidPicture(5, 4, 24, Rgb(33, 66, 99));
  // The same kernel as above leaves 128 everywhere, and the Normalize inside Emboss then stretches
  // this to 255.
  ASSERT_TRUE(embossed.Emboss());
  EXPECT_EQ(embossed.GetColorFromPixel(2, 2), Rgb(255, 255, 255));

  Img edges = pxvtest::SolidPicture(5, 4, 24, Rgb(33, 66, 99));
  // Strength 0 gives a centre of 0.5 and eight neighbours of -0.0625, which cancel out on a flat
  // picture.
  ASSERT_TRUE(edges.FindEdge(0.0));
  EXPECT_EQ(edges.GetColorFromPixel(4, 3), Rgb(0, 0, 0));

  // Emboss is applied as it stands, not flipped: the row below the pixel
  // weighs -0.5, -1, 0, so a step from dark above to light below pushes the
  // two rows at the step under the bias (a flipped kernel would lift them).
  Img step = pxvtest::SolidPicture(4, 4, 24, Rgb(0, 0, 0));
  // Rows 0 and 1 stay dark. The kernel's rows add up to 1.5, 0 and -1.5, so only a difference
  // between the rows above and below a pixel counts.
  for (int x = 0; x < 4; ++x) {
    step.SetColorForPixel(x, 2, Rgb(100, 100, 100));
    step.SetColorForPixel(x, 3, Rgb(100, 100, 100));
  }
  ASSERT_TRUE(step.Convolve(table, 3, 1, 128, false));
  EXPECT_EQ(step.GetColorFromPixel(1, 0), Rgb(128, 128, 128));
  EXPECT_EQ(step.GetColorFromPixel(1, 1), Rgb(0, 0, 0));  // 128 - 150
  // Dark above and light below again: 0 - 150 under the bias.
  EXPECT_EQ(step.GetColorFromPixel(1, 2), Rgb(0, 0, 0));
  // The row below the last one repeats row 3, so +150 from above and -150 from below cancel.
  EXPECT_EQ(step.GetColorFromPixel(1, 3), Rgb(128, 128, 128));
}

TEST(FindEdge, EqualsTheReference) {
  for (double strength : {0.0, 1.0, 3.7, -2.5, 1e6}) {
    SCOPED_TRACE(strength);
    // Eight neighbours of -c / 8 cancel the centre c, so flat areas turn black for any strength.
    // Strength 1 gives 0.625 and -0.078125; a negative strength still leaves a valid kernel.
    const double c = strength * 0.125 + 0.5, o = c * -0.125;
    Img ours = RandomPicture(19, 11, 32, 9);
    Img want = Reference(ours, {o, o, o, o, c, o, o, o, o}, 3, 1, 0, false);
    ASSERT_TRUE(ours.FindEdge(strength));
    ExpectSame(ours, want);
  }
}

TEST(Smooth, RunningSumsEqualTheConvolutionOfOnes) {
  for (int n : {1, 2, 3, 4, 5, 8, 41})
    for (int bpp : {24, 32})
      for (const auto& size : kSizes) {
        SCOPED_TRACE("n " + std::to_string(n) + " at " + std::to_string(bpp) + ", " + std::to_string(size.first) +
                     " x " + std::to_string(size.second));
        Img ours = RandomPicture(size.first, size.second, bpp, 100u + n);
        // A box mean is a kernel of n * n ones divided by n * n. The window of 41 is taller than
        // each picture in the list, so edge pixels are counted many times over.
        Img want = Reference(ours, std::vector<double>(static_cast<size_t>(n * n), 1.0), n, n * n, 0, false);
        ASSERT_TRUE(want.Normalize());
        ASSERT_TRUE(ours.Smooth(n));
        ExpectSame(ours, want);
      }
}

TEST(Smooth, NegativeSideTurnsThePictureBlack) {
  Img img = RandomPicture(7, 5, 32, 2), source = img;
  // A negative side is accepted, unlike 0, and takes no samples: the colours become 0 and the
  // alpha stays.
  ASSERT_TRUE(img.Smooth(-3));
  for (int y = 0; y < 5; ++y)
    for (int x = 0; x < 7; ++x) EXPECT_EQ(img.GetColorFromPixel(x, y), source.GetColorFromPixel(x, y) & 0xFF000000u);
}

}  // namespace

namespace {

// Windows far wider than the picture, on both sides of the width where the
// sums move to 64 bits: on a 2 x 1 picture each pixel's window repeats the
// two pixels a known number of times. Green stays 255, so Normalize keeps
// the means.
TEST(Smooth, WideWindowsOnASmallPicture) {
  // 46340 is the largest side whose square fits an int. From 3001 on, a full window of 255s sums
  // to more than 2147483647, so 32 bit sums would overflow.
  for (int n : {2799, 2800, 2801, 3001, 46340}) {
    SCOPED_TRACE(n);
    Img img;
    ASSERT_TRUE(img.Create(2, 1, 24));
    img.SetColorForPixel(0, 0, Rgb(0, 255, 10));
    img.SetColorForPixel(1, 0, Rgb(254, 255, 10));
    ASSERT_TRUE(img.Smooth(n));
    const int64_t h = n / 2;
    // For n 3, h is 1: pixel 0 sees columns -1 to 1 and pixel 1 once, pixel 1 sees 0 to 2 and
    // itself twice. The picture has one row, so the vertical repeats cancel and the red mean is
    // second * 254 / n, 84 and 169.
    const int64_t second[2] = {n - 1 - h, n - h};  // times pixel 1 appears in the windows of pixels 0 and 1
    for (int x = 0; x < 2; ++x)
      EXPECT_EQ(img.GetColorFromPixel(x, 0), Rgb(static_cast<int>(second[x] * 254 / n), 255, 10)) << x;
  }
}

}  // namespace
