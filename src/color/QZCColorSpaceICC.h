// CMYK to RGB through an embedded ICC profile, with Little CMS. Decoders
// make one for a single decode; it is never filed in the colour-management
// system.
#ifndef PXV_COLOR_QZCCOLORSPACEICC_H
#define PXV_COLOR_QZCCOLORSPACEICC_H

#include <lcms2.h>

#include "QZIColorSpace.h"

class QZCColorSpaceICC : public QZIColorSpace {
 public:
  QZCColorSpaceICC() = default;
  QZCColorSpaceICC(const QZCColorSpaceICC&) = delete;
  QZCColorSpaceICC& operator=(const QZCColorSpaceICC&) = delete;
  ~QZCColorSpaceICC() override;

  int GetChannelCount() const override { return 4; }
  QZColorSpace GetColorSpaceId() const override { return QZCS_CMYK; }
  // Only CMYK to RGB is offered; the others answer false.
  bool FromXYZ(double* xyz, double* out) override;
  bool FromRGB(double* rgb, double* out) override;
  bool ToXYZ(double* in, double* xyz) override;
  // C, M, Y, K (0..1) in; R, G, B (0..1) out. Each ink is taken as the byte
  // value x 255 truncated. False, nothing written, without a transform.
  bool ToRGB(double* in, double* rgb) override;

  // Opens the profile (a CMYK profile) and builds a perceptual transform to
  // sRGB. The bytes are copied; the caller may free them at once. False for
  // no data or a profile that cannot serve; the space then has no transform.
  virtual bool SetProfile(const void* data, long size);

  bool HasTransform() const { return m_transform != nullptr; }
  // The transform on a run of pixels of 4 ink bytes each (0 no ink), giving
  // 3 bytes R, G, B each. Gives for every pixel the bytes that the
  // one-pixel conversion hands its caller before scaling. Needs a transform.
  void TransformBytes(const unsigned char* cmyk, unsigned char* rgb, unsigned count);

 private:
  void Release();

  cmsHPROFILE m_input = nullptr;
  cmsHPROFILE m_output = nullptr;
  cmsHTRANSFORM m_transform = nullptr;
};

#endif
