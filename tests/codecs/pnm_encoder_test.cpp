// The PBM, PGM and PPM encoder: header bytes, the grey formula, the 1-bit
// reduction, the options, failures; and every mode read back by our decoder
// and by netpbm.
#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "QZCImageObject.h"
#include "QZOptions.h"
#include "RecordingProgress.h"
#include "TestSupport.h"
#include "pnm_TestFiles.h"

namespace {

using pnmtest::Bytes;
using pnmtest::Decode;
using pnmtest::Encode;

// The string is built from the whole byte range, so zero bytes survive in it. The expected
// literals end at their first zero byte, which is why the raw sample values below avoid zero.
std::string Text(const Bytes& b) { return std::string(b.begin(), b.end()); }

// The built-in comment has no line end of its own, so one is added here. A PBM header has no
// maxval line: Header("P4", 10, 1, false) ends with "10 1" and a line break.
std::string Header(const char* magic, long w, long h, bool maxval) {
  return std::string(magic) + "\n" + QZCEncoderPXM::BuiltinComment() + "\n" + std::to_string(w) + " " +
         std::to_string(h) + "\n" + (maxval ? "255\n" : "");
}

// A 24-bit picture whose pixels all differ.
void Colourful(QZCImageData& image, int w, int h) {
  // A fatal assertion leaves only this helper, which is why it returns void; the calling test goes
  // on after it.
  ASSERT_TRUE(image.Create(w, h, 24));
  // Red is the low byte of the colour, then green, then blue. Pixel (1, 2) gets red 37 + 2 = 39,
  // green 11 + 14 = 25 and blue 106 + 3 = 109; the masks keep a sum above 255 out of the next
  // colour.
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      image.SetColorForPixel(x, y, static_cast<DWORD>((x * 37 + y) & 0xFF) | (((x * 11 + y * 7) & 0xFF) << 8) |
                                       (((y * 53 + x * 3) & 0xFF) << 16));
}

void Checker(QZCImageData& image, int w, int h) {
  ASSERT_TRUE(image.Create(w, h, 1));
  // Runs of three equal indices, inverted on every other row: row 0 starts 0 0 0 1 1 1, row 1
  // starts 1 1 1 0 0 0. Runs of three do not line up with bytes, so a slip in the bit order shows.
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) image.SetColorForPixel(x, y, ((x / 3 + y) & 1) ? 1 : 0);
}

TEST(PnmEncoder, HeaderCarriesTheBuiltinComment) {
  std::string comment = QZCEncoderPXM::BuiltinComment();
  // With a start position of 0, rfind can match only at the beginning, which makes this a "starts
  // with" test.
  EXPECT_EQ(comment.rfind("# This file was created with Pixorvane.\n# ", 0), 0u) << comment;
  // Header() adds the line break itself; a second one would put an empty line before the size.
  EXPECT_NE(comment.back(), '\n');
  int lines = 0;
  std::istringstream in(comment);
  // A line without the mark would be read as part of the header's numbers.
  for (std::string line; std::getline(in, line); ++lines) EXPECT_EQ(line.rfind("# ", 0), 0u) << line;
  EXPECT_EQ(lines, 3);
}

TEST(PnmEncoder, RawPpmIsHeaderThenRedGreenBlue) {
  QZCImageData image;
  ASSERT_TRUE(image.Create(2, 1, 24));
  // Red 1, green 2, blue 3: the low byte of the value must come out first. The second pixel,
  // 0x0A0B0C, likewise leaves as 0C 0B 0A.
  image.SetColorForPixel(0, 0, static_cast<DWORD>(0x030201));
  image.SetColorForPixel(1, 0, static_cast<DWORD>(0x0A0B0C));
  Bytes out;
  ASSERT_EQ(Encode(out, image, QZPXM_PPM, true), 0);
  EXPECT_EQ(Text(out), Header("P6", 2, 1, true) + "\x01\x02\x03\x0C\x0B\x0A");
}

TEST(PnmEncoder, PlainFormsHaveOneSpaceAfterEveryValueAndNoLineBreak) {
  QZCImageData image;
  ASSERT_TRUE(image.Create(2, 2, 24));
  // Pixels (1, 0) and (0, 1) are not set; the expected zeros rely on Create giving a cleared
  // picture.
  image.SetColorForPixel(0, 0, static_cast<DWORD>(0x030201));
  image.SetColorForPixel(1, 1, static_cast<DWORD>(0xFFFFFF));
  Bytes out;
  ASSERT_EQ(Encode(out, image, QZPXM_PPM, false), 0);
  EXPECT_EQ(Text(out), Header("P3", 2, 2, true) + "1 2 3 0 0 0 0 0 0 255 255 255 ");
  // The same buffer is used again, so the comparison also needs Encode to replace the earlier
  // bytes and not append to them.
  ASSERT_EQ(Encode(out, image, QZPXM_PGM, false), 0);
  // The first pixel is 2 x 0.587 + 3 x 0.114 + 1 x 0.299 = 1.815, written as 1.
  EXPECT_EQ(Text(out), Header("P2", 2, 2, true) + "1 0 0 255 ");
}

