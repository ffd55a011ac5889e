// The Paint Shop Pro decoder on files written here by a small writer of the
// format's block layout: every depth with each channel compression, the
// layout's rules one by one, and damaged files that must be refused cleanly.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "QZCImageObject.h"
#include "RecordingProgress.h"
#include "TestCodecs.h"
#include "psp_TestFiles.h"

namespace {

using psptest::Bytes;
using psptest::Decode;
using psptest::Recipe;
using psptest::Write;

using Progress = pxvtest::RecordingProgress;

// A picture of width x height in `channels` planes, value of (x, y) in
// plane c; the patterns have runs and noise, for every compression.
unsigned char Sample(long x, long y, size_t c) {
  // x / 3 makes runs of three, the XOR breaks some of them, and c * 85 sets the planes apart.
  // Sample(4, 4, 1) is 29 + 28 + 85 = 142, and as 4 x 4 has the bit 0x10, the result is 142 ^ 16 =
  // 158. ExpectPicture computes the same formula again, so a change here reaches both sides.
  return static_cast<unsigned char>(((x / 3) * 29 + y * 7 + c * 85) ^ ((x * y) & 0x10));
}

// The planes are kept uncompressed; Write() packs them by s.compression. A test may therefore
// change a size, a plane or the method afterwards and get a file whose parts disagree.
Recipe TrueColour(long width, long height, unsigned depth, unsigned compression) {
  Recipe s;
  s.width = width;
  s.height = height;
  s.depth = depth;
  s.compression = compression;
  // The fourth plane of a 32-bit picture is its alpha.
  const size_t planes = depth == 32 ? 4 : 3;
  for (size_t c = 0; c < planes; ++c) {
    Bytes ch;
    for (long y = 0; y < height; ++y)
      for (long x = 0; x < width; ++x) ch.push_back(Sample(x, y, c));
    s.channels.push_back(ch);
  }
  return s;
}

// An indexed picture: rows of packed indices, padded to 4 bytes as writers
// pad rows of 1 and 4 bits; a palette of as many entries as the depth has.
Recipe Indexed(long width, long height, unsigned depth, unsigned compression) {
  Recipe s;
  s.width = width;
  s.height = height;
  s.depth = depth;
  s.compression = compression;
  // Bits are rounded up to bytes, then to 4 bytes: 13 pixels of 4 bits are 52 bits, 7 bytes, a row
  // of 8. Rows of 8-bit indices stay unpadded, so 33 pixels take 33 bytes.
  const long packed = (width * depth + 7) / 8;
  const long row = depth == 8 ? width : (packed + 3) / 4 * 4;
  Bytes ch(static_cast<size_t>(row * height), 0);
  const unsigned entries = 1u << depth;
  for (long y = 0; y < height; ++y)
    for (long x = 0; x < width; ++x) {
      const unsigned v = static_cast<unsigned>((x + 3 * y) % entries);
      const long bit = x * depth;
      // The leftmost pixel takes the highest bits. At 4 bits, x = 1 starts at bit 4 and is shifted
      // by 8 - 4 - 4 = 0, the low half of byte 0. The OR relies on the channel starting as zeros
      // and on v being below the number of entries.
      ch[static_cast<size_t>(y * row + bit / 8)] |= static_cast<unsigned char>(v << (8 - depth - bit % 8));
    }
  s.channels.push_back(ch);
  for (unsigned i = 0; i < entries; ++i) {
    // Blue and red wrap at 256. Entry 100 has blue 300 - 256 = 44, green 155 and red 701 - 512 =
    // 189.
    s.palette.push_back(static_cast<unsigned char>(i * 3));       // blue
    s.palette.push_back(static_cast<unsigned char>(255 - i));     // green
    s.palette.push_back(static_cast<unsigned char>(i * 7 + 1));   // red
    s.palette.push_back(0);
  }
  return s;
}

// The expected values come from the formulas of Sample and Indexed, not from the recipe's bytes.
// It suits only recipes whose planes and palette were left as built.
void ExpectPicture(QZCImageData& image, const Recipe& s) {
  ASSERT_EQ(image.GetWidth(), s.width);
  ASSERT_EQ(image.GetHeight(), s.height);
  ASSERT_EQ(image.GetBitsPerPixel(), static_cast<int>(s.depth));
  if (s.depth >= 24) {
    for (long y = 0; y < s.height; ++y)
      for (long x = 0; x < s.width; ++x) {
        const DWORD c = image.GetColorFromPixel(static_cast<int>(x), static_cast<int>(y));
        // A 24-bit picture must give zero in the top byte, as the whole value is compared.
        const DWORD alpha = s.depth == 32 ? DWORD{Sample(x, y, 3)} << 24 : 0;
        // Each sample is widened to DWORD first; shifted as a plain int, an alpha of 128 or more
        // would run into the sign bit.
        ASSERT_EQ(c, DWORD{Sample(x, y, 0)} | (DWORD{Sample(x, y, 1)} << 8) | (DWORD{Sample(x, y, 2)} << 16) | alpha)
            << x << "," << y;
      }
    return;
  }
  const unsigned entries = 1u << s.depth;
  for (long y = 0; y < s.height; ++y)
    for (long x = 0; x < s.width; ++x)
      ASSERT_EQ(image.GetIndexFromPixel(static_cast<int>(x), static_cast<int>(y)), static_cast<int>((x + 3 * y) % entries))
          << x << "," << y;
  for (unsigned i = 0; i < entries; ++i) {
    const DWORD c = image.GetColorFromIndex(static_cast<int>(i));
    // Only blue and red need the remainder, since 255 - i stays within a byte. The top byte is
    // masked off and so is not compared. Entry 100 must read 0x2C9BBD.
    ASSERT_EQ(c & 0xFFFFFF, (i * 7 + 1) % 256 | ((255 - i) << 8) | ((i * 3 % 256) << 16)) << "entry " << i;
  }
}

struct Layout {
  const char* name;
  unsigned depth;
  unsigned compression;
  long width, height;
};

class PspLayouts : public ::testing::TestWithParam<Layout> {};

TEST_P(PspLayouts, LoadAsWritten) {
  const Layout& l = GetParam();
  // The depth alone decides the kind of file: planes of colour from 24 bits up, packed indices
  // with a palette below.
  const Recipe s = l.depth >= 24 ? TrueColour(l.width, l.height, l.depth, l.compression)
                               : Indexed(l.width, l.height, l.depth, l.compression);
  QZCImageData image;
  ASSERT_EQ(Decode(Write(s), image), 0);
  ExpectPicture(image, s);
}

// The widths leave rows that do not end evenly: 45 pixels of 1 bit use 6 bytes with three bits
// spare, then two bytes of padding. A decoder that mixes up packed and padded row lengths slants
// the picture from the second row on.
INSTANTIATE_TEST_SUITE_P(
    Depths, PspLayouts,
    ::testing::Values(Layout{"rgb24raw", 24, psptest::kRaw, 37, 11}, Layout{"rgb24rle", 24, psptest::kRLE, 37, 11},
                      Layout{"rgb24zlib", 24, psptest::kZlib, 37, 11}, Layout{"rgba32raw", 32, psptest::kRaw, 9, 4},
                      Layout{"rgba32rle", 32, psptest::kRLE, 9, 4}, Layout{"rgba32zlib", 32, psptest::kZlib, 9, 4},
                      Layout{"index8raw", 8, psptest::kRaw, 33, 9}, Layout{"index8rle", 8, psptest::kRLE, 33, 9},
                      Layout{"index8zlib", 8, psptest::kZlib, 33, 9}, Layout{"index4raw", 4, psptest::kRaw, 13, 6},
                      Layout{"index4rle", 4, psptest::kRLE, 13, 6}, Layout{"index4zlib", 4, psptest::kZlib, 13, 6},
                      Layout{"index1raw", 1, psptest::kRaw, 45, 7}, Layout{"index1rle", 1, psptest::kRLE, 45, 7},
                      Layout{"index1zlib", 1, psptest::kZlib, 45, 7}),
    [](const ::testing::TestParamInfo<Layout>& i) { return std::string(i.param.name); });

TEST(PspDecoder, PaletteEntriesAreStoredBlueGreenRed) {
  Recipe s = Indexed(4, 2, 8, psptest::kRaw);
  // One entry only, so the palette count becomes 1. Blue 0x10, green 0x20 and red 0x30 must read
  // as 0x102030, with red in the low byte; the fourth byte is masked out of the comparison.
  s.palette.assign({0x10, 0x20, 0x30, 0x99});
  QZCImageData image;
  ASSERT_EQ(Decode(Write(s), image), 0);
  EXPECT_EQ(image.GetColorFromIndex(0) & 0xFFFFFF, 0x102030u);
  // Entries the palette does not name keep the grey of a new picture.
  EXPECT_EQ(image.GetColorFromIndex(200) & 0xFFFFFF, 0xC8C8C8u);
}

TEST(PspDecoder, ChannelsAreRedGreenBlueInFileOrder) {
  Recipe s = TrueColour(2, 1, 24, psptest::kRLE);
  // One array per channel, two pixels each. The second pixel collects 1, 2 and 3 from the three
  // channels, which gives 0x030201.
  s.channels = {Bytes{0xFF, 0x01}, Bytes{0x00, 0x02}, Bytes{0x00, 0x03}};
  QZCImageData image;
  ASSERT_EQ(Decode(Write(s), image), 0);
  EXPECT_EQ(image.GetColorFromPixel(0, 0), 0x0000FFu);
  EXPECT_EQ(image.GetColorFromPixel(1, 0), 0x030201u);
}

TEST(PspDecoder, SizeComesFromTheSavedRectangle) {
  Recipe s = TrueColour(10, 5, 24, psptest::kZlib);
  // The attributes claim 640 x 480, but the rectangle runs from -16 to -6 across and from 3 to 8
  // down. The width must come from the difference of the edges, with negative edges read as
  // signed.
  s.attrWidth = 640;
  s.attrHeight = 480;
  s.left = -16;
  s.top = 3;
  QZCImageData image;
  ASSERT_EQ(Decode(Write(s), image), 0);
  EXPECT_EQ(image.GetWidth(), 10);
  EXPECT_EQ(image.GetHeight(), 5);
}

TEST(PspDecoder, ResolutionBecomesPixelsPerMetre) {
  struct Case {
    double resolution;
    unsigned metric;
    LONG expected;
  };
  // Metric 1 counts per inch: 72 / 0.0254 = 2834.6 gives 2835 and 200 / 0.0254 = 7874.02 gives
  // 7874, so the result is rounded to nearest. Metric 2 counts per centimetre, 28.35 x 100. Any
  // other metric leaves the resolution at 0.
  for (const Case& c : {Case{72.0, 1, 2835}, Case{28.35, 2, 2835}, Case{200.0, 1, 7874}, Case{300.0, 0, 0},
                        Case{300.0, 7, 0}}) {
    Recipe s = TrueColour(2, 2, 24, psptest::kRaw);
    s.resolution = c.resolution;
    s.metric = c.metric;
    QZCImageData image;
    ASSERT_EQ(Decode(Write(s), image), 0) << c.resolution;
    EXPECT_EQ(image.GetBitmapInfoHeader()->biXPelsPerMeter, c.expected) << c.resolution << " " << c.metric;
    EXPECT_EQ(image.GetBitmapInfoHeader()->biYPelsPerMeter, c.expected) << c.resolution << " " << c.metric;
  }
}

TEST(PspDecoder, BlocksBeforeTheLayerBankAreSkipped) {
  Recipe s = TrueColour(5, 3, 24, psptest::kRaw);
  s.blocksBeforeBank = true;
  // With no extra bytes and an empty name the layer chunk is 121 bytes long, against 133 by
  // default. The channels are found only if the chunk's own length is followed.
  s.extraInfo = 0;  // as version 4 writes the layer chunk
  s.name = "";
  QZCImageData image;
  ASSERT_EQ(Decode(Write(s), image), 0);
  ExpectPicture(image, s);
}

TEST(PspDecoder, UncompressedBytesBeyondThePictureAreDropped) {
  // Real files give the whole layer's size as every channel's unpacked
  // length, and a raw channel may carry more than the picture needs.
  Recipe s = TrueColour(6, 2, 24, psptest::kRaw);
  // Each channel now holds 52 bytes and states 36 as its unpacked length, while the picture needs
  // 12. Neither number may be taken for the size of the plane.
  for (Bytes& c : s.channels) c.resize(c.size() + 40, 0xEE);
  s.unpackedLength.assign(3, 6 * 2 * 3);
  QZCImageData image;
  ASSERT_EQ(Decode(Write(s), image), 0);
  // The last pixel of the last row: 29 + 7 = 36 in red, and not the filler 0xEE.
  EXPECT_EQ(image.GetColorFromPixel(5, 1) & 0xFF, Sample(5, 1, 0));
}

TEST(PspDecoder, RowsAreReportedAndCancelFailsEmpty) {
  const Bytes file = Write(TrueColour(3, 4, 24, psptest::kZlib));
  Progress progress;
  QZCImageData image;
  ASSERT_EQ(Decode(file, image, &progress), 0);
  // One report for each of the four rows, however many channels there are.
  EXPECT_EQ(progress.values, (std::vector<int>{1, 26, 51, 76}));
  // The third report cancels. The image still holds the picture of the first call, so it must be
  // emptied; on this road the helper Decode does that when it catches the exception.
  Progress cancel(3);
  EXPECT_EQ(Decode(file, image, &cancel), QZERR_CANCELLED);
  EXPECT_FALSE(image.IsLoaded());
}

// ---------------------------------------------------------------------------
// Refusals.

Bytes WithBlockLength(Bytes file, size_t headerAt, uint32_t length) {
  // A block header is a 4-byte marker, a 2-byte id and a 4-byte length with the low byte first,
  // hence the offset 6. The file is taken by value, so the caller's good copy can be used again.
  for (int k = 0; k < 4; ++k) file[headerAt + 6 + k] = static_cast<unsigned char>(length >> (8 * k));
  return file;
}

struct BadCase {
  std::string name;
  Bytes file;
  LONG error;
};

// Each case starts from a file that loads and spoils one thing, so the expected error belongs to
// that one rule.
std::vector<BadCase> BadCases() {
  std::vector<BadCase> cases;
  // The recipe is written at once; changing it after this call has no effect on the case.
  auto Add = [&cases](const std::string& name, const Recipe& s, LONG error) { cases.push_back({name, Write(s), error}); };

  Recipe twoLayers = TrueColour(4, 4, 24, psptest::kRaw);
  twoLayers.layers = 2;
  Add("TwoLayers", twoLayers, QZERR_UNSUPPORTED);
  Recipe heightZero = Indexed(8, 1, 4, psptest::kRaw);
  heightZero.height = 0;
  // The channel is emptied as well, so the file agrees with itself and the zero height alone is at
  // fault.
  heightZero.channels[0].clear();
  Add("HeightZeroAtFourBits", heightZero, QZERR_CREATE);
  Recipe widthNegative = TrueColour(4, 4, 24, psptest::kRaw);
  // The right edge becomes 10 - 6 = 4, left of the left edge.
  widthNegative.left = 10;
  widthNegative.width = -6;
  Add("WidthNegative", widthNegative, QZERR_CREATE);
  Recipe huge = TrueColour(4, 4, 24, psptest::kZlib);
  // The channels still hold 16 bytes each. The error must be the one for creating the picture,
  // which shows that the size is refused before the channels are found too short.
  huge.width = 0x7FFFFFFF;
  huge.height = 0x7FFFFFFF;
  Add("HugeRectangle", huge, QZERR_CREATE);
  Recipe shortRaw = TrueColour(8, 8, 24, psptest::kRaw);
  // 40 bytes where 64 are needed, in the second channel, so the failure comes after one channel
  // has been read well.
  shortRaw.channels[1].resize(40);
  Add("ShortRawChannel", shortRaw, QZERR_READ);
  Recipe shortZlib = TrueColour(8, 8, 24, psptest::kZlib);
  // The zlib stream itself is complete and valid but yields 63 bytes, one less than the picture
  // needs.
  shortZlib.channels[2].resize(63);
  Add("ShortZlibChannel", shortZlib, QZERR_DECOMPRESS);
  Recipe shortRle = Indexed(8, 8, 8, psptest::kRLE);
  shortRle.channels[0].resize(20);
  Add("ShortRunLengthChannel", shortRle, QZERR_DECOMPRESS);
  Recipe shortRows = Indexed(30, 8, 1, psptest::kRaw);
  shortRows.channels[0].resize(3 * 8);  // rows of 4 bytes hold 32 pixels: 3 is too few
  Add("RowsShorterThanThePicture", shortRows, QZERR_READ);
  Recipe palette = Indexed(4, 4, 8, psptest::kRaw);
  // Four bytes per entry make 0x100000004, which is 4 in 32 bits. The count has to be checked
  // before it is multiplied.
  palette.paletteCount = 0x40000001;
  Add("PaletteCountWraps", palette, QZERR_BAD_BLOCK);
  Recipe bigPalette = Indexed(4, 4, 8, psptest::kRaw);
  // One entry more than 8 bits can index.
  bigPalette.palette.resize(257 * 4, 0);
  Add("PaletteOf257", bigPalette, QZERR_BAD_BLOCK);
  Recipe nan = TrueColour(2, 2, 24, psptest::kRaw);
  // NaN answers false to every ordered comparison, so a check written as "too large" would let it
  // through.
  nan.resolution = std::numeric_limits<double>::quiet_NaN();
  Add("ResolutionNaN", nan, QZERR_BAD_BLOCK);
  Recipe inf = TrueColour(2, 2, 24, psptest::kRaw);
  inf.resolution = std::numeric_limits<double>::infinity();
  // Sends the infinity through the centimetre conversion, where the NaN above takes the inch one.
  inf.metric = 2;
  Add("ResolutionInfinite", inf, QZERR_BAD_BLOCK);
  Recipe big = TrueColour(2, 2, 24, psptest::kRaw);
  // Finite, but far beyond what a LONG can hold after conversion.
  big.resolution = 1e300;
  Add("ResolutionTooLarge", big, QZERR_BAD_BLOCK);
  Recipe depth16 = TrueColour(2, 2, 24, psptest::kRaw);
  depth16.depth = 16;
  Add("Depth16", depth16, QZERR_UNSUPPORTED);
  Recipe method3 = TrueColour(2, 2, 24, psptest::kRaw);
  // The channel writer leaves the bytes uncompressed for a method it does not know, so only the
  // method number is wrong.
  method3.compression = 3;
  Add("CompressionThree", method3, QZERR_UNSUPPORTED);
  Recipe shortAttributes = TrueColour(2, 2, 24, psptest::kRaw);
  // Cuts off the layer count and the last field. The block's length matches the shortened data, so
  // only the minimum of 46 is broken.
  shortAttributes.attributesLength = 40;
  Add("AttributesShorterThan46", shortAttributes, QZERR_BAD_BLOCK);
  Recipe damaged = TrueColour(16, 16, 24, psptest::kZlib);
  Bytes file = Write(damaged);
  // The first channel's zlib data start after the header, the attributes,
  // the bank and layer headers and chunks, and the channel's own header.
  const size_t firstData = 36 + 10 + 46 + 10 + 10 + (121 + 7 + 5) + 8 + 10 + 16;
  // Bytes 5 and 6 lie behind the two-byte zlib header, so the stream still opens as zlib and the
  // damage is met while expanding.
  file[firstData + 5] ^= 0x5A;
  file[firstData + 6] ^= 0xA5;
  cases.push_back({"DamagedZlib", file, QZERR_DECOMPRESS});

  const Bytes good = Write(TrueColour(4, 4, 24, psptest::kRaw));
  const size_t block0 = 36, block1 = 36 + 10 + 46;
  // 0xFFFFFFF6 is -10 in 32 bits. Added to the end of the 10-byte header it leads back to the
  // block's own start, and a reader that skipped by it would never move on.
  cases.push_back({"BlockLengthWrapsBackwards", WithBlockLength(good, block1, 0xFFFFFFF6u), QZERR_BAD_BLOCK});
  // Positive even as a signed number, but added to the data's position, 102, it passes the largest
  // 32-bit signed value.
  cases.push_back({"BlockLengthPastTheEnd", WithBlockLength(good, block1, 0x7FFFFFF0u), QZERR_BAD_BLOCK});
  Bytes noMarker = good;
  noMarker[block0] = 'X';
  cases.push_back({"NoMarker", noMarker, QZERR_BAD_BLOCK});
  Bytes notAttributes = good;
  // The id's low byte; 2 is the id of a palette block.
  notAttributes[block0 + 4] = 2;
  cases.push_back({"FirstBlockNotAttributes", notAttributes, QZERR_BAD_BLOCK});
  Bytes notLayer = good;
  // The first block inside the bank turns from a layer (4) into a channel (5).
  notLayer[block1 + 10 + 4] = 5;
  cases.push_back({"BankWithoutLayer", notLayer, QZERR_BAD_BLOCK});
  Bytes noBank = good;
  // The file ends right after the attributes, so the next block header cannot be read; hence a
  // read error and not a bad block.
  noBank.resize(block1);
  cases.push_back({"NoLayerBank", noBank, QZERR_READ});
  return cases;
}

TEST(PspDecoder, DamagedFilesAreRefusedAndLeaveTheImageEmpty) {
  for (const BadCase& c : BadCases()) {
    QZCImageData image;
    // The first road checks the exact error. The second goes through Load, which answers only true
    // or false.
    EXPECT_EQ(Decode(c.file, image), c.error) << c.name;
    QZCImageData loaded;
    // The image holds a picture beforehand, so finding it empty afterwards proves that Load
    // removed it.
    ASSERT_TRUE(loaded.Create(3, 3, 24));
    QZCMemoryIStream stream;
    ASSERT_TRUE(stream.Open(c.file.data(), static_cast<long>(c.file.size())));
    QZCDecoderPSP decoder;
    EXPECT_FALSE(decoder.Load(&stream, &loaded, nullptr, nullptr)) << c.name;
    EXPECT_FALSE(loaded.IsLoaded()) << c.name;
  }
}

TEST(PspDecoder, EveryCutOfAFileFails) {
  Recipe s = Indexed(9, 5, 8, psptest::kZlib);
  const Bytes file = Write(s);
  // Everything up to the end of the layer's one channel is needed.
  const size_t needed = file.size() - (10 + 30);
  for (size_t n = 0; n < needed; ++n) {
    QZCImageData image;
    EXPECT_NE(Decode(Bytes(file.begin(), file.begin() + static_cast<long>(n)), image), 0) << n;
  }
  QZCImageData image;
  // Cutting exactly there must still load, which shows that the limit of the loop above is not set
  // too low.
  EXPECT_EQ(Decode(Bytes(file.begin(), file.begin() + static_cast<long>(needed)), image), 0);
}

// ---------------------------------------------------------------------------
// Detection and the load road.

TEST(PspDecoder, SignatureNeedsAVersionAboveThree) {
  Recipe s = TrueColour(2, 2, 24, psptest::kRaw);
  // The files are complete apart from the version number, so only that number can turn them down.
  for (unsigned major : {1u, 3u}) {
    s.major = major;
    EXPECT_EQ(psptest::FileType(Write(s)), -1) << major;
  }
  for (unsigned major : {4u, 5u, 8u, 20u}) {
    s.major = major;
    EXPECT_EQ(psptest::FileType(Write(s)), QZFT_PSP) << major;
  }
  Bytes wrong = Write(s);
  // The signature text takes 27 bytes and is filled with zeros to 32. This is the last of those
  // zeros, and the version is still 20, so the padding counts as part of the signature.
  wrong[31] = 1;
  EXPECT_EQ(psptest::FileType(wrong), -1);
  EXPECT_EQ(psptest::FileType(Bytes(wrong.begin(), wrong.begin() + 35)), -1);
  QZCDecoderPSP decoder;
  EXPECT_EQ(decoder.GetFileType(nullptr), -1);
  EXPECT_STREQ(decoder.GetName(), "PSP");
  EXPECT_STREQ(decoder.GetDescription(), "Paint Shop Pro Image");
  EXPECT_STREQ(decoder.GetExtension(), "psp");
  EXPECT_EQ(decoder.GetType(), QZCT_DECODER);
}

TEST(PspDecoder, ImageObjectLoadsItFromMemory) {
  const Recipe s = TrueColour(7, 3, 24, psptest::kZlib);
  const Bytes file = Write(s);
  QZCImageObject object;
  // No type is named, so the image object must recognise the bytes by itself before this decoder
  // gets them.
  ASSERT_TRUE(object.Load(file.data(), static_cast<long>(file.size())));
  ExpectPicture(object.GetObjectData(), s);
}

// A memory block is expanded where it lies; a stream of the application's
// own, which hands its bytes out in small pieces, gives the same picture.
TEST(PspDecoder, AStreamThatAnswersInPiecesGivesTheSamePicture) {
  for (unsigned compression : {psptest::kRaw, psptest::kRLE, psptest::kZlib}) {
    const Recipe s = TrueColour(23, 9, 32, compression);
    pxvtest::io::AppIStream stream(Write(s));
    // Seven bytes are fewer than a block header's ten, so even a header has to be put together
    // from several answers.
    stream.chunk = 7;
    QZCImageData image;
    // Calls the decoder itself and not the helper, so a failure would arrive here as an exception.
    ASSERT_NO_THROW(QZCDecoderPSP::Decode(stream, image, nullptr)) << compression;
    ExpectPicture(image, s);
  }
}

}  // namespace
