// The PCX decoder on files built here: the signature test, the line reader,
// each layout with its palette rule, resolution, progress, and headers and
// data that are broken or cut short.
#include <gtest/gtest.h>

#include <string>

#include "RecordingProgress.h"
#include "CorpusTable.h"
#include "QZCImageObject.h"
#include "pcx_TestSupport.h"

namespace {

using pxvtest::pcx::Build;
using pxvtest::pcx::Bytes;
using pxvtest::pcx::Decode;
using pxvtest::pcx::Fields;

// The header stores inclusive limits, so with both minima at 0 a width of 4 becomes xmax 3 and a
// width of 0 becomes xmax -1, which the tests of broken headers rely on. The fields not set here
// keep their defaults: version 5, run-length encoding, palette information 1.
Fields Layout(int planes, int bits, int width, int height, int bytesPerLine) {
  Fields f;
  f.planes = planes;
  f.bitsPerPlane = bits;
  f.xmax = width - 1;
  f.ymax = height - 1;
  f.bytesPerLine = bytesPerLine;
  return f;
}

// Opens the bytes as a stream and asks only the signature test. A failed open gives -2, so it
// can't pass for the -1 of a refused signature.
LONG FileType(const Bytes& bytes) {
  QZCMemoryIStream stream;
  if (!bytes.empty() && !stream.Open(bytes.data(), static_cast<long>(bytes.size()))) return -2;
  QZCDecoderPCX decoder;
  return decoder.GetFileType(&stream);
}

// ---------------------------------------------------------------------------
// Signature.

struct SignatureCase {
  // At least two bytes, also in the case of a head that is too short: the failure message reads
  // both.
  Bytes head;
  LONG expected;
};

TEST(PcxSignature, VersionsAndEncodings) {
  const std::vector<SignatureCase> cases = {
      {{0x0A, 0, 0}, QZFT_PCX},  {{0x0A, 2, 1}, QZFT_PCX}, {{0x0A, 3, 0}, QZFT_PCX},
      {{0x0A, 4, 1}, QZFT_PCX},  {{0x0A, 5, 1}, QZFT_PCX}, {{0x0A, 5, 0}, QZFT_PCX},
      {{0x0A, 1, 1}, -1},        // version 1 does not exist
      {{0x0A, 6, 1}, -1},        {{0x0A, 5, 2}, -1},      // encoding 2
      {{0x0B, 5, 1}, -1},        // another manufacturer byte
      {{0x0A, 5}, -1},           // fewer than 3 bytes
  };
  for (const SignatureCase& c : cases) {
    EXPECT_EQ(FileType(c.head), c.expected) << int(c.head[0]) << " " << int(c.head[1]);
  }
  QZCDecoderPCX decoder;
  // No stream at all is an answer of -1 like any other refusal, not a crash.
  EXPECT_EQ(decoder.GetFileType(nullptr), -1);
}

// ---------------------------------------------------------------------------
// The line reader.

struct LineCase {
  const char* what;
  Bytes stream;
  // The length of the line asked for. It must equal the size of expected, because the output
  // buffer is made that large.
  long count;
  // 1 for run-length data, 0 for raw bytes.
  long encoding;
  Bytes expected;
};

// A byte with its two top bits set carries a count in the low six, and the byte after it is the
// value: 0xC3 0x41 is three times 0x41. In the third case 0xC1 announces one byte, so 0xC5 is
// taken as a value and not as a count, and 0x07 then stands for itself.
TEST(PcxReadLine, DecodesAsTheTableSays) {
  const std::vector<LineCase> cases = {
      {"a count byte and its value", {0xC3, 0x41}, 3, 1, {0x41, 0x41, 0x41}},
      {"a plain byte stands for itself", {0x41}, 1, 1, {0x41}},
      {"a byte of 0xC0 or more needs a count", {0xC1, 0xC5, 0x07}, 2, 1, {0xC5, 0x07}},
      {"count 0 repeats to the end of the line", {0x01, 0xC0, 0x09, 0x05}, 5, 1, {1, 9, 9, 9, 9}},
      {"a run longer than the line ends with it", {0xC5, 0x02, 0x03}, 3, 1, {2, 2, 2}},
      {"data that ends early gives 0", {0xC2, 0x08}, 4, 1, {8, 8, 0, 0}},
      {"a count byte at the end has value 0", {0x04, 0xC3}, 3, 1, {4, 0, 0}},
      {"raw lines are read as they stand", {0xC3, 0x41, 0x42}, 3, 0, {0xC3, 0x41, 0x42}},
  };
  for (const LineCase& c : cases) {
    QZCMemoryIStream stream;
    ASSERT_TRUE(stream.Open(c.stream.data(), static_cast<long>(c.stream.size())));
    // Filled with 0xEE, so that a byte the reader leaves untouched differs from the zeros expected
    // where the data ends early.
    Bytes out(c.expected.size(), 0xEE);
    // Run-length lines answer the full count even when the stream ran out and the rest was filled
    // with zeros.
    EXPECT_EQ(QZCDecoderPCX::ReadLine(&stream, out.data(), c.count, c.encoding), c.count) << c.what;
    EXPECT_EQ(out, c.expected) << c.what;
  }
}

// Unlike a run-length line, a raw line answers how many bytes the stream gave, here 2 of 4. The
// caller's buffer is still filled to its end.
TEST(PcxReadLine, RawShortReadAnswersTheStreamAndZeroesTheRest) {
  const Bytes data = {7, 8};
  QZCMemoryIStream stream;
  ASSERT_TRUE(stream.Open(data.data(), 2));
  Bytes out(4, 0xEE);
  EXPECT_EQ(QZCDecoderPCX::ReadLine(&stream, out.data(), 4, 0), 2);
  EXPECT_EQ(out, (Bytes{7, 8, 0, 0}));
}

// A negative count is refused in the same way as a missing stream or buffer.
TEST(PcxReadLine, NullArgumentsAnswerMinusOne) {
  const Bytes data = {1};
  QZCMemoryIStream stream;
  ASSERT_TRUE(stream.Open(data.data(), 1));
  BYTE out[1];
  EXPECT_EQ(QZCDecoderPCX::ReadLine(nullptr, out, 1, 1), -1);
  EXPECT_EQ(QZCDecoderPCX::ReadLine(&stream, nullptr, 1, 1), -1);
  EXPECT_EQ(QZCDecoderPCX::ReadLine(&stream, out, -1, 1), -1);
}

// ---------------------------------------------------------------------------
// Layouts.

TEST(PcxLayouts, SixteenColoursTakeOneIndexBitFromEachPlane) {
  Fields f = Layout(4, 1, 4, 1, 2);
  // Each channel follows its own rule, so an exchange of channels shows: entry 2 is 0x200D06, red
  // 0x20, green 13, blue 6.
  for (uint32_t i = 0; i < 16; ++i) f.palette16.push_back(0x100000u * i + 0x0100u * (15 - i) + 3 * i);
  // Pixels 0..3 get indices 0b0001, 0b0010, 0b0100, 0b1111: plane p has
  // bit p of each. Raw lines of 2 bytes per plane.
  const Bytes planes = {0x90, 0x00, 0x50, 0x00, 0x30, 0x00, 0x10, 0x00};
  f.encoding = 0;
  QZCImageData image;
  ASSERT_EQ(Decode(Build(f, planes), image), 0);
  ASSERT_EQ(image.GetBitsPerPixel(), 4);
  // Plane 0 starts with 0x90, bits 1001, and gives bit 0 of the index to pixels 0 and 3. Plane 3
  // starts with 0x10, bits 0001, so only pixel 3 gets bit 3, and with the bits of the other planes
  // its index is 15.
  EXPECT_EQ(image.GetIndexFromPixel(0, 0), 1);
  EXPECT_EQ(image.GetIndexFromPixel(1, 0), 2);
  EXPECT_EQ(image.GetIndexFromPixel(2, 0), 4);
  EXPECT_EQ(image.GetIndexFromPixel(3, 0), 15);
  for (int i = 0; i < 16; ++i) {
    const RGBQUAD e = image.GetColorTable()[i];
    EXPECT_EQ(e.rgbRed, 0x10 * i);
    EXPECT_EQ(e.rgbGreen, 15 - i);
    EXPECT_EQ(e.rgbBlue, 3 * i);
  }
}

TEST(PcxLayouts, SixteenColourRunsEndWithTheirPlaneLine) {
  // A run of 4 in a 2-byte plane line does not spill into the next plane.
  Fields f = Layout(4, 1, 16, 1, 2);
  // The run of 4 fills the two bytes of plane 0 and its other two are dropped. The six zeros are
  // then exactly planes 1 to 3, and each index is 1. Carried over, the run would also fill plane 1
  // and make the indices 3.
  const Bytes data = {0xC4, 0xFF, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};
  QZCImageData image;
  ASSERT_EQ(Decode(Build(f, data), image), 0);
  for (int x = 0; x < 16; ++x) EXPECT_EQ(image.GetIndexFromPixel(x, 0), 1) << x;
}

TEST(PcxLayouts, TrueColourRunsLastForTheWholeRow) {
  // Three 2-byte planes: one run of 6 covers red, green and blue alike.
  Fields f = Layout(3, 8, 2, 1, 2);
  QZCImageData image;
  // 8-bit planes are read as one line of planes x bytes per line, here 6. If the run ended with
  // the red plane, green and blue would find no data and the colour would be 0x000040.
  ASSERT_EQ(Decode(Build(f, {0xC6, 0x40}), image), 0);
  ASSERT_EQ(image.GetBitsPerPixel(), 24);
  EXPECT_EQ(image.GetColorFromPixel(1, 0), 0x404040u);
}

TEST(PcxLayouts, TrueColourPlanesAreRedGreenBlueAlpha) {
  Fields f = Layout(4, 8, 2, 1, 2);
  f.encoding = 0;
  QZCImageData image;
  ASSERT_EQ(Decode(Build(f, {0x11, 0x12, 0x21, 0x22, 0x31, 0x32, 0x41, 0x42}), image), 0);
  ASSERT_EQ(image.GetBitsPerPixel(), 32);
  // The colour value has red in its lowest byte and alpha in its highest, so the first byte of
  // each plane, 0x11, 0x21, 0x31 and 0x41, reads backwards here.
  EXPECT_EQ(image.GetColorFromPixel(0, 0), 0x41312111u);
  EXPECT_EQ(image.GetColorFromPixel(1, 0), 0x42322212u);

  // The second load goes into the same image, which must take on the new depth and not keep the 32
  // bits of the first.
  f.planes = 3;
  ASSERT_EQ(Decode(Build(f, {0x11, 0x12, 0x21, 0x22, 0x31, 0x32}), image), 0);
  ASSERT_EQ(image.GetBitsPerPixel(), 24);
  EXPECT_EQ(image.GetColorFromPixel(1, 0), 0x322212u);
}

TEST(PcxLayouts, MonochromeIsBlackAndWhite) {
  Fields f = Layout(1, 1, 9, 1, 2);
  f.palette16 = {0xFF0000, 0x00FF00};  // not consulted for 1-bit files
  // Raw, because in run-length data the 0xFF below would be a count byte.
  f.encoding = 0;
  QZCImageData image;
  // 0x80 makes pixel 0 white and pixels 1 to 7 black. Of 0xFF only the top bit lies inside the
  // width of 9, as pixel 8.
  ASSERT_EQ(Decode(Build(f, {0x80, 0xFF}), image), 0);
  ASSERT_EQ(image.GetBitsPerPixel(), 1);
  EXPECT_EQ(image.GetColorFromPixel(0, 0), 0xFFFFFFu);
  EXPECT_EQ(image.GetColorFromPixel(1, 0), 0u);
  EXPECT_EQ(image.GetColorFromPixel(8, 0), 0xFFFFFFu);
  // The bits of the second byte beyond the width are not kept in the row.
  EXPECT_EQ(image.GetBits(0, 0)[1], 0x80);
}

// Builds a file of two pixels with the indices 5 and 0xFE. The second needs the count byte 0xC1
// before it, since 0xFE alone would be read as a count. With marker set, 0x0C and 256 entries of
// three bytes follow, 769 bytes that end the file.
Bytes EightBitFile(int paletteInfo, bool marker) {
  Fields f = Layout(1, 8, 2, 1, 2);
  f.paletteInfo = paletteInfo;
  Bytes data = {0x05, 0xC1, 0xFE};
  if (marker) {
    data.push_back(0x0C);
    for (int i = 0; i < 256; ++i) {
      data.push_back(static_cast<unsigned char>(i));
      data.push_back(static_cast<unsigned char>(255 - i));
      data.push_back(0x33);
    }
  }
  return Build(f, data);
}

TEST(PcxLayouts, TwoHundredFiftySixColoursTakeTheTrailingPalette) {
  QZCImageData image;
  ASSERT_EQ(Decode(EightBitFile(1, true), image), 0);
  ASSERT_EQ(image.GetBitsPerPixel(), 8);
  EXPECT_EQ(image.GetIndexFromPixel(0, 0), 5);
  EXPECT_EQ(image.GetIndexFromPixel(1, 0), 0xFE);
  // Entry 5 is stored as 0x05, 0xFA, 0x33, red first, and comes back with red in the low byte.
  EXPECT_EQ(image.GetColorFromIndex(5), 0x33FA05u);
  EXPECT_EQ(image.GetColorFromIndex(0xFE), 0x3301FEu);
}

TEST(PcxLayouts, WithoutMarkerGreyOrBlackByThePaletteInformation) {
  QZCImageData image;
  ASSERT_EQ(Decode(EightBitFile(2, false), image), 0);
  // Steps of 51 test six entries from 0 to 255; entry 51 is 0x333333.
  for (int i = 0; i < 256; i += 51) EXPECT_EQ(image.GetColorFromIndex(i), 0x010101u * i) << i;
  // Loaded over the grey picture, so black entries also prove that the earlier ramp is not left in
  // the table.
  ASSERT_EQ(Decode(EightBitFile(1, false), image), 0);
  for (int i = 0; i < 256; ++i) ASSERT_EQ(image.GetColorFromIndex(i), 0u) << i;
}

TEST(PcxLayouts, OtherLayoutsAreRefusedAndLeaveTheImageEmpty) {
  // Planes first, then bits per plane. The plane count of -1 reaches the header as the byte 0xFF.
  const int layouts[][2] = {{2, 8}, {1, 4}, {1, 2}, {3, 1}, {2, 1}, {1, 16}, {-1, 8}, {4, 4}};
  for (const auto& l : layouts) {
    const Bytes file = Build(Layout(l[0], l[1], 4, 4, 4), Bytes(64, 0));
    QZCImageData image;
    EXPECT_EQ(Decode(file, image), QZERR_UNSUPPORTED) << l[0] << " x " << l[1];
    // The same through Load, over a picture that was there.
    QZCImageObject object;
    // The object holds a picture before the load, so the check below shows that a refused file
    // empties it.
    ASSERT_TRUE(object.GetObjectData().Create(2, 2, 24));
    EXPECT_FALSE(object.Load(file.data(), static_cast<long>(file.size())));
    EXPECT_FALSE(object.GetObjectData().IsLoaded());
  }
}

TEST(PcxLayouts, ResolutionInDotsPerInchBecomesPixelsPerMetre) {
  Fields f = Layout(1, 8, 2, 1, 2);
  f.xDpi = 72;
  f.yDpi = 300;
  QZCImageData image;
  ASSERT_EQ(Decode(Build(f, {1, 2}), image), 0);
  // 72 / 0.0254 is 2834.6 and rounds up to 2835; 300 / 0.0254 is 11811.02 and gives 11811.
  EXPECT_EQ(image.GetBitmapInfoHeader()->biXPelsPerMeter, 2835);
  EXPECT_EQ(image.GetBitmapInfoHeader()->biYPelsPerMeter, 11811);
  f.yDpi = 0;  // one field zero: neither is taken
  ASSERT_EQ(Decode(Build(f, {1, 2}), image), 0);
  EXPECT_EQ(image.GetBitmapInfoHeader()->biXPelsPerMeter, 0);
  EXPECT_EQ(image.GetBitmapInfoHeader()->biYPelsPerMeter, 0);
}

TEST(PcxLayouts, SizeComesFromTheMinimaAndMaxima) {
  Fields f = Layout(1, 8, 1, 1, 4);
  f.xmin = 10;
  f.xmax = 13;
  // Stored as 0xFFFE, so the limits must be read as signed 16-bit values: 0 - (-2) + 1 is the
  // height of 3. The width is 13 - 10 + 1.
  f.ymin = -2;
  f.ymax = 0;
  QZCImageData image;
  ASSERT_EQ(Decode(Build(f, Bytes(12, 7)), image), 0);
  EXPECT_EQ(image.GetWidth(), 4);
  EXPECT_EQ(image.GetHeight(), 3);
}

// ---------------------------------------------------------------------------
// Broken headers and short data.

TEST(PcxBroken, HeadersThatDescribeNoPicture) {
  struct Case {
    const char* what;
    Fields fields;
    LONG error;
  };
  // An impossible size ends with QZERR_NO_MEMORY, an impossible line length with
  // QZERR_UNSUPPORTED.
  std::vector<Case> cases;
  cases.push_back({"xmax below xmin", Layout(1, 8, 0, 4, 2), QZERR_NO_MEMORY});
  cases.push_back({"ymax below ymin", Layout(1, 8, 4, -3, 4), QZERR_NO_MEMORY});
  cases.push_back({"no bytes per line", Layout(1, 8, 4, 4, 0), QZERR_UNSUPPORTED});
  cases.push_back({"negative bytes per line", Layout(3, 8, 4, 4, -2), QZERR_UNSUPPORTED});
  // Width and height both come out as -5 - 5 + 1 = -9. Multiplied they give 81, which looks like a
  // valid size, so this case fails if only the product is tested.
  Fields negative = Layout(1, 8, 1, 1, 2);
  negative.xmin = 5;
  negative.xmax = -5;
  negative.ymin = 5;
  negative.ymax = -5;  // both sizes negative: their product would not be
  cases.push_back({"both sizes negative", negative, QZERR_NO_MEMORY});
  for (const Case& c : cases) {
    QZCImageData image;
    EXPECT_EQ(Decode(Build(c.fields, Bytes(16, 0)), image), c.error) << c.what;
    EXPECT_FALSE(image.IsLoaded()) << c.what;
  }
}

TEST(PcxBroken, AHeaderShorterThan128BytesFailsToRead) {
  Bytes file = Build(Layout(1, 8, 2, 2, 2));
  // One byte short of a header is an error, while a complete header with no data behind it loads,
  // as a later test shows.
  file.resize(127);
  QZCImageData image;
  EXPECT_EQ(Decode(file, image), QZERR_READ);
}

TEST(PcxBroken, LinesShorterThanTheWidthGiveZeroBeyondThem) {
  // 24 bits, 8 pixels, lines of 2 bytes: pixels 2..7 have no data.
  Fields f = Layout(3, 8, 8, 1, 2);
  f.encoding = 0;
  QZCImageData image;
  ASSERT_EQ(Decode(Build(f, {0x10, 0x11, 0x20, 0x21, 0x30, 0x31}), image), 0);
  // Each plane starts 2 bytes after the one before it, whatever the width. Stepping by the 8
  // pixels instead would take pixel 2's red from the green plane, 0x20.
  EXPECT_EQ(image.GetColorFromPixel(1, 0), 0x312111u);
  for (int x = 2; x < 8; ++x) EXPECT_EQ(image.GetColorFromPixel(x, 0), 0u) << x;

  // 16 colours, 20 pixels, plane lines of 1 byte: pixels 8..19 are index 0.
  f = Layout(4, 1, 20, 1, 1);
  // Raw again, since 0xFF would count as a run. One byte per plane covers 8 of the 20 pixels,
  // where 3 bytes would be needed.
  f.encoding = 0;
  ASSERT_EQ(Decode(Build(f, {0xFF, 0xFF, 0xFF, 0xFF}), image), 0);
  for (int x = 0; x < 8; ++x) EXPECT_EQ(image.GetIndexFromPixel(x, 0), 15) << x;
  for (int x = 8; x < 20; ++x) EXPECT_EQ(image.GetIndexFromPixel(x, 0), 0) << x;
}

TEST(PcxBroken, CutFilesLoadWithTheMissingRowsBlack) {
  // Four rows of 24 bits, each a run of its own value; cut after row 1 and
  // in the middle of row 2 (after its count byte).
  Fields f = Layout(3, 8, 2, 4, 2);
  const Bytes data = {0xC6, 0x11, 0xC6, 0x22, 0xC6, 0x33, 0xC6, 0x44};
  for (int encoding = 0; encoding <= 1; ++encoding) {
    f.encoding = encoding;
    const Bytes raw = {0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x22, 0x22, 0x22, 0x22, 0x22, 0x22, 0x33};
    // Run-length data keeps 5 bytes, two whole rows and the count byte of the third. The raw data
    // keeps 13, two rows of 6 bytes and the first red byte of the third.
    Bytes file = Build(f, encoding == 1 ? Bytes(data.begin(), data.begin() + 5) : raw);
    QZCImageData image;
    ASSERT_EQ(Decode(file, image), 0) << encoding;
    EXPECT_EQ(image.GetColorFromPixel(1, 0), 0x111111u) << encoding;
    EXPECT_EQ(image.GetColorFromPixel(1, 1), 0x222222u) << encoding;
    // The lone count byte has no value and yields zeros, whereas the single raw byte survives as
    // red 0x33 in pixel 0.
    EXPECT_EQ(image.GetColorFromPixel(0, 2), encoding == 1 ? 0u : 0x000033u) << encoding;
    EXPECT_EQ(image.GetColorFromPixel(1, 2), 0u) << encoding;
    EXPECT_EQ(image.GetColorFromPixel(0, 3), 0u) << encoding;
    // The same result every time: nothing depends on memory left over.
    QZCImageData again;
    ASSERT_EQ(Decode(file, again), 0);
    EXPECT_EQ(pxvtest::PixelChecksum(image), pxvtest::PixelChecksum(again));
  }
}

TEST(PcxBroken, AHeaderAloneGivesABlackPicture) {
  QZCImageData image;
  // Without a trailing palette and with palette information 1 the whole table is black too, so
  // index 0 is shown as black.
  ASSERT_EQ(Decode(Build(Layout(1, 8, 3, 2, 4)), image), 0);
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 3; ++x) EXPECT_EQ(image.GetIndexFromPixel(x, y), 0);
}

