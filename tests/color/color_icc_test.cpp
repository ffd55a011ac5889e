#include <gtest/gtest.h>
#include <lcms2.h>

#include <cstdlib>
#include <cstring>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "color/QZCColorSpaceICC.h"

namespace {

std::vector<unsigned char> SaveProfile(cmsHPROFILE profile) {
  std::vector<unsigned char> bytes;
  cmsUInt32Number size = 0;
  if (profile == nullptr || !cmsSaveProfileToMem(profile, nullptr, &size)) return bytes;
  bytes.resize(size);
  if (!cmsSaveProfileToMem(profile, bytes.data(), &size)) bytes.clear();
  return bytes;
}

// CMYK ink (0..65535 each) to Lab by the naive ink model, as a CLUT sampler.
cmsInt32Number NaiveInkToLab(const cmsUInt16Number in[], cmsUInt16Number out[], void*) {
  double rgb[3];
  const double k = in[3] / 65535.0;
  for (int i = 0; i < 3; ++i) rgb[i] = (1.0 - in[i] / 65535.0) * (1.0 - k);
  // Treat the result as linear sRGB primaries well enough for a test profile.
  cmsCIEXYZ xyz = {0.4361 * rgb[0] + 0.3851 * rgb[1] + 0.1431 * rgb[2],
                   0.2225 * rgb[0] + 0.7169 * rgb[1] + 0.0606 * rgb[2],
                   0.0139 * rgb[0] + 0.0971 * rgb[1] + 0.7141 * rgb[2]};
  cmsCIELab lab;
  cmsXYZ2Lab(cmsD50_XYZ(), &lab, &xyz);
  cmsFloat2LabEncoded(out, &lab);
  return TRUE;
}

// A small CMYK output-class profile of our own making (CMYK to Lab only),
// so that the tests need no profile from elsewhere.
std::vector<unsigned char> MakeCmykProfile() {
  cmsHPROFILE profile = cmsCreateProfilePlaceholder(nullptr);
  cmsSetProfileVersion(profile, 4.3);
  cmsSetDeviceClass(profile, cmsSigOutputClass);
  cmsSetColorSpace(profile, cmsSigCmykData);
  cmsSetPCS(profile, cmsSigLabData);
  cmsPipeline* lut = cmsPipelineAlloc(nullptr, 4, 3);
  cmsStage* clut = cmsStageAllocCLut16bit(nullptr, 9, 4, 3, nullptr);
  cmsStageSampleCLut16bit(clut, NaiveInkToLab, nullptr, 0);
  // The A-to-B form wants curves on both sides of the table: identities.
  cmsPipelineInsertStage(lut, cmsAT_END, cmsStageAllocToneCurves(nullptr, 4, nullptr));
  cmsPipelineInsertStage(lut, cmsAT_END, clut);
  cmsPipelineInsertStage(lut, cmsAT_END, cmsStageAllocToneCurves(nullptr, 3, nullptr));
  cmsWriteTag(profile, cmsSigAToB0Tag, lut);
  cmsPipelineFree(lut);
  std::vector<unsigned char> bytes = SaveProfile(profile);
  cmsCloseProfile(profile);
  return bytes;
}

std::vector<unsigned char> MakeSrgbProfile() {
  cmsHPROFILE profile = cmsCreate_sRGBProfile();
  std::vector<unsigned char> bytes = SaveProfile(profile);
  cmsCloseProfile(profile);
  return bytes;
}

TEST(ColorSpaceICC, RefusesWhatCannotServeAndStaysHarmless) {
  const std::vector<unsigned char> junk(600, 0x5A);
  const std::vector<unsigned char> srgb = MakeSrgbProfile();  // not a CMYK profile
  ASSERT_FALSE(srgb.empty());
  struct Case {
    const char* what;
    const void* data;
    long size;
  };
  const Case cases[] = {
      {"null data", nullptr, 100},
      {"zero size", junk.data(), 0},
      {"negative size", junk.data(), -5},
      {"not a profile", junk.data(), static_cast<long>(junk.size())},
      {"an RGB profile", srgb.data(), static_cast<long>(srgb.size())},
      {"a cut profile", srgb.data(), 60},
  };
  for (const Case& c : cases) {
    pxvtest::DebugCapture capture;
    QZCColorSpaceICC icc;
    EXPECT_FALSE(icc.SetProfile(c.data, c.size)) << c.what;
    EXPECT_FALSE(icc.HasTransform());
    double in[4] = {0.1, 0.2, 0.3, 0.4}, out[3] = {7, 7, 7};
    EXPECT_FALSE(icc.ToRGB(in, out)) << c.what;
    EXPECT_EQ(out[0], 7.0);
    EXPECT_EQ(out[2], 7.0);
    EXPECT_TRUE(capture.Calls().empty()) << c.what;  // the failure carries no text
  }
}

TEST(ColorSpaceICC, OnlyConvertsToRGB) {
  const std::vector<unsigned char> cmyk = MakeCmykProfile();
  QZCColorSpaceICC icc;
  ASSERT_TRUE(icc.SetProfile(cmyk.data(), static_cast<long>(cmyk.size())));
  EXPECT_EQ(icc.GetChannelCount(), 4);
  EXPECT_EQ(icc.GetColorSpaceId(), QZCS_CMYK);
  double v[4] = {0.5, 0.5, 0.5, 0.5}, out[4] = {7, 7, 7, 7};
  EXPECT_FALSE(icc.FromRGB(v, out));
  EXPECT_FALSE(icc.FromXYZ(v, out));
  EXPECT_FALSE(icc.ToXYZ(v, out));
  EXPECT_EQ(out[0], 7.0);
}

TEST(ColorSpaceICC, ConvertsTruncatedInkBytesThroughTheProfile) {
  const std::vector<unsigned char> bytes = MakeCmykProfile();
  ASSERT_FALSE(bytes.empty());
  // The space must not keep the caller's bytes.
  std::vector<unsigned char> copy = bytes;
  QZCColorSpaceICC icc;
  ASSERT_TRUE(icc.SetProfile(copy.data(), static_cast<long>(copy.size())));
  std::fill(copy.begin(), copy.end(), 0);
  copy.clear();
  copy.shrink_to_fit();

  cmsHPROFILE in = cmsOpenProfileFromMem(bytes.data(), static_cast<cmsUInt32Number>(bytes.size()));
  cmsHPROFILE out = cmsCreate_sRGBProfile();
  cmsHTRANSFORM ref = cmsCreateTransform(in, TYPE_CMYK_8, out, TYPE_RGB_8, INTENT_PERCEPTUAL, 0);
  ASSERT_NE(ref, nullptr);
  struct Case {
    double ink[4];
    unsigned char bytes[4];  // each ink x 255, truncated; outside 0..1 held to the range
  };
  const Case cases[] = {
      {{0, 0, 0, 0}, {0, 0, 0, 0}},
      {{1, 1, 1, 1}, {255, 255, 255, 255}},
      {{0.5, 0.25, 0.75, 0.1}, {127, 63, 191, 25}},
      {{1.0 - 43 * 0.00392156862745098, 0, 0, 0}, {211, 0, 0, 0}},  // 211.99999999999997, not 212
      {{2.0, -1.0, 0.0, 1.5}, {255, 0, 0, 255}},
  };
  for (const Case& c : cases) {
    double ink[4], rgb[3];
    std::memcpy(ink, c.ink, sizeof ink);
    ASSERT_TRUE(icc.ToRGB(ink, rgb));
    unsigned char expected[3];
    cmsDoTransform(ref, c.bytes, expected, 1);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(rgb[i], expected[i] * 0.00392156862745098) << i;
  }
  // No ink is white, full ink dark.
  double none[4] = {0, 0, 0, 0}, white[3];
  ASSERT_TRUE(icc.ToRGB(none, white));
  EXPECT_GE(white[0], 250 / 255.0);
  cmsDeleteTransform(ref);
  cmsCloseProfile(in);
  cmsCloseProfile(out);

  // A second profile replaces the first (the leak check covers the handles).
  ASSERT_TRUE(icc.SetProfile(bytes.data(), static_cast<long>(bytes.size())));
  EXPECT_FALSE(icc.SetProfile(bytes.data(), 10));
  EXPECT_FALSE(icc.HasTransform());
}

// Whole runs through the transform give each pixel what a one-pixel call
// gives, so a decoder may convert a row at a time.
TEST(ColorSpaceICC, RunsGiveWhatSinglePixelsGive) {
  const std::vector<unsigned char> bytes = MakeCmykProfile();
  QZCColorSpaceICC icc;
  ASSERT_TRUE(icc.SetProfile(bytes.data(), static_cast<long>(bytes.size())));
  std::mt19937 random(7);
  std::vector<unsigned char> cmyk(4 * 5000);
  for (auto& b : cmyk) b = static_cast<unsigned char>(random() & 0xFF);
  for (size_t i = 0; i < 400; i += 4) cmyk[i + 4] = cmyk[i];  // runs of equal pixels, for the cache
  std::vector<unsigned char> run(3 * 5000);
  icc.TransformBytes(cmyk.data(), run.data(), 5000);
  for (size_t p = 0; p < 5000; ++p) {
    double ink[4];
    for (int i = 0; i < 4; ++i) ink[i] = cmyk[4 * p + i] / 255.0 + 1e-9;
    double rgb[3];
    ASSERT_TRUE(icc.ToRGB(ink, rgb));
    for (int i = 0; i < 3; ++i) ASSERT_EQ(rgb[i], run[3 * p + i] * 0.00392156862745098) << p;
  }
}

// The same CMYK bytes through Pillow's ImageCms (the same Little CMS, 8-bit,
// perceptual, no flags) with a real printer profile from the corpus.
TEST(ColorSpaceICC, MatchesPillowImageCmsOnARealProfile) {
  const std::string python = pxvtest::PythonWithPil();
  const std::string corpus = pxvtest::CorpusDir();
  if (corpus.empty()) GTEST_SKIP() << "corpus not found (set PXV_CORPUS)";
  if (python.empty()) PXV_REFERENCE_UNAVAILABLE("needs the Debian python3 with Pillow");
  pxvtest::TempDir dir;
  const std::string script =
      "import sys, io\n"
      "from PIL import Image, ImageCms\n"
      "im = Image.open(sys.argv[1])\n"
      "prof = im.info['icc_profile']\n"
      "open(sys.argv[2], 'wb').write(prof)\n"
      "data = bytes(range(256)) * 16\n"
      "src = Image.frombytes('CMYK', (len(data)//4, 1), data)\n"
      "t = ImageCms.buildTransform(ImageCms.ImageCmsProfile(io.BytesIO(prof)),\n"
      "    ImageCms.createProfile('sRGB'), 'CMYK', 'RGB', 0, 0)\n"
      "sys.stdout.write(' '.join(str(v) for v in ImageCms.applyTransform(src, t).tobytes()))\n";
  const std::string scriptPath = dir.File("cms.py");
  ASSERT_TRUE(pxvtest::WriteFile(scriptPath, std::vector<unsigned char>(script.begin(), script.end())));
  std::string text;
  ASSERT_EQ(pxvtest::Run(python + " " + scriptPath + " " + corpus + "/jpeg/ycck.jpg " + dir.File("p.icc"), &text), 0);
  std::vector<unsigned char> profile;
  ASSERT_TRUE(pxvtest::ReadFile(dir.File("p.icc"), profile));
  QZCColorSpaceICC icc;
  ASSERT_TRUE(icc.SetProfile(profile.data(), static_cast<long>(profile.size())));
  std::istringstream values(text);
  std::vector<int> expected;
  for (int v; values >> v;) expected.push_back(v);
  ASSERT_EQ(expected.size(), 3u * 1024u);
  for (int p = 0; p < 1024; ++p) {
    double ink[4];
    for (int i = 0; i < 4; ++i) ink[i] = ((4 * p + i) % 256) / 255.0 + 1e-9;
    double rgb[3];
    ASSERT_TRUE(icc.ToRGB(ink, rgb));
    for (int i = 0; i < 3; ++i) EXPECT_EQ(rgb[i], expected[3 * p + i] * 0.00392156862745098) << p;
  }
}

}  // namespace
