// Colour spaces and the process-wide colour-management system that holds
// them.
//
// Channel values are doubles. RGB means sRGB-encoded red, green and blue in
// 0..1; XYZ is CIE XYZ relative to the D50 white. A conversion answers true
// when it wrote its output and false otherwise; it never throws.
#ifndef QZPIXORVANE_QZICOLORSPACE_H
#define QZPIXORVANE_QZICOLORSPACE_H

#include <cstdint>

#include "QZPixorvaneExport.h"

enum QZColorSpace : int32_t {
  QZCS_LINEARRGB = 0,  // R, G, B with the 2.2 gamma removed
  QZCS_SRGB = 1,       // R, G, B in 0..1
  QZCS_XYZ = 2,        // X, Y, Z relative to D50
  QZCS_LAB = 3,        // L (0..100), a, b relative to D50
  QZCS_YXY = 4,        // Y, x, y
  QZCS_CMYK = 5,       // C, M, Y, K, each 0..1
  QZCS_HSB = 6,        // hue in degrees, saturation, brightness
  QZCS_HSL = 7,        // hue in degrees, saturation, lightness
  QZCS_GRAY = 8,       // one grey value in 0..1
};

class QZPXV_API QZIColorSpace {
 public:
  virtual ~QZIColorSpace();

  virtual int GetChannelCount() const = 0;
  // The registry files a space under this id.
  virtual QZColorSpace GetColorSpaceId() const = 0;

  // Each takes an input and an output array: three values for RGB and XYZ,
  // GetChannelCount() values for the space's own model. The input is not
  // const because a space may clamp it in place (Yxy does).
  virtual bool FromXYZ(double* xyz, double* out) = 0;
  virtual bool FromRGB(double* rgb, double* out) = 0;
  virtual bool ToXYZ(double* in, double* xyz) = 0;
  virtual bool ToRGB(double* in, double* rgb) = 0;

  // The space filed under the id, or null when the colour-management system
  // is not initialised or nothing is filed there. The system keeps
  // ownership; the pointer stays valid until the id is replaced or restored
  // or the system is terminated.
  static QZIColorSpace* GetColorSpace(QZColorSpace id);
};

class QZPXV_API QZIColorManagementSystem {
 public:
  virtual ~QZIColorManagementSystem();

  // Files the space under its id, deleting whatever was filed there; the
  // system owns it from then on. False for a null space.
  virtual bool SetColorSpace(QZIColorSpace* space) = 0;
  // Deletes the space filed under the id and files a fresh built-in space
  // for ids 0 to 8. False when nothing is filed under the id.
  virtual bool RestoreColorSpace(QZColorSpace id) = 0;

  // Creates the system with the nine built-in spaces unless it exists;
  // true when it exists afterwards.
  static bool Initialize();
  static bool IsInitialized();
  // Deletes every filed space and the system.
  static void Terminate();
  // The system, or null; never creates it. Do not delete it.
  static QZIColorManagementSystem* GetColorManagementSystem();
};

#endif
