#include <gtest/gtest.h>
#include <lcms2.h>

#include <cmath>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "QZIColorSpace.h"
#include "TestSupport.h"
#include "color/QZCColorSpaces.h"

namespace {

const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();
// X + Y + Z of the D50 white, about 2.7894. Dividing by it gives the white's chromaticity: x =
// 0.9643 / 2.7894 = 0.3457 and y = 1 / 2.7894 = 0.3585.
const double kWhiteSum = 0.9642956764 + 1.0 + 0.8251046025;

// Each test starts and ends with the system terminated.
class ColorSpaces : public ::testing::Test {
 protected:
  void SetUp() override { QZIColorManagementSystem::Terminate(); }
  void TearDown() override { QZIColorManagementSystem::Terminate(); }
  // Null without a system or when nothing is filed under the id. The caller must not delete the
  // result.
  static QZIColorSpace* Space(QZColorSpace id) { return QZIColorSpace::GetColorSpace(id); }
};

// An application space that counts its instances; its ToXYZ/FromXYZ act as
// a stand-in sRGB that swaps red and blue when it is filed under sRGB.
class CountingSpace : public QZIColorSpace {
 public:
  // The id is a plain int32_t so that a test can also file a space under a number outside the
  // built-in range, such as 42 or -7.
  explicit CountingSpace(int32_t id) : m_id(id) { ++s_live; }
  ~CountingSpace() override { --s_live; }
  int GetChannelCount() const override { return 3; }
  QZColorSpace GetColorSpaceId() const override { return static_cast<QZColorSpace>(m_id); }
  // Input and output must be different arrays: out[0] is written before xyz[0] is read, so
  // converting in place would lose the first value.
  bool FromXYZ(double* xyz, double* out) override {
    out[0] = xyz[2];
    out[1] = xyz[1];
    out[2] = xyz[0];
    return true;
  }
  // The other three conversions do the same swap. A route that passes through this space can thus
  // be told by exact values, without a tolerance.
  bool FromRGB(double* rgb, double* out) override { return FromXYZ(rgb, out); }
  bool ToXYZ(double* in, double* xyz) override { return FromXYZ(in, xyz); }
  bool ToRGB(double* in, double* rgb) override { return FromXYZ(in, rgb); }
  // Raised by the constructor and lowered by the destructor, so it shows whether the system
  // deleted what it was given. It is shared by all tests of the process; an instance leaked in one
  // would upset the counts in later ones.
  static int s_live;

