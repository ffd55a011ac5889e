// The TIFF decoder on files built here: signature, colour tables, sample
// unpacking, resolution, the choice of way and its orientation, progress,
// and files that are cut or claim more than they hold.
#include <gtest/gtest.h>

#include <cstring>

#include "QZCImageObject.h"
#include "QZOptions.h"
#include "TestCodecs.h"
#include "TestSupport.h"
#include "TiffTestFiles.h"

namespace {

using pxvtest::tiff::Bytes;
using pxvtest::tiff::Decode;
using pxvtest::tiff::MakeTiff;
using Progress = pxvtest::RecordingProgress;
using pxvtest::tiff::Raw;

// A grey or palette picture of one sample: value (x + y) mod levels.
Raw OneSample(uint32_t width, uint32_t height, uint16_t bits, int photometric) {
  Raw r;
  r.width = width;
  r.height = height;
  r.bits = bits;
  r.photometric = photometric;
  const unsigned levels = 1u << bits;
  for (uint32_t y = 0; y < height; ++y) {
    Bytes row((width * bits + 7) / 8, 0);
    for (uint32_t x = 0; x < width; ++x) {
      const unsigned v = (x + y) % levels;
      for (unsigned b = 0; b < bits; ++b)
        if (v & (1u << (bits - 1 - b))) {
          const size_t bit = static_cast<size_t>(x) * bits + b;
          row[bit / 8] |= static_cast<unsigned char>(0x80 >> (bit % 8));
        }
    }
    r.rows.push_back(row);
  }
  return r;
}

// Three (or four) 8-bit samples: red x, green y, blue x + y (alpha 200).
Raw Rgb(uint32_t width, uint32_t height, uint16_t samples = 3) {
  Raw r;
  r.width = width;
  r.height = height;
  r.samples = samples;
  r.photometric = PHOTOMETRIC_RGB;
  for (uint32_t y = 0; y < height; ++y) {
    Bytes row;
    for (uint32_t x = 0; x < width; ++x) {
      row.push_back(static_cast<unsigned char>(x));
      row.push_back(static_cast<unsigned char>(y));
      row.push_back(static_cast<unsigned char>(x + y));
      if (samples == 4) row.push_back(200);
    }
    r.rows.push_back(row);
  }
  if (samples == 4)
    r.extra = [](TIFF* tif) {
      const uint16_t kind = EXTRASAMPLE_UNASSALPHA;
      TIFFSetField(tif, TIFFTAG_EXTRASAMPLES, 1, &kind);
    };
  return r;
}

LONG GetFileType(const Bytes& bytes) {
  QZCMemoryIStream stream;
  if (!stream.Open(bytes.data(), static_cast<long>(bytes.size()))) return -2;
  QZCDecoderTIFF decoder;
  return decoder.GetFileType(&stream);
}

TEST(TiffSignature, ClassicHeadersInEitherByteOrderOnly) {
  struct Case {
    Bytes bytes;
    LONG type;
    const char* why;
  };
  const Case cases[] = {
      {{0x49, 0x49, 0x2A, 0x00, 8, 0, 0, 0}, QZFT_TIFF, "little-endian"},
      {{0x4D, 0x4D, 0x00, 0x2A, 0, 0, 0, 8}, QZFT_TIFF, "big-endian"},
      {{0x49, 0x49, 0x2B, 0x00, 8, 0, 0, 0}, -1, "BigTIFF is not claimed"},
      {{0x4D, 0x4D, 0x00, 0x2B, 0, 8, 0, 0}, -1, "big-endian BigTIFF"},
      {{0x49, 0x49, 0x00, 0x2A}, -1, "mixed byte order"},
      {{0x49, 0x49, 0x2A}, -1, "three bytes"},
      {{0x42, 0x4D, 0x2A, 0x00}, -1, "a bitmap"},
  };
  for (const Case& c : cases) EXPECT_EQ(GetFileType(c.bytes), c.type) << c.why;
  QZCDecoderTIFF decoder;
  EXPECT_EQ(decoder.GetFileType(nullptr), -1);
}

TEST(TiffSignature, FilesWrittenByLibtiffAsBigTiffAreNotClaimed) {
  Raw r = OneSample(8, 2, 8, PHOTOMETRIC_MINISBLACK);
  pxvtest::TempDir dir;
  TIFF* tif = TIFFOpen(dir.File("big.tif").c_str(), "w8");
  ASSERT_NE(tif, nullptr);
  TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, r.width);
  TIFFSetField(tif, TIFFTAG_IMAGELENGTH, r.height);
  TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 8);
  TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
  for (uint32_t y = 0; y < r.height; ++y) TIFFWriteScanline(tif, r.rows[y].data(), y, 0);
  TIFFClose(tif);
  Bytes bytes;
  ASSERT_TRUE(pxvtest::ReadFile(dir.File("big.tif"), bytes));
  EXPECT_EQ(GetFileType(bytes), -1);
}

