// Resize: worked examples, depths, extents, the copy branches, and
// bit-for-bit agreement with the sample-by-sample form of the algorithm.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "QZCImageData.h"
#include "processing/Resample.h"
#include "processing/ResampleFilters.h"

namespace {

typedef QZCImageData::QZResizeFilter Filter;

// MakeFilter names a class for every entry here but QZRF_DEFAULT, which reaches QZCDefaultFilter
// through its default label. A filter added to this list without a case there would be compared
// against the default filter.
const Filter kAllFilters[] = {
    QZCImageData::QZRF_DEFAULT,   QZCImageData::QZRF_BOX,       QZCImageData::QZRF_BILINEAR,
    QZCImageData::QZRF_GAUSSIAN,  QZCImageData::QZRF_HAMMING,   QZCImageData::QZRF_BLACKMAN,
    QZCImageData::QZRF_TRIANGLE,  QZCImageData::QZRF_BELL,      QZCImageData::QZRF_BSPLINE,
    QZCImageData::QZRF_SINC,      QZCImageData::QZRF_LANCZOS3,  QZCImageData::QZRF_MITCHELL,
    QZCImageData::QZRF_QUADRATIC, QZCImageData::QZRF_HERMITE,   QZCImageData::QZRF_HANNING,
    QZCImageData::QZRF_CATMULLROM, QZCImageData::QZRF_CUBIC,    QZCImageData::QZRF_WINDOWEDSINC,
};

// Gives RefResize the filter object for an enumerator, so that the expected picture is built from
// the same Weight and m_support values. Values without a case fall to QZCDefaultFilter. The caller
// owns the result.
std::unique_ptr<QZCResampleFilter> MakeFilter(Filter f) {
  switch (f) {
    case QZCImageData::QZRF_BOX: return std::make_unique<QZCBoxFilter>();
    case QZCImageData::QZRF_BILINEAR: return std::make_unique<QZCBilinearFilter>();
    case QZCImageData::QZRF_GAUSSIAN: return std::make_unique<QZCGaussianFilter>();
    case QZCImageData::QZRF_HAMMING: return std::make_unique<QZCHammingFilter>();
    case QZCImageData::QZRF_BLACKMAN: return std::make_unique<QZCBlackmanFilter>();
    case QZCImageData::QZRF_TRIANGLE: return std::make_unique<QZCTriangleFilter>();
    case QZCImageData::QZRF_BELL: return std::make_unique<QZCBellFilter>();
    case QZCImageData::QZRF_BSPLINE: return std::make_unique<QZCBSplineFilter>();
    case QZCImageData::QZRF_SINC: return std::make_unique<QZCSincFilter>();
    case QZCImageData::QZRF_LANCZOS3: return std::make_unique<QZCLanczos3Filter>();
    case QZCImageData::QZRF_MITCHELL: return std::make_unique<QZCMitchellFilter>();
    case QZCImageData::QZRF_QUADRATIC: return std::make_unique<QZCQuadraticFilter>();
    case QZCImageData::QZRF_HERMITE: return std::make_unique<QZCHermiteFilter>();
    case QZCImageData::QZRF_HANNING: return std::make_unique<QZCHanningFilter>();
    case QZCImageData::QZRF_CATMULLROM: return std::make_unique<QZCCatmullRomFilter>();
    case QZCImageData::QZRF_CUBIC: return std::make_unique<QZCCubicFilter>();
    case QZCImageData::QZRF_WINDOWEDSINC: return std::make_unique<QZCWindowedSincFilter>();
    default: return std::make_unique<QZCDefaultFilter>();
  }
}

// ---------------------------------------------------------------------------
// The sample-by-sample form: weights per pass, every tap read through the
// colour accessor, every sample written through the colour setter.

struct RefEntry {
  // Both ends are inclusive, and weights[j - left] belongs to input j. When right is less than
  // left the window is empty and so is weights.
  long left, right;
  std::vector<double> weights;
};

// Builds one window of inputs per output position along one axis, with weights that sum to 1 up to
// rounding. Here scale is output over input. For 4 inputs, 2 outputs and a support of 0.5, scale
// is 0.5, the widened half-width is 1, the centres are 0 and 2, and the windows are 0..1 and 1..3.
std::vector<RefEntry> RefWeights(const QZCResampleFilter& filter, long outExtent, long inExtent, double scale) {
  double width = filter.m_support, fscale = 1.0;
  // Shrinking must cover more inputs per output, so the half-width grows by 1/scale while
  // distances are multiplied by scale before the filter sees them. At scale 0.5, an input 1 away
  // from the centre is weighed as if it were 0.5 away.
  if (scale < 1.0) {
    width = filter.m_support / scale;
    fscale = scale;
  }
  std::vector<RefEntry> table(outExtent);
  // With no outputs there is nothing to weigh, and the scale handed in is 0 or, with no inputs
  // either, not a number. Returning here keeps both out of the divisions below.
  if (outExtent == 0) return table;
  // The largest number of taps a window may keep. Rounding both ends outwards can give one more:
  // width 1 and centre 2.5 give floor(1.5) = 1 to ceil(3.5) = 4, which is 4 taps against a limit
  // of 3.
  const double window = 2.0 * std::ceil(width) + 1.0;
  for (long i = 0; i < outExtent; ++i) {
    // Output i lies at i / scale with no half-pixel shift, so output 0 falls exactly on input 0.
    // Enlarging 2 to 4 gives the centres 0, 0.5, 1 and 1.5.
    const double centre = (double)i / scale;
    long left = (long)std::floor(centre - width);
    if (left < 0) left = 0;
    long right = (long)std::ceil(centre + width);
    // Inputs beyond the edge are dropped rather than repeated, and the division by the sum makes
    // up for their weight. With no inputs at all this sets right to -1 while left is 0, which
    // leaves the window empty.
    if (right >= inExtent - 1) right = inExtent - 1;
    // The surplus tap is taken from the left. It lies further from the centre than the half-width:
    // in the case of width 1 and centre 2.5, input 1 is 1.5 away, and the window becomes 2..4.
    if (right - left + 1 > window) {
      if (left < inExtent) ++left; else --right;
    }
    RefEntry& e = table[i];
    e.left = left;
    e.right = right;
    double sum = 0.0;
    for (long j = left; j <= right; ++j) {
      // The factor outside the call cancels in the division by the sum, apart from rounding. The
      // one inside is what stretches the filter when shrinking.
      const double w = filter.Weight((centre - j) * fscale) * fscale;
      e.weights.push_back(w);
      sum += w;
    }
    // Weights that cancel to zero or less cannot be normalised: dividing would give infinities or
    // turn the signs round. The other branch then shares the sample equally among the nearest
    // inputs. For inputs 0 and 1 around centre 0.5 both distances are 0.5, so each gets 1/2, and
    // the values 0 and 255 give 127.
    if (sum > 0.0) {
      for (double& w : e.weights) w /= sum;
    } else if (!e.weights.empty()) {
      double nearest = INFINITY;
      for (long j = left; j <= right; ++j) nearest = std::min(nearest, std::fabs(centre - j));
      int ties = 0;
      // Exact comparison of doubles works here because nearest was taken from the very same
      // expression, so at least one input matches and ties cannot be 0.
      for (long j = left; j <= right; ++j) ties += std::fabs(centre - j) == nearest;
      for (long j = left; j <= right; ++j) e.weights[j - left] = std::fabs(centre - j) == nearest ? 1.0 / ties : 0.0;
    }
  }
  return table;
}

// Computes one output pixel along one axis; fixed is the row when horizontal is true and the
// column otherwise. Red is the low byte and alpha the high one, and alpha is weighed like any
// other channel. An empty window leaves all sums at 0, so the pixel is 0.
DWORD RefSample(QZCImageData& src, const RefEntry& e, bool horizontal, int fixed) {
  double r = 0.0, g = 0.0, b = 0.0, a = 0.0;
  // Taps are added from left to right in double. Floating-point sums depend on their order, and a
  // different one could move a sum across an integer and change the truncated byte.
  for (long j = e.left; j <= e.right; ++j) {
    const DWORD c = horizontal ? src.GetColorFromPixel((int)j, fixed) : src.GetColorFromPixel(fixed, (int)j);
    const double w = e.weights[j - e.left];
    r += (c & 0xFF) * w;
    g += ((c >> 8) & 0xFF) * w;
    b += ((c >> 16) & 0xFF) * w;
    a += (c >> 24) * w;
  }
  // Clamps first, then truncates instead of rounding, so 127.5 becomes 127. Clamping matters for
  // filters with negative lobes: a sum of -15 or 270 would otherwise spill into the neighbouring
  // channels when the bytes are packed.
  auto clamp = [](double v) -> DWORD { return (DWORD)(int)(v < 0.0 ? 0.0 : v > 255.0 ? 255.0 : v); };
  return clamp(a) << 24 | clamp(b) << 16 | clamp(g) << 8 | clamp(r);
}

// Horizontal pass. dst must already have its final width and the height of src, since its extents
// give the scale and the loop bounds. Equal widths copy the picture without weighing anything.
void RefResizeWidth(const QZCResampleFilter& f, QZCImageData& src, QZCImageData& dst) {
  if (dst.GetWidth() == src.GetWidth()) {
    dst = src;
    return;
  }
  // The cast makes this a floating-point division; in integers, 23 to 61 would give 2. One table
  // serves all rows, as the windows depend on x alone.
  const auto table = RefWeights(f, dst.GetWidth(), src.GetWidth(), (double)dst.GetWidth() / src.GetWidth());
  for (int y = 0; y < dst.GetHeight(); ++y)
    for (int x = 0; x < dst.GetWidth(); ++x) dst.SetColorForPixel(x, y, RefSample(src, table[x], true, y));
}

// Vertical pass, the same scheme with the axes exchanged. It reads src through the colour
// accessor, so it also works when the width pass has handed on a copy of an indexed picture.
void RefResizeHeight(const QZCResampleFilter& f, QZCImageData& src, QZCImageData& dst) {
  if (dst.GetHeight() == src.GetHeight()) {
    dst = src;
    return;
  }
  const auto table = RefWeights(f, dst.GetHeight(), src.GetHeight(), (double)dst.GetHeight() / src.GetHeight());
  for (int x = 0; x < dst.GetWidth(); ++x)
    for (int y = 0; y < dst.GetHeight(); ++y) dst.SetColorForPixel(x, y, RefSample(src, table[y], false, x));
}

// Computes the expected picture: width first into an intermediate of the new width and old height,
// then height into dst. Each pass truncates to bytes, so exchanging the two could change the
// result.
bool RefResize(QZCImageData& src, QZCImageData& dst, int width, int height, Filter filter) {
  const int depth = src.GetBitsPerPixel();
  // Weighted averages produce colours that a colour table need not contain, so indexed sources are
  // worked on at 24 bits and brought back to their depth by Quantize at the end. At 16 bits and
  // above the passes store at the source's own depth.
  const int working = depth > 8 ? depth : 24;
  if (!dst.Create(width, height, working)) return false;
  auto f = MakeFilter(filter);
  QZCImageData intermediate;
  if (!intermediate.Create(width, (int)src.GetHeight(), working)) return false;
  RefResizeWidth(*f, src, intermediate);
  RefResizeHeight(*f, intermediate, dst);
  if (depth <= 8) dst.Quantize(depth);
  return true;
}

// ---------------------------------------------------------------------------

// A picture of the given depth with deterministic content: random pixels,
// and for indexed depths a random colour table with random reserved bytes.
void MakePicture(QZCImageData& image, int width, int height, int depth, unsigned seed) {
  // A fatal assertion returns from this helper alone, which is why it returns void; the test that
  // called it carries on.
  ASSERT_TRUE(image.Create(width, height, depth));
  // The standard fixes the sequence of mt19937 for a given seed, so the same arguments give the
  // same picture on every platform.
  std::mt19937 rng(seed);
  if (depth <= 8) {
    RGBQUAD* table = image.GetColorTable();
    for (int i = 0; i < (1 << depth); ++i)
      table[i] = {(BYTE)rng(), (BYTE)rng(), (BYTE)rng(), (BYTE)rng()};
  }
  unsigned char* bits = image.GetBits();
  // The size counts whole lines, so padding bytes are filled with random values too. A comparison
  // of complete lines would therefore fail on equal pictures, and ExpectSamePicture looks at the
  // used bytes alone.
  const long size = image.GetBytesPerLine() * image.GetHeight();
  for (long i = 0; i < size; ++i) bits[i] = (unsigned char)rng();
}

// A picture with smooth content and a few edges, closer to a photograph.
void MakeSmooth24(QZCImageData& image, int width, int height) {
  ASSERT_TRUE(image.Create(width, height, 24));
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      // The maximum with 1 avoids a division by zero for a picture one pixel wide. At width 203, x
      // = 101 gives 25755 / 202 = 127. Red rises to the right and green with y, while blue jumps
      // between 20 and 230 in tiles of 5 by 3 pixels to supply the edges.
      const int r = (x * 255) / std::max(1, width - 1);
      const int g = (y * 255) / std::max(1, height - 1);
      const int b = ((x / 5 + y / 3) & 1) ? 230 : 20;
      image.SetColorForPixel(x, y, (DWORD)(r | g << 8 | b << 16));
    }
}

