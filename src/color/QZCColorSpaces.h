// The nine built-in colour spaces.
#ifndef PXV_COLOR_QZCCOLORSPACES_H
#define PXV_COLOR_QZCCOLORSPACES_H

#include "QZIColorSpace.h"

// Spaces that convert through sRGB or XYZ look their partner up in the
// registry on every call, so a space the application files under the sRGB,
// XYZ or linear-RGB id changes every conversion routed through it.

class QZCColorSpaceLinearRGB : public QZIColorSpace {
 public:
  // The double pointers below carry no length. This count tells a caller how many values the
  // space's own side holds: out in the From methods, in in the To methods. The xyz and rgb sides
  // hold three.
  int GetChannelCount() const override { return 3; }
  QZColorSpace GetColorSpaceId() const override { return QZCS_LINEARRGB; }
  // The source pointer is not const here or in the other conversions, so the signature does not
  // promise that the input values come back unchanged.
  bool FromXYZ(double* xyz, double* out) override;
  bool FromRGB(double* rgb, double* out) override;
  bool ToXYZ(double* in, double* xyz) override;
  bool ToRGB(double* in, double* rgb) override;
};

// sRGB values are gamma-encoded, so they cannot stand in for linear RGB although both have three
// channels: an encoded 0.5 is about 0.214 in linear light.
class QZCColorSpaceSRGB : public QZIColorSpace {
 public:
  int GetChannelCount() const override { return 3; }
  QZColorSpace GetColorSpaceId() const override { return QZCS_SRGB; }
  bool FromXYZ(double* xyz, double* out) override;
  bool FromRGB(double* rgb, double* out) override;
  bool ToXYZ(double* in, double* xyz) override;
  bool ToRGB(double* in, double* rgb) override;
};

class QZCColorSpaceXYZ : public QZIColorSpace {
 public:
  int GetChannelCount() const override { return 3; }
  QZColorSpace GetColorSpaceId() const override { return QZCS_XYZ; }
  bool FromXYZ(double* xyz, double* out) override;
  bool FromRGB(double* rgb, double* out) override;
  bool ToXYZ(double* in, double* xyz) override;
  bool ToRGB(double* in, double* rgb) override;
};

// Lab is defined relative to a reference white, so values compare meaningfully only when they were
// made against the same white.
class QZCColorSpaceLab : public QZIColorSpace {
 public:
  int GetChannelCount() const override { return 3; }
  QZColorSpace GetColorSpaceId() const override { return QZCS_LAB; }
  bool FromXYZ(double* xyz, double* out) override;
  bool FromRGB(double* rgb, double* out) override;
  bool ToXYZ(double* in, double* xyz) override;
  bool ToRGB(double* in, double* rgb) override;
};

// The chromaticities x and y are X and Y divided by X + Y + Z, so black, where that sum is 0, has
// none of its own.
class QZCColorSpaceYxy : public QZIColorSpace {
 public:
  int GetChannelCount() const override { return 3; }
  QZColorSpace GetColorSpaceId() const override { return QZCS_YXY; }
  bool FromXYZ(double* xyz, double* out) override;
  bool FromRGB(double* rgb, double* out) override;
  bool ToXYZ(double* in, double* xyz) override;
  bool ToRGB(double* in, double* rgb) override;
};

class QZCColorSpaceCMYK : public QZIColorSpace {
 public:
  // A buffer sized for a three-channel space is one double too short here.
  int GetChannelCount() const override { return 4; }
  QZColorSpace GetColorSpaceId() const override { return QZCS_CMYK; }
  bool FromXYZ(double* xyz, double* out) override;
  bool FromRGB(double* rgb, double* out) override;
  bool ToXYZ(double* in, double* xyz) override;
  // Different ink mixes can give one RGB colour, so going to RGB and back need not return the
  // original four values.
  bool ToRGB(double* in, double* rgb) override;
};

// Hue is undefined for greys, where red, green and blue are equal.
class QZCColorSpaceHSB : public QZIColorSpace {
 public:
  int GetChannelCount() const override { return 3; }
  QZColorSpace GetColorSpaceId() const override { return QZCS_HSB; }
  bool FromXYZ(double* xyz, double* out) override;
  bool FromRGB(double* rgb, double* out) override;
  bool ToXYZ(double* in, double* xyz) override;
  bool ToRGB(double* in, double* rgb) override;
};

// Not interchangeable with HSB: pure red has full brightness there but a lightness of one half
// here.
class QZCColorSpaceHSL : public QZIColorSpace {
 public:
  int GetChannelCount() const override { return 3; }
  QZColorSpace GetColorSpaceId() const override { return QZCS_HSL; }
  bool FromXYZ(double* xyz, double* out) override;
  bool FromRGB(double* rgb, double* out) override;
  bool ToXYZ(double* in, double* xyz) override;
  bool ToRGB(double* in, double* rgb) override;
};

class QZCColorSpaceGray : public QZIColorSpace {
 public:
  int GetChannelCount() const override { return 1; }
  QZColorSpace GetColorSpaceId() const override { return QZCS_GRAY; }
  bool FromXYZ(double* xyz, double* out) override;
  // Three values become one, so hue and saturation are lost and ToRGB cannot bring them back.
  bool FromRGB(double* rgb, double* out) override;
  bool ToXYZ(double* in, double* xyz) override;
  bool ToRGB(double* in, double* rgb) override;
};

// A fresh built-in space for ids 0 to 8 (null for other ids or when the
// allocation fails).
QZIColorSpace* QZCreateBuiltinColorSpace(QZColorSpace id);

#endif
