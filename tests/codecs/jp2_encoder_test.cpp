// The JPEG-2000 encoder: lossless round trips at the depths it writes, the
// depths it converts, lossy saves within what the rate allows, files that
// Pillow reads back, the options and what they set, and failing saves.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "QZCImageObject.h"
#include "QZOptions.h"
#include "RecordingProgress.h"
#include "TestSupport.h"
#include "VectorOStream.h"
#include "codecs/JP2Library.h"
#include "Jp2TestSupport.h"

namespace {

using jp2test::Bytes;

// A picture with every kind of value: gradients, noise-like bits, and an
// alpha that is neither 0 nor 255 everywhere.
void Paint(QZCImageData& image, int width, int height, int bits) {
  ASSERT_TRUE(image.Create(width, height, bits));
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const unsigned v = static_cast<unsigned>(x * 7 + y * 13 + ((x * y) % 11) * 17);
      if (bits <= 8) {
        ASSERT_TRUE(image.SetColorForPixel(x, y, static_cast<int>(v % (1u << bits))));
      } else {
        const DWORD colour = (v & 0xFF) | (((v * 3 + 5) & 0xFF) << 8) | (((255 - v) & 0xFF) << 16) |
                             (static_cast<DWORD>((x + 2 * y + 1) & 0xFF) << 24);
        ASSERT_TRUE(image.SetColorForPixel(x, y, colour));
      }
    }
  }
}

struct RoundTrip {
  int bits;
  int width, height;
};

class Jp2Lossless : public ::testing::TestWithParam<RoundTrip> {};

// The sizes include those below OpenJPEG's default of six resolution
// levels (a side under 32), which the encoder brings down.
TEST_P(Jp2Lossless, LoadsBackIdentically) {
  const RoundTrip& t = GetParam();
  QZCImageData source;
  Paint(source, t.width, t.height, t.bits);
  QZCEncoderOptionsJP2 lossless;  // mode 0, rate 1.0: every bit kept
  for (QZCEncoderOptions* options : {static_cast<QZCEncoderOptions*>(nullptr),
                                      static_cast<QZCEncoderOptions*>(&lossless)}) {
    Bytes file;
    ASSERT_EQ(jp2test::Encode(source, file, options), 0);
    QZCImageData back;
    ASSERT_EQ(jp2test::Decode(file, back), 0);
    EXPECT_EQ(back.GetBitsPerPixel(), t.bits);
    EXPECT_EQ(back.Compare(&source), 0) << (options ? "with options" : "without options");
  }
}

INSTANTIATE_TEST_SUITE_P(Sizes, Jp2Lossless,
                         ::testing::Values(RoundTrip{1, 1, 1}, RoundTrip{1, 16, 16}, RoundTrip{1, 31, 200},
                                           RoundTrip{1, 300, 7}, RoundTrip{1, 77, 64}, RoundTrip{24, 1, 1},
                                           RoundTrip{24, 16, 16}, RoundTrip{24, 31, 200}, RoundTrip{24, 300, 7},
                                           RoundTrip{24, 128, 96}, RoundTrip{32, 1, 1}, RoundTrip{32, 16, 16},
                                           RoundTrip{32, 31, 200}, RoundTrip{32, 300, 7},
                                           RoundTrip{32, 128, 96}),
                         [](const ::testing::TestParamInfo<RoundTrip>& info) {
                           return std::to_string(info.param.bits) + "bit_" + std::to_string(info.param.width) +
                                  "x" + std::to_string(info.param.height);
                         });

// Depths without components of their own are written as the colours their
// pixels show and load back as 24-bit pictures of those colours.
TEST(Jp2Encoder, IndexedAndHighColourPicturesAreWrittenAsTheirColours) {
  for (int bits : {4, 8, 16}) {
    QZCImageData source;
    Paint(source, 37, 21, bits);
    if (bits == 8) {
      ASSERT_TRUE(source.SetColorForIndex(3, 0x00336699));
    }
    Bytes file;
    ASSERT_EQ(jp2test::Encode(source, file), 0) << bits;
    QZCImageData back;
    ASSERT_EQ(jp2test::Decode(file, back), 0) << bits;
    ASSERT_EQ(back.GetBitsPerPixel(), 24) << bits;
    for (int y = 0; y < 21; ++y)
      for (int x = 0; x < 37; ++x)
        ASSERT_EQ(back.GetColorFromPixel(x, y), source.GetColorFromPixel(x, y) & 0xFFFFFF)
            << bits << "-bit at " << x << ", " << y;
  }
}