// Header (the block Create makes: 44 bytes plus the colour table) and pixels.
void ExpectSamePicture(QZCImageData& a, QZCImageData& b, const std::string& what) {
  // Two pictures that are both not loaded count as the same. The extents and depth must agree
  // before any memory is compared, because the sizes below are taken from a alone.
  ASSERT_EQ(a.IsLoaded(), b.IsLoaded()) << what;
  if (!a.IsLoaded()) return;
  ASSERT_EQ(a.GetWidth(), b.GetWidth()) << what;
  ASSERT_EQ(a.GetHeight(), b.GetHeight()) << what;
  ASSERT_EQ(a.GetBitsPerPixel(), b.GetBitsPerPixel()) << what;
  const int bpp = a.GetBitsPerPixel();
  // The compared length is 40 bytes plus 4 per table entry: 48 at 1 bit, 1064 at 8 bits and 40
  // above 8 bits. Header fields such as the resolution therefore count as part of the picture.
  const size_t header = 40 + 4 * (bpp <= 8 ? (1u << bpp) : 0);
  EXPECT_EQ(0, std::memcmp(a.GetBitmapInfo(), b.GetBitmapInfo(), header)) << what << ": header";
  const size_t stride = (size_t)a.GetBytesPerLine();
  for (long y = 0; y < a.GetHeight(); ++y) {
    // Only the bytes of the pixels: the padding is not part of the picture.
    const size_t used = ((size_t)a.GetWidth() * bpp + 7) / 8;
    // At 11 pixels of 1 bit, used is 18 / 8 = 2 bytes, so the unused low bits of the last byte are
    // compared as well; whole padding bytes are not.
    const unsigned char* ra = a.GetBits() + y * stride;
    const unsigned char* rb = b.GetBits() + y * stride;
    if (std::memcmp(ra, rb, used) != 0) {
      ADD_FAILURE() << what << ": row " << y << " differs";
      return;
    }
  }
}

