// The Targa decoder on files built here: the signature test, the accepted
// combinations and the refusals with their texts, the four storage orders,
// colour maps, grey with alpha, run-length rows across row ends, progress,
// and data cut short.
#include <gtest/gtest.h>

#include <string>

#include "RecordingProgress.h"
#include "TestCodecs.h"
#include "CorpusTable.h"
#include "QZCImageObject.h"
#include "TestSupport.h"
#include "pcx_TestSupport.h"
#include "tga_TestSupport.h"

namespace {

using pxvtest::tga::Build;
using pxvtest::tga::Bytes;
using pxvtest::tga::Decode;
using pxvtest::tga::Fields;

// Only size, depth and descriptor are set here. The other fields keep the defaults of Fields, so a
// test for a colour-mapped, grey or run-length file sets imageType, and the map fields if it needs
// them, on the result.
Fields TrueColour(int width, int height, int depth, int descriptor = 0) {
  Fields f;
  f.width = width;
  f.height = height;
  f.depth = depth;
  f.descriptor = descriptor;
  return f;
}

// Returns what the decoder's signature test says about the bytes. A stream that does not open
// gives -2, a value no row of the table expects, so a failed setup cannot pass for the -1 of a
// refusal.
LONG FileType(const Bytes& bytes) {
  QZCMemoryIStream stream;
  if (!stream.Open(bytes.data(), static_cast<long>(bytes.size()))) return -2;
  QZCDecoderTGA decoder;
  return decoder.GetFileType(&stream);
}

// ---------------------------------------------------------------------------
// Signature.

TEST(TgaSignature, KnownFieldsOnly) {
  struct Case {
    const char* what;
    int mapType, imageType, entryBits, depth;
    LONG expected;
  };
  // The signature test looks at each field by itself. The row with image type 11 and a colour map
  // passes although the kinds do not belong together; such contradictions are left to Decode,
  // which refuses a true-colour file with a map as QZERR_FORMAT.
  const Case cases[] = {
      {"colour-mapped", 1, 1, 24, 8, QZFT_TGA},
      {"true colour", 0, 2, 0, 24, QZFT_TGA},
      {"grey", 0, 3, 0, 8, QZFT_TGA},
      {"run-length kinds", 0, 10, 0, 32, QZFT_TGA},
      {"15-bit map entries", 1, 9, 15, 8, QZFT_TGA},
      {"8-bit map entries", 1, 11, 8, 16, QZFT_TGA},
      {"no image data", 0, 0, 0, 8, -1},
      {"image type 4", 0, 4, 0, 8, -1},
      {"colour map type 2", 2, 1, 24, 8, -1},
      {"entry size 12", 1, 1, 12, 8, -1},
      {"pixel depth 12", 0, 2, 0, 12, -1},
  };
  for (const Case& c : cases) {
    Fields f = TrueColour(1, 1, c.depth);
    f.mapType = c.mapType;
    f.imageType = c.imageType;
    f.mapEntryBits = c.entryBits;
    EXPECT_EQ(FileType(Build(f)), c.expected) << c.what;
  }
  // The header is 18 bytes long, so 17 bytes is the longest input that must be refused for its
  // length alone. The fields that are left would otherwise match.
  Bytes shortHeader = Build(TrueColour(1, 1, 24));
  shortHeader.resize(17);
  EXPECT_EQ(FileType(shortHeader), -1);
  QZCDecoderTGA decoder;
  EXPECT_EQ(decoder.GetFileType(nullptr), -1);
}

// ---------------------------------------------------------------------------
// Combinations and refusals.

TEST(TgaCombinations, PictureDepthOrRefusal) {
  struct Case {
    int imageType, depth, attributeBits;
    int pictureDepth;  // 0: refused as unsupported
  };
  // The attribute bits go into the low bits of the descriptor. They decide the outcome in two
  // cases: 32-bit true colour loads with 0 or 8 of them but not with 4, and 16-bit grey loads only
  // with 8, as a 32-bit picture. The colour-mapped, 24-bit and 8-bit grey rows load whatever the
  // count.
  const Case cases[] = {
      {1, 8, 0, 8},   {1, 8, 5, 8},   {1, 16, 0, 0},  {2, 15, 0, 16}, {2, 16, 1, 16}, {2, 24, 0, 24},
      {2, 24, 3, 24}, {2, 32, 0, 32}, {2, 32, 8, 32}, {2, 32, 4, 0},  {2, 8, 0, 0},   {3, 8, 0, 8},
      {3, 8, 8, 8},   {3, 16, 8, 32}, {3, 16, 0, 0},  {3, 24, 0, 0},  {0, 8, 0, 0},   {4, 8, 0, 0},
      {5, 24, 0, 0},  {10, 24, 0, 24}, {11, 16, 8, 32},
  };
  for (const Case& c : cases) {
    Fields f = TrueColour(1, 1, c.depth, c.attributeBits);
    f.imageType = c.imageType;
    // The low three bits of the type are the same for the raw and run-length form of a kind, so
    // this matches 1 and 9. Without a map these files would end in QZERR_FORMAT and the row would
    // not reach the depth check.
    if ((c.imageType & 7) == 1) {
      f.mapType = 1;
      f.mapEntryBits = 24;
    }
    QZCImageData image;
    // Eight zero bytes are enough for one pixel of any depth listed. Read as packets they also
    // work: the header 0x00 announces one literal pixel, and up to four bytes of it follow.
    const LONG error = Decode(Build(f, Bytes(8, 0)), image);
    const std::string what = "type " + std::to_string(c.imageType) + ", depth " + std::to_string(c.depth) +
                             ", attribute bits " + std::to_string(c.attributeBits);
    if (c.pictureDepth == 0) {
      EXPECT_EQ(error, QZERR_UNSUPPORTED) << what;
      EXPECT_FALSE(image.IsLoaded()) << what;
    } else {
      ASSERT_EQ(error, 0) << what;
      EXPECT_EQ(image.GetBitsPerPixel(), c.pictureDepth) << what;
    }
  }
}

TEST(TgaRefusals, CodesAndTexts) {
  struct Case {
    const char* what;
    Bytes file;
    LONG error;
    const char* text;
  };
  Fields mappedWithoutMap = TrueColour(1, 1, 8);
  mappedWithoutMap.imageType = 1;
  Fields trueWithMap = TrueColour(1, 1, 24);
  trueWithMap.mapType = 1;
  // One map entry of 40 bits takes 5 bytes, and the case below supplies 6. The bytes are there, so
  // the read error comes from the entry size and not from the end of the data.
  Fields wideEntries = TrueColour(1, 1, 8);
  wideEntries.imageType = 1;
  wideEntries.mapType = 1;
  wideEntries.mapLength = 1;
  wideEntries.mapEntryBits = 40;
  Fields shortMap = wideEntries;
  shortMap.mapEntryBits = 24;
  // Four entries of 3 bytes need 12 bytes, and the map supplies 11. A cut map is an error, whereas
  // cut pixel data still loads, as the TgaCut tests show.
  shortMap.mapLength = 4;
  shortMap.map = Bytes(11, 0);  // one byte short, and no pixels
  Fields longId = TrueColour(1, 1, 24);
  const std::vector<Case> cases = {
      {"colour-mapped without a map", Build(mappedWithoutMap, {0}), QZERR_FORMAT,
       "Indexed image has invalid color map type."},
      {"true colour with a map", Build(trueWithMap, {0, 0, 0}), QZERR_FORMAT,
       "Non-indexed image has invalid color map type."},
      {"map entries of 5 bytes", Build(wideEntries, Bytes(6, 0)), QZERR_READ, "File is truncated or corrupted."},
      {"map cut short", Build(shortMap), QZERR_READ, "File is truncated or corrupted."},
      {"identification field past the end", [&] {
         Bytes b = Build(longId);
         // The first byte is the length of the identification field. The file is 18 bytes long, so
         // skipping 200 more bytes leads past its end and fails as a seek, not as a read.
         b[0] = 200;
         return b;
       }(), QZERR_SEEK, "File is truncated or corrupted."},
      {"no width", Build(TrueColour(0, 1, 24)), QZERR_NO_MEMORY, ""},
      {"no height", Build(TrueColour(1, 0, 24)), QZERR_NO_MEMORY, ""},
      {"a header cut short", [&] {
         Bytes b = Build(longId);
         b.resize(17);
         return b;
       }(), QZERR_READ, ""},
  };
  for (const Case& c : cases) {
    QZCImageData image;
    std::string text;
    EXPECT_EQ(Decode(c.file, image, nullptr, &text), c.error) << c.what;
    EXPECT_EQ(text, c.text) << c.what;
    EXPECT_FALSE(image.IsLoaded()) << c.what;
  }
}

TEST(TgaRefusals, LoadReportsTheTextAndEmptiesThePicture) {
  Fields f = TrueColour(1, 1, 8);
  f.imageType = 1;
  const Bytes file = Build(f, {0});
  QZCMemoryIStream stream;
  ASSERT_TRUE(stream.Open(file.data(), static_cast<long>(file.size())));
  QZCImageData image;
  // The picture holds pixels before the load. That way IsLoaded being false afterwards proves that
  // a failed load empties its target, not just that nothing was ever put there.
  ASSERT_TRUE(image.Create(2, 2, 24));
  pxvtest::DebugCapture debug;
  QZCDecoderTGA decoder;
  EXPECT_FALSE(decoder.Load(&stream, &image, nullptr, nullptr));
  EXPECT_FALSE(image.IsLoaded());
  EXPECT_NE(debug.All().find("Indexed image has invalid color map type."), std::string::npos) << debug.All();
  EXPECT_FALSE(decoder.Load(nullptr, &image, nullptr, nullptr));
  EXPECT_FALSE(decoder.Load(&stream, nullptr, nullptr, nullptr));
}

TEST(TgaRefusals, AStreamThatCannotSeekFailsToSeek) {
  pxvtest::io::AppIStream stream(Build(TrueColour(1, 1, 24), {1, 2, 3}));
  stream.Close();
  QZCImageData image;
  // Decode is called directly because it throws with the error code, while Load turns a failure
  // into false and a debug text. The stream was closed above, so the first seek is what fails.
  try {
    QZCDecoderTGA::Decode(stream, image, nullptr);
    FAIL() << "loaded";
  } catch (const QZCException& e) {
    EXPECT_EQ(e.GetCode(), QZERR_SEEK);
  }
}

TEST(TgaPixels, AStreamHandingOutOneByteAtATimeGivesTheSamePicture) {
  Fields f = TrueColour(3, 2, 24);
  f.imageType = 10;
  QZCDecoderTGA decoder;
  // The packets are a repeat of 2, a literal of 3 and a repeat of 1, six pixels in all. The
  // literal starts in row 0 and ends in row 1, so short reads meet both pixels split between reads
  // and a packet split between rows.
  pxvtest::pcx::ExpectOneByteReadsAlike(decoder,
                                        Build(f, {0x81, 1, 2, 3, 0x02, 4, 5, 6, 7, 8, 9, 10, 11, 12, 0x80, 13, 14, 15}));
}

// ---------------------------------------------------------------------------
// Storage order.

// The 3 x 2 picture  1 2 3 / 4 5 6  (grey levels 10 x n), stored from the
// corner the descriptor names, raw or as run-length packets.
Bytes Corner(bool top, bool right, bool rle) {
  // The rows are written as they should be seen and then rearranged into file order. Each swap
  // undoes what the decoder has to do for that corner, so all variants must load as the same
  // picture.
  std::vector<std::vector<unsigned char>> rows = {{10, 20, 30}, {40, 50, 60}};
  if (!top) std::swap(rows[0], rows[1]);
  if (right)
    for (auto& r : rows) std::swap(r[0], r[2]);
  // Bit 0x20 says the first stored row is the top one, bit 0x10 that the first stored pixel of a
  // row is the rightmost. With neither bit set the file starts at the bottom left.
  Fields f = TrueColour(3, 2, 8, (top ? 0x20 : 0) | (right ? 0x10 : 0));
  f.imageType = rle ? 11 : 3;
  Bytes data;
  if (rle) data.push_back(5);  // one literal packet of all six pixels
  for (const auto& r : rows) data.insert(data.end(), r.begin(), r.end());
  return Build(f, data);
}

TEST(TgaOrder, AllFourCornersGiveTheSamePicture) {
  for (bool rle : {false, true}) {
    for (int corner = 0; corner < 4; ++corner) {
      QZCImageData image;
      // Bit 0 of the loop counter selects top and bit 1 selects right, which covers the four
      // corners. The expected level follows reading order: x = 2, y = 1 gives 10 * (3 + 2 + 1) =
      // 60.
      ASSERT_EQ(Decode(Corner(corner & 1, corner & 2, rle), image), 0) << corner;
      for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x)
          EXPECT_EQ(image.GetIndexFromPixel(x, y), 10 * (3 * y + x + 1)) << corner << " " << rle << " " << x << "," << y;
    }
  }
}