// A 32-bit picture from a decoder that has no alpha (fourth byte 0) would be
// invisible if that byte were written as alpha.
TEST(Jp2Encoder, AlphaZeroEverywhereIsWrittenOpaque) {
  QZCImageData source;
  ASSERT_TRUE(source.Create(9, 5, 32));
  for (int y = 0; y < 5; ++y)
    for (int x = 0; x < 9; ++x) ASSERT_TRUE(source.SetColorForPixel(x, y, static_cast<DWORD>(0x00102030 + x + y)));
  Bytes file;
  ASSERT_EQ(jp2test::Encode(source, file), 0);
  QZCImageData back;
  ASSERT_EQ(jp2test::Decode(file, back), 0);
  ASSERT_EQ(back.GetBitsPerPixel(), 32);
  for (int y = 0; y < 5; ++y)
    for (int x = 0; x < 9; ++x)
      EXPECT_EQ(back.GetColorFromPixel(x, y), static_cast<DWORD>(0xFF102030 + x + y)) << x << ", " << y;

  // One pixel with alpha keeps all of them as they are.
  ASSERT_TRUE(source.SetColorForPixel(4, 2, static_cast<DWORD>(0x01102030)));
  ASSERT_EQ(jp2test::Encode(source, file), 0);
  ASSERT_EQ(jp2test::Decode(file, back), 0);
  EXPECT_EQ(back.Compare(&source), 0);
}

// The components written for each depth, with the colour space of the colr box.
TEST(Jp2Encoder, ComponentsAndColourSpace) {
  struct Case {
    int bits;
    int components;
    OPJ_UINT32 precision;
    OPJ_COLOR_SPACE space;
  };
  for (const Case& c : {Case{1, 1, 1, OPJ_CLRSPC_GRAY}, Case{4, 3, 8, OPJ_CLRSPC_SRGB},
                        Case{8, 3, 8, OPJ_CLRSPC_SRGB}, Case{16, 3, 8, OPJ_CLRSPC_SRGB},
                        Case{24, 3, 8, OPJ_CLRSPC_SRGB}, Case{32, 4, 8, OPJ_CLRSPC_SRGB}}) {
    QZCImageData source;
    Paint(source, 12, 10, c.bits);
    Bytes file;
    ASSERT_EQ(jp2test::Encode(source, file), 0) << c.bits;
    const jp2test::Described d = jp2test::Describe(file);
    ASSERT_TRUE(d.ok) << c.bits;
    EXPECT_EQ(d.components, c.components) << c.bits;
    EXPECT_EQ(d.precisions, std::vector<OPJ_UINT32>(static_cast<size_t>(c.components), c.precision)) << c.bits;
    EXPECT_FALSE(d.anySigned) << c.bits;
    EXPECT_EQ(d.space, c.space) << c.bits;
  }
}

// Pillow (through OpenJPEG) reads our files with the modes and pixels they
// should have.
TEST(Jp2Encoder, PillowReadsTheFiles) {
  if (pxvtest::PythonWithPil().empty()) PXV_REFERENCE_UNAVAILABLE("Pillow (python3-pil) not found");
  pxvtest::TempDir dir;
  for (int bits : {1, 24, 32}) {
    QZCImageData source;
    Paint(source, 40, 30, bits);
    Bytes file;
    ASSERT_EQ(jp2test::Encode(source, file), 0);
    const std::string path = dir.File("saved" + std::to_string(bits) + ".jp2");
    ASSERT_TRUE(pxvtest::WriteFile(path, file));
    std::string out;
    ASSERT_EQ(pxvtest::Run(pxvtest::PythonWithPil() +
                               " -c 'import sys; from PIL import Image; im = Image.open(sys.argv[1]); "
                               "sys.stdout.write(\"%s %dx%d \" % (im.format, im.size[0], im.size[1]) + im.mode + \" \"); "
                               "sys.stdout.write(im.convert(\"RGBA\").tobytes().hex())' " +
                               path,
                           &out),
              0)
        << bits;
    const std::string mode = bits == 1 ? "L" : (bits == 24 ? "RGB" : "RGBA");
    const std::string head = "JPEG2000 40x30 " + mode + " ";
    ASSERT_EQ(out.substr(0, head.size()), head) << bits;
    const std::string hex = out.substr(head.size());
    ASSERT_EQ(hex.size(), 40u * 30u * 8u);
    for (int y = 0; y < 30; ++y) {
      for (int x = 0; x < 40; ++x) {
        const unsigned long rgba = std::stoul(hex.substr(static_cast<size_t>((y * 40 + x) * 8), 8), nullptr, 16);
        const DWORD c = source.GetColorFromPixel(x, y);
        unsigned long want;
        if (bits == 1) {
          // Pillow keeps the one bit as the top bit of its 8: 0 or 128.
          const unsigned v = source.GetIndexFromPixel(x, y) != 0 ? 128 : 0;
          want = (v << 24) | (v << 16) | (v << 8) | 0xFF;
        } else {
          want = ((c & 0xFF) << 24) | (((c >> 8) & 0xFF) << 16) | (((c >> 16) & 0xFF) << 8) |
                 (bits == 32 ? (c >> 24) : 0xFF);
        }
        ASSERT_EQ(rgba, want) << bits << "-bit at " << x << ", " << y;
      }
    }
  }
}

