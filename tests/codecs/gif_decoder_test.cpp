// The GIF decoder on files built here with giflib's own writer: how images
// of an animation are laid on the canvas (transparency, disposal, local
// colour tables, interlacing, the image chosen), what reaches the options,
// and how damaged files end.
#include <gtest/gtest.h>

#include <gif_lib.h>

#include <cstring>
#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "QZCImageObject.h"
#include "QZOptions.h"
#include "RecordingProgress.h"
#include "TestSupport.h"
#include "codecs/GIFCodec.h"

namespace {

typedef std::vector<unsigned char> Bytes;

struct Frame {
  int left = 0, top = 0, width = 0, height = 0;
  std::vector<unsigned char> pixels;  // width x height indices
  int transparent = -1;               // graphic control block: -1 none
  int disposal = 0;
  int delay = 0;
  bool control = false;               // write a graphic control block
  bool interlace = false;
  std::vector<GifColorType> local;    // a local colour table, or none
};

Frame Image(int left, int top, int width, int height, std::vector<unsigned char> pixels) {
  Frame f;
  f.left = left;
  f.top = top;
  f.width = width;
  f.height = height;
  f.pixels = std::move(pixels);
  return f;
}

int Collect(GifFileType* gif, const GifByteType* data, int count) {
  Bytes& out = *static_cast<Bytes*>(gif->UserData);
  out.insert(out.end(), data, data + count);
  return count;
}

ColorMapObject* Map(const std::vector<GifColorType>& colours) {
  return GifMakeMapObject(static_cast<int>(colours.size()), colours.data());
}

const std::vector<GifColorType> kGlobal = {{0, 0, 0}, {255, 255, 255}, {255, 0, 0}, {0, 255, 0},
                                           {0, 0, 255}, {9, 9, 9},     {7, 7, 7},   {5, 5, 5}};

// A file of the frames on a screen of the given size, with the global
// table above and background index `background`; comments are written
// before the first frame.
Bytes Build(int width, int height, int background, const std::vector<Frame>& frames,
            const std::vector<std::string>& comments = {}) {
  Bytes out;
  int error = 0;
  GifFileType* gif = EGifOpen(&out, Collect, &error);
  EGifSetGifVersion(gif, true);
  ColorMapObject* global = Map(kGlobal);
  EGifPutScreenDesc(gif, width, height, 3, background, global);
  GifFreeMapObject(global);
  for (const std::string& c : comments) EGifPutComment(gif, c.c_str());
  for (const Frame& f : frames) {
    if (f.control) {
      const GifByteType block[4] = {static_cast<GifByteType>((f.disposal << 2) | (f.transparent >= 0 ? 1 : 0)),
                                    static_cast<GifByteType>(f.delay & 0xFF),
                                    static_cast<GifByteType>(f.delay >> 8),
                                    static_cast<GifByteType>(f.transparent >= 0 ? f.transparent : 0)};
      EGifPutExtension(gif, 0xF9, 4, block);
    }
    ColorMapObject* local = f.local.empty() ? nullptr : Map(f.local);
    EGifPutImageDesc(gif, f.left, f.top, f.width, f.height, f.interlace, local);
    if (local != nullptr) GifFreeMapObject(local);
    // giflib takes the rows of an interlaced image in the order they are
    // stored in the file.
    std::vector<int> order;
    if (f.interlace) {
      for (int start : {0, 4, 2, 1})
        for (int y = start; y < f.height; y += start == 0 ? 8 : start == 4 ? 8 : start == 2 ? 4 : 2)
          order.push_back(y);
    } else {
      for (int y = 0; y < f.height; ++y) order.push_back(y);
    }
    for (int y : order) {
      std::vector<GifPixelType> row(f.pixels.begin() + y * f.width, f.pixels.begin() + (y + 1) * f.width);
      EGifPutLine(gif, row.data(), f.width);
    }
  }
  EGifCloseFile(gif, &error);
  return out;
}

struct Result {
  bool ok = false;
  std::vector<unsigned char> indices;  // canvas, row by row
  std::vector<DWORD> table;            // the first 8 colour entries
  int count = -7, transparent = -7, delay = -7;
  std::string comment;
};

Result Load(const Bytes& file, int chosen, QZIProgressNotification* progress = nullptr) {
  QZCMemoryIStream stream;
  EXPECT_TRUE(stream.Open(file.data(), static_cast<long>(file.size())));
  QZCDecoderOptionsGIF options;
  options.SetOption(QZOPT_DEC_GIF_IMAGE_NUMBER, chosen);
  options.SetOption(QZOPT_DEC_GIF_IMAGE_COUNT, -7);
  options.SetOption(QZOPT_DEC_GIF_TRANSPARENT_INDEX, -7);
  options.SetOption(QZOPT_DEC_GIF_DELAY, -7);
  QZCDecoderGIF decoder;
  QZCImageData image;
  Result r;
  r.ok = decoder.Load(&stream, &image, progress, &options);
  options.GetOption(QZOPT_DEC_GIF_IMAGE_COUNT, r.count);
  options.GetOption(QZOPT_DEC_GIF_TRANSPARENT_INDEX, r.transparent);
  options.GetOption(QZOPT_DEC_GIF_DELAY, r.delay);
  const char* text = nullptr;
  if (options.GetOption(QZOPT_DEC_GIF_COMMENT, text) && text != nullptr) r.comment = text;
  if (!r.ok) {
    EXPECT_FALSE(image.IsLoaded());
    return r;
  }
  EXPECT_EQ(image.GetBitsPerPixel(), 8);
  for (int y = 0; y < image.GetHeight(); ++y)
    for (int x = 0; x < image.GetWidth(); ++x) r.indices.push_back(*image.GetBits(x, y));
  for (int i = 0; i < 8; ++i) r.table.push_back(image.GetColorFromIndex(i));
  return r;
}

DWORD Colour(const GifColorType& c) { return c.Red | (c.Green << 8) | (c.Blue << 16); }

// Two images on a 4 x 2 screen (background index 1): the first covers it
// (index 2), the second covers its right half with indices 3 and the
// transparent 4.
std::vector<Frame> TwoFrames(int disposalOfFirst) {
  Frame a = Image(0, 0, 4, 2, {2, 2, 2, 2, 2, 2, 2, 2});
  a.control = true;
  a.disposal = disposalOfFirst;
  a.delay = 11;
  Frame b = Image(2, 0, 2, 2, {3, 4, 4, 3});
  b.control = true;
  b.transparent = 4;
  b.delay = 22;
  return {a, b};
}

TEST(GifDecoder, ImagesAreLaidInTurnUpToTheChosenOne) {
  const Bytes file = Build(4, 2, 1, TwoFrames(0));
  struct Case {
    int chosen;
    std::vector<unsigned char> canvas;
    int transparent, delay;
  };
  for (const Case& c : {Case{1, {2, 2, 2, 2, 2, 2, 2, 2}, -1, 11},
                        Case{2, {2, 2, 3, 2, 2, 2, 2, 3}, 4, 22},
                        // Beyond the last image: every image drawn, the
                        // options' delay and index stay as they were.
                        Case{5, {2, 2, 3, 2, 2, 2, 2, 3}, -7, -7},
                        // No image: the screen's background, Create's table.
                        Case{0, {1, 1, 1, 1, 1, 1, 1, 1}, -7, -7}}) {
    const Result r = Load(file, c.chosen);
    ASSERT_TRUE(r.ok) << c.chosen;
    EXPECT_EQ(r.indices, c.canvas) << c.chosen;
    EXPECT_EQ(r.count, 2) << c.chosen;
    EXPECT_EQ(r.transparent, c.transparent) << c.chosen;
    EXPECT_EQ(r.delay, c.delay) << c.chosen;
    if (c.chosen == 0) {
      EXPECT_EQ(r.table[1], 0x00010101u) << "Create's grey table";
    } else {
      EXPECT_EQ(r.table[2], Colour(kGlobal[2]));
    }
  }
}

TEST(GifDecoder, RestoreToBackgroundClearsTheImageBeforeTheNext) {
  // Disposal 2 clears the first image to the background index 1, except
  // where the second one draws; disposal 3 (restore previous) leaves it.
  EXPECT_EQ(Load(Build(4, 2, 1, TwoFrames(2)), 2).indices,
            (std::vector<unsigned char>{1, 1, 3, 1, 1, 1, 1, 3}));
  EXPECT_EQ(Load(Build(4, 2, 1, TwoFrames(3)), 2).indices,
            (std::vector<unsigned char>{2, 2, 3, 2, 2, 2, 2, 3}));
}

TEST(GifDecoder, TransparencyHoldsUntilTheNextControlBlock) {
  // The first image sets index 4 transparent over the background fill (which
  // then takes that index); the second image, with no control block of its
  // own, keeps it transparent.
  Frame a = Image(0, 0, 2, 1, {4, 2});
  a.control = true;
  a.transparent = 4;
  Frame b = Image(0, 0, 2, 1, {3, 4});
  const Result r = Load(Build(2, 1, 1, {a, b}), 2);
  ASSERT_TRUE(r.ok);
  EXPECT_EQ(r.indices, (std::vector<unsigned char>{3, 2}));
}

TEST(GifDecoder, LocalColourTablesReplaceTheTableOfTheImagesShown) {
  Frame a = Image(0, 0, 1, 1, {1});
  Frame b = Image(0, 0, 1, 1, {0});
  b.local = {{10, 20, 30}, {40, 50, 60}};
  const Bytes file = Build(1, 1, 0, {a, b});
  EXPECT_EQ(Load(file, 1).table[0], Colour(kGlobal[0]));
  const Result two = Load(file, 2);
  EXPECT_EQ(two.table[0], Colour(b.local[0]));
  EXPECT_EQ(two.table[1], Colour(b.local[1]));
  EXPECT_EQ(two.table[2], 0u) << "entries past the local table are cleared";
}

TEST(GifDecoder, InterlacedRowsLandInTheirPlacesInPassOrder) {
  Frame f = Image(0, 0, 1, 5, {0, 1, 2, 3, 4});
  f.interlace = true;
  pxvtest::RecordingProgress progress;
  const Result r = Load(Build(1, 5, 0, {f}), 1, &progress);
  ASSERT_TRUE(r.ok);
  EXPECT_EQ(r.indices, (std::vector<unsigned char>{0, 1, 2, 3, 4}));
  // Progress counts the rows read, whatever their place: 1, 21, 41, 61, 81.
  EXPECT_EQ(progress.values, (std::vector<int>{1, 21, 41, 61, 81}));
}

TEST(GifDecoder, CommentsReachTheOptions) {
  Frame f = Image(0, 0, 1, 1, {0});
  EXPECT_EQ(Load(Build(1, 1, 0, {f}, {"first", "second"}), 1).comment, "second") << "the last comment wins";
  const std::string longer(300, 'x');  // giflib splits it into blocks of 255
  EXPECT_EQ(Load(Build(1, 1, 0, {f}, {longer}), 1).comment, std::string(255, 'x'));
  EXPECT_EQ(Load(Build(1, 1, 0, {f}, {std::string("ab\0cd", 5)}), 1).comment, "ab");
}

TEST(GifDecoder, DamagedFilesEndAsTheyShould) {
  pxvtest::DebugCapture capture;
  // The second image passes the screen's right edge.
  std::vector<Frame> frames = TwoFrames(0);
  Bytes file = Build(4, 2, 1, frames);
  // Move the second image one column right in its descriptor (after the
  // second 0x2C): left 2 becomes 3.
  size_t at = 0;
  for (int seen = 0; at < file.size(); ++at)
    if (file[at] == 0x2C && ++seen == 2) break;
  ASSERT_LT(at + 1, file.size());
  file[at + 1] = 3;
  EXPECT_FALSE(Load(file, 1).ok);
  EXPECT_NE(capture.All().find("Image 2 is not confined to screen dimension, aborted.\n"), std::string::npos)
      << capture.All();

  // Without its trailer the file still loads; cut inside the image data it
  // does not.
  const Bytes whole = Build(4, 2, 1, TwoFrames(0));
  EXPECT_TRUE(Load(Bytes(whole.begin(), whole.end() - 1), 2).ok);
  EXPECT_FALSE(Load(Bytes(whole.begin(), whole.end() - 4), 2).ok);

  // A graphic control block of 2 bytes is no control block: nothing is
  // transparent and the options keep their values.
  Frame a = Image(0, 0, 2, 1, {4, 2});
  Bytes shortBlock = Build(2, 1, 1, {a});
  const Bytes marker = {0x2C};
  const unsigned char gce[] = {0x21, 0xF9, 0x02, 0x01, 0x04, 0x00};
  const auto desc = std::search(shortBlock.begin(), shortBlock.end(), marker.begin(), marker.end());
  shortBlock.insert(desc, gce, gce + sizeof gce);
  const Result r = Load(shortBlock, 1);
  ASSERT_TRUE(r.ok);
  EXPECT_EQ(r.indices, (std::vector<unsigned char>{4, 2}));
  EXPECT_EQ(r.transparent, -7);
}

TEST(GifDecoder, CancellingLeavesThePictureEmpty) {
  Frame f = Image(0, 0, 1, 5, {0, 1, 2, 3, 4});
  pxvtest::RecordingProgress progress(2);
  EXPECT_FALSE(Load(Build(1, 5, 0, {f}), 1, &progress).ok);
  EXPECT_EQ(progress.values.size(), 2u);
}

TEST(GifDecoder, SignatureTest) {
  QZCDecoderGIF decoder;
  struct Case {
    const char* head;
    LONG type;
  };
  for (const Case& c : {Case{"GIF87a....", QZFT_GIF}, Case{"GIF89a....", QZFT_GIF}, Case{"GIF88a....", -1},
                        Case{"GIF89A....", -1}, Case{"gif89a....", -1}, Case{"GIF89", -1}}) {
    QZCMemoryIStream stream;
    ASSERT_TRUE(stream.Open(c.head, static_cast<long>(std::strlen(c.head))));
    EXPECT_EQ(decoder.GetFileType(&stream), c.type) << c.head;
  }
}

}  // namespace
