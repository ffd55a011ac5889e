// The IFF decoder on files made here: pictures written by netpbm's
// ppmtoilbm in each of its layouts, compared with ilbmtoppm and with the
// picture written; small hand-built files that each show one rule; and
// damaged files that must be refused cleanly.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "QZCImageObject.h"
#include "RecordingProgress.h"
#include "TestSupport.h"
#include "ilbm_TestFiles.h"

namespace {

using ilbmtest::Bytes;
using ilbmtest::Decode;
using ilbmtest::Iff;
using ilbmtest::Planar;

using Progress = pxvtest::RecordingProgress;

Bytes Rgb(unsigned r, unsigned g, unsigned b) {
  return Bytes{static_cast<unsigned char>(r), static_cast<unsigned char>(g), static_cast<unsigned char>(b)};
}

// The result is gathered in its own vector, so a call such as map = Cat({map, Rgb(...)}) can use a
// map as input and as target; the maps below grow entry by entry this way.
Bytes Cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// Red sits in the low byte, the order in which PixelsRGB takes a pixel apart: Color(0x56, 0x34,
// 0x12) is 0x123456. The top byte stays 0, as 24-bit pictures answer it. Indexed pictures answer
// their table entry's reserved byte there, so tests on them add 0xFF000000.
DWORD Color(unsigned r, unsigned g, unsigned b) { return r | (g << 8) | (b << 16); }

// ---------------------------------------------------------------------------
// Files written by ppmtoilbm.

// A picture of `colours` colours whose components are multiples of 17, so
// that the 4-bit scaling of colour maps leaves them as they are: 37 x 23
// pixels, an odd width that leaves padding in every plane row.
Bytes Picture(unsigned colours, long width, long height) {
  Bytes rgb;
  for (long y = 0; y < height; ++y)
    for (long x = 0; x < width; ++x) {
      // The sum mixes x and y so that neighbours differ along rows and columns. Below 256, each i
      // gives its own red and green pair, since multiplying by 5 modulo 16 repeats nothing: i = 37
      // gives red 5 * 17 = 85, green (2 * 5) * 17 = 170 and blue (112 % 16) * 17 = 0.
      const unsigned i = static_cast<unsigned>((x * 7 + y * 3 + x * y) % colours);
      rgb.push_back(static_cast<unsigned char>((i % 16) * 17));
      rgb.push_back(static_cast<unsigned char>(((i / 16) * 5 % 16) * 17));
      rgb.push_back(static_cast<unsigned char>(((i * 3 + 1) % 16) * 17));
    }
  return rgb;
}

// One run of ppmtoilbm and what its output must load as.
struct NetpbmCase {
  // Becomes the last part of the test's name, so it must be unique in the table and hold letters
  // and digits alone.
  const char* name;
  // Upper bound of the distinct colours in the picture, which decides how many planes an indexed
  // file needs: 32 colours need five.
  unsigned colours;
  // Pasted unquoted into a shell command, so that it splits into separate arguments. The word MASK
  // stands for the path of the mask file, known once the test has its folder.
  const char* options;
  int depth;         // of the loaded picture
  bool lossless;     // the loaded picture is the picture written
  // HAM6: where a pixel modifies a component, ilbmtoppm sets its high four
  // bits and keeps the held low four, while the decoder repeats the high
  // four in the low four. The two agree in the high nibble, so ours equals
  // the reference with its high nibbles repeated.
  bool ham6 = false;
};

// Two to four planes load as 4 bits and five to eight as 8 bits. The mask cases expect the depth
// of their unmasked twins, because a mask plane is no part of the colour. The HAM cases are not
// lossless: a pixel there may change one component of its neighbour's colour, so sharp edges are
// approximated. HAM8 leaves ham6 false because both decoders keep the held low bits.
const NetpbmCase kNetpbmCases[] = {
    {"planes1", 2, "-compress", 1, true},
    {"planes1raw", 2, "-nocompress", 1, true},
    {"planes2", 4, "-compress", 4, true},
    {"planes3", 8, "-nocompress", 4, true},
    {"planes4", 16, "-compress", 4, true},
    {"planes5", 32, "-maxplanes 8 -compress", 8, true},
    {"planes6", 64, "-maxplanes 8 -nocompress", 8, true},
    {"planes7", 128, "-maxplanes 8 -compress", 8, true},
    {"planes8", 256, "-maxplanes 8 -compress", 8, true},
    {"planes8raw", 256, "-maxplanes 8 -nocompress", 8, true},
    {"deep24", 256, "-24force -compress", 24, true},
    {"deep24raw", 256, "-24force -nocompress", 24, true},
    {"ham6", 256, "-ham6 -compress", 24, false, true},
    {"ham6raw", 256, "-ham6 -nocompress", 24, false, true},
    {"ham8", 256, "-ham8 -compress", 24, false},
    {"ham8raw", 256, "-ham8 -nocompress", 24, false},
    {"mask8", 256, "-maxplanes 8 -maskfile MASK -compress", 8, true},
    {"mask4raw", 16, "-maskfile MASK -nocompress", 4, true},
    {"mask24", 256, "-24force -maskfile MASK -compress", 24, true},
    {"maskham6", 256, "-ham6 -maskfile MASK -compress", 24, false, true},
};

class IlbmNetpbm : public ::testing::TestWithParam<NetpbmCase> {};

// Writes a known picture with ppmtoilbm, decodes the file, and compares the pixels twice: with the
// picture itself where the layout loses nothing, and with ilbmtoppm's reading of the same file.
// The second comparison also covers the HAM cases, which the first cannot.
TEST_P(IlbmNetpbm, LoadsAsIlbmtoppmAndAsWritten) {
  const NetpbmCase& c = GetParam();
  const std::string writer = ilbmtest::Netpbm("ppmtoilbm");
  if (writer.empty()) PXV_REFERENCE_UNAVAILABLE("ppmtoilbm (netpbm) is not installed");
  // A row of 37 pixels takes ((37 + 15) >> 3) & ~1 = 6 bytes per plane, which leaves 11 unused
  // bits at its end.
  const long width = 37, height = 23;
  const Bytes rgb = Picture(c.colours, width, height);
  pxvtest::TempDir dir;
  ASSERT_TRUE(pxvtest::WriteFile(dir.File("in.ppm"), ilbmtest::Ppm(width, height, rgb)));
  // A mask of a diagonal pattern, as a plain PBM.
  std::string mask = "P1\n" + std::to_string(width) + " " + std::to_string(height) + "\n";
  // The mask is written for every case, but matters just where the options name it. About a third
  // of its pixels are set, so mask bits taken for colour bits would show as wrong pixels.
  for (long y = 0; y < height; ++y)
    for (long x = 0; x < width; ++x) mask += ((x + y) % 3 == 0) ? "1 " : "0 ";
  ASSERT_TRUE(pxvtest::WriteFile(dir.File("mask.pbm"), Bytes(mask.begin(), mask.end())));
  std::string options = c.options;
  const size_t at = options.find("MASK");
  // The search is case-sensitive, so it passes over the "-maskfile" option itself and finds the
  // placeholder after it. The quotes keep a path with spaces one argument.
  if (at != std::string::npos) options.replace(at, 4, "'" + dir.File("mask.pbm") + "'");
  // The tool is known to exist here, so an option it refuses fails the test instead of counting as
  // a missing reference.
  ASSERT_EQ(pxvtest::Run("'" + writer + "' " + options + " '" + dir.File("in.ppm") + "' > '" + dir.File("out.iff") +
                         "' 2>/dev/null"),
            0);
  Bytes file;
  ASSERT_TRUE(pxvtest::ReadFile(dir.File("out.iff"), file));

  QZCImageData image;
  ASSERT_EQ(Decode(file, image), 0);
  EXPECT_EQ(image.GetBitsPerPixel(), c.depth);
  const Bytes ours = ilbmtest::PixelsRGB(image);
  // Checked before ilbmtoppm is looked for, so this comparison is made even where that tool is
  // missing.
  if (c.lossless) {
    EXPECT_TRUE(ours == rgb) << "the picture written";
  }

  long w = 0, h = 0;
  Bytes ref;
  std::string why;
  if (!ilbmtest::IlbmToPpm(dir.File("out.iff"), w, h, ref, why)) PXV_REFERENCE_UNAVAILABLE(why);
  ASSERT_EQ(w, width);
  ASSERT_EQ(h, height);
  if (c.ham6) {
    // Repeats the high nibble in the low one: 0x5C becomes 5 * 17 = 0x55. Components that already
    // have equal nibbles stay as they are.
    for (unsigned char& b : ref) b = static_cast<unsigned char>((b >> 4) * 17);
  }
  EXPECT_TRUE(ours == ref) << "ilbmtoppm's decode";
}

INSTANTIATE_TEST_SUITE_P(Layouts, IlbmNetpbm, ::testing::ValuesIn(kNetpbmCases),
                         [](const ::testing::TestParamInfo<NetpbmCase>& i) { return std::string(i.param.name); });

// ---------------------------------------------------------------------------
// Colour maps and modes.

Bytes Map16() {
  Bytes map;
  // The low nibbles are all 0, so a map that was not scaled is noticed: entry 3 is stored as 30 C0
  // A0 and must load as 33 CC AA.
  for (unsigned i = 0; i < 16; ++i) map = Cat({map, Rgb(i * 0x10, (15 - i) * 0x10, 0xA0)});
  return map;
}

TEST(IlbmDecoder, FourPlanesScaleTheirMapAndKeepIndices) {
  const unsigned width = 320, height = 200;
  std::vector<uint32_t> v(width * height);
  // Each row counts 0 to 15 over and over, so the expected index follows from x alone.
  for (unsigned i = 0; i < v.size(); ++i) v[i] = (i % width) % 16;
  const Bytes file = Iff().Bmhd(width, height, 4).Cmap(Map16()).Chunk("BODY", Planar(v, width, height, 4)).Build();
  QZCImageData image;
  ASSERT_EQ(Decode(file, image), 0);
  ASSERT_EQ(image.GetBitsPerPixel(), 4);
  const RGBQUAD* table = image.GetColorTable();
  for (unsigned i = 0; i < 16; ++i) {
    EXPECT_EQ(table[i].rgbRed, i * 0x11) << i;
    EXPECT_EQ(table[i].rgbGreen, (15 - i) * 0x11) << i;
    EXPECT_EQ(table[i].rgbBlue, 0xAA) << i;
    // The map in the file has three bytes per entry; the fourth, 255, is filled in by the decoder.
    EXPECT_EQ(table[i].rgbReserved, 255) << i;
  }
  EXPECT_EQ(image.GetIndexFromPixel(13, 0), 13);
  // The last pixel of the last row, index 15: every plane must still be in step at the end of the
  // body.
  EXPECT_EQ(image.GetIndexFromPixel(319, 199), 319 % 16);
}

// The low nibble is replaced, not rounded: 0x75 gives 0x77 and 0x0F gives 0x00. The body byte 0x40
// is binary 01000000, so pixel 0 has index 0 and pixel 1 has index 1; the second byte pads the row
// to an even length.
TEST(IlbmDecoder, ScalingRepeatsTheHighNibble) {
  const Bytes file =
      Iff().Bmhd(2, 1, 1).Cmap(Cat({Rgb(0x75, 0xF0, 0x0F), Rgb(0xFF, 0, 0x80)})).Chunk("BODY", Bytes{0x40, 0}).Build();
  QZCImageData image;
  ASSERT_EQ(Decode(file, image), 0);
  EXPECT_EQ(image.GetColorFromPixel(0, 0), Color(0x77, 0xFF, 0x00) | 0xFF000000u);
  EXPECT_EQ(image.GetColorFromPixel(1, 0), Color(0xFF, 0x00, 0x88) | 0xFF000000u);
}

TEST(IlbmDecoder, TwentyFourPlanesAreRedGreenBlueFromPlaneZero) {
  // Bit p of a value goes to plane p, so the low byte fills planes 0 to 7, which are red. 0x123456
  // therefore reads as red 0x56, green 0x34, blue 0x12. No colour map is needed.
  std::vector<uint32_t> v = {0x0000FF, 0x00FF00, 0xFF0000, 0x123456};
  const Bytes file = Iff().Bmhd(4, 1, 24).Chunk("BODY", Planar(v, 4, 1, 24)).Build();
  QZCImageData image;
  ASSERT_EQ(Decode(file, image), 0);
  ASSERT_EQ(image.GetBitsPerPixel(), 24);
  EXPECT_EQ(image.GetColorFromPixel(0, 0), Color(0xFF, 0, 0));
  EXPECT_EQ(image.GetColorFromPixel(1, 0), Color(0, 0xFF, 0));
  EXPECT_EQ(image.GetColorFromPixel(2, 0), Color(0, 0, 0xFF));
  EXPECT_EQ(image.GetColorFromPixel(3, 0), Color(0x56, 0x34, 0x12));
}

TEST(IlbmDecoder, Ham6ModifiesTheHeldColourStartingFromEntryZero) {
  Bytes map = Cat({Rgb(0x10, 0x20, 0x30), Rgb(0xF0, 0xF0, 0xF0)});
  // Sixteen entries of three bytes, as many as the four data bits of a HAM6 value can select.
  map.resize(48, 0);
  // Row 0: modify red to 5, then blue to 9, then green to 1, then entry 1.
  // Row 1: modify green first: red and blue are entry 0's again.
  std::vector<uint32_t> v = {0x25, 0x19, 0x31, 0x01, 0x3F, 0x00, 0x00, 0x00};
  const Bytes file = Iff().Bmhd(4, 2, 6).Camg(0x800).Cmap(map).Chunk("BODY", Planar(v, 4, 2, 6)).Build();
  QZCImageData image;
  ASSERT_EQ(Decode(file, image), 0);
  ASSERT_EQ(image.GetBitsPerPixel(), 24);
  EXPECT_EQ(image.GetColorFromPixel(0, 0), Color(5 * 17, 0x22, 0x33));
  EXPECT_EQ(image.GetColorFromPixel(1, 0), Color(5 * 17, 0x22, 9 * 17));
  EXPECT_EQ(image.GetColorFromPixel(2, 0), Color(5 * 17, 17, 9 * 17));
  EXPECT_EQ(image.GetColorFromPixel(3, 0), Color(0xFF, 0xFF, 0xFF));
  // Row 0 ended in white. If the held colour ran on into the next row, this pixel would be white
  // too.
  EXPECT_EQ(image.GetColorFromPixel(0, 1), Color(0x11, 0xFF, 0x33));
  EXPECT_EQ(image.GetColorFromPixel(1, 1), Color(0x11, 0x22, 0x33));
}

TEST(IlbmDecoder, Ham8KeepsItsMapUnscaledAndTheLowTwoBits) {
  Bytes map = Cat({Rgb(0x13, 0x27, 0x3B)});
  map.resize(64 * 3, 0);
  // Modify blue to 0x3F << 2 (keeping 0x3B's low bits 3), red to 1 << 2
  // (keeping 0x13's 3), then green to 0 (keeping 0x27's 3).
  std::vector<uint32_t> v = {0x7F, 0x81, 0xC0, 0x00};
  const Bytes file = Iff().Bmhd(4, 1, 8).Camg(0x800).Cmap(map).Chunk("BODY", Planar(v, 4, 1, 8)).Build();
  QZCImageData image;
  ASSERT_EQ(Decode(file, image), 0);
  ASSERT_EQ(image.GetBitsPerPixel(), 24);
  EXPECT_EQ(image.GetColorFromPixel(0, 0), Color(0x13, 0x27, 0xFF));
  EXPECT_EQ(image.GetColorFromPixel(1, 0), Color(0x07, 0x27, 0xFF));
  EXPECT_EQ(image.GetColorFromPixel(2, 0), Color(0x07, 0x03, 0xFF));
  // Entry 0 exactly as stored; scaling would have turned 0x13 into 0x11.
  EXPECT_EQ(image.GetColorFromPixel(3, 0), Color(0x13, 0x27, 0x3B));
}

// A map of 64 entries is the size a HAM8 picture uses, and both values would be modify codes
// there. Without the mode chunk they must stay plain indices, even though they lie past the map's
// end.
TEST(IlbmDecoder, EightPlanesWithoutCamgAreIndexedWhateverTheMap) {
  std::vector<uint32_t> v = {0x7F, 0x81};
  const Bytes file = Iff().Bmhd(2, 1, 8).Cmap(Bytes(64 * 3, 0x40)).Chunk("BODY", Planar(v, 2, 1, 8)).Build();
  QZCImageData image;
  ASSERT_EQ(Decode(file, image), 0);
  ASSERT_EQ(image.GetBitsPerPixel(), 8);
  EXPECT_EQ(image.GetIndexFromPixel(0, 0), 0x7F);
  EXPECT_EQ(image.GetIndexFromPixel(1, 0), 0x81);
}

TEST(IlbmDecoder, ExtraHalfBriteHalvesTheFirstThirtyTwoColours) {
  Bytes map;
  // Green is i * 8, so entry 3 holds 0x18, which scales to 0x11.
  for (unsigned i = 0; i < 32; ++i) map = Cat({map, Rgb(0xF0, i * 0x10 / 2, 0x30)});
  map.resize(64 * 3, 0xEE);  // the map's own upper half is replaced
  std::vector<uint32_t> v = {3, 35, 63};
  const Bytes file = Iff().Bmhd(3, 1, 6).Camg(0x80).Cmap(map).Chunk("BODY", Planar(v, 3, 1, 6)).Build();
  QZCImageData image;
  ASSERT_EQ(Decode(file, image), 0);
  ASSERT_EQ(image.GetBitsPerPixel(), 8);
  EXPECT_EQ(image.GetIndexFromPixel(1, 0), 35);
  const RGBQUAD* table = image.GetColorTable();
  EXPECT_EQ(table[3].rgbRed, 0xFF);
  EXPECT_EQ(table[3].rgbGreen, 0x11);
  // Scaling comes before halving: 0xF0 becomes 0xFF and then 0x7F. Halving first would give 0x78
  // and, once scaled, 0x77.
  EXPECT_EQ(table[35].rgbRed, 0x7F);
  EXPECT_EQ(table[35].rgbGreen, 0x08);
  EXPECT_EQ(table[35].rgbBlue, 0x19);
  EXPECT_EQ(table[63].rgbRed, 0x7F);
  EXPECT_EQ(table[63].rgbReserved, 255);
}

// Plane counts without an indexed depth of their own go into the next one
// up, with as many table entries as the planes can index.
struct PlaneCase {
  unsigned planes;
  // 0 means that the file gets no CAMG chunk at all.
  uint32_t camg;
  int depth;
};

class IlbmPlanes : public ::testing::TestWithParam<PlaneCase> {};

TEST_P(IlbmPlanes, LoadIntoTheNextIndexedDepth) {
  const PlaneCase& c = GetParam();
  // As many entries as the planes can index. The 19 pixels of a row take 4 bytes per plane, 13
  // bits of them padding.
  const unsigned width = 19, height = 3, entries = 1u << c.planes;
  std::vector<uint32_t> v(width * height);
  // The step of 5 has no factor in common with the power of two, so no index comes back until all
  // the others have been used.
  for (unsigned i = 0; i < v.size(); ++i) v[i] = (i * 5) % entries;
  Bytes map;
  for (unsigned i = 0; i < entries; ++i) map = Cat({map, Rgb((i * 7) & 0xF0, (i * 16) & 0xF0, 0x50)});
  Iff iff;
  // Compression 1 means ByteRun1, so the body below has to go through LiteralRuns.
  iff.Bmhd(width, height, c.planes, 1);
  if (c.camg != 0) iff.Camg(c.camg);
  const Bytes file = iff.Cmap(map).Chunk("BODY", ilbmtest::LiteralRuns(Planar(v, width, height, c.planes))).Build();
  QZCImageData image;
  ASSERT_EQ(Decode(file, image), 0);
  ASSERT_EQ(image.GetBitsPerPixel(), c.depth);
  for (unsigned i = 0; i < v.size(); ++i)
    ASSERT_EQ(image.GetIndexFromPixel(static_cast<int>(i % width), static_cast<int>(i / width)), static_cast<int>(v[i])) << i;
  const RGBQUAD* table = image.GetColorTable();
  // Works out the expected table from the map's formula. With 0x80 set, entry 40 is half of entry
  // 8: red 0x30 scales to 0x33 and halves to 0x19. With seven planes, entries 64 to 127 are
  // neither halves nor scaled: entry 70 keeps red 0xE0 and blue 0x50.
  const unsigned halves = c.camg == 0x80 ? 32 : 0;
  for (unsigned i = 0; i < entries; ++i) {
    // Extra Half-Brite maps scale their first 32 entries only.
    const unsigned k = i >= halves && i < 2 * halves ? i - halves : i;
    unsigned red = (k * 7) & 0xF0, green = (k * 16) & 0xF0, blue = 0x50;
    if (halves == 0 || k < 32) red = red / 16 * 17, green = green / 16 * 17, blue = 0x55;
    if (k != i) red >>= 1, green >>= 1, blue >>= 1;
    ASSERT_EQ(table[i].rgbRed, red) << i;
    ASSERT_EQ(table[i].rgbGreen, green) << i;
    ASSERT_EQ(table[i].rgbBlue, blue) << i;
    ASSERT_EQ(table[i].rgbReserved, 255) << i;
  }
}

// The mode is part of the name because six and seven planes each appear twice, and googletest
// refuses duplicate names. Five planes with 0x800 are too few for HAM and load as indices.
INSTANTIATE_TEST_SUITE_P(Counts, IlbmPlanes,
                         ::testing::Values(PlaneCase{2, 0, 4}, PlaneCase{3, 0, 4}, PlaneCase{5, 0, 8},
                                           PlaneCase{6, 0, 8}, PlaneCase{7, 0, 8}, PlaneCase{6, 0x80, 8},
                                           PlaneCase{7, 0x80, 8}, PlaneCase{5, 0x800, 8}),
                         [](const ::testing::TestParamInfo<PlaneCase>& i) {
                           return "planes" + std::to_string(i.param.planes) +
                                  (i.param.camg == 0x80 ? "HalfBrite" : i.param.camg == 0x800 ? "Ham" : "");
                         });

TEST(IlbmDecoder, HamWithMorePlanesUsesTheLowSix) {
  Bytes map = Rgb(0, 0, 0);
  map.resize(48, 0);
  // The low six bits of both values are 0x25: 0xF25 & 0x3F and 0x0A5 & 0x3F.
  std::vector<uint32_t> v = {0xF25, 0x0A5};  // modify red to 5 whatever planes 6..11 hold
  const Bytes file = Iff().Bmhd(2, 1, 12).Camg(0x800).Cmap(map).Chunk("BODY", Planar(v, 2, 1, 12)).Build();
  QZCImageData image;
  ASSERT_EQ(Decode(file, image), 0);
  ASSERT_EQ(image.GetBitsPerPixel(), 24);
  EXPECT_EQ(image.GetColorFromPixel(0, 0), Color(85, 0, 0));
  EXPECT_EQ(image.GetColorFromPixel(1, 0), Color(85, 0, 0));
}

TEST(IlbmDecoder, MaskPlaneIsSkipped) {
  std::vector<uint32_t> v = {1, 2, 3, 0, 3, 2};
  // Planes 0 and 1, then a mask plane of all ones after each row.
  std::vector<uint32_t> withMask(v.size());
  // Bit 2 is the mask's plane, which the header does not count among its two. Taken as colour it
  // would turn index 1 into 5; not stepped over, it would be read as the start of the next row.
  for (size_t i = 0; i < v.size(); ++i) withMask[i] = v[i] | 4u;
  const Bytes file = Iff().Bmhd(3, 2, 2, 0, 1).Chunk("BODY", Planar(withMask, 3, 2, 3)).Build();
  QZCImageData image;
  ASSERT_EQ(Decode(file, image), 0);
  for (size_t i = 0; i < v.size(); ++i)
    EXPECT_EQ(image.GetIndexFromPixel(static_cast<int>(i % 3), static_cast<int>(i / 3)), static_cast<int>(v[i])) << i;
}

// ---------------------------------------------------------------------------
// The "PBM " form.

TEST(IlbmDecoder, PbmRowsArePaddedToEvenLength) {
  // One even and one odd width: 320 needs no padding, while 131 is stored as 132 bytes. The filler
  // 0xEE would show up in the pixels of later rows if the padding were not skipped.
  for (unsigned width : {320u, 131u}) {
    const unsigned height = 3, stride = (width + 1) & ~1u;
    Bytes body(stride * height, 0xEE);
    for (unsigned y = 0; y < height; ++y)
      for (unsigned x = 0; x < width; ++x) body[y * stride + x] = static_cast<unsigned char>(x + y);
    Bytes map;
    for (unsigned i = 0; i < 256; ++i) map = Cat({map, Rgb(i & 0xF0, 0, 0)});
    Progress progress;
    const Bytes file = Iff("PBM ").Bmhd(width, height, 8).Cmap(map).Chunk("BODY", body).Build();
    QZCImageData image;
    ASSERT_EQ(Decode(file, image, &progress), 0);
    ASSERT_EQ(image.GetBitsPerPixel(), 8);
    // The body holds one byte per pixel, so x + y wraps at 256: at x = 319, y = 2 the index is 321
    // - 256 = 65.
    for (unsigned y = 0; y < height; ++y)
      for (unsigned x = 0; x < width; ++x)
        ASSERT_EQ(image.GetIndexFromPixel(static_cast<int>(x), static_cast<int>(y)), static_cast<int>((x + y) & 0xFF))
            << width << ": " << x << "," << y;
    EXPECT_EQ(image.GetColorTable()[0x35].rgbRed, 0x33);
    EXPECT_EQ(image.GetColorTable()[0x35].rgbReserved, 255);
    EXPECT_TRUE(progress.values.empty()) << "the PBM form reports no progress";
  }
}

// The form stores whole bytes, so a header of four planes is refused even though the body has
// enough data.
TEST(IlbmDecoder, PbmOfOtherThanEightPlanesIsRefused) {
  const Bytes file = Iff("PBM ").Bmhd(4, 1, 4).Chunk("BODY", Bytes(4, 0)).Build();
  QZCImageData image;
  EXPECT_EQ(Decode(file, image), QZERR_UNSUPPORTED);
}

// ---------------------------------------------------------------------------
// The chunk walk.

TEST(IlbmDecoder, UnknownChunksAreSkippedWithTheirPad) {
  // ANNO, CMAP and DPPS have odd sizes (3, 9 and 1), so each is followed by a pad byte. Stepping
  // by the size alone would start the next chunk id on that 0 byte.
  std::vector<uint32_t> v = {1, 0};
  const Bytes file = Iff()
                         .Chunk("ANNO", Bytes{'a', 'b', 'c'})
                         .Bmhd(2, 1, 1)
                         .Chunk("CRNG", Bytes(8, 0xFF))
                         .Cmap(Cat({Rgb(0, 0, 0), Rgb(0xF0, 0xF0, 0xF0), Rgb(0x10, 0x10, 0x10)}))
                         .Chunk("DPPS", Bytes(1, 0x42))
                         .Chunk("BODY", Planar(v, 2, 1, 1))
                         .Build();
  QZCImageData image;
  ASSERT_EQ(Decode(file, image), 0);
  EXPECT_EQ(image.GetColorFromPixel(0, 0), 0xFFFFFFFFu);
  EXPECT_EQ(image.GetColorFromPixel(1, 0), 0xFF000000u);
}

TEST(IlbmDecoder, ColourMapsOfThreeAndThreeHundredEntries) {
  std::vector<uint32_t> v = {2, 255};
  Bytes big;
  // Entries from 256 on hold red 0x12, which would load as 0x11. Had they been clamped onto entry
  // 255, the second pixel would show it.
  for (unsigned i = 0; i < 300; ++i) big = Cat({big, Rgb(i < 256 ? i & 0xF0 : 0x12, 0x50, 0x60)});
  const Bytes file = Iff()
                         .Bmhd(2, 1, 8)
                         .Cmap(Cat({Rgb(0, 0, 0), Rgb(0, 0, 0), Rgb(0xA0, 0xB0, 0xC0)}))
                         .Cmap(big)
                         .Cmap(Cat({Rgb(0, 0, 0), Rgb(0, 0, 0), Rgb(0xA0, 0xB0, 0xC0)}))
                         .Chunk("BODY", Planar(v, 2, 1, 8))
                         .Build();
  QZCImageData image;
  ASSERT_EQ(Decode(file, image), 0);
  // The last map's three entries over the 300-entry map's first three.
  EXPECT_EQ(image.GetColorFromPixel(0, 0), Color(0xAA, 0xBB, 0xCC) | 0xFF000000u);
  // Entry 255 still comes from the large map: a later, shorter map overwrites its own entries and
  // clears none of the rest.
  EXPECT_EQ(image.GetColorFromPixel(1, 0), Color(0xFF, 0x55, 0x66) | 0xFF000000u);
}

TEST(IlbmDecoder, NothingAfterTheBodyIsRead) {
  std::vector<uint32_t> v = {1, 0};
  Bytes file = Iff().Bmhd(2, 1, 1).Chunk("BODY", Planar(v, 2, 1, 1)).Chunk("CMAP", Bytes(6, 0xFF)).Build();
  // As a chunk this would claim 0xFFFFFFF0 bytes, so a walk that went on past the body would run
  // off the end of the file.
  file.insert(file.end(), {'J', 'U', 'N', 'K', 0xFF, 0xFF, 0xFF, 0xF0});
  QZCImageData image;
  ASSERT_EQ(Decode(file, image), 0);
  EXPECT_EQ(image.GetColorTable()[1].rgbRed, 0) << "the map after the body is not read";
}

TEST(IlbmDecoder, ByteRun1CrossesRowsAndTreats128AsNothing) {
  // 2 rows of 2 bytes (one plane, 16 pixels): a run of 3 bytes 0xAA across
  // the row boundary, a no-op, then one literal byte; then a run that would
  // pass the end of the picture.
  const Bytes body = {0xFE, 0xAA, 0x80, 0x00, 0x0F, 0x81, 0x00};
  const Bytes file = Iff().Bmhd(16, 2, 1, 1).Chunk("BODY", body).Build();
  QZCImageData image;
  ASSERT_EQ(Decode(file, image), 0);
  EXPECT_EQ(image.GetBits(0, 0)[0], 0xAA);
  EXPECT_EQ(image.GetBits(0, 0)[1], 0xAA);
  EXPECT_EQ(image.GetBits(0, 1)[0], 0xAA);
  EXPECT_EQ(image.GetBits(0, 1)[1], 0x0F);
}

TEST(IlbmDecoder, RowsAreReportedAndCancelFailsEmpty) {
  std::vector<uint32_t> v(8 * 4, 1);
  const Bytes file = Iff().Bmhd(8, 4, 1).Chunk("BODY", Planar(v, 8, 4, 1)).Build();
  Progress progress;
  QZCImageData image;
  ASSERT_EQ(Decode(file, image, &progress), 0);
  // One report per row, with the value y * 100 / 4 + 1 for y from 0 to 3.
  EXPECT_EQ(progress.values, (std::vector<int>{1, 26, 51, 76}));
  Progress cancel(2);
  EXPECT_EQ(Decode(file, image, &cancel), QZERR_CANCELLED);
  // The image still held the picture of the first decode, so being empty here shows that the
  // failure removed it.
  EXPECT_FALSE(image.IsLoaded());
}

// ---------------------------------------------------------------------------
// Refusals.

struct BadCase {
  const char* name;
  Bytes file;
  // The exact code Decode must answer, so a file refused for another reason also fails the test.
  LONG error;
};

// Rows of two bytes each, 80 00 and C0 00: all that a 2 x 2 picture of one plane needs.
Bytes GoodBody() { return Planar(std::vector<uint32_t>{1, 0, 1, 1}, 2, 2, 1); }

std::vector<BadCase> BadCases() {
  // 64 x 64 pixels in 8 planes are 4096 bytes uncompressed. After the cut the chunk still claims
  // all of them, so the file ends before its own sizes say.
  Bytes cut = Iff().Bmhd(64, 64, 8).Chunk("BODY", Bytes(64 * 64, 0)).Build();
  cut.resize(cut.size() - 100);
  // The 4096 bytes become 32 runs of 129 bytes, and half of the file is lost within them.
  Bytes cutRuns = Iff().Bmhd(64, 64, 8, 1).Chunk("BODY", ilbmtest::LiteralRuns(Bytes(64 * 64, 3))).Build();
  cutRuns.resize(cutRuns.size() / 2);
  // The header chunk has 20 bytes of data; the last five are missing.
  Bytes cutHeader = Iff().Bmhd(2, 2, 1).Build();
  cutHeader.resize(cutHeader.size() - 5);
  Bytes notForm = Iff().Bmhd(2, 2, 1).Chunk("BODY", GoodBody()).Build();
  notForm[0] = 'X';
  // ChunkSizeWrapsBackwards: 0xFFFFFFF8 is -8 as a signed 32-bit number, so a skip of that size
  // would lead back to the same chunk header and the walk would never end. BodyShorterThanPicture
  // needs 8 * 64 = 512 bytes and has 100. In LargeFromFewBytes the two body bytes can expand to
  // 128 at most.
  return {
      {"NotForm", notForm, QZERR_BAD_FORM},
      {"FormTypeAcbm", Iff("ACBM").Bmhd(2, 2, 1).Chunk("ABIT", GoodBody()).Build(), QZERR_BAD_FORM},
      {"OnlyFormHeader", Bytes{'F', 'O', 'R', 'M', 0, 0, 0, 4, 'I', 'L'}, QZERR_BAD_FORM},
      {"BodyBeforeHeader", Iff().Chunk("BODY", GoodBody()).Bmhd(2, 2, 1).Build(), QZERR_FORMAT},
      {"HeightZero", Iff().Bmhd(2, 0, 1).Chunk("BODY", Bytes()).Build(), QZERR_FORMAT},
      {"WidthZero", Iff().Bmhd(0, 2, 1).Chunk("BODY", Bytes()).Build(), QZERR_FORMAT},
      {"NoPlanes", Iff().Bmhd(2, 2, 0).Chunk("BODY", Bytes()).Build(), QZERR_UNSUPPORTED},
      {"TwelvePlanesIndexed", Iff().Bmhd(2, 1, 12).Chunk("BODY", Bytes(24, 0)).Build(), QZERR_UNSUPPORTED},
      {"TwelvePlanesHalfBrite", Iff().Bmhd(2, 1, 12).Camg(0x80).Chunk("BODY", Bytes(24, 0)).Build(), QZERR_UNSUPPORTED},
      {"ThirtyTwoPlanes", Iff().Bmhd(2, 1, 32).Chunk("BODY", Bytes(64, 0)).Build(), QZERR_UNSUPPORTED},
      {"FortyEightPlanesHam", Iff().Bmhd(2, 1, 48).Camg(0x800).Chunk("BODY", Bytes(96, 0)).Build(), QZERR_UNSUPPORTED},
      {"NoBody", Iff().Bmhd(2, 2, 1).Build(), QZERR_READ},
      {"HeaderCut", cutHeader, QZERR_READ},
      {"BodyCut", cut, QZERR_READ},
      {"RunsCut", cutRuns, QZERR_READ},
      {"BodyShorterThanPicture", Iff().Bmhd(64, 64, 1).Chunk("BODY", Bytes(100, 0)).Build(), QZERR_READ},
      {"ChunkSizeWrapsBackwards", Iff().Bmhd(2, 2, 1).RawChunk("XXXX", 0xFFFFFFF8u, Bytes(8, 0)).Build(), QZERR_READ},
      {"ChunkSizePastEnd", Iff().Bmhd(2, 2, 1).RawChunk("CMAP", 0x7FFFFFF0u, Bytes(30, 0)).Build(), QZERR_READ},
      // 65535 x 65535 x 24 planes: far more than a picture may hold, from a
      // body of a few bytes.
      {"HugeDeep", Iff().Bmhd(65535, 65535, 24, 1).Chunk("BODY", Bytes{0x81, 0}).Build(), QZERR_NO_MEMORY},
      {"HugeIndexed", Iff().Bmhd(65535, 65535, 8, 1).Chunk("BODY", Bytes{0x81, 0}).Build(), QZERR_NO_MEMORY},
      // A picture that may be made, but not from two bytes: refused before
      // its body buffer is allocated.
      {"LargeFromFewBytes", Iff().Bmhd(30000, 30000, 8, 1).Chunk("BODY", Bytes{0x81, 0}).Build(), QZERR_READ},
  };
}

TEST(IlbmDecoder, DamagedFilesAreRefusedAndLeaveTheImageEmpty) {
  for (const BadCase& c : BadCases()) {
    QZCImageData image;
    // Starts with a picture in place, so that the emptiness checked below comes from the failure
    // and not from a fresh object.
    ASSERT_TRUE(image.Create(3, 3, 8));
    EXPECT_EQ(Decode(c.file, image), c.error) << c.name;
    // The handler of Load deletes the picture as Decode's caller here does.
    QZCImageData loaded;
    ASSERT_TRUE(loaded.Create(3, 3, 8));
    QZCMemoryIStream stream;
    ASSERT_TRUE(stream.Open(c.file.data(), static_cast<long>(c.file.size())));
    QZCDecoderILBM decoder;
    // Decode reports by throwing, which the helper above turns into a code; Load must catch the
    // exception itself, answer false and empty the image.
    EXPECT_FALSE(decoder.Load(&stream, &loaded, nullptr, nullptr)) << c.name;
    EXPECT_FALSE(loaded.IsLoaded()) << c.name;
  }
}

// Every prefix of a small valid file: refused or loaded, never read past.
TEST(IlbmDecoder, EveryCutOfAFileFailsCleanly) {
  std::vector<uint32_t> v(21 * 5);
  // All 64 six-bit values occur, so each of the four HAM actions is used.
  for (size_t i = 0; i < v.size(); ++i) v[i] = static_cast<uint32_t>(i % 64);
  const Bytes body = ilbmtest::LiteralRuns(Planar(v, 21, 5, 6));
  const Bytes file = Iff().Bmhd(21, 5, 6, 1).Camg(0x800).Cmap(Bytes(48, 0x70)).Chunk("BODY", body).Build();
  // The pad byte after an odd body is not needed.
  const size_t needed = file.size() - (body.size() & 1);
  for (size_t n = 0; n < needed; ++n) {
    const Bytes cut(file.begin(), file.begin() + static_cast<long>(n));
    QZCImageData image;
    // An answer of -1, for a stream that does not open, counts as a failure as well, which covers
    // the empty prefix.
    EXPECT_NE(Decode(cut, image), 0) << n;
  }
  QZCImageData image;
  // The whole file loads, so the failures above are due to the cuts alone.
  EXPECT_EQ(Decode(file, image), 0);
}

// ---------------------------------------------------------------------------
// Detection and the load road.

TEST(IlbmDecoder, SignatureIsForm) {
  QZCDecoderILBM decoder;
  EXPECT_EQ(decoder.GetFileType(nullptr), -1);
  const Bytes form = {'F', 'O', 'R', 'M', 0, 0, 0, 0, 'X', 'Y', 'Z', 'W'};
  const Bytes other = {'F', 'O', 'R', 'N', 0, 0, 0, 0};
  // One byte fewer than the signature: the answer must be -1, as for a wrong one.
  const Bytes shortData = {'F', 'O', 'R'};
  QZCMemoryIStream a, b, c;
  ASSERT_TRUE(a.Open(form.data(), static_cast<long>(form.size())));
  ASSERT_TRUE(b.Open(other.data(), static_cast<long>(other.size())));
  ASSERT_TRUE(c.Open(shortData.data(), static_cast<long>(shortData.size())));
  EXPECT_EQ(decoder.GetFileType(&a), QZFT_ILBM) << "the form type is not looked at";
  EXPECT_EQ(decoder.GetFileType(&b), -1);
  EXPECT_EQ(decoder.GetFileType(&c), -1);
  EXPECT_STREQ(decoder.GetName(), "ILBM");
  EXPECT_STREQ(decoder.GetDescription(), "Interleaved Bitmap");
  EXPECT_STREQ(decoder.GetExtension(), "iff,lbm");
  EXPECT_EQ(decoder.GetType(), QZCT_DECODER);
}

TEST(IlbmDecoder, ImageObjectLoadsItFromMemory) {
  std::vector<uint32_t> v = {1, 0, 0, 1};
  const Bytes file = Iff().Bmhd(2, 2, 1).Cmap(Cat({Rgb(0, 0, 0), Rgb(0xF0, 0, 0)})).Chunk("BODY", Planar(v, 2, 2, 1)).Build();
  QZCImageObject object;
  ASSERT_TRUE(object.Load(file.data(), static_cast<long>(file.size())));
  EXPECT_EQ(object.GetObjectData().GetWidth(), 2);
  // Index 1 selects F0 00 00, scaled to red 0xFF in the low byte, with the entry's 255 in the top
  // byte.
  EXPECT_EQ(object.GetObjectData().GetColorFromPixel(0, 0), 0xFF0000FFu);
}

}  // namespace
