#include "color/QZCColorSpaces.h"

#include "color/HueModels.h"

#include <cmath>
#include <new>

namespace {

// The D50 white that XYZ values are clamped to.
constexpr double kWhiteX = 0.9642956764;
constexpr double kWhiteY = 1.0;
constexpr double kWhiteZ = 0.8251046025;

using pxv::color::Clamp;

inline void ClampToWhite(double* xyz) {
  xyz[0] = Clamp(xyz[0], 0.0, kWhiteX);
  xyz[1] = Clamp(xyz[1], 0.0, kWhiteY);
  xyz[2] = Clamp(xyz[2], 0.0, kWhiteZ);
}

inline void Copy3(const double* in, double* out) {
  out[0] = in[0];
  out[1] = in[1];
  out[2] = in[2];
}

// Routes through the space registered under sRGB (or XYZ) at the time of
// the call, so that an application's replacement takes effect everywhere.
bool FromXYZThroughSRGB(QZIColorSpace* self, double* xyz, double* out) {
  QZIColorSpace* srgb = QZIColorSpace::GetColorSpace(QZCS_SRGB);
  if (srgb == nullptr) return false;
  double rgb[3];
  if (!srgb->FromXYZ(xyz, rgb)) return false;
  return self->FromRGB(rgb, out);
}

bool ToXYZThroughSRGB(QZIColorSpace* self, double* in, double* xyz) {
  QZIColorSpace* srgb = QZIColorSpace::GetColorSpace(QZCS_SRGB);
  if (srgb == nullptr) return false;
  double rgb[3];
  if (!self->ToRGB(in, rgb)) return false;
  return srgb->ToXYZ(rgb, xyz);
}

bool FromRGBThroughXYZ(QZIColorSpace* self, double* rgb, double* out) {
  QZIColorSpace* xyzSpace = QZIColorSpace::GetColorSpace(QZCS_XYZ);
  if (xyzSpace == nullptr) return false;
  double xyz[3];
  if (!xyzSpace->FromRGB(rgb, xyz)) return false;
  return self->FromXYZ(xyz, out);
}

// Looks sRGB up before converting, so a missing sRGB space leaves the
// caller's values untouched (Yxy clamps its input in place).
bool ToRGBThroughXYZ(QZIColorSpace* self, double* in, double* rgb) {
  QZIColorSpace* srgb = QZIColorSpace::GetColorSpace(QZCS_SRGB);
  if (srgb == nullptr) return false;
  double xyz[3];
  if (!self->ToXYZ(in, xyz)) return false;
  return srgb->FromXYZ(xyz, rgb);
}

// Lab's threshold and slope are the single-precision values of 0.008856
// and 7.787; the results depend on them to the last bit.
constexpr double kLabEpsilon = 0.008856000378727913;
constexpr double kLabSlope = 7.7870001792907715;
constexpr double kLabOffset = 0.13793103448275862;  // 16 / 116
constexpr double kThird = 0.3333333333333333;

inline double LabF(double t) {
  return t > kLabEpsilon ? std::pow(t, kThird) : kLabSlope * t + kLabOffset;
}

inline double LabFInverse(double f) {
  const double t = std::pow(f, 3.0);
  return t > kLabEpsilon ? t : (f - kLabOffset) * 0.12841915718192246;
}

}  // namespace

// ---- linear RGB ------------------------------------------------------------

bool QZCColorSpaceLinearRGB::FromXYZ(double* xyz, double* out) {
  return FromXYZThroughSRGB(this, xyz, out);
}

bool QZCColorSpaceLinearRGB::FromRGB(double* rgb, double* out) {
  for (int i = 0; i < 3; ++i) {
    const double v = rgb[i];
    const double p = std::pow(std::fabs(v), 2.2);
    out[i] = v < 0.0 ? -p : p;
  }
  return true;
}

bool QZCColorSpaceLinearRGB::ToXYZ(double* in, double* xyz) {
  return ToXYZThroughSRGB(this, in, xyz);
}