// One row of grey 24-bit pixels.
void MakeGreyRow(QZCImageData& image, const std::vector<int>& values) {
  ASSERT_TRUE(image.Create((int)values.size(), 1, 24));
  for (size_t x = 0; x < values.size(); ++x) {
    // Values must lie in 0..255, or the shifted copies would overlap and the pixel would no longer
    // be grey.
    const DWORD v = (DWORD)values[x];
    image.SetColorForPixel((int)x, 0, v | v << 8 | v << 16);
  }
}

std::vector<int> GreyRow(QZCImageData& image) {
  std::vector<int> out;
  for (int x = 0; x < image.GetWidth(); ++x) {
    const DWORD c = image.GetColorFromPixel(x, 0);
    // Checks that the three channels still agree before one of them stands for the pixel. A
    // function that returns a value cannot use the fatal assertions, so a mismatch is recorded and
    // the row is still returned.
    EXPECT_EQ(c & 0xFF, (c >> 8) & 0xFF);
    EXPECT_EQ(c & 0xFF, (c >> 16) & 0xFF);
    out.push_back((int)(c & 0xFF));
  }
  return out;
}

// ---------------------------------------------------------------------------

TEST(Resize, WorkedExamplesOnOneRow) {
  struct Case {
    Filter filter;
    std::vector<int> in;
    int width;
    std::vector<int> out;
  };
  // Box, 4 to 2: output 0 averages inputs 0 and 1, (0 + 90) / 2 = 45; output 1 averages inputs 1
  // to 3, 525 / 3 = 175. Catmull-Rom, output 1, centre 0.5: the weights 9/16, 9/16 and -1/16 sum
  // to 17/16, so the first 255 contributes 255 * -1/17 = -15, which is clamped to 0.
  const Case cases[] = {
      // The box includes its edge: output 1 (centre 0.5) averages both inputs.
      {QZCImageData::QZRF_BOX, {0, 255}, 4, {0, 127, 255, 255}},
      {QZCImageData::QZRF_BOX, {0, 90, 180, 255}, 2, {45, 175}},
      // Overshoots (-15, 270) are clamped.
      {QZCImageData::QZRF_CATMULLROM, {0, 0, 255, 255}, 8, {0, 0, 0, 127, 255, 255, 255, 255}},
      {QZCImageData::QZRF_DEFAULT, {0, 255}, 4, {0, 127, 255, 255}},
      // Blackman's weights cancel at half-way centres; the two nearest
      // inputs then share the sample.
      {QZCImageData::QZRF_BLACKMAN, {0, 255}, 4, {0, 127, 255, 255}},
      {QZCImageData::QZRF_BLACKMAN, {200, 200, 200, 200}, 8, {200, 200, 200, 200, 200, 200, 200, 200}},
      {QZCImageData::QZRF_BLACKMAN, {200, 200, 200}, 4, {200, 200, 200, 200}},
  };
  for (const Case& c : cases) {
    QZCImageData src, dst;
    MakeGreyRow(src, c.in);
    ASSERT_TRUE(src.Resize(dst, c.width, 1, c.filter)) << c.filter;
    EXPECT_EQ(dst.GetBitsPerPixel(), 24);
    EXPECT_EQ(GreyRow(dst), c.out) << "filter " << c.filter;
  }
}

