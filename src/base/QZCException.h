// The library's one exception type and its table of error codes. Internal:
// no exception leaves a public operation, so applications never see it.
#ifndef PXV_BASE_QZCEXCEPTION_H
#define PXV_BASE_QZCEXCEPTION_H

#include "QZWin32.h"

enum : LONG {
  QZERR_CANCELLED = 1,
  QZERR_BAD_FORM = 11,
  QZERR_LIBRARY_OPEN = 21,
  QZERR_SIZE_MISMATCH = 22,
  QZERR_LOAD = 24,
  QZERR_SAVE = 25,
  QZERR_ENCODE = 26,
  QZERR_READ = 27,
  QZERR_SEEK = 28,
  QZERR_OUTPUT_STREAM = 29,
  QZERR_INPUT_BUFFER = 30,
  QZERR_BAD_BLOCK = 43,
  QZERR_UNSUPPORTED = 51,
  QZERR_FORMAT = 52,
  QZERR_NO_MEMORY = 54,
  QZERR_NO_ROW = 55,
  QZERR_CREATE = 56,
  QZERR_DEPTH = 57,
  QZERR_DECOMPRESS = 60,
  QZERR_IMAGE = 61,
};

class QZCException {
 public:
  // text must not be null; it is converted from the ANSI code page.
  QZCException(long code, const char* text, long extra);
  QZCException(const QZCException& other);
  QZCException& operator=(const QZCException&) = delete;
  virtual ~QZCException();

  virtual LONG GetCode() const;
  virtual LONG GetExtra() const;
  virtual const WCHAR* GetMessage() const;
  // Writes a non-empty message to the debugger output, as it stands.
  virtual void Report() const;

 private:
  void SetMessage(const WCHAR* text, size_t length);

  LONG m_code;
  LONG m_extra;
  WCHAR* m_message;  // never null; may point at the shared empty text
};

// Length of a NUL-terminated UTF-16 text.
size_t QZWideLength(const WCHAR* text);

#endif