TEST(TiffDecoder, NullArgumentsAnswerFalse) {
  QZCDecoderTIFF decoder;
  QZCImageData image;
  Bytes bytes = MakeTiff(OneSample(4, 4, 8, PHOTOMETRIC_MINISBLACK));
  QZCMemoryIStream stream;
  ASSERT_TRUE(stream.Open(bytes.data(), static_cast<long>(bytes.size())));
  EXPECT_FALSE(decoder.Load(nullptr, &image, nullptr, nullptr));
  EXPECT_FALSE(decoder.Load(&stream, nullptr, nullptr, nullptr));
  EXPECT_TRUE(decoder.Load(&stream, &image, nullptr, nullptr));
}

TEST(TiffDecoder, TextsOfBothCodecs) {
  QZCDecoderTIFF decoder;
  QZCEncoderTIFF encoder;
  EXPECT_STREQ(decoder.GetName(), "TIFF");
  EXPECT_STREQ(decoder.GetDescription(), "Tagged Image File Format");
  EXPECT_STREQ(decoder.GetExtension(), "tif,tiff");
  EXPECT_EQ(decoder.GetName(), encoder.GetName());
  EXPECT_EQ(decoder.GetDescription(), encoder.GetDescription());
  EXPECT_EQ(decoder.GetExtension(), encoder.GetExtension());
  EXPECT_EQ(decoder.GetType(), QZCT_DECODER);
  EXPECT_EQ(encoder.GetType(), QZCT_ENCODER);
}

TEST(TiffDecoder, OneBitTablesFollowThePhotometric) {
  struct Case {
    int photometric;
    DWORD entry0, entry1;
  };
  for (const Case c : {Case{PHOTOMETRIC_MINISWHITE, 0xFFFFFF, 0x000000}, Case{PHOTOMETRIC_MINISBLACK, 0x000000, 0xFFFFFF}}) {
    const Raw r = OneSample(13, 3, 1, c.photometric);
    QZCImageData image;
    ASSERT_EQ(Decode(MakeTiff(r), image), 0);
    ASSERT_EQ(image.GetBitsPerPixel(), 1);
    EXPECT_EQ(image.GetColorFromIndex(0) & 0xFFFFFF, c.entry0);
    EXPECT_EQ(image.GetColorFromIndex(1) & 0xFFFFFF, c.entry1);
    for (uint32_t y = 0; y < r.height; ++y)
      EXPECT_EQ(std::memcmp(image.GetBits(0, static_cast<int>(y)), r.rows[y].data(), 2), 0) << "row " << y;
  }
}

// Samples narrower than a byte land one per 8-bit pixel, most significant
// first; grey ramps of 2^bits levels span the whole range.
TEST(TiffDecoder, NarrowGreySamplesUnpackOnto8BitPixelsWithAFullRamp) {
  for (uint16_t bits : {2, 3, 4, 5, 6, 7}) {
    for (int photometric : {PHOTOMETRIC_MINISBLACK, PHOTOMETRIC_MINISWHITE}) {
      SCOPED_TRACE(::testing::Message() << bits << " bits, photometric " << photometric);
      const Raw r = OneSample(11, 5, bits, photometric);  // odd width: the last sample's byte is short
      QZCImageData image;
      ASSERT_EQ(Decode(MakeTiff(r), image), 0);
      ASSERT_EQ(image.GetBitsPerPixel(), 8);
      const int levels = 1 << bits;
      for (int i = 0; i < levels; ++i) {
        int v = i * 255 / (levels - 1);
        if (photometric == PHOTOMETRIC_MINISWHITE) v = 255 - v;
        const DWORD grey = static_cast<DWORD>(v) * 0x010101;
        ASSERT_EQ(image.GetColorFromIndex(i) & 0xFFFFFF, grey) << "entry " << i;
      }
      // Entries past the file's levels keep the picture's 256-level ramp.
      const int last = photometric == PHOTOMETRIC_MINISWHITE ? 0 : 255;
      EXPECT_EQ(image.GetColorFromIndex(255) & 0xFF, static_cast<DWORD>(last));
      for (uint32_t y = 0; y < r.height; ++y)
        for (uint32_t x = 0; x < r.width; ++x)
          ASSERT_EQ(image.GetBits(0, static_cast<int>(y))[x], (x + y) % levels) << x << "," << y;
    }
  }
}