 private:
  int32_t m_id;
};
int CountingSpace::s_live = 0;

TEST_F(ColorSpaces, NothingExistsBeforeInitializeOrAfterTerminate) {
  // The second round shows that the system can be created again after Terminate and that nothing
  // of the first one stays reachable.
  for (int round = 0; round < 2; ++round) {
    EXPECT_FALSE(QZIColorManagementSystem::IsInitialized());
    EXPECT_EQ(QZIColorManagementSystem::GetColorManagementSystem(), nullptr);
    // Covers the built-in ids 0 to 8 and one number on either side.
    for (int32_t id = -1; id <= 9; ++id) EXPECT_EQ(Space(static_cast<QZColorSpace>(id)), nullptr) << id;
    QZIColorManagementSystem::Terminate();  // without a system: nothing happens
    ASSERT_TRUE(QZIColorManagementSystem::Initialize());
    EXPECT_TRUE(QZIColorManagementSystem::IsInitialized());
    EXPECT_NE(QZIColorManagementSystem::GetColorManagementSystem(), nullptr);
    QZIColorManagementSystem::Terminate();
  }
}

TEST_F(ColorSpaces, BuiltinSpacesHaveTheirIdsAndChannelCounts) {
  ASSERT_TRUE(QZIColorManagementSystem::Initialize());
  for (int32_t id = 0; id <= 8; ++id) {
    QZIColorSpace* s = Space(static_cast<QZColorSpace>(id));
    ASSERT_NE(s, nullptr) << id;
    EXPECT_EQ(s->GetColorSpaceId(), id);
    EXPECT_EQ(s->GetChannelCount(), id == QZCS_CMYK ? 4 : id == QZCS_GRAY ? 1 : 3) << id;
  }
  EXPECT_EQ(Space(static_cast<QZColorSpace>(9)), nullptr);
  EXPECT_EQ(Space(static_cast<QZColorSpace>(-1)), nullptr);
}

TEST_F(ColorSpaces, SecondInitializeKeepsTheFiledSpaces) {
  ASSERT_TRUE(QZIColorManagementSystem::Initialize());
  QZIColorManagementSystem* system = QZIColorManagementSystem::GetColorManagementSystem();
  auto* mine = new CountingSpace(QZCS_LAB);
  ASSERT_TRUE(system->SetColorSpace(mine));
  // Kept for comparing pointers below: a second Initialize that rebuilt the built-in spaces would
  // give a different object here, even if it spared the application's own space.
  QZIColorSpace* srgb = Space(QZCS_SRGB);
  ASSERT_TRUE(QZIColorManagementSystem::Initialize());
  EXPECT_EQ(QZIColorManagementSystem::GetColorManagementSystem(), system);
  EXPECT_EQ(Space(QZCS_LAB), mine);
  EXPECT_EQ(Space(QZCS_SRGB), srgb);
}

TEST_F(ColorSpaces, TheSystemOwnsWhatItFiles) {
  ASSERT_TRUE(QZIColorManagementSystem::Initialize());
  QZIColorManagementSystem* system = QZIColorManagementSystem::GetColorManagementSystem();
  EXPECT_FALSE(system->SetColorSpace(nullptr));

  auto* first = new CountingSpace(QZCS_LAB);
  ASSERT_TRUE(system->SetColorSpace(first));  // replaces (deletes) the built-in
  EXPECT_EQ(Space(QZCS_LAB), first);
  // Filing must compare pointers before it deletes the old entry. Deleting first would leave the
  // registry holding a destroyed object, and the live count would drop to 0.
  EXPECT_TRUE(system->SetColorSpace(first));  // the same object again: kept
  EXPECT_EQ(CountingSpace::s_live, 1);
  EXPECT_EQ(Space(QZCS_LAB), first);

  ASSERT_TRUE(system->SetColorSpace(new CountingSpace(QZCS_LAB)));  // deletes the first
  EXPECT_EQ(CountingSpace::s_live, 1);

  // Restoring deletes the application's space and gives a working built-in.
  ASSERT_TRUE(system->RestoreColorSpace(QZCS_LAB));
  EXPECT_EQ(CountingSpace::s_live, 0);
  QZIColorSpace* lab = Space(QZCS_LAB);
  ASSERT_NE(lab, nullptr);
  double xyz[3] = {0.9642956764, 1.0, 0.8251046025}, out[3];
  ASSERT_TRUE(lab->FromXYZ(xyz, out));
  EXPECT_DOUBLE_EQ(out[0], 100.0);

  // Ids outside the built-in range may be filed; restoring one unregisters it.
  ASSERT_TRUE(system->SetColorSpace(new CountingSpace(42)));
  // This one is not restored below, so it is the single instance still counted before Terminate,
  // and Terminate has to delete it.
  ASSERT_TRUE(system->SetColorSpace(new CountingSpace(-7)));
  EXPECT_EQ(CountingSpace::s_live, 2);
  EXPECT_NE(Space(static_cast<QZColorSpace>(42)), nullptr);
  EXPECT_TRUE(system->RestoreColorSpace(static_cast<QZColorSpace>(42)));
  EXPECT_EQ(Space(static_cast<QZColorSpace>(42)), nullptr);
  // The first restore removed the entry and there is no built-in to put in its place, so a second
  // one finds nothing and answers false.
  EXPECT_FALSE(system->RestoreColorSpace(static_cast<QZColorSpace>(42)));
  EXPECT_FALSE(system->RestoreColorSpace(static_cast<QZColorSpace>(17)));  // never filed
  EXPECT_EQ(CountingSpace::s_live, 1);

  QZIColorManagementSystem::Terminate();
  EXPECT_EQ(CountingSpace::s_live, 0);
}

// One conversion with its expected result. The length of expected also sets the size of the output
// buffer, so it must equal the number of values the conversion writes: 4 for CMYK, 1 for grey,
// otherwise 3.
struct Golden {
  const char* what;
  QZColorSpace space;
  bool toward;  // true: To<model>(in); false: the space's From<model>
  bool rgb;     // RGB (true) or XYZ (false) on the other side
  std::vector<double> in;
  std::vector<double> expected;
  // Largest difference allowed per value; 0 asks for exact equality.
  double tolerance;
};

TEST_F(ColorSpaces, Goldens) {
  ASSERT_TRUE(QZIColorManagementSystem::Initialize());
  // Some rows worked out: RGB (0.5, 0.25, 0.25) has K = 1 - 0.5 = 0.5 and M = (0.5 - 0.25) / 0.5 =
  // 0.5. Hue 1000 less two turns is 280; 280 / 60 = 4.667, so red has risen to 2/3 in the
  // blue-to-magenta sector. Hue -500 plus two turns is 220; 220 / 60 = 3.667, so green has fallen
  // to 1/3.
  const Golden cases[] = {
      // sRGB white's matrix sum for Z exceeds the D50 white and is clamped.
      {"sRGB white to XYZ", QZCS_SRGB, true, false, {1, 1, 1}, {0.9642121199, 0.9999128219, 0.8251046025}, 1e-10},
      {"XYZ from RGB white", QZCS_XYZ, false, true, {1, 1, 1}, {0.9642121199, 0.9999128219, 0.8251046025}, 1e-10},
      {"sRGB from XYZ black", QZCS_SRGB, false, false, {0, 0, 0}, {0, 0, 0}, 0},
      {"sRGB from negative XYZ clamps", QZCS_SRGB, false, false, {-1, -1, -1}, {0, 0, 0}, 0},
      {"sRGB from NaN gives the lower bound", QZCS_SRGB, false, false, {kNaN, kNaN, kNaN}, {0, 0, 0}, 0},
      {"sRGB from bright XYZ clamps", QZCS_SRGB, false, false, {5, 5, 5}, {1, 1, 1}, 0},
      {"CMYK from RGB black", QZCS_CMYK, false, true, {0, 0, 0}, {0, 0, 0, 1}, 0},
      {"CMYK from RGB white", QZCS_CMYK, false, true, {1, 1, 1}, {0, 0, 0, 0}, 0},
      {"CMYK from RGB orange", QZCS_CMYK, false, true, {1, 0.5, 0}, {0, 0.5, 1, 0}, 0},
      {"CMYK from dark red", QZCS_CMYK, false, true, {0.5, 0.25, 0.25}, {0, 0.5, 0.5, 0.5}, 1e-15},
      {"CMYK full black to RGB", QZCS_CMYK, true, true, {0, 0, 0, 1}, {0, 0, 0}, 0},
      {"CMYK full cyan to RGB", QZCS_CMYK, true, true, {1, 0, 0, 0}, {0, 1, 1}, 0},
      {"CMYK no ink to RGB", QZCS_CMYK, true, true, {0, 0, 0, 0}, {1, 1, 1}, 0},
      {"HSB from grey", QZCS_HSB, false, true, {0.25, 0.25, 0.25}, {-1, 0, 0.25}, 0},
      {"HSB from black", QZCS_HSB, false, true, {0, 0, 0}, {-1, 0, 0}, 0},
      {"HSB from red", QZCS_HSB, false, true, {1, 0, 0}, {0, 1, 1}, 0},
      {"HSB from blue", QZCS_HSB, false, true, {0, 0, 1}, {240, 1, 1}, 0},
      {"HSB from magenta", QZCS_HSB, false, true, {1, 0, 1}, {300, 1, 1}, 0},
      {"HSB undefined hue with saturation is 359", QZCS_HSB, true, true, {-1, 1, 1}, {1, 0, 1.0 - (359.0 * 0.016666666666666666 - 5.0)}, 1e-12},
      {"HSB 360 is 0", QZCS_HSB, true, true, {360, 1, 1}, {1, 0, 0}, 0},
      {"HSB grey ignores the hue", QZCS_HSB, true, true, {123, 0, 0.5}, {0.5, 0.5, 0.5}, 0},
      {"HSL from grey", QZCS_HSL, false, true, {0.5, 0.5, 0.5}, {0, 0, 0.5}, 0},
      {"HSL from red", QZCS_HSL, false, true, {1, 0, 0}, {0, 1, 0.5}, 0},
      {"HSL red to RGB", QZCS_HSL, true, true, {0, 1, 0.5}, {1, 0, 0}, 0},
      {"HSL clamps lightness", QZCS_HSL, true, true, {0, 1, 2}, {1, 1, 1}, 0},
      {"HSL hue 1000 is 280", QZCS_HSL, true, true, {1000, 1, 0.5}, {2.0 / 3.0, 0, 1}, 1e-12},
      {"HSL hue -500 is 220", QZCS_HSL, true, true, {-500, 1, 0.5}, {0, 1.0 / 3.0, 1}, 1e-12},
      {"Lab from XYZ black", QZCS_LAB, false, false, {0, 0, 0}, {0, 0, 0}, 0},
      // The white's a and b land within 0.01 of 0 and are set to 0.
      {"Lab from D50 white", QZCS_LAB, false, false, {0.9642956764, 1, 0.8251046025}, {100, 0, 0}, 1e-12},
      {"Lab 100 to XYZ", QZCS_LAB, true, false, {100, 0, 0}, {0.9642956764, 1, 0.8251046025}, 1e-9},
      {"Yxy from white", QZCS_YXY, false, false, {0.9642956764, 1, 0.8251046025}, {1, 0.9642956764 / kWhiteSum, 1 / kWhiteSum}, 1e-15},
      {"Yxy of black round-trips", QZCS_YXY, true, false, {0, 0.34567, 0.35850}, {0, 0, 0}, 0},
      {"Yxy with y = 0 does not divide", QZCS_YXY, true, false, {0.5, 0.3, 0}, {0, 0.5, 0}, 0},
      {"grey from white", QZCS_GRAY, false, true, {1, 1, 1}, {1}, 1e-12},
      {"grey from black", QZCS_GRAY, false, true, {0, 0, 0}, {0}, 0},
      {"grey to RGB", QZCS_GRAY, true, true, {0.3}, {0.3, 0.3, 0.3}, 0},
      {"linear RGB keeps the sign", QZCS_LINEARRGB, false, true, {-0.5, 0.5, 0}, {-std::pow(0.5, 2.2), std::pow(0.5, 2.2), 0}, 0},
      {"linear RGB back", QZCS_LINEARRGB, true, true, {-0.25, 1, 0}, {-std::pow(0.25, 0.45454545454545453), 1, 0}, 0},
  };
  for (const Golden& c : cases) {
    QZIColorSpace* s = Space(c.space);
    ASSERT_NE(s, nullptr);
    // Copied because the conversions take a pointer to non-const and may clamp their input in
    // place, while the table is const.
    std::vector<double> in = c.in;
    // Filled with a value no row expects, so an output the conversion leaves unwritten fails the
    // comparison.
    std::vector<double> out(c.expected.size(), 12345.0);
    bool ok;
    if (c.toward) {
      ok = c.rgb ? s->ToRGB(in.data(), out.data()) : s->ToXYZ(in.data(), out.data());
    } else {
      ok = c.rgb ? s->FromRGB(in.data(), out.data()) : s->FromXYZ(in.data(), out.data());
    }
    ASSERT_TRUE(ok) << c.what;
    for (size_t i = 0; i < out.size(); ++i) EXPECT_NEAR(out[i], c.expected[i], c.tolerance) << c.what << " [" << i << "]";
  }
}

TEST_F(ColorSpaces, YxyClampsTheCallersValuesInPlace) {
  ASSERT_TRUE(QZIColorManagementSystem::Initialize());
  QZIColorSpace* yxy = Space(QZCS_YXY);
  // Y is held to 100, then X = x / y x Y = 0.3 / 0.3 x 100 = 100 and Z = (1 - 0.3 - 0.3) / 0.3 x
  // 100 = 133.3. The results are not held to the white here.
  double in[3] = {150, 0.3, 0.3}, xyz[3];
  ASSERT_TRUE(yxy->ToXYZ(in, xyz));
  EXPECT_EQ(in[0], 100.0);
  EXPECT_NEAR(xyz[0], 100.0, 1e-12);
  EXPECT_NEAR(xyz[2], 0.4 / 0.3 * 100.0, 1e-9);

  // XYZ input is held between 0 and the D50 white, so -0.2 becomes 0 and 2.0 becomes the white's
  // Z.
  double x[3] = {-0.2, 0.5, 2.0}, out[3];
  ASSERT_TRUE(yxy->FromXYZ(x, out));
  EXPECT_EQ(x[0], 0.0);
  EXPECT_EQ(x[2], 0.8251046025);

  // Black through Yxy and back ends at RGB black.
  double rgb[3] = {0, 0, 0}, v[3], back[3];
  // Black has X + Y + Z = 0, so the chromaticity cannot come from a plain division. A NaN from 0 /
  // 0 would fail the comparisons below unless a later clamp hid it.
  ASSERT_TRUE(yxy->FromRGB(rgb, v));
  ASSERT_TRUE(yxy->ToRGB(v, back));
  EXPECT_EQ(back[0], 0.0);
  EXPECT_EQ(back[1], 0.0);
  EXPECT_EQ(back[2], 0.0);
}

TEST_F(ColorSpaces, NonFiniteHuesAnswerFalseWithoutLooping) {
  ASSERT_TRUE(QZIColorManagementSystem::Initialize());
  for (QZColorSpace id : {QZCS_HSB, QZCS_HSL}) {
    for (double h : {kInf, -kInf, kNaN}) {
      double in[3] = {h, 1, 1}, out[3] = {7, 7, 7};
      EXPECT_FALSE(Space(id)->ToRGB(in, out)) << id << " " << h;
      // A refused hue must leave the caller's output untouched.
      EXPECT_EQ(out[0], 7.0);
    }
    // Huge finite hues wrap like small ones.
    double big[3] = {360.0 * 1099511627776.0 + 120.0, 1, 0.5}, small[3] = {120.0, 1, 0.5};
    // The big hue is 2^40 whole turns plus 120 degrees. That is about 4e14, below 2^53, so a
    // double holds it exactly and the remainder is exactly 120. Taking off 360 at a time would
    // need 2^40 steps.
    double a[3], b[3];
    ASSERT_TRUE(Space(id)->ToRGB(big, a));
    ASSERT_TRUE(Space(id)->ToRGB(small, b));
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(a[i], b[i], 1e-12) << id;
  }
}

TEST_F(ColorSpaces, RoutesFollowTheRegisteredPartner) {
  ASSERT_TRUE(QZIColorManagementSystem::Initialize());
  QZIColorManagementSystem* system = QZIColorManagementSystem::GetColorManagementSystem();
  double lab[3] = {60, 40, -20}, before[3], after[3];
  ASSERT_TRUE(Space(QZCS_LAB)->ToRGB(lab, before));
  double rgb[3] = {0.9, 0.2, 0.4}, greyBefore, greyAfter;
  ASSERT_TRUE(Space(QZCS_GRAY)->FromRGB(rgb, &greyBefore));

  // An sRGB stand-in that swaps the first and third values.
  ASSERT_TRUE(system->SetColorSpace(new CountingSpace(QZCS_SRGB)));
  // Lab goes to XYZ by its own formula and then asks whatever is filed under sRGB. The partner has
  // to be looked up after the replacement: a pointer kept from the first call would refer to a
  // deleted space.
  ASSERT_TRUE(Space(QZCS_LAB)->ToRGB(lab, after));
  double xyz[3];
  ASSERT_TRUE(Space(QZCS_LAB)->ToXYZ(lab, xyz));
  EXPECT_EQ(after[0], xyz[2]);
  EXPECT_EQ(after[2], xyz[0]);
  EXPECT_NE(after[0], before[0]);

  // Grey goes through the linear-RGB space.
  ASSERT_TRUE(system->SetColorSpace(new CountingSpace(QZCS_LINEARRGB)));
  ASSERT_TRUE(Space(QZCS_GRAY)->FromRGB(rgb, &greyAfter));
  EXPECT_NEAR(greyAfter, 0.2126 * 0.4 + 0.0722 * 0.9 + 0.7152 * 0.2, 1e-15);  // swapped, no gamma
  EXPECT_NE(greyAfter, greyBefore);

  QZIColorManagementSystem::Terminate();
  EXPECT_EQ(CountingSpace::s_live, 0);
}

// A space whose partner is missing, or whose partner fails, answers false.
TEST_F(ColorSpaces, MissingOrFailingPartnersAnswerFalse) {
  // Without a system every lookup is null.
  QZCColorSpaceLab lab;
  // These objects are made directly on the stack and are not filed, so the registry never owns or
  // deletes them.
  QZCColorSpaceYxy yxy;
  QZCColorSpaceGray grey;
  QZCColorSpaceCMYK cmyk;
  QZCColorSpaceXYZ xyzSpace;
  double v[4] = {0.5, 0.5, 0.5, 0.5}, out[4];
  EXPECT_FALSE(lab.ToRGB(v, out));
  EXPECT_FALSE(lab.FromRGB(v, out));
  EXPECT_FALSE(grey.FromRGB(v, out));
  EXPECT_FALSE(cmyk.ToXYZ(v, out));
  EXPECT_FALSE(xyzSpace.FromRGB(v, out));
  // Yxy looks sRGB up before it converts, so its input stays as it was.
  double y[3] = {150, 2, 2};
  // Converting to XYZ first would have clamped Y from 150 to 100 before the missing partner was
  // noticed.
  EXPECT_FALSE(yxy.ToRGB(y, out));
  EXPECT_EQ(y[0], 150.0);
  EXPECT_TRUE(lab.FromXYZ(v, out));  // its own formula needs no partner

  // Refuses every conversion and writes nothing, so a caller that ignored the answer would go on
  // with unset values.
  struct Failing : QZIColorSpace {
    explicit Failing(int32_t id) : id(id) {}
    int GetChannelCount() const override { return 3; }
    QZColorSpace GetColorSpaceId() const override { return static_cast<QZColorSpace>(id); }
    bool FromXYZ(double*, double*) override { return false; }
    bool FromRGB(double*, double*) override { return false; }
    bool ToXYZ(double*, double*) override { return false; }
    bool ToRGB(double*, double*) override { return false; }
    int32_t id;
  };
  ASSERT_TRUE(QZIColorManagementSystem::Initialize());
  QZIColorManagementSystem* system = QZIColorManagementSystem::GetColorManagementSystem();
  // Lab, CMYK and HSB depend on sRGB for the conversions below, and grey on linear RGB. Each must
  // pass the partner's false on to its caller. The system deletes these objects in TearDown.
  for (int32_t id : {QZCS_SRGB, QZCS_XYZ, QZCS_LINEARRGB}) ASSERT_TRUE(system->SetColorSpace(new Failing(id)));
  EXPECT_FALSE(Space(QZCS_LAB)->FromRGB(v, out));
  EXPECT_FALSE(Space(QZCS_LAB)->ToRGB(v, out));
  EXPECT_FALSE(Space(QZCS_CMYK)->FromXYZ(v, out));
  EXPECT_FALSE(Space(QZCS_HSB)->ToXYZ(v, out));
  EXPECT_FALSE(Space(QZCS_GRAY)->FromRGB(v, out));
}

// The hue models against Python's colorsys, which uses the same formulas
// with the hue as a fraction of a turn.
TEST_F(ColorSpaces, HueModelsMatchColorsys) {
  const std::string python = pxvtest::PythonWithPil();
  if (python.empty()) {
    PXV_REFERENCE_UNAVAILABLE("no Debian python3 with Pillow found at configure time");
  }
  // Thirteen levels per channel, 0 to 1 in steps of 1/12, cover greys, ties between channels and
  // all hue sectors. repr prints enough digits to read the same double back. rgb_to_hls returns
  // lightness before saturation, so the print swaps them into HSL order.
  const std::string script =
      "import colorsys\n"
      "n=13\n"
      "for i in range(n):\n"
      " for j in range(n):\n"
      "  for k in range(n):\n"
      "   r,g,b=i/(n-1),j/(n-1),k/(n-1)\n"
      "   h,s,v=colorsys.rgb_to_hsv(r,g,b)\n"
      "   hl,l,sl=colorsys.rgb_to_hls(r,g,b)\n"
      "   print(repr(r),repr(g),repr(b),repr(h),repr(s),repr(v),repr(hl),repr(sl),repr(l))\n";
  pxvtest::TempDir dir;
  const std::string path = dir.File("hue.py");
  ASSERT_TRUE(pxvtest::WriteFile(path, std::vector<unsigned char>(script.begin(), script.end())));
  std::string text;
  ASSERT_EQ(pxvtest::Run(python + " " + path, &text), 0);
  ASSERT_TRUE(QZIColorManagementSystem::Initialize());
  std::istringstream lines(text);
  int rows = 0;
  double r, g, b, h, s, v, hl, sl, l;
  // Stops at the end of the text or at the first value that does not parse. The row count after
  // the loop catches output that was cut short or empty.
  while (lines >> r >> g >> b >> h >> s >> v >> hl >> sl >> l) {
    ++rows;
    double rgb[3] = {r, g, b}, hsb[3], hsl[3], back[3];
    ASSERT_TRUE(Space(QZCS_HSB)->FromRGB(rgb, hsb));
    ASSERT_TRUE(Space(QZCS_HSL)->FromRGB(rgb, hsl));
    const bool grey = s == 0.0;
    // colorsys reports hue 0 for greys, where HSB marks the hue as undefined with -1; HSL also
    // uses 0 and needs no exception. For a coloured sample, RGB (1, 0.5, 0) has h = 1/12, which is
    // 30 degrees.
    EXPECT_NEAR(hsb[0], grey ? -1.0 : h * 360.0, 1e-9) << r << " " << g << " " << b;
    EXPECT_NEAR(hsb[1], s, 1e-12);
    EXPECT_NEAR(hsb[2], v, 1e-12);
    EXPECT_NEAR(hsl[0], hl * 360.0, 1e-9);
    EXPECT_NEAR(hsl[1], sl, 1e-12);
    EXPECT_NEAR(hsl[2], l, 1e-12);
    // Greys take this way back too, with their hue of -1, and must still return the original RGB.
    ASSERT_TRUE(Space(QZCS_HSB)->ToRGB(hsb, back));
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(back[i], rgb[i], 1e-12);
    ASSERT_TRUE(Space(QZCS_HSL)->ToRGB(hsl, back));
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(back[i], rgb[i], 1e-12);
  }
  EXPECT_EQ(rows, 13 * 13 * 13);
}

// L*a*b* and xyY against Little CMS with the same white point. Little CMS
// uses the exact CIE threshold, so samples stay clear of it.
TEST_F(ColorSpaces, LabAndYxyMatchLittleCms) {
  ASSERT_TRUE(QZIColorManagementSystem::Initialize());
  // Passed explicitly because Little CMS's own D50 constants are rounded differently and would
  // shift the results by more than the tolerances.
  const cmsCIEXYZ white = {0.9642956764, 1.0, 0.8251046025};
  int compared = 0;
  // Starting at 1 keeps each ratio to the white at 0.1 or more, well above the CIE threshold of
  // about 0.0089, so both sides use the cube root.
  for (int i = 1; i <= 10; ++i) {
    for (int j = 1; j <= 10; ++j) {
      for (int k = 1; k <= 10; ++k) {
        double xyz[3] = {white.X * i / 10.0, white.Y * j / 10.0, white.Z * k / 10.0};
        const cmsCIEXYZ in = {xyz[0], xyz[1], xyz[2]};
        cmsCIELab ref;
        cmsXYZ2Lab(&white, &ref, &in);
        double lab[3];
        ASSERT_TRUE(Space(QZCS_LAB)->FromXYZ(xyz, lab));
        EXPECT_NEAR(lab[0], ref.L, 1e-9);
        // The Lab space sets a and b within 0.01 of 0 to exactly 0 and Little CMS does not, so
        // near 0 a difference of up to 0.01 is accepted. This happens when i equals j, where a is
        // 0 but for rounding.
        EXPECT_NEAR(lab[1], ref.a, std::fabs(ref.a) < 0.01 ? 0.01 : 1e-9);
        EXPECT_NEAR(lab[2], ref.b, std::fabs(ref.b) < 0.01 ? 0.01 : 1e-9);

        double back[3];
        ASSERT_TRUE(Space(QZCS_LAB)->ToXYZ(lab, back));
        cmsCIEXYZ refBack;
        // Uses the values computed here rather than ref, so that both inverse conversions start
        // from the same numbers, including any a or b set to 0.
        const cmsCIELab labIn = {lab[0], lab[1], lab[2]};
        cmsLab2XYZ(&white, &refBack, &labIn);
        // ToXYZ holds its result to the white point while Little CMS does not, so the reference is
        // limited the same way before comparing.
        EXPECT_NEAR(back[0], std::fmin(refBack.X, white.X), 1e-9);
        EXPECT_NEAR(back[1], std::fmin(refBack.Y, white.Y), 1e-9);
        EXPECT_NEAR(back[2], std::fmin(refBack.Z, white.Z), 1e-9);

        cmsCIExyY xyY;
        cmsXYZ2xyY(&xyY, &in);
        double yxy[3];
        ASSERT_TRUE(Space(QZCS_YXY)->FromXYZ(xyz, yxy));
        // The two order their values differently: Yxy puts the luminance first, the Little CMS
        // structure puts it last.
        EXPECT_NEAR(yxy[0], xyY.Y, 1e-12);
        EXPECT_NEAR(yxy[1], xyY.x, 1e-12);
        EXPECT_NEAR(yxy[2], xyY.y, 1e-12);
        ++compared;
      }
    }
  }
  EXPECT_EQ(compared, 1000);
}

}  // namespace
