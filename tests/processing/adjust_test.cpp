// Point filters and colour adjustments: worked values, refusals, the colour
// table of indexed pictures, and every operation against a model that walks
// the colours one by one through the accessors.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <cstdint>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "FaultInjection.h"
#include "QZCColor.h"
#include "QZCImageData.h"
#include "RandomPictures.h"

namespace {

using pxvtest::RandomPicture;
using pxvtest::Rgb;
using pxvtest::fail::Snapshot;
using Img = QZCImageData;

// Colours are packed with red in the lowest byte: 0xC08040 has red 0x40, green 0x80 and blue 0xC0.
// The top byte is alpha, which the tests read with c >> 24.
inline int R(DWORD c) { return c & 0xFF; }
inline int G(DWORD c) { return (c >> 8) & 0xFF; }
inline int B(DWORD c) { return (c >> 16) & 0xFF; }

// A 1 x n 24-bit picture of the colours.
Img Row(const std::vector<DWORD>& colours, int bpp = 24) {
  Img img;
  // An EXPECT, because ASSERT returns without a value and can't be used in a function that returns
  // a picture.
  EXPECT_TRUE(img.Create(static_cast<int>(colours.size()), 1, bpp));
  for (size_t i = 0; i < colours.size(); ++i) img.SetColorForPixel(static_cast<int>(i), 0, colours[i]);
  return img;
}

// A row of greys 0..255.
Img Greys() {
  std::vector<DWORD> c;
  // Pixel x holds grey x, so a test can use the grey it puts in as the column to read.
  for (int v = 0; v < 256; ++v) c.push_back(Rgb(v, v, v));
  return Row(c);
}

// ---------------------------------------------------------------------------
// Models, straight from the definitions: one function of a colour's red,
// green and blue, applied through the accessors.

using ColourFn = std::function<DWORD(int r, int g, int b)>;

// Cuts towards zero as a C++ cast does, so 253.99 becomes 253. The models depend on this instead
// of rounding.
int Trunc(double v) { return static_cast<int>(v); }

// Lifts a function of one channel value to a colour. f is copied into the result, so it may be a
// temporary.
ColourFn PerChannel(std::function<int(int)> f) {
  return [f](int r, int g, int b) { return Rgb(f(r), f(g), f(b)); };
}

// whole: table entries are written as SetColorForIndex does (reserved 0);
// otherwise only their colour bytes change.
void ApplyModel(Img& img, const ColourFn& f, bool whole) {
  const int bpp = img.GetBitsPerPixel();
  if (bpp <= 8) {
    RGBQUAD* table = img.GetColorTable();
    // Runs over the entries in use and not over the full table; entries beyond them must stay as
    // they are. The pixels' indices are not changed at all.
    for (int i = 0; i < img.GetNumColorEntries(); ++i) {
      const DWORD c = img.GetColorFromIndex(i);
      const DWORD n = f(R(c), G(c), B(c));
      if (whole) {
        img.SetColorForIndex(i, n);
      } else {
        table[i].rgbRed = static_cast<BYTE>(R(n));
        table[i].rgbGreen = static_cast<BYTE>(G(n));
        table[i].rgbBlue = static_cast<BYTE>(B(n));
      }
    }
    return;
  }
  for (int y = 0; y < img.GetHeight(); ++y)
    for (int x = 0; x < img.GetWidth(); ++x) {
      const DWORD c = img.GetColorFromPixel(x, y);
      // The alpha byte is taken from the old pixel, since the colour functions know nothing about
      // it.
      img.SetColorForPixel(x, y, (f(R(c), G(c), B(c)) & 0xFFFFFF) | (c & 0xFF000000u));
    }
}

// Pairs an operation with the definition it must equal. run changes a picture and reports success;
// model gives the colour function that ApplyModel applies to a copy; whole tells ApplyModel how
// table entries are written.
struct ModelCase {
  std::string name;
  std::function<bool(Img&)> run;
  // Builds the colour function from the picture before the change.
  std::function<ColourFn(Img&)> model;
  bool whole;
};


// The lambdas stored here capture by value, so they stay valid after the function returns. Only
// add captures by reference, and it is not kept.
std::vector<ModelCase> Cases() {
  std::vector<ModelCase> cases;
  auto add = [&](std::string name, std::function<bool(Img&)> run, ColourFn f, bool whole) {
    // These functions do not depend on the picture, so the builder ignores its argument. Normalize
    // and Grayscale do depend on it and are pushed directly.
    cases.push_back({name, run, [f](Img&) { return f; }, whole});
  };
  for (double p : {0.0, 10.0, 50.0, 99.6, -5.0, 1e12}) {
    // The threshold is the percentage scaled to 65536, compared with 256 * c: 50 gives 32768, so
    // 128 stays and 129 becomes 126. -5 gives -3276, which as unsigned is larger than any 256 * c,
    // so nothing is inverted. 1e12 does not fit an int32_t, and casting it would be undefined, so
    // INT32_MIN takes its place, again with nothing inverted.
    const uint32_t t = static_cast<uint32_t>(std::fabs(p * 655.36) < 2147483648.0 ? static_cast<int32_t>(p * 655.36)
                                                                                : INT32_MIN);
    add("Solarize " + std::to_string(p), [p](Img& i) { return i.Solarize(p); },
        PerChannel([t](int c) { return 256u * c > t ? 255 - c : c; }), false);
  }
  cases.push_back({"Normalize", [](Img& i) { return i.Normalize(); },
                   [](Img& img) -> ColourFn {
                     // The largest red, green or blue value anywhere: over the table entries in
                     // use for indexed pictures, even those no pixel refers to, and over the
                     // pixels otherwise.
                     int m = 0;
                     if (img.GetBitsPerPixel() <= 8) {
                       for (int i = 0; i < img.GetNumColorEntries(); ++i) {
                         const DWORD c = img.GetColorFromIndex(i);
                         m = std::max({m, R(c), G(c), B(c)});
                       }
                     } else {
                       for (int y = 0; y < img.GetHeight(); ++y)
                         for (int x = 0; x < img.GetWidth(); ++x) {
                           const DWORD c = img.GetColorFromPixel(x, y);
                           m = std::max({m, R(c), G(c), B(c)});
                         }
                     }
                     // An entirely black picture stays as it is; without this the next line would
                     // divide by 0.
                     if (m == 0) return [](int r, int g, int b) { return Rgb(r, g, b); };
                     // Integer division cuts: with m = 128 a value of 64 becomes 16320 / 128 =
                     // 127.
                     return PerChannel([m](int c) { return 255 * c / m; });
                   },
                   false});
  for (int n : {2, 3, 7, 255}) {
    add("Posterize " + std::to_string(n), [n](Img& i) { return i.Posterize(n); },
        PerChannel([n](int c) {
          // n levels span 0 to 255 in n - 1 steps, and half a step is added to find the nearest.
          // For n = 3 the step is 127.5: 63 gives 0.99, cut to level 0, while 64 gives 1.002, so
          // level 1, and 127.5 is cut to 127.
          const double step = 255.0 / (n - 1);
          return Trunc(Trunc((c + step * 0.5) / step) * step);
        }),
        true);
  }
  for (int level : {1, 128, 255}) {
    // The brightest channel decides, not a weighted grey: a pure blue of 200 turns white at level
    // 128.
    add("Threshold " + std::to_string(level), [level](Img& i) { return i.Threshold(level); },
        [level](int r, int g, int b) { return std::max({r, g, b}) < level ? Rgb(0, 0, 0) : Rgb(255, 255, 255); },
        true);
  }
  cases.push_back({"Grayscale", [](Img& i) { return i.Grayscale(); },
                   [](Img& img) -> ColourFn {
                     // The same three products are added in a different order for tables and for
                     // pixels. Floating-point sums depend on the order in their last bit, and
                     // truncation can turn that bit into a whole level, so each model keeps its
                     // own order.
                     if (img.GetBitsPerPixel() <= 8)
                       return [](int r, int g, int b) {
                         const int y = Trunc(0.114 * b + 0.587 * g + 0.299 * r);
                         return Rgb(y, y, y);
                       };
                     return [](int r, int g, int b) {
                       const int y = Trunc(0.587 * g + 0.114 * b + 0.299 * r);
                       return Rgb(y, y, y);
                     };
                   },
                   false});
  add("Negate", [](Img& i) { return i.Negate(); }, PerChannel([](int c) { return 255 - c; }), false);
  for (int p : {-100, -37, 0, 50, 100}) {
    add("AdjustBrightness " + std::to_string(p), [p](Img& i) { return i.AdjustBrightness(p); },
        PerChannel([p](int c) {
          // 100 * 2.55 falls just below 255 as a double, so the largest shift is 254: black
          // becomes 254 and not white.
          const int s = Trunc(std::fabs(p) * 2.55);
          return p > 0 ? std::min(c + s, 255) : std::max(c - s, 0);
        }),
        true);
  }
  for (int p : {-100, -60, -1, 0, 1, 40, 99, 100}) {
    add("AdjustContrast " + std::to_string(p), [p](Img& i) { return i.AdjustContrast(p); },
        PerChannel([p](int i) {
          // Maps -100..100 to -127..127. At k = 127 the middle formula would divide by 0, so the
          // exponent is set to 127 there; k = -127 gives the exponent 0.
          const int k = Trunc(p * 1.27);
          double e;
          if (k < 0)
            e = (k + 127) * (1.0 / 127);
          else if (k < 127)
            e = 127.0 / (127 - k);
          else
            e = 127.0;
          // The curve is worked out for the dark half and mirrored for the bright one: 238 uses v
          // = 17 and answers 255 - t. At contrast 0 the value 17 comes out just under 17 and is
          // cut to 16, so 238 becomes 239; an adjustment of 0 is not the identity.
          int v = std::min(i, 255 - i);
          // A power of 0 would stay 0 for any positive exponent, so when contrast is lowered the
          // extremes are worked out from 1 and move towards the middle like their neighbours.
          if (k < 0 && v == 0) v = 1;
          const int t = std::max(0, std::min(255, Trunc(127.0 * std::pow(v * (1.0 / 127), e))));
          return i <= 127 ? t : 255 - t;
        }),
        true);
  }
  struct Band {
    const char* name;
    bool (Img::*op)(int);
    int low, high;
  };
  // The limits are sums of red, green and blue, both ends included. The midtone and shadow bands
  // share the sum 255, so both operations change such a colour.
  for (const Band& band : {Band{"AdjustHighlight", &Img::AdjustHighlight, 511, 765},
                           Band{"AdjustMidtone", &Img::AdjustMidtone, 255, 510},
                           Band{"AdjustShadow", &Img::AdjustShadow, 0, 255}}) {
    for (int p : {0, 33, 100}) {
      add(std::string(band.name) + " " + std::to_string(p), [band, p](Img& i) { return (i.*band.op)(p); },
          [band, p](int r, int g, int b) {
            const int sum = r + g + b;
            if (sum < band.low || sum > band.high) return Rgb(r, g, b);
            // The percentage is the part that is kept: 100 leaves the colour unchanged, 0 makes it
            // black, and 33 turns 200 into 66.
            return Rgb(r * p / 100, g * p / 100, b * p / 100);
          },
          true);
    }
  }
  struct Hls {
    int h, l, s;
  };
  // The values include a hue offset of more than one turn and a saturation change that can leave
  // the usual range, so wrapping and limiting are exercised as well.
  for (const Hls& a : {Hls{30, 0, 0}, Hls{-300, 0, 0}, Hls{0, 20, 0}, Hls{0, 0, -50}, Hls{725, -10, 200}}) {
    add("AdjustHLS " + std::to_string(a.h) + " " + std::to_string(a.l) + " " + std::to_string(a.s),
        [a](Img& i) { return i.AdjustHLS(a.h, a.l, a.s); },
        [a](int r, int g, int b) {
          // The conversions are QZCColor's own; what the model adds is the arithmetic between
          // them.
          tagQZHSL hsl = QZCColor::RGBtoHSL(static_cast<unsigned char>(r), static_cast<unsigned char>(g),
                                            static_cast<unsigned char>(b));
          // A component whose adjustment is 0 is skipped. When all three are 0, the colour still
          // passes through both conversions here.
          if (a.h != 0) hsl.hue = hsl.hue + a.h;
          if (a.l != 0) hsl.lightness = (a.l * hsl.lightness) * 0.01 + hsl.lightness;
          if (a.s != 0) hsl.saturation = (a.s * hsl.saturation) * 0.01 + hsl.saturation;
          const tagQZRGB out = QZCColor::HSLtoRGB(hsl);
          return Rgb(out.red, out.green, out.blue);
        },
        true);
  }
  struct Percents {
    int r, g, b;
  };
  // The two-billion values check the width of the arithmetic: 255 * 2000000000 is far beyond 32
  // bits, hence the int64_t in the model.
  for (const Percents& p : {Percents{10, 0, 0}, Percents{-30, 150, 0}, Percents{0, -100, -250},
                            Percents{2000000000, -2000000000, 7}}) {
    add("AdjustRGB " + std::to_string(p.r) + " " + std::to_string(p.g) + " " + std::to_string(p.b),
        [p](Img& i) { return i.AdjustRGB(p.r, p.g, p.b); },
        [p](int r, int g, int b) {
          auto f = [](int c, int64_t q) -> int {
            if (q == 0) return c;
            // The change is a percentage of the value itself, so 0 stays 0. With q = -30 a value
            // of 200 becomes 140, and 1 stays 1 because -30 / 100 is cut to 0.
            const int64_t v = c + c * q / 100;
            if (q > 0 && v >= 255) return 255;
            if (q < 0 && v <= 0) return 0;
            return static_cast<int>(v);
          };
          return Rgb(f(r, p.r), f(g, p.g), f(b, p.b));
        },
        true);
  }
  struct Gammas {
    double r, g, b;
  };
  // A gamma of 0 makes the exponent infinite: every value below 255 goes to 0, and 255 stays,
  // since 1 to any power is 1.
  for (const Gammas& g : {Gammas{1.0, 1.0, 1.0}, Gammas{0.0, 1.0, 1.0}, Gammas{2.2, 0.45, 1.7}}) {
    add("AdjustGamma " + std::to_string(g.r) + " " + std::to_string(g.g) + " " + std::to_string(g.b),
        [g](Img& i) { return i.AdjustGamma(g.r, g.g, g.b); },
        [g](int r, int gg, int b) {
          auto f = [](int c, double gamma) {
            // Adding 0.5 rounds to the nearest level, so gamma 1 gives back each value. Black is
            // answered without calling pow.
            return c == 0 ? 0 : Trunc(std::pow(c * (1.0 / 255), 1.0 / gamma) * 255.0 + 0.5);
          };
          return Rgb(f(r, g.r), f(gg, g.g), f(b, g.b));
        },
        false);
  }
  return cases;
}

// Every operation equals its model at every depth, on pictures of odd sizes
// with reserved bytes set in the table and, in some, more entries in use
// than pixels refer to.
TEST(PointFilters, EqualTheirModelsAtEveryDepth) {
  // Each case starts from a fresh picture, so no operation sees the result of another.
  for (const ModelCase& c : Cases()) {
    SCOPED_TRACE(c.name);
    for (int bpp : {1, 4, 8, 16, 24, 32}) {
      for (bool shortTable : {false, true}) {
        // A short table makes sense only where there is a colour table.
        if (shortTable && bpp > 8) continue;
        SCOPED_TRACE("depth " + std::to_string(bpp) + (shortTable ? " short table" : ""));
        // 37 pixels do not fill the last byte of a row at 1 and 4 bits, so the end of each row is
        // tested too. The seed depends on the depth alone, which makes every run repeatable.
        Img ours = RandomPicture(37, 23, bpp, 7u * bpp + 1, shortTable);
        Img model = ours;
        // Built from the copy before anything changes, because Normalize and Grayscale read the
        // picture to build their function.
        const ColourFn f = c.model(model);
        ApplyModel(model, f, c.whole);
        ASSERT_TRUE(c.run(ours));
        // The whole snapshots are compared and not just the visible colours, so a stray change
        // elsewhere fails as well.
        EXPECT_TRUE(Snapshot(ours) == Snapshot(model)) << pxvtest::FirstDifference(ours, model);
      }
    }
  }
}

TEST(PointFilters, GrayscaleTruncatesOnEveryColour) {
  // All 2^24 colours in one picture, against the double sum of the formula.
  Img img;
  // 4096 * 4096 is 2^24, so pixel (x, y) can hold the colour number 4096 * y + x and each colour
  // occurs exactly once.
  ASSERT_TRUE(img.Create(4096, 4096, 24));
  for (int y = 0; y < 4096; ++y) {
    unsigned char* p = img.GetBits(0, y);
    for (int x = 0; x < 4096; ++x, p += 3) {
      const uint32_t c = static_cast<uint32_t>(y) * 4096u + static_cast<uint32_t>(x);
      // Bytes are stored blue, green, red, so the lowest byte of the number is blue. The check
      // below takes the number apart in the same order.
      p[0] = static_cast<unsigned char>(c);
      p[1] = static_cast<unsigned char>(c >> 8);
      p[2] = static_cast<unsigned char>(c >> 16);
    }
  }
  ASSERT_TRUE(img.Grayscale());
  // Failures are counted and checked once, so a wrong formula gives one message and not millions.
  long wrong = 0;
  for (int y = 0; y < 4096; ++y) {
    const unsigned char* p = img.GetBits(0, y);
    for (int x = 0; x < 4096; ++x, p += 3) {
      const uint32_t c = static_cast<uint32_t>(y) * 4096u + static_cast<uint32_t>(x);
      const int b = c & 255, g = (c >> 8) & 255, r = (c >> 16) & 255;
      // Added in the same order as the model for true-colour pixels; another order could differ by
      // a level after truncation.
      const int want = Trunc(0.587 * g + 0.114 * b + 0.299 * r);
      if (p[0] != want || p[1] != want || p[2] != want) ++wrong;
    }
  }
  EXPECT_EQ(wrong, 0);
}

// ---------------------------------------------------------------------------
// Worked values.

struct Golden {
  const char* name;
  std::function<bool(Img&)> run;
  std::vector<std::pair<int, int>> grey;  // grey in -> grey out
};

TEST(PointFilters, WorkedValues) {
  // Greys checked by hand, mostly at the limits where a result changes. Solarize(99.609375) has
  // the threshold 65280, exactly 256 * 255; since the value must be greater to be inverted, 255
  // stays.
  const Golden goldens[] = {
      {"AdjustBrightness(100)", [](Img& i) { return i.AdjustBrightness(100); }, {{0, 254}, {1, 255}, {255, 255}}},
      {"AdjustBrightness(-100)", [](Img& i) { return i.AdjustBrightness(-100); }, {{255, 1}, {254, 0}, {0, 0}}},
      {"AdjustBrightness(50)", [](Img& i) { return i.AdjustBrightness(50); }, {{0, 127}}},
      {"AdjustContrast(0)",
       [](Img& i) { return i.AdjustContrast(0); },
       {{17, 16}, {238, 239}, {0, 0}, {127, 127}, {128, 128}, {255, 255}, {21, 20}, {116, 115}, {18, 18}}},
      {"AdjustContrast(-100)", [](Img& i) { return i.AdjustContrast(-100); }, {{0, 127}, {127, 127}, {128, 128}, {255, 128}}},
      {"Grayscale", [](Img& i) { return i.Grayscale(); }, {{254, 253}, {127, 126}, {255, 255}, {0, 0}, {128, 128}}},
      {"Solarize(0)", [](Img& i) { return i.Solarize(0); }, {{0, 0}, {1, 254}, {200, 55}}},
      {"Solarize(100)", [](Img& i) { return i.Solarize(100); }, {{0, 0}, {1, 1}, {255, 255}}},
      {"Solarize(99.609375)", [](Img& i) { return i.Solarize(99.609375); }, {{255, 255}}},
      {"Solarize(50)", [](Img& i) { return i.Solarize(50); }, {{128, 128}, {129, 126}}},
      {"Posterize(2)", [](Img& i) { return i.Posterize(2); }, {{0, 0}, {127, 0}, {128, 255}, {255, 255}}},
      {"Posterize(3)", [](Img& i) { return i.Posterize(3); }, {{0, 0}, {63, 0}, {64, 127}, {191, 127}, {192, 255}}},
      {"Threshold(128)", [](Img& i) { return i.Threshold(128); }, {{127, 0}, {128, 255}}},
      {"Negate", [](Img& i) { return i.Negate(); }, {{0, 255}, {100, 155}}},
      {"AdjustGamma(0,0,0)", [](Img& i) { return i.AdjustGamma(0, 0, 0); }, {{0, 0}, {254, 0}, {255, 255}}},
      {"AdjustGamma(1,1,1)", [](Img& i) { return i.AdjustGamma(1, 1, 1); }, {{0, 0}, {77, 77}, {255, 255}}},
  };
  for (const Golden& g : goldens) {
    SCOPED_TRACE(g.name);
    // A fresh ramp for each operation, so the results do not build on one another.
    Img img = Greys();
    ASSERT_TRUE(g.run(img));
    for (const auto& io : g.grey) {
      const DWORD c = img.GetColorFromPixel(io.first, 0);
      EXPECT_EQ(R(c), io.second) << "grey " << io.first;
      EXPECT_EQ(G(c), io.second) << "grey " << io.first;
      EXPECT_EQ(B(c), io.second) << "grey " << io.first;
    }
  }
}

TEST(PointFilters, NormalizeStretchesOnlyTheTop) {
  // The maximum is 128, so each channel becomes 255 * c / 128: 64 gives 127, 32 gives 63 and 10
  // gives 19. Dark values are scaled but not moved down to 0.
  Img img = Row({Rgb(128, 0, 0), Rgb(64, 32, 10), Rgb(0, 0, 0)});
  ASSERT_TRUE(img.Normalize());
  EXPECT_EQ(img.GetColorFromPixel(0, 0), Rgb(255, 0, 0));
  EXPECT_EQ(img.GetColorFromPixel(1, 0), Rgb(127, 63, 19));
  Img black = Row({0, 0}, 32);
  // Alpha 200 on a black pixel: it must not count as the maximum, and Normalize must succeed
  // without changing a byte.
  black.SetColorForPixel(1, 0, Rgb(0, 0, 0, 200));
  const Snapshot before(black);
  EXPECT_TRUE(black.Normalize());
  EXPECT_TRUE(Snapshot(black) == before);
}

TEST(PointFilters, BandsMeetAtASumOf255) {
  for (bool (Img::*op)(int) : {&Img::AdjustShadow, &Img::AdjustMidtone}) {
    // The first colour sums to exactly 255, and both operations must change it: 100 becomes 50,
    // and 55 * 50 / 100 is cut to 27.
    Img img = Row({Rgb(100, 100, 55), Rgb(100, 100, 56), Rgb(100, 100, 54)});
    ASSERT_TRUE((img.*op)(50));
    EXPECT_EQ(img.GetColorFromPixel(0, 0), Rgb(50, 50, 27));
  }
  // The sums are 511 and 510, on either side of the lower limit of the highlights.
  Img img = Row({Rgb(200, 200, 111), Rgb(200, 200, 110)});
  ASSERT_TRUE(img.AdjustHighlight(0));
  EXPECT_EQ(img.GetColorFromPixel(0, 0), Rgb(0, 0, 0));
  EXPECT_EQ(img.GetColorFromPixel(1, 0), Rgb(200, 200, 110));
}

TEST(PointFilters, HueOffsetsWrapOnTheCircle) {
  // Offsets beyond a third of a turn either way used to leave the circle;
  // now each equals its offset on the circle, up to the rounding of the
  // hue sum (one level at most).
  const std::vector<DWORD> colours = {Rgb(255, 64, 0), Rgb(255, 0, 128), Rgb(10, 200, 90), Rgb(1, 2, 250)};
  struct Pair {
    int a, b;
  };
  // The two offsets of a pair differ by whole turns: -700 + 720 is 20, and 1000 - 720 is 280.
  for (const Pair& p : {Pair{-300, 60}, Pair{360, 0}, Pair{-360, 0}, Pair{420, 60}, Pair{-700, 20}, Pair{1000, 280}}) {
    SCOPED_TRACE(std::to_string(p.a) + " against " + std::to_string(p.b));
    Img a = Row(colours), b = Row(colours);
    ASSERT_TRUE(a.AdjustHue(p.a));
    ASSERT_TRUE(b.AdjustHue(p.b));  // 0: the colours as they are
    for (size_t i = 0; i < colours.size(); ++i) {
      const DWORD x = a.GetColorFromPixel(static_cast<int>(i), 0), y = b.GetColorFromPixel(static_cast<int>(i), 0);
      EXPECT_LE(std::abs(R(x) - R(y)), 1) << i;
      EXPECT_LE(std::abs(G(x) - G(y)), 1) << i;
      EXPECT_LE(std::abs(B(x) - B(y)), 1) << i;
    }
  }
  Img red = Row({Rgb(255, 0, 0)});
  // A third of a turn takes pure red exactly to pure green, so no tolerance is needed.
  ASSERT_TRUE(red.AdjustHue(120));
  EXPECT_EQ(red.GetColorFromPixel(0, 0), Rgb(0, 255, 0));
  // This colour lies near 15 degrees. Turned by -300 it lies near 75, between yellow and green,
  // where blue is the lowest channel and stays at 0 apart from rounding.
  Img shifted = Row({Rgb(255, 64, 0)});
  ASSERT_TRUE(shifted.AdjustHue(-300));
  EXPECT_LE(B(shifted.GetColorFromPixel(0, 0)), 1);
}

// ---------------------------------------------------------------------------
// Refusals and the colour table.

TEST(PointFilters, RefusalsChangeNothing) {
  // Mostly values one step outside each range, plus gammas that are negative, not a number or
  // infinite. Every refusal must come before the first write.
  const std::pair<const char*, std::function<bool(Img&)>> refusals[] = {
      {"Posterize(1)", [](Img& i) { return i.Posterize(1); }},
      {"Posterize(256)", [](Img& i) { return i.Posterize(256); }},
      {"Threshold(0)", [](Img& i) { return i.Threshold(0); }},
      {"Threshold(256)", [](Img& i) { return i.Threshold(256); }},
      {"AdjustBrightness(101)", [](Img& i) { return i.AdjustBrightness(101); }},
      {"AdjustBrightness(-101)", [](Img& i) { return i.AdjustBrightness(-101); }},
      {"AdjustContrast(-101)", [](Img& i) { return i.AdjustContrast(-101); }},
      {"AdjustContrast(101)", [](Img& i) { return i.AdjustContrast(101); }},
      {"AdjustShadow(-1)", [](Img& i) { return i.AdjustShadow(-1); }},
      {"AdjustMidtone(101)", [](Img& i) { return i.AdjustMidtone(101); }},
      {"AdjustHighlight(101)", [](Img& i) { return i.AdjustHighlight(101); }},
      {"AdjustGamma(-0.5,1,1)", [](Img& i) { return i.AdjustGamma(-0.5, 1, 1); }},
      {"AdjustGamma(1,NaN,1)", [](Img& i) { return i.AdjustGamma(1, std::nan(""), 1); }},
      {"AdjustGamma(1,1,-inf)", [](Img& i) { return i.AdjustGamma(1, 1, -INFINITY); }},
  };
  for (int bpp : {8, 24, 32}) {
    for (const auto& r : refusals) {
      SCOPED_TRACE(std::string(r.first) + " at " + std::to_string(bpp));
      Img img = RandomPicture(9, 5, bpp, 3);
      const Snapshot before(img);
      EXPECT_FALSE(r.second(img));
      EXPECT_TRUE(Snapshot(img) == before);
    }
  }
  // Blur takes none of these depths; its tests below work on 32-bit pictures.
  for (int bpp : {8, 16, 24}) {
    Img img = RandomPicture(9, 5, bpp, 4);
    const Snapshot before(img);
    EXPECT_FALSE(img.Blur());
    EXPECT_TRUE(Snapshot(img) == before);
  }
  // Antialias needs 24 or 32 bits, even when its other arguments are good.
  for (int bpp : {1, 4, 8, 16}) {
    Img img = RandomPicture(9, 5, bpp, 4);
    const Snapshot before(img);
    EXPECT_FALSE(img.Antialias(0.5, 10, 10));
    EXPECT_TRUE(Snapshot(img) == before);
  }
}

TEST(PointFilters, EmptyPictureAnswersFalse) {
  Img empty;
  const Img::QZDeInterlaceType type = Img::QZDI_INTERPOLATE;
  EXPECT_FALSE(empty.Solarize(50));
  EXPECT_FALSE(empty.Antialias(0.5, 10, 10));
  EXPECT_FALSE(empty.DeInterlace(true, type));
  EXPECT_FALSE(empty.Normalize());
  EXPECT_FALSE(empty.Posterize(4));
  EXPECT_FALSE(empty.Threshold(4));
  EXPECT_FALSE(empty.Blur());
  EXPECT_FALSE(empty.Grayscale());
  EXPECT_FALSE(empty.Negate());
  EXPECT_FALSE(empty.AdjustBrightness(4));
  EXPECT_FALSE(empty.AdjustContrast(4));
  EXPECT_FALSE(empty.AdjustHighlight(4));
  EXPECT_FALSE(empty.AdjustMidtone(4));
  EXPECT_FALSE(empty.AdjustShadow(4));
  // With nothing to adjust, an empty picture still answers false, whereas the same call on a real
  // picture answers true.
  EXPECT_FALSE(empty.AdjustHLS(0, 0, 0));
  EXPECT_FALSE(empty.AdjustHue(4));
  EXPECT_FALSE(empty.AdjustLightness(4));
  EXPECT_FALSE(empty.AdjustSaturation(4));
  EXPECT_FALSE(empty.AdjustRGB(0, 0, 0));
  EXPECT_FALSE(empty.AdjustRed(4));
  EXPECT_FALSE(empty.AdjustGreen(4));
  EXPECT_FALSE(empty.AdjustBlue(4));
  EXPECT_FALSE(empty.AdjustGamma(1, 1, 1));
}

TEST(PointFilters, AllZeroAdjustmentsTouchNothing) {
  Img img = RandomPicture(9, 5, 8, 11);
  RGBQUAD* table = img.GetColorTable();
  // A marker in the reserved bytes: writing an entry back through SetColorForIndex would clear it
  // even if the colour came out the same. So the calls must leave the table alone when all
  // adjustments are 0.
  for (int i = 0; i < 256; ++i) table[i].rgbReserved = 0xAA;
  const Snapshot before(img);
  EXPECT_TRUE(img.AdjustRGB(0, 0, 0));
  EXPECT_TRUE(img.AdjustHLS(0, 0, 0));
  EXPECT_TRUE(Snapshot(img) == before);
}

// Indexed pictures: the table changes, the indices stay, and the reserved
// byte is cleared or kept as each operation writes its entries.
TEST(PointFilters, IndexedPicturesChangeTheirTableOnly) {
  // The flag is true where the reserved byte is kept. It is the opposite of whole in the model
  // cases: true for Solarize, Normalize, Grayscale, Negate and AdjustGamma.
  const std::pair<std::function<bool(Img&)>, bool> ops[] = {
      {[](Img& i) { return i.Solarize(20); }, true},     {[](Img& i) { return i.Normalize(); }, true},
      {[](Img& i) { return i.Posterize(4); }, false},    {[](Img& i) { return i.Threshold(100); }, false},
      {[](Img& i) { return i.Grayscale(); }, true},      {[](Img& i) { return i.Negate(); }, true},
      {[](Img& i) { return i.AdjustBrightness(-3); }, false}, {[](Img& i) { return i.AdjustContrast(5); }, false},
      {[](Img& i) { return i.AdjustHighlight(100); }, false}, {[](Img& i) { return i.AdjustMidtone(100); }, false},
      {[](Img& i) { return i.AdjustShadow(100); }, false},    {[](Img& i) { return i.AdjustHue(10); }, false},
      {[](Img& i) { return i.AdjustLightness(10); }, false},  {[](Img& i) { return i.AdjustSaturation(10); }, false},
      {[](Img& i) { return i.AdjustRed(10); }, false},        {[](Img& i) { return i.AdjustGreen(-10); }, false},
      {[](Img& i) { return i.AdjustBlue(10); }, false},       {[](Img& i) { return i.AdjustGamma(1.3, 1, 1); }, true},
  };
  int n = 0;
  for (const auto& op : ops) {
    SCOPED_TRACE("operation " + std::to_string(n++));
    for (int bpp : {1, 4, 8}) {
      Img img = RandomPicture(13, 7, bpp, 5);
      RGBQUAD* table = img.GetColorTable();
      const int entries = 1 << bpp;
      for (int i = 0; i < entries; ++i) table[i].rgbReserved = 0xAA;
      // One entry fewer than the table holds, so 15 of 16 or 255 of 256, to leave one that must
      // not be touched. At 1 bit both entries stay in use, and the last check is skipped.
      img.GetBitmapInfoHeader()->biClrUsed = static_cast<DWORD>(entries > 2 ? entries - 1 : 2);
      const std::vector<unsigned char> pixels(img.GetBits(), img.GetBits() + img.GetImageSize());
      ASSERT_TRUE(op.first(img));
      EXPECT_TRUE(std::equal(pixels.begin(), pixels.end(), img.GetBits()));
      for (int i = 0; i < img.GetNumColorEntries(); ++i)
        EXPECT_EQ(table[i].rgbReserved, op.second ? 0xAA : 0) << "entry " << i;
      // Entries beyond those in use are not touched.
      if (entries > 2) {
        EXPECT_EQ(table[entries - 1].rgbReserved, 0xAA);
      }
    }
  }
}

TEST(PointFilters, GrayscaleOfAnIndexedPictureGreysItsTable) {
  Img img = RandomPicture(5, 5, 8, 17);
  const std::vector<unsigned char> pixels(img.GetBits(), img.GetBits() + img.GetImageSize());
  ASSERT_TRUE(img.Grayscale());
  for (int i = 0; i < 256; ++i) {
    const DWORD c = img.GetColorFromIndex(i);
    // Equal channels in all 256 entries make the picture grey while its pixels keep their indices.
    EXPECT_TRUE(R(c) == G(c) && G(c) == B(c));
  }
  EXPECT_TRUE(std::equal(pixels.begin(), pixels.end(), img.GetBits()));
}

// ---------------------------------------------------------------------------
// Antialias, DeInterlace and Blur.

// Straight from the definition: through the accessors, in place, in scan
// order.
void ModelAntialias(Img& img, double weight, int similar, int edge) {
  const int w = img.GetWidth(), h = img.GetHeight();
  // Without an inner row there is nothing to smooth. A width below 3 needs no test of its own,
  // because the loop over x is then empty.
  if (h < 3) return;
  // The distance of two colours is the largest difference in one channel; alpha does not count.
  auto dist = [](DWORD a, DWORD b) {
    return std::max({std::abs(R(a) - R(b)), std::abs(G(a) - G(b)), std::abs(B(a) - B(b))});
  };
  for (int y = 1; y <= h - 2; ++y)
    for (int x = 1; x <= w - 2; ++x) {
      // Read from the picture that is being changed, so the left pixel and the three above may
      // already be smoothed. This makes the scan order part of the result.
      const DWORD C = img.GetColorFromPixel(x, y), L = img.GetColorFromPixel(x - 1, y),
                  Rr = img.GetColorFromPixel(x + 1, y), U = img.GetColorFromPixel(x, y - 1),
                  D = img.GetColorFromPixel(x, y + 1), UL = img.GetColorFromPixel(x - 1, y - 1),
                  UR = img.GetColorFromPixel(x + 1, y - 1), DL = img.GetColorFromPixel(x - 1, y + 1),
                  DR = img.GetColorFromPixel(x + 1, y + 1);
      // Looks for the corner of a staircase: a side neighbour resembles the pixel above or below,
      // but differs from the opposite one and from the other side. The comparisons are not alike:
      // similar is strict, one edge test includes equality and the other does not.
      const bool smooth = (dist(L, U) < similar && dist(L, D) >= edge && dist(L, Rr) > edge) ||
                          (dist(L, D) < similar && dist(L, U) >= edge && dist(L, Rr) > edge) ||
                          (dist(Rr, U) < similar && dist(Rr, D) >= edge && dist(Rr, L) > edge) ||
                          (dist(Rr, D) < similar && dist(Rr, U) >= edge && dist(Rr, L) > edge);
      if (!smooth) continue;
      // The eight neighbours share what the weight leaves: with 0.5 each counts 0.0625, and the
      // total is 1. A weight above 1 makes their share negative.
      const double k = (1.0 - weight) * 0.125;
      int out[3];
      for (int s = 0; s < 3; ++s) {
        auto ch = [s](DWORD c) { return static_cast<int>((c >> (8 * s)) & 255); };
        const double v = k * (ch(U) + ch(L) + ch(UR) + ch(UL)) + k * (ch(Rr) + ch(D) + ch(DR) + ch(DL)) +
                         weight * ch(C) + 0.5;
        // Written as a negated comparison so that a NaN, for which every comparison is false, also
        // becomes 0 and is not cast to int. The upper limit does the same for huge values.
        out[s] = !(v >= 0.0) ? 0 : v >= 255.0 ? 255 : static_cast<int>(v);
      }
      img.SetColorForPixel(x, y, Rgb(out[0], out[1], out[2], C >> 24));
    }
}

// Blocks of two colours with steps between them, so that many pixels meet
// the conditions.
Img Steps(int w, int h, int bpp, unsigned seed) {
  Img img = RandomPicture(w, h, bpp, seed);
  // mt19937 gives the same sequence for a seed everywhere, so the picture is repeatable.
  std::mt19937 rng(seed);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      // Blocks three wide and two high, with edges moved by a random bit. Light pixels lie in
      // 200..207 and dark ones in 20..27, so neighbours are either close together or far apart.
      const bool light = ((x + (rng() % 2)) / 3 + y / 2) % 2 == 0;
      const int v = light ? 200 + static_cast<int>(rng() % 8) : 20 + static_cast<int>(rng() % 8);
      img.SetColorForPixel(x, y, Rgb(v, v - 10, v + 5, static_cast<int>(rng() % 256)));
    }
  return img;
}