// Palette files: the ColorMap fills the first 2^bits entries; 16-bit maps
// are told from 8-bit ones by any value of 256 or more.
TEST(TiffDecoder, ColorMapWidthIsDecidedOverTheFilesEntries) {
  struct Case {
    uint16_t bits;
    bool wide;
  };
  for (const Case c : {Case{4, true}, Case{4, false}, Case{2, true}, Case{8, false}, Case{1, true}}) {
    SCOPED_TRACE(::testing::Message() << c.bits << " bits, " << (c.wide ? "16-bit" : "8-bit") << " map");
    Raw r = OneSample(9, 4, c.bits, PHOTOMETRIC_PALETTE);
    const size_t entries = size_t{1} << c.bits;
    std::vector<uint16_t> red(entries), green(entries), blue(entries);
    for (size_t i = 0; i < entries; ++i) {
      const unsigned v = static_cast<unsigned>((i * 37 + 11) % 256);
      red[i] = static_cast<uint16_t>(c.wide ? v * 257 : v);
      green[i] = static_cast<uint16_t>(c.wide ? (255 - v) * 257 : 255 - v);
      blue[i] = static_cast<uint16_t>(c.wide ? (v / 2) << 8 : v / 2);
    }
    if (c.wide) red[0] = 0x0100;  // the one value that makes the map 16-bit when the rest is dark
    r.extra = [&](TIFF* tif) { TIFFSetField(tif, TIFFTAG_COLORMAP, red.data(), green.data(), blue.data()); };
    QZCImageData image;
    ASSERT_EQ(Decode(MakeTiff(r), image), 0);
    ASSERT_EQ(image.GetBitsPerPixel(), c.bits == 1 ? 1 : 8);
    const int shift = c.wide ? 8 : 0;
    for (size_t i = 0; i < entries; ++i) {
      const DWORD expected = static_cast<DWORD>(red[i] >> shift) | static_cast<DWORD>(green[i] >> shift) << 8 |
                             static_cast<DWORD>(blue[i] >> shift) << 16;
      ASSERT_EQ(image.GetColorFromIndex(static_cast<int>(i)), expected) << "entry " << i;
    }
    if (c.bits == 4) {
      // Entries past the map keep Create's grey ramp; pixels are 0 to 15.
      EXPECT_EQ(image.GetColorFromIndex(200) & 0xFFFFFF, 200u * 0x010101);
      EXPECT_EQ(image.GetBits(0, 3)[8], (8 + 3) % 16);
    }
  }
}

TEST(TiffDecoder, OneSampleOtherPhotometricsAreRefusedWithTheirText) {
  Raw r = OneSample(4, 4, 8, PHOTOMETRIC_SEPARATED);
  r.extra = [](TIFF* tif) { TIFFSetField(tif, TIFFTAG_INKSET, INKSET_MULTIINK); };
  const Bytes bytes = MakeTiff(r);
  QZCImageData image;
  ASSERT_TRUE(image.Create(2, 2, 24));
  pxvtest::DebugCapture debug;
  QZCImageObject object;
  EXPECT_FALSE(object.Load(bytes.data(), static_cast<long>(bytes.size()), nullptr));
  EXPECT_NE(debug.All().find("Unexpected Photometric interpretation in QZCDecoderTIFF::Load"), std::string::npos)
      << debug.All();
  EXPECT_EQ(Decode(bytes, image), QZERR_FORMAT);
  EXPECT_FALSE(image.IsLoaded()) << "a failed load empties the picture";
}

