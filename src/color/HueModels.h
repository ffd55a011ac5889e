// The HSB and HSL formulas on channel values 0..1, shared by the colour
// spaces (which work on doubles) and QZCColor (which works on bytes), so the
// two cannot drift apart.
#ifndef PXV_COLOR_HUEMODELS_H
#define PXV_COLOR_HUEMODELS_H

#include <cmath>

namespace pxv {
namespace color {

// Below lo, and not-a-number, give lo; above hi gives hi. std::clamp would
// let a NaN through.
inline double Clamp(double v, double lo, double hi) {
  if (!(v >= lo)) return lo;
  if (v > hi) return hi;
  return v;
}

// Brings a finite hue into [0, 360). Repeatedly adding or subtracting 360 is
// exact for every hue where such a loop would finish, so one fmod gives the
// same result without looping for hours on huge hues.
inline double WrapHue(double h) {
  h = std::fmod(h, 360.0);
  if (h < 0.0) h += 360.0;
  if (h >= 360.0) h -= 360.0;
  return h;
}

inline void Extremes(double r, double g, double b, double& max, double& min) {
  max = r;
  min = r;
  if (g > max) max = g;
  if (b > max) max = b;
  if (g < min) min = g;
  if (b < min) min = b;
}

// hsb: hue in degrees (-1 for greys), saturation, brightness.
inline void RgbToHsb(double r, double g, double b, double* hsb) {
  double max, min;
  Extremes(r, g, b, max, min);
  const double s = max != 0.0 ? (max - min) / max : 0.0;
  double hue = -1.0;  // undefined for greys
  if (s != 0.0) {
    const double d = max - min;
    double h;
    if (r == max) {
      h = (g - b) / d;
    } else if (g == max) {
      h = 2.0 + (b - r) / d;
    } else {
      h = 4.0 + (r - g) / d;
    }
    hue = 60.0 * h;
    if (std::isfinite(hue)) hue = WrapHue(hue);
  }
  hsb[0] = hue;
  hsb[1] = s;
  hsb[2] = max;
}

// False, with rgb untouched, for a hue that is not finite: it has no angle,
// and a sector index taken from it would be undefined.
inline bool HsbToRgb(double hue, double s, double v, double* rgb) {
  if (!std::isfinite(hue)) return false;
  hue = WrapHue(hue);  // the undefined hue -1 becomes 359
  if (s == 0.0) {
    rgb[0] = rgb[1] = rgb[2] = v;
    return true;
  }
  const double h = hue * 0.016666666666666666;
  const int i = static_cast<int>(h);  // 0..5: h is below 6
  const double f = h - i;
  const double p = v * (1.0 - s);
  const double q = v * (1.0 - s * f);
  const double t = v * (1.0 - s * (1.0 - f));
  switch (i) {
    case 1: rgb[0] = q; rgb[1] = v; rgb[2] = p; break;
    case 2: rgb[0] = p; rgb[1] = v; rgb[2] = t; break;
    case 3: rgb[0] = p; rgb[1] = q; rgb[2] = v; break;
    case 4: rgb[0] = t; rgb[1] = p; rgb[2] = v; break;
    case 5: rgb[0] = v; rgb[1] = p; rgb[2] = q; break;
    default: rgb[0] = v; rgb[1] = t; rgb[2] = p; break;  // sector 0
  }
  return true;
}

// hsl: hue in degrees (0 for greys), saturation, lightness.
inline void RgbToHsl(double r, double g, double b, double* hsl) {
  double max, min;
  Extremes(r, g, b, max, min);
  const double l = (max + min) * 0.5;
  if (max == min) {
    hsl[0] = 0.0;
    hsl[1] = 0.0;
    hsl[2] = l;
    return;
  }
  const double d = max - min;
  const double s = l < 0.5 ? d / (max + min) : d / (2.0 - max - min);
  double h;
  if (r == max) {
    h = (max - b) / d - (max - g) / d;
  } else if (g == max) {
    h = 2.0 + (max - r) / d - (max - b) / d;
  } else {
    h = 4.0 + (max - g) / d - (max - r) / d;
  }
  double hue = 60.0 * h;
  if (hue < 0.0) hue += 360.0;
  if (hue >= 360.0) hue -= 360.0;
  hsl[0] = hue;
  hsl[1] = s;
  hsl[2] = l;
}

inline double HslValue(double m1, double m2, double h) {
  // One wrap each way covers every hue from -360 to 720; beyond that, fold
  // with fmod first so that far-off hues still land on the circle.
  if (h > 720.0 || h < -360.0) h = std::fmod(h, 360.0);
  if (h > 360.0) h -= 360.0;
  if (h < 0.0) h += 360.0;
  if (h < 60.0) return m1 + (m2 - m1) * h * 0.016666666666666666;
  if (h < 180.0) return m2;
  if (h < 240.0) return m1 + (m2 - m1) * (240.0 - h) * 0.016666666666666666;
  return m1;
}

// False, with rgb untouched, for a hue that is not finite (see HsbToRgb).
inline bool HslToRgb(double hue, double s, double l, double* rgb) {
  if (!std::isfinite(hue)) return false;
  l = Clamp(l, 0.0, 1.0);
  s = Clamp(s, 0.0, 1.0);
  const double m2 = l <= 0.5 ? l * (1.0 + s) : l + s - l * s;
  const double m1 = 2.0 * l - m2;
  if (s == 0.0) {
    rgb[0] = rgb[1] = rgb[2] = l;
    return true;
  }
  rgb[0] = HslValue(m1, m2, hue + 120.0);
  rgb[1] = HslValue(m1, m2, hue);
  rgb[2] = HslValue(m1, m2, hue - 120.0);
  return true;
}

}  // namespace color
}  // namespace pxv

#endif
