// The GIF encoder: what a saved file holds, byte by byte where the format
// fixes it, how it reads back in our decoder and in Pillow, and the saves it
// refuses.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "QZCImageObject.h"
#include "QZOptions.h"
#include "RandomPictures.h"
#include "TestSupport.h"
#include "VectorOStream.h"
#include "codecs/GIFCodec.h"
#include "io/QZProductInfo.h"

namespace {

typedef std::vector<unsigned char> Bytes;

bool Save(QZCImageData& image, Bytes& out, QZCEncoderOptions* options = nullptr, long failAfter = -1) {
  pxvtest::VectorOStream stream;
  stream.failAfterBytes = failAfter;
  QZCEncoderGIF encoder;
  const bool ok = encoder.Save(&stream, &image, nullptr, options);
  out = stream.Data();
  return ok;
}

void Gradient(QZCImageData& image, int width, int height, int bpp) {
  ASSERT_TRUE(image.Create(width, height, bpp));
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      image.SetColorForPixel(x, y, static_cast<DWORD>(RGB(x * 255 / width, y * 255 / height, (x * y) & 255)));
}

size_t Find(const Bytes& data, const Bytes& what) {
  const auto at = std::search(data.begin(), data.end(), what.begin(), what.end());
  return at == data.end() ? std::string::npos : static_cast<size_t>(at - data.begin());
}

TEST(GifEncoder, EightBitPicturesKeepTheirIndicesAndTable) {
  QZCImageData image;
  ASSERT_TRUE(image.Create(37, 11, 8));
  for (int i = 0; i < 256; ++i) image.SetColorForIndex(i, static_cast<DWORD>(RGB(i, 255 - i, i / 2)));
  for (int y = 0; y < 11; ++y)
    for (int x = 0; x < 37; ++x) *image.GetBits(x, y) = static_cast<unsigned char>(x * 7 + y * 13);
  Bytes file;
  ASSERT_TRUE(Save(image, file));
  ASSERT_GT(file.size(), 13u + 768u);
  EXPECT_EQ(std::string(file.begin(), file.begin() + 6), "GIF87a");
  EXPECT_EQ(file[10], 0xF7) << "a global table of 256 entries";
  EXPECT_EQ(file.back(), ';');

  QZCImageObject back;
  ASSERT_TRUE(back.Load(file.data(), static_cast<long>(file.size())));
  QZCImageData& loaded = back.GetObjectData();
  ASSERT_EQ(loaded.GetWidth(), 37);
  for (int y = 0; y < 11; ++y)
    for (int x = 0; x < 37; ++x) ASSERT_EQ(*loaded.GetBits(x, y), *image.GetBits(x, y)) << x << "," << y;
  for (int i = 0; i < 256; ++i) EXPECT_EQ(loaded.GetColorFromIndex(i), image.GetColorFromIndex(i)) << i;
}

TEST(GifEncoder, OtherDepthsAreReducedOnACopy) {
  for (int bpp : {1, 4, 16, 24, 32}) {
    QZCImageData image;
    Gradient(image, 41, 17, bpp);
    QZCImageData before(image);
    Bytes file;
    ASSERT_TRUE(Save(image, file)) << bpp;
    EXPECT_TRUE(pxvtest::SameBlocks(image, before)) << "the caller's picture is left as it was";
    QZCImageData reduced(image);
    ASSERT_TRUE(reduced.Quantize(8));
    QZCImageObject back;
    ASSERT_TRUE(back.Load(file.data(), static_cast<long>(file.size()))) << bpp;
    ASSERT_EQ(back.GetObjectData().GetBitsPerPixel(), 8);
    for (int y = 0; y < 17; ++y)
      for (int x = 0; x < 41; ++x)
        ASSERT_EQ(back.GetObjectData().GetColorFromPixel(x, y) & 0xFFFFFF, reduced.GetColorFromPixel(x, y) & 0xFFFFFF)
            << bpp << " at " << x << "," << y;
  }
}

TEST(GifEncoder, TransparentIndexAndComment) {
  QZCImageData image;
  Gradient(image, 5, 3, 8);
  QZCEncoderOptionsGIF options;
  options.SetOption(QZOPT_ENC_GIF_TRANSPARENT_INDEX, 5);
  const char* comment = "made here";
  options.SetOption(QZOPT_ENC_GIF_COMMENT, comment);
  Bytes file;
  ASSERT_TRUE(Save(image, file, &options));
  const size_t gce = Find(file, {0x21, 0xF9, 0x04, 0x01, 0x00, 0x00, 0x05, 0x00});
  ASSERT_NE(gce, std::string::npos);
  EXPECT_EQ(file[gce + 8], 0x2C) << "the image descriptor follows";
  const size_t text = Find(file, {0x21, 0xFE, 9, 'm', 'a', 'd', 'e', ' ', 'h', 'e', 'r', 'e', 0});
  ASSERT_NE(text, std::string::npos);
  EXPECT_LT(text, gce);

  // Without options: no control block, the maker's web address as comment.
  ASSERT_TRUE(Save(image, file));
  EXPECT_EQ(Find(file, {0x21, 0xF9}), std::string::npos);
  const std::string web = QZGetProductInfo().webAddress;
  EXPECT_NE(Find(file, Bytes(web.begin(), web.end())), std::string::npos);

  QZCImageObject back;
  QZCDecoderOptionsGIF readBack;
  ASSERT_TRUE(back.Load(file.data(), static_cast<long>(file.size()), &readBack));
  const char* got = nullptr;
  ASSERT_TRUE(readBack.GetOption(QZOPT_DEC_GIF_COMMENT, got));
  EXPECT_EQ(std::string(got), web.substr(0, 255));
}

TEST(GifEncoder, EmptyCommentIsAnEmptyCommentBlock) {
  QZCImageData image;
  Gradient(image, 6, 4, 8);
  QZCEncoderOptionsGIF options;
  options.SetOption(QZOPT_ENC_GIF_COMMENT, "");
  Bytes file;
  ASSERT_TRUE(Save(image, file, &options));
  // The comment extension ends at its empty first block; the image
  // descriptor follows straight after, with no stray byte between.
  const size_t text = Find(file, {0x21, 0xFE, 0x00});
  ASSERT_NE(text, std::string::npos);
  EXPECT_EQ(file[text + 3], 0x2C);

  QZCImageObject back;
  ASSERT_TRUE(back.Load(file.data(), static_cast<long>(file.size())));
  ASSERT_EQ(back.GetObjectData().GetWidth(), 6);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 6; ++x) ASSERT_EQ(*back.GetObjectData().GetBits(x, y), *image.GetBits(x, y)) << x << "," << y;
}

