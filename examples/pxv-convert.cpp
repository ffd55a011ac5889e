// pxv-convert IN OUT [type]
//
// Converts a picture from one file type to another: the type of IN is
// recognised from its contents, OUT is written in the type that its
// extension names, or the type given as third argument (an extension such as
// "bmp"). "-" as IN reads standard input, as OUT writes standard output (the
// type argument then names the type). Load and save draw a progress bar when
// standard error is a terminal. -h or --help lists the types this build
// reads and writes.
//
// Every file type of the library is known here; whether it can be read or
// written depends on the codecs of the build, which the program asks the
// image object for.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <string>
#include <vector>

#include "QZPixorvane.h"

namespace {

struct FileType {
  LONG id;
  const char* name;
  const char* extensions;  // comma-separated, the first one preferred
};

const FileType kFileTypes[] = {
    {QZFT_BMP, "BMP", "bmp,dib"},     {QZFT_PCX, "PCX", "pcx"},
    {QZFT_PNG, "PNG", "png"},         {QZFT_PPM, "PPM", "ppm,pnm"},
    {QZFT_PGM, "PGM", "pgm"},         {QZFT_PBM, "PBM", "pbm"},
    {QZFT_JPEG, "JPEG", "jpg,jpeg,jpe,jfif"},
    {QZFT_TGA, "Targa", "tga"},       {QZFT_TIFF, "TIFF", "tif,tiff"},
    {QZFT_GIF, "GIF", "gif"},         {QZFT_ILBM, "IFF ILBM", "iff,ilbm,lbm"},
    {QZFT_RAS, "Sun Raster", "ras"},  {QZFT_EPS, "EPS", "eps"},
    {QZFT_MNG, "MNG", "mng"},         {QZFT_WMF, "WMF", "wmf"},
    {QZFT_EMF, "EMF", "emf"},         {QZFT_APM, "placeable WMF", "apm"},
    {QZFT_PSP, "Paint Shop Pro", "psp"},
    {QZFT_JP2, "JPEG-2000", "jp2,j2k"},
    {QZFT_CUT, "Dr. Halo CUT", "cut"},
};

std::string Lower(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

bool ListHas(const char* list, const std::string& item) {
  const std::string all = std::string(",") + Lower(list) + ",";
  return !item.empty() && all.find("," + item + ",") != std::string::npos;
}

const FileType* TypeById(LONG id) {
  for (const FileType& t : kFileTypes)
    if (t.id == id) return &t;
  return nullptr;
}

const FileType* TypeByExtension(const std::string& extension) {
  for (const FileType& t : kFileTypes)
    if (ListHas(t.extensions, Lower(extension))) return &t;
  return nullptr;
}

// Whether the image object has an encoder for the type: one whose
// extensions include the type's.
bool HasEncoder(QZCImageObject& object, const FileType& type) {
  QZICodecList* encoders = object.GetCodecs(QZCT_ENCODER);
  if (encoders == nullptr || !encoders->First()) return false;
  const std::string first = std::string(type.extensions).substr(0, std::string(type.extensions).find(','));
  do {
    QZICodec* codec = encoders->GetCodec();
    if (codec != nullptr && ListHas(codec->GetExtension(), first)) return true;
  } while (encoders->Next());
  return false;
}

std::vector<WCHAR> Utf16(const char* text) {
  const int n = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text, -1, nullptr, 0);
  std::vector<WCHAR> wide(n > 0 ? static_cast<size_t>(n) : 1, 0);
  if (n > 0) MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text, -1, wide.data(), n);
  return wide;
}