TEST(TgaOrder, RightToLeftRowsOfEveryPixelSize) {
  for (int depth : {16, 24, 32}) {
    const int bpp = depth / 8;
    // The bytes inside a pixel differ by k, so a decoder that mirrored bytes instead of whole
    // pixels would be noticed. At 24 bits the pixel stored last is 0x30 0x31 0x32 and must start
    // with 0x30 at x = 0, not 0x32.
    Bytes pixels;
    for (int x = 0; x < 3; ++x)
      for (int k = 0; k < bpp; ++k) pixels.push_back(static_cast<unsigned char>(0x10 * (x + 1) + k));
    QZCImageData image;
    ASSERT_EQ(Decode(Build(TrueColour(3, 1, depth, 0x10 | (depth == 32 ? 8 : 0)), pixels), image), 0);
    for (int x = 0; x < 3; ++x)
      EXPECT_EQ(image.GetBits(x, 0)[0], 0x10 * (3 - x)) << depth << " " << x;
  }
}

// ---------------------------------------------------------------------------
// Pixels and colour maps.

TEST(TgaPixels, FifteenBitFilesKeepTheirWords) {
  QZCImageData image;
  // The words are stored low byte first: 0x801F and 0x03E0. The top bit of the first is not a
  // colour bit at this depth, yet it has to survive the load unchanged.
  ASSERT_EQ(Decode(Build(TrueColour(2, 1, 15), {0x1F, 0x80, 0xE0, 0x03}), image), 0);
  ASSERT_EQ(image.GetBitsPerPixel(), 16);
  EXPECT_EQ(image.GetBits(0, 0)[0], 0x1F);
  EXPECT_EQ(image.GetBits(0, 0)[1], 0x80);
  // A five-bit 31 shows as 0xF8 when read from a 16-bit pixel, whereas the colour map tests below
  // expect 31 to widen to 255. The two conversions differ and must not be merged.
  EXPECT_EQ(image.GetColorFromPixel(1, 0), 0x00F800u);  // green
}

