// pxv-convert IN OUT [type]
//
// Converts a picture from one file type to another: the type of IN is
// recognised from its contents, OUT is written in the type that its
// extension names, or the type given as third argument (an extension such as
// "bmp"). Load and save draw a progress bar on the terminal.
//
// Every file type of the library is known here; whether it can be read or
// written depends on the codecs of the build, which the program asks the
// image object for.
#include <cerrno>
#include <cstdio>
#include <cstring>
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

// A bar on standard error, redrawn in place as the percentage grows.
class ProgressBar : public QZIProgressNotification {
 public:
  void Start(const char* label) {
    m_label = label;
    m_last = -1;
    Draw(0);
  }
  bool OnProgress(int percent) override {
    if (percent < 0) percent = 0;
    if (percent > 100) percent = 100;
    if (percent != m_last) Draw(percent);
    return true;
  }
  // Ends the bar's line: full when the work is done, else where it stopped.
  void Finish(bool done) {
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
  const char* m_label = "";
  int m_last = -1;
};

int Fail(const std::string& message) {
  std::fprintf(stderr, "pxv-convert: %s\n", message.c_str());
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3 || argc > 4) {
    std::fprintf(stderr,
                 "usage: pxv-convert IN OUT [type]\n"
                 "  Converts IN (any type the library reads) to OUT, in the type named by\n"
                 "  OUT's extension or by the type argument (an extension such as bmp).\n");
    return 2;
  }
  const char* in = argv[1];
  const char* out = argv[2];

  // The output type first: nothing is read for a conversion that cannot be
  // written.
  std::string extension;
  if (argc == 4) {
    extension = argv[3];
  } else {
    const char* slash = std::strrchr(out, '/');
    const char* dot = std::strrchr(slash != nullptr ? slash : out, '.');
    if (dot == nullptr || dot[1] == 0)
      return Fail(std::string("cannot tell the type of ") + out + " from its name: give it as third argument");
    extension = dot + 1;
  }
  const FileType* outType = TypeByExtension(extension);
  if (outType == nullptr) return Fail("unknown file type \"" + extension + "\"");

  QZCImageObject object;
  if (!HasEncoder(object, *outType))
    return Fail(std::string("this build writes no ") + outType->name + " files (no encoder)");
  ProgressBar bar;
  object.SetProgressNotification(&bar);

  // Input.
  FILE* probe = std::fopen(in, "rb");
  if (probe == nullptr) return Fail(std::string("cannot open ") + in + ": " + std::strerror(errno));
  std::fclose(probe);
  const std::vector<WCHAR> inPath = Utf16(in);
  const LONG inId = object.GetFileType(inPath.data());
  const FileType* inType = TypeById(inId);
  if (inType == nullptr) return Fail(std::string(in) + " is not a picture of a type this build reads");
  bar.Start("loading");
  const bool loaded = object.Load(inPath.data());
  bar.Finish(loaded);
  if (!loaded) return Fail(std::string("cannot load ") + in + ": the " + inType->name + " decoder refused it");
  QZCImageData& image = object.GetObjectData();
  std::fprintf(stderr, "%s: %s, %ld x %ld, %d bits per pixel\n", in, inType->name, image.GetWidth(),
               image.GetHeight(), image.GetBitsPerPixel());

  // Output: a file is written beside its path and takes its place only
  // when whole; a device or a pipe is written into.
  bar.Start("saving");
  const std::vector<WCHAR> outPath = Utf16(out);
  const bool saved = object.Save(outPath.data(), outType->id);
  bar.Finish(saved);
  if (!saved) return Fail(std::string("cannot save ") + out + " as " + outType->name);
  std::fprintf(stderr, "%s: written as %s\n", out, outType->name);
  return 0;
}