TEST(TiffDecoder, ResolutionInInchesOrCentimetresBecomesPixelsPerMetre) {
  struct Case {
    float x, y;
    uint16_t unit;
    LONG ppmX, ppmY;
  };
  const Case cases[] = {
      {300.0f, 150.0f, RESUNIT_INCH, 11811, 5906},
      {118.0f, 118.0f, RESUNIT_CENTIMETER, 11800, 11800},
      {72.0f, 72.0f, RESUNIT_NONE, 0, 0},
      {300.0f, 0.0f, RESUNIT_INCH, 0, 0},  // both are needed
  };
  for (const Case& c : cases) {
    Raw r = OneSample(4, 4, 8, PHOTOMETRIC_MINISBLACK);
    r.extra = [&](TIFF* tif) {
      TIFFSetField(tif, TIFFTAG_XRESOLUTION, c.x);
      TIFFSetField(tif, TIFFTAG_YRESOLUTION, c.y);
      TIFFSetField(tif, TIFFTAG_RESOLUTIONUNIT, c.unit);
    };
    QZCImageData image;
    ASSERT_EQ(Decode(MakeTiff(r), image), 0);
    EXPECT_EQ(image.GetBitmapInfoHeader()->biXPelsPerMeter, c.ppmX) << c.x << " unit " << c.unit;
    EXPECT_EQ(image.GetBitmapInfoHeader()->biYPelsPerMeter, c.ppmY) << c.y << " unit " << c.unit;
  }
}

TEST(TiffDecoder, RgbStripsGiveBlueGreenRedAndTheFourthSampleAsAlpha) {
  for (uint16_t samples : {3, 4}) {
    const Raw r = Rgb(7, 5, samples);
    QZCImageData image;
    ASSERT_EQ(Decode(MakeTiff(r), image), 0);
    ASSERT_EQ(image.GetBitsPerPixel(), samples * 8);
    const unsigned char* p = image.GetBits(0, 4) + 6 * samples;
    EXPECT_EQ(p[2], 6);   // red
    EXPECT_EQ(p[1], 4);   // green
    EXPECT_EQ(p[0], 10);  // blue
    if (samples == 4) {
      EXPECT_EQ(p[3], 200);
    }
  }
}

// The scanline ways take rows as stored whatever the Orientation tag says;
// the RGBA reader (tiles here) turns the picture upright, top row first.
TEST(TiffDecoder, OrientationIsAppliedByTheRgbaReaderOnly) {
  for (bool tiled : {false, true}) {
    Raw r = Rgb(20, 18);
    r.tile = tiled ? 16 : 0;
    r.extra = [](TIFF* tif) { TIFFSetField(tif, TIFFTAG_ORIENTATION, ORIENTATION_BOTLEFT); };
    QZCImageData image;
    ASSERT_EQ(Decode(MakeTiff(r), image), 0) << (tiled ? "tiled" : "strips");
    ASSERT_EQ(image.GetBitsPerPixel(), tiled ? 32 : 24);
    const int bpp = tiled ? 4 : 3;
    for (int y = 0; y < 18; ++y) {
      const int fileRow = tiled ? 17 - y : y;
      ASSERT_EQ(image.GetBits(0, y)[3 * bpp + 1], fileRow) << "row " << y;
    }
    if (tiled) {
      EXPECT_EQ(image.GetBits(0, 0)[3], 255) << "the reader's alpha of an opaque file";
    }
  }
  // Top-left tiles come out top row first as well.
  const Raw r = [] {
    Raw t = Rgb(20, 18);
    t.tile = 16;
    return t;
  }();
  QZCImageData image;
  ASSERT_EQ(Decode(MakeTiff(r), image), 0);
  for (int y = 0; y < 18; ++y) EXPECT_EQ(image.GetBits(0, y)[4 * 19 + 1], y);
}

TEST(TiffDecoder, ProgressRunsFromOneToAHundredAndCancels) {
  const Bytes bytes = MakeTiff(OneSample(8, 40, 8, PHOTOMETRIC_MINISBLACK));
  {
    Progress progress;
    QZCImageData image;
    ASSERT_EQ(Decode(bytes, image, &progress), 0);
    ASSERT_EQ(progress.values.size(), 40u);
    EXPECT_EQ(progress.values.front(), 1);
    EXPECT_EQ(progress.values.back(), 98);  // trunc(100 / 40 x 39) + 1
  }
  for (int cancelAt : {1, 2, 40}) {
    Progress progress(cancelAt);
    QZCImageData image;
    EXPECT_EQ(Decode(bytes, image, &progress), QZERR_CANCELLED);
    EXPECT_FALSE(image.IsLoaded());
    EXPECT_EQ(progress.values.size(), static_cast<size_t>(cancelAt));
  }
}