// Makes a colour-mapped file of two pixels. The map bytes are passed apart from length and
// entryBits, so a test can describe a map that does not match them.
Fields Mapped(int first, int length, int entryBits, const Bytes& map) {
  Fields f = TrueColour(2, 1, 8);
  f.imageType = 1;
  f.mapType = 1;
  f.mapFirst = first;
  f.mapLength = length;
  f.mapEntryBits = entryBits;
  f.map = map;
  return f;
}

TEST(TgaColourMap, SixteenAndFifteenBitEntriesWiden) {
  for (int bits : {15, 16}) {
    QZCImageData image;
    // The entries are the words 0x7FFF, 0x001F and 0x4210, low byte first. Each five-bit part is
    // scaled to 0..255 with rounding: 16 * 255 / 31 is 131.6, hence 132 or 0x84. Colours hold blue
    // in the high byte, so blue alone is 0xFF0000.
    ASSERT_EQ(Decode(Build(Mapped(0, 3, bits, {0xFF, 0x7F, 0x1F, 0x00, 0x10, 0x42}), {0, 1}), image), 0) << bits;
    EXPECT_EQ(image.GetColorFromIndex(0), 0xFFFFFFu) << bits;
    EXPECT_EQ(image.GetColorFromIndex(1), 0xFF0000u) << bits;  // blue 255
    EXPECT_EQ(image.GetColorFromIndex(2), 0x848484u) << bits;  // 16 of 31 each: 132
  }
}