TEST(Antialias, EqualsTheInPlaceModel) {
  struct Args {
    double weight;
    int similar, edge;
  };
  // Besides ordinary weights, these include negative shares, results far outside 0..255 and a NaN,
  // to reach both limits of the model.
  for (const Args& a : {Args{0.5, 20, 50}, Args{0.0, 30, 100}, Args{1.5, 40, 10}, Args{-3.0, 255, 0},
                        Args{1e300, 40, 10}, Args{std::nan(""), 40, 10}}) {
    for (int bpp : {24, 32}) {
      SCOPED_TRACE(std::to_string(a.weight) + " at " + std::to_string(bpp));
      Img ours = Steps(31, 17, bpp, 3), model = ours;
      const Img original = ours;
      ModelAntialias(model, a.weight, a.similar, a.edge);
      ASSERT_TRUE(ours.Antialias(a.weight, a.similar, a.edge));
      Img copy = original;
      // If no pixel met the conditions, the comparison with the model would hold without testing
      // anything.
      EXPECT_FALSE(pxvtest::SameBlocks(ours, copy)) << "nothing was smoothed";
      EXPECT_TRUE(Snapshot(ours) == Snapshot(model)) << pxvtest::FirstDifference(ours, model);
    }
  }
}

TEST(Antialias, WorksInPlaceInScanOrder) {
  // Smoothing from a copy of the picture would give another result here.
  Img ours = Steps(31, 17, 24, 9);
  Img fromCopy = ours;
  {
    Img source = ours;
    const int w = source.GetWidth(), h = source.GetHeight();
    // Each pixel worked from the unchanged source, one pixel at a time.
    for (int y = 1; y <= h - 2; ++y)
      for (int x = 1; x <= w - 2; ++x) {
        // A 3 x 3 window has a single inner pixel, so the model changes only its centre, and from
        // neighbours that are still original.
        Img window;
        ASSERT_TRUE(window.Copy(source, x - 1, y - 1, 3, 3));
        ModelAntialias(window, 0.5, 20, 50);
        fromCopy.SetColorForPixel(x, y, window.GetColorFromPixel(1, 1));
      }
  }
  ASSERT_TRUE(ours.Antialias(0.5, 20, 50));
  // The results must differ, because the real operation reads neighbours it has already smoothed.
  EXPECT_FALSE(pxvtest::SameBlocks(ours, fromCopy));
}