// grey = (green x 0.587 + blue x 0.114) + red x 0.299, truncated.
TEST(PnmEncoder, GreyValuesAreTruncated) {
  QZCImageData image;
  ASSERT_TRUE(image.Create(4, 1, 24));
  // The weights add up to 1 on paper, but for 254 the sum in doubles falls just short and
  // truncation gives 253 (0xFD). The values 128 and 255 keep their own number, so rounding to
  // nearest would fail on this pixel alone.
  image.SetColorForPixel(0, 0, static_cast<DWORD>(0xFEFEFE));
  image.SetColorForPixel(1, 0, static_cast<DWORD>(0x808080));
  image.SetColorForPixel(2, 0, static_cast<DWORD>(0x0000FF));  // red 255: 76.245
  image.SetColorForPixel(3, 0, static_cast<DWORD>(0xFFFFFF));
  Bytes out;
  ASSERT_EQ(Encode(out, image, QZPXM_PGM, true), 0);
  EXPECT_EQ(Text(out), Header("P5", 4, 1, true) + "\xFD\x80\x4C\xFF");
}

TEST(PnmEncoder, PbmWritesIndexZeroAsBlack) {
  QZCImageData image;
  ASSERT_TRUE(image.Create(10, 1, 1));
  // In PBM a set bit is black, so the indices are inverted on the way out: 00001111 becomes 0xF0,
  // and 11 with six zero padding bits becomes 0x3F. The padding is inverted along with the pixels.
  for (int x = 0; x < 10; ++x) image.SetColorForPixel(x, 0, x < 4 ? 0 : 1);
  Bytes out;
  ASSERT_EQ(Encode(out, image, QZPXM_PBM, true), 0);
  // Indices 0 0 0 0 1 1 1 1 | 1 1 and six padding bits (zero in the picture).
  EXPECT_EQ(Text(out), Header("P4", 10, 1, false) + "\xF0\x3F");
  ASSERT_EQ(Encode(out, image, QZPXM_PBM, false), 0);
  // The plain form has one digit per pixel and no padding: ten digits, not sixteen.
  EXPECT_EQ(Text(out), Header("P1", 10, 1, false) + "1 1 1 1 0 0 0 0 0 0 ");
}

TEST(PnmEncoder, PbmOfADeeperPictureWritesTheReductionOfACopy) {
  QZCImageData image;
  ASSERT_TRUE(image.Create(8, 2, 24));
  // Dark on the left in row 0 and on the right in row 1, so a swapped row order or polarity
  // changes the two bytes.
  for (int x = 0; x < 8; ++x) {
    image.SetColorForPixel(x, 0, static_cast<DWORD>(x < 4 ? 0x101010 : 0xF0F0F0));
    image.SetColorForPixel(x, 1, static_cast<DWORD>(x < 4 ? 0xF0F0F0 : 0x101010));
  }
  // Taken before the save, because the reduction to 1 bit must work on a copy. The depth check and
  // Compare below would both notice a reduction made in place.
  QZCImageData before;
  before = image;
  Bytes out;
  ASSERT_EQ(Encode(out, image, QZPXM_PBM, true), 0);
  EXPECT_EQ(Text(out), Header("P4", 8, 2, false) + "\xF0\x0F");  // dark areas black
  EXPECT_EQ(image.GetBitsPerPixel(), 24);
  EXPECT_EQ(image.Compare(&before), 0) << "the caller's picture is not changed";
}

TEST(PnmEncoder, OptionsChooseTheForm) {
  QZCImageData image;
  ASSERT_TRUE(image.Create(1, 1, 8));
  EXPECT_TRUE(QZCEncoderPXM::WantsRaw(nullptr));
  QZCEncoderOptionsPXM options;
  EXPECT_TRUE(QZCEncoderPXM::WantsRaw(&options));
  // Raw is the answer without options and with fresh ones, yet 2 and -1 choose plain: the option
  // is not a "non-zero means yes" flag.
  for (int value : {0, 2, -1}) {
    options.SetOption(QZOPT_ENC_PXM_BINARY, value);
    EXPECT_FALSE(QZCEncoderPXM::WantsRaw(&options)) << value;
  }
  // The same choice must hold through Save, where a grey picture left at index 0 gives the single
  // sample "0 ".
  options.SetOption(QZOPT_ENC_PXM_BINARY, 2);
  QZCEncoderPGM encoder;
  pxvtest::VectorOStream stream;
  ASSERT_TRUE(encoder.Save(&stream, &image, nullptr, &options));
  EXPECT_EQ(Text(stream.Data()), Header("P2", 1, 1, true) + "0 ");
}