// libtiff writes the pixels first and the directory last. This keeps the
// first half of the pixel bytes, moves the directory (with the values it
// points at) right after them, and points every strip or tile that no longer
// lies whole inside the file past its end: the file a cut download of a
// directory-first writer gives. Little-endian classic files only.
Bytes CutPixels(const Bytes& bytes) {
  auto u16 = [&](const Bytes& b, size_t at) { return static_cast<uint32_t>(b[at] | b[at + 1] << 8); };
  auto u32 = [&](const Bytes& b, size_t at) { return u16(b, at) | u16(b, at + 2) << 16; };
  auto put32 = [](Bytes& b, size_t at, uint32_t v) {
    for (int k = 0; k < 4; ++k) b[at + k] = static_cast<unsigned char>(v >> (8 * k));
  };
  const uint32_t oldDir = u32(bytes, 4);
  const uint32_t newDir = (8 + (oldDir - 8) / 2) & ~1u;
  Bytes out(bytes.begin(), bytes.begin() + newDir);
  out.insert(out.end(), bytes.begin() + oldDir, bytes.end());
  put32(out, 4, newDir);
  const int64_t delta = static_cast<int64_t>(newDir) - oldDir;
  const uint32_t count = u16(out, newDir);
  const uint32_t typeSize[] = {0, 1, 1, 2, 4, 8, 1, 1, 2, 4, 8, 4, 8};
  size_t offsetsAt = 0, countsAt = 0, strips = 0;
  bool offsetsShort = false, countsShort = false;
  for (uint32_t i = 0; i < count; ++i) {
    const size_t entry = newDir + 2 + 12 * i;
    const uint32_t tag = u16(out, entry), type = u16(out, entry + 2), n = u32(out, entry + 4);
    const uint64_t size = uint64_t{type < 13 ? typeSize[type] : 1} * n;
    size_t valueAt = entry + 8;
    if (size > 4) {
      const uint32_t moved = static_cast<uint32_t>(u32(out, entry + 8) + delta);
      put32(out, entry + 8, moved);
      valueAt = moved;
    }
    if (tag == TIFFTAG_STRIPOFFSETS || tag == TIFFTAG_TILEOFFSETS) {
      offsetsAt = valueAt;
      offsetsShort = type == TIFF_SHORT;
      strips = n;
    }
    if (tag == TIFFTAG_STRIPBYTECOUNTS || tag == TIFFTAG_TILEBYTECOUNTS) {
      countsAt = valueAt;
      countsShort = type == TIFF_SHORT;
    }
  }
  for (size_t k = 0; k < strips; ++k) {
    const uint32_t offset = offsetsShort ? u16(out, offsetsAt + 2 * k) : u32(out, offsetsAt + 4 * k);
    const uint32_t length = countsShort ? u16(out, countsAt + 2 * k) : u32(out, countsAt + 4 * k);
    if (offset + length > newDir && !offsetsShort) put32(out, offsetsAt + 4 * k, 0x7FFFFF00u);
  }
  return out;
}

// A file that ends early fails and leaves the picture empty, for rows held
// as they stand and for compressed ones, in every way.
TEST(TiffDecoder, CutFilesFail) {
  pxvtest::MessageBoxCapture boxes;  // libtiff's errors here are expected
  Raw grey = OneSample(64, 64, 8, PHOTOMETRIC_MINISBLACK);
  Raw lzw = grey;
  lzw.compression = COMPRESSION_LZW;
  Raw tiled = Rgb(64, 64);
  tiled.tile = 16;
  Raw deflateRgb = Rgb(64, 64);
  deflateRgb.compression = COMPRESSION_ADOBE_DEFLATE;
  Raw packedTiles = tiled;
  packedTiles.compression = COMPRESSION_PACKBITS;
  for (const Raw* r : {&grey, &lzw, &tiled, &deflateRgb, &packedTiles}) {
    SCOPED_TRACE(::testing::Message() << "compression " << r->compression << ", tile " << r->tile);
    const Bytes bytes = MakeTiff(*r);
    ASSERT_FALSE(bytes.empty());
    QZCImageData whole;
    ASSERT_EQ(Decode(bytes, whole), 0);
    const Bytes cut = CutPixels(bytes);
    QZCImageData image;
    ASSERT_TRUE(image.Create(3, 3, 24));
    EXPECT_EQ(Decode(cut, image), QZERR_FORMAT);
    EXPECT_FALSE(image.IsLoaded());
  }
}