TEST(Resize, ValuesOutsideTheEnumerationUseTheDefault) {
  QZCImageData src;
  MakePicture(src, 13, 9, 24, 7);
  const int values[] = {0, 13, 18, -1, 1000, INT32_MIN};
  QZCImageData first;
  // Going from 13x9 to 29x4 enlarges one axis and shrinks the other, so a wrongly chosen filter
  // has both kinds of scaling in which to show.
  ASSERT_TRUE(src.Resize(first, 29, 4, QZCImageData::QZRF_DEFAULT));
  for (int v : values) {
    QZCImageData dst;
    ASSERT_TRUE(src.Resize(dst, 29, 4, static_cast<Filter>(v)));
    ExpectSamePicture(first, dst, "filter value " + std::to_string(v));
  }
}

TEST(Resize, FlatPicturesStayFlatForEveryFilter) {
  const int sizes[][4] = {{8, 6, 16, 12}, {16, 12, 8, 6}, {9, 7, 12, 5}, {5, 4, 7, 11}, {3, 3, 4, 4}, {30, 20, 7, 3}};
  for (Filter f : kAllFilters)
    for (const auto& s : sizes) {
      QZCImageData src, dst;
      ASSERT_TRUE(src.Create(s[0], s[1], 32));
      for (int y = 0; y < s[1]; ++y)
        for (int x = 0; x < s[0]; ++x) src.SetColorForPixel(x, y, (DWORD)0x80C86432);
      ASSERT_TRUE(src.Resize(dst, s[2], s[3], f));
      for (int y = 0; y < s[3]; ++y)
        for (int x = 0; x < s[2]; ++x) {
          // Normalised weights sum to 1 up to rounding: each pass's
          // truncated sample is the value or one below it.
          const DWORD c = dst.GetColorFromPixel(x, y);
          // The channels of 0x80C86432 from the low byte up: red, green, blue, alpha. Two passes
          // may each lose 1 to truncation, hence the allowance of 2: red, 50, may come back as 48,
          // 49 or 50, but never higher.
          const int want[4] = {0x32, 0x64, 0xC8, 0x80};
          for (int k = 0; k < 4; ++k) {
            const int v = (int)((c >> (8 * k)) & 0xFF);
            ASSERT_TRUE(v <= want[k] && v >= want[k] - 2)
                << "filter " << f << " " << s[0] << "x" << s[1] << "->" << s[2] << "x" << s[3] << " at " << x
                << "," << y << " channel " << k << " = " << v;
          }
        }
    }
}