double Psnr(QZCImageData& a, QZCImageData& b) {
  double sum = 0;
  long count = 0;
  for (int y = 0; y < a.GetHeight(); ++y) {
    for (int x = 0; x < a.GetWidth(); ++x) {
      const DWORD p = a.GetColorFromPixel(x, y), q = b.GetColorFromPixel(x, y);
      for (int k = 0; k < 3; ++k) {
        const double d = static_cast<double>((p >> (8 * k)) & 0xFF) - static_cast<double>((q >> (8 * k)) & 0xFF);
        sum += d * d;
        ++count;
      }
    }
  }
  return sum == 0 ? 99.0 : 10.0 * std::log10(255.0 * 255.0 / (sum / static_cast<double>(count)));
}

// A smooth picture, as photographs are, for the lossy saves.
void PaintSmooth(QZCImageData& image, int width, int height) {
  ASSERT_TRUE(image.Create(width, height, 24));
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      const double r = 127.5 + 127.0 * std::sin(x / 9.0) * std::cos(y / 13.0);
      const double g = 255.0 * x / width;
      const double b = 127.5 + 120.0 * std::sin((x + y) / 17.0);
      ASSERT_TRUE(image.SetColorForPixel(
          x, y, static_cast<DWORD>(static_cast<int>(r)) | (static_cast<DWORD>(static_cast<int>(g)) << 8) |
                    (static_cast<DWORD>(static_cast<int>(b)) << 16)));
    }
}

struct Lossy {
  int mode;
  double rate;
  double minimumPsnr;
};

// The rate is the code stream's share of the raw samples: a busy picture
// fills it (plus the JP2 boxes), and a smooth one stays close to the
// original.
TEST(Jp2Encoder, LossySavesKeepToTheRate) {
  QZCImageData busy, source;
  Paint(busy, 160, 120, 24);
  PaintSmooth(source, 160, 120);
  const double raw = 160.0 * 120.0 * 3.0;
  for (const Lossy& t : {Lossy{1, 0.05, 30.0}, Lossy{1, 0.2, 38.0}, Lossy{0, 0.1, 30.0}}) {
    QZCEncoderOptionsJP2 options;
    ASSERT_TRUE(options.SetOption(QZOPT_ENC_JP2_MODE, t.mode));
    ASSERT_TRUE(options.SetOption(QZOPT_ENC_JP2_RATE, t.rate));
    Bytes file;
    ASSERT_EQ(jp2test::Encode(busy, file, &options), 0);
    EXPECT_LE(static_cast<double>(file.size()), raw * t.rate + 400.0) << t.mode << " " << t.rate;
    EXPECT_GE(static_cast<double>(file.size()), raw * t.rate * 0.7) << t.mode << " " << t.rate;
    ASSERT_EQ(jp2test::Encode(source, file, &options), 0);
    EXPECT_LE(static_cast<double>(file.size()), raw * t.rate + 400.0) << t.mode << " " << t.rate;
    QZCImageData back;
    ASSERT_EQ(jp2test::Decode(file, back), 0);
    EXPECT_GE(Psnr(source, back), t.minimumPsnr) << t.mode << " " << t.rate;
    EXPECT_NE(back.Compare(&source), 0) << "a lossy save is not exact";
  }
}

