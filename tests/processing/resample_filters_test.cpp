// The resampling filters: supports and weights at chosen distances.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "processing/ResampleFilters.h"

namespace {

struct FilterCase {
  const char* name;
  // A plain function pointer, so the table can be built without creating filters; each call hands
  // the caller a new one to own.
  std::unique_ptr<QZCResampleFilter> (*make)();
  double support;
};

// Gives every filter class a function of the same type for the table. The object is deleted
// through the base pointer, which needs a virtual destructor there.
template <class F>
std::unique_ptr<QZCResampleFilter> Make() {
  return std::unique_ptr<QZCResampleFilter>(new F());
}

// The names are the keys for Find and must be unique, as the first match wins. An added row joins
// the support and symmetry tests by itself, but its weights are checked only once points are
// listed for it.
const FilterCase kFilters[] = {
    {"Default", Make<QZCDefaultFilter>, 1.0},       {"Box", Make<QZCBoxFilter>, 0.5},
    {"Bilinear", Make<QZCBilinearFilter>, 1.0},     {"Gaussian", Make<QZCGaussianFilter>, 3.0},
    {"Hamming", Make<QZCHammingFilter>, 0.5},       {"Blackman", Make<QZCBlackmanFilter>, 0.5},
    {"Triangle", Make<QZCTriangleFilter>, 1.0},     {"Bell", Make<QZCBellFilter>, 1.5},
    {"BSpline", Make<QZCBSplineFilter>, 2.0},       {"Sinc", Make<QZCSincFilter>, 4.0},
    {"Lanczos3", Make<QZCLanczos3Filter>, 3.0},     {"Mitchell", Make<QZCMitchellFilter>, 2.0},
    {"Quadratic", Make<QZCQuadraticFilter>, 1.5},   {"Hermite", Make<QZCHermiteFilter>, 1.0},
    {"Hanning", Make<QZCHanningFilter>, 1.0},       {"CatmullRom", Make<QZCCatmullRomFilter>, 2.0},
    {"Cubic", Make<QZCCubicFilter>, 2.0},           {"WindowedSinc", Make<QZCWindowedSincFilter>, 4.0},
};

TEST(ResampleFilters, Supports) {
  // Exact comparison is sound because whole and half numbers have exact doubles.
  for (const FilterCase& f : kFilters) EXPECT_EQ(f.make()->m_support, f.support) << f.name;
}

const FilterCase* Find(const char* name) {
  // Compares contents through std::string, since equal literals need not share an address.
  for (const FilterCase& f : kFilters)
    if (std::string(f.name) == name) return &f;
  return nullptr;
}

TEST(ResampleFilters, WeightsAtChosenDistances) {
  // Weight is asked at a signed distance. Its zero outside the support cannot be taken for
  // granted: Hamming has a support of 0.5, yet weighs 0.08 at 1.0 and 1.0 again at 2.0. The other
  // values can be worked by hand, such as BSpline at 1.5: (2 - 1.5)^3 / 6 = 0.0208333.
  struct Point {
    const char* filter;
    double x;
    double weight;
  };
  // Values to within a few units in the last place; the bounds (inclusive
  // for Box and Gaussian, exclusive elsewhere, none for Hamming, Hann and
  // Sinc) are probed just inside and just outside.
  const Point points[] = {
      {"Box", 0.5, 1.0},
      {"Box", -0.5, 1.0},
      {"Box", 0.5000001, 0.0},
      {"Gaussian", 0.0, 0.3989422804014327},
      {"Gaussian", 1.0, 0.24197072451914337},
      {"Gaussian", -1.0, 0.24197072451914337},
      {"Gaussian", 3.0, 0.0044318484119380075},
      {"Gaussian", 3.0000001, 0.0},
      {"Hamming", 0.0, 1.0},
      {"Hamming", 1.0, 0.08},
      {"Hamming", 2.0, 1.0},
      {"Hanning", 0.5, 0.5},
      {"Hanning", 1.0, 0.0},
      {"Hanning", 2.0, 1.0},
      {"Blackman", 0.0, 1.0},
      {"Blackman", 0.25, 0.34},
      {"Blackman", 0.5, 0.0},
      {"Blackman", 0.6, 0.0},
      {"Hermite", 0.5, 0.5},
      {"Hermite", -0.5, 0.5},
      {"Hermite", 1.0, 0.0},
      {"Default", 0.5, 0.5},
      {"Default", -0.5, 0.5},
      {"Default", 1.0, 0.0},
      {"Bell", 0.0, 0.75},
      {"Bell", 0.5, 0.5},
      {"Bell", 1.0, 0.125},
      {"Bell", 1.5, 0.0},
      {"Quadratic", 0.0, 0.75},
      {"Quadratic", 0.5, 0.5},
      {"Quadratic", -1.0, 0.125},
      {"Quadratic", 1.5, 0.0},
      {"BSpline", 0.0, 0.6666666666666666},
      {"BSpline", 1.0, 0.16666666666666666},
      {"BSpline", 1.5, 0.020833333333333332},
      {"BSpline", 2.0, 0.0},
      {"Cubic", 0.0, 0.6666666666666666},
      {"Cubic", -1.0, 0.16666666666666666},
      {"Cubic", 1.5, 0.020833333333333332},
      {"Mitchell", 0.0, 0.8888888888888888},
      {"Mitchell", 1.0, 0.05555555555555536},
      {"Mitchell", 1.5, -0.03472222222222232},
      {"Mitchell", 2.0, 0.0},
      {"CatmullRom", 0.0, 1.0},
      {"CatmullRom", 0.5, 0.5625},
      {"CatmullRom", 1.0, 0.0},
      {"CatmullRom", -1.5, -0.0625},
      {"CatmullRom", 2.0, 0.0},
      {"Sinc", 0.0, 1.0},
      {"Sinc", 0.5, 0.6366197723675814},
      {"Sinc", 1.5, -0.2122065907891938},
      {"Sinc", -1.5, -0.2122065907891938},
      {"Lanczos3", 0.0, 1.0},
      {"Lanczos3", 0.5, 0.6079271018540267},
      {"Lanczos3", 1.5, -0.13509491152311703},
      {"Lanczos3", 3.0, 0.0},
      {"WindowedSinc", 0.0, 1.0},
      {"WindowedSinc", 0.5, 0.6123898750249921},
      {"WindowedSinc", 4.0, 0.0},
      {"Triangle", 0.25, 0.75},
      {"Triangle", 1.0, 0.0},
      {"Bilinear", 0.25, 0.75},
      {"Bilinear", -0.25, 0.75},
      {"Bilinear", 1.0, 0.0},
  };
  for (const Point& p : points) {
    const FilterCase* f = Find(p.filter);
    // Stops on a name missing from the table before the null pointer is used.
    ASSERT_NE(f, nullptr) << p.filter;
    // The tolerance below is absolute, a little under two steps between doubles just above 1, so
    // it is relatively looser for small weights such as Gaussian's 0.0044.
    const double w = f->make()->Weight(p.x);
    // Blackman's zero at 0.5 comes out as about -1.4e-17 in doubles.
    EXPECT_NEAR(w, p.weight, 4e-16) << p.filter << " at " << p.x;
  }
}

TEST(ResampleFilters, PairsShareTheirFunctionAndTriangleMatchesBilinear) {
  const char* pairs[][2] = {{"Default", "Hermite"}, {"Bell", "Quadratic"}, {"BSpline", "Cubic"},
                            {"Triangle", "Bilinear"}};
  for (const auto& pair : pairs) {
    // The result of Find is used unchecked here, so every name in pairs has to be in the table.
    auto a = Find(pair[0])->make();
    auto b = Find(pair[1])->make();
    // The step is 1/16, which doubles hold exactly, so x lands precisely on bounds such as -1.5, 1
    // and 2. Equality is exact too: both filters of a pair must round alike, not just agree
    // closely.
    for (double x = -4.5; x <= 4.5; x += 0.0625) EXPECT_EQ(a->Weight(x), b->Weight(x)) << pair[0] << " " << x;
  }
}

TEST(ResampleFilters, EvenFunctions) {
  for (const FilterCase& f : kFilters) {
    auto filter = f.make();
    // Adding 0.1 gathers rounding error, but negating a double is exact, so both calls still get
    // the same distance and may be compared for equality.
    for (double x = 0.0; x <= 5.0; x += 0.1)
      EXPECT_EQ(filter->Weight(x), filter->Weight(-x)) << f.name << " " << x;
  }
}

}  // namespace
