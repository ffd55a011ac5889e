// Every IFF file of the shared corpus: whether it loads or is refused, with
// which error, and for the files that load, their pixels against netpbm's
// ilbmtoppm (valid files) or stored expectations (damaged files).
#include <gtest/gtest.h>

#include <cstdlib>

#include "CorpusTable.h"
#include "QZCImageObject.h"
#include "TestSupport.h"
#include "ilbm_TestFiles.h"

namespace {

using pxvtest::CorpusCase;
using pxvtest::Reference;

// How a file's pixels relate to ilbmtoppm's decode of it.
enum class Match {
  kExact,     // the same colours
  kScaled,    // ilbmtoppm keeps the colour map's bytes as they stand, the
              // decoder repeats their high nibble in the low one (and HAM6
              // modifies keep the held low nibble there, repeat the high one
              // here): equal once the reference's components get the same
              // treatment
  kHalfBrite, // as kScaled, and the half-bright colours are halved after the
              // scaling rather than before it: within 15 per component
};

// Changes made to a copy of the file before both decoders see it, where
// the two differ by rule on one point and agree on everything else.
enum class Change {
  kNone,
  // Hold-and-modify rows start from colour-map entry 0 here and from black
  // in ilbmtoppm: with entry 0 black the two must agree everywhere.
  kBlackEntry0,
  // Extra Half-Brite colours 32 to 63 are the halves of 0 to 31 here, while
  // ilbmtoppm takes the map's own entries 32 to 63 where the map has them:
  // with the map cut to 32 entries both make the halves.
  kMapOf32,
  // Indices past the map's end are black here, and refused by ilbmtoppm:
  // the map padded with black entries to 32.
  kBlackTo32,
};

struct Row {
  const char* file;
  LONG error;
  Match match;
  Change change;
  const char* options;  // for ilbmtoppm
  const char* why;
};

unsigned char Scale4(unsigned char c) { return static_cast<unsigned char>((c >> 4) * 17); }

const std::vector<Row> kNetpbmRows = {
    {"kimg-testcard_indexed1_amiga.iff", 0, Match::kScaled, Change::kNone, "", "1 plane"},
    {"kimg-testcard_indexed2_amiga.iff", 0, Match::kScaled, Change::kNone, "", "2 planes held as 4 bits"},
    {"kimg-testcard_indexed3_amiga.iff", 0, Match::kScaled, Change::kNone, "", "3 planes held as 4 bits"},
    {"kimg-testcard_indexed4_amiga.iff", 0, Match::kScaled, Change::kNone, "", "4 planes"},
    {"devil-rockdudes.ilbm", 0, Match::kScaled, Change::kNone, "", "5 planes held as 8 bits"},
    {"kimg-ham5.iff", 0, Match::kScaled, Change::kBlackTo32, "-isnotham", "5 planes with the HAM flag: too few for HAM, indexed"},
    {"kimg-ps_testcard_gray_amiga.iff", 0, Match::kScaled, Change::kNone, "", "8 planes, grey map"},
    {"kimg-ps_testcard_indexed_amiga.iff", 0, Match::kScaled, Change::kNone, "", "8 planes"},
    {"zig-sample-ilbm-8bit-compressed.iff", 0, Match::kScaled, Change::kNone, "", "8 planes, ByteRun1"},
    {"zig-sample-ilbm-8bit-uncompressed.iff", 0, Match::kScaled, Change::kNone, "", "8 planes, uncompressed"},
    {"kimg-ps_testcard_rgb_amiga.iff", 0, Match::kExact, Change::kNone, "", "24 planes"},
    {"kimg-flag_ham6.iff", 0, Match::kScaled, Change::kNone, "", "HAM6"},
    {"zig-sample-ham.iff", 0, Match::kScaled, Change::kNone, "", "HAM6"},
    {"devil-crater.ham", 0, Match::kScaled, Change::kBlackEntry0, "", "HAM6"},
    {"kimg-ham8.iff", 0, Match::kExact, Change::kNone, "", "HAM8"},
    {"zig-sample-ham8.iff", 0, Match::kExact, Change::kNone, "", "HAM8"},
    {"zig-sample-ehb.iff", 0, Match::kHalfBrite, Change::kMapOf32, "", "Extra Half-Brite"},
    {"kimg-ocs_pchg_amiga_64cl.iff", 0, Match::kHalfBrite, Change::kMapOf32, "-ignore PCHG",
     "Extra Half-Brite; its palette changes (PCHG) are not applied"},
    {"kimg-testcard_pbm.iff", 0, Match::kScaled, Change::kNone, "", "PBM form, uncompressed"},
    {"kimg-testcard_rlepbm.iff", 0, Match::kScaled, Change::kNone, "", "PBM form, ByteRun1"},
    {"zig-sample-pbm.iff", 0, Match::kScaled, Change::kNone, "", "PBM form of an odd width: rows padded to even length"},
};

// Files with stored expectations or refused.
const std::vector<CorpusCase> kStoredRows = {
    {"kimg-testcard_acbm.iff", QZERR_BAD_FORM, Reference::kNone, nullptr},
    {"zig-sample-ilbm-4bit-compressed-atari.iff", QZERR_READ, Reference::kNone, nullptr},
    {"bad/zig-sample-ilbm-8bit-compressed-body-first.iff", QZERR_FORMAT, Reference::kNone, nullptr},
    {"bad/zig-sample-ilbm-8bit-compressed-cmap-pastend.iff", QZERR_READ, Reference::kNone, nullptr},
    {"bad/zig-sample-ilbm-8bit-compressed-trunc-body.iff", QZERR_READ, Reference::kNone, nullptr},
    // Written with the rows of the ILBM form (208 bytes for 199 pixels)
    // rather than the even-padded rows of "PBM " files: read as the form's
    // rows are, they come out sheared. Both copies give the same pixels.
    pxvtest::Stored("devil-rgb8u-iffpbm.pbm", 199, 199, 8, "8eb5c336f0094014",
                    "PBM rows padded to 16 pixels by its writer; sheared, same pixels as the compressed copy"),
    pxvtest::Stored("devil-rgb8c-iffpbm.pbm", 199, 199, 8, "8eb5c336f0094014",
                    "PBM rows padded to 16 pixels by its writer; sheared, same pixels as the uncompressed copy"),
    // Damaged copies of zig-sample-ilbm-8bit-compressed.iff whose damage the
    // decoder passes over: the pixels of that file, which match ilbmtoppm.
    pxvtest::Stored("bad/zig-sample-ilbm-8bit-compressed-cmap300.iff", 380, 200, 8, "b8a12b6937e9d558",
                    "entries past 256 are read and dropped: the pixels of the undamaged file"),
    pxvtest::Stored("bad/zig-sample-ilbm-8bit-compressed-body-pastend.iff", 380, 200, 8, "b8a12b6937e9d558",
                    "the body's data complete the picture before the file ends: the pixels of the undamaged file"),
    // The chunk after the unpadded one is read one byte late: its id is
    // "ODY" and its size runs past the end of the file.
    {"bad/zig-sample-ilbm-8bit-compressed-odd-nopad.iff", QZERR_READ, Reference::kNone, nullptr},
};

std::vector<std::string> AllFiles() {
  std::vector<std::string> files;
  for (const Row& r : kNetpbmRows) files.push_back(r.file);
  for (const CorpusCase& c : kStoredRows) files.push_back(c.file);
  return files;
}

LONG DecodeILBM(const std::vector<unsigned char>& bytes, QZCImageData& image) {
  return ilbmtest::Decode(bytes, image);
}

class IlbmNetpbmCorpus : public ::testing::TestWithParam<Row> {};

TEST_P(IlbmNetpbmCorpus, MatchesIlbmtoppm) {
  const Row& row = GetParam();
  const std::string path = pxvtest::FindCorpusFile("iff", row.file);
  if (path.empty()) GTEST_SKIP() << row.file << " is not in the corpus (set PXV_CORPUS)";
  ilbmtest::Bytes bytes;
  ASSERT_TRUE(pxvtest::ReadFile(path, bytes));
  pxvtest::TempDir dir;
  std::string readerPath = path;
  if (row.change != Change::kNone) {
    uint32_t size = 0;
    const size_t at = ilbmtest::FindChunk(bytes, "CMAP", size);
    ASSERT_NE(at, 0u) << "no colour map to change";
    if (row.change == Change::kBlackEntry0) {
      bytes[at] = bytes[at + 1] = bytes[at + 2] = 0;
    } else {
      ASSERT_EQ(size % 2, 0u);
      const auto from = bytes.begin() + static_cast<long>(at + size);
      if (row.change == Change::kMapOf32) {
        ASSERT_GE(size, 96u);
        bytes.erase(bytes.begin() + static_cast<long>(at + 96), from);
      } else {
        ASSERT_LE(size, 96u);
        bytes.insert(from, 96 - size, 0);
      }
      bytes[at - 4] = bytes[at - 3] = bytes[at - 2] = 0;
      bytes[at - 1] = 96;
      // ilbmtoppm reads as far as the form's size says.
      const uint32_t form = static_cast<uint32_t>(bytes.size() - 8);
      for (int k = 0; k < 4; ++k) bytes[4 + k] = static_cast<unsigned char>(form >> (24 - 8 * k));
    }
    readerPath = dir.File("changed.iff");
    ASSERT_TRUE(pxvtest::WriteFile(readerPath, bytes));
  }
  QZCImageData image;
  ASSERT_EQ(ilbmtest::Decode(bytes, image), row.error) << row.why;
  if (row.error != 0) return;

  long width = 0, height = 0;
  ilbmtest::Bytes ref;
  std::string why;
  if (!ilbmtest::IlbmToPpm(readerPath, width, height, ref, why, row.options)) PXV_REFERENCE_UNAVAILABLE(why);
  ASSERT_EQ(image.GetWidth(), width);
  ASSERT_EQ(image.GetHeight(), height);
  const ilbmtest::Bytes ours = ilbmtest::PixelsRGB(image);
  ASSERT_EQ(ours.size(), ref.size());
  size_t bad = 0, first = 0;
  for (size_t i = 0; i < ours.size(); ++i) {
    bool same;
    switch (row.match) {
      case Match::kExact: same = ours[i] == ref[i]; break;
      case Match::kScaled: same = ours[i] == Scale4(ref[i]); break;
      default: same = std::abs(int(ours[i]) - int(ref[i])) <= 15; break;
    }
    if (!same && bad++ == 0) first = i;
  }
  EXPECT_EQ(bad, 0u) << row.why << ": first difference at pixel " << first / 3 << " component " << first % 3
                     << ": ours " << int(ours[first]) << ", ilbmtoppm " << int(ref[first]);
}

std::string RowName(const ::testing::TestParamInfo<Row>& info) { return pxvtest::FileTestName(info.param.file); }

INSTANTIATE_TEST_SUITE_P(Files, IlbmNetpbmCorpus, ::testing::ValuesIn(kNetpbmRows), RowName);

class IlbmStoredCorpus : public ::testing::TestWithParam<CorpusCase> {};

TEST_P(IlbmStoredCorpus, LoadsAsRecorded) { pxvtest::CheckCorpusCase("iff", GetParam(), DecodeILBM); }

INSTANTIATE_TEST_SUITE_P(Files, IlbmStoredCorpus, ::testing::ValuesIn(kStoredRows), pxvtest::CorpusCaseName);

TEST(IlbmCorpus, EveryFileHasARow) {
  const std::vector<std::string> names = AllFiles();
  std::vector<CorpusCase> rows;
  for (const std::string& f : names) rows.push_back(CorpusCase{f.c_str(), 0, Reference::kNone, nullptr});
  const std::vector<std::string> missing = pxvtest::FilesWithoutRow("iff", rows);
  std::string list;
  for (const std::string& m : missing) list += " " + m;
  EXPECT_TRUE(missing.empty()) << "files without a row:" << list;
}

// Through the image object, so that no decoder asked before this one takes
// these files.
TEST(IlbmCorpus, EveryFileIsDetectedAsIff) {
  QZCImageObject object;
  for (const std::string& f : pxvtest::ListCorpusFolder("iff")) {
    ilbmtest::Bytes bytes;
    ASSERT_TRUE(pxvtest::ReadFile(pxvtest::FindCorpusFile("iff", f), bytes)) << f;
    EXPECT_EQ(object.GetFileType(bytes.data(), static_cast<long>(bytes.size())), QZFT_ILBM) << f;
  }
}

}  // namespace