TEST(Resize, SameSizeGivesACopyForEveryFilterAndDepth) {
  const int depths[] = {1, 4, 8, 16, 24, 32};
  for (int depth : depths)
    for (Filter f : kAllFilters) {
      QZCImageData src, dst;
      MakePicture(src, 11, 7, depth, 100 + depth);
      // A resolution set by hand shows that the header is copied too, since ExpectSamePicture
      // compares it. The width of 11 makes rows of 1 and 4 bits end inside a byte.
      src.GetBitmapInfoHeader()->biXPelsPerMeter = 3937;
      ASSERT_TRUE(src.Resize(dst, 11, 7, f));
      ExpectSamePicture(src, dst, "depth " + std::to_string(depth));
    }
}

TEST(Resize, OnlyTheWidthChangesGivesTheHorizontalPassAlone) {
  // With the height kept, the vertical pass copies: every row is resampled
  // on its own.
  QZCImageData src, whole;
  MakePicture(src, 17, 5, 24, 3);
  ASSERT_TRUE(src.Resize(whole, 40, 5, QZCImageData::QZRF_LANCZOS3));
  for (int y = 0; y < 5; ++y) {
    QZCImageData row, out;
    ASSERT_TRUE(row.Create(17, 1, 24));
    // Each row is resized as a picture of its own. Any mixing between rows in the full resize
    // would make the two differ.
    for (int x = 0; x < 17; ++x) row.SetColorForPixel(x, 0, src.GetColorFromPixel(x, y));
    ASSERT_TRUE(row.Resize(out, 40, 1, QZCImageData::QZRF_LANCZOS3));
    for (int x = 0; x < 40; ++x) ASSERT_EQ(out.GetColorFromPixel(x, 0), whole.GetColorFromPixel(x, y));
  }
}