// A directory that claims a huge picture over a few bytes: refused before
// the picture (or libtiff's buffers) are made for it.
TEST(TiffDecoder, HugeClaimsAreRefusedBeforeAllocating) {
  struct Case {
    uint32_t width, height;
    uint16_t compression;
    LONG code;
  };
  const Case cases[] = {
      {60000, 60000, COMPRESSION_NONE, QZERR_FORMAT},      // the rows are not in the file
      {70000, 70000, COMPRESSION_LZW, QZERR_NO_MEMORY},    // above what Create accepts
      {0x7FFFFFFF, 2, COMPRESSION_LZW, QZERR_NO_MEMORY},
  };
  pxvtest::MessageBoxCapture boxes;  // libtiff's errors here are expected
  for (const Case& c : cases) {
    Raw r = OneSample(16, 2, 8, PHOTOMETRIC_MINISBLACK);
    r.compression = c.compression;
    Bytes bytes = MakeTiff(r);
    ASSERT_FALSE(bytes.empty());
    // Patch ImageWidth and ImageLength in the directory (little-endian,
    // entries of 12 bytes after a 2-byte count).
    uint32_t directory;
    std::memcpy(&directory, bytes.data() + 4, 4);
    uint16_t count;
    std::memcpy(&count, bytes.data() + directory, 2);
    for (uint16_t i = 0; i < count; ++i) {
      unsigned char* entry = bytes.data() + directory + 2 + 12 * i;
      uint16_t tag, type;
      std::memcpy(&tag, entry, 2);
      std::memcpy(&type, entry + 2, 2);
      const uint32_t value = tag == TIFFTAG_IMAGEWIDTH ? c.width : c.height;
      if (tag != TIFFTAG_IMAGEWIDTH && tag != TIFFTAG_IMAGELENGTH) continue;
      if (type == TIFF_SHORT && value > 0xFFFF) {
        const uint16_t longType = TIFF_LONG;
        std::memcpy(entry + 2, &longType, 2);
      }
      std::memcpy(entry + 8, &value, 4);
    }
    QZCImageData image;
    EXPECT_EQ(Decode(bytes, image), c.code) << c.width << " x " << c.height;
    EXPECT_FALSE(image.IsLoaded());
  }
}

// Streams of the application's own: read in small pieces (and held in one
// block while small), or through the read procedure when large; the decoder
// closes the stream when it is done, as libtiff's close procedure does.
TEST(TiffDecoder, ApplicationStreamsGiveTheSamePicture) {
  Raw tiles = Rgb(40, 40);
  tiles.tile = 16;  // tiles smaller than libtiff's read granule
  Raw large = OneSample(3000, 3000, 8, PHOTOMETRIC_MINISBLACK);  // 9 MB, above the block limit
  for (const Raw* r : {&tiles, &large}) {
    const Bytes bytes = MakeTiff(*r);
    ASSERT_FALSE(bytes.empty());
    QZCImageData fromMemory;
    ASSERT_EQ(Decode(bytes, fromMemory), 0);
    pxvtest::io::AppIStream stream(bytes);
    stream.chunk = 7;
    QZCDecoderTIFF decoder;
    QZCImageData image;
    ASSERT_TRUE(decoder.Load(&stream, &image, nullptr, nullptr)) << r->width;
    EXPECT_EQ(image.Compare(&fromMemory), 0);
    EXPECT_EQ(stream.closes, 1);
  }
}

TEST(TiffDecoder, LoadsThroughTheImageObjectFromAFile) {
  const Raw r = Rgb(9, 4);
  const Bytes bytes = MakeTiff(r);
  pxvtest::TempDir dir;
  ASSERT_TRUE(pxvtest::WriteFile(dir.File("x.tif"), bytes));
  QZCImageObject object;
  const std::vector<WCHAR> path = pxvtest::Wide(dir.File("x.tif"));
  EXPECT_EQ(object.GetFileType(path.data()), QZFT_TIFF);
  ASSERT_TRUE(object.Load(path.data()));
  EXPECT_EQ(object.GetObjectData().GetBitsPerPixel(), 24);
  EXPECT_EQ(object.GetObjectData().GetWidth(), 9);
}

}  // namespace