bool QZCColorSpaceLinearRGB::ToRGB(double* in, double* rgb) {
  for (int i = 0; i < 3; ++i) {
    const double v = in[i];
    const double p = std::pow(std::fabs(v), 0.45454545454545453);
    rgb[i] = v < 0.0 ? -p : p;
  }
  return true;
}

// ---- sRGB ------------------------------------------------------------------
// The transfer thresholds are 0.00304 and 0.03928, the values of the older
// sRGB drafts; stored results depend on them.

bool QZCColorSpaceSRGB::FromXYZ(double* xyz, double* out) {
  const double x = xyz[0], y = xyz[1], z = xyz[2];
  double c[3];
  c[0] = 3.1340466439581673 * x - 1.6171945331944244 * y - 0.4906389248740412 * z;
  c[1] = -0.9787731878696879 * x + 1.9162705532152884 * y + 0.033500257046098623 * z;
  c[2] = 0.07190571390861539 * x - 0.2290768230637646 * y + 1.4055353423983812 * z;
  for (int i = 0; i < 3; ++i) {
    const double v = c[i];
    const double e = v <= 0.00304 ? 12.92 * v : 1.055 * std::pow(v, 0.4166666666666667) - 0.055;
    out[i] = Clamp(e, 0.0, 1.0);
  }
  return true;
}

bool QZCColorSpaceSRGB::FromRGB(double* rgb, double* out) {
  Copy3(rgb, out);
  return true;
}

bool QZCColorSpaceSRGB::ToXYZ(double* in, double* xyz) {
  double l[3];
  for (int i = 0; i < 3; ++i) {
    const double v = in[i];
    l[i] = v <= 0.03928 ? v * 0.07739938080495357 : std::pow((v + 0.055) * 0.9478672985781991, 2.4);
  }
  xyz[0] = 0.43606454182907406 * l[0] + 0.38510665992731 * l[1] + 0.143040918158566 * l[2];
  xyz[1] = 0.222484697099327 * l[0] + 0.71684978286819 * l[1] + 0.060578341951136004 * l[2];
  xyz[2] = 0.013952374451076999 * l[0] + 0.09713188807291001 * l[1] + 0.7140280322441339 * l[2];
  ClampToWhite(xyz);
  return true;
}

bool QZCColorSpaceSRGB::ToRGB(double* in, double* rgb) {
  Copy3(in, rgb);
  return true;
}

// ---- XYZ -------------------------------------------------------------------

bool QZCColorSpaceXYZ::FromXYZ(double* xyz, double* out) {
  Copy3(xyz, out);
  return true;
}

bool QZCColorSpaceXYZ::FromRGB(double* rgb, double* out) {
  QZIColorSpace* srgb = GetColorSpace(QZCS_SRGB);
  return srgb != nullptr && srgb->ToXYZ(rgb, out);
}

bool QZCColorSpaceXYZ::ToXYZ(double* in, double* xyz) {
  Copy3(in, xyz);
  return true;
}

bool QZCColorSpaceXYZ::ToRGB(double* in, double* rgb) {
  QZIColorSpace* srgb = GetColorSpace(QZCS_SRGB);
  return srgb != nullptr && srgb->FromXYZ(in, rgb);
}

// ---- L*a*b* ----------------------------------------------------------------

bool QZCColorSpaceLab::FromXYZ(double* xyz, double* out) {
  const double xr = xyz[0] * 1.0370263234335912;
  const double yr = xyz[1];
  const double zr = xyz[2] * 1.21196754565431;
  double l = yr > kLabEpsilon ? 116.0 * std::pow(yr, kThird) - 16.0 : 903.3 * yr;
  const double fy = LabF(yr);
  double a = 500.0 * (LabF(xr) - fy);
  double b = 200.0 * (fy - LabF(zr));
  // Values this close to zero are noise of the white point's rounding.
  if (l < 0.01) l = 0.0;
  if (a > -0.01 && a < 0.01) a = 0.0;
  if (b > -0.01 && b < 0.01) b = 0.0;
  out[0] = l;
  out[1] = a;
  out[2] = b;
  return true;
}