TEST(Resize, DepthsComeBackAsTheyWere) {
  const int depths[] = {1, 4, 8, 16, 24, 32};
  for (int depth : depths) {
    QZCImageData src, dst;
    MakePicture(src, 21, 13, depth, depth);
    ASSERT_TRUE(src.Resize(dst, 34, 9, QZCImageData::QZRF_BILINEAR)) << depth;
    EXPECT_EQ(dst.GetBitsPerPixel(), depth);
    EXPECT_EQ(dst.GetWidth(), 34);
    EXPECT_EQ(dst.GetHeight(), 9);
    if (depth == 4 || depth == 8) {
      // The octree's colours carry 255 in the reserved byte.
      EXPECT_EQ(dst.GetColorTable()[0].rgbReserved, 255) << depth;
    }
    if (depth == 1) {
      // The source had random table colours, yet a 1-bit result must come back with black at index
      // 0 and white at index 1.
      EXPECT_EQ(dst.GetColorFromIndex(0), 0x00000000u);
      EXPECT_EQ(dst.GetColorFromIndex(1), 0x00FFFFFFu);
    }
  }
}

TEST(Resize, AlphaIsResampledAt32Bits) {
  QZCImageData src, dst;
  ASSERT_TRUE(src.Create(2, 1, 32));
  src.SetColorForPixel(0, 0, (DWORD)0x00000000);
  src.SetColorForPixel(1, 0, (DWORD)0xFF000000);
  ASSERT_TRUE(src.Resize(dst, 4, 1, QZCImageData::QZRF_BOX));
  // Output 1 has its centre at 0.5 and averages both alphas: 127.5, truncated to 0x7F. Outputs 2
  // and 3, at 1 and 1.5, have input 1 alone within the box.
  const DWORD want[] = {0x00000000, 0x7F000000, 0xFF000000, 0xFF000000};
  for (int x = 0; x < 4; ++x) EXPECT_EQ(dst.GetColorFromPixel(x, 0), want[x]) << x;
}

// Selects the portable kernels for the lifetime of the object.
class PortableKernels {
 public:
  // Tied to an object so that the switch is also put back when a test leaves early. The destructor
  // sets false rather than the earlier value, so instances must not be nested.
  PortableKernels() { QZForcePortableResampleKernels(true); }
  ~PortableKernels() { QZForcePortableResampleKernels(false); }
};