// UTF-16 text (unpaired surrogates as U+FFFD) as UTF-8.
std::string Utf8(const WCHAR* text) {
  std::string out;
  for (size_t i = 0; text != nullptr && text[i] != 0; ++i) {
    unsigned long c = text[i];
    if (c >= 0xD800 && c < 0xDC00 && text[i + 1] >= 0xDC00 && text[i + 1] < 0xE000) {
      c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
      ++i;
    } else if (c >= 0xD800 && c < 0xE000) {
      c = 0xFFFD;
    }
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (c < 0x800) {
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      out += static_cast<char>(0xE0 | (c >> 12));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (c >> 18));
      out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

// What the library reports through the debugger output while a load or a
// save runs: the codecs' own reasons for a failure.
class LibraryMessages {
 public:
  LibraryMessages() { QZSetDebugOutputSink(&LibraryMessages::Collect, this); }
  ~LibraryMessages() { QZSetDebugOutputSink(nullptr, nullptr); }
  LibraryMessages(const LibraryMessages&) = delete;
  LibraryMessages& operator=(const LibraryMessages&) = delete;

  void Clear() { m_texts.clear(); }
  // The messages, each after ": ", without trailing line ends; empty when
  // the library said nothing.
  std::string Text() const {
    std::string all;
    for (std::string t : m_texts) {
      while (!t.empty() && (t.back() == '\n' || t.back() == '\r')) t.pop_back();
      if (!t.empty()) all += ": " + t;
    }
    return all;
  }

 private:
  static void Collect(LPCWSTR text, void* context) {
    static_cast<LibraryMessages*>(context)->m_texts.push_back(Utf8(text));
  }
  std::vector<std::string> m_texts;
};

// An output stream into memory, for a picture written to standard output:
// encoders may seek back over what they wrote.
class MemoryOStream : public QZCOStream {
 public:
  long Seek(long offset, long origin) override {
    long base = 0;
    if (origin == QZSEEK_CURRENT) base = m_position;
    else if (origin == QZSEEK_END) base = static_cast<long>(m_bytes.size());
    else if (origin != QZSEEK_BEGIN) return -1;
    if (offset > 0 && base > (1L << 62) - offset) return -1;
    if (base + offset < 0) return -1;
    m_position = base + offset;
    return m_position;
  }
  bool IsOpen() override { return m_open; }
  void Close() override { m_open = false; }
  long Write(const void* data, long count) override {
    if (!m_open || count < 0 || (count > 0 && data == nullptr)) return -1;
    const size_t end = static_cast<size_t>(m_position) + static_cast<size_t>(count);
    try {
      if (end > m_bytes.size()) m_bytes.resize(end);
    } catch (const std::exception&) {
      return -1;
    }
    if (count > 0) std::memcpy(m_bytes.data() + m_position, data, static_cast<size_t>(count));
    m_position = static_cast<long>(end);
    return count;
  }
  const std::vector<unsigned char>& Bytes() const { return m_bytes; }

 private:
  std::vector<unsigned char> m_bytes;
  long m_position = 0;
  bool m_open = true;
};

// A bar on standard error, redrawn in place as the percentage grows; drawn
// only on a terminal, so that logs and pipes get no control characters.
class ProgressBar : public QZIProgressNotification {
 public:
  ProgressBar() : m_shown(isatty(STDERR_FILENO) == 1) {}
  void Start(const char* label) {
    m_label = label;
    m_last = -1;
    if (m_shown) Draw(0);
  }
  bool OnProgress(int percent) override {
    if (percent < 0) percent = 0;
    if (percent > 100) percent = 100;
    if (m_shown && percent != m_last) Draw(percent);
    return true;
  }
  // Ends the bar's line: full when the work is done, else where it stopped.
  void Finish(bool done) {
    if (!m_shown) return;
    if (done && m_last != 100) Draw(100);
    std::fputc('\n', stderr);
  }

 private:
  void Draw(int percent) {
    const int width = 40;
    const int filled = percent * width / 100;
    std::fprintf(stderr, "\r%-8s [%s%s] %3d%%", m_label, std::string(static_cast<size_t>(filled), '#').c_str(),
                 std::string(static_cast<size_t>(width - filled), '.').c_str(), percent);
    std::fflush(stderr);
    m_last = percent;
  }
  bool m_shown;
  const char* m_label = "";
  int m_last = -1;
};

int Fail(const std::string& message) {
  std::fprintf(stderr, "pxv-convert: %s\n", message.c_str());
  return 1;
}

const char kUsage[] =
    "usage: pxv-convert IN OUT [type]\n"
    "  Converts IN (any type the library reads) to OUT, in the type named by\n"
    "  OUT's extension or by the type argument (an extension such as bmp).\n"
    "  IN - reads standard input; OUT - writes standard output and needs the\n"
    "  type argument.\n";

// "BMP (bmp), JPEG (jpg, jif, jpeg)": the codecs of one list, as the image
// object has them.
std::string CodecNames(QZCImageObject& object, QZCodecType type) {
  std::string names;
  QZICodecList* codecs = object.GetCodecs(type);
  if (codecs == nullptr || !codecs->First()) return "none";
  do {
    QZICodec* codec = codecs->GetCodec();
    if (codec == nullptr) continue;
    std::string extensions = codec->GetExtension();
    for (size_t at = 0; (at = extensions.find(',', at)) != std::string::npos; at += 2) extensions.insert(at + 1, " ");
    if (!names.empty()) names += ", ";
    names += std::string(codec->GetName()) + " (" + extensions + ")";
  } while (codecs->Next());
  return names;
}

int Help() {
  QZCImageObject object;
  std::printf("%s\nThis build reads:  %s\nThis build writes: %s\n", kUsage,
              CodecNames(object, QZCT_DECODER).c_str(), CodecNames(object, QZCT_ENCODER).c_str());
  return 0;
}

// All of standard input; false when it cannot be read.
bool ReadAll(FILE* in, std::vector<unsigned char>& bytes) {
  unsigned char buffer[65536];
  for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, in)) > 0;) bytes.insert(bytes.end(), buffer, buffer + n);
  return std::ferror(in) == 0;
}