TEST(Antialias, KeepsBordersAndSmallPictures) {
  Img img = Steps(9, 7, 32, 5), before = img;
  // The widest conditions for similarity and edges, so that many inner pixels change while the
  // borders must not.
  ASSERT_TRUE(img.Antialias(0.2, 255, 0));
  for (int x = 0; x < 9; ++x) {
    EXPECT_EQ(img.GetColorFromPixel(x, 0), before.GetColorFromPixel(x, 0));
    EXPECT_EQ(img.GetColorFromPixel(x, 6), before.GetColorFromPixel(x, 6));
  }
  for (int y = 0; y < 7; ++y) {
    EXPECT_EQ(img.GetColorFromPixel(0, y), before.GetColorFromPixel(0, y));
    EXPECT_EQ(img.GetColorFromPixel(8, y), before.GetColorFromPixel(8, y));
  }
  // Alpha of the inner pixels is random in Steps and must survive the smoothing.
  for (int y = 1; y < 6; ++y)
    for (int x = 1; x < 8; ++x) EXPECT_EQ(img.GetColorFromPixel(x, y) >> 24, before.GetColorFromPixel(x, y) >> 24);
  // Pictures without an inner pixel are no error: the answer is true and nothing changes.
  for (const auto& size : {std::pair<int, int>{9, 2}, {2, 9}, {1, 1}}) {
    Img small = Steps(size.first, size.second, 24, 1);
    const Snapshot s(small);
    EXPECT_TRUE(small.Antialias(0.2, 255, 0));
    EXPECT_TRUE(Snapshot(small) == s);
  }
}