struct SettingsCase {
  bool options;
  int mode;
  double rate;
  const char* text;
};

// The settings' text, as the options describe the save.
TEST(Jp2Encoder, OptionText) {
  const SettingsCase cases[] = {
      {false, 0, 0, ""},
      {true, 0, 1.0, "rate=1.000000 mode=int"},
      {true, 1, 0.05, "rate=0.050000 mode=real"},
      {true, -3, 2.5, "rate=2.500000 mode=real"},
  };
  for (const SettingsCase& c : cases) {
    QZCEncoderOptionsJP2 options;
    if (c.options) {
      ASSERT_TRUE(options.SetOption(QZOPT_ENC_JP2_MODE, c.mode));
      ASSERT_TRUE(options.SetOption(QZOPT_ENC_JP2_RATE, c.rate));
    }
    const pxv::jp2::Settings s = pxv::jp2::ReadSettings(c.options ? &options : nullptr);
    EXPECT_EQ(s.fromOptions, c.options);
    EXPECT_STREQ(s.text, c.text);
  }
  // The longest rate there is fits whole.
  QZCEncoderOptionsJP2 huge;
  ASSERT_TRUE(huge.SetOption(QZOPT_ENC_JP2_RATE, std::numeric_limits<double>::max()));
  const pxv::jp2::Settings s = pxv::jp2::ReadSettings(&huge);
  const std::string text = s.text;
  EXPECT_EQ(text.substr(0, 6), "rate=1");
  EXPECT_EQ(text.size(), 5u + 309u + 7u + 9u);
  EXPECT_EQ(text.substr(text.size() - 9), " mode=int");
}

// Options of another class answer nothing: the start values stay.
TEST(Jp2Encoder, OptionsOfAnotherFormatKeepTheStartValues) {
  QZCEncoderOptionsPNG png;
  const pxv::jp2::Settings s = pxv::jp2::ReadSettings(&png);
  EXPECT_TRUE(s.fromOptions);
  EXPECT_EQ(s.mode, 0);
  EXPECT_EQ(s.rate, 1.0);
  EXPECT_STREQ(s.text, "rate=1.000000 mode=int");
}

struct MappingCase {
  bool options;
  int mode;
  double rate;
  long width, height;
  int components;
  int irreversible;
  float ratio;
  int mct;
  int resolutions;
};

TEST(Jp2Encoder, SettingsMapOntoTheCodingParameters) {
  const MappingCase cases[] = {
      {false, 0, 0, 640, 480, 3, 0, 0.0f, 1, 6},   // no options: lossless
      {true, 0, 1.0, 640, 480, 3, 0, 0.0f, 1, 6},  // rate 1: every bit
      {true, 0, 4.0, 640, 480, 4, 0, 0.0f, 1, 6},  // above 1: every bit too
      {true, 1, 0.05, 640, 480, 3, 1, 20.0f, 1, 6},
      {true, 0, 0.25, 100, 50, 1, 0, 4.0f, 0, 6},
      {true, 7, 0.5, 16, 16, 4, 1, 2.0f, 1, 5},
      {false, 0, 0, 1, 1, 1, 0, 0.0f, 0, 1},
      {false, 0, 0, 300, 7, 3, 0, 0.0f, 1, 3},
      {false, 0, 0, 31, 200, 3, 0, 0.0f, 1, 5},
      {false, 0, 0, 32, 32, 3, 0, 0.0f, 1, 6},
  };
  for (const MappingCase& c : cases) {
    pxv::jp2::Settings s;
    s.fromOptions = c.options;
    s.mode = c.mode;
    s.rate = c.rate;
    opj_cparameters_t p;
    ASSERT_TRUE(pxv::jp2::ApplySettings(s, c.width, c.height, c.components, p));
    EXPECT_EQ(p.irreversible, c.irreversible) << c.rate;
    EXPECT_EQ(p.tcp_numlayers, 1);
    EXPECT_EQ(p.cp_disto_alloc, 1);
    EXPECT_FLOAT_EQ(p.tcp_rates[0], c.ratio) << c.rate;
    EXPECT_EQ(p.tcp_mct, c.mct) << c.components;
    EXPECT_EQ(p.numresolution, c.resolutions) << c.width << "x" << c.height;
  }
  pxv::jp2::Settings bad;
  bad.fromOptions = true;
  opj_cparameters_t p;
  for (double rate : {0.0, -1.0, std::nan("")}) {
    bad.rate = rate;
    EXPECT_FALSE(pxv::jp2::ApplySettings(bad, 10, 10, 3, p)) << rate;
  }
}

