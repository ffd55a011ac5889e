#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "QZCImageObject.h"
#include "JpegTestSupport.h"
#include "RecordingProgress.h"
#include "VectorOStream.h"

namespace {

using pxvtest::jpeg::Bytes;
using pxvtest::jpeg::Raster;

// A 32-bit picture of smooth gradients with a faint grain.
void MakePicture(QZCImageData& image, int w, int h, unsigned char alpha = 0) {
  ASSERT_TRUE(image.Create(w, h, 32));
  for (int y = 0; y < h; ++y) {
    unsigned char* p = image.GetBits(0, y);
    for (int x = 0; x < w; ++x, p += 4) {
      p[0] = static_cast<unsigned char>((x * 255) / (w - 1));
      p[1] = static_cast<unsigned char>((y * 255) / (h - 1));
      p[2] = static_cast<unsigned char>(((x + y) * 240) / (w + h - 2) + ((x * 7 + y * 3) % 5));
      p[3] = alpha;
    }
  }
}

Bytes Save(QZCImageData& image, QZCEncoderOptions* options = nullptr, QZIProgressNotification* progress = nullptr,
           bool* ok = nullptr) {
  pxvtest::VectorOStream stream;
  QZCEncoderJPEG encoder;
  const bool saved = encoder.Save(&stream, &image, progress, options);
  if (ok != nullptr) *ok = saved;
  EXPECT_TRUE(ok != nullptr || saved);
  return stream.Data();
}

QZCEncoderOptionsJPEG EncoderOptions(int quality, bool optimize = false, int smoothing = 0, int dct = 2) {
  QZCEncoderOptionsJPEG options;
  options.SetOption(QZOPT_ENC_JPEG_QUALITY, quality);
  options.SetOption(QZOPT_ENC_JPEG_OPTIMIZE, optimize);
  options.SetOption(QZOPT_ENC_JPEG_SMOOTHING, smoothing);
  options.SetOption(QZOPT_ENC_JPEG_DCT_METHOD, dct);
  return options;
}

double Psnr(const Raster& a, const Raster& b) {
  double sum = 0;
  size_t n = 0;
  for (size_t i = 0; i < a.data.size(); ++i) {
    if (i % 4 == 3) continue;
    const double d = static_cast<double>(a.data[i]) - b.data[i];
    sum += d * d;
    ++n;
  }
  return sum == 0 ? 99.0 : 10.0 * std::log10(255.0 * 255.0 / (sum / n));
}

// Saved files at several qualities: djpeg decodes them to exactly what our
// decoder gives, Pillow reads them too, and the error shrinks as the
// quality grows.
TEST(JpegEncoder, RoundTripsAtSeveralQualities) {
  QZCImageData source;
  MakePicture(source, 96, 64);
  const Raster original = pxvtest::jpeg::FromImage(source);
  pxvtest::TempDir dir;
  const std::string python = pxvtest::PythonWithPil();
  double lastPsnr = 0;
  size_t lastSize = 0;
  for (int quality : {10, 50, 75, 90, 100}) {
    QZCEncoderOptionsJPEG options = EncoderOptions(quality);
    const Bytes file = Save(source, &options);
    ASSERT_FALSE(file.empty());
    EXPECT_GT(file.size(), lastSize) << quality;
    lastSize = file.size();

    QZCImageData back;
    ASSERT_TRUE(pxvtest::jpeg::LoadJpeg(file, back));
    ASSERT_EQ(back.GetWidth(), 96);
    ASSERT_EQ(back.GetHeight(), 64);
    const Raster decoded = pxvtest::jpeg::FromImage(back);
    const double psnr = Psnr(original, decoded);
    EXPECT_GT(psnr, lastPsnr) << quality;
    lastPsnr = psnr;

    const std::string path = dir.File("q" + std::to_string(quality) + ".jpg");
    ASSERT_TRUE(pxvtest::WriteFile(path, file));
    if (pxvtest::jpeg::HaveDjpeg()) {
      Raster ref;
      ASSERT_EQ(pxvtest::jpeg::Djpeg(path, 2, ref), 0) << quality;
      EXPECT_TRUE(pxvtest::jpeg::RgbOf(decoded).data == ref.data) << quality;
    }
    if (!python.empty()) {
      const std::string out = dir.File("pil.raw");
      ASSERT_EQ(pxvtest::Run(python + " -c \"import sys; from PIL import Image; im = Image.open(sys.argv[1]); "
                                      "assert im.format == 'JPEG' and im.mode == 'RGB' and im.size == (96, 64); "
                                      "open(sys.argv[2], 'wb').write(im.tobytes())\" " +
                             path + " " + out),
                0)
          << quality;
      // Pillow decodes with the integer DCT.
      QZCDecoderOptionsJPEG islow = pxvtest::jpeg::DecoderOptions(0, false);
      QZCImageData ours;
      ASSERT_TRUE(pxvtest::jpeg::LoadJpeg(file, ours, &islow));
      EXPECT_TRUE(pxvtest::jpeg::RgbOf(pxvtest::jpeg::FromImage(ours)).data == pxvtest::jpeg::ReadBytes(out)) << quality;
    }
  }
  EXPECT_GT(lastPsnr, 40.0);
}

// The quantisation tables in the file are the library's for the quality
// (baseline-limited), and quality 100 is the default.
TEST(JpegEncoder, QualityTablesAreInTheFile) {
  QZCImageData source;
  MakePicture(source, 16, 16);
  pxvtest::jpeg::EncodeSpec spec;
  spec.pixels.assign(16 * 16 * 3, 128);
  for (int quality : {1, 25, 60, 90, 100, 150, -3}) {
    QZCEncoderOptionsJPEG options = EncoderOptions(quality);
    const std::vector<Bytes> ours = pxvtest::jpeg::Segments(Save(source, &options), 0xDB);
    spec.quality = quality;
    const std::vector<Bytes> reference = pxvtest::jpeg::Segments(pxvtest::jpeg::LibjpegEncode(spec), 0xDB);
    ASSERT_FALSE(ours.empty()) << quality;
    EXPECT_EQ(ours, reference) << quality;
  }
  spec.quality = 100;
  EXPECT_EQ(pxvtest::jpeg::Segments(Save(source), 0xDB), pxvtest::jpeg::Segments(pxvtest::jpeg::LibjpegEncode(spec), 0xDB));
  // Quality 100: every step is 1.
  const std::vector<Bytes> full = pxvtest::jpeg::Segments(Save(source), 0xDB);
  ASSERT_FALSE(full.empty());
  for (size_t i = 1; i < full[0].size(); ++i) {
    if (i % 65 != 0) {
      EXPECT_EQ(full[0][i], 1) << i;
    }
  }
}

// Optimised coding writes Huffman tables of the picture's own: a smaller
// file with other tables, decoding to the same pixels.
TEST(JpegEncoder, OptimizedHuffmanTables) {
  QZCImageData source;
  MakePicture(source, 128, 96);
  QZCEncoderOptionsJPEG plain = EncoderOptions(85, false), optimized = EncoderOptions(85, true);
  const Bytes a = Save(source, &plain), b = Save(source, &optimized);
  EXPECT_LT(b.size(), a.size());
  EXPECT_NE(pxvtest::jpeg::Segments(a, 0xC4), pxvtest::jpeg::Segments(b, 0xC4));
  EXPECT_EQ(pxvtest::jpeg::Segments(a, 0xDB), pxvtest::jpeg::Segments(b, 0xDB));
  QZCImageData da, db;
  ASSERT_TRUE(pxvtest::jpeg::LoadJpeg(a, da));
  ASSERT_TRUE(pxvtest::jpeg::LoadJpeg(b, db));
  EXPECT_TRUE(pxvtest::jpeg::FromImage(da).data == pxvtest::jpeg::FromImage(db).data);
}

TEST(JpegEncoder, ResolutionBecomesDensity) {
  struct Case {
    LONG ppmX, ppmY;
    int unit, x, y;
  };
  const Case cases[] = {
      {2835, 2835, 2, 28, 28},
      {3780, 1890, 2, 37, 18},
      {0, 0, 0, 1, 1},      // no resolution: the library's aspect-ratio default
      {2835, 0, 0, 1, 1},   // both values are needed
      {-100, 500, 0, 1, 1},
  };
  for (const Case& c : cases) {
    QZCImageData image;
    MakePicture(image, 16, 8);
    image.GetBitmapInfoHeader()->biXPelsPerMeter = c.ppmX;
    image.GetBitmapInfoHeader()->biYPelsPerMeter = c.ppmY;
    const std::vector<Bytes> app0 = pxvtest::jpeg::Segments(Save(image), 0xE0);
    ASSERT_EQ(app0.size(), 1u);
    const Bytes& j = app0[0];
    ASSERT_GE(j.size(), 12u);
    EXPECT_EQ(0, std::memcmp(j.data(), "JFIF\0", 5));
    EXPECT_EQ(j[7], c.unit) << c.ppmX;
    EXPECT_EQ((j[8] << 8) | j[9], c.x) << c.ppmX;
    EXPECT_EQ((j[10] << 8) | j[11], c.y) << c.ppmX;
  }
}

// Smoothing takes the library's range; values outside it act as its ends.
TEST(JpegEncoder, SmoothingOption) {
  QZCImageData source;
  MakePicture(source, 64, 64);
  auto save = [&](int smoothing) {
    QZCEncoderOptionsJPEG options = EncoderOptions(90, false, smoothing);
    return Save(source, &options);
  };
  const Bytes none = save(0), half = save(50), full = save(100);
  EXPECT_NE(none, half);
  EXPECT_NE(half, full);
  EXPECT_EQ(save(1000), full);
  EXPECT_EQ(save(-5), none);
}

// The options are asked for in a fixed order (optimize, quality, smoothing,
// DCT method), each holding its default when asked; an object that answers
// none of them writes the file that no object writes.
TEST(JpegEncoder, OptionsAreAskedWithTheirDefaults) {
  QZCImageData source;
  MakePicture(source, 40, 24);
  pxvtest::jpeg::RecordingOptions<QZCEncoderOptions> options;
  const Bytes asked = Save(source, &options);
  const std::vector<std::string> expected = {"3 bool 0", "0 int 100", "1 int 0", "2 int 2"};
  EXPECT_EQ(options.calls, expected);
  EXPECT_EQ(asked, Save(source));
}

TEST(JpegEncoder, DctMethods) {
  QZCImageData source;
  MakePicture(source, 64, 48);
  for (int dct : {0, 1, 2}) {
    QZCEncoderOptionsJPEG options = EncoderOptions(80, false, 0, dct);
    QZCImageData back;
    EXPECT_TRUE(pxvtest::jpeg::LoadJpeg(Save(source, &options), back)) << dct;
  }
  QZCEncoderOptionsJPEG bad = EncoderOptions(80, false, 0, 3);
  pxvtest::DebugCapture capture;
  bool ok = true;
  Save(source, &bad, nullptr, &ok);
  EXPECT_FALSE(ok);
  EXPECT_EQ(capture.All(), "Requested feature was omitted at compile time\n");
}

// Pictures of every depth are written as colour JPEGs; flat 16 x 16 blocks
// come back within the rounding of the colour conversion.
TEST(JpegEncoder, EveryDepth) {
  const DWORD colours[4] = {0x00102030, 0x00F0E0D0, 0x000000FF, 0x0080FF00};  // 0x00BBGGRR
  for (int bpp : {1, 4, 8, 16, 24, 32}) {
    QZCImageData image;
    ASSERT_TRUE(image.Create(64, 16, bpp));
    const int used = bpp == 1 ? 2 : 4;
    if (bpp <= 8) {
      for (int i = 0; i < used; ++i) ASSERT_TRUE(image.SetColorForIndex(i, colours[i]));
    }
    for (int y = 0; y < 16; ++y)
      for (int x = 0; x < 64; ++x) {
        const int k = (x / 16) % used;
        if (bpp <= 8) {
          ASSERT_TRUE(image.SetColorForPixel(x, y, k));
        } else {
          ASSERT_TRUE(image.SetColorForPixel(x, y, colours[k]));
        }
      }
    bool ok = false;
    const Bytes file = Save(image, nullptr, nullptr, &ok);
    ASSERT_TRUE(ok) << bpp;
    QZCImageData back;
    ASSERT_TRUE(pxvtest::jpeg::LoadJpeg(file, back)) << bpp;
    ASSERT_EQ(back.GetBitsPerPixel(), 32);
    for (int x = 8; x < 64; x += 16) {  // block centres, away from the chroma upsampling at the edges
      const DWORD want = image.GetColorFromPixel(x, 8);
      const DWORD got = back.GetColorFromPixel(x, 8);
      for (int shift = 0; shift < 24; shift += 8)
        EXPECT_NEAR(static_cast<int>((got >> shift) & 0xFF), static_cast<int>((want >> shift) & 0xFF), 3)
            << bpp << " bits, x " << x;
    }
  }
}

// A 24-bit picture gives the file its 32-bit twin gives, whatever the
// options and at odd sizes (which end in partial blocks and chroma pairs).
TEST(JpegEncoder, TwentyFourBitRowsGiveTheFileOfTheirThirtyTwoBitTwin) {
  struct Case {
    int w, h, quality, smoothing, dct;
    bool optimize;
  };
  const Case cases[] = {{37, 23, 90, 0, 2, false}, {1, 1, 100, 0, 2, false}, {63, 17, 75, 0, 0, true},
                        {50, 9, 50, 30, 1, false}, {17, 40, 95, 0, 0, false}};
  for (const Case& c : cases) {
    QZCImageData wide, packed;
    MakePicture(wide, c.w < 2 ? 2 : c.w, c.h < 2 ? 2 : c.h, 0x7F);
    ASSERT_TRUE(wide.Crop(0, 0, c.w, c.h));
    ASSERT_TRUE(packed.Create(c.w, c.h, 24));
    for (int y = 0; y < c.h; ++y)
      for (int x = 0; x < c.w; ++x) std::memcpy(packed.GetBits(0, y) + 3 * x, wide.GetBits(0, y) + 4 * x, 3);
    QZCEncoderOptionsJPEG options = EncoderOptions(c.quality, c.optimize, c.smoothing, c.dct);
    const Bytes a = Save(packed, &options);
    EXPECT_FALSE(a.empty());
    EXPECT_EQ(a, Save(wide, &options)) << c.w << " x " << c.h << ", quality " << c.quality;
  }
}

// The fourth byte of a 32-bit picture does not reach the file.
TEST(JpegEncoder, AlphaIsNotWritten) {
  QZCImageData clear, opaque;
  MakePicture(clear, 40, 30, 0);
  MakePicture(opaque, 40, 30, 255);
  EXPECT_EQ(Save(clear), Save(opaque));
}

// A stream that takes fewer bytes than offered fails the save with the
// library's message, in the middle of the data and at the final flush.
TEST(JpegEncoder, ShortWritesFail) {
  QZCImageData source;
  MakePicture(source, 640, 480);
  const size_t whole = Save(source).size();
  ASSERT_GT(whole, 65536u) << "the encoder hands on 64 KiB at a time";
  for (long limit : {0L, 100L, 65535L, static_cast<long>(whole) - 1}) {
    pxvtest::VectorOStream stream;
    stream.shortAfterBytes = limit;
    QZCEncoderJPEG encoder;
    pxvtest::DebugCapture capture;
    EXPECT_FALSE(encoder.Save(&stream, &source, nullptr, nullptr)) << limit;
    EXPECT_EQ(capture.All(), "Output file write error --- out of disk space?\n") << limit;
  }
}

TEST(JpegEncoder, RefusalsProgressAndCancel) {
  QZCEncoderJPEG encoder;
  QZCImageData empty, source;
  pxvtest::VectorOStream stream;
  EXPECT_FALSE(encoder.Save(nullptr, &source, nullptr, nullptr));
  EXPECT_FALSE(encoder.Save(&stream, nullptr, nullptr, nullptr));
  EXPECT_FALSE(encoder.Save(&stream, &empty, nullptr, nullptr));
  EXPECT_TRUE(stream.Data().empty());
  EXPECT_EQ(encoder.GetType(), QZCT_ENCODER);
  EXPECT_STREQ(encoder.GetName(), "JPEG");
  EXPECT_STREQ(encoder.GetExtension(), "jpg,jif,jpeg");

  MakePicture(source, 16, 250);
  pxvtest::RecordingProgress all;
  Save(source, nullptr, &all);
  ASSERT_EQ(all.values.size(), 250u);
  EXPECT_EQ(all.values.front(), 1);
  EXPECT_EQ(all.values.back(), 100);
  pxvtest::RecordingProgress cancel(10);
  bool ok = true;
  Save(source, nullptr, &cancel, &ok);
  EXPECT_FALSE(ok);
  EXPECT_EQ(cancel.values.size(), 10u);
}

// Saving through the image object, and loading the result back through it.
TEST(JpegEncoder, ThroughTheImageObject) {
  QZCImageData picture;
  MakePicture(picture, 50, 40);
  QZCImageObject object;
  ASSERT_TRUE(object.Attach(picture));
  pxvtest::VectorOStream stream;
  QZCEncoderOptionsJPEG options = EncoderOptions(90);
  ASSERT_TRUE(object.Save(&stream, QZFT_JPEG, &options));
  QZCImageObject other;
  ASSERT_TRUE(other.Load(stream.Data().data(), static_cast<long>(stream.Data().size())));
  EXPECT_EQ(other.GetObjectData().GetWidth(), 50);
  EXPECT_EQ(other.GetObjectData().GetBitsPerPixel(), 32);
  EXPECT_EQ(stream.Data(), Save(picture, &options));
}

}  // namespace