// Rows coded by their number: row y holds grey 10 (y + 1) (index y + 1 on
// indexed pictures, whose grey table makes that the same picture).
Img RowCoded(int h, int bpp) {
  Img img;
  EXPECT_TRUE(img.Create(5, h, bpp));
  // The 4-bit table is set so that index i is grey 10 * i. Index 5, used in row 2, is then grey
  // 50, the same as 20 * 2 + 10 at the higher depths.
  if (bpp == 4) {
    RGBQUAD* t = img.GetColorTable();
    for (int i = 0; i < 16; ++i) t[i] = RGBQUAD{BYTE(10 * i), BYTE(10 * i), BYTE(10 * i), 0};
  }
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < 5; ++x) {
      // The alpha 7 * x depends on the column alone, so it is the same in every row; the 32-bit
      // check expects 21 in column 3.
      if (bpp <= 8)
        img.SetColorForPixel(x, y, 2 * y + 1);
      else
        img.SetColorForPixel(x, y, Rgb(20 * y + 10, 20 * y + 10, 20 * y + 10, 7 * x));
    }
  return img;
}

// One column and one channel are enough, because the rows are uniform greys.
int RowGrey(Img& img, int y) { return R(img.GetColorFromPixel(2, y)); }

TEST(DeInterlace, RebuildsTheFieldRows) {
  struct Case {
    bool field;
    Img::QZDeInterlaceType type;
    int height;
    std::vector<int> rows;  // the source row of each row, or -(y + 1): the mean of rows y - 1 and y + 1
  };
  const auto I = Img::QZDI_INTERPOLATE, D = Img::QZDI_DUPLICATE;
  const auto other = static_cast<Img::QZDeInterlaceType>(7);
  // field true rebuilds the odd rows and false the even ones. A row with both neighbours gets
  // their mean or, for QZDI_DUPLICATE, a copy of one. At the edges, row 0 copies row 1, and a last
  // odd row copies the one above, but a last even row stays, as row 2 does at height 3. A single
  // row is left alone.
  const Case cases[] = {
      {false, I, 3, {1, 1, 2}},          {true, I, 2, {0, 0}},
      {false, I, 4, {1, 1, -3, 3}},      {true, I, 4, {0, -2, 2, 2}},
      {true, I, 5, {0, -2, 2, -4, 4}},   {false, I, 5, {1, 1, -3, 3, 4}},
      {true, D, 4, {0, 0, 2, 2}},        {false, D, 4, {1, 1, 3, 3}},
      {false, D, 3, {1, 1, 2}},          {true, D, 3, {0, 0, 2}},
      {true, other, 2, {0, 0}},          {false, I, 1, {0}},
      {true, I, 1, {0}},
  };
  for (int bpp : {4, 8, 16, 24, 32}) {
    for (const Case& c : cases) {
      SCOPED_TRACE("depth " + std::to_string(bpp) + " field " + std::to_string(c.field) + " type " +
                   std::to_string(c.type) + " height " + std::to_string(c.height));
      Img img = RowCoded(c.height, bpp), source = img;
      ASSERT_TRUE(img.DeInterlace(c.field, c.type));
      for (int y = 0; y < c.height; ++y) {
        const int r = c.rows[y];
        int want;
        if (r >= 0) {
          want = RowGrey(source, r);
        } else {
          // For r = -3, which stands for row 2, these are rows 1 and 3.
          const DWORD a = source.GetColorFromPixel(2, -r - 2), b = source.GetColorFromPixel(2, -r);
          want = (R(a) + R(b)) >> 1;
          // 16-bit pixels keep five bits per channel, so the low three bits of the mean are lost:
          // greys stored as 8 and 48 have the mean 28, which is kept as 24.
          if (bpp == 16) want &= ~7;
          // An indexed picture can't hold a new colour, so the mean becomes the nearest entry of
          // its table.
          if (bpp <= 8) want = R(source.GetColorFromIndex(source.FindNearestPaletteColor(Rgb(want, want, want))));
        }
        EXPECT_EQ(RowGrey(img, y), want) << "row " << y;
        if (bpp == 32) {
          EXPECT_EQ(img.GetColorFromPixel(3, y) >> 24, 21u) << "alpha of row " << y;
        }
      }
    }
  }
}