TEST(PcxBroken, AStreamHandingOutOneByteAtATimeGivesTheSamePicture) {
  QZCDecoderPCX decoder;
  // A row is 3 x 4 = 12 bytes. The first is five 9s, a 1, three 0xC4 and 2, 3, 4; the second is 5,
  // 6, 7, eight 1s and a single 0xFE, as the last run of 4 is cut at the end of the row. Reads of
  // one byte separate each count from its value.
  pxvtest::pcx::ExpectOneByteReadsAlike(
      decoder, Build(Layout(3, 8, 3, 2, 4), {0xC5, 9, 0x01, 0xC3, 0xC4, 2, 3, 4, 5, 6, 7, 0xC8, 1, 0xC4, 0xFE}));
}

// ---------------------------------------------------------------------------
// Progress.

TEST(PcxProgress, OneReportPerRowFromTheTop) {
  Fields f = Layout(1, 8, 2, 3, 2);
  const Bytes file = Build(f, Bytes(6, 1));
  pxvtest::RecordingProgress progress;
  QZCImageData image;
  ASSERT_EQ(Decode(file, image, &progress), 0);
  // Row y of 3 reports 1 + 100 * y / 3 in whole numbers: 1, 34, 67. No report of 100 follows from
  // the decoder.
  EXPECT_EQ(progress.values, (std::vector<int>{1, 34, 67}));

  progress.values.clear();
  progress.cancelAt = 2;
  QZCImageObject object;
  object.SetProgressNotification(&progress);
  // Load only answers false and leaves the object empty. The error code can be seen in the direct
  // call below, which starts again from a cleared list.
  EXPECT_FALSE(object.Load(file.data(), static_cast<long>(file.size())));
  EXPECT_FALSE(object.GetObjectData().IsLoaded());
  QZCImageData cancelled;
  progress.values.clear();
  EXPECT_EQ(Decode(file, cancelled, &progress), QZERR_CANCELLED);
}

}  // namespace