TEST(TgaColourMap, TwentyFourAndThirtyTwoBitEntriesDropAlpha) {
  QZCImageData image;
  // The fourth byte, 0x80, must not show up in the colour, and the result must equal that of the
  // 24-bit map below.
  ASSERT_EQ(Decode(Build(Mapped(0, 1, 32, {0x01, 0x02, 0x03, 0x80}), {0, 0}), image), 0);
  EXPECT_EQ(image.GetColorFromIndex(0), 0x010203u);
  ASSERT_EQ(Decode(Build(Mapped(0, 1, 24, {0x01, 0x02, 0x03}), {0, 0}), image), 0);
  EXPECT_EQ(image.GetColorFromIndex(0), 0x010203u);
}

TEST(TgaColourMap, TheFirstEntryIndexPlacesTheMap) {
  QZCImageData image;
  ASSERT_EQ(Decode(Build(Mapped(5, 2, 24, {0x01, 0x02, 0x03, 0x04, 0x05, 0x06}), {5, 6}), image), 0);
  EXPECT_EQ(image.GetColorFromIndex(5), 0x010203u);
  EXPECT_EQ(image.GetColorFromIndex(6), 0x040506u);
  // Entries the map does not reach keep Create's grey.
  EXPECT_EQ(image.GetColorFromIndex(4), 0x040404u);
  EXPECT_EQ(image.GetColorFromIndex(7), 0x070707u);
  // A map that runs past entry 255 is read past; the pixels still follow it.
  ASSERT_EQ(Decode(Build(Mapped(255, 2, 24, {1, 2, 3, 4, 5, 6}), {9, 255}), image), 0);
  EXPECT_EQ(image.GetColorFromIndex(255), 0x010203u);
  // The second entry has no slot in the table, but its three bytes still have to be consumed. Left
  // in the stream, they would be taken for pixels and this one would be 4.
  EXPECT_EQ(image.GetIndexFromPixel(0, 0), 9);
}

