#include "CorpusTable.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <set>

#include "TestSupport.h"

namespace pxvtest {

namespace {

bool IsFile(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

void ListFiles(const std::string& dir, const std::string& prefix, std::vector<std::string>& out) {
  DIR* d = opendir(dir.c_str());
  if (d == nullptr) return;
  while (dirent* e = readdir(d)) {
    const std::string name = e->d_name;
    if (name != "." && name != ".." && IsFile(dir + "/" + name)) out.push_back(prefix + name);
  }
  closedir(d);
}

std::string ShellQuote(const std::string& s) {
  std::string q = "'";
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

}  // namespace

std::string FileTestName(const char* file) {
  std::string name;
  for (const char* p = file; *p != 0; ++p) name += (std::isalnum(static_cast<unsigned char>(*p)) != 0) ? *p : '_';
  return name;
}

std::string CorpusCaseName(const ::testing::TestParamInfo<CorpusCase>& info) { return FileTestName(info.param.file); }

void PrintTo(const CorpusCase& c, std::ostream* os) { *os << c.file; }

std::string FindCorpusFile(const std::string& format, const std::string& file) {
  const std::string corpus = CorpusDir();
  if (!corpus.empty() && IsFile(corpus + "/" + format + "/" + file)) return corpus + "/" + format + "/" + file;
  const std::string copy = TestDataDir() + "/" + format + "/" + file;
  return IsFile(copy) ? copy : std::string();
}

std::vector<std::string> ListCorpusFolder(const std::string& format) {
  std::vector<std::string> files;
  const std::string corpus = CorpusDir();
  const std::string dir = (corpus.empty() ? TestDataDir() : corpus) + "/" + format;
  ListFiles(dir, "", files);
  ListFiles(dir + "/bad", "bad/", files);
  std::sort(files.begin(), files.end());
  return files;
}

std::vector<std::string> FilesWithoutRow(const std::string& format, const std::vector<CorpusCase>& table) {
  std::set<std::string> rows;
  for (const CorpusCase& c : table) rows.insert(c.file);
  std::vector<std::string> missing;
  for (const std::string& f : ListCorpusFolder(format))
    if (rows.count(f) == 0) missing.push_back(f);
  return missing;
}

std::vector<unsigned char> PixelsRGBA(QZCImageData& image) {
  std::vector<unsigned char> out;
  const long width = image.GetWidth(), height = image.GetHeight();
  if (width <= 0 || height <= 0) return out;
  out.reserve(static_cast<size_t>(width * height * 4));
  for (long y = 0; y < height; ++y) {
    for (long x = 0; x < width; ++x) {
      const DWORD c = image.GetColorFromPixel(static_cast<int>(x), static_cast<int>(y));
      for (int k = 0; k < 4; ++k) out.push_back(static_cast<unsigned char>(c >> (8 * k)));
    }
  }
  return out;
}

std::string PixelChecksum(QZCImageData& image) {
  uint64_t h = 0xcbf29ce484222325ull;
  auto Mix = [&h](unsigned char b) {
    h ^= b;
    h *= 0x100000001b3ull;
  };
  const uint32_t size[2] = {static_cast<uint32_t>(image.GetWidth()), static_cast<uint32_t>(image.GetHeight())};
  for (uint32_t v : size)
    for (int k = 0; k < 4; ++k) Mix(static_cast<unsigned char>(v >> (8 * k)));
  for (unsigned char b : PixelsRGBA(image)) Mix(b);
  char text[17];
  std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(h));
  return text;
}

ReaderResult ReaderRGBA16(Reference reader, const std::string& path, std::vector<uint16_t>& out,
                          std::string& why) {
  out.clear();
  std::string command;
  std::string tool;
  bool wide = true;  // the reader writes 16-bit samples (else 8-bit)
  switch (reader) {
    case Reference::kImageMagick:
      if (ImageMagick().empty()) {
        why = "ImageMagick (convert-im6.q16) not found at configure time";
        return ReaderResult::kMissing;
      }
      tool = "ImageMagick (" + ToolVersion(ImageMagick()) + ")";
      command = ImageMagick() + " " + ShellQuote(path) + " -depth 16 rgba:- 2>/dev/null";
      break;
    case Reference::kPillow:
    case Reference::kPillowRGB:
      if (PythonWithPil().empty()) {
        why = "Pillow (python3-pil for /usr/bin/python3) not found at configure time";
        return ReaderResult::kMissing;
      }
      {
        std::string version;
        Run(PythonWithPil() + " -c 'import PIL; print(PIL.__version__)' 2>&1", &version);
        while (!version.empty() && version.back() == '\n') version.pop_back();
        tool = "Pillow " + version;
      }
      command = PythonWithPil() +
                " -c 'import sys; from PIL import Image; "
                "sys.stdout.buffer.write(Image.open(sys.argv[1]).convert(\"" +
                (reader == Reference::kPillowRGB ? "RGB" : "RGBA") + "\").tobytes())' " + ShellQuote(path) +
                " 2>/dev/null";
      wide = false;
      break;
    default:
      why = "not a reader";
      return ReaderResult::kFailed;
  }
  std::string bytes;
  const int status = Run(command, &bytes);
  if (status != 0) {
    why = tool + " failed (exit status " + std::to_string(status) + "): " + command;
    return ReaderResult::kFailed;
  }
  if (wide) {
    out.resize(bytes.size() / 2);
    for (size_t i = 0; i < out.size(); ++i)
      out[i] = static_cast<uint16_t>(static_cast<unsigned char>(bytes[2 * i]) |
                                     (static_cast<unsigned char>(bytes[2 * i + 1]) << 8));
  } else {
    if (reader == Reference::kPillowRGB) {
      // Colours only: every pixel opaque.
      out.resize(bytes.size() / 3 * 4);
      for (size_t p = 0; p < bytes.size() / 3; ++p) {
        for (int k = 0; k < 3; ++k)
          out[4 * p + k] = static_cast<uint16_t>(static_cast<unsigned char>(bytes[3 * p + k]) * 257);
        out[4 * p + 3] = 0xFFFF;
      }
    } else {
      out.resize(bytes.size());
      for (size_t i = 0; i < out.size(); ++i) out[i] = static_cast<uint16_t>(static_cast<unsigned char>(bytes[i]) * 257);
    }
  }
  if (out.empty()) {
    why = tool + " gave no pixels: " + command;
    return ReaderResult::kFailed;
  }
  return ReaderResult::kOk;
}

::testing::AssertionResult MatchesReader(QZCImageData& image, const std::vector<uint16_t>& reference) {
  const std::vector<unsigned char> ours = PixelsRGBA(image);
  if (ours.size() != reference.size())
    return ::testing::AssertionFailure() << "the reader gives " << reference.size() / 4 << " pixels, the picture has "
                                         << ours.size() / 4;
  const unsigned channelMask = image.GetBitsPerPixel() == 16 ? 0xF8 : 0xFF;
  bool opaque = true;
  for (size_t i = 3; i < reference.size(); i += 4) opaque = opaque && reference[i] == 0xFFFF;
  const long width = image.GetWidth();
  size_t mismatches = 0;
  size_t first = 0;
  for (size_t i = 0; i < ours.size(); ++i) {
    const unsigned theirs = reference[i] >> 8;
    const bool alpha = i % 4 == 3;
    const bool same = alpha ? (opaque ? ours[i] == 0 : ours[i] == theirs)
                            : (ours[i] & channelMask) == (theirs & channelMask);
    if (!same && mismatches++ == 0) first = i;
  }
  if (mismatches == 0) return ::testing::AssertionSuccess();
  const size_t pixel = first / 4;
  char text[160];
  std::snprintf(text, sizeof text, "%zu samples differ; first at (%ld, %ld): ours %u %u %u %u, reader %u %u %u %u%s",
                mismatches, static_cast<long>(pixel % width), static_cast<long>(pixel / width), ours[pixel * 4],
                ours[pixel * 4 + 1], ours[pixel * 4 + 2], ours[pixel * 4 + 3], reference[pixel * 4] >> 8,
                reference[pixel * 4 + 1] >> 8, reference[pixel * 4 + 2] >> 8, reference[pixel * 4 + 3] >> 8,
                opaque ? " (reader opaque: alpha 0 expected)" : "");
  return ::testing::AssertionFailure() << text;
}

void CheckCorpusCase(const std::string& format, const CorpusCase& c, const CorpusDecoder& decode,
                     const CorpusCheck& own) {
  const std::string path = FindCorpusFile(format, c.file);
  if (path.empty())
    GTEST_SKIP() << c.file << " is neither in the corpus (" << (CorpusDir().empty() ? "not found" : CorpusDir())
                 << "; set PXV_CORPUS) nor in tests/data/" << format;
  std::vector<unsigned char> bytes;
  ASSERT_TRUE(ReadFile(path, bytes)) << path;

  QZCImageData image;
  const LONG error = decode(bytes, image);
  ASSERT_EQ(error, c.error) << path << (c.error == 0 ? " should load" : " should be refused with another code");
  if (c.error != 0) {
    EXPECT_FALSE(image.IsLoaded()) << "a refused file leaves the picture empty";
    return;
  }
  ASSERT_TRUE(image.IsLoaded());

  if (c.reference == Reference::kChecksum) {
    ASSERT_TRUE(c.width > 0 && c.height > 0 && c.depth > 0 && c.reason != nullptr)
        << c.file << ": a stored expectation names the size, the depth and its reason";
    EXPECT_EQ(image.GetWidth(), c.width) << path;
    EXPECT_EQ(image.GetHeight(), c.height) << path;
    EXPECT_EQ(image.GetBitsPerPixel(), c.depth) << path;
    EXPECT_EQ(PixelChecksum(image), c.argument) << path;
    return;
  }
  // Readers are asked about valid files only.
  ASSERT_NE(std::string(c.file).rfind("bad/", 0), 0u)
      << c.file << ": a damaged file that loads carries stored expectations, not a reader's decode";
  if (c.reference == Reference::kOwn) {
    ASSERT_TRUE(own != nullptr) << c.file << ": the table has no check of its own";
    EXPECT_TRUE(own(path, image)) << path;
    return;
  }
  const std::string readerPath = c.argument != nullptr ? FindCorpusFile(format, c.argument) : path;
  ASSERT_FALSE(readerPath.empty()) << "reference file " << c.argument << " not found";
  std::vector<uint16_t> reference;
  std::string why;
  switch (ReaderRGBA16(c.reference, readerPath, reference, why)) {
    case ReaderResult::kMissing:
    case ReaderResult::kFailed:
      // A valid file the installed reader cannot decode, or no reader.
      PXV_REFERENCE_UNAVAILABLE(why);
      return;
    case ReaderResult::kOk: break;
  }
  EXPECT_TRUE(MatchesReader(image, reference)) << path << " against " << readerPath;
}

}  // namespace pxvtest
