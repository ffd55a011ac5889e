// The eighteen resampling filters of QZCImageData::Resize.
//
// Each filter is a support (the half-width of its window, in its own units)
// and a weight function of the signed distance from the centre of an output
// sample. The resampler is a template over the concrete class, which is
// final, so the weight is called without a virtual dispatch.
//
// The constants are written as the doubles they must be, and the operations
// keep their order: results are truncated to bytes later, so a different
// rounding in the last bit of a weight can change a pixel.
#ifndef PXV_PROCESSING_RESAMPLEFILTERS_H
#define PXV_PROCESSING_RESAMPLEFILTERS_H

#include <cmath>

class QZCResampleFilter {
 public:
  virtual ~QZCResampleFilter() {}
  virtual double Weight(double x) const = 0;

  // Set once by the concrete class; read directly by the resampler.
  const double m_support;

 protected:
  explicit QZCResampleFilter(double support) : m_support(support) {}
};

namespace pxv::filter {

constexpr double kPi = 3.141592653589793;

// sin(pi u) / (pi u), 1 at 0.
inline double Sinc(double u) {
  const double t = u * kPi;
  return t == 0.0 ? 1.0 : std::sin(t) / t;
}

inline double Hermite(double x) {
  const double a = std::fabs(x);
  if (a < 1.0) return ((a + a) - 3.0) * a * a + 1.0;
  return 0.0;
}

// Quadratic bell. The outer piece is taken as 0.5 x (t x t), t = a - 1.5.
inline double Bell(double x) {
  const double a = std::fabs(x);
  if (a < 0.5) return 0.75 - a * a;
  if (a < 1.5) {
    const double t = a - 1.5;
    return 0.5 * (t * t);
  }
  return 0.0;
}

inline double CubicBSpline(double x) {
  const double a = std::fabs(x);
  if (a < 1.0) return 0.5 * a * a * a - a * a + 0.6666666666666666;
  if (a < 2.0) {
    const double t = 2.0 - a;
    return t * t * t * 0.16666666666666666;
  }
  return 0.0;
}

}  // namespace pxv::filter

// Hermite cubic; the filter used for values outside the enumeration.
class QZCDefaultFilter final : public QZCResampleFilter {
 public:
  QZCDefaultFilter() : QZCResampleFilter(1.0) {}
  double Weight(double x) const override { return pxv::filter::Hermite(x); }
};

// Inclusive at the edge: Weight(0.5) is 1.
class QZCBoxFilter final : public QZCResampleFilter {
 public:
  QZCBoxFilter() : QZCResampleFilter(0.5) {}
  double Weight(double x) const override { return std::fabs(x) <= m_support ? 1.0 : 0.0; }
};

class QZCBilinearFilter final : public QZCResampleFilter {
 public:
  QZCBilinearFilter() : QZCResampleFilter(1.0) {}
  double Weight(double x) const override {
    const double a = std::fabs(x);
    return a < m_support ? m_support - a : 0.0;
  }
};

// Unit-variance Gaussian cut at 3, the bound included.
class QZCGaussianFilter final : public QZCResampleFilter {
 public:
  QZCGaussianFilter() : QZCResampleFilter(3.0) {}
  double Weight(double x) const override {
    if (std::fabs(x) <= m_support) return std::exp(-0.5 * x * x) / std::sqrt(6.283185307179586);
    return 0.0;
  }
};

// No bound of its own: the resampler's window alone limits it.
class QZCHammingFilter final : public QZCResampleFilter {
 public:
  QZCHammingFilter() : QZCResampleFilter(0.5) {}
  double Weight(double x) const override { return 0.54 + 0.46 * std::cos(pxv::filter::kPi * x); }
};

class QZCBlackmanFilter final : public QZCResampleFilter {
 public:
  QZCBlackmanFilter() : QZCResampleFilter(0.5) {}
  double Weight(double x) const override {
    if (std::fabs(x) <= m_support) {
      const double n = (2.0 * m_support + 1.0) - 1.0;
      return 0.42 + 0.5 * std::cos(6.283185307179586 * x / n) +
             0.08 * std::cos(12.566370614359172 * x / n);
    }
    return 0.0;
  }
};