TEST(GifEncoder, RefusedSaves) {
  QZCImageData empty;
  Bytes file;
  EXPECT_FALSE(Save(empty, file));
  EXPECT_TRUE(file.empty()) << "nothing written for an empty picture";

  // Sizes the format's 16-bit fields cannot hold.
  QZCImageData wide;
  ASSERT_TRUE(wide.Create(70000, 1, 8));
  EXPECT_FALSE(Save(wide, file));
  EXPECT_TRUE(file.empty());

  // A stream that fails: at the start, in the rows, or only at the trailer.
  QZCImageData image;
  Gradient(image, 64, 64, 8);
  Bytes whole;
  ASSERT_TRUE(Save(image, whole));
  for (long limit : {0L, 10L, static_cast<long>(whole.size()) / 2, static_cast<long>(whole.size()) - 1})
    EXPECT_FALSE(Save(image, file, nullptr, limit)) << limit;
}

TEST(GifEncoderPeer, PillowReadsWhatWeSave) {
  const std::string python = pxvtest::PythonWithPil();
  if (python.empty()) PXV_REFERENCE_UNAVAILABLE("no Python with Pillow (python3-pil)");
  pxvtest::TempDir dir;
  QZCImageData image;
  Gradient(image, 53, 29, 24);
  Bytes file;
  QZCEncoderOptionsGIF options;
  options.SetOption(QZOPT_ENC_GIF_TRANSPARENT_INDEX, 3);
  ASSERT_TRUE(Save(image, file, &options));
  const std::string path = dir.File("saved.gif");
  ASSERT_TRUE(pxvtest::WriteFile(path, file));
  std::string out;
  ASSERT_EQ(pxvtest::Run(python + " -c 'import sys; from PIL import Image; im = Image.open(sys.argv[1]); "
                                  "print(im.format, im.mode, im.size, im.info.get(\"transparency\"), "
                                  "im.info[\"version\"].decode()); "
                                  "sys.stdout.write(\"%d\\n\" % sum(im.getdata()))' '" +
                                  path + "'",
                         &out),
            0);
  QZCImageObject back;
  ASSERT_TRUE(back.Load(file.data(), static_cast<long>(file.size())));
  long sum = 0;
  for (int y = 0; y < 29; ++y)
    for (int x = 0; x < 53; ++x) sum += *back.GetObjectData().GetBits(x, y);
  EXPECT_EQ(out, "GIF P (53, 29) 3 GIF87a\n" + std::to_string(sum) + "\n");
}

}  // namespace
