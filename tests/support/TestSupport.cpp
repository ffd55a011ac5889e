#include "TestSupport.h"

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>

namespace pxvtest {

DebugCapture::DebugCapture() { QZSetDebugOutputSink(&DebugCapture::Sink, this); }
DebugCapture::~DebugCapture() { QZSetDebugOutputSink(nullptr, nullptr); }

void DebugCapture::Sink(LPCWSTR text, void* context) {
  static_cast<DebugCapture*>(context)->m_calls.push_back(Utf8(text));
}

std::string DebugCapture::All() const {
  std::string all;
  for (const auto& c : m_calls) all += c;
  return all;
}

MessageBoxCapture::MessageBoxCapture(int answer) : m_answer(answer) {
  QZSetMessageBoxSink(&MessageBoxCapture::Sink, this);
}
MessageBoxCapture::~MessageBoxCapture() { QZSetMessageBoxSink(nullptr, nullptr); }

int MessageBoxCapture::Sink(HWND owner, LPCWSTR text, LPCWSTR caption, UINT type, void* context) {
  MessageBoxCapture* self = static_cast<MessageBoxCapture*>(context);
  self->boxes.push_back({owner, Utf8(text), Utf8(caption), type});
  return self->m_answer;
}

std::u16string Utf16(const std::string& utf8) {
  std::u16string out;
  size_t i = 0;
  while (i < utf8.size()) {
    unsigned char c = static_cast<unsigned char>(utf8[i]);
    char32_t cp;
    int extra;
    if (c < 0x80) { cp = c; extra = 0; }
    else if ((c >> 5) == 6) { cp = c & 0x1F; extra = 1; }
    else if ((c >> 4) == 14) { cp = c & 0x0F; extra = 2; }
    else { cp = c & 0x07; extra = 3; }
    ++i;
    for (int k = 0; k < extra && i < utf8.size(); ++k, ++i)
      cp = (cp << 6) | (static_cast<unsigned char>(utf8[i]) & 0x3F);
    if (cp >= 0x10000) {
      cp -= 0x10000;
      out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
    } else {
      out.push_back(static_cast<char16_t>(cp));
    }
  }
  return out;
}

std::string Utf8(const WCHAR* text) {
  std::string out;
  if (text == nullptr) return out;
  for (size_t i = 0; text[i] != 0; ++i) {
    char32_t cp = text[i];
    if (cp >= 0xD800 && cp < 0xDC00 && text[i + 1] >= 0xDC00 && text[i + 1] < 0xE000) {
      cp = 0x10000 + ((cp - 0xD800) << 10) + (text[i + 1] - 0xDC00);
      ++i;
    }
    if (cp < 0x80) {
      out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
      out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
      out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
      out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
  }
  return out;
}

std::vector<WCHAR> Wide(const std::string& utf8) {
  std::u16string u = Utf16(utf8);
  std::vector<WCHAR> out(u.begin(), u.end());
  out.push_back(0);
  return out;
}

static bool IsDir(const std::string& p) {
  struct stat st;
  return stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string CorpusDir() {
  const char* env = std::getenv("PXV_CORPUS");
  std::string dir = (env != nullptr && *env != 0) ? env : PXV_DEFAULT_CORPUS;
  return IsDir(dir) ? dir : std::string();
}

std::string TestDataDir() { return PXV_TEST_DATA_DIR; }
std::string ImageMagick() { return PXV_IMAGEMAGICK; }
std::string PythonWithPil() { return PXV_PYTHON_PIL; }

bool ReadFile(const std::string& path, std::vector<unsigned char>& out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return true;
}

bool WriteFile(const std::string& path, const std::vector<unsigned char>& data) {
  std::ofstream out(path, std::ios::binary);
  if (!out) return false;
  out.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
  return static_cast<bool>(out);
}

TempDir::TempDir() {
  const char* base = std::getenv("TMPDIR");
  std::string pattern = std::string(base != nullptr && *base != 0 ? base : "/tmp") + "/pxvtest.XXXXXX";
  std::vector<char> buf(pattern.begin(), pattern.end());
  buf.push_back(0);
  if (mkdtemp(buf.data()) != nullptr) m_path = buf.data();
}

TempDir::~TempDir() {
  if (!m_path.empty()) Run("rm -rf '" + m_path + "'");
}

int Run(const std::string& command, std::string* out) {
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return -1;
  char buf[65536];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, pipe)) > 0) {
    if (out != nullptr) out->append(buf, n);
  }
  int status = pclose(pipe);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool InCI() {
  const char* ci = std::getenv("CI");
  return ci != nullptr && (std::string(ci) == "true" || std::string(ci) == "1");
}

std::string ToolVersion(const std::string& tool) {
  if (tool.empty()) return "not found";
  std::string out;
  // ImageMagick and Python answer --version; the first line names the release.
  Run("'" + tool + "' --version 2>&1 | head -n 1", &out);
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
  return out.empty() ? std::string("unknown version") : out;
}

}  // namespace pxvtest
