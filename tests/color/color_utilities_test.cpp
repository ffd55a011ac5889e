// Single colours between bytes and HSB/HSL, and the one-number measures.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <limits>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "QZCColor.h"
#include "TestSupport.h"
#include "color/QZCColorSpaces.h"

namespace {

// The casts keep only the low eight bits, so callers must stay within 0 to 255; 256 would turn
// into 0 without a sound. The three values are matched by position to red, green and blue.
tagQZRGB Bytes(int r, int g, int b) {
  return tagQZRGB{static_cast<BYTE>(r), static_cast<BYTE>(g), static_cast<BYTE>(b)};
}

::testing::AssertionResult SameRgb(tagQZRGB got, int r, int g, int b) {
  // The bytes are widened to int before comparing, so an expected value outside 0 to 255 can never
  // match by wrapping round.
  if (got.red == r && got.green == g && got.blue == b) return ::testing::AssertionSuccess();
  // Without the int() casts the stream would print the bytes as characters, not numbers.
  return ::testing::AssertionFailure() << "got (" << int(got.red) << ", " << int(got.green) << ", "
                                       << int(got.blue) << "), expected (" << r << ", " << g << ", " << b << ")";
}

// Exact comparisons below multiply by this same constant, because dividing by 255 may round
// differently in the last bit.
constexpr double K = 0.00392156862745098;

TEST(ColorUtilities, WorkedValues) {
  tagQZHSB hsb = QZCColor::RGBtoHSB(0, 0, 0);
  // A hue of -1 marks a colour with no hue: black here, and the grey further down. Callers must
  // test for it before using the hue as an angle.
  EXPECT_EQ(hsb.hue, -1.0);
  EXPECT_EQ(hsb.saturation, 0.0);
  EXPECT_EQ(hsb.brightness, 0.0);
  hsb = QZCColor::RGBtoHSB(128, 128, 128);
  EXPECT_EQ(hsb.hue, -1.0);
  EXPECT_EQ(hsb.saturation, 0.0);
  EXPECT_EQ(hsb.brightness, 128 * K);
  // The quotient may differ from the product in its last bit, hence a tolerance here and exact
  // equality above.
  EXPECT_NEAR(hsb.brightness, 128.0 / 255.0, 1e-15);
  hsb = QZCColor::RGBtoHSB(Bytes(255, 0, 0));
  EXPECT_EQ(hsb.hue, 0.0);
  EXPECT_EQ(hsb.saturation, 1.0);
  EXPECT_EQ(hsb.brightness, 255 * K);
  EXPECT_DOUBLE_EQ(QZCColor::RGBtoHSB(0, 0, 255).hue, 240.0);
  EXPECT_DOUBLE_EQ(QZCColor::RGBtoHSB(255, 0, 255).hue, 300.0);

  EXPECT_TRUE(SameRgb(QZCColor::HSBtoRGB(0, 1, 1), 255, 0, 0));
  // 0.5 * 255 is 127.5, which becomes 127. The undefined hue -1 is accepted on the way back, so a
  // grey survives the round trip.
  EXPECT_TRUE(SameRgb(QZCColor::HSBtoRGB(-1, 0, 0.5), 127, 127, 127)) << "truncated, not rounded";
  EXPECT_TRUE(SameRgb(QZCColor::HSBtoRGB(360, 1, 1), 255, 0, 0));
  EXPECT_TRUE(SameRgb(QZCColor::HSBtoRGB(tagQZHSB{120, 1, 1}), 0, 255, 0));

  tagQZHSL hsl = QZCColor::RGBtoHSL(255, 255, 255);
  // HSL reports hue 0 for greys where HSB reports -1, so the saturation is what tells white from a
  // real red hue.
  EXPECT_EQ(hsl.hue, 0.0);
  EXPECT_EQ(hsl.saturation, 0.0);
  EXPECT_DOUBLE_EQ(hsl.lightness, 1.0);
  hsl = QZCColor::RGBtoHSL(Bytes(255, 0, 0));
  EXPECT_EQ(hsl.hue, 0.0);
  EXPECT_DOUBLE_EQ(hsl.saturation, 1.0);
  // Lightness is the mean of the largest and smallest component: (1 + 0) / 2 = 0.5 for pure red.
  EXPECT_DOUBLE_EQ(hsl.lightness, 0.5);

  EXPECT_TRUE(SameRgb(QZCColor::HSLtoRGB(0, 1, 0.5), 255, 0, 0));
  EXPECT_TRUE(SameRgb(QZCColor::HSLtoRGB(120, 1, 0.5), 0, 255, 0));
  // At full lightness every hue and saturation gives white, so 40 and 0.5 have no influence on the
  // result.
  EXPECT_TRUE(SameRgb(QZCColor::HSLtoRGB(tagQZHSL{40, 0.5, 2}), 255, 255, 255)) << "lightness 2 taken as 1";
  EXPECT_TRUE(SameRgb(QZCColor::HSLtoRGB(0, 7, 0.5), 255, 0, 0)) << "saturation above 1 taken as 1";

  // Brightness is measured in byte units, (255 + 0) / 2, while the lightness on the next line is
  // the same mean as a fraction of 1.
  EXPECT_EQ(QZCColor::GetBrightness(Bytes(255, 0, 0)), 127.5);
  EXPECT_EQ(QZCColor::GetLightness(Bytes(255, 0, 0)), 0.5);
  // The weights 0.299, 0.587 and 0.114 add up to 1, so white gives 255 plus the added 0.5. The
  // result is not truncated and can exceed 255, which matters to anyone storing it in a byte.
  EXPECT_EQ(QZCColor::GetLuminance(Bytes(255, 255, 255)), 255.5);
  EXPECT_EQ(QZCColor::GetIntensity(Bytes(1, 1, 1)), 1.0);
  EXPECT_DOUBLE_EQ(QZCColor::GetHue(Bytes(0, 0, 255)), 240.0);
  EXPECT_DOUBLE_EQ(QZCColor::GetSaturation(Bytes(255, 0, 0)), 1.0);
  // This is 2.99 + 11.74 + 3.42 + 0.5 = 18.65. The comparison is exact, so adding the terms in
  // another order could fail it by a rounding bit.
  EXPECT_EQ(QZCColor::GetLuminance(Bytes(10, 20, 30)), 0.299 * 10 + 0.587 * 20 + 0.114 * 30 + 0.5);
}

TEST(ColorUtilities, HuesOfAnySizeWrapAndNonFiniteComponentsCountAsZero) {
  const double inf = std::numeric_limits<double>::infinity();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // A non-finite hue has no remainder modulo 360; it is replaced by 0, which at full saturation is
  // pure red.
  for (double hue : {inf, -inf, nan}) {
    EXPECT_TRUE(SameRgb(QZCColor::HSBtoRGB(hue, 1, 1), 255, 0, 0)) << hue;
    EXPECT_TRUE(SameRgb(QZCColor::HSLtoRGB(hue, 1, 0.5), 255, 0, 0)) << hue;
  }
  EXPECT_TRUE(SameRgb(QZCColor::HSBtoRGB(200, nan, 1), 255, 255, 255)) << "saturation 0: grey";
  EXPECT_TRUE(SameRgb(QZCColor::HSBtoRGB(200, 1, nan), 0, 0, 0)) << "brightness 0: black";
  // Infinity is replaced by 0, not limited to 1, unlike the finite lightness 2 in the worked
  // values, which gives white.
  EXPECT_TRUE(SameRgb(QZCColor::HSLtoRGB(200, 1, inf), 0, 0, 0)) << "lightness 0: black";
  // Huge hues finish at once and land where repeated steps of 360 would.
  const tagQZRGB far = QZCColor::HSBtoRGB(1e300, 1, 1);
  // fmod is exact even at this size, so its remainder is a sound reference. Subtracting 360 from
  // 1e300 would not change the double at all, and a loop doing so would never end.
  const tagQZRGB near = QZCColor::HSBtoRGB(std::fmod(1e300, 360.0), 1, 1);
  EXPECT_TRUE(SameRgb(far, near.red, near.green, near.blue));
  for (double hue : {1000.0, -500.0, 7200.5, -7200.5}) {
    SCOPED_TRACE(hue);
    double wrapped = std::fmod(hue, 360.0);
    // fmod keeps the sign of its first argument: -500 gives -140, and adding 360 gives 220.
    // Likewise -7200.5 gives -0.5 and then 359.5.
    if (wrapped < 0) wrapped += 360.0;
    const tagQZRGB a = QZCColor::HSLtoRGB(hue, 0.8, 0.4), b = QZCColor::HSLtoRGB(wrapped, 0.8, 0.4);
    EXPECT_TRUE(SameRgb(a, b.red, b.green, b.blue));
    const tagQZRGB c = QZCColor::HSBtoRGB(hue, 0.8, 0.4), d = QZCColor::HSBtoRGB(wrapped, 0.8, 0.4);
    EXPECT_TRUE(SameRgb(c, d.red, d.green, d.blue));
  }
  // 1000 - 2 * 360 = 280, written out so that one case does not depend on fmod.
  EXPECT_TRUE(SameRgb(QZCColor::HSLtoRGB(1000, 1, 0.5), QZCColor::HSLtoRGB(280, 1, 0.5).red,
                      QZCColor::HSLtoRGB(280, 1, 0.5).green, QZCColor::HSLtoRGB(280, 1, 0.5).blue));
}

TEST(ColorUtilities, BrightnessOutsideTheRangeKeepsTheLowEightBits) {
  // HSB brightness is not limited to 1 as HSL lightness is: 2.0 * 255 = 510, or 0x1FE, whose low
  // byte is 0xFE = 254.
  EXPECT_TRUE(SameRgb(QZCColor::HSBtoRGB(0, 0, 2.0), 254, 254, 254)) << "510 & 255";
  // -127.5 is truncated towards zero to -127, whose low byte in two's complement is 0x81 = 129.
  EXPECT_TRUE(SameRgb(QZCColor::HSBtoRGB(0, 0, -0.5), 129, 129, 129)) << "-127 & 255";
  // 2.55e14 does not fit an int, and C++ leaves such a conversion undefined, so the result must
  // not come from a plain cast.
  EXPECT_TRUE(SameRgb(QZCColor::HSBtoRGB(0, 0, 1e12), 0, 0, 0)) << "beyond 32 bits";
  EXPECT_TRUE(SameRgb(QZCColor::HSBtoRGB(0, 0, -1e300), 0, 0, 0));
  // The negative saturation is not limited either: 1e300 * (1 + 1e300) overflows to infinity,
  // which has to end as 0.
  EXPECT_TRUE(SameRgb(QZCColor::HSBtoRGB(90, -1e300, 1e300), 0, 0, 0)) << "infinite products";
}

TEST(ColorUtilities, InstancesCopyNothingAndCostNothing) {
  QZCColor a, b(a);
  b = a;
  QZCColor& same = (b = a);
  // Assignment must return its left operand, as chained assignments expect.
  EXPECT_EQ(&same, &b);
}

// The byte conversions are the colour spaces' HSB and HSL applied to
// bytes x 1/255, with the results truncated to bytes.
TEST(ColorUtilities, AgreeWithTheHsbAndHslColourSpacesOnAGrid) {
  std::unique_ptr<QZIColorSpace> hsbSpace(QZCreateBuiltinColorSpace(QZCS_HSB));
  std::unique_ptr<QZIColorSpace> hslSpace(QZCreateBuiltinColorSpace(QZCS_HSL));
  ASSERT_TRUE(hsbSpace && hslSpace);
  // The steps 5 and 3 divide 255, so red and green reach both ends of the range; blue stops at
  // 252. That makes 52 * 86 * 37 = 165464 colours.
  for (int r = 0; r < 256; r += 5)
    for (int g = 0; g < 256; g += 3)
      for (int b = 0; b < 256; b += 7) {
        double rgb[3] = {r * K, g * K, b * K}, hsb[3], hsl[3], back[3];
        ASSERT_TRUE(hsbSpace->FromRGB(rgb, hsb));
        ASSERT_TRUE(hslSpace->FromRGB(rgb, hsl));
        const tagQZHSB ours = QZCColor::RGBtoHSB(r, g, b);
        const tagQZHSL oursL = QZCColor::RGBtoHSL(r, g, b);
        // These doubles are compared exactly, so both implementations must round alike. Reordering
        // the arithmetic in one of them can break this test although its results remain accurate.
        ASSERT_EQ(ours.hue, hsb[0]);
        ASSERT_EQ(ours.saturation, hsb[1]);
        ASSERT_EQ(ours.brightness, hsb[2]);
        ASSERT_EQ(oursL.hue, hsl[0]);
        ASSERT_EQ(oursL.saturation, hsl[1]);
        ASSERT_EQ(oursL.lightness, hsl[2]);
        ASSERT_TRUE(hsbSpace->ToRGB(hsb, back));
        ASSERT_TRUE(SameRgb(QZCColor::HSBtoRGB(ours), int(back[0] * 255), int(back[1] * 255), int(back[2] * 255)));
        ASSERT_TRUE(hslSpace->ToRGB(hsl, back));
        ASSERT_TRUE(SameRgb(QZCColor::HSLtoRGB(oursL), int(back[0] * 255), int(back[1] * 255), int(back[2] * 255)));
      }
}

TEST(ColorUtilitiesPeer, MatchesPythonColorsysOnAGrid) {
  if (!std::ifstream("/usr/bin/python3").good()) {
    const char* ci = std::getenv("CI");
    // Under CI a missing interpreter is a failure, since a skip would let the comparison disappear
    // unnoticed.
    if (ci != nullptr && std::string(ci) == "true") FAIL() << "python3 is needed under CI";
    GTEST_SKIP() << "no /usr/bin/python3";
  }
  pxvtest::TempDir dir;
  std::string grid;
  std::vector<tagQZRGB> colours;
  // Red takes all 256 values, green 18 and blue 16, with 0 and 255 among them: 73728 colours.
  for (int r = 0; r < 256; ++r)
    for (int g = 0; g < 256; g += 15)
      for (int b = 0; b < 256; b += 17) {
        colours.push_back(Bytes(r, g, b));
        grid += std::to_string(r) + " " + std::to_string(g) + " " + std::to_string(b) + "\n";
      }
  const std::string in = dir.File("grid.txt"), out = dir.File("out.txt"), jobs = dir.File("jobs.txt");
  pxvtest::WriteFile(in, std::vector<unsigned char>(grid.begin(), grid.end()));
  const std::string job = "colorsys - 0 0 " + out + " " + in + "\n";
  pxvtest::WriteFile(jobs, std::vector<unsigned char>(job.begin(), job.end()));
  std::string log;
  // The paths are not quoted, so a space in one would split the command. Error output joins the
  // log, which is printed when the run fails.
  ASSERT_EQ(pxvtest::Run("/usr/bin/python3 " + std::string(PXV_TOOLS_DIR) + "/processing_pillow.py " + jobs + " 2>&1",
                         &log),
            0)
      << log;
  std::ifstream results(out);
  size_t offByOne = 0;
  for (const tagQZRGB& c : colours) {
    // The column order is that of colorsys, whose second triple is hue, lightness, saturation;
    // swapping l and ss would compare the wrong pairs.
    double h, s, v, hh, l, ss;
    int back[6];
    // Rows carry no colour of their own and are matched by position, so the results must follow
    // the order of the grid. A short file fails here.
    ASSERT_TRUE(results >> h >> s >> v >> hh >> l >> ss >> back[0] >> back[1] >> back[2] >> back[3] >> back[4] >>
                back[5]);
    SCOPED_TRACE(testing::Message() << int(c.red) << " " << int(c.green) << " " << int(c.blue));
    const tagQZHSB hsb = QZCColor::RGBtoHSB(c);
    const tagQZHSL hsl = QZCColor::RGBtoHSL(c);
    // colorsys gives greys hue 0 where HSB leaves it undefined (-1).
    if (hsb.saturation != 0) {
      ASSERT_NEAR(hsb.hue, h * 360.0, 1e-9);
    }
    ASSERT_NEAR(hsb.saturation, s, 1e-12);
    ASSERT_NEAR(hsb.brightness, v, 1e-12);
    // No guard for greys is needed, because both sides give them hue 0 in HSL.
    ASSERT_NEAR(hsl.hue, hh * 360.0, 1e-9);
    ASSERT_NEAR(hsl.saturation, ss, 1e-12);
    ASSERT_NEAR(hsl.lightness, l, 1e-12);
    // Back to bytes, both truncating: hue in degrees here and in fractions
    // there may round a product across an integer, by one level at most.
    const tagQZRGB fromHsb = QZCColor::HSBtoRGB(hsb), fromHsl = QZCColor::HSLtoRGB(hsl);
    const int ours[6] = {fromHsb.red, fromHsb.green, fromHsb.blue, fromHsl.red, fromHsl.green, fromHsl.blue};
    for (int k = 0; k < 6; ++k) {
      ASSERT_LE(std::abs(ours[k] - back[k]), 1) << "channel " << k;
      offByOne += ours[k] != back[k];
    }
    // Truncation never gains a level over the colour it started from.
    ASSERT_LE(fromHsl.red, c.red);
    // The other half of the bound: a red of 200 may come back as 200 or 199, nothing lower.
    ASSERT_GE(fromHsl.red + 1, c.red);
  }
  // The bound of one level alone would accept a constant shift of every channel; requiring fewer
  // than half of the 442368 channels to differ rules that out.
  EXPECT_LT(offByOne, colours.size() * 6 / 2);
}

}  // namespace