TEST(TgaColourMap, EightBitEntriesAreGreyAndEmptyEntriesKeepTheTable) {
  QZCImageData image;
  ASSERT_EQ(Decode(Build(Mapped(0, 2, 8, {0x80, 0x20}), {0, 1}), image), 0);
  EXPECT_EQ(image.GetColorFromIndex(0), 0x808080u);
  EXPECT_EQ(image.GetColorFromIndex(1), 0x202020u);
  // Entries of 0 bits take no bytes, whatever their number. Nothing is read for the 200 entries,
  // the pixels follow the header at once, and the table keeps the grey levels of Create.
  ASSERT_EQ(Decode(Build(Mapped(0, 200, 0, {}), {3, 4}), image), 0);
  EXPECT_EQ(image.GetColorFromIndex(3), 0x030303u);
  EXPECT_EQ(image.GetIndexFromPixel(1, 0), 4);
}

TEST(TgaPixels, GreyWithAlphaBecomesThirtyTwoBits) {
  Fields f = TrueColour(2, 1, 16, 8);
  f.imageType = 3;
  QZCImageData image;
  // Each pixel is a grey byte followed by an alpha byte. Grey is copied to all three colours and
  // alpha goes to the top: 0x40, 0xFF becomes 0xFF404040.
  ASSERT_EQ(Decode(Build(f, {0x40, 0xFF, 0x90, 0x10}), image), 0);
  ASSERT_EQ(image.GetBitsPerPixel(), 32);
  EXPECT_EQ(image.GetColorFromPixel(0, 0), 0xFF404040u);
  EXPECT_EQ(image.GetColorFromPixel(1, 0), 0x10909090u);
  // The same as run-length packets, right to left.
  f.imageType = 11;
  // 0x18 joins the right-to-left bit 0x10 with 8 attribute bits. The pairs are stored in reverse
  // here, so the same two checks hold again.
  f.descriptor = 0x18;
  ASSERT_EQ(Decode(Build(f, {0x80, 0x90, 0x10, 0x80, 0x40, 0xFF}), image), 0);
  EXPECT_EQ(image.GetColorFromPixel(0, 0), 0xFF404040u);
  EXPECT_EQ(image.GetColorFromPixel(1, 0), 0x10909090u);
}

TEST(TgaPixels, AnIdentificationFieldIsSkipped) {
  Fields f = TrueColour(1, 1, 24);
  // If these bytes were not skipped, the pixel would start with the digits of the field instead of
  // 1, 2, 3.
  f.id = "0123456789";
  QZCImageData image;
  ASSERT_EQ(Decode(Build(f, {0x01, 0x02, 0x03}), image), 0);
  EXPECT_EQ(image.GetColorFromPixel(0, 0), 0x010203u);
}