bool QZCColorSpaceLab::FromRGB(double* rgb, double* out) { return FromRGBThroughXYZ(this, rgb, out); }

bool QZCColorSpaceLab::ToXYZ(double* in, double* xyz) {
  const double fy = (in[0] + 16.0) * 0.008620689655172414;
  const double fx = in[1] * 0.002 + fy;
  const double fz = fy - in[2] * 0.005;
  xyz[0] = LabFInverse(fx) * kWhiteX;
  xyz[1] = LabFInverse(fy);
  xyz[2] = LabFInverse(fz) * kWhiteZ;
  ClampToWhite(xyz);
  return true;
}

bool QZCColorSpaceLab::ToRGB(double* in, double* rgb) { return ToRGBThroughXYZ(this, in, rgb); }

// ---- Yxy -------------------------------------------------------------------

bool QZCColorSpaceYxy::FromXYZ(double* xyz, double* out) {
  ClampToWhite(xyz);
  const double sum = xyz[0] + xyz[1] + xyz[2];
  out[0] = xyz[1];
  if (sum > 0.0) {
    out[1] = xyz[0] / sum;
    out[2] = xyz[1] / sum;
  } else {
    // Black has no chromaticity of its own; give it the white's, so that it
    // converts back to black rather than to not-a-number.
    constexpr double kWhiteSum = kWhiteX + kWhiteY + kWhiteZ;
    out[1] = kWhiteX / kWhiteSum;
    out[2] = kWhiteY / kWhiteSum;
  }
  return true;
}

bool QZCColorSpaceYxy::FromRGB(double* rgb, double* out) { return FromRGBThroughXYZ(this, rgb, out); }

bool QZCColorSpaceYxy::ToXYZ(double* in, double* xyz) {
  in[0] = Clamp(in[0], 0.0, 100.0);
  in[1] = Clamp(in[1], 0.0, 1.0);
  in[2] = Clamp(in[2], 0.0, 1.0);
  const double bigY = in[0], x = in[1], y = in[2];
  if (y > 0.0) {
    const double ratio = bigY / y;
    xyz[0] = ratio * x;
    xyz[2] = (1.0 - x - y) * ratio;
  } else {
    // A chromaticity with y = 0 lies on the line of purples' floor, where
    // X and Z would be infinite; take them as 0.
    xyz[0] = 0.0;
    xyz[2] = 0.0;
  }
  xyz[1] = bigY;
  return true;
}

bool QZCColorSpaceYxy::ToRGB(double* in, double* rgb) { return ToRGBThroughXYZ(this, in, rgb); }

// ---- CMYK ------------------------------------------------------------------

bool QZCColorSpaceCMYK::FromXYZ(double* xyz, double* out) { return FromXYZThroughSRGB(this, xyz, out); }

bool QZCColorSpaceCMYK::FromRGB(double* rgb, double* out) {
  const double c = Clamp(1.0 - rgb[0], 0.0, 1.0);
  const double m = Clamp(1.0 - rgb[1], 0.0, 1.0);
  const double y = Clamp(1.0 - rgb[2], 0.0, 1.0);
  double k = c;
  if (m < k) k = m;
  if (y < k) k = y;
  double cc = 0.0, mm = 0.0, yy = 0.0;
  if (k != 1.0) {
    cc = (c - k) / (1.0 - k);
    mm = (m - k) / (1.0 - k);
    yy = (y - k) / (1.0 - k);
  }
  out[0] = Clamp(cc, 0.0, 1.0);
  out[1] = Clamp(mm, 0.0, 1.0);
  out[2] = Clamp(yy, 0.0, 1.0);
  out[3] = Clamp(k, 0.0, 1.0);
  return true;
}

