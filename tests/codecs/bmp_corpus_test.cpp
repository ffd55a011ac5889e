// Every BMP of the shared corpus (bmpsuite and files from other projects):
// whether it loads or is refused, with which error, and for the files that
// load, their pixels against an independent reader. See CorpusTable.h for
// how pixels are compared.
#include <gtest/gtest.h>

#include "CorpusTable.h"
#include "QZCImageObject.h"
#include "TestSupport.h"
#include "BmpTestFiles.h"

namespace {

using pxvtest::CorpusCase;
using pxvtest::Reference;

// The decoder's own answer: 0, or the error its load ends with.
LONG DecodeBMP(const std::vector<unsigned char>& bytes, QZCImageData& image) {
  return pxvtest::bmp::Decode(bytes, image);
}

constexpr Reference IM = Reference::kImageMagick;
constexpr Reference PIL = Reference::kPillow;
constexpr Reference NONE = Reference::kNone;

const std::vector<CorpusCase> kTable = {
    // Windows and OS/2 bitmaps that load and match ImageMagick.
    {"pal1.bmp", 0, IM, nullptr},
    {"pal1bg.bmp", 0, IM, nullptr},
    {"pal1p1.bmp", 0, IM, nullptr},
    {"pal1wb.bmp", 0, IM, nullptr},
    {"pal4.bmp", 0, IM, nullptr},
    {"pal4gs.bmp", 0, IM, nullptr},
    {"pal4rle.bmp", 0, IM, nullptr},
    {"pal4rletrns.bmp", 0, IM, nullptr},  // pixels skipped by deltas: index 0
    {"pal8-0.bmp", 0, IM, nullptr},
    {"pal8.bmp", 0, IM, nullptr},
    {"pal8gs.bmp", 0, IM, nullptr},
    {"pal8nonsquare.bmp", 0, IM, nullptr},
    {"pal8offs.bmp", 0, IM, nullptr},    // pixels found through bfOffBits
    {"pal8os2.bmp", 0, IM, nullptr},     // 12-byte header, 3-byte colours
    {"pal8os2sp.bmp", 0, IM, nullptr},
    {"pal8rle.bmp", 0, IM, nullptr},
    {"pal8rletrns.bmp", 0, IM, nullptr},
    {"pal8w124.bmp", 0, IM, nullptr},
    {"pal8w125.bmp", 0, IM, nullptr},
    {"pal8w126.bmp", 0, IM, nullptr},
    {"rgb16.bmp", 0, IM, nullptr},
    {"rgb16bfdef.bmp", 0, IM, nullptr},
    {"rgb16-565.bmp", 0, IM, nullptr},     // green keeps its top 5 bits
    {"rgb16-565pal.bmp", 0, IM, nullptr},
    {"rgb16-231.bmp", 0, IM, nullptr},     // narrow channels: low bits not filled
    {"rgb16-3103.bmp", 0, IM, nullptr},    // 10-bit green: its top bits
    {"rgb16faketrns.bmp", 0, IM, nullptr},
    {"rgb24.bmp", 0, IM, nullptr},
    {"rgb24largepal.bmp", 0, IM, nullptr},
    {"rgb24pal.bmp", 0, IM, nullptr},
    {"rgb32.bmp", 0, IM, nullptr},
    {"rgb32bf.bmp", 0, IM, nullptr},       // channels in an unusual order
    {"rgb32bfdef.bmp", 0, IM, nullptr},
    {"rgb32-111110.bmp", 0, IM, nullptr},
    {"rgb32-7187.bmp", 0, IM, nullptr},
    {"rgb32fakealpha.bmp", 0, IM, nullptr},  // the fourth byte is kept as alpha
    {"devil-rgb24os2.bmp", 0, IM, nullptr},
    {"devil-rgbrle4.bmp", 0, IM, nullptr},
    {"devil-rgbrle8.bmp", 0, IM, nullptr},
    {"os2-core_1_bit.bmp", 0, IM, nullptr},
    {"os2-core_4_bit.bmp", 0, IM, nullptr},
    {"os2-palette-1c-8b.bmp", 0, IM, nullptr},
    {"os2-rgb-3c-8b.bmp", 0, IM, nullptr},
    pxvtest::Stored("bad/badbitssize.bmp", 127, 64, 1, "b4e64bbab4ba9f7a",
                    "biSizeImage is not consulted: the pixels of pal1.bmp, as ImageMagick decodes that file"),
    pxvtest::Stored("bad/baddens1.bmp", 127, 64, 1, "b4e64bbab4ba9f7a",
                    "a bad density only: the pixels of pal1.bmp, as ImageMagick decodes that file"),
    pxvtest::Stored("bad/baddens2.bmp", 127, 64, 1, "b4e64bbab4ba9f7a",
                    "a bad density only: the pixels of pal1.bmp, as ImageMagick decodes that file"),
    pxvtest::Stored("bad/rgb16-880.bmp", 127, 64, 16, "5661a4839afeddf2",
                    "8-bit red and green masks keep their top 5 bits; checked against ImageMagick 6.9.11 once"),

    // RLE data that stops early: the rest of the picture stays index 0.
    // Readers disagree on such files (and change their minds between
    // releases), so their pixels are stored.
    pxvtest::Stored("pal4rlecut.bmp", 127, 64, 4, "07f917be3b7a9e46",
                    "early end-of-line and end-of-bitmap codes: the pixels they skip stay index 0; checked against a separate RLE model once"),
    pxvtest::Stored("pal8rlecut.bmp", 127, 64, 8, "ea5225cadc3ecd31",
                    "early end-of-line and end-of-bitmap codes: the pixels they skip stay index 0; checked against a separate RLE model once"),
    pxvtest::Stored("bad/imagers-rle_overflow.bmp", 2, 2, 8, "de6ebfb446471edd",
                    "a run past the row is dropped beyond the width; checked against a separate RLE model once"),

    // The picture of pal8.bmp stored another way, which ImageMagick
    // misreads (the 64-byte OS/2 header) or refuses (a colour table longer
    // or announced longer than 256 entries).
    {"pal8os2v2.bmp", 0, IM, "pal8.bmp"},
    {"pal8oversizepal.bmp", 0, IM, "pal8.bmp"},
    pxvtest::Stored("bad/badpalettesize.bmp", 127, 64, 8, "84e2891a6af8d2eb",
                    "a colour table announced longer than 256 entries: the pixels of pal8.bmp, as ImageMagick decodes that file"),
    // Planes other than 1 are ignored; ImageMagick refuses them.
    pxvtest::Stored("bad/badplanes.bmp", 127, 64, 1, "b4e64bbab4ba9f7a",
                    "planes other than 1 are ignored: the pixels of pal1.bmp, as ImageMagick decodes that file"),

    // Files no reader here decodes as the library must, with checksums of
    // the pixels checked by hand:
    // - ImageMagick sets column 0 of every row that starts with a delta to
    //   index 1 instead of leaving it index 0; it agrees everywhere else.
    //   (Debian's Pillow misreads RLE4.)
    pxvtest::Stored("tm-blauesglas_4.rle", 301, 331, 4, "60a465ceda920d64",
                    "column 0 of rows that start with a delta stays index 0 (ImageMagick sets it to 1); checked by hand"),
    // - Runs that overshoot the width by hundreds of pixels: the pixels
    //   beyond the width are dropped.
    pxvtest::Stored("bad/badrle4bis.bmp", 127, 64, 4, "cfcc461cb82e047d",
                    "runs past the width are dropped; checked by hand"),
    pxvtest::Stored("bad/badrlebis.bmp", 127, 64, 8, "df328de0aedcc3e0",
                    "runs past the width are dropped; checked by hand"),
    // - Indices beyond the file's short colour table: the table always has
    //   256 entries, the ones past the file's own read from the bytes after
    //   it (black beyond the end of the file); ImageMagick differs only at
    //   those indices.
    pxvtest::Stored("bad/pal8badindex.bmp", 127, 64, 8, "43e462bd795791af",
                    "indices past the short colour table read the bytes after it; checked by hand"),
    pxvtest::Stored("bad/imagers-Bad_clrsUsed.bmp", 6, 6, 8, "f38ccda0e5c822c5",
                    "indices past the short colour table read the bytes after it; checked by hand"),

    // Refused: info headers other than 12, 40 and 64 bytes, and depths or
    // compressions the decoder does not read.
    {"ba-bm.bmp", QZERR_UNSUPPORTED, NONE, nullptr},  // a bitmap array, not a bitmap
    {"pal2.bmp", QZERR_UNSUPPORTED, NONE, nullptr},
    {"pal2color.bmp", QZERR_UNSUPPORTED, NONE, nullptr},
    {"pal8os2v2-16.bmp", QZERR_UNSUPPORTED, NONE, nullptr},
    {"pal8v4.bmp", QZERR_UNSUPPORTED, NONE, nullptr},
    {"pal8v5.bmp", QZERR_UNSUPPORTED, NONE, nullptr},
    {"rgb24jpeg.bmp", QZERR_UNSUPPORTED, NONE, nullptr},
    {"rgb24lprof.bmp", QZERR_UNSUPPORTED, NONE, nullptr},
    {"rgb24png.bmp", QZERR_UNSUPPORTED, NONE, nullptr},
    {"rgb24prof.bmp", QZERR_UNSUPPORTED, NONE, nullptr},
    {"rgb24prof2.bmp", QZERR_UNSUPPORTED, NONE, nullptr},
    {"rgb32-xbgr.bmp", QZERR_UNSUPPORTED, NONE, nullptr},
    {"rgb32h52.bmp", QZERR_UNSUPPORTED, NONE, nullptr},
    {"rgba16-1924.bmp", QZERR_UNSUPPORTED, NONE, nullptr},
    {"rgba16-4444.bmp", QZERR_UNSUPPORTED, NONE, nullptr},
    {"rgba16-5551.bmp", QZERR_UNSUPPORTED, NONE, nullptr},
    {"rgba32-1.bmp", QZERR_UNSUPPORTED, NONE, nullptr},
    {"rgba32-1010102.bmp", QZERR_UNSUPPORTED, NONE, nullptr},
    {"rgba32-2.bmp", QZERR_UNSUPPORTED, NONE, nullptr},
    {"rgba32-61754.bmp", QZERR_UNSUPPORTED, NONE, nullptr},
    {"rgba32-81284.bmp", QZERR_UNSUPPORTED, NONE, nullptr},
    {"rgba32abf.bmp", QZERR_UNSUPPORTED, NONE, nullptr},
    {"rgba32h56.bmp", QZERR_UNSUPPORTED, NONE, nullptr},
    {"rgba64.bmp", QZERR_UNSUPPORTED, NONE, nullptr},
    {"tm-blauesglas_16_bitmask444.bmp", QZERR_UNSUPPORTED, NONE, nullptr},
    {"tm-blauesglas_32_bitmask888_reversed.bmp", QZERR_UNSUPPORTED, NONE, nullptr},
    {"bad/badbitcount.bmp", QZERR_UNSUPPORTED, NONE, nullptr},
    {"bad/badheadersize.bmp", QZERR_UNSUPPORTED, NONE, nullptr},

    // Refused: bfSize is not the size of the file (OS/2 files that put the
    // header size there included).
    {"pal1huffmsb.bmp", QZERR_SIZE_MISMATCH, NONE, nullptr},
    {"pal8os2-hs.bmp", QZERR_SIZE_MISMATCH, NONE, nullptr},
    {"pal8os2-sz.bmp", QZERR_SIZE_MISMATCH, NONE, nullptr},
    {"pal8os2v2-40sz.bmp", QZERR_SIZE_MISMATCH, NONE, nullptr},
    {"pal8os2v2-sz.bmp", QZERR_SIZE_MISMATCH, NONE, nullptr},
    {"rgb24rle24.bmp", QZERR_SIZE_MISMATCH, NONE, nullptr},
    {"bad/badfilesize.bmp", QZERR_SIZE_MISMATCH, NONE, nullptr},
    {"bad/imagers-Bad_unusual_extend_buffer_usage.bmp", QZERR_SIZE_MISMATCH, NONE, nullptr},
    {"bad/pillow-mmap_error.bmp", QZERR_SIZE_MISMATCH, NONE, nullptr},
    {"bad/reallybig.bmp", QZERR_SIZE_MISMATCH, NONE, nullptr},
    {"bad/shortfile.bmp", QZERR_SIZE_MISMATCH, NONE, nullptr},
    {"bad/tm-corrupted-bmp.bmp", QZERR_SIZE_MISMATCH, NONE, nullptr},

    // Refused: top-down files and negative widths.
    {"pal8topdown.bmp", QZERR_CREATE, NONE, nullptr},
    {"bad/badwidth.bmp", QZERR_CREATE, NONE, nullptr},
    {"bad/rletopdown.bmp", QZERR_CREATE, NONE, nullptr},

    // Refused: RLE pixels in rows above the picture.
    {"bad/badrle.bmp", QZERR_NO_ROW, NONE, nullptr},
    {"bad/badrle4.bmp", QZERR_NO_ROW, NONE, nullptr},
    {"bad/badrle4ter.bmp", QZERR_NO_ROW, NONE, nullptr},
    {"bad/badrleter.bmp", QZERR_NO_ROW, NONE, nullptr},

    // Refused: 6 x 2147483647 pixels in a file of a few hundred bytes.
    {"bad/imagers-Bad_height.bmp", QZERR_READ, NONE, nullptr},
};

class BmpCorpus : public ::testing::TestWithParam<CorpusCase> {};

TEST_P(BmpCorpus, EndsAsListed) { pxvtest::CheckCorpusCase("bmp", GetParam(), DecodeBMP); }

// The application's road (detection, decoder, image object) ends the same
// way: the same pixels for files that load; false and an empty picture for
// the others, even over a picture that was there before.
TEST_P(BmpCorpus, ImageObjectAgrees) {
  const CorpusCase& c = GetParam();
  const std::string path = pxvtest::FindCorpusFile("bmp", c.file);
  if (path.empty()) GTEST_SKIP() << c.file << " not found";
  std::vector<unsigned char> bytes;
  ASSERT_TRUE(pxvtest::ReadFile(path, bytes));

  QZCImageObject object;
  ASSERT_TRUE(object.GetObjectData().Create(3, 3, 24));
  const bool loaded = object.Load(bytes.data(), static_cast<long>(bytes.size()));
  EXPECT_EQ(loaded, c.error == 0);
  if (!loaded) {
    // ba-bm.bmp is not even recognised, so its picture stays.
    if (object.GetFileType(bytes.data(), static_cast<long>(bytes.size())) == QZFT_BMP) {
      EXPECT_FALSE(object.GetObjectData().IsLoaded());
    }
    return;
  }
  QZCImageData direct;
  ASSERT_EQ(DecodeBMP(bytes, direct), 0);
  EXPECT_EQ(pxvtest::PixelsRGBA(direct), pxvtest::PixelsRGBA(object.GetObjectData()));
}

INSTANTIATE_TEST_SUITE_P(Files, BmpCorpus, ::testing::ValuesIn(kTable), pxvtest::CorpusCaseName);

TEST(BmpCorpusTable, ListsEveryFileOfTheFolder) {
  EXPECT_EQ(pxvtest::FilesWithoutRow("bmp", kTable), std::vector<std::string>());
}

}  // namespace
