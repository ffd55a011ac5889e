// Helpers shared by the tests.
#ifndef PXV_TESTS_SUPPORT_TEST_SUPPORT_H
#define PXV_TESTS_SUPPORT_TEST_SUPPORT_H

#include <string>
#include <vector>

#include "QZWin32.h"

namespace pxvtest {

// Captures the debugger output for the lifetime of the object.
class DebugCapture {
 public:
  DebugCapture();
  ~DebugCapture();
  DebugCapture(const DebugCapture&) = delete;
  DebugCapture& operator=(const DebugCapture&) = delete;

  // Each call of OutputDebugStringW, as UTF-8.
  const std::vector<std::string>& Calls() const { return m_calls; }
  std::string All() const;

 private:
  static void Sink(LPCWSTR text, void* context);
  std::vector<std::string> m_calls;
};

// Captures the message boxes for the lifetime of the object; each box is
// answered with `answer`.
class MessageBoxCapture {
 public:
  struct Box {
    HWND owner;
    std::string text, caption;  // as UTF-8
    UINT type;
  };
  explicit MessageBoxCapture(int answer = IDOK);
  ~MessageBoxCapture();
  MessageBoxCapture(const MessageBoxCapture&) = delete;
  MessageBoxCapture& operator=(const MessageBoxCapture&) = delete;

  std::vector<Box> boxes;

 private:
  static int Sink(HWND owner, LPCWSTR text, LPCWSTR caption, UINT type, void* context);
  int m_answer;
};

std::u16string Utf16(const std::string& utf8);
std::string Utf8(const WCHAR* text);
// The text as a NUL-terminated WCHAR buffer.
std::vector<WCHAR> Wide(const std::string& utf8);

// Folder of the shared corpus (PXV_CORPUS or the default beside the tree);
// empty when it does not exist.
std::string CorpusDir();
std::string TestDataDir();
// Tool paths found at configure time; empty when missing.
std::string ImageMagick();
std::string PythonWithPil();

bool ReadFile(const std::string& path, std::vector<unsigned char>& out);
bool WriteFile(const std::string& path, const std::vector<unsigned char>& data);
// A fresh temporary directory, removed by the destructor.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  const std::string& Path() const { return m_path; }
  std::string File(const std::string& name) const { return m_path + "/" + name; }

 private:
  std::string m_path;
};

// Runs a shell command; answers its exit status and fills out with stdout.
int Run(const std::string& command, std::string* out = nullptr);

// True when the tests run under continuous integration (CI=true), where a
// reference tool that the setup script installs must be there.
bool InCI();
// The first line a tool prints of its version ("unknown version" if none).
std::string ToolVersion(const std::string& tool);


}  // namespace pxvtest

// A reference tool is missing or gave nothing: the test skips with the
// reason, and fails under CI, where the setup script has installed it.
#define PXV_REFERENCE_UNAVAILABLE(why)                    \
  do {                                                    \
    if (::pxvtest::InCI()) {                              \
      FAIL() << "reference tool unavailable under CI: " << why; \
    } else {                                              \
      GTEST_SKIP() << why;                                \
    }                                                     \
  } while (0)

#endif
