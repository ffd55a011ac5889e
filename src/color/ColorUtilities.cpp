// QZCColor: single colours between bytes and the hue models.
#include <cmath>
#include <cstdint>

#include "QZCColor.h"
#include "color/HueModels.h"

namespace {

// The multiplier that takes a byte to 0..1; multiplying (rather than
// dividing by 255) is what every conversion of the library does, and the
// last bit differs for some bytes.
constexpr double kByteScale = 0.00392156862745098;

inline double Finite(double v) { return std::isfinite(v) ? v : 0.0; }

// value x 255 truncated toward zero, keeping the low 8 bits of the integer
// part; a product outside the 32-bit range keeps 0, as the integer
// conversion of the processor gives there.
inline unsigned char ToByte(double value) {
  const double x = value * 255.0;
  if (!(x > -2147483649.0 && x < 2147483648.0)) return 0;
  return static_cast<unsigned char>(static_cast<int32_t>(x) & 0xFF);
}

inline tagQZRGB Bytes(const double* rgb) {
  tagQZRGB out;
  out.red = ToByte(rgb[0]);
  out.green = ToByte(rgb[1]);
  out.blue = ToByte(rgb[2]);
  return out;
}

}  // namespace

QZCColor::~QZCColor() {}

tagQZHSB QZCColor::RGBtoHSB(unsigned char red, unsigned char green, unsigned char blue) {
  double hsb[3];
  pxv::color::RgbToHsb(red * kByteScale, green * kByteScale, blue * kByteScale, hsb);
  return tagQZHSB{hsb[0], hsb[1], hsb[2]};
}

tagQZHSB QZCColor::RGBtoHSB(tagQZRGB rgb) { return RGBtoHSB(rgb.red, rgb.green, rgb.blue); }

tagQZRGB QZCColor::HSBtoRGB(double hue, double saturation, double brightness) {
  double rgb[3];
  pxv::color::HsbToRgb(Finite(hue), Finite(saturation), Finite(brightness), rgb);
  return Bytes(rgb);
}

tagQZRGB QZCColor::HSBtoRGB(tagQZHSB hsb) { return HSBtoRGB(hsb.hue, hsb.saturation, hsb.brightness); }

tagQZHSL QZCColor::RGBtoHSL(unsigned char red, unsigned char green, unsigned char blue) {
  double hsl[3];
  pxv::color::RgbToHsl(red * kByteScale, green * kByteScale, blue * kByteScale, hsl);
  return tagQZHSL{hsl[0], hsl[1], hsl[2]};
}

tagQZHSL QZCColor::RGBtoHSL(tagQZRGB rgb) { return RGBtoHSL(rgb.red, rgb.green, rgb.blue); }

tagQZRGB QZCColor::HSLtoRGB(double hue, double saturation, double lightness) {
  double rgb[3];
  pxv::color::HslToRgb(Finite(hue), Finite(saturation), Finite(lightness), rgb);
  return Bytes(rgb);
}

tagQZRGB QZCColor::HSLtoRGB(tagQZHSL hsl) { return HSLtoRGB(hsl.hue, hsl.saturation, hsl.lightness); }

double QZCColor::GetHue(tagQZRGB rgb) { return RGBtoHSL(rgb).hue; }
double QZCColor::GetSaturation(tagQZRGB rgb) { return RGBtoHSL(rgb).saturation; }
double QZCColor::GetLightness(tagQZRGB rgb) { return RGBtoHSL(rgb).lightness; }

double QZCColor::GetBrightness(tagQZRGB rgb) {
  int max = rgb.red, min = rgb.red;
  if (rgb.green > max) max = rgb.green;
  if (rgb.blue > max) max = rgb.blue;
  if (rgb.green < min) min = rgb.green;
  if (rgb.blue < min) min = rgb.blue;
  return (static_cast<double>(max) + min) * 0.5;
}

double QZCColor::GetLuminance(tagQZRGB rgb) {
  return 0.299 * rgb.red + 0.587 * rgb.green + 0.114 * rgb.blue + 0.5;
}

double QZCColor::GetIntensity(tagQZRGB rgb) {
  return (rgb.red + rgb.green + rgb.blue) * 0.3333333333333333;
}