// Why a file could not be written at path, as far as the system tells:
// a folder in its place, a missing folder, a folder without write
// permission. Empty when none of these holds.
std::string WhyNotWritten(const std::string& path) {
  struct stat info;
  if (stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) return path + " is a folder";
  const size_t slash = path.find_last_of('/');
  const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
  if (stat(folder.c_str(), &info) != 0) return "folder " + folder + ": " + std::strerror(errno);
  if (!S_ISDIR(info.st_mode)) return folder + " is not a folder";
  if (access(folder.c_str(), W_OK | X_OK) != 0) return "folder " + folder + ": " + std::strerror(errno);
  return "";
}

}  // namespace

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i)
    if (std::strcmp(argv[i], "-h") == 0 || std::strcmp(argv[i], "--help") == 0) return Help();
  if (argc < 3 || argc > 4) {
    std::fputs(kUsage, stderr);
    return 2;
  }
  const std::string in = argv[1];
  const std::string out = argv[2];
  const bool fromStdin = in == "-";
  const bool toStdout = out == "-";
  const std::string inName = fromStdin ? "standard input" : in;
  const std::string outName = toStdout ? "standard output" : out;

  // The output type first: nothing is read for a conversion that cannot be
  // written.
  std::string extension;
  if (argc == 4) {
    extension = argv[3];
  } else if (toStdout) {
    return Fail("writing to standard output needs the type as third argument");
  } else {
    const size_t slash = out.find_last_of('/');
    const size_t dot = out.find_last_of('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash) || dot + 1 == out.size())
      return Fail("cannot tell the type of " + out + " from its name: give it as third argument");
    extension = out.substr(dot + 1);
  }
  const FileType* outType = TypeByExtension(extension);
  if (outType == nullptr) return Fail("unknown file type \"" + extension + "\"");

  // CMYK and YCCK JPEG files are turned into RGB through the colour spaces
  // the colour-management system sets up.
  if (!QZIColorManagementSystem::Initialize())
    std::fprintf(stderr, "pxv-convert: the colour spaces could not be set up; CMYK pictures cannot be read\n");

  QZCImageObject object;
  if (!HasEncoder(object, *outType))
    return Fail(std::string("this build writes no ") + outType->name + " files (no encoder)");
  ProgressBar bar;
  object.SetProgressNotification(&bar);
  LibraryMessages messages;

  // Input.
  std::vector<unsigned char> data;
  std::vector<WCHAR> inPath;
  LONG inId = -1;
  if (fromStdin) {
    if (!ReadAll(stdin, data)) return Fail(std::string("cannot read standard input: ") + std::strerror(errno));
    if (data.empty()) return Fail("standard input is empty");
    inId = object.GetFileType(data.data(), static_cast<long>(data.size()));
  } else {
    struct stat info;
    if (stat(in.c_str(), &info) != 0) return Fail("cannot open " + in + ": " + std::strerror(errno));
    if (S_ISDIR(info.st_mode)) return Fail(in + " is a folder, not a picture");
    if (S_ISREG(info.st_mode) && info.st_size == 0) return Fail(in + " is empty");
    FILE* probe = std::fopen(in.c_str(), "rb");
    if (probe == nullptr) return Fail("cannot open " + in + ": " + std::strerror(errno));
    std::fclose(probe);
    inPath = Utf16(in.c_str());
    inId = object.GetFileType(inPath.data());
  }
  const FileType* inType = TypeById(inId);
  if (inType == nullptr) return Fail(inName + " is not a picture of a type this build reads");
  messages.Clear();
  bar.Start("loading");
  const bool loaded = fromStdin ? object.Load(data.data(), static_cast<long>(data.size()))
                                : object.Load(inPath.data());
  bar.Finish(loaded);
  if (!loaded)
    return Fail("cannot load " + inName + ": the " + inType->name + " decoder refused it" + messages.Text());
  std::vector<unsigned char>().swap(data);
  QZCImageData& image = object.GetObjectData();
  std::fprintf(stderr, "%s: %s, %ld x %ld, %d bits per pixel\n", inName.c_str(), inType->name, image.GetWidth(),
               image.GetHeight(), image.GetBitsPerPixel());

  // Output: a file is written beside its path and takes its place only
  // when whole; a device or a pipe is written into. Standard output gets
  // the file once it is whole.
  messages.Clear();
  bar.Start("saving");
  bool saved = false;
  MemoryOStream memory;
  if (toStdout) {
    saved = object.Save(&memory, outType->id);
  } else {
    const std::vector<WCHAR> outPath = Utf16(out.c_str());
    saved = object.Save(outPath.data(), outType->id);
  }
  bar.Finish(saved);
  if (!saved) {
    std::string why = messages.Text();
    if (!toStdout) {
      const std::string system = WhyNotWritten(out);
      if (!system.empty()) why += ": " + system;
    }
    return Fail("cannot save " + outName + " as " + outType->name + why);
  }
  if (toStdout) {
    const std::vector<unsigned char>& bytes = memory.Bytes();
    if (std::fwrite(bytes.data(), 1, bytes.size(), stdout) != bytes.size() || std::fflush(stdout) != 0)
      return Fail(std::string("cannot write standard output: ") + std::strerror(errno));
  }
  std::fprintf(stderr, "%s: written as %s\n", outName.c_str(), outType->name);
  return 0;
}
