// Table-driven tests over real files: every file of a format's corpus folder
// has a row saying how it must end (loaded, or refused with an error code),
// and every file that loads is compared with an independent reader's decode
// of it.
//
// The comparison, the same for every format:
// - Colour channels are compared at the precision of the decoded picture:
//   8 bits, or the top 5 bits for 16-bit (5-5-5) pictures. The reader's
//   value is taken from its 16-bit output, truncated to 8 bits: our codecs
//   bring a channel to 8 bits by its top bits too, so channels wider or
//   narrower than 8 bits compare exactly.
// - Alpha: where the reader sees an opaque picture, ours must have alpha 0
//   (the library's mark for "no alpha in the file"); otherwise the two alphas
//   must be equal.
#ifndef PXV_TESTS_CORPUSTABLE_H
#define PXV_TESTS_CORPUSTABLE_H

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "QZCImageData.h"

namespace pxvtest {

// What the pixels of a file that loads are checked against.
enum class Reference {
  kNone,             // for refused files
  kImageMagick,      // convert-im6.q16
  kPillow,           // Pillow through /usr/bin/python3
  kPillowRGB,        // the same, colours only: for pictures that have no
                     // alpha where the file has transparency (8-bit GIF)
  kChecksum,         // stored expectations: the picture's size, depth and a
                     // checksum of its pixels, checked once by hand or against
                     // a separate model. Every damaged, cut or bad/ file that
                     // loads has one, since readers change how they treat
                     // damage from one release to the next; so does a file no
                     // reader decodes as the library must.
  kOwn,              // the format's own check of the picture (CorpusCheck),
                     // for a reference that must follow the codec's
                     // settings, as a reader brought through the same
                     // transformations
};

struct CorpusCase {
  const char* file;  // inside the format's folder ("x.bmp", "bad/y.bmp")
  LONG error;        // 0: loads; otherwise the error code of the refusal
  Reference reference;
  // For a reader: another file of the folder that shows the same picture
  // (where the reader gets this one wrong or refuses it), or null for the
  // file itself. For kChecksum: the checksum.
  const char* argument;
  // kChecksum only: the picture's size and depth, and why the file has
  // stored expectations rather than a reader's decode.
  long width = 0;
  long height = 0;
  int depth = 0;
  const char* reason = nullptr;
};

// A row with stored expectations (see Reference::kChecksum).
inline CorpusCase Stored(const char* file, long width, long height, int depth, const char* checksum,
                         const char* reason) {
  return CorpusCase{file, 0, Reference::kChecksum, checksum, width, height, depth, reason};
}

// Names the parameterised tests after the file.
std::string CorpusCaseName(const ::testing::TestParamInfo<CorpusCase>& info);
// The same name for a table of another shape: the file's letters and digits,
// anything else as '_'.
std::string FileTestName(const char* file);
void PrintTo(const CorpusCase& c, std::ostream* os);

// A file of the format's folder: in the shared corpus, else in the copies
// under tests/data; empty when it is in neither.
std::string FindCorpusFile(const std::string& format, const std::string& file);
// The files of the format's corpus folder and of its bad/ folder, sorted;
// without a corpus, those of the copies under tests/data.
std::vector<std::string> ListCorpusFolder(const std::string& format);
// Files of the folder (as ListCorpusFolder finds it) that have no row in
// the table.
std::vector<std::string> FilesWithoutRow(const std::string& format, const std::vector<CorpusCase>& table);

// The picture as RGBA bytes, rows top to bottom, through GetColorFromPixel.
std::vector<unsigned char> PixelsRGBA(QZCImageData& image);
// 16 hex digits (FNV-1a, 64 bits) of the size and the RGBA pixels.
std::string PixelChecksum(QZCImageData& image);

enum class ReaderResult { kOk, kMissing, kFailed };
// The reader's decode of path as RGBA, 16 bits per channel, rows top to
// bottom. why says what went wrong, with the reader's name and version.
ReaderResult ReaderRGBA16(Reference reader, const std::string& path, std::vector<uint16_t>& out,
                          std::string& why);
// The comparison described at the top of this file.
::testing::AssertionResult MatchesReader(QZCImageData& image, const std::vector<uint16_t>& reference);

// Decodes the bytes into image; answers 0, or the error code of the failure.
typedef std::function<LONG(const std::vector<unsigned char>&, QZCImageData&)> CorpusDecoder;
// The format's own check of a loaded valid file (Reference::kOwn): the
// file's path and the picture.
typedef std::function<::testing::AssertionResult(const std::string&, QZCImageData&)> CorpusCheck;
// The whole check of one row: outcome, then the pixels against the reference.
// Skips (with the reason) when the file or the reader is not there.
void CheckCorpusCase(const std::string& format, const CorpusCase& c, const CorpusDecoder& decode,
                     const CorpusCheck& own = nullptr);

}  // namespace pxvtest

#endif
