// CMYK and L*a*b* TIFF files: without the colour-management system they take
// libtiff's RGBA reader; with it they go through its CMYK or L*a*b* space; an
// embedded ICC profile serves CMYK files when the decoder options ask for it.
// Each test sets up the colour-management system it needs and ends it.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <memory>

#include <jpeglib.h>
#include <lcms2.h>

#include "QZIColorSpace.h"
#include "QZOptions.h"
#include "CorpusTable.h"
#include "TestSupport.h"
#include "color/QZCColorSpaceICC.h"
#include "TiffTestFiles.h"

namespace {

using pxvtest::tiff::Bytes;
using pxvtest::tiff::Decode;
using pxvtest::tiff::MakeTiff;
using pxvtest::tiff::Raw;

class ColourManagement {
 public:
  ColourManagement() { EXPECT_TRUE(QZIColorManagementSystem::Initialize()); }
  ~ColourManagement() { QZIColorManagementSystem::Terminate(); }
};

// Inks (or L*, a*, b*) varying over the picture.
Raw Separated(uint16_t photometric, uint16_t samples, uint32_t width = 23, uint32_t height = 9) {
  Raw r;
  r.width = width;
  r.height = height;
  r.samples = samples;
  r.photometric = photometric;
  for (uint32_t y = 0; y < height; ++y) {
    Bytes row;
    for (uint32_t x = 0; x < width; ++x)
      for (uint16_t s = 0; s < samples; ++s) row.push_back(static_cast<unsigned char>((x * 11 + y * 29 + s * 67) & 0xFF));
    r.rows.push_back(row);
  }
  if (samples == 3 && photometric == PHOTOMETRIC_SEPARATED)
    r.extra = [](TIFF* tif) { TIFFSetField(tif, TIFFTAG_INKSET, INKSET_MULTIINK); };
  return r;
}

inline unsigned char Byte(double v) {
  const double scaled = v * 255.0;
  if (!(scaled >= 0.0)) return 0;
  if (scaled >= 255.0) return 255;
  return static_cast<unsigned char>(static_cast<int>(scaled));
}

// What the colour space makes of one pixel's samples: inks over 255, or
// L* over 2.55 with a* and b* as signed bytes.
void Model(QZIColorSpace* space, const unsigned char* s, int samples, bool lab, unsigned char bgr[3]) {
  double in[4] = {double(s[0]), double(s[1]), double(s[2]), samples == 4 ? double(s[3]) : 0.0};
  if (lab) {
    in[0] *= 0.3921568627450981;
    if (in[1] > 127) in[1] -= 256;
    if (in[2] > 127) in[2] -= 256;
  } else {
    for (double& v : in) v *= 0.00392156862745098;
  }
  double rgb[3] = {0, 0, 0};
  space->ToRGB(in, rgb);
  bgr[0] = Byte(rgb[2]);
  bgr[1] = Byte(rgb[1]);
  bgr[2] = Byte(rgb[0]);
}

void ExpectThroughSpace(QZCImageData& image, const Raw& r, QZIColorSpace* space, bool lab) {
  ASSERT_EQ(image.GetBitsPerPixel(), r.samples * 8);
  for (uint32_t y = 0; y < r.height; ++y)
    for (uint32_t x = 0; x < r.width; ++x) {
      unsigned char bgr[3];
      Model(space, &r.rows[y][x * r.samples], r.samples, lab, bgr);
      const unsigned char* p = image.GetBits(static_cast<int>(x), static_cast<int>(y));
      ASSERT_EQ(p[0], bgr[0]) << x << "," << y;
      ASSERT_EQ(p[1], bgr[1]) << x << "," << y;
      ASSERT_EQ(p[2], bgr[2]) << x << "," << y;
      if (r.samples == 4) {
        ASSERT_EQ(p[3], 0) << "no alpha from a colour space";
      }
    }
}

// libtiff's own CMYK conversion in the RGBA reader.
void ExpectLibtiffCmyk(QZCImageData& image, const Raw& r) {
  ASSERT_EQ(image.GetBitsPerPixel(), 32);
  for (uint32_t y = 0; y < r.height; ++y)
    for (uint32_t x = 0; x < r.width; ++x) {
      const unsigned char* s = &r.rows[y][x * 4];
      const unsigned k = 255 - s[3];
      const unsigned char* p = image.GetBits(static_cast<int>(x), static_cast<int>(y));
      ASSERT_EQ(p[2], k * (255 - s[0]) / 255) << x << "," << y;
      ASSERT_EQ(p[1], k * (255 - s[1]) / 255);
      ASSERT_EQ(p[0], k * (255 - s[2]) / 255);
      ASSERT_EQ(p[3], 255);
    }
}

// The CMYK profile embedded in the JPEG corpus's ycck.jpg.
Bytes CmykProfile() {
  const std::string path = pxvtest::CorpusDir().empty() ? "" : pxvtest::CorpusDir() + "/jpeg/ycck.jpg";
  FILE* file = path.empty() ? nullptr : std::fopen(path.c_str(), "rb");
  if (file == nullptr) return {};
  jpeg_decompress_struct cinfo;
  jpeg_error_mgr jerr;
  cinfo.err = jpeg_std_error(&jerr);
  jpeg_create_decompress(&cinfo);
  jpeg_stdio_src(&cinfo, file);
  jpeg_save_markers(&cinfo, JPEG_APP0 + 2, 0xFFFF);
  jpeg_read_header(&cinfo, TRUE);
  JOCTET* data = nullptr;
  unsigned length = 0;
  Bytes profile;
  if (jpeg_read_icc_profile(&cinfo, &data, &length)) profile.assign(data, data + length);
  std::free(data);
  jpeg_destroy_decompress(&cinfo);
  std::fclose(file);
  return profile;
}

Bytes SrgbProfile() {
  cmsHPROFILE srgb = cmsCreate_sRGBProfile();
  cmsUInt32Number size = 0;
  cmsSaveProfileToMem(srgb, nullptr, &size);
  Bytes bytes(size);
  cmsSaveProfileToMem(srgb, bytes.data(), &size);
  cmsCloseProfile(srgb);
  return bytes;
}

Raw WithProfile(Raw r, const Bytes& profile) {
  auto previous = r.extra;
  auto copy = std::make_shared<Bytes>(profile);
  r.extra = [previous, copy](TIFF* tif) {
    if (previous) previous(tif);
    TIFFSetField(tif, TIFFTAG_ICCPROFILE, static_cast<uint32_t>(copy->size()), copy->data());
  };
  return r;
}

TEST(TiffColour, CmykWithoutColourManagementTakesLibtiffsConversion) {
  ASSERT_FALSE(QZIColorManagementSystem::IsInitialized());
  const Raw r = Separated(PHOTOMETRIC_SEPARATED, 4);
  QZCImageData image;
  ASSERT_EQ(Decode(MakeTiff(r), image), 0);
  ExpectLibtiffCmyk(image, r);
}

TEST(TiffColour, CmykAndLabGoThroughTheColourSpaces) {
  ColourManagement cms;
  {
    const Raw r = Separated(PHOTOMETRIC_SEPARATED, 4);
    QZCImageData image;
    ASSERT_EQ(Decode(MakeTiff(r), image), 0);
    ExpectThroughSpace(image, r, QZIColorSpace::GetColorSpace(QZCS_CMYK), false);
  }
  {
    // Three inks: black is 0.
    const Raw r = Separated(PHOTOMETRIC_SEPARATED, 3);
    QZCImageData image;
    ASSERT_EQ(Decode(MakeTiff(r), image), 0);
    ExpectThroughSpace(image, r, QZIColorSpace::GetColorSpace(QZCS_CMYK), false);
  }
  {
    const Raw r = Separated(PHOTOMETRIC_CIELAB, 3);
    QZCImageData image;
    ASSERT_EQ(Decode(MakeTiff(r), image), 0);
    EXPECT_EQ(image.GetBitsPerPixel(), 24);
    ExpectThroughSpace(image, r, QZIColorSpace::GetColorSpace(QZCS_LAB), true);
  }
  {
    // Tiles still take the RGBA reader.
    Raw r = Separated(PHOTOMETRIC_SEPARATED, 4, 20, 20);
    r.tile = 16;
    QZCImageData image;
    ASSERT_EQ(Decode(MakeTiff(r), image), 0);
    ExpectLibtiffCmyk(image, r);
  }
}

// The corpus's L*a*b* file, through the L*a*b* space, against its samples
// as libtiff reads them.
TEST(TiffColour, CorpusLabFileThroughTheLabSpace) {
  const std::string path = pxvtest::FindCorpusFile("tiff", "pillow-lab.tif");
  if (path.empty()) GTEST_SKIP() << "pillow-lab.tif not found (set PXV_CORPUS)";
  Raw samples;
  TIFF* tif = TIFFOpen(path.c_str(), "r");
  ASSERT_NE(tif, nullptr);
  TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &samples.width);
  TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &samples.height);
  samples.samples = 3;
  for (uint32_t y = 0; y < samples.height; ++y) {
    Bytes row(static_cast<size_t>(TIFFScanlineSize(tif)));
    ASSERT_NE(TIFFReadScanline(tif, row.data(), y, 0), -1);
    samples.rows.push_back(row);
  }
  TIFFClose(tif);
  ColourManagement cms;
  Bytes bytes;
  ASSERT_TRUE(pxvtest::ReadFile(path, bytes));
  QZCImageData image;
  ASSERT_EQ(Decode(bytes, image), 0);
  ExpectThroughSpace(image, samples, QZIColorSpace::GetColorSpace(QZCS_LAB), true);
}