bool QZCColorSpaceCMYK::ToXYZ(double* in, double* xyz) { return ToXYZThroughSRGB(this, in, xyz); }

bool QZCColorSpaceCMYK::ToRGB(double* in, double* rgb) {
  const double k = in[3];
  for (int i = 0; i < 3; ++i) rgb[i] = 1.0 - Clamp(in[i] * (1.0 - k) + k, 0.0, 1.0);
  return true;
}

// ---- HSB -------------------------------------------------------------------

bool QZCColorSpaceHSB::FromXYZ(double* xyz, double* out) { return FromXYZThroughSRGB(this, xyz, out); }

bool QZCColorSpaceHSB::FromRGB(double* rgb, double* out) {
  pxv::color::RgbToHsb(rgb[0], rgb[1], rgb[2], out);
  return true;
}

bool QZCColorSpaceHSB::ToXYZ(double* in, double* xyz) { return ToXYZThroughSRGB(this, in, xyz); }

bool QZCColorSpaceHSB::ToRGB(double* in, double* rgb) {
  return pxv::color::HsbToRgb(in[0], in[1], in[2], rgb);
}

// ---- HSL -------------------------------------------------------------------

bool QZCColorSpaceHSL::FromXYZ(double* xyz, double* out) { return FromXYZThroughSRGB(this, xyz, out); }

bool QZCColorSpaceHSL::FromRGB(double* rgb, double* out) {
  pxv::color::RgbToHsl(rgb[0], rgb[1], rgb[2], out);
  return true;
}

bool QZCColorSpaceHSL::ToXYZ(double* in, double* xyz) { return ToXYZThroughSRGB(this, in, xyz); }

bool QZCColorSpaceHSL::ToRGB(double* in, double* rgb) {
  return pxv::color::HslToRgb(in[0], in[1], in[2], rgb);
}

// ---- grey ------------------------------------------------------------------

bool QZCColorSpaceGray::FromXYZ(double* xyz, double* out) { return FromXYZThroughSRGB(this, xyz, out); }

bool QZCColorSpaceGray::FromRGB(double* rgb, double* out) {
  QZIColorSpace* linear = GetColorSpace(QZCS_LINEARRGB);
  if (linear == nullptr) return false;
  double l[3];
  if (!linear->FromRGB(rgb, l)) return false;
  const double grey = 0.2126 * l[0] + 0.0722 * l[2] + 0.7152 * l[1];
  double greys[3] = {grey, grey, grey};
  double back[3];
  if (!linear->ToRGB(greys, back)) return false;
  out[0] = back[0];
  return true;
}

bool QZCColorSpaceGray::ToXYZ(double* in, double* xyz) { return ToXYZThroughSRGB(this, in, xyz); }

bool QZCColorSpaceGray::ToRGB(double* in, double* rgb) {
  rgb[0] = rgb[1] = rgb[2] = in[0];
  return true;
}

// ---- creation --------------------------------------------------------------

QZIColorSpace* QZCreateBuiltinColorSpace(QZColorSpace id) {
  switch (id) {
    case QZCS_LINEARRGB: return new (std::nothrow) QZCColorSpaceLinearRGB;
    case QZCS_SRGB: return new (std::nothrow) QZCColorSpaceSRGB;
    case QZCS_XYZ: return new (std::nothrow) QZCColorSpaceXYZ;
    case QZCS_LAB: return new (std::nothrow) QZCColorSpaceLab;
    case QZCS_YXY: return new (std::nothrow) QZCColorSpaceYxy;
    case QZCS_CMYK: return new (std::nothrow) QZCColorSpaceCMYK;
    case QZCS_HSB: return new (std::nothrow) QZCColorSpaceHSB;
    case QZCS_HSL: return new (std::nothrow) QZCColorSpaceHSL;
    case QZCS_GRAY: return new (std::nothrow) QZCColorSpaceGray;
  }
  return nullptr;
}
