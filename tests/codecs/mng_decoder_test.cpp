// The MNG decoder on files built here: the signature test, the canvas and
// its background, damaged and cut streams, sizes refused before libmng
// allocates, progress and cancellation, and libmng's own failures.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <string>
#include <thread>

#include "CorpusTable.h"
#include "HostileFiles.h"
#include "MngTestSupport.h"
#include "QZCImageObject.h"
#include "RecordingProgress.h"
#include "TestSupport.h"
#include "base/AllocationFaults.h"

namespace {

using pxvtest::mng::Bytes;
using pxvtest::mng::Decode;
using pxvtest::mng::Idat;
using pxvtest::mng::Ihdr;
using pxvtest::mng::MakeChunk;
using pxvtest::mng::MakeMng;
using pxvtest::mng::Mhdr;
using pxvtest::mng::RgbaMng;

LONG FileType(const Bytes& bytes) {
  QZCMemoryIStream stream;
  if (!bytes.empty()) stream.Open(bytes.data(), static_cast<long>(bytes.size()));
  QZCDecoderMNG decoder;
  return decoder.GetFileType(&stream);
}

// A 3 × 2 picture: opaque red, green, blue; then a half-transparent
// colour, wholly transparent black, opaque grey.
const Bytes kPixels = {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255,
                       10, 200, 40, 128, 0, 0, 0, 0, 128, 128, 128, 255};

Bytes SmallMng() { return RgbaMng(3, 2, kPixels); }

TEST(MngDecoder, NamesItself) {
  QZCDecoderMNG decoder;
  EXPECT_STREQ(decoder.GetName(), "MNG");
  EXPECT_STREQ(decoder.GetDescription(), "Multiple Network Graphics");
  EXPECT_STREQ(decoder.GetExtension(), "mng");
  EXPECT_EQ(decoder.GetType(), QZCT_DECODER);
}

TEST(MngDecoder, RecognisesMngAndJngSignaturesOnly) {
  struct Case {
    Bytes bytes;
    LONG expected;
    const char* what;
  };
  const Case cases[] = {
      {{0x8A, 'M', 'N', 'G'}, QZFT_MNG, "the start of an MNG signature"},
      {{0x8A, 'M', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A}, QZFT_MNG, "a whole MNG signature"},
      {{0x8B, 'J', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A}, QZFT_MNG, "a JNG signature"},
      {{0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A}, -1, "a PNG signature"},
      {{0x8A, 'M', 'N'}, -1, "three bytes"},
      {{0x8A, 'J', 'N', 'G'}, -1, "the JNG letters behind the MNG byte"},
      {{}, -1, "nothing"},
  };
  for (const Case& c : cases) EXPECT_EQ(FileType(c.bytes), c.expected) << c.what;
  QZCDecoderMNG decoder;
  EXPECT_EQ(decoder.GetFileType(nullptr), -1);
}

TEST(MngDecoder, DrawsTheFrameOnABlueGreenRedAlphaCanvas) {
  QZCImageData image;
  ASSERT_EQ(Decode(SmallMng(), image), 0);
  ASSERT_EQ(image.GetWidth(), 3);
  ASSERT_EQ(image.GetHeight(), 2);
  ASSERT_EQ(image.GetBitsPerPixel(), 32);
  const unsigned char* top = image.GetBits(0, 0);
  const unsigned char* bottom = image.GetBits(0, 1);
  const unsigned char expectedTop[12] = {0, 0, 255, 255, 0, 255, 0, 255, 255, 0, 0, 255};
  EXPECT_EQ(std::memcmp(top, expectedTop, 12), 0);
  // The fully transparent pixel shows the white background with alpha 0;
  // opaque pixels keep alpha 255.
  EXPECT_EQ(bottom[4 * 1 + 3], 0);
  EXPECT_EQ(bottom[4 * 1 + 0], 255);
  EXPECT_EQ(bottom[4 * 1 + 1], 255);
  EXPECT_EQ(bottom[4 * 1 + 2], 255);
  EXPECT_EQ(bottom[4 * 2 + 3], 255);
  EXPECT_EQ(bottom[4 * 2 + 0], 128);
  // A partly transparent pixel keeps its colour and its alpha.
  const unsigned char expectedPartly[4] = {40, 200, 10, 128};
  EXPECT_EQ(std::memcmp(bottom, expectedPartly, 4), 0);
}

TEST(MngDecoder, ABackgroundChunkReplacesTheWhite) {
  // BACK: 16-bit red, green, blue, then "mandatory".
  const Bytes rows = {0, 0, 0, 0, 0};  // one pixel, wholly transparent
  const Bytes file = MakeMng({Mhdr(1, 1), MakeChunk("BACK", {0, 0, 0, 0, 0xFF, 0xFF, 1}), Ihdr(1, 1, 8, 6),
                              Idat(rows), MakeChunk("IEND", {}), MakeChunk("MEND", {})});
  QZCImageData image;
  ASSERT_EQ(Decode(file, image), 0);
  const unsigned char* pixel = image.GetBits(0, 0);
  EXPECT_EQ(pixel[0], 255) << "blue";
  EXPECT_EQ(pixel[1], 0) << "green";
  EXPECT_EQ(pixel[2], 0) << "red";
}

TEST(MngDecoder, NullArgumentsAnswerFalseAndTouchNothing) {
  const Bytes file = SmallMng();
  QZCMemoryIStream stream;
  ASSERT_TRUE(stream.Open(file.data(), static_cast<long>(file.size())));
  QZCImageData image;
  ASSERT_TRUE(image.Create(5, 5, 8));
  QZCDecoderMNG decoder;
  EXPECT_FALSE(decoder.Load(nullptr, &image, nullptr, nullptr));
  EXPECT_TRUE(image.IsLoaded());
  EXPECT_EQ(image.GetWidth(), 5);
  EXPECT_FALSE(decoder.Load(&stream, nullptr, nullptr, nullptr));
}

// A stream cut anywhere before the end of its only image, or with a chunk's
// CRC damaged, fails with libmng's error and leaves no picture, even over
// one that was there. Cut inside a chunk, libmng reports the end of the
// file; cut between chunks, it answers that it needs more data.
TEST(MngDecoder, CutAndDamagedStreamsFailWithTheImageEmpty) {
  const Bytes whole = SmallMng();
  const std::vector<pxvtest::mng::Chunk> chunks = pxvtest::mng::Chunks(whole);
  ASSERT_EQ(chunks.size(), 5u);
  struct Case {
    Bytes bytes;
    LONG error;
    std::string what;
  };
  std::vector<Case> cases;
  const std::pair<size_t, LONG> cuts[] = {
      {4, MNG_UNEXPECTEDEOF},        {8, MNG_NEEDMOREDATA},
      {12, MNG_NEEDMOREDATA},        {30, MNG_UNEXPECTEDEOF},
      {chunks[2].offset + 10, MNG_UNEXPECTEDEOF}, {chunks[3].offset, MNG_NEEDMOREDATA},
      {chunks[4].offset, MNG_NEEDMOREDATA},       {whole.size() - 1, MNG_UNEXPECTEDEOF},
  };
  for (const auto& cut : cuts)
    cases.push_back({Bytes(whole.begin(), whole.begin() + static_cast<long>(cut.first)), cut.second,
                     "cut at " + std::to_string(cut.first)});
  for (size_t chunk : {size_t{0}, size_t{1}, size_t{2}}) {
    Bytes damaged = whole;
    damaged[chunks[chunk].offset + 8] ^= 0x01;  // first data byte
    cases.push_back({damaged, MNG_INVALIDCRC, "CRC of " + chunks[chunk].type});
  }
  for (const Case& c : cases) {
    QZCImageData image;
    ASSERT_TRUE(image.Create(2, 2, 24));
    EXPECT_EQ(Decode(c.bytes, image), c.error) << c.what;
    EXPECT_FALSE(image.IsLoaded()) << c.what;

    // Load says the same with false.
    QZCMemoryIStream stream;
    ASSERT_TRUE(stream.Open(c.bytes.data(), static_cast<long>(c.bytes.size())));
    QZCImageData loaded;
    ASSERT_TRUE(loaded.Create(2, 2, 24));
    QZCDecoderMNG decoder;
    EXPECT_FALSE(decoder.Load(&stream, &loaded, nullptr, nullptr)) << c.what;
    EXPECT_FALSE(loaded.IsLoaded()) << c.what;
  }
}

// An animation cut after its first frame loads that frame; cut inside it,
// it fails.
TEST(MngDecoder, AnAnimationCutAfterItsFirstFrameLoadsThatFrame) {
  const std::string path = pxvtest::FindCorpusFile("mng", "im-muybridge.mng");
  if (path.empty()) GTEST_SKIP() << "im-muybridge.mng is not in the corpus (set PXV_CORPUS)";
  Bytes whole;
  ASSERT_TRUE(pxvtest::ReadFile(path, whole));
  QZCImageData first;
  ASSERT_EQ(Decode(whole, first), 0);
  // The second frame's chunks start after the first FRAM that follows an
  // IEND.
  const std::vector<pxvtest::mng::Chunk> chunks = pxvtest::mng::Chunks(whole);
  size_t firstEnd = 0;
  for (const auto& c : chunks) {
    if (c.type == "IEND") {
      firstEnd = c.offset + 12;
      break;
    }
  }
  ASSERT_GT(firstEnd, 0u);
  QZCImageData cut;
  ASSERT_EQ(Decode(Bytes(whole.begin(), whole.begin() + static_cast<long>(firstEnd + 40)), cut), 0);
  EXPECT_EQ(pxvtest::PixelChecksum(cut), pxvtest::PixelChecksum(first));
  QZCImageData inside;
  EXPECT_EQ(Decode(Bytes(whole.begin(), whole.begin() + static_cast<long>(firstEnd - 20)), inside),
            MNG_UNEXPECTEDEOF);
  EXPECT_FALSE(inside.IsLoaded());
}

Bytes FrameOfSize(uint32_t width, uint32_t height) {
  return MakeMng({Mhdr(width, height), Ihdr(1, 1, 8, 6), Idat({0, 1, 2, 3, 4}), MakeChunk("IEND", {}),
                  MakeChunk("MEND", {})});
}

// Frame sizes are refused before libmng allocates for them: sizes of 0 as
// malformed, sizes beyond libmng's own limit of 10000 a side by libmng
// ("image too large"), which stays as libmng sets it.
TEST(MngDecoder, FrameSizesOutsideTheLimitsAreRefusedFirst) {
  struct Case {
    uint32_t width, height;
    LONG error;
    const char* what;
  };
  const Case cases[] = {
      {0, 10, QZERR_FORMAT, "width 0"},
      {10, 0, QZERR_FORMAT, "height 0"},
      {60000, 60000, MNG_IMAGETOOLARGE, "a 14 GB picture"},
      {10001, 1, MNG_IMAGETOOLARGE, "10001 wide"},
      {0x80000000u, 1, MNG_IMAGETOOLARGE, "a width beyond 31 bits"},
      {1, 0xFFFFFFFFu, MNG_IMAGETOOLARGE, "a height beyond 31 bits"},
  };
  for (const Case& c : cases) {
    QZCImageData image;
    EXPECT_EQ(Decode(FrameOfSize(c.width, c.height), image), c.error) << c.what;
    EXPECT_FALSE(image.IsLoaded()) << c.what;
  }
  QZCImageData image;
  EXPECT_EQ(Decode(FrameOfSize(10000, 10000), image), 0) << "libmng's largest frame";
  EXPECT_EQ(image.GetWidth(), 10000);
}

TEST(MngDecoder, APictureThatCannotBeMadeFailsAsOutOfMemory) {
  QZCImageData image;
  QZFailImageAllocationAfter(0);
  const LONG error = Decode(FrameOfSize(40, 30), image);
  QZFailImageAllocationAfter(-1);
  EXPECT_EQ(error, QZERR_NO_MEMORY);
  EXPECT_FALSE(image.IsLoaded());
}

TEST(MngDecoder, AStreamWithoutAFrameHeaderMakesNoPicture) {
  QZCImageData image;
  ASSERT_TRUE(image.Create(2, 2, 8));
  EXPECT_NE(Decode(MakeMng({MakeChunk("MEND", {})}), image), 0);
  EXPECT_FALSE(image.IsLoaded());
}

// A 4 × 4 frame whose abstract object 2 gets a copy of object 1 pasted into
// it and is then shown; object 1 is a 2 × 2 picture, or, without pixels, is
// only named by DEFI (and touched by a delta image), or does not exist.
enum class PasteSource { kPicture, kNoPixels, kAbsent };

// Where the source goes: its offset from the destination's origin (or from
// the target), its orientation (8 tiles it) and the left and top of its
// clipping boundary; right and bottom stay at 4.
struct Placement {
  int32_t x = 0, y = 0;
  uint8_t orientation = 0;
  int32_t left = 0, top = 0;
  bool fromTarget = false;
  int32_t targetX = 0, targetY = 0;
};

void PutBe32(Bytes& b, size_t at, int32_t v) {
  const uint32_t u = static_cast<uint32_t>(v);
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(u >> (24 - 8 * i));
}

Bytes PasteMng(PasteSource source, const Placement& where = {}) {
  const Bytes red = {0, 255, 0, 0, 255, 255, 0, 0, 255, 0, 255, 0, 0, 255, 255, 0, 0, 255};
  std::vector<Bytes> chunks = {Mhdr(4, 4)};
  if (source == PasteSource::kPicture) {
    for (const Bytes& c : {MakeChunk("DEFI", {0, 1, 1, 1}), Ihdr(2, 2, 8, 6), Idat(red), MakeChunk("IEND", {})})
      chunks.push_back(c);
  } else if (source == PasteSource::kNoPixels) {
    for (const Bytes& c : {MakeChunk("DEFI", {0, 1, 1, 1}), MakeChunk("DHDR", {0, 1, 1, 7}), MakeChunk("IEND", {})})
      chunks.push_back(c);
  }
  chunks.push_back(MakeChunk("DEFI", {0, 2, 0, 0}));
  // 8-bit RGBA, filled with transparent black, viewable.
  chunks.push_back(MakeChunk("BASI", {0, 0, 0, 4, 0, 0, 0, 4, 8, 6, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}));
  chunks.push_back(MakeChunk("IEND", {}));
  // Target 2 at 0,0; one source: object 1 composed over, at 0,0, unclipped.
  Bytes past = {0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  PutBe32(past, 3, where.targetX);
  PutBe32(past, 7, where.targetY);
  Bytes from = {0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                0, 0, 0, 0, 0, 0, 4, 0, 0, 0, 0, 0, 0, 0, 4};
  from[3] = where.orientation;
  from[4] = where.fromTarget ? 1 : 0;
  PutBe32(from, 5, where.x);
  PutBe32(from, 9, where.y);
  PutBe32(from, 14, where.left);
  PutBe32(from, 22, where.top);
  past.insert(past.end(), from.begin(), from.end());
  chunks.push_back(MakeChunk("PAST", past));
  chunks.push_back(MakeChunk("SHOW", {0, 2}));
  chunks.push_back(MakeChunk("MEND", {}));
  return MakeMng(chunks);
}

// libmng would wait on such a source for ever: the load fails at once.
TEST(MngDecoder, APasteFromAnObjectWithoutPixelsFailsInsteadOfHanging) {
  for (PasteSource source : {PasteSource::kNoPixels, PasteSource::kAbsent}) {
    QZCImageData image;
    EXPECT_EQ(Decode(PasteMng(source), image), QZERR_FORMAT);
    EXPECT_FALSE(image.IsLoaded());
  }
}

TEST(MngDecoder, APasteFromAPictureStillLoads) {
  QZCImageData image;
  EXPECT_EQ(Decode(PasteMng(PasteSource::kPicture), image), 0);
  EXPECT_TRUE(image.IsLoaded());
}

// libmng clips a paste against its boundary but not against the
// destination's edge, and indents a tiled source without wrapping: a paste
// that would start left of or above the destination, or a tile indented by
// a whole source row or more, would write before the picture's rows or read
// past the source's, so the load fails instead. Pastes the boundary keeps
// inside still load (a real file's pastes: MNGPAST8a in the corpus table).
TEST(MngDecoder, APasteReachingOutsideItsObjectsFailsInsteadOfOverrunning) {
  const struct {
    const char* what;
    Placement where;
    bool loads;
  } cases[] = {
      {"left of the destination, unclipped", {-1, 0, 0, -8, 0}, false},
      {"above the destination, unclipped", {0, -3, 0, 0, -8}, false},
      {"far left, flipped", {-2000000000, 0, 4, -2000000000, 0}, false},
      {"from a target left of the destination", {0, 0, 0, -8, 0, true, -2, 0}, false},
      {"a sum that wraps", {2000000000, 0, 0, 0, 0, true, 2000000000, 0}, false},
      {"tiled, indented by the source's width", {-2, 0, 8, 0, 0}, false},
      {"tiled, indented by more than its height", {0, -5, 8, 0, 0}, false},
      {"left of the destination, clipped at its edge", {-1, 0, 0, 0, 0}, true},
      {"above the destination, clipped at its edge", {0, -1, 2, 0, 0}, true},
      {"tiled, indented by less than its width", {-1, -1, 8, 0, 0}, true},
      {"far right, unclipped below", {1000000, 0, 0, 0, -8}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    QZCImageData image;
    const LONG error = Decode(PasteMng(PasteSource::kPicture, c.where), image);
    EXPECT_EQ(error, c.loads ? 0 : QZERR_FORMAT);
    EXPECT_EQ(image.IsLoaded(), c.loads);
  }
}

TEST(MngDecoder, ReportsProgressPerCanvasLine) {
  pxvtest::RecordingProgress progress;
  QZCImageData image;
  const Bytes file = RgbaMng(3, 4, Bytes(3 * 4 * 4, 200));
  ASSERT_EQ(Decode(file, image, &progress), 0);
  ASSERT_FALSE(progress.values.empty());
  EXPECT_EQ(progress.values.front(), 1);
  for (int v : progress.values) {
    EXPECT_GE(v, 1);
    EXPECT_LE(v, 100);
  }
  // Rows 0..3 of 4: 1, 26, 51, 76 (libmng may go over the canvas twice).
  for (int expected : {1, 26, 51, 76})
    EXPECT_NE(std::find(progress.values.begin(), progress.values.end(), expected), progress.values.end()) << expected;
}

class ThrowingProgress : public QZIProgressNotification {
 public:
  bool OnProgress(int) override { throw std::runtime_error("the application's own failure"); }
};

TEST(MngDecoder, CancellingStopsTheLoadWithTheImageEmpty) {
  const Bytes file = RgbaMng(8, 8, Bytes(8 * 8 * 4, 90));
  for (int cancelAt : {1, 3, 8}) {
    pxvtest::RecordingProgress progress(cancelAt);
    QZCImageData image;
    EXPECT_EQ(Decode(file, image, &progress), QZERR_CANCELLED) << cancelAt;
    EXPECT_FALSE(image.IsLoaded());
    // Nothing is asked after the notification said no.
    EXPECT_EQ(static_cast<int>(progress.values.size()), cancelAt);
  }
  // A notification that throws cancels too; nothing escapes through libmng.
  ThrowingProgress throwing;
  QZCImageData image;
  EXPECT_EQ(Decode(file, image, &throwing), QZERR_CANCELLED);
  EXPECT_FALSE(image.IsLoaded());
}

// Both streams load, as pictures of the same size and the same pixels row
// for row.
void ExpectDrawnAlike(const Bytes& stream, const Bytes& reference, const std::string& what) {
  QZCImageData drawn, expected;
  ASSERT_EQ(Decode(stream, drawn), 0) << what;
  ASSERT_EQ(Decode(reference, expected), 0) << what;
  ASSERT_EQ(drawn.GetWidth(), expected.GetWidth()) << what;
  ASSERT_EQ(drawn.GetHeight(), expected.GetHeight()) << what;
  int differing = 0;
  for (int y = 0; y < drawn.GetHeight(); ++y)
    if (std::memcmp(drawn.GetBits(0, y), expected.GetBits(0, y), static_cast<size_t>(drawn.GetWidth()) * 4) != 0)
      ++differing;
  EXPECT_EQ(differing, 0) << what;
}

// A single still image is drawn while the rows libmng keeps of it go back
// to the system. Each stream below is drawn alike when a private chunk that
// libmng passes over sits after IHDR, which takes the decoder off that way;
// the images are large enough (over 1 MiB of libmng's rows) that rows are
// given back, and every depth and colour type is there.
TEST(MngDecoder, APlainImageIsDrawnAsTheSameImageInAFullerStream) {
  struct Case {
    int bitDepth, colourType;
    bool transparency;  // a tRNS chunk (colour types 0, 2, 3)
  };
  const Case cases[] = {{1, 0, false}, {4, 0, true},  {8, 0, false}, {16, 0, true}, {8, 2, false},
                        {8, 2, true},  {16, 2, false}, {1, 3, false}, {2, 3, true},  {8, 3, true},
                        {8, 4, false}, {16, 4, false}, {8, 6, false}, {16, 6, false}};
  constexpr uint32_t kWidth = 1100, kHeight = 1000;
  uint32_t seed = 1;
  auto next = [&seed] {
    seed = seed * 1103515245u + 12345u;
    return static_cast<unsigned char>(seed >> 16);
  };
  for (const Case& c : cases) {
    const int channels = c.colourType == 2 ? 3 : c.colourType == 4 ? 2 : c.colourType == 6 ? 4 : 1;
    const size_t rowBytes = (static_cast<size_t>(kWidth) * channels * c.bitDepth + 7) / 8;
    Bytes rows;
    for (uint32_t y = 0; y < kHeight; ++y) {
      rows.push_back(0);
      for (size_t x = 0; x < rowBytes; ++x)
        rows.push_back(x < rowBytes / 2 ? static_cast<unsigned char>(x + y) : next());
    }
    std::vector<Bytes> head = {Mhdr(kWidth, kHeight), Ihdr(kWidth, kHeight, c.bitDepth, c.colourType)};
    if (c.colourType == 3) {
      Bytes palette;
      for (int i = 0; i < 3 << c.bitDepth; ++i) palette.push_back(next());
      head.push_back(MakeChunk("PLTE", palette));
    }
    if (c.transparency) {
      Bytes trns = c.colourType == 3 ? Bytes{0, 90, 255} : c.colourType == 2 ? Bytes{0, 1, 0, 2, 0, 3} : Bytes{0, 1};
      head.push_back(MakeChunk("tRNS", trns));
    }
    const std::vector<Bytes> tail = {Idat(rows), MakeChunk("IEND", {}), MakeChunk("MEND", {})};
    std::vector<Bytes> plain = head, fuller = head;
    fuller.insert(fuller.begin() + 2, MakeChunk("prVt", {1, 2, 3}));
    plain.insert(plain.end(), tail.begin(), tail.end());
    fuller.insert(fuller.end(), tail.begin(), tail.end());

    const std::string what = std::to_string(c.bitDepth) + "-bit, colour type " + std::to_string(c.colourType);
    ExpectDrawnAlike(MakeMng(plain), MakeMng(fuller), what);
  }
}

// A single JNG image is drawn alike with or without a private chunk that
// libmng passes over (which takes the decoder off the way that gives rows
// back): grey and colour, sequential and progressive, with alpha and
// without, over 1 MiB of libmng's rows.
TEST(MngDecoder, AJngImageIsDrawnAsTheSameImageInAFullerStream) {
  constexpr uint32_t kWidth = 1100, kHeight = 1000;
  for (int components : {1, 3})
    for (bool progressive : {false, true})
      for (bool alpha : {false, true}) {
        Bytes jhdr;
        pxvtest::mng::PutBigEndian32(jhdr, kWidth);
        pxvtest::mng::PutBigEndian32(jhdr, kHeight);
        const int colourType = (components == 3 ? 10 : 8) + (alpha ? 4 : 0);
        for (int v : {colourType, 8, 8, progressive ? 8 : 0, alpha ? 8 : 0, 0, 0, 0})
          jhdr.push_back(static_cast<unsigned char>(v));
        std::vector<Bytes> chunks = {MakeChunk("JHDR", jhdr)};
        if (alpha) {
          Bytes rows;
          for (uint32_t y = 0; y < kHeight; ++y) {
            rows.push_back(0);
            for (uint32_t x = 0; x < kWidth; ++x) rows.push_back(static_cast<unsigned char>(x * 3 + y));
          }
          chunks.push_back(Idat(rows));
        }
        chunks.push_back(MakeChunk("JDAT", hostile::JpegFile(kWidth, kHeight, progressive, false, components)));
        chunks.push_back(MakeChunk("IEND", {}));
        std::vector<Bytes> fuller = chunks;
        fuller.insert(fuller.begin() + 1, MakeChunk("prVt", {1, 2, 3}));
        auto jng = [](const std::vector<Bytes>& parts) {
          Bytes out = {0x8B, 'J', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
          for (const Bytes& c : parts) out.insert(out.end(), c.begin(), c.end());
          return out;
        };
        const std::string what = std::to_string(components) + " components" + (progressive ? ", progressive" : "") +
                                 (alpha ? ", alpha" : "");
        ExpectDrawnAlike(jng(chunks), jng(fuller), what);
      }
}

// libmng's working memory held below what the file needs: no handle at all,
// libmng's own out-of-memory error, or zlib's (its inflater allocates
// through libmng); every way, the load fails cleanly.
TEST(MngDecoder, LibmngRunningOutOfMemoryFailsTheLoad) {
  const Bytes file = RgbaMng(64, 64, Bytes(64 * 64 * 4, 7));
  struct Case {
    uint64_t limit;
    LONG error;  // 0: any failure
  };
  for (const Case c : {Case{0, QZERR_FORMAT}, Case{20000, MNG_OUTOFMEMORY}, Case{50000, 0}}) {
    const uint64_t previous = pxv::mng::SetWorkingMemoryLimit(c.limit);
    QZCImageData image;
    const LONG error = Decode(file, image);
    pxv::mng::SetWorkingMemoryLimit(previous);
    if (c.error != 0) {
      EXPECT_EQ(error, c.error) << c.limit;
    } else {
      EXPECT_NE(error, 0) << c.limit;
    }
    EXPECT_FALSE(image.IsLoaded()) << c.limit;
  }
  QZCImageData image;
  EXPECT_EQ(Decode(file, image), 0) << "the limit is back";
}

class FailingStream : public QZCIStream {
 public:
  long Seek(long, long) override { return 0; }
  bool IsOpen() override { return true; }
  void Close() override {}
  long Read(void*, long) override { return -1; }
  long Tell() override { return 0; }
  long GetSize() override { return -1; }
};

TEST(MngDecoder, AStreamThatCannotBeReadFails) {
  FailingStream stream;
  QZCImageData image;
  ASSERT_TRUE(image.Create(2, 2, 8));
  QZCDecoderMNG decoder;
  EXPECT_FALSE(decoder.Load(&stream, &image, nullptr, nullptr));
  EXPECT_FALSE(image.IsLoaded());
}

// libmng reads plain PNG streams as well, so the decoder handed one loads
// it; detection leaves PNG files to the PNG decoder.
TEST(MngDecoder, APngHandedToTheDecoderItselfLoads) {
  const Bytes rows = {0, 1, 2, 3, 4};
  Bytes png = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
  for (const Bytes& c : {Ihdr(1, 1, 8, 6), Idat(rows), MakeChunk("IEND", {})}) png.insert(png.end(), c.begin(), c.end());
  EXPECT_EQ(FileType(png), -1);
  QZCImageData image;
  ASSERT_EQ(Decode(png, image), 0);
  EXPECT_EQ(image.GetColorFromPixel(0, 0), 0x04030201u);
  QZCImageObject object;
  EXPECT_EQ(object.GetFileType(png.data(), static_cast<long>(png.size())), QZFT_PNG);
}

// Loads on several threads at once, and a load started from inside another
// load's progress notification, each keep libmng's blocks apart.
TEST(MngDecoder, LoadsMayRunOnSeveralThreadsAndNest) {
  const Bytes file = RgbaMng(40, 30, Bytes(40 * 30 * 4, 77));
  QZCImageData alone;
  ASSERT_EQ(Decode(file, alone), 0);
  const std::string expected = pxvtest::PixelChecksum(alone);

  std::vector<std::string> results(4);
  std::vector<std::thread> threads;
  for (size_t t = 0; t < results.size(); ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 20; ++i) {
        QZCImageData image;
        if (Decode(file, image) != 0) return;
        results[t] = pxvtest::PixelChecksum(image);
      }
    });
  }
  for (std::thread& t : threads) t.join();
  for (const std::string& r : results) EXPECT_EQ(r, expected);

  class NestingProgress : public QZIProgressNotification {
   public:
    explicit NestingProgress(const Bytes& inner) : m_inner(inner) {}
    bool OnProgress(int) override {
      if (calls++ == 0) innerResult = Decode(m_inner, inner);
      return true;
    }
    int calls = 0;
    LONG innerResult = -1;
    QZCImageData inner;

   private:
    const Bytes& m_inner;
  };
  const Bytes cut(file.begin(), file.end() - 20);
  NestingProgress progress(cut);
  QZCImageData outer;
  EXPECT_EQ(Decode(file, outer, &progress), 0);
  EXPECT_EQ(pxvtest::PixelChecksum(outer), expected);
  EXPECT_EQ(progress.innerResult, MNG_NEEDMOREDATA) << "the inner load fails on its own";
  EXPECT_FALSE(progress.inner.IsLoaded());
}

// libmng's failure carries libmng's own text, exactly as libmng words it:
// what the error callback hands over, and what a damaged file raises.
TEST(MngDecoder, LibmngsErrorTextIsRaisedAsItStands) {
  MngUserData record{nullptr, nullptr, nullptr, nullptr};
  pxv::mng::Session session(record);
  mng_handle handle = session.Initialize();
  char text[] = "Something went wrong";
  MngErrorProc(handle, MNG_INVALIDCRC, 0, 0, 0, 0, 0, text);
  EXPECT_TRUE(record.failed);
  EXPECT_EQ(record.code, MNG_INVALIDCRC);
  EXPECT_STREQ(record.text, "Something went wrong");

  Bytes damaged = SmallMng();
  const std::vector<pxvtest::mng::Chunk> chunks = pxvtest::mng::Chunks(damaged);
  ASSERT_GE(chunks.size(), 3u);
  damaged[chunks[2].offset + 8] ^= 0x01;
  QZCMemoryIStream stream;
  ASSERT_TRUE(stream.Open(damaged.data(), static_cast<long>(damaged.size())));
  QZCImageData image;
  std::u16string message;
  LONG code = 0;
  try {
    QZCDecoderMNG::Decode(stream, image, nullptr);
  } catch (const QZCException& e) {
    code = e.GetCode();
    for (const WCHAR* w = e.GetMessage(); w != nullptr && *w != 0; ++w) message.push_back(static_cast<char16_t>(*w));
  }
  EXPECT_EQ(code, MNG_INVALIDCRC);
  EXPECT_TRUE(message.empty() || message.back() != u'\n') << "no line break of ours after libmng's text";
}

// Through the image object: detected, loaded, and the stream rewound.
TEST(MngDecoder, LoadsThroughTheImageObject) {
  const Bytes file = SmallMng();
  QZCImageObject object;
  EXPECT_EQ(object.GetFileType(file.data(), static_cast<long>(file.size())), QZFT_MNG);
  ASSERT_TRUE(object.Load(file.data(), static_cast<long>(file.size())));
  EXPECT_EQ(object.GetObjectData().GetWidth(), 3);
  EXPECT_EQ(object.GetObjectData().GetBitsPerPixel(), 32);
}

}  // namespace
