// Single colours between red-green-blue bytes and the hue models HSB and HSL,
// and one-number measures of a colour.
#ifndef QZPIXORVANE_QZCCOLOR_H
#define QZPIXORVANE_QZCCOLOR_H

#include "QZPixorvaneExport.h"
#include "QZRGB.h"

// Hue in degrees, 0 up to 360, or -1 for a grey (saturation 0); saturation
// and brightness 0 to 1.
struct tagQZHSB {
  double hue;
  double saturation;
  double brightness;
};

// Hue in degrees, 0 up to 360 (0 for a grey); saturation and lightness 0 to 1.
struct tagQZHSL {
  double hue;
  double saturation;
  double lightness;
};

// Every member but the life cycle is static; instances hold nothing.
//
// Bytes come out as the value x 255 truncated toward zero, so a round trip
// RGB -> HSB/HSL -> RGB may lose one level in a channel. HSBtoRGB does not
// clamp: saturation and brightness belong in 0..1, and a channel outside
// 0..255 keeps the low 8 bits of its integer part (0 when that part does
// not fit 32 bits). HSLtoRGB clamps lightness and saturation to 0..1. Hues
// of any size wrap onto the circle. A component that is not a finite number
// (infinite, not-a-number) is taken as 0. Nothing fails and nothing
// allocates.
class QZPXV_API QZCColor {
 public:
  QZCColor() {}
  QZCColor(const QZCColor&) {}
  QZCColor& operator=(const QZCColor&) { return *this; }
  virtual ~QZCColor();

  static tagQZHSB RGBtoHSB(unsigned char red, unsigned char green, unsigned char blue);
  static tagQZHSB RGBtoHSB(tagQZRGB rgb);
  static tagQZRGB HSBtoRGB(double hue, double saturation, double brightness);
  static tagQZRGB HSBtoRGB(tagQZHSB hsb);
  static tagQZHSL RGBtoHSL(unsigned char red, unsigned char green, unsigned char blue);
  static tagQZHSL RGBtoHSL(tagQZRGB rgb);
  static tagQZRGB HSLtoRGB(double hue, double saturation, double lightness);
  static tagQZRGB HSLtoRGB(tagQZHSL hsl);

  // The hue, saturation and lightness of RGBtoHSL.
  static double GetHue(tagQZRGB rgb);
  static double GetSaturation(tagQZRGB rgb);
  static double GetLightness(tagQZRGB rgb);
  // On the 0..255 scale of the bytes: the mid-range (largest + smallest) x
  // 0.5 (not HSB's brightness), 0.299 R + 0.587 G + 0.114 B + 0.5, and the
  // mean of the three.
  static double GetBrightness(tagQZRGB rgb);
  static double GetLuminance(tagQZRGB rgb);
  static double GetIntensity(tagQZRGB rgb);
};

#endif