class QZCTriangleFilter final : public QZCResampleFilter {
 public:
  QZCTriangleFilter() : QZCResampleFilter(1.0) {}
  double Weight(double x) const override {
    const double a = std::fabs(x);
    return a < 1.0 ? 1.0 - a : 0.0;
  }
};

class QZCBellFilter final : public QZCResampleFilter {
 public:
  QZCBellFilter() : QZCResampleFilter(1.5) {}
  double Weight(double x) const override { return pxv::filter::Bell(x); }
};

class QZCBSplineFilter final : public QZCResampleFilter {
 public:
  QZCBSplineFilter() : QZCResampleFilter(2.0) {}
  double Weight(double x) const override { return pxv::filter::CubicBSpline(x); }
};

// No bound of its own: the resampler's window alone limits it.
class QZCSincFilter final : public QZCResampleFilter {
 public:
  QZCSincFilter() : QZCResampleFilter(4.0) {}
  double Weight(double x) const override { return pxv::filter::Sinc(x); }
};

class QZCLanczos3Filter final : public QZCResampleFilter {
 public:
  QZCLanczos3Filter() : QZCResampleFilter(3.0) {}
  double Weight(double x) const override {
    const double a = std::fabs(x);
    if (a < 3.0) {
      const double t2 = a * 0.3333333333333333 * pxv::filter::kPi;
      const double s2 = t2 == 0.0 ? 1.0 : std::sin(t2) / t2;
      return pxv::filter::Sinc(a) * s2;
    }
    return 0.0;
  }
};

// Mitchell-Netravali with B = C = 1/3.
class QZCMitchellFilter final : public QZCResampleFilter {
 public:
  QZCMitchellFilter() : QZCResampleFilter(2.0) {}
  double Weight(double x) const override {
    const double a = std::fabs(x);
    const double a2 = a * a;
    const double a3 = a2 * a;
    if (a < 1.0) return (7.0 * a3 - 12.0 * a2 + 5.333333333333333) * 0.16666666666666666;
    if (a < 2.0)
      return (-2.3333333333333335 * a3 + 12.0 * a2 - 20.0 * a + 10.666666666666666) *
             0.16666666666666666;
    return 0.0;
  }
};

class QZCQuadraticFilter final : public QZCResampleFilter {
 public:
  QZCQuadraticFilter() : QZCResampleFilter(1.5) {}
  double Weight(double x) const override { return pxv::filter::Bell(x); }
};

class QZCHermiteFilter final : public QZCResampleFilter {
 public:
  QZCHermiteFilter() : QZCResampleFilter(1.0) {}
  double Weight(double x) const override { return pxv::filter::Hermite(x); }
};

// No bound of its own: the resampler's window alone limits it.
class QZCHanningFilter final : public QZCResampleFilter {
 public:
  QZCHanningFilter() : QZCResampleFilter(1.0) {}
  double Weight(double x) const override { return (std::cos(pxv::filter::kPi * x) + 1.0) * 0.5; }
};

class QZCCatmullRomFilter final : public QZCResampleFilter {
 public:
  QZCCatmullRomFilter() : QZCResampleFilter(2.0) {}
  double Weight(double x) const override {
    const double a = std::fabs(x);
    if (a < 1.0) return ((3.0 * a - 5.0) * a * a + 2.0) * 0.5;
    if (a < 2.0) return (((5.0 - a) * a - 8.0) * a + 4.0) * 0.5;
    return 0.0;
  }
};

class QZCCubicFilter final : public QZCResampleFilter {
 public:
  QZCCubicFilter() : QZCResampleFilter(2.0) {}
  double Weight(double x) const override { return pxv::filter::CubicBSpline(x); }
};

// Sinc under a raised-cosine window over the support of 4.
class QZCWindowedSincFilter final : public QZCResampleFilter {
 public:
  QZCWindowedSincFilter() : QZCResampleFilter(4.0) {}
  double Weight(double x) const override {
    const double a = std::fabs(x);
    if (a < 4.0) return pxv::filter::Sinc(a) * (std::cos(a * 0.7853981633974483) + 1.0) * 0.5;
    return 0.0;
  }
};

#endif