// Bit-for-bit agreement with the sample-by-sample form, over depths, filters
// and size pairs that shrink, enlarge and mix the two; with the kernels this
// machine chooses, and with the portable ones.
void ExpectSampleBySampleResults() {
  // 40x9 to 13x25 shrinks one axis and enlarges the other. 7x31 to 7x12 and 31x7 to 12x7 keep one
  // extent, so one of the two passes is a plain copy.
  struct Size {
    int w, h, ow, oh;
  };
  // Whole factors too: there the outermost taps of most windows fall on the
  // filter's edge, and neighbouring rows share their inputs.
  const Size sizes[] = {{23, 17, 61, 40}, {61, 40, 23, 17}, {40, 9, 13, 25}, {7, 31, 7, 12},
                        {31, 7, 12, 7},   {48, 36, 12, 9},  {12, 9, 48, 36}};
  // All 18 filters at two depths and two filters at the other four make 44 pairs, or 308
  // comparisons over the seven sizes.
  const int depths[] = {1, 4, 8, 16, 24, 32};
  for (int depth : depths)
    for (const Size& s : sizes)
      for (Filter f : kAllFilters) {
        // Every filter at 24 and 32 bits; the others on a few filters, which
        // run through the same passes.
        if (depth != 24 && depth != 32 && f != QZCImageData::QZRF_LANCZOS3 && f != QZCImageData::QZRF_HAMMING)
          continue;
        QZCImageData src, fast, ref;
        MakePicture(src, s.w, s.h, depth, (unsigned)(depth * 1000 + s.w * 10 + f));
        ASSERT_TRUE(src.Resize(fast, s.ow, s.oh, f));
        ASSERT_TRUE(RefResize(src, ref, s.ow, s.oh, f));
        ExpectSamePicture(ref, fast,
                          "depth " + std::to_string(depth) + " filter " + std::to_string(f) + " " +
                              std::to_string(s.w) + "x" + std::to_string(s.h) + "->" + std::to_string(s.ow) + "x" +
                              std::to_string(s.oh));
      }
}

TEST(Resize, MatchesTheSampleBySampleFormBitForBit) { ExpectSampleBySampleResults(); }

TEST(Resize, PortableKernelsMatchTheSampleBySampleFormBitForBit) {
  // The object needs a name: an unnamed temporary would be destroyed at the end of this statement,
  // before the comparisons run.
  PortableKernels portable;
  ExpectSampleBySampleResults();
}

TEST(Resize, SmoothPictureMatchesTheSampleBySampleForm) {
  QZCImageData src;
  MakeSmooth24(src, 203, 151);
  const Filter filters[] = {QZCImageData::QZRF_BILINEAR, QZCImageData::QZRF_CATMULLROM, QZCImageData::QZRF_LANCZOS3,
                            QZCImageData::QZRF_SINC};
  // In turn: both axes shrink, both grow (the height by exactly 2), and the width stays, so that
  // only the vertical pass computes.
  const int sizes[][2] = {{50, 37}, {451, 302}, {203, 40}};
  for (Filter f : filters)
    for (const auto& s : sizes) {
      QZCImageData fast, ref;
      ASSERT_TRUE(src.Resize(fast, s[0], s[1], f));
      ASSERT_TRUE(RefResize(src, ref, s[0], s[1], f));
      ExpectSamePicture(ref, fast, "filter " + std::to_string(f) + " to " + std::to_string(s[0]));
    }
}

TEST(Resize, Extents) {
  QZCImageData src;
  MakePicture(src, 6, 4, 24, 1);

  // Zero extents give a loaded picture of that extent.
  for (const auto& s : {std::pair<int, int>{0, 5}, {5, 0}, {0, 0}}) {
    QZCImageData dst;
    ASSERT_TRUE(src.Resize(dst, s.first, s.second, QZCImageData::QZRF_BILINEAR));
    EXPECT_EQ(dst.GetWidth(), s.first);
    EXPECT_EQ(dst.GetHeight(), s.second);
    EXPECT_EQ(dst.GetBitsPerPixel(), 24);
  }
  // An 8-bit picture resized to a zero extent still comes back indexed.
  {
    QZCImageData indexed, dst;
    MakePicture(indexed, 6, 4, 8, 2);
    ASSERT_TRUE(indexed.Resize(dst, 0, 3, QZCImageData::QZRF_BILINEAR));
    EXPECT_EQ(dst.GetBitsPerPixel(), 8);
  }
  // A source without pixels gives black pixels: every window is empty.
  for (const auto& s : {std::pair<int, int>{0, 4}, {4, 0}, {0, 0}}) {
    QZCImageData empty, dst;
    // Created with a zero extent, the picture is loaded but has no pixels, unlike a
    // default-constructed one, which Resize refuses.
    ASSERT_TRUE(empty.Create(s.first, s.second, 24));
    ASSERT_TRUE(empty.Resize(dst, 3, 2, QZCImageData::QZRF_LANCZOS3));
    for (int y = 0; y < 2; ++y)
      for (int x = 0; x < 3; ++x) EXPECT_EQ(dst.GetColorFromPixel(x, y), 0u) << s.first << "x" << s.second;
  }
  // Negative sizes are refused and leave the destination as it was.
  for (const auto& s : {std::pair<int, int>{-1, 4}, {4, -1}, {-3, -3}}) {
    QZCImageData dst;
    // The destination starts with a picture of another size and depth than src, so that any early
    // change to it would show.
    MakePicture(dst, 2, 2, 8, 9);
    QZCImageData before(dst);
    EXPECT_FALSE(src.Resize(dst, s.first, s.second, QZCImageData::QZRF_BOX));
    ExpectSamePicture(before, dst, "negative size");
    // The overload without a destination replaces the picture itself, so a refusal must come
    // before anything is given up.
    QZCImageData self(src);
    EXPECT_FALSE(self.Resize(s.first, s.second, QZCImageData::QZRF_BOX));
    ExpectSamePicture(src, self, "negative size in place");
  }
}