// ---------------------------------------------------------------------------
// Run-length rows.

TEST(TgaRunLength, PacketsRunOnAcrossRows) {
  // A 2 x 3 grey picture from the top: a repeat of 3 and a literal of 3,
  // each crossing a row end.
  Fields f = TrueColour(2, 3, 8, 0x20);
  f.imageType = 11;
  QZCImageData image;
  // Row 0 uses two pixels of the repeat, row 1 its last pixel and the first literal, and row 2 the
  // other two literals.
  ASSERT_EQ(Decode(Build(f, {0x82, 7, 0x02, 1, 2, 3}), image), 0);
  const int expected[3][2] = {{7, 7}, {7, 1}, {2, 3}};
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 2; ++x) EXPECT_EQ(image.GetIndexFromPixel(x, y), expected[y][x]) << x << "," << y;
}

TEST(TgaRunLength, ReadRLERowKeepsItsStateUntilTheNextLoad) {
  QZCImageData image;
  ASSERT_TRUE(image.Create(2, 2, 24));
  const Bytes data = {0x82, 1, 2, 3, 0x00, 4, 5, 6};
  QZCMemoryIStream stream;
  ASSERT_TRUE(stream.Open(data.data(), static_cast<long>(data.size())));
  QZCDecoderTGA decoder;
  // The packet 0x82 stands for three equal pixels, but a row takes only two. The decoder object
  // keeps the third for the following call, so calls for one picture must use the same decoder and
  // go in file order.
  decoder.ReadRLERow(&stream, &image, 0, 2, 3);
  decoder.ReadRLERow(&stream, &image, 1, 2, 3);
  EXPECT_EQ(image.GetColorFromPixel(1, 0), 0x010203u);
  EXPECT_EQ(image.GetColorFromPixel(0, 1), 0x010203u);  // the third pixel of the repeat
  EXPECT_EQ(image.GetColorFromPixel(1, 1), 0x040506u);

  // A row that ends with the data leaves the rest as it was; rows outside
  // the picture or wider than it do nothing.
  const Bytes cut = {0x85, 9, 9};
  QZCMemoryIStream cutStream;
  ASSERT_TRUE(cutStream.Open(cut.data(), static_cast<long>(cut.size())));
  // The packet announces six pixels, but only two of the three bytes of their value exist. No
  // pixel can be formed, so the row keeps what the first calls put there.
  decoder.ReadRLERow(&cutStream, &image, 0, 2, 3);
  EXPECT_EQ(image.GetColorFromPixel(0, 0), 0x010203u);
  decoder.ReadRLERow(&cutStream, &image, 2, 2, 3);
  decoder.ReadRLERow(&cutStream, &image, 0, 3, 3);
  decoder.ReadRLERow(&cutStream, nullptr, 0, 2, 3);
  decoder.ReadRLERow(nullptr, &image, 0, 2, 3);

  // A repeat left pending by one row goes on in the next call...
  const Bytes pending = {0x83, 8, 8, 8};
  QZCMemoryIStream pendingStream;
  ASSERT_TRUE(pendingStream.Open(pending.data(), static_cast<long>(pending.size())));
  // This uses two of the four repeated pixels and leaves two pending, which would come out as 8s
  // in the Load below if it did not reset the state.
  decoder.ReadRLERow(&pendingStream, &image, 0, 2, 3);
  // ...but a Load starts afresh: its own packets decode as they stand.
  Fields f = TrueColour(2, 1, 24);
  f.imageType = 10;
  const Bytes file = Build(f, {0x01, 1, 1, 1, 2, 2, 2});
  QZCMemoryIStream fileStream;
  ASSERT_TRUE(fileStream.Open(file.data(), static_cast<long>(file.size())));
  QZCImageData loaded;
  ASSERT_TRUE(decoder.Load(&fileStream, &loaded, nullptr, nullptr));
  EXPECT_EQ(loaded.GetColorFromPixel(0, 0), 0x010101u);
  QZCImageData after;
  ASSERT_TRUE(after.Create(2, 1, 24));
  const Bytes next = {0x00, 5, 5, 5, 0x00, 6, 6, 6};
  QZCMemoryIStream nextStream;
  ASSERT_TRUE(nextStream.Open(next.data(), static_cast<long>(next.size())));
  // This row uses the decoder after Load. It gets its own two packets and no leftover 8s, so Load
  // also leaves nothing pending behind.
  decoder.ReadRLERow(&nextStream, &after, 0, 2, 3);
  EXPECT_EQ(after.GetColorFromPixel(0, 0), 0x050505u);
  EXPECT_EQ(after.GetColorFromPixel(1, 0), 0x060606u);
}

