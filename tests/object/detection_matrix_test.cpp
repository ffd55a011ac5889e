// Detection across every shared corpus folder: each file of each folder
// (bad/ included) is detected as its own folder's type, or a row below says
// why not. Detection asks the decoders in ascending id and the first answer
// wins, so a weak signature test can take another format's files; this is
// where that shows. A codec that lands turns its folder's row from "no
// decoder yet" into its type and adds rows for the files it cannot claim.
#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "QZCImageObject.h"
#include "TestSupport.h"

namespace {

constexpr LONG kNone = QZFT_UNKNOWN;

// The type a folder's files are detected as. A folder without a decoder
// (why set) expects nothing to claim its files.
struct Extension {
  const char* ext;  // lower case, without the dot
  LONG type;
};
struct Folder {
  const char* name;
  LONG type;
  const char* why;                  // null: detected as `type`
  std::vector<Extension> byExtension;  // for folders that hold several types
};

const std::vector<Folder> kFolders = {
    {"bmp", QZFT_BMP, nullptr, {}},
    {"cut", QZFT_CUT,
     "the signature test knows the files this library writes (0A 04 lead fields); other writers' files are "
     "read through the decoder directly",
     {}},
    {"eps", QZFT_EPS, nullptr, {}},
    {"gif", QZFT_GIF, nullptr, {}},
    {"iff", QZFT_ILBM, nullptr, {}},
    {"jp2", QZFT_JP2, nullptr, {}},
    {"jpeg", QZFT_JPEG, nullptr, {}},
    {"mng", QZFT_MNG, nullptr, {}},
    {"pcx", QZFT_PCX, nullptr, {}},
    {"png", QZFT_PNG, nullptr, {}},
    {"pnm", QZFT_PPM, nullptr, {{"pbm", QZFT_PBM}, {"pgm", QZFT_PGM}, {"ppm", QZFT_PPM}}},
    {"psp", QZFT_PSP, nullptr, {}},
    {"ras", QZFT_RAS, nullptr, {}},
    {"tga", QZFT_TGA, nullptr, {}},
    {"tiff", QZFT_TIFF, nullptr, {}},
    // Most .wmf files carry the placeable header.
    {"wmf", QZFT_WMF, nullptr, {{"wmf", QZFT_APM}, {"emf", QZFT_EMF}, {"apm", QZFT_APM}}},
};

// Folders and files of the corpus that hold no picture.
const std::set<std::string> kNotPictures = {
    "tools",                       // the scripts that made the bad/ files
    "jp2/CONFORMANCE-COPYRIGHT.txt",
};

// Files detected otherwise than their folder's row says, and why.
struct Exception {
  const char* path;  // folder/file or folder/bad/file
  LONG detected;
  const char* why;
};

const std::vector<Exception> kExceptions = {
    {"bmp/ba-bm.bmp", kNone, "an OS/2 bitmap array (\"BA\"), which the decoder does not read"},
    {"jpeg/bad/its-6903d4538fd33c8fd0ded32cb30d618e.jpg", kNone,
     "fuzzed: its third byte is 0x07, not the 0xFF of a marker"},
    {"png/bad/xs1n0g01.png", kNone, "signature byte 1 damaged"},
    {"png/bad/xs2n0g01.png", kNone, "signature byte 2 damaged"},
    {"png/bad/xs4n0g01.png", kNone, "signature byte 4 damaged"},
    {"psp/PSP_LZ77.psp", kNone, "major version 3 (14-byte block headers), which the decoder does not read"},
    {"psp/PSP_RLE.psp", kNone, "major version 3"},
    {"tiff/bad/pillow-seek_too_large.tif", kNone, "a BigTIFF header (version 43), which the decoder does not read"},
    {"pnm/tm-circle2.pnm", QZFT_PBM, "a raw bitmap (P4) under the generic extension"},
    {"pnm/tm-rays2.pnm", QZFT_PGM, "a raw greymap (P5) under the generic extension"},
    {"psp/PSP_Uncompressed.psp", kNone, "major version 3"},
    {"pcx/bad/pillow-ossfuzz-4836216264589312.pcx", kNone, "fuzzed: version 0 with encoding 32"},
    {"tga/bad/imagers-flip-zero-height.tga", kNone, "colour-map type 2"},
    {"tga/bad/imagers-orientation-zero-width.tga", kNone, "image type 0: no image data"},
    {"tga/bad/imagers-overfull-image.tga", kNone, "colour-map entries of 152 bits"},
    {"wmf/libwmf-p0000001.wmf", QZFT_WMF, "a plain metafile, without the placeable header"},
    {"wmf/libwmf-p0000016.wmf", QZFT_WMF, "a plain metafile"},
    {"wmf/libwmf-text.wmf", QZFT_WMF, "a plain metafile"},
    {"eps/pillow-zero_bb.eps", kNone, "plain PostScript, without the DOS EPS header"},
    {"eps/bad/epstool-barcode-tiff4-preview-header-cut.eps", kNone, "the header ends before the TIFF preview's fields"},
    {"eps/bad/epstool-barcode-tiff4-preview-no-previews.eps", kNone, "no preview named"},
    {"eps/bad/epstool-barcode-tiff4-preview-tiff-length0.eps", kNone, "the only preview has length 0"},
    // The BMP test's bare-header branch (a first byte of 12 or 40) claims
    // none of the files of the other folders today; files it would take
    // get their rows here.
};

// The entries of dir that are folders (or, with folders false, files),
// sorted.
std::vector<std::string> EntriesOf(const std::string& dir, bool folders) {
  std::vector<std::string> out;
  if (DIR* d = ::opendir(dir.c_str())) {
    while (dirent* e = ::readdir(d)) {
      if (e->d_name[0] == '.') continue;
      struct stat st;
      if (::stat((dir + "/" + e->d_name).c_str(), &st) != 0) continue;
      if (folders ? S_ISDIR(st.st_mode) : S_ISREG(st.st_mode)) out.push_back(e->d_name);
    }
    ::closedir(d);
  }
  std::sort(out.begin(), out.end());
  return out;
}

std::string LowerExtension(const std::string& file) {
  const size_t dot = file.rfind('.');
  std::string ext = dot == std::string::npos ? "" : file.substr(dot + 1);
  for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return ext;
}

LONG Expected(const Folder& folder, const std::string& path, const std::string& file, const char** why) {
  for (const Exception& e : kExceptions) {
    if (path == e.path) {
      *why = e.why;
      return e.detected;
    }
  }
  *why = folder.why;
  if (folder.why != nullptr) return kNone;
  for (const Extension& x : folder.byExtension) {
    if (LowerExtension(file) == x.ext) return x.type;
  }
  return folder.type;
}

#define REQUIRE_CORPUS()                                       \
  if (pxvtest::CorpusDir().empty()) {                          \
    GTEST_SKIP() << "corpus not found (set PXV_CORPUS)";       \
  }                                                            \
  static_assert(true, "")

TEST(DetectionMatrix, EveryCorpusFileIsDetectedAsItsRowSays) {
  REQUIRE_CORPUS();
  const std::string root = pxvtest::CorpusDir();
  QZCImageObject object;
  int files = 0;
  for (const Folder& folder : kFolders) {
    for (const std::string& sub : {std::string(folder.name), std::string(folder.name) + "/bad"}) {
      for (const std::string& file : EntriesOf(root + "/" + sub, false)) {
        const std::string path = sub + "/" + file;
        if (kNotPictures.count(path) != 0) continue;
        std::vector<unsigned char> data;
        ASSERT_TRUE(pxvtest::ReadFile(root + "/" + path, data)) << path;
        const char* why = nullptr;
        const LONG expected = Expected(folder, path, file, &why);
        const LONG detected = data.empty() ? kNone : object.GetFileType(data.data(), static_cast<long>(data.size()));
        EXPECT_EQ(detected, expected) << path << (why != nullptr ? std::string(" (") + why + ")" : std::string());
        ++files;
      }
    }
  }
  EXPECT_GT(files, 0);
}

TEST(DetectionMatrix, EveryFolderHasARowAndEveryRowAFile) {
  REQUIRE_CORPUS();
  const std::string root = pxvtest::CorpusDir();
  for (const std::string& dir : EntriesOf(root, true)) {
    if (kNotPictures.count(dir) != 0) continue;
    const bool listed = std::any_of(kFolders.begin(), kFolders.end(), [&](const Folder& f) { return dir == f.name; });
    EXPECT_TRUE(listed) << "corpus folder without a row: " << dir;
  }
  for (const Exception& e : kExceptions) {
    struct stat st;
    EXPECT_EQ(::stat((root + "/" + e.path).c_str(), &st), 0) << "row for a file that is not there: " << e.path;
  }
}

}  // namespace
