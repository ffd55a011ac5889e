// The JPEG-2000 decoder on code streams built for each case with OpenJPEG:
// detection, how components become pixels (and which layouts are refused),
// progress, cut and malformed streams, streams that cannot tell their size,
// and no threads whatever the environment asks for.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "QZCImageObject.h"
#include "RecordingProgress.h"
#include "TestSupport.h"
#include "Jp2TestSupport.h"

namespace {

using jp2test::Bytes;
using jp2test::Component;

// A sample pattern that reaches both ends of every precision.
OPJ_INT32 Pattern(const Component& c, int index, OPJ_UINT32 x, OPJ_UINT32 y) {
  const int64_t span = int64_t{1} << c.precision;
  const int64_t v = (int64_t{x} * 37 + int64_t{y} * 101 + index * 53) % span;
  return static_cast<OPJ_INT32>(c.isSigned ? v - span / 2 : v);
}

// The decoder's promise for one sample: signed ones moved up by half their
// range, deeper ones cut to their top 8 bits, narrower ones spread over 0 to
// 255 (rounded).
unsigned Expected8(const Component& c, OPJ_INT32 sample) {
  int64_t v = sample;
  if (c.isSigned) v += int64_t{1} << (c.precision - 1);
  if (c.precision > 8) return static_cast<unsigned>(v >> (c.precision - 8));
  if (c.precision == 8) return static_cast<unsigned>(v);
  const int64_t top = (int64_t{1} << c.precision) - 1;
  return static_cast<unsigned>((v * 255 + top / 2) / top);
}

struct LayoutCase {
  const char* name;
  std::vector<Component> components;
  OPJ_CODEC_FORMAT format;
  LONG error;  // 0: loads
  int bitsPerPixel;
};

class Jp2Components : public ::testing::TestWithParam<LayoutCase> {};

TEST_P(Jp2Components, BecomePixels) {
  const LayoutCase& t = GetParam();
  const OPJ_UINT32 width = 23, height = 14;
  const Bytes file = jp2test::BuildStream(
      width, height, t.components,
      [&](int c, OPJ_UINT32 x, OPJ_UINT32 y) { return Pattern(t.components[static_cast<size_t>(c)], c, x, y); },
      t.format);
  ASSERT_FALSE(file.empty()) << "OpenJPEG could not build the case";
  QZCImageData image;
  ASSERT_EQ(jp2test::Decode(file, image), t.error);
  if (t.error != 0) {
    EXPECT_FALSE(image.IsLoaded());
    return;
  }
  ASSERT_EQ(image.GetBitsPerPixel(), t.bitsPerPixel);
  // The picture has the size of the first component.
  const Component& first = t.components[0];
  const OPJ_UINT32 w = (width + first.dx - 1) / first.dx, h = (height + first.dy - 1) / first.dy;
  ASSERT_EQ(image.GetWidth(), static_cast<long>(w));
  ASSERT_EQ(image.GetHeight(), static_cast<long>(h));
  const size_t n = t.components.size();
  for (OPJ_UINT32 y = 0; y < h; ++y) {
    for (OPJ_UINT32 x = 0; x < w; ++x) {
      unsigned v[4] = {0, 0, 0, 0};
      for (size_t c = 0; c < n; ++c)
        v[c] = Expected8(t.components[c], Pattern(t.components[c], static_cast<int>(c), x, y));
      const int px = static_cast<int>(x), py = static_cast<int>(y);
      if (t.bitsPerPixel == 1) {
        ASSERT_EQ(image.GetIndexFromPixel(px, py), static_cast<int>(Pattern(first, 0, x, y) + (first.isSigned ? 1 : 0)))
            << x << ", " << y;
        continue;
      }
      if (n == 1) {
        // The grey value as the index into the grey ramp.
        ASSERT_EQ(image.GetIndexFromPixel(px, py), static_cast<int>(v[0])) << x << ", " << y;
        ASSERT_EQ(image.GetColorFromPixel(px, py) & 0xFFFFFF, v[0] * 0x010101u) << x << ", " << y;
        continue;
      }
      DWORD want;
      if (n == 2) {
        want = v[0] * 0x010101u | (v[1] << 24);
      } else {
        want = v[0] | (v[1] << 8) | (v[2] << 16) | (n == 4 ? v[3] << 24 : 0u);
      }
      ASSERT_EQ(image.GetColorFromPixel(px, py), want) << x << ", " << y;
    }
  }
}

const Component U8{8, false}, U1{1, false}, S1{1, true}, U4{4, false}, S4{4, true}, U12{12, false},
    S16{16, true}, U10{10, false}, U2{2, false}, U24{24, false};

INSTANTIATE_TEST_SUITE_P(
    Layouts, Jp2Components,
    ::testing::Values(
        LayoutCase{"OneBit", {U1}, OPJ_CODEC_J2K, 0, 1}, LayoutCase{"OneBitSigned", {S1}, OPJ_CODEC_J2K, 0, 1},
        LayoutCase{"Grey", {U8}, OPJ_CODEC_J2K, 0, 8}, LayoutCase{"GreyFile", {U8}, OPJ_CODEC_JP2, 0, 8},
        LayoutCase{"Grey2Bit", {U2}, OPJ_CODEC_J2K, 0, 8}, LayoutCase{"Grey4Bit", {U4}, OPJ_CODEC_J2K, 0, 8},
        LayoutCase{"Grey4BitSigned", {S4}, OPJ_CODEC_J2K, 0, 8},
        LayoutCase{"Grey12Bit", {U12}, OPJ_CODEC_J2K, 0, 8},
        LayoutCase{"Grey16BitSigned", {S16}, OPJ_CODEC_J2K, 0, 8},
        LayoutCase{"Grey24Bit", {U24}, OPJ_CODEC_J2K, 0, 8},
        LayoutCase{"GreyAlpha", {U8, U8}, OPJ_CODEC_J2K, 0, 32},
        LayoutCase{"GreyAlphaFile", {U12, U8}, OPJ_CODEC_JP2, 0, 32},
        LayoutCase{"Colour", {U8, U8, U8}, OPJ_CODEC_J2K, 0, 24},
        LayoutCase{"ColourFile", {U8, U8, U8}, OPJ_CODEC_JP2, 0, 24},
        LayoutCase{"Colour10Bit", {U10, U10, U10}, OPJ_CODEC_J2K, 0, 24},
        LayoutCase{"ColourMixed", {U8, U12, U4}, OPJ_CODEC_J2K, 0, 24},
        LayoutCase{"ColourAlpha", {U8, U8, U8, U8}, OPJ_CODEC_J2K, 0, 32},
        LayoutCase{"ColourAlphaFile", {U8, U8, U8, U8}, OPJ_CODEC_JP2, 0, 32},
        LayoutCase{"FiveComponents", {U8, U8, U8, U8, U8}, OPJ_CODEC_J2K, QZERR_DECOMPRESS, 0},
        LayoutCase{"SubsampledChroma", {U8, Component{8, false, 2, 2}, Component{8, false, 2, 2}}, OPJ_CODEC_J2K,
                   QZERR_DECOMPRESS, 0},
        LayoutCase{"SubsampledAlpha", {U8, Component{8, false, 1, 2}}, OPJ_CODEC_J2K, QZERR_DECOMPRESS, 0},
        LayoutCase{"SubsampledGrey", {Component{8, false, 2, 1}}, OPJ_CODEC_J2K, 0, 8},
        LayoutCase{"SubsampledAlike",
                   {Component{8, false, 2, 3}, Component{8, false, 2, 3}, Component{8, false, 2, 3}},
                   OPJ_CODEC_J2K, 0, 24}),
    [](const ::testing::TestParamInfo<LayoutCase>& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------

Bytes Small(OPJ_UINT32 width, OPJ_UINT32 height, size_t components = 3, OPJ_CODEC_FORMAT format = OPJ_CODEC_J2K) {
  return jp2test::BuildStream(width, height, std::vector<Component>(components, U8),
                              [](int c, OPJ_UINT32 x, OPJ_UINT32 y) { return Pattern(U8, c, x, y); }, format);
}

LONG FileType(const Bytes& bytes) {
  QZCMemoryIStream stream;
  if (!bytes.empty() && !stream.Open(bytes.data(), static_cast<long>(bytes.size()))) return -2;
  QZCDecoderJP2 decoder;
  return decoder.GetFileType(bytes.empty() ? nullptr : &stream);
}

TEST(Jp2Decoder, Detection) {
  const Bytes file = Small(8, 8, 3, OPJ_CODEC_JP2), stream = Small(8, 8);
  ASSERT_GT(file.size(), 16u);
  EXPECT_EQ(FileType(file), QZFT_JP2);
  EXPECT_EQ(FileType(stream), QZFT_JP2);
  EXPECT_EQ(FileType(Bytes{0xFF, 0x4F}), QZFT_JP2) << "the start-of-code-stream marker alone";
  EXPECT_EQ(FileType(Bytes{0xFF}), -1);
  EXPECT_EQ(FileType(Bytes{0xFF, 0xD8, 0xFF, 0xE0, 0, 16, 'J', 'F', 'I', 'F', 0}), -1) << "JPEG";
  EXPECT_EQ(FileType(Bytes{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 0, 0, 0, 13, 'I', 'H', 'D', 'R'}), -1);
  // The signature box is 12 bytes, but a JP2 file has at least 16.
  Bytes box(file.begin(), file.begin() + 16);
  EXPECT_EQ(FileType(box), QZFT_JP2);
  box.pop_back();
  EXPECT_EQ(FileType(box), -1) << "15 bytes";
  EXPECT_EQ(FileType(Bytes()), -1) << "no stream";
}

// A stream whose seeks fail is not read at all.
class NoSeekIStream : public QZCMemoryIStream {
 public:
  long Seek(long, long) override { return -1; }
};

TEST(Jp2Decoder, DetectionNeedsTheStart) {
  const Bytes stream = Small(8, 8);
  NoSeekIStream noSeek;
  ASSERT_TRUE(noSeek.Open(stream.data(), static_cast<long>(stream.size())));
  QZCDecoderJP2 decoder;
  EXPECT_EQ(decoder.GetFileType(&noSeek), -1);
}

TEST(Jp2Decoder, LoadAnswersFalseForNothingToRead) {
  QZCDecoderJP2 decoder;
  QZCImageData image;
  ASSERT_TRUE(image.Create(3, 3, 24));
  EXPECT_FALSE(decoder.Load(nullptr, &image, nullptr, nullptr));
  EXPECT_TRUE(image.IsLoaded()) << "a null stream touches nothing";
  const Bytes stream = Small(8, 8);
  QZCMemoryIStream in;
  ASSERT_TRUE(in.Open(stream.data(), static_cast<long>(stream.size())));
  EXPECT_FALSE(decoder.Load(&in, nullptr, nullptr, nullptr));
  // Data that is neither container.
  const Bytes junk(64, 0x55);
  QZCMemoryIStream bad;
  ASSERT_TRUE(bad.Open(junk.data(), static_cast<long>(junk.size())));
  EXPECT_FALSE(decoder.Load(&bad, &image, nullptr, nullptr));
  EXPECT_FALSE(image.IsLoaded()) << "a failed load leaves the picture empty";
}

TEST(Jp2Decoder, ProgressFromTheBottomRow) {
  const Bytes stream = Small(5, 100);
  QZCImageData image;
  pxvtest::RecordingProgress progress;
  ASSERT_EQ(jp2test::Decode(stream, image, &progress), 0);
  ASSERT_EQ(progress.values.size(), 100u);
  EXPECT_EQ(progress.values.front(), 1);
  EXPECT_EQ(progress.values.back(), 100);
  const Bytes three = Small(4, 3);
  pxvtest::RecordingProgress threeRows;
  ASSERT_EQ(jp2test::Decode(three, image, &threeRows), 0);
  EXPECT_EQ(threeRows.values, (std::vector<int>{34, 67, 100}));

  pxvtest::RecordingProgress cancel(1);
  QZCDecoderJP2 decoder;
  QZCMemoryIStream in;
  ASSERT_TRUE(in.Open(stream.data(), static_cast<long>(stream.size())));
  EXPECT_FALSE(decoder.Load(&in, &image, &cancel, nullptr));
  EXPECT_EQ(cancel.values.size(), 1u) << "the load stops at the first answer false";
  EXPECT_FALSE(image.IsLoaded());
}

// A code stream or file cut anywhere fails, with the picture empty: the
// decoder does not hand back the part OpenJPEG could decode.
TEST(Jp2Decoder, CutDataFails) {
  for (OPJ_CODEC_FORMAT format : {OPJ_CODEC_J2K, OPJ_CODEC_JP2}) {
    const Bytes whole = Small(40, 30, 3, format);
    ASSERT_GT(whole.size(), 200u);
    QZCImageData image;
    ASSERT_EQ(jp2test::Decode(whole, image), 0);
    for (size_t keep : {size_t{2}, size_t{16}, size_t{60}, whole.size() / 3, whole.size() / 2, whole.size() - 40,
                        whole.size() - 3}) {
      const Bytes cut(whole.begin(), whole.begin() + static_cast<long>(keep));
      ASSERT_TRUE(image.Create(2, 2, 24));
      EXPECT_EQ(jp2test::Decode(cut, image), QZERR_DECOMPRESS) << (format == OPJ_CODEC_JP2 ? "JP2 " : "J2K ")
                                                               << keep << " of " << whole.size() << " bytes";
      EXPECT_FALSE(image.IsLoaded());
    }
  }
}

// A few bytes whose size marker states a picture that a bitmap cannot hold,
// or whose samples would take OpenJPEG more memory than a bitmap may have,
// are refused before OpenJPEG allocates anything for the picture.
TEST(Jp2Decoder, HugeSizesAreRefusedBeforeDecoding) {
  const Bytes small = Small(8, 8, 1);
  // SIZ follows SOC: FF 51, length, capabilities, then the picture's and
  // the tile's width and height as 32-bit numbers.
  ASSERT_EQ(small[2], 0xFF);
  ASSERT_EQ(small[3], 0x51);
  auto WithSize = [&](uint32_t width, uint32_t height) {
    Bytes b = small;
    auto Put = [&](size_t at, uint32_t v) {
      for (int k = 0; k < 4; ++k) b[at + static_cast<size_t>(k)] = static_cast<unsigned char>(v >> (24 - 8 * k));
    };
    Put(8, width);
    Put(12, height);
    Put(24, width);  // one tile
    Put(28, height);
    return b;
  };
  QZCImageData image;
  // 3.6 GB of 8-bit grey: no bitmap.
  EXPECT_EQ(jp2test::Decode(WithSize(60000, 60000), image), QZERR_NO_MEMORY);
  // 900 MB of grey would be a bitmap, but OpenJPEG's 32-bit samples need 3.6 GB.
  EXPECT_EQ(jp2test::Decode(WithSize(30000, 30000), image), QZERR_NO_MEMORY);
  EXPECT_FALSE(image.IsLoaded());
}

// A size marker that states many components in many tiles would have
// OpenJPEG set up every component of every tile (gigabytes for a few hundred
// bytes) before the picture could be refused: such streams are refused
// before OpenJPEG reads them, bare or inside a JP2 file.
Bytes ManyComponentsInManyTiles(unsigned components) {
  auto Be = [](Bytes& b, uint64_t v, int bytes) {
    for (int i = bytes - 1; i >= 0; --i) b.push_back(static_cast<unsigned char>(v >> (8 * i)));
  };
  Bytes s = {0xFF, 0x4F, 0xFF, 0x51};
  Be(s, 38 + 3 * components, 2);
  Be(s, 0, 2);  // capabilities
  for (uint32_t v : {255u, 257u, 0u, 0u, 1u, 1u, 0u, 0u}) Be(s, v, 4);  // 255 x 257 tiles of one pixel
  Be(s, components, 2);
  for (unsigned c = 0; c < components; ++c) s.insert(s.end(), {7, 1, 1});
  const Bytes rest = {0xFF, 0x52, 0, 12, 0, 0, 0, 1, 0, 5, 4, 4, 0, 0, 0xFF, 0x5C, 0, 5, 0x40, 0x40, 0x40, 0xFF, 0xD9};
  s.insert(s.end(), rest.begin(), rest.end());
  return s;
}

Bytes InFile(const Bytes& codeStream) {
  Bytes f = {0, 0, 0, 12, 'j', 'P', ' ', ' ', 0x0D, 0x0A, 0x87, 0x0A,
             0, 0, 0, 20, 'f', 't', 'y', 'p', 'j', 'p', '2', ' ', 0, 0, 0, 0, 'j', 'p', '2', ' ',
             0, 0, 0, 45, 'j', 'p', '2', 'h',
             0, 0, 0, 22, 'i', 'h', 'd', 'r', 0, 0, 1, 1, 0, 0, 0, 255, 0, 100, 7, 7, 0, 0,
             0, 0, 0, 15, 'c', 'o', 'l', 'r', 1, 0, 0, 0, 0, 0, 16,
             0, 0, 0, 0, 'j', 'p', '2', 'c'};  // length 0: to the end
  f.insert(f.end(), codeStream.begin(), codeStream.end());
  return f;
}

TEST(Jp2Decoder, ManyComponentsAreRefusedBeforeOpenJpegReadsThem) {
  for (const Bytes& data : {ManyComponentsInManyTiles(100), InFile(ManyComponentsInManyTiles(100))}) {
    ASSERT_LT(data.size(), 500u);
    QZCImageObject object;
    pxvtest::DebugCapture debug;
    EXPECT_FALSE(object.Load(const_cast<unsigned char*>(data.data()), static_cast<long>(data.size()), nullptr));
    EXPECT_EQ(debug.Calls(), (std::vector<std::string>{"JPEG-2000: more than four components\n"}));
  }
}

// Streams of the application's own that cannot tell their size are measured
// by a seek to the end.
class UnsizedIStream : public QZCMemoryIStream {
 public:
  long GetSize() override { return -1; }
};

TEST(Jp2Decoder, StreamWithoutSize) {
  const Bytes file = Small(17, 9, 3, OPJ_CODEC_JP2);
  UnsizedIStream stream;
  ASSERT_TRUE(stream.Open(file.data(), static_cast<long>(file.size())));
  QZCImageData image, reference;
  QZCDecoderJP2 decoder;
  ASSERT_TRUE(decoder.Load(&stream, &image, nullptr, nullptr));
  ASSERT_EQ(jp2test::Decode(file, reference), 0);
  EXPECT_EQ(image.Compare(&reference), 0);
}

// The picture is read from the stream's position on.
TEST(Jp2Decoder, ReadsFromTheCurrentPosition) {
  const Bytes file = Small(6, 6, 3, OPJ_CODEC_JP2);
  Bytes shifted(5, 0xAB);
  shifted.insert(shifted.end(), file.begin(), file.end());
  QZCMemoryIStream stream;
  ASSERT_TRUE(stream.Open(shifted.data(), static_cast<long>(shifted.size())));
  ASSERT_EQ(stream.Seek(5, QZSEEK_BEGIN), 5);
  QZCImageData image, reference;
  QZCDecoderJP2 decoder;
  ASSERT_TRUE(decoder.Load(&stream, &image, nullptr, nullptr));
  ASSERT_EQ(jp2test::Decode(file, reference), 0);
  EXPECT_EQ(image.Compare(&reference), 0);
}

// ---------------------------------------------------------------------------
// Threads: OpenJPEG starts a pool of OPJ_NUM_THREADS threads for every codec
// it creates; the codec keeps none of them. The input stream (read while
// OpenJPEG decodes) and the progress notification (called while the encoder
// holds its OpenJPEG codec) look at the process's thread count.

int ThreadCount() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.compare(0, 8, "Threads:") == 0) return std::atoi(line.c_str() + 8);
  return -1;
}

// A pool thread OpenJPEG has just joined can still be counted for a moment
// while the kernel takes it down (longer on a busy machine): a count above
// `expected` is read again for up to half a second before it stands. A
// thread that works for the codec stays the whole time and is counted.
int SettledThreadCount(int expected) {
  int n = ThreadCount();
  for (int i = 0; i < 500 && n > expected; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    n = ThreadCount();
  }
  return n;
}

class ThreadWatch : public QZIProgressNotification {
 public:
  explicit ThreadWatch(int expected) : expected(expected) {}
  bool OnProgress(int) override {
    const int n = SettledThreadCount(std::max(expected, most));
    if (n > most) most = n;
    return true;
  }
  int expected;
  int most = 0;
};

class WatchedIStream : public QZCMemoryIStream {
 public:
  explicit WatchedIStream(int expected) : expected(expected) {}
  long Read(void* buffer, long count) override {
    const int n = SettledThreadCount(std::max(expected, most));
    if (n > most) most = n;
    return QZCMemoryIStream::Read(buffer, count);
  }
  int expected;
  int most = 0;
};

TEST(Jp2Decoder, NoThreadsWhateverTheEnvironmentAsks) {
  const int before = ThreadCount();
  ASSERT_GT(before, 0);
  QZCImageData source;
  ASSERT_TRUE(source.Create(200, 150, 32));
  for (int y = 0; y < 150; ++y)
    for (int x = 0; x < 200; ++x) ASSERT_TRUE(source.SetColorForPixel(x, y, static_cast<DWORD>(x * 977 + y * 131071)));

  // Without the variable, then with it: the same file, the same picture.
  ::unsetenv("OPJ_NUM_THREADS");
  Bytes plain;
  ASSERT_EQ(jp2test::Encode(source, plain), 0);
  QZCImageData plainBack;
  ASSERT_EQ(jp2test::Decode(plain, plainBack), 0);

  ::setenv("OPJ_NUM_THREADS", "8", 1);
  ThreadWatch saving(before);
  Bytes threaded;
  ASSERT_EQ(jp2test::Encode(source, threaded, nullptr, &saving), 0);
  WatchedIStream loading(before);
  ASSERT_TRUE(loading.Open(threaded.data(), static_cast<long>(threaded.size())));
  QZCImageData threadedBack;
  QZCDecoderJP2 decoder;
  ASSERT_TRUE(decoder.Load(&loading, &threadedBack, nullptr, nullptr));
  ::unsetenv("OPJ_NUM_THREADS");

  EXPECT_EQ(saving.most, before) << "threads while saving";
  EXPECT_EQ(loading.most, before) << "threads while loading";
  EXPECT_EQ(threaded, plain);
  EXPECT_EQ(threadedBack.Compare(&plainBack), 0);
  EXPECT_EQ(threadedBack.Compare(&source), 0);
  EXPECT_EQ(SettledThreadCount(before), before);
}

}  // namespace