// ---------------------------------------------------------------------------
// Data cut short.

TEST(TgaCut, MissingPixelsAreZeroEveryTime) {
  // 2 x 3 pixels of 24 bits from the top; the data stops inside row 1.
  Fields f = TrueColour(2, 3, 24, 0x20);
  // Both versions give three whole pixels and one byte of the fourth. The packets repeat the first
  // pixel, which is why pixel (1, 0) differs between the two: 2 when raw, 1 from packets.
  const Bytes raw = {1, 1, 1, 2, 2, 2, 3, 3, 3, 4};
  const Bytes rle = {0x81, 1, 1, 1, 0x00, 3, 3, 3, 0x81, 4};
  for (bool packets : {false, true}) {
    f.imageType = packets ? 10 : 2;
    const Bytes file = Build(f, packets ? rle : raw);
    QZCImageData image;
    ASSERT_EQ(Decode(file, image), 0) << packets;
    EXPECT_EQ(image.GetColorFromPixel(1, 0), packets ? 0x010101u : 0x020202u) << packets;
    EXPECT_EQ(image.GetColorFromPixel(0, 1), 0x030303u) << packets;
    EXPECT_EQ(image.GetColorFromPixel(1, 1), 0u) << packets;  // a partial pixel is no pixel
    EXPECT_EQ(image.GetColorFromPixel(0, 2), 0u) << packets;
    QZCImageData again;
    ASSERT_EQ(Decode(file, again), 0);
    // Equal checksums of two separate loads show that the missing pixels are really set to 0 and
    // do not depend on what the memory held before.
    EXPECT_EQ(pxvtest::PixelChecksum(image), pxvtest::PixelChecksum(again));
  }
}

TEST(TgaCut, AHeaderAloneGivesABlackPicture) {
  for (int type : {2, 10}) {
    Fields f = TrueColour(3, 2, 32, 8);
    f.imageType = type;
    QZCImageData image;
    // Missing pixel data is no error, not even when all of it is missing. The 32-bit pixels must
    // be 0 in the alpha byte as well.
    ASSERT_EQ(Decode(Build(f), image), 0) << type;
    for (int y = 0; y < 2; ++y)
      for (int x = 0; x < 3; ++x) EXPECT_EQ(image.GetColorFromPixel(x, y), 0u);
  }
}

// ---------------------------------------------------------------------------
// Progress and the image object.

TEST(TgaProgress, ReportsTheRowsDoneAndCancels) {
  Fields f = TrueColour(1, 3, 8);
  f.imageType = 3;
  const Bytes file = Build(f, {1, 2, 3});
  pxvtest::RecordingProgress progress;
  QZCImageData image;
  ASSERT_EQ(Decode(file, image, &progress), 0);
  // Progress is reported before each row as the share already done, rounded up: 0, 100 / 3 and 200
  // / 3. It therefore ends below 100 even when the load succeeds.
  EXPECT_EQ(progress.values, (std::vector<int>{0, 34, 67}));
  progress.values.clear();
  progress.cancelAt = 2;
  EXPECT_EQ(Decode(file, image, &progress), QZERR_CANCELLED);
  // The image still held the picture of the first load, so this also shows that a cancelled load
  // discards the earlier content.
  EXPECT_FALSE(image.IsLoaded());
}

TEST(TgaImageObject, DetectedAndLoaded) {
  Fields f = TrueColour(2, 1, 24);
  const Bytes file = Build(f, {1, 2, 3, 4, 5, 6});
  QZCImageObject object;
  EXPECT_EQ(object.GetFileType(file.data(), static_cast<long>(file.size())), QZFT_TGA);
  ASSERT_TRUE(object.Load(file.data(), static_cast<long>(file.size())));
  EXPECT_EQ(object.GetObjectData().GetColorFromPixel(1, 0), 0x040506u);
}

}  // namespace