// The decoder without options leaves embedded profiles alone; a
// default-constructed options object asks for them.
TEST(TiffColour, EmbeddedProfileServesCmykWhenTheOptionsAskForIt) {
  const Bytes profile = CmykProfile();
  if (profile.empty()) GTEST_SKIP() << "jpeg/ycck.jpg of the corpus not found (set PXV_CORPUS)";
  const Raw r = WithProfile(Separated(PHOTOMETRIC_SEPARATED, 4), profile);
  const Bytes file = MakeTiff(r);
  QZCColorSpaceICC icc;
  ASSERT_TRUE(icc.SetProfile(profile.data(), static_cast<long>(profile.size())));

  QZCDecoderOptionsTIFF defaults;
  QZCDecoderOptionsTIFF off;
  ASSERT_TRUE(off.SetOption(QZOPT_DEC_TIFF_APPLY_ICC, false));
  {
    QZCImageData image;
    ASSERT_EQ(Decode(file, image, nullptr, nullptr), 0);
    ExpectLibtiffCmyk(image, r);
    QZCImageData without;
    ASSERT_EQ(Decode(file, without, nullptr, &off), 0);
    ExpectLibtiffCmyk(without, r);
  }
  QZCImageData withProfile;
  ASSERT_EQ(Decode(file, withProfile, nullptr, &defaults), 0);
  ExpectThroughSpace(withProfile, r, &icc, false);
  {
    // The same with the colour-management system: the profile still wins;
    // without the option the CMYK space serves.
    ColourManagement cms;
    QZCImageData again;
    ASSERT_EQ(Decode(file, again, nullptr, &defaults), 0);
    ExpectThroughSpace(again, r, &icc, false);
    QZCImageData plain;
    ASSERT_EQ(Decode(file, plain, nullptr, nullptr), 0);
    ExpectThroughSpace(plain, r, QZIColorSpace::GetColorSpace(QZCS_CMYK), false);
  }
  // Little CMS on the raw inks agrees within the ink rounding.
  cmsHPROFILE in = cmsOpenProfileFromMem(profile.data(), static_cast<cmsUInt32Number>(profile.size()));
  cmsHPROFILE out = cmsCreate_sRGBProfile();
  cmsHTRANSFORM t = cmsCreateTransform(in, TYPE_CMYK_8, out, TYPE_RGB_8, INTENT_PERCEPTUAL, 0);
  ASSERT_NE(t, nullptr);
  int worst = 0;
  for (uint32_t y = 0; y < r.height; ++y)
    for (uint32_t x = 0; x < r.width; ++x) {
      unsigned char rgb[3];
      cmsDoTransform(t, &r.rows[y][x * 4], rgb, 1);
      const unsigned char* p = withProfile.GetBits(static_cast<int>(x), static_cast<int>(y));
      for (int c = 0; c < 3; ++c) worst = std::max(worst, std::abs(int(p[2 - c]) - int(rgb[c])));
    }
  cmsDeleteTransform(t);
  cmsCloseProfile(in);
  cmsCloseProfile(out);
  EXPECT_LE(worst, 8);
}

TEST(TiffColour, ProfilesServeCmykOnly) {
  const Bytes cmyk = CmykProfile();
  if (cmyk.empty()) GTEST_SKIP() << "jpeg/ycck.jpg of the corpus not found (set PXV_CORPUS)";
  QZCDecoderOptionsTIFF defaults;
  {
    // An RGB file with a profile reads as RGB.
    Raw r = WithProfile(Separated(PHOTOMETRIC_RGB, 3), cmyk);
    QZCImageData image;
    ASSERT_EQ(Decode(MakeTiff(r), image, nullptr, &defaults), 0);
    ASSERT_EQ(image.GetBitsPerPixel(), 24);
    EXPECT_EQ(image.GetBits(1, 0)[2], r.rows[0][3]);
  }
  {
    // A CMYK file whose profile is not a CMYK one: the profile cannot serve,
    // so libtiff's conversion does.
    const Raw r = WithProfile(Separated(PHOTOMETRIC_SEPARATED, 4), SrgbProfile());
    QZCImageData image;
    ASSERT_EQ(Decode(MakeTiff(r), image, nullptr, &defaults), 0);
    ExpectLibtiffCmyk(image, r);
  }
}

}  // namespace
