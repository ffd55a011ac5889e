#include <gtest/gtest.h>
#include <lcms2.h>

#include <array>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "QZCImageObject.h"
#include "CorpusTable.h"
#include "QZIColorSpace.h"
#include "base/QZCException.h"
#include "color/QZCColorSpaceICC.h"
#include "JpegTestSupport.h"
#include "RecordingProgress.h"

namespace {

using pxvtest::jpeg::Bytes;
using pxvtest::jpeg::Raster;

constexpr double kByteScale = 0.00392156862745098;

class JpegDecoder : public ::testing::Test {
 protected:
  void SetUp() override { QZIColorManagementSystem::Terminate(); }
  void TearDown() override { QZIColorManagementSystem::Terminate(); }
};

#define REQUIRE_CORPUS()                                     \
  if (pxvtest::CorpusDir().empty()) {                        \
    GTEST_SKIP() << "corpus not found (set PXV_CORPUS)";     \
  }                                                          \
  static_assert(true, "")
#define REQUIRE_DJPEG()                                      \
  if (!pxvtest::jpeg::HaveDjpeg()) {                              \
    PXV_REFERENCE_UNAVAILABLE("djpeg not found at configure time"); \
  }                                                          \
  static_assert(true, "")

// Our picture against djpeg's: colour pictures are 32-bit blue, green, red,
// 0; grey pictures 8-bit.
void ExpectSameAsDjpeg(QZCImageData& image, const Raster& ref, const std::string& what) {
  Raster ours = pxvtest::jpeg::FromImage(image);
  ASSERT_EQ(ours.width, ref.width) << what;
  ASSERT_EQ(ours.height, ref.height) << what;
  if (ref.channels == 1) {
    ASSERT_EQ(image.GetBitsPerPixel(), 8) << what;
    EXPECT_TRUE(ours.data == ref.data) << what;
    return;
  }
  ASSERT_EQ(image.GetBitsPerPixel(), 32) << what;
  bool fillerZero = true;
  for (size_t i = 3; i < ours.data.size(); i += 4) fillerZero = fillerZero && ours.data[i] == 0;
  EXPECT_TRUE(fillerZero) << what << ": the fourth byte must be 0 in every pixel";
  EXPECT_TRUE(pxvtest::jpeg::RgbOf(ours).data == ref.data) << what;
}

// Every good colour and grey file of the corpus, at every DCT method,
// against djpeg with the same method.
TEST_F(JpegDecoder, CorpusMatchesDjpeg) {
  REQUIRE_CORPUS();
  REQUIRE_DJPEG();
  struct Case {
    const char* file;
    int width, height;
    bool grey;
  };
  const Case cases[] = {
      {"cat.jpg", 320, 240, false},                     // progressive, ICC, Exif
      {"mozilla-jpg-size-17x17.jpg", 17, 17, false},
      {"mozilla-jpg-size-1x1.jpg", 1, 1, false},
      {"mozilla-jpg-srgb-icc.jpg", 1, 1, true},
      {"non-interleaved-mcu.jpg", 64, 16, false},
      {"peacock.default.jpeg", 100, 75, false},
      {"peacock.grayscale.jpeg", 100, 75, true},
      {"peacock.optimize.jpeg", 100, 75, false},
      {"peacock.progressive.jpeg", 100, 75, false},
      {"peacock.s-very-weird.jpeg", 100, 75, false},
      {"peacock.s1x1-444.jpeg", 100, 75, false},
      {"peacock.s1x3.jpeg", 100, 75, false},
      {"peacock.s2x1-422.jpeg", 100, 75, false},
      {"pillow-flower2.jpg", 300, 225, false},
      {"pillow-hopper_gray.jpg", 128, 128, true},
      {"restarts.jpg", 33, 33, false},
      {"subsampling_410.jpg", 32, 32, false},
      {"subsampling_411.jpg", 32, 32, false},
      {"subsampling_440.jpg", 32, 32, false},
      {"testimgari.jpg", 227, 149, false},              // arithmetic coding
      {"testorig.jpg", 227, 149, false},
      {"tm-adobe-unknown-rgb-ids.jpg", 225, 156, false},
      {"tm-gray-sample.jpg", 386, 396, true},
      {"tm-jfif-16bit-dqt.jpg", 204, 131, false},
      {"tuba_restart_prog.jpg", 512, 512, false},
  };
  for (const Case& c : cases) {
    const std::string path = pxvtest::jpeg::CorpusFile(c.file);
    const Bytes bytes = pxvtest::jpeg::ReadBytes(path);
    ASSERT_FALSE(bytes.empty()) << c.file;
    for (int dct = 0; dct <= 2; ++dct) {
      const std::string what = std::string(c.file) + " dct " + std::to_string(dct);
      Raster ref;
      ASSERT_EQ(pxvtest::jpeg::Djpeg(path, dct, ref), 0) << what;
      QZCDecoderOptionsJPEG options = pxvtest::jpeg::DecoderOptions(dct, true);
      QZCImageData image;
      ASSERT_TRUE(pxvtest::jpeg::LoadJpeg(bytes, image, &options)) << what;
      EXPECT_EQ(image.GetWidth(), c.width) << what;
      EXPECT_EQ(image.GetHeight(), c.height) << what;
      EXPECT_EQ(image.GetBitsPerPixel(), c.grey ? 8 : 32) << what;
      ExpectSameAsDjpeg(image, ref, what);
    }
    // Without options the decoder uses the floating-point DCT.
    Raster ref;
    ASSERT_EQ(pxvtest::jpeg::Djpeg(path, 2, ref), 0);
    QZCImageData image;
    ASSERT_TRUE(pxvtest::jpeg::LoadJpeg(bytes, image));
    ExpectSameAsDjpeg(image, ref, std::string(c.file) + " without options");
  }
}

// A file that ends early loads at its full size whatever the cut; one cut
// before its frame header fails. The missing part is what the library makes
// of missing data; the pixels of each cut are stored (checked once against
// djpeg of the same libjpeg-turbo release).
TEST_F(JpegDecoder, TruncatedFilesLoadAtFullSize) {
  REQUIRE_CORPUS();
  const Bytes whole = pxvtest::jpeg::ReadBytes(pxvtest::jpeg::CorpusFile("testorig.jpg"));
  ASSERT_EQ(whole.size(), 5770u);
  struct Case {
    size_t keep;
    bool loads;
    const char* checksum;
  };
  const Case cases[] = {{2, false, nullptr},
                        {3, false, nullptr},
                        {100, false, nullptr},
                        {700, true, "026ca1a3c6067f60"},
                        {2000, true, "c1183b76a006f88c"},
                        {whole.size() / 2, true, "bc3a9f67266ed18d"},
                        {whole.size() - 2, true, "7c9e437080be1f49"},
                        {whole.size() - 1, true, "7c9e437080be1f49"}};
  for (const Case& c : cases) {
    const Bytes part(whole.begin(), whole.begin() + static_cast<long>(c.keep));
    QZCImageData image;
    EXPECT_EQ(pxvtest::jpeg::LoadJpeg(part, image), c.loads) << c.keep;
    if (!c.loads) {
      EXPECT_FALSE(image.IsLoaded());
      continue;
    }
    EXPECT_EQ(image.GetWidth(), 227);
    EXPECT_EQ(image.GetHeight(), 149);
    EXPECT_EQ(pxvtest::PixelChecksum(image), c.checksum) << "cut at " << c.keep;
  }
}

TEST_F(JpegDecoder, GreyPicturesKeepTheGreyRamp) {
  const int w = 40, h = 24;
  pxvtest::jpeg::EncodeSpec spec;
  spec.width = w;
  spec.height = h;
  spec.components = 1;
  spec.inSpace = JCS_GRAYSCALE;
  spec.pixels.resize(w * h);
  for (int i = 0; i < w * h; ++i) spec.pixels[i] = static_cast<unsigned char>(i * 7);
  QZCImageData image;
  ASSERT_TRUE(pxvtest::jpeg::LoadJpeg(pxvtest::jpeg::LibjpegEncode(spec), image));
  ASSERT_EQ(image.GetBitsPerPixel(), 8);
  for (int i = 0; i < 256; ++i) EXPECT_EQ(image.GetColorFromIndex(i) & 0xFFFFFF, static_cast<DWORD>(i * 0x010101)) << i;
}

// CMYK test files made with the library: Adobe CMYK and YCCK, each pixel
// given as the bytes the library delivers back (255 no ink).
Bytes CmykFile(J_COLOR_SPACE fileSpace, const std::vector<std::array<unsigned char, 4>>& colours) {
  pxvtest::jpeg::EncodeSpec spec;
  spec.width = 8 * static_cast<int>(colours.size());
  spec.height = 8;
  spec.components = 4;
  spec.inSpace = JCS_CMYK;
  spec.setFileSpace = true;
  spec.fileSpace = fileSpace;
  spec.pixels.resize(static_cast<size_t>(spec.width) * spec.height * 4);
  for (int y = 0; y < spec.height; ++y)
    for (int x = 0; x < spec.width; ++x)
      std::memcpy(&spec.pixels[(static_cast<size_t>(y) * spec.width + x) * 4], colours[x / 8].data(), 4);
  return pxvtest::jpeg::LibjpegEncode(spec);
}

TEST_F(JpegDecoder, CmykPixelsWithAndWithoutTheColourSystem) {
  const std::vector<std::array<unsigned char, 4>> colours = {
      {255, 255, 255, 255},  // no ink
      {0, 255, 255, 255},    // full cyan
      {255, 255, 255, 0},    // full black
      {200, 120, 40, 230},
  };
  for (J_COLOR_SPACE space : {JCS_CMYK, JCS_YCCK}) {
    const Bytes file = CmykFile(space, colours);
    const std::string what = space == JCS_CMYK ? "CMYK" : "YCCK";
    // Without the colour system the bytes stay as the library delivers them.
    Raster raw;
    ASSERT_TRUE(pxvtest::jpeg::LibjpegDecode(file, 2, JCS_CMYK, raw));
    QZCImageData image;
    ASSERT_TRUE(pxvtest::jpeg::LoadJpeg(file, image));
    ASSERT_EQ(image.GetBitsPerPixel(), 32);
    EXPECT_TRUE(pxvtest::jpeg::FromImage(image).data == raw.data) << what;

    ASSERT_TRUE(QZIColorManagementSystem::Initialize());
    ASSERT_TRUE(pxvtest::jpeg::LoadJpeg(file, image));
    Raster rgb = pxvtest::jpeg::FromImage(image);
    const unsigned char white[4] = {255, 255, 255, 0}, cyan[4] = {255, 255, 0, 0}, black[4] = {0, 0, 0, 0};
    EXPECT_EQ(0, std::memcmp(rgb.At(3, 3), white, 4)) << what;
    EXPECT_EQ(0, std::memcmp(rgb.At(11, 3), cyan, 4)) << what;
    EXPECT_EQ(0, std::memcmp(rgb.At(19, 3), black, 4)) << what;
    // Elsewhere: the ink model on the delivered bytes, truncated.
    for (int x = 0; x < rgb.width; ++x) {
      const unsigned char* c = raw.At(x, 5);
      const double k = 1.0 - c[3] * kByteScale;
      unsigned char expected[4] = {0, 0, 0, 0};
      for (int i = 0; i < 3; ++i) {
        double v = (1.0 - c[i] * kByteScale) * (1.0 - k) + k;
        v = v < 0 ? 0 : v > 1 ? 1 : v;
        expected[2 - i] = static_cast<unsigned char>(static_cast<int>((1.0 - v) * 255.0));
      }
      EXPECT_EQ(0, std::memcmp(rgb.At(x, 5), expected, 4)) << what << " x " << x;
    }
    QZIColorManagementSystem::Terminate();
  }
}

// The corpus's CMYK files: without the colour system the delivered bytes,
// which for these Adobe files are the inverse of what Pillow reports.
TEST_F(JpegDecoder, CorpusCmykFilesKeepTheDeliveredBytes) {
  REQUIRE_CORPUS();
  const std::string python = pxvtest::PythonWithPil();
  const char* const files[] = {"gm-peacock-cmyk.jpg", "im-peacock-cmyk.jpg", "mozilla-jpg-cmyk-1.jpg",
                               "mozilla-jpg-cmyk-2.jpg", "pillow-pil_sample_cmyk.jpg", "tm-cmyk-sample.jpg",
                               "tm-jfif-cmyk-invalid-icc-profile-srgb.jpg", "ycck.jpg"};
  pxvtest::TempDir dir;
  for (const char* f : files) {
    const std::string path = pxvtest::jpeg::CorpusFile(f);
    const Bytes bytes = pxvtest::jpeg::ReadBytes(path);
    Raster raw;
    ASSERT_TRUE(pxvtest::jpeg::LibjpegDecode(bytes, 0, JCS_CMYK, raw)) << f;
    QZCDecoderOptionsJPEG options = pxvtest::jpeg::DecoderOptions(0, false);
    QZCImageData image;
    ASSERT_TRUE(pxvtest::jpeg::LoadJpeg(bytes, image, &options)) << f;
    Raster ours = pxvtest::jpeg::FromImage(image);
    EXPECT_TRUE(ours.data == raw.data) << f;
    if (python.empty()) continue;
    const std::string out = dir.File("cmyk.raw");
    ASSERT_EQ(pxvtest::Run(python + " -c \"import sys; from PIL import Image; im = Image.open(sys.argv[1]); "
                                    "assert im.mode == 'CMYK'; open(sys.argv[2], 'wb').write(im.tobytes())\" " +
                           path + " " + out),
              0)
        << f;
    const Bytes pillow = pxvtest::jpeg::ReadBytes(out);
    ASSERT_EQ(pillow.size(), ours.data.size()) << f;
    size_t mismatches = 0;
    for (size_t i = 0; i < pillow.size(); ++i) mismatches += ours.data[i] != 255 - pillow[i];
    EXPECT_EQ(mismatches, 0u) << f;
  }
}

// With the ICC option a CMYK file's own profile converts it: the same as
// Little CMS (through Pillow's ImageCms) on the same ink bytes, with the
// decoder's truncations on both sides.
TEST_F(JpegDecoder, EmbeddedCmykProfileMatchesImageCms) {
  REQUIRE_CORPUS();
  const std::string python = pxvtest::PythonWithPil();
  if (python.empty()) {
    PXV_REFERENCE_UNAVAILABLE("needs the Debian python3 with Pillow");
  }
  const std::string path = pxvtest::jpeg::CorpusFile("ycck.jpg");
  pxvtest::TempDir dir;
  const std::string script =
      "import sys, io\n"
      "from PIL import Image, ImageCms\n"
      "im = Image.open(sys.argv[1])\n"
      "K = 0.00392156862745098\n"
      "ink = bytes(int((1.0 - (255 - v) * K) * 255) for v in im.tobytes())\n"
      "src = Image.frombytes('CMYK', im.size, ink)\n"
      "t = ImageCms.buildTransform(ImageCms.ImageCmsProfile(io.BytesIO(im.info['icc_profile'])),\n"
      "    ImageCms.createProfile('sRGB'), 'CMYK', 'RGB', 0, 0)\n"
      "rgb = ImageCms.applyTransform(src, t).tobytes()\n"
      "open(sys.argv[2], 'wb').write(bytes(int((v * K) * 255.0) for v in rgb))\n";
  const std::string scriptPath = dir.File("icc.py");
  ASSERT_TRUE(pxvtest::WriteFile(scriptPath, Bytes(script.begin(), script.end())));
  const std::string out = dir.File("rgb.raw");
  ASSERT_EQ(pxvtest::Run(python + " " + scriptPath + " " + path + " " + out), 0);
  const Bytes expected = pxvtest::jpeg::ReadBytes(out);

  const Bytes bytes = pxvtest::jpeg::ReadBytes(path);
  for (bool system : {false, true}) {  // the profile wins whether or not the system is up
    if (system) {
      ASSERT_TRUE(QZIColorManagementSystem::Initialize());
    }
    QZCDecoderOptionsJPEG options = pxvtest::jpeg::DecoderOptions(0, true);  // Pillow decodes with the integer DCT
    QZCImageData image;
    ASSERT_TRUE(pxvtest::jpeg::LoadJpeg(bytes, image, &options));
    const Raster ours = pxvtest::jpeg::FromImage(image);
    ASSERT_EQ(expected.size(), static_cast<size_t>(ours.width) * ours.height * 3);
    size_t mismatches = 0, fillers = 0;
    for (size_t i = 0, n = expected.size() / 3; i < n; ++i) {
      mismatches += ours.data[4 * i + 2] != expected[3 * i] || ours.data[4 * i + 1] != expected[3 * i + 1] ||
                    ours.data[4 * i] != expected[3 * i + 2];
      fillers += ours.data[4 * i + 3] != 0;
    }
    EXPECT_EQ(mismatches, 0u);
    EXPECT_EQ(fillers, 0u);
  }
}

// The ICC option changes nothing where the profile cannot serve: a colour
// file with a profile, and a CMYK file carrying an RGB profile.
TEST_F(JpegDecoder, IccOptionIgnoredWhereTheProfileCannotServe) {
  REQUIRE_CORPUS();
  for (bool system : {false, true}) {
    if (system) {
      ASSERT_TRUE(QZIColorManagementSystem::Initialize());
    }
    for (const char* f : {"cat.jpg", "pillow-flower2.jpg", "tm-jfif-cmyk-invalid-icc-profile-srgb.jpg"}) {
      const Bytes bytes = pxvtest::jpeg::ReadBytes(pxvtest::jpeg::CorpusFile(f));
      QZCDecoderOptionsJPEG with = pxvtest::jpeg::DecoderOptions(2, true), without = pxvtest::jpeg::DecoderOptions(2, false);
      QZCImageData a, b;
      ASSERT_TRUE(pxvtest::jpeg::LoadJpeg(bytes, a, &with)) << f;
      ASSERT_TRUE(pxvtest::jpeg::LoadJpeg(bytes, b, &without)) << f;
      EXPECT_TRUE(pxvtest::jpeg::FromImage(a).data == pxvtest::jpeg::FromImage(b).data) << f << " system " << system;
    }
  }
}

// A profile embedded by the library in a file of our own: the row-wise
// conversion gives each pixel what the colour space gives it alone.
TEST_F(JpegDecoder, EmbeddedProfileRowsEqualPixelByPixel) {
  // Any CMYK profile will do: a small ink-to-Lab table of our own.
  cmsHPROFILE profile = cmsCreateProfilePlaceholder(nullptr);
  cmsSetProfileVersion(profile, 4.3);
  cmsSetDeviceClass(profile, cmsSigOutputClass);
  cmsSetColorSpace(profile, cmsSigCmykData);
  cmsSetPCS(profile, cmsSigLabData);
  cmsPipeline* lut = cmsPipelineAlloc(nullptr, 4, 3);
  cmsStage* clut = cmsStageAllocCLut16bit(nullptr, 5, 4, 3, nullptr);
  cmsStageSampleCLut16bit(
      clut,
      [](const cmsUInt16Number in[], cmsUInt16Number out[], void*) -> cmsInt32Number {
        cmsCIELab v = {100.0 * (1.0 - in[3] / 65535.0) * (1.0 - in[1] / 131070.0), (in[1] - in[0]) / 600.0,
                       (in[2] - in[1]) / 600.0};
        cmsFloat2LabEncoded(out, &v);
        return TRUE;
      },
      nullptr, 0);
  cmsPipelineInsertStage(lut, cmsAT_END, cmsStageAllocToneCurves(nullptr, 4, nullptr));
  cmsPipelineInsertStage(lut, cmsAT_END, clut);
  cmsPipelineInsertStage(lut, cmsAT_END, cmsStageAllocToneCurves(nullptr, 3, nullptr));
  cmsWriteTag(profile, cmsSigAToB0Tag, lut);
  cmsPipelineFree(lut);
  cmsUInt32Number size = 0;
  ASSERT_TRUE(cmsSaveProfileToMem(profile, nullptr, &size));
  Bytes icc(size);
  ASSERT_TRUE(cmsSaveProfileToMem(profile, icc.data(), &size));
  cmsCloseProfile(profile);

  pxvtest::jpeg::EncodeSpec spec;
  spec.width = 61;
  spec.height = 9;
  spec.components = 4;
  spec.inSpace = JCS_CMYK;
  spec.icc = icc;
  spec.pixels.resize(static_cast<size_t>(spec.width) * spec.height * 4);
  for (size_t i = 0; i < spec.pixels.size(); ++i) spec.pixels[i] = static_cast<unsigned char>((i * 37) ^ (i >> 3));
  const Bytes file = pxvtest::jpeg::LibjpegEncode(spec);

  Raster raw;
  ASSERT_TRUE(pxvtest::jpeg::LibjpegDecode(file, 2, JCS_CMYK, raw));
  QZCColorSpaceICC space;
  ASSERT_TRUE(space.SetProfile(icc.data(), static_cast<long>(icc.size())));
  QZCDecoderOptionsJPEG options = pxvtest::jpeg::DecoderOptions(2, true);
  QZCImageData image;
  ASSERT_TRUE(pxvtest::jpeg::LoadJpeg(file, image, &options));
  const Raster ours = pxvtest::jpeg::FromImage(image);
  for (int y = 0; y < raw.height; ++y) {
    for (int x = 0; x < raw.width; ++x) {
      const unsigned char* c = raw.At(x, y);
      double in[4] = {1.0 - c[0] * kByteScale, 1.0 - c[1] * kByteScale, 1.0 - c[2] * kByteScale,
                      1.0 - c[3] * kByteScale};
      double out[3];
      ASSERT_TRUE(space.ToRGB(in, out));
      const unsigned char expected[4] = {static_cast<unsigned char>(static_cast<int>(out[2] * 255.0)),
                                         static_cast<unsigned char>(static_cast<int>(out[1] * 255.0)),
                                         static_cast<unsigned char>(static_cast<int>(out[0] * 255.0)), 0};
      ASSERT_EQ(0, std::memcmp(ours.At(x, y), expected, 4)) << x << "," << y;
    }
  }
}

// Component counts other than 1, 3 and 4 (the library hands them over
// unconverted): two fit a 32-bit pixel and are spread into its first bytes;
// five do not and are refused.
TEST_F(JpegDecoder, UnusualComponentCounts) {
  for (int components : {2, 5, 10}) {
    pxvtest::jpeg::EncodeSpec spec;
    spec.width = 13;
    spec.height = 5;
    spec.components = components;
    spec.inSpace = JCS_UNKNOWN;
    spec.jfif = false;
    spec.pixels.resize(static_cast<size_t>(spec.width) * spec.height * components);
    for (size_t i = 0; i < spec.pixels.size(); ++i) spec.pixels[i] = static_cast<unsigned char>(i * 11);
    Bytes file = pxvtest::jpeg::LibjpegEncode(spec);
    ASSERT_FALSE(file.empty());
    if (components > 4) {
      // The library accepts scans of the first four components only; keep
      // those and end the file there, so that it reaches the decoder.
      int scans = 0;
      for (size_t i = 0; i + 1 < file.size(); ++i) {
        if (file[i] == 0xFF && file[i + 1] == 0xDA && ++scans == 5) {
          file.resize(i);
          file.push_back(0xFF);
          file.push_back(0xD9);
          break;
        }
      }
      ASSERT_EQ(scans, 5);
    }
    QZCImageData image;
    if (components > 4) {
      pxvtest::DebugCapture capture;
      EXPECT_FALSE(pxvtest::jpeg::LoadJpeg(file, image)) << components;
      EXPECT_FALSE(image.IsLoaded());
      EXPECT_EQ(capture.All(), "Bogus JPEG colorspace\n");
      continue;
    }
    Raster raw;
    ASSERT_TRUE(pxvtest::jpeg::LibjpegDecode(file, 2, JCS_UNKNOWN, raw));
    ASSERT_TRUE(pxvtest::jpeg::LoadJpeg(file, image));
    ASSERT_EQ(image.GetBitsPerPixel(), 32);
    const Raster ours = pxvtest::jpeg::FromImage(image);
    for (int y = 0; y < raw.height; ++y)
      for (int x = 0; x < raw.width; ++x) {
        const unsigned char expected[4] = {raw.At(x, y)[0], raw.At(x, y)[1], 0, 0};
        EXPECT_EQ(0, std::memcmp(ours.At(x, y), expected, 4)) << x << "," << y;
      }
  }
}

// The JFIF density as the picture's resolution, from the library's fields or,
// when it saw no JFIF header, from the first JFIF segment anywhere.
TEST_F(JpegDecoder, DensityBecomesResolution) {
  auto jfifSegment = [](int unit, int x, int y) {
    return Bytes{0xFF, 0xE0, 0x00, 0x10, 'J', 'F', 'I', 'F', 0, 1, 2, static_cast<unsigned char>(unit),
                 static_cast<unsigned char>(x >> 8), static_cast<unsigned char>(x), static_cast<unsigned char>(y >> 8),
                 static_cast<unsigned char>(y)};
  };
  struct Case {
    const char* what;
    bool jfif;
    int unit, x, y;
    Bytes app1;
    LONG ppmX, ppmY;
  };
  const Bytes notJfif = {0xFF, 0xE0, 0x00, 0x10, 'J', 'F', 'X', 'X', 0, 1, 2, 1, 0, 72, 0, 72};
  const Case cases[] = {
      {"72 dpi", true, 1, 72, 72, {}, 2835, 2835},
      {"300 by 150 dpi", true, 1, 300, 150, {}, 11811, 5906},
      {"28 per cm", true, 2, 28, 28, {}, 2800, 2800},
      {"aspect only", true, 0, 3, 7, {}, 2835, 2835},
      {"unknown unit", true, 9, 50, 50, {}, 0, 0},
      {"no JFIF at all", false, 0, 1, 1, {}, 2835, 2835},
      {"JFIF found in a later segment", false, 0, 1, 1, jfifSegment(1, 96, 96), 3780, 3780},
      {"a segment that is not JFIF", false, 0, 1, 1, notJfif, 2835, 2835},
  };
  for (const Case& c : cases) {
    pxvtest::jpeg::EncodeSpec spec;
    spec.pixels.assign(16 * 16 * 3, 90);
    spec.jfif = c.jfif;
    spec.densityUnit = c.unit;
    spec.xDensity = c.x;
    spec.yDensity = c.y;
    spec.app1 = c.app1;
    QZCImageData image;
    ASSERT_TRUE(pxvtest::jpeg::LoadJpeg(pxvtest::jpeg::LibjpegEncode(spec), image)) << c.what;
    EXPECT_EQ(image.GetBitmapInfoHeader()->biXPelsPerMeter, c.ppmX) << c.what;
    EXPECT_EQ(image.GetBitmapInfoHeader()->biYPelsPerMeter, c.ppmY) << c.what;
  }
}

// The search for a JFIF segment stops at the end of the data, also when the
// data end in 0xFF or in a segment cut short (the sanitizer build checks).
TEST_F(JpegDecoder, DensitySearchStaysInsideTheData) {
  pxvtest::jpeg::EncodeSpec spec;
  spec.pixels.assign(16 * 16 * 3, 90);
  spec.jfif = false;
  const Bytes file = pxvtest::jpeg::LibjpegEncode(spec);
  const Bytes cutJfif = {0xFF, 0xE0, 0x00, 0x10, 'J', 'F', 'I', 'F', 0, 1, 2, 1, 0};
  for (const Bytes& tail : {Bytes{0xFF}, Bytes{0xFF, 0xE0}, cutJfif}) {
    Bytes data = file;
    data.insert(data.end(), tail.begin(), tail.end());
    QZCImageData image;
    ASSERT_TRUE(pxvtest::jpeg::LoadJpeg(data, image));
    EXPECT_EQ(image.GetBitmapInfoHeader()->biXPelsPerMeter, 2835);
  }
}

TEST_F(JpegDecoder, SignatureTest) {
  struct Case {
    Bytes data;
    LONG expected;
  };
  const Case cases[] = {
      {{0xFF, 0xD8, 0xFF}, QZFT_JPEG},
      {{0xFF, 0xD8, 0xFF, 0x00, 0x12}, QZFT_JPEG},
      {{0xFF, 0xD8, 0x00, 0xFF}, -1},
      {{0xFF, 0xD8}, -1},
      {{0xFF}, -1},
      {{'B', 'M', 0, 0}, -1},
  };
  QZCDecoderJPEG decoder;
  for (const Case& c : cases) {
    QZCMemoryIStream stream;
    ASSERT_TRUE(stream.Open(c.data.data(), static_cast<long>(c.data.size())));
    stream.Seek(1, QZSEEK_BEGIN);  // the test rewinds by itself
    EXPECT_EQ(decoder.GetFileType(&stream), c.expected) << c.data.size();
  }
  EXPECT_EQ(decoder.GetFileType(nullptr), -1);
  EXPECT_STREQ(decoder.GetName(), "JPEG");
  EXPECT_STREQ(decoder.GetDescription(), "JPEG - JFIF Compliant");
  EXPECT_STREQ(decoder.GetExtension(), "jpg,jif,jpeg");
  EXPECT_EQ(decoder.GetType(), QZCT_DECODER);
}

TEST_F(JpegDecoder, ProgressAndCancel) {
  pxvtest::jpeg::EncodeSpec spec;
  spec.width = 8;
  spec.height = 300;
  spec.pixels.assign(8 * 300 * 3, 40);
  const Bytes file = pxvtest::jpeg::LibjpegEncode(spec);
  pxvtest::RecordingProgress all;
  QZCImageData image;
  ASSERT_TRUE(pxvtest::jpeg::LoadJpeg(file, image, nullptr, &all));
  ASSERT_EQ(all.values.size(), 300u);
  EXPECT_EQ(all.values.front(), 1);
  EXPECT_EQ(all.values.back(), 100);

  for (int at : {1, 150}) {
    pxvtest::RecordingProgress cancel(at);
    QZCImageData cancelled;
    EXPECT_FALSE(pxvtest::jpeg::LoadJpeg(file, cancelled, nullptr, &cancel));
    EXPECT_FALSE(cancelled.IsLoaded());
    EXPECT_EQ(cancel.values.size(), static_cast<size_t>(at));
  }
}

// The DCT method and then the ICC switch are asked for, each holding its
// default (floating point, no ICC) when asked; unanswered, they stay so.
TEST_F(JpegDecoder, OptionsAreAskedWithTheirDefaults) {
  pxvtest::jpeg::EncodeSpec spec;
  spec.width = 24;
  spec.height = 16;
  spec.pixels.resize(24 * 16 * 3);
  for (size_t i = 0; i < spec.pixels.size(); ++i) spec.pixels[i] = static_cast<unsigned char>(i * 13);
  const Bytes file = pxvtest::jpeg::LibjpegEncode(spec);
  pxvtest::jpeg::RecordingOptions<QZCDecoderOptions> options;
  QZCImageData asked, plain;
  ASSERT_TRUE(pxvtest::jpeg::LoadJpeg(file, asked, &options));
  const std::vector<std::string> expected = {"0 int 2", "1 bool 0"};
  EXPECT_EQ(options.calls, expected);
  ASSERT_TRUE(pxvtest::jpeg::LoadJpeg(file, plain));
  EXPECT_TRUE(pxvtest::jpeg::FromImage(asked).data == pxvtest::jpeg::FromImage(plain).data);
}

TEST_F(JpegDecoder, RefusesMissingArgumentsAndReportsLibraryErrors) {
  QZCDecoderJPEG decoder;
  QZCImageData image;
  EXPECT_FALSE(decoder.Load(nullptr, &image, nullptr, nullptr));
  const Bytes junk = {0xFF, 0xD8, 0xFF, 0x01, 0x02, 0x03};
  QZCMemoryIStream stream;
  ASSERT_TRUE(stream.Open(junk.data(), static_cast<long>(junk.size())));
  EXPECT_FALSE(decoder.Load(&stream, nullptr, nullptr, nullptr));
  pxvtest::DebugCapture capture;
  EXPECT_FALSE(decoder.Load(&stream, &image, nullptr, nullptr));
  ASSERT_EQ(capture.Calls().size(), 1u);
  EXPECT_EQ(capture.Calls()[0].back(), '\n');
  // A DCT method the library does not know is its own error.
  pxvtest::jpeg::EncodeSpec spec;
  spec.pixels.assign(16 * 16 * 3, 1);
  QZCDecoderOptionsJPEG options = pxvtest::jpeg::DecoderOptions(7, false);
  EXPECT_FALSE(pxvtest::jpeg::LoadJpeg(pxvtest::jpeg::LibjpegEncode(spec), image, &options));
  EXPECT_FALSE(image.IsLoaded());
}

// Streams of the application's own: one that does not know its size is
// read until it runs dry; one that claims more bytes than it was asked for
// is held to what it was asked.
TEST_F(JpegDecoder, StreamsOfTheApplicationsOwn) {
  class UnknownSize : public QZCMemoryIStream {
   public:
    long GetSize() override { return -1; }
  };
  class Boastful : public QZCMemoryIStream {
   public:
    long Read(void* buffer, long count) override {
      const long got = QZCMemoryIStream::Read(buffer, count);
      return got > 0 ? got + 1000 : got;
    }
  };
  pxvtest::jpeg::EncodeSpec spec;
  spec.width = 64;
  spec.height = 64;
  spec.pixels.resize(64 * 64 * 3);
  for (size_t i = 0; i < spec.pixels.size(); ++i) spec.pixels[i] = static_cast<unsigned char>(i);
  const Bytes file = pxvtest::jpeg::LibjpegEncode(spec);
  QZCImageData reference;
  ASSERT_TRUE(pxvtest::jpeg::LoadJpeg(file, reference));
  UnknownSize unknown;
  Boastful boastful;
  for (QZCMemoryIStream* stream : {static_cast<QZCMemoryIStream*>(&unknown), static_cast<QZCMemoryIStream*>(&boastful)}) {
    ASSERT_TRUE(stream->Open(file.data(), static_cast<long>(file.size())));
    QZCDecoderJPEG decoder;
    QZCImageData image;
    ASSERT_TRUE(decoder.Load(stream, &image, nullptr, nullptr));
    EXPECT_TRUE(pxvtest::jpeg::FromImage(image).data == pxvtest::jpeg::FromImage(reference).data);
  }
}

// A failure in the middle of a scan leaves the library's frames as an
// exception: the stream raises while the library's entropy decoder is
// asking it for more data. The load fails, the picture is emptied and the
// library object is destroyed; under the sanitizers a broken unwind through
// the library shows as a crash or a leak.
TEST_F(JpegDecoder, AFailureInTheMiddleOfAScanUnwindsThroughTheLibrary) {
  class FailingHalfway : public QZCMemoryIStream {
   public:
    long Read(void* buffer, long count) override {
      if (m_position >= m_size / 2) throw QZCException(QZERR_READ, "the stream failed\n", -1);
      return QZCMemoryIStream::Read(buffer, count);
    }
  };
  pxvtest::jpeg::EncodeSpec spec;
  spec.width = 256;
  spec.height = 256;
  spec.pixels.resize(256 * 256 * 3);
  unsigned seed = 1;
  for (unsigned char& p : spec.pixels) p = static_cast<unsigned char>((seed = seed * 1103515245u + 12345u) >> 24);
  const Bytes file = pxvtest::jpeg::LibjpegEncode(spec);
  ASSERT_GT(file.size(), 8u * 4096);  // many reads after the header's
  for (bool progressive : {false, true}) {
    SCOPED_TRACE(progressive ? "progressive" : "baseline");
    Bytes data = file;
    if (progressive) {
      spec.progressive = true;
      data = pxvtest::jpeg::LibjpegEncode(spec);
    }
    FailingHalfway stream;
    ASSERT_TRUE(stream.Open(data.data(), static_cast<long>(data.size())));
    pxvtest::RecordingProgress progress;
    pxvtest::DebugCapture capture;
    QZCDecoderJPEG decoder;
    QZCImageData image;
    EXPECT_FALSE(decoder.Load(&stream, &image, &progress, nullptr));
    EXPECT_FALSE(image.IsLoaded());
    EXPECT_EQ(capture.All(), "the stream failed\n");
    if (!progressive) {
      // Rows had been delivered: the failure came inside the scan.
      ASSERT_FALSE(progress.values.empty());
      EXPECT_LT(progress.values.back(), 100);
    }
  }
}

// The image object recognises JPEG data and loads it through this decoder.
TEST_F(JpegDecoder, ThroughTheImageObject) {
  REQUIRE_CORPUS();
  const Bytes bytes = pxvtest::jpeg::ReadBytes(pxvtest::jpeg::CorpusFile("peacock.default.jpeg"));
  QZCImageObject object;
  EXPECT_EQ(object.GetFileType(bytes.data(), static_cast<long>(bytes.size())), QZFT_JPEG);
  ASSERT_TRUE(object.Load(bytes.data(), static_cast<long>(bytes.size())));
  QZCImageData direct;
  ASSERT_TRUE(pxvtest::jpeg::LoadJpeg(bytes, direct));
  EXPECT_TRUE(pxvtest::jpeg::FromImage(object.GetObjectData()).data == pxvtest::jpeg::FromImage(direct).data);
}

}  // namespace
