#include "color/QZCColorSpaceICC.h"

#include <cstdint>

#include "base/QZCException.h"

namespace {

// value x 255 as a byte, truncated toward zero. Inks outside 0..1 (and
// not-a-number) are held to the byte range first: converting an
// out-of-range double to a byte directly is undefined.
inline unsigned char InkByte(double v) {
  const double scaled = v * 255.0;
  if (!(scaled >= 0.0)) return 0;
  if (scaled > 255.0) return 255;
  return static_cast<unsigned char>(scaled);
}

}  // namespace

QZCColorSpaceICC::~QZCColorSpaceICC() { Release(); }

void QZCColorSpaceICC::Release() {
  if (m_transform != nullptr) cmsDeleteTransform(m_transform);
  m_transform = nullptr;
  if (m_input != nullptr) cmsCloseProfile(m_input);
  m_input = nullptr;
  if (m_output != nullptr) cmsCloseProfile(m_output);
  m_output = nullptr;
}

bool QZCColorSpaceICC::FromXYZ(double*, double*) { return false; }
bool QZCColorSpaceICC::FromRGB(double*, double*) { return false; }
bool QZCColorSpaceICC::ToXYZ(double*, double*) { return false; }

bool QZCColorSpaceICC::SetProfile(const void* data, long size) {
  if (data == nullptr || size <= 0) return false;
  // A second profile replaces the first instead of leaking its handles.
  Release();
  try {
    if (static_cast<unsigned long>(size) > UINT32_MAX) throw QZCException(QZERR_NO_MEMORY, "", -1);
    // Little CMS copies the block into its own memory when it opens it.
    m_input = cmsOpenProfileFromMem(data, static_cast<cmsUInt32Number>(size));
    m_output = cmsCreate_sRGBProfile();
    if (m_input == nullptr || m_output == nullptr) throw QZCException(QZERR_NO_MEMORY, "", -1);
    m_transform = cmsCreateTransform(m_input, TYPE_CMYK_8, m_output, TYPE_RGB_8, INTENT_PERCEPTUAL, 0);
    if (m_transform == nullptr) throw QZCException(QZERR_NO_MEMORY, "", -1);
    return true;
  } catch (QZCException& e) {
    e.Report();
    Release();
    return false;
  }
}

bool QZCColorSpaceICC::ToRGB(double* in, double* rgb) {
  if (m_transform == nullptr) return false;
  const unsigned char cmyk[4] = {InkByte(in[0]), InkByte(in[1]), InkByte(in[2]), InkByte(in[3])};
  unsigned char out[3];
  cmsDoTransform(m_transform, cmyk, out, 1);
  rgb[0] = out[0] * 0.00392156862745098;
  rgb[1] = out[1] * 0.00392156862745098;
  rgb[2] = out[2] * 0.00392156862745098;
  return true;
}

void QZCColorSpaceICC::TransformBytes(const unsigned char* cmyk, unsigned char* rgb, unsigned count) {
  if (m_transform != nullptr && count > 0) cmsDoTransform(m_transform, cmyk, rgb, count);
}