namespace {

// The codec keeps no state between calls: two pictures saved and loaded on
// two threads at once give what they give one after the other.
TEST(Jp2Decoder, TwoPicturesOnTwoThreads) {
  QZCImageData pictures[2];
  Bytes alone[2];
  QZCImageData aloneBack[2];
  for (int k = 0; k < 2; ++k) {
    ASSERT_TRUE(pictures[k].Create(90 + 30 * k, 70, k == 0 ? 24 : 32));
    for (int y = 0; y < 70; ++y)
      for (int x = 0; x < 90 + 30 * k; ++x)
        ASSERT_TRUE(pictures[k].SetColorForPixel(x, y, static_cast<DWORD>((x * 5 + y * 3 + k) * 0x01030507u)));
    ASSERT_EQ(jp2test::Encode(pictures[k], alone[k]), 0);
    ASSERT_EQ(jp2test::Decode(alone[k], aloneBack[k]), 0);
  }
  bool same[2] = {false, false};
  auto Work = [&](int k) {
    bool ok = true;
    for (int round = 0; round < 5; ++round) {
      Bytes file;
      QZCImageData back;
      ok = ok && jp2test::Encode(pictures[k], file) == 0 && file == alone[k] &&
           jp2test::Decode(file, back) == 0 && back.Compare(&aloneBack[k]) == 0;
    }
    same[k] = ok;
  };
  std::thread first(Work, 0), second(Work, 1);
  first.join();
  second.join();
  EXPECT_TRUE(same[0]);
  EXPECT_TRUE(same[1]);
}

}  // namespace