TEST(DeInterlace, ReplacesWholeNibbles) {
  // A 4-bit row of alternating indices: each rebuilt pixel takes the index
  // of its averaged colour, both nibbles of a byte independently.
  Img img;
  ASSERT_TRUE(img.Create(4, 3, 4));
  // Each byte holds two different pairs of indices, so a result worked out for one nibble and used
  // for both would show.
  const int top[4] = {1, 15, 4, 9}, bottom[4] = {3, 15, 0, 11};
  for (int x = 0; x < 4; ++x) {
    img.SetColorForPixel(x, 0, top[x]);
    // The same index across the whole row that is rebuilt, so each new value must come from the
    // rows above and below.
    img.SetColorForPixel(x, 1, 0xF);
    img.SetColorForPixel(x, 2, bottom[x]);
  }
  ASSERT_TRUE(img.DeInterlace(true, Img::QZDI_INTERPOLATE));
  for (int x = 0; x < 4; ++x) {
    // Takes entry i as grey 16 * i: in column 0 the indices 1 and 3 give (16 + 48) / 2 = 32.
    const int grey = (16 * top[x] + 16 * bottom[x]) >> 1;
    EXPECT_EQ(img.GetIndexFromPixel(x, 1), img.FindNearestPaletteColor(Rgb(grey, grey, grey))) << x;
  }
}