TEST(PnmEncoder, FailuresAnswerFalse) {
  QZCImageData empty;
  Bytes out;
  // A picture that was never created is refused before the header, so not one byte is written.
  EXPECT_EQ(Encode(out, empty, QZPXM_PPM, true), QZERR_FORMAT);
  EXPECT_TRUE(out.empty());
  QZCImageData image;
  Colourful(image, 5, 3);
  // The picture is valid here, so the error can only come from 3 not being one of the modes.
  EXPECT_EQ(Encode(out, image, 3, true), QZERR_BAD_FORM);

  QZCEncoderPPM encoder;
  pxvtest::VectorOStream refusing;
  // The limit falls inside the header: the magic line and the first comment line alone take 43
  // bytes.
  refusing.failAfterBytes = 40;
  EXPECT_FALSE(encoder.Save(&refusing, &image, nullptr, nullptr));
  EXPECT_FALSE(encoder.Save(nullptr, &image, nullptr, nullptr));
  pxvtest::VectorOStream stream;
  EXPECT_FALSE(encoder.Save(&stream, nullptr, nullptr, nullptr));
  EXPECT_FALSE(encoder.Save(&stream, &empty, nullptr, nullptr));
}

TEST(PnmEncoder, CancelStopsTheSave) {
  QZCImageData image;
  Colourful(image, 4, 4);
  Bytes out;
  // Four rows are reported as 1, 26, 51, 76. The second report cancels, and the missing 51 shows
  // that no further row was begun.
  pxvtest::RecordingProgress cancel(2);
  EXPECT_EQ(Encode(out, image, QZPXM_PPM, true, &cancel), QZERR_CANCELLED);
  EXPECT_EQ(cancel.values, (std::vector<int>{1, 26}));
}

// ---------------------------------------------------------------------------
// Round trips through our decoder and through netpbm.

struct Mode {
  // Becomes the end of the test's name, so it must be unique and made of letters, digits or
  // underscores.
  const char* name;
  int32_t mode;
  bool raw;
};

const Mode kModes[] = {
    {"RawPPM", QZPXM_PPM, true}, {"PlainPPM", QZPXM_PPM, false}, {"RawPGM", QZPXM_PGM, true},
    {"PlainPGM", QZPXM_PGM, false}, {"RawPBM", QZPXM_PBM, true}, {"PlainPBM", QZPXM_PBM, false},
};

// What each mode must give back for the picture: colours for PPM, grey
// indices for PGM, indices for PBM.
std::vector<unsigned> Expected(QZCImageData& image, int32_t mode) {
  std::vector<unsigned> out;
  for (int y = 0; y < image.GetHeight(); ++y) {
    for (int x = 0; x < image.GetWidth(); ++x) {
      const DWORD c = image.GetColorFromPixel(x, y);
      const unsigned r = c & 0xFF, g = (c >> 8) & 0xFF, b = (c >> 16) & 0xFF;
      if (mode == QZPXM_PPM) {
        out.insert(out.end(), {r, g, b});
      } else if (mode == QZPXM_PGM) {
        // The additions stand in the order of the formula above: in doubles another order can land
        // on the other side of a whole number, and truncation would turn that into a difference of
        // one.
        out.push_back(static_cast<unsigned>(static_cast<int>((g * 0.587 + b * 0.114) + r * 0.299)));
      } else {
        // Meaningful only for a 1-bit picture, since a deeper one would first be reduced; the
        // tests therefore pass a Checker for PBM.
        out.push_back(static_cast<unsigned>(image.GetIndexFromPixel(x, y)));
      }
    }
  }
  return out;
}

// The picture as our decoder gives it back, in the same terms.
std::vector<unsigned> Loaded(QZCImageData& image, int32_t mode) {
  std::vector<unsigned> out;
  for (int y = 0; y < image.GetHeight(); ++y) {
    for (int x = 0; x < image.GetWidth(); ++x) {
      const DWORD c = image.GetColorFromPixel(x, y);
      if (mode == QZPXM_PPM) {
        out.insert(out.end(), {c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF});
      } else {
        // For PGM the index itself must equal the grey value; the colours of the palette are not
        // compared.
        out.push_back(static_cast<unsigned>(image.GetIndexFromPixel(x, y)));
      }
    }
  }
  return out;
}

class PnmRoundTrip : public ::testing::TestWithParam<Mode> {};

