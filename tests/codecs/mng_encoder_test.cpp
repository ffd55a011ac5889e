// The MNG encoder: the chunks it writes and their order, the rows for every
// depth it writes (1 × 1 pictures included), read back by our decoder and by
// ImageMagick, the compression level, progress, and the failures.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>
#include <string>
#include <vector>

#include "CorpusTable.h"
#include "MngTestSupport.h"
#include "QZCImageObject.h"
#include "QZOptions.h"
#include "RecordingProgress.h"
#include "TestSupport.h"
#include "VectorOStream.h"

namespace {

using pxvtest::VectorOStream;
using pxvtest::mng::BigEndian32;
using pxvtest::mng::Bytes;
using pxvtest::mng::Chunk;
using pxvtest::mng::Chunks;
using pxvtest::mng::Decode;
using pxvtest::mng::Encode;

// A picture of the depth whose pixels all differ from their neighbours:
// indices cycle through the table (whose entries are distinct colours);
// direct colours vary per channel; 32-bit alpha is 255 or, with
// partlyTransparent, varies as well.
void Fill(QZCImageData& image, int width, int height, int depth, bool partlyTransparent = false) {
  ASSERT_TRUE(image.Create(width, height, depth));
  if (depth <= 8) {
    const int entries = 1 << depth;
    for (int i = 0; i < entries; ++i)
      image.SetColorForIndex(i, static_cast<DWORD>((i * 37) & 0xFF) | (static_cast<DWORD>((255 - i) & 0xFF) << 8) |
                                    (static_cast<DWORD>((i * 11 + 5) & 0xFF) << 16));
  }
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      if (depth <= 8) {
        image.SetColorForPixel(x, y, (x + 3 * y) % (1 << depth));
      } else {
        const DWORD alpha = depth == 32 ? (partlyTransparent ? static_cast<DWORD>((x * 40 + y * 7) & 0xFF) : 255) : 0;
        image.SetColorForPixel(x, y, static_cast<DWORD>((x * 29 + y) & 0xFF) | (static_cast<DWORD>((y * 53 + 7) & 0xFF) << 8) |
                                         (static_cast<DWORD>((x * y + 90) & 0xFF) << 16) | (alpha << 24));
      }
    }
  }
}

Bytes Inflate(const Bytes& data, size_t expected) {
  Bytes out(expected + 16);
  uLongf size = static_cast<uLongf>(out.size());
  if (uncompress(out.data(), &size, data.data(), static_cast<uLong>(data.size())) != Z_OK) return Bytes();
  out.resize(size);
  return out;
}

std::vector<std::string> Types(const std::vector<Chunk>& chunks) {
  std::vector<std::string> types;
  for (const Chunk& c : chunks) types.push_back(c.type);
  return types;
}

const Chunk* Find(const std::vector<Chunk>& chunks, const char* type) {
  for (const Chunk& c : chunks)
    if (c.type == type) return &c;
  return nullptr;
}

TEST(MngEncoder, NamesItself) {
  QZCEncoderMNG encoder;
  EXPECT_STREQ(encoder.GetName(), "MNG");
  EXPECT_STREQ(encoder.GetDescription(), "Multiple Network Graphics");
  EXPECT_STREQ(encoder.GetExtension(), "mng");
  EXPECT_EQ(encoder.GetType(), QZCT_ENCODER);
}

struct DepthCase {
  int depth;
  int bitDepth;
  int colourType;
  int channels;
};
const DepthCase kDepths[] = {
    {1, 1, 3, 1}, {4, 4, 3, 1}, {8, 8, 3, 1}, {16, 8, 2, 3}, {24, 8, 2, 3}, {32, 8, 6, 4},
};