TEST(Jp2Encoder, ARateThatIsNotAboveZeroFails) {
  QZCImageData source;
  Paint(source, 8, 8, 24);
  for (double rate : {0.0, -0.5, std::nan("")}) {
    QZCEncoderOptionsJP2 options;
    ASSERT_TRUE(options.SetOption(QZOPT_ENC_JP2_RATE, rate));
    Bytes file;
    EXPECT_EQ(jp2test::Encode(source, file, &options), QZERR_ENCODE) << rate;
    EXPECT_TRUE(file.empty()) << "nothing is written";
  }
  // A tiny rate still makes a file: the smallest code stream there is.
  QZCEncoderOptionsJP2 tiny;
  ASSERT_TRUE(tiny.SetOption(QZOPT_ENC_JP2_RATE, 1e-300));
  Bytes file;
  ASSERT_EQ(jp2test::Encode(source, file, &tiny), 0);
  QZCImageData back;
  EXPECT_EQ(jp2test::Decode(file, back), 0);
}

TEST(Jp2Encoder, ProgressAndCancel) {
  QZCImageData source;
  Paint(source, 5, 3, 24);
  pxvtest::RecordingProgress progress;
  Bytes file;
  ASSERT_EQ(jp2test::Encode(source, file, nullptr, &progress), 0);
  EXPECT_EQ(progress.values, (std::vector<int>{1, 34, 67}));

  pxvtest::RecordingProgress cancel(2);
  EXPECT_EQ(jp2test::Encode(source, file, nullptr, &cancel), QZERR_CANCELLED);
  EXPECT_EQ(cancel.values.size(), 2u);
  EXPECT_TRUE(file.empty()) << "the file is written in one piece at the end";
}

TEST(Jp2Encoder, SaveAnswersFalseForWhatItCannotWrite) {
  QZCEncoderJP2 encoder;
  QZCImageData picture;
  Paint(picture, 4, 4, 24);
  pxvtest::VectorOStream stream;
  EXPECT_FALSE(encoder.Save(nullptr, &picture, nullptr, nullptr));
  EXPECT_FALSE(encoder.Save(&stream, nullptr, nullptr, nullptr));
  QZCImageData empty;
  EXPECT_FALSE(encoder.Save(&stream, &empty, nullptr, nullptr));
  EXPECT_TRUE(stream.Data().empty());

  pxvtest::VectorOStream refusing;
  refusing.failAfterBytes = 10;
  EXPECT_FALSE(encoder.Save(&refusing, &picture, nullptr, nullptr));

  // The file is made in memory: a stream that cannot seek still gets it.
  pxvtest::VectorOStream noSeek;
  noSeek.failSeeks = true;
  ASSERT_TRUE(encoder.Save(&noSeek, &picture, nullptr, nullptr));
  QZCImageData back;
  ASSERT_EQ(jp2test::Decode(noSeek.Data(), back), 0);
  EXPECT_EQ(back.Compare(&picture), 0);
}

// The image object saves through the built-in encoder, and what it saved is
// recognised and loaded by the built-in decoder.
TEST(Jp2Encoder, ThroughTheImageObject) {
  QZCImageObject object;
  Paint(object.GetObjectData(), 33, 17, 32);
  QZCImageData original;
  original = object.GetObjectData();
  pxvtest::VectorOStream stream;
  QZCEncoderOptionsJP2 options;
  ASSERT_TRUE(object.Save(&stream, QZFT_JP2, &options));
  Bytes file = stream.Data();
  ASSERT_GT(file.size(), 16u);
  EXPECT_EQ(std::string(file.begin() + 4, file.begin() + 8), "jP  ");
  QZCImageObject reader;
  EXPECT_EQ(reader.GetFileType(file.data(), static_cast<long>(file.size())), QZFT_JP2);
  ASSERT_TRUE(reader.Load(file.data(), static_cast<long>(file.size()), nullptr));
  EXPECT_EQ(reader.GetObjectData().Compare(&original), 0);
}

}  // namespace