TEST_P(PnmRoundTrip, LoadsBackIdentically) {
  const Mode& m = GetParam();
  QZCImageData image;
  // Width 21 leaves three unused bits in a packed row and makes a 24-bit row 63 bytes long, so row
  // padding that leaks into the samples is noticed.
  if (m.mode == QZPXM_PBM) {
    Checker(image, 21, 5);
  } else {
    Colourful(image, 21, 5);
  }
  Bytes out;
  ASSERT_EQ(Encode(out, image, m.mode, m.raw), 0);
  QZCImageData back;
  QZCDecoderOptionsPXM options;
  ASSERT_EQ(Decode(out, back, nullptr, &options), 0);
  EXPECT_EQ(back.GetBitsPerPixel(), m.mode == QZPXM_PPM ? 24 : m.mode == QZPXM_PGM ? 8 : 1);
  EXPECT_EQ(Loaded(back, m.mode), Expected(image, m.mode));
  // The decoder reports the form it met through the options. Starting from -1 makes a value that
  // was never delivered differ from both answers.
  int binary = -1;
  options.GetOption(QZOPT_DEC_PXM_BINARY, binary);
  EXPECT_EQ(binary, m.raw ? 1 : 0);
}

// netpbm's plain re-writing of our file: its numbers after the header.
std::vector<unsigned> NetpbmSamples(const std::string& tool, const std::string& path, long& w, long& h) {
  std::string text;
  std::vector<unsigned> values;
  // A failed run returns no samples and leaves w and h as the caller set them, so the caller's
  // comparisons fail.
  if (pxvtest::Run(tool + " '" + path + "' 2>/dev/null", &text) != 0) return values;
  std::istringstream in(text);
  std::string magic;
  in >> magic >> w >> h;
  if (magic != "P1") {
    unsigned maxval = 0;
    in >> maxval;
    // With another maxval the samples would be on another scale and could not be compared.
    if (maxval != 255) return {};
  }
  // Reading by character takes one digit at a time and skips line breaks; reading numbers would
  // swallow "0110" as one value.
  if (magic == "P1") {
    // netpbm writes digits without spaces; 1 is black (index 0).
    for (char ch; in >> ch;) values.push_back(ch == '1' ? 0u : 1u);
  } else {
    for (unsigned v; in >> v;) values.push_back(v);
  }
  return values;
}

TEST_P(PnmRoundTrip, NetpbmReadsTheSameSamples) {
  const Mode& m = GetParam();
  std::string tool;
  if (pxvtest::Run("command -v pnmtoplainpnm", &tool) != 0) {
    // A missing tool is a failure only where CI is exactly "true"; elsewhere the test is skipped.
    // Both macros leave the test at once.
    if (const char* ci = std::getenv("CI"); ci != nullptr && std::string(ci) == "true")
      FAIL() << "netpbm (pnmtoplainpnm) is needed under CI";
    GTEST_SKIP() << "netpbm (pnmtoplainpnm) not found";
  }
  while (!tool.empty() && (tool.back() == '\n' || tool.back() == '\r')) tool.pop_back();
  QZCImageData image;
  if (m.mode == QZPXM_PBM) {
    Checker(image, 21, 5);
  } else {
    Colourful(image, 21, 5);
  }
  Bytes out;
  ASSERT_EQ(Encode(out, image, m.mode, m.raw), 0);
  pxvtest::TempDir dir;
  const std::string path = dir.File("out.pnm");
  ASSERT_TRUE(pxvtest::WriteFile(path, out));
  long w = 0, h = 0;
  const std::vector<unsigned> samples = NetpbmSamples(tool, path, w, h);
  // Checked apart from the samples, because the list of values alone cannot tell 21 x 5 from 5 x
  // 21.
  EXPECT_EQ(w, 21);
  EXPECT_EQ(h, 5);
  EXPECT_EQ(samples, Expected(image, m.mode));
}

INSTANTIATE_TEST_SUITE_P(Modes, PnmRoundTrip, ::testing::ValuesIn(kModes),
                         [](const ::testing::TestParamInfo<Mode>& info) { return std::string(info.param.name); });

// Saved through the image object under each file-type id.
TEST(PnmEncoder, ImageObjectSavesEachKind) {
  // No options are given, so each type must come out in its raw form: P6, P5 or P4. Object and
  // stream are new in each round, so nothing carries over.
  for (LONG type : {QZFT_PPM, QZFT_PGM, QZFT_PBM}) {
    QZCImageObject object;
    Colourful(object.GetObjectData(), 9, 4);
    pxvtest::VectorOStream stream;
    ASSERT_TRUE(object.Save(&stream, type, nullptr)) << type;
    const std::string text = Text(stream.Data());
    EXPECT_EQ(text.substr(0, 2), type == QZFT_PPM ? "P6" : type == QZFT_PGM ? "P5" : "P4");
  }
}

}  // namespace