TEST(Blur, ChangesOnlyInnerPixelsAndKeepsAlpha) {
  // 3 x 3 is the smallest picture with an inner pixel, so exactly one pixel may change.
  Img img = RandomPicture(3, 3, 32, 21), before = img;
  ASSERT_TRUE(img.Blur());
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 3; ++x) {
      if (x == 1 && y == 1) continue;
      EXPECT_EQ(img.GetColorFromPixel(x, y), before.GetColorFromPixel(x, y));
    }
  const unsigned char* c = img.GetBits(1, 1);
  for (int k = 0; k < 4; ++k) {
    int sum = 0;
    // The centre counts 10 and each of its eight neighbours 3, together 34, which is why the sum
    // is divided by 34. The sums use the untouched copy, since blurred neighbours must not feed
    // into the result.
    for (int y = 0; y < 3; ++y)
      for (int x = 0; x < 3; ++x) sum += before.GetBits(x, y)[k] * (x == 1 && y == 1 ? 10 : 3);
    EXPECT_EQ(c[k], k == 3 ? before.GetBits(1, 1)[3] : sum / 34) << "byte " << k;
  }
}

TEST(Blur, EqualsTheWeightedMeanEverywhere) {
  Img img = RandomPicture(29, 19, 32, 22), before = img;
  ASSERT_TRUE(img.Blur());
  for (int y = 0; y < 19; ++y)
    for (int x = 0; x < 29; ++x) {
      // On a larger picture inner pixels are neighbours of each other, so blurring in place would
      // show here, which a single inner pixel cannot reveal.
      const bool inner = x > 0 && y > 0 && x < 28 && y < 18;
      for (int k = 0; k < 4; ++k) {
        int want = before.GetBits(x, y)[k];
        if (inner && k < 3) {
          int sum = 0;
          for (int j = -1; j <= 1; ++j)
            for (int i = -1; i <= 1; ++i) sum += before.GetBits(x + i, y + j)[k] * (i == 0 && j == 0 ? 10 : 3);
          want = sum / 34;
        }
        ASSERT_EQ(img.GetBits(x, y)[k], want) << x << "," << y << " byte " << k;
      }
    }
  // Two columns leave no inner pixel, so Blur succeeds and changes nothing.
  Img thin = RandomPicture(2, 9, 32, 1);
  const Snapshot s(thin);
  EXPECT_TRUE(thin.Blur());
  EXPECT_TRUE(Snapshot(thin) == s);
}

}  // namespace