TEST(Resize, EmptySourceIsRefusedAndTheDestinationKept) {
  QZCImageData empty, dst;
  MakePicture(dst, 3, 3, 24, 4);
  QZCImageData before(dst);
  EXPECT_FALSE(empty.Resize(dst, 5, 5, QZCImageData::QZRF_BOX));
  ExpectSamePicture(before, dst, "destination");
  EXPECT_FALSE(empty.Resize(5, 5, QZCImageData::QZRF_BOX));
  EXPECT_FALSE(empty.IsLoaded());
}

TEST(Resize, InPlaceAndIntoItselfGiveTheSameAsIntoAnother) {
  const int depths[] = {8, 24};
  for (int depth : depths) {
    QZCImageData src, expected;
    MakePicture(src, 19, 11, depth, 55);
    ASSERT_TRUE(src.Resize(expected, 7, 30, QZCImageData::QZRF_MITCHELL));
    // Copies are taken because both calls below overwrite their source. The 8-bit case also covers
    // the return to an indexed picture.
    QZCImageData inPlace(src), self(src);
    ASSERT_TRUE(inPlace.Resize(7, 30, QZCImageData::QZRF_MITCHELL));
    ExpectSamePicture(expected, inPlace, "in place");
    // Source and destination are one object here, so the result must not replace the destination
    // while the source is still being read.
    ASSERT_TRUE(self.Resize(self, 7, 30, QZCImageData::QZRF_MITCHELL));
    ExpectSamePicture(expected, self, "into itself");
  }
}

TEST(Resize, DepthsTheAccessorsCannotReadAreRefused) {
  for (int depth : {2, 12, 48}) {
    QZCImageData odd, dst;
    // Create accepts these depths, so the refusal has to come from Resize itself, and dst must
    // stay unloaded.
    ASSERT_TRUE(odd.Create(4, 4, depth)) << depth;
    EXPECT_FALSE(odd.Resize(dst, 8, 8, QZCImageData::QZRF_BOX)) << depth;
    EXPECT_FALSE(dst.IsLoaded()) << depth;
  }
}

TEST(Resize, AResultThatCannotBeMadeLeavesThePictureInPlaceAsItWas) {
  // 100000 x 100000 pixels need far more than a pixel block may hold.
  for (int depth : {8, 24}) {
    QZCImageData image;
    MakePicture(image, 9, 5, depth, 77);
    QZCImageData before(image);
    // The 10,000,000,000 pixels do not fit in 32 bits; a wrapped product would be 1,410,065,408
    // and look like a possible size. The call must fail with the old pixels, header and colour
    // table still in place.
    EXPECT_FALSE(image.Resize(100000, 100000, QZCImageData::QZRF_BILINEAR)) << depth;
    ExpectSamePicture(before, image, "in place, depth " + std::to_string(depth));
    QZCImageData dst;
    EXPECT_FALSE(image.Resize(dst, 100000, 100000, QZCImageData::QZRF_BILINEAR)) << depth;
    EXPECT_FALSE(dst.IsLoaded());
  }
}

}  // namespace