// Every depth and a few widths (1 × 1 among them): the chunk sequence, the
// header fields, and rows of a filter byte 0 and the PNG row.
TEST(MngEncoder, WritesTheChunksInOrderWithTheRowsOfEachDepth) {
  for (const DepthCase& d : kDepths) {
    for (const auto& size : {std::pair<int, int>{1, 1}, {10, 3}, {33, 5}}) {
      const std::string what = std::to_string(d.depth) + " bits, " + std::to_string(size.first) + " x " +
                               std::to_string(size.second);
      QZCImageData image;
      Fill(image, size.first, size.second, d.depth);
      VectorOStream out;
      ASSERT_EQ(Encode(out, image), 0) << what;
      const Bytes& file = out.Data();
      const Bytes signature = {0x8A, 'M', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
      ASSERT_GE(file.size(), 8u);
      EXPECT_TRUE(std::equal(signature.begin(), signature.end(), file.begin())) << what;

      const std::vector<Chunk> chunks = Chunks(file);
      std::vector<std::string> order = {"MHDR", "DEFI", "IHDR"};
      if (d.colourType == 3) order.push_back("PLTE");
      for (const char* t : {"IDAT", "IEND", "MEND"}) order.push_back(t);
      EXPECT_EQ(Types(chunks), order) << what;
      for (const Chunk& c : chunks) EXPECT_TRUE(c.crcGood) << what << " " << c.type;
      ASSERT_EQ(chunks.back().offset + 12, file.size()) << what << ": nothing after MEND";

      const Chunk& mhdr = chunks[0];
      ASSERT_EQ(mhdr.data.size(), 28u);
      // The simplicity profile declares simple MNG features (DEFI), and
      // transparency with an alpha channel.
      const uint32_t expectedMhdr[7] = {static_cast<uint32_t>(size.first), static_cast<uint32_t>(size.second), 1,
                                        static_cast<uint32_t>(d.channels), 1, 1, d.channels == 4 ? 11u : 3u};
      for (int i = 0; i < 7; ++i) EXPECT_EQ(BigEndian32(mhdr.data, 4 * i), expectedMhdr[i]) << what << " MHDR " << i;

      // DEFI: object 0, shown, abstract, at 0, 0, without clipping box.
      const Bytes defi = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
      EXPECT_EQ(chunks[1].data, defi) << what;

      const Chunk& ihdr = chunks[2];
      ASSERT_EQ(ihdr.data.size(), 13u);
      EXPECT_EQ(BigEndian32(ihdr.data, 0), static_cast<uint32_t>(size.first));
      EXPECT_EQ(BigEndian32(ihdr.data, 4), static_cast<uint32_t>(size.second));
      EXPECT_EQ(ihdr.data[8], d.bitDepth) << what;
      EXPECT_EQ(ihdr.data[9], d.colourType) << what;
      EXPECT_EQ(ihdr.data[10], 0);
      EXPECT_EQ(ihdr.data[11], 0);
      EXPECT_EQ(ihdr.data[12], 0);

      if (d.colourType == 3) {
        const Chunk* plte = Find(chunks, "PLTE");
        ASSERT_NE(plte, nullptr);
        ASSERT_EQ(plte->data.size(), 3u * (1u << d.depth)) << what;
        for (int i = 0; i < (1 << d.depth); ++i) {
          const DWORD c = image.GetColorFromIndex(i);
          EXPECT_EQ(plte->data[3 * i], c & 0xFF);
          EXPECT_EQ(plte->data[3 * i + 1], (c >> 8) & 0xFF);
          EXPECT_EQ(plte->data[3 * i + 2], (c >> 16) & 0xFF);
        }
      }

      const size_t rowLength = (static_cast<size_t>(d.bitDepth) * d.channels * size.first + 7) / 8;
      const Bytes rows = Inflate(Find(chunks, "IDAT")->data, (rowLength + 1) * size.second);
      ASSERT_EQ(rows.size(), (rowLength + 1) * size.second) << what;
      for (int y = 0; y < size.second; ++y) {
        const unsigned char* row = &rows[y * (rowLength + 1)];
        EXPECT_EQ(row[0], 0) << what << ": filter byte of row " << y;
        if (d.colourType == 3) {
          EXPECT_EQ(std::memcmp(row + 1, image.GetBits(0, y), rowLength), 0) << what << " row " << y;
        } else {
          for (int x = 0; x < size.first; ++x) {
            const DWORD c = image.GetColorFromPixel(x, y);
            const unsigned char* p = row + 1 + x * d.channels;
            EXPECT_EQ(p[0], c & 0xFF);
            EXPECT_EQ(p[1], (c >> 8) & 0xFF);
            EXPECT_EQ(p[2], (c >> 16) & 0xFF);
            if (d.channels == 4) {
              EXPECT_EQ(p[3], c >> 24);
            }
          }
        }
      }
    }
  }
}

// The worked sizes: a 24-bit picture 1 wide has rows of 1 + 3 bytes, a
// 1-bit picture 10 wide rows of 1 + 2 bytes and a table of 2 entries.
TEST(MngEncoder, RowLengthsOfTheNarrowCases) {
  struct Case {
    int depth, width;
    size_t row;
  };
  for (const Case c : {Case{24, 1, 4}, Case{1, 10, 3}, Case{4, 3, 3}, Case{32, 2, 9}}) {
    QZCImageData image;
    Fill(image, c.width, 2, c.depth);
    VectorOStream out;
    ASSERT_EQ(Encode(out, image), 0);
    const std::vector<Chunk> chunks = Chunks(out.Data());
    EXPECT_EQ(Inflate(Find(chunks, "IDAT")->data, 100).size(), 2 * c.row) << c.depth << " bits";
    if (c.depth == 1) {
      EXPECT_EQ(Find(chunks, "PLTE")->data.size(), 6u);
    }
  }
}

// Partly transparent pictures come back with their colours and alpha; where
// the alpha is 0 the canvas shows its white background.
TEST(MngEncoder, TransparentPicturesLoadBackWithTheirAlpha) {
  QZCImageData image;
  Fill(image, 33, 5, 32, true);
  VectorOStream out;
  ASSERT_EQ(Encode(out, image), 0);
  QZCImageData back;
  ASSERT_EQ(Decode(out.Data(), back), 0);
  int transparent = 0;
  for (int y = 0; y < 5; ++y) {
    for (int x = 0; x < 33; ++x) {
      const DWORD c = image.GetColorFromPixel(x, y);
      const DWORD expected = (c >> 24) == 0 ? 0x00FFFFFFu : c;
      transparent += (c >> 24) == 0;
      ASSERT_EQ(back.GetColorFromPixel(x, y), expected) << x << ", " << y;
    }
  }
  EXPECT_GT(transparent, 0);
}

// What the decoder reads back of a saved picture: the same colours (the
// canvas is 32-bit and opaque where the picture is).
TEST(MngEncoder, SavedPicturesLoadBackAlike) {
  for (const DepthCase& d : kDepths) {
    for (const auto& size : {std::pair<int, int>{1, 1}, {10, 3}, {33, 5}}) {
      const std::string what = std::to_string(d.depth) + " bits, " + std::to_string(size.first) + " wide";
      QZCImageData image;
      Fill(image, size.first, size.second, d.depth);
      VectorOStream out;
      ASSERT_EQ(Encode(out, image), 0) << what;
      QZCImageData back;
      ASSERT_EQ(Decode(out.Data(), back), 0) << what;
      ASSERT_EQ(back.GetWidth(), size.first);
      ASSERT_EQ(back.GetHeight(), size.second);
      ASSERT_EQ(back.GetBitsPerPixel(), 32);
      for (int y = 0; y < size.second; ++y)
        for (int x = 0; x < size.first; ++x)
          ASSERT_EQ(back.GetColorFromPixel(x, y), image.GetColorFromPixel(x, y) | 0xFF000000u)
              << what << " at " << x << ", " << y;
    }
  }
}

// ImageMagick's own MNG reader sees the same pixels, alpha included.
TEST(MngEncoder, ImageMagickReadsWhatIsSaved) {
  if (pxvtest::ImageMagick().empty()) PXV_REFERENCE_UNAVAILABLE("ImageMagick (convert-im6.q16) not found");
  pxvtest::TempDir dir;
  for (const DepthCase& d : kDepths) {
    for (bool partly : {false, true}) {
      if (partly && d.depth != 32) continue;
      for (const auto& size : {std::pair<int, int>{1, 1}, {33, 5}}) {
        const std::string what = std::to_string(d.depth) + " bits, " + std::to_string(size.first) + " wide" +
                                 (partly ? ", partly transparent" : "");
        QZCImageData image;
        Fill(image, size.first, size.second, d.depth, partly);
        VectorOStream out;
        ASSERT_EQ(Encode(out, image), 0) << what;
        const std::string path = dir.File("saved.mng");
        ASSERT_TRUE(pxvtest::WriteFile(path, out.Data()));
        std::vector<uint16_t> theirs;
        std::string why;
        ASSERT_EQ(pxvtest::ReaderRGBA16(pxvtest::Reference::kImageMagick, path, theirs, why),
                  pxvtest::ReaderResult::kOk)
            << what << ": " << why;
        ASSERT_EQ(theirs.size(), static_cast<size_t>(size.first * size.second * 4)) << what;
        // A picture whose alpha is 0 everywhere (the 1 x 1 one) is opaque.
        bool anyAlpha = false;
        for (int y = 0; y < size.second; ++y)
          for (int x = 0; x < size.first; ++x) anyAlpha = anyAlpha || (image.GetColorFromPixel(x, y) >> 24) != 0;
        for (int y = 0; y < size.second; ++y) {
          for (int x = 0; x < size.first; ++x) {
            const DWORD c = image.GetColorFromPixel(x, y);
            const uint16_t* p = &theirs[(y * size.first + x) * 4];
            const unsigned alpha = d.depth == 32 && anyAlpha ? c >> 24 : 255;
            ASSERT_EQ(p[3] >> 8, alpha) << what << " alpha at " << x << ", " << y;
            if (alpha == 0) continue;
            ASSERT_EQ(p[0] >> 8, c & 0xFF) << what << " at " << x << ", " << y;
            ASSERT_EQ(p[1] >> 8, (c >> 8) & 0xFF) << what << " at " << x << ", " << y;
            ASSERT_EQ(p[2] >> 8, (c >> 16) & 0xFF) << what << " at " << x << ", " << y;
          }
        }
      }
    }
  }
}

// A 32-bit picture whose fourth byte is 0 everywhere (a decoded JPEG, a
// converted picture) is written opaque; one alpha other than 0 keeps them
// all as they are.
TEST(MngEncoder, APictureWithoutAlphaIsWrittenOpaque) {
  for (bool oneAlpha : {false, true}) {
    QZCImageData image;
    ASSERT_TRUE(image.Create(4, 3, 32));
    for (int y = 0; y < 3; ++y)
      for (int x = 0; x < 4; ++x) image.SetColorForPixel(x, y, static_cast<DWORD>(0x00102030 + x + 16 * y));
    if (oneAlpha) image.SetColorForPixel(3, 2, static_cast<DWORD>(0x40102030));
    VectorOStream out;
    ASSERT_EQ(Encode(out, image), 0);
    const Bytes rows = Inflate(Find(Chunks(out.Data()), "IDAT")->data, 3 * 17);
    ASSERT_EQ(rows.size(), 3u * 17);
    for (int y = 0; y < 3; ++y) {
      for (int x = 0; x < 4; ++x) {
        const unsigned expected = oneAlpha ? (x == 3 && y == 2 ? 0x40 : 0) : 255;
        EXPECT_EQ(rows[y * 17 + 1 + 4 * x + 3], expected) << oneAlpha << " at " << x << ", " << y;
      }
    }
  }
}

// zlib's header names its level: 1 without options (fastest), 9 when asked.
TEST(MngEncoder, CompressesAtLevelOneUnlessAskedOtherwise) {
  QZCImageData image;
  Fill(image, 64, 64, 24);
  struct Case {
    bool withOptions;
    int level;  // set on the options unless 0 (their own default then)
    unsigned char flag;  // zlib header byte 2
  };
  Bytes rows;
  for (const Case c : {Case{false, 0, 0x01}, Case{true, 0, 0x01}, Case{true, 1, 0x01}, Case{true, 9, 0xDA}, Case{true, 6, 0x9C}}) {
    QZCEncoderOptionsMNG options;
    if (c.withOptions && c.level != 0) {
      ASSERT_TRUE(options.SetOption(QZOPT_ENC_MNG_COMPRESSION_LEVEL, c.level));
    }
    VectorOStream out;
    ASSERT_EQ(Encode(out, image, nullptr, c.withOptions ? &options : nullptr), 0);
    const std::vector<Chunk> chunks = Chunks(out.Data());
    const Chunk* idat = Find(chunks, "IDAT");
    ASSERT_NE(idat, nullptr);
    ASSERT_GE(idat->data.size(), 2u);
    EXPECT_EQ(idat->data[0], 0x78);
    EXPECT_EQ(idat->data[1], c.flag) << "level " << c.level;
    const Bytes inflated = Inflate(idat->data, 193 * 64);
    ASSERT_EQ(inflated.size(), 193u * 64);
    if (rows.empty()) rows = inflated;
    EXPECT_EQ(inflated, rows) << "the same rows at every level";
  }
  // A level zlib does not have fails the save before anything is written.
  QZCEncoderOptionsMNG options;
  ASSERT_TRUE(options.SetOption(QZOPT_ENC_MNG_COMPRESSION_LEVEL, 12));
  VectorOStream out;
  EXPECT_EQ(Encode(out, image, nullptr, &options), QZERR_FORMAT);
  EXPECT_TRUE(out.Data().empty());
}

TEST(MngEncoder, ReportsRowsUpToHalfThenThreeQuartersAndAll) {
  QZCImageData image;
  Fill(image, 5, 4, 24);
  pxvtest::RecordingProgress progress;
  VectorOStream out;
  ASSERT_EQ(Encode(out, image, &progress), 0);
  // Rows 0..3 of 4: trunc(50 / 4 * row) + 1.
  EXPECT_EQ(progress.values, (std::vector<int>{1, 13, 26, 38, 75, 100}));

  QZCImageData tall;
  Fill(tall, 2, 200, 8);
  pxvtest::RecordingProgress many;
  VectorOStream out2;
  ASSERT_EQ(Encode(out2, tall, &many), 0);
  ASSERT_EQ(many.values.size(), 202u);
  EXPECT_EQ(many.values.front(), 1);
  EXPECT_EQ(many.values[199], 50);
}

TEST(MngEncoder, CancellingStopsTheSave) {
  QZCImageData image;
  Fill(image, 5, 4, 24);
  for (int cancelAt : {1, 4, 5}) {
    pxvtest::RecordingProgress progress(cancelAt);
    VectorOStream out;
    EXPECT_EQ(Encode(out, image, &progress), QZERR_CANCELLED) << cancelAt;
    EXPECT_EQ(static_cast<int>(progress.values.size()), cancelAt);
    // libmng has not written yet when the rows or compression are cancelled.
    EXPECT_TRUE(out.Data().empty()) << cancelAt;
  }
}

TEST(MngEncoder, RefusesWhatItCannotWrite) {
  QZCEncoderMNG encoder;
  VectorOStream out;
  QZCImageData empty;
  EXPECT_EQ(Encode(out, empty), QZERR_DEPTH);
  EXPECT_FALSE(encoder.Save(&out, &empty, nullptr, nullptr));
  EXPECT_TRUE(out.Data().empty());

  QZCImageData image;
  Fill(image, 3, 3, 8);
  EXPECT_FALSE(encoder.Save(nullptr, &image, nullptr, nullptr));
  EXPECT_FALSE(encoder.Save(&out, nullptr, nullptr, nullptr));
  EXPECT_TRUE(out.Data().empty());
  // A depth outside the six.
  QZCImageData odd;
  ASSERT_TRUE(odd.Create(3, 3, 2));
  EXPECT_EQ(Encode(out, odd), QZERR_DEPTH);
  EXPECT_TRUE(out.Data().empty());
}

// A stream that stops taking bytes fails the save (libmng's output error).
TEST(MngEncoder, AStreamThatRefusesWritesFailsTheSave) {
  QZCImageData image;
  Fill(image, 16, 16, 24);
  for (long limit : {0L, 8L, 20L, 60L}) {
    VectorOStream out;
    out.failAfterBytes = limit;
    QZCEncoderMNG encoder;
    EXPECT_FALSE(encoder.Save(&out, &image, nullptr, nullptr)) << limit;
    EXPECT_NE(Encode(out, image), 0) << limit;
  }
}

// The image object's road: saved under file-type 13, loaded back.
TEST(MngEncoder, SavesThroughTheImageObject) {
  QZCImageObject object;
  Fill(object.GetObjectData(), 7, 6, 24);
  VectorOStream out;
  ASSERT_TRUE(object.Save(&out, QZFT_MNG));
  QZCImageObject back;
  ASSERT_TRUE(back.Load(out.Data().data(), static_cast<long>(out.Data().size())));
  EXPECT_EQ(back.GetObjectData().GetWidth(), 7);
  EXPECT_EQ(back.GetObjectData().GetColorFromPixel(3, 4), object.GetObjectData().GetColorFromPixel(3, 4) | 0xFF000000u);
}

}  // namespace
