#include "base/QZCException.h"

#include <cstring>
#include <new>

namespace {
// Used when the message buffer cannot be allocated: a raise site must never
// turn into std::bad_alloc.
WCHAR g_emptyMessage[1] = {0};
}  // namespace

size_t QZWideLength(const WCHAR* text) {
  size_t n = 0;
  if (text != nullptr) {
    while (text[n] != 0) ++n;
  }
  return n;
}

QZCException::QZCException(long code, const char* text, long extra)
    : m_code(static_cast<LONG>(code)), m_extra(static_cast<LONG>(extra)), m_message(g_emptyMessage) {
  if (text == nullptr) return;
  const size_t length = std::strlen(text);
  // UTF-8 never needs more UTF-16 units than bytes, so strlen + 1 suffices.
  WCHAR* buffer = new (std::nothrow) WCHAR[length + 1];
  if (buffer == nullptr) return;
  const int written = MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, text, -1, buffer,
                                          static_cast<int>(length + 1));
  if (written == 0) buffer[0] = 0;  // a failed conversion leaves the message empty
  m_message = buffer;
}

QZCException::QZCException(const QZCException& other)
    : m_code(0), m_extra(-1), m_message(g_emptyMessage) {
  const WCHAR* source = other.GetMessage();
  SetMessage(source, QZWideLength(source));
  m_code = other.GetCode();
  m_extra = other.GetExtra();
}

QZCException::~QZCException() {
  if (m_message != g_emptyMessage) delete[] m_message;
  m_message = nullptr;
}

void QZCException::SetMessage(const WCHAR* text, size_t length) {
  WCHAR* buffer = new (std::nothrow) WCHAR[length + 1];
  if (buffer == nullptr) return;  // keeps the empty message
  if (length > 0) std::memcpy(buffer, text, length * sizeof(WCHAR));
  buffer[length] = 0;
  m_message = buffer;
}

LONG QZCException::GetCode() const { return m_code; }
LONG QZCException::GetExtra() const { return m_extra; }
const WCHAR* QZCException::GetMessage() const { return m_message; }

void QZCException::Report() const {
  if (QZWideLength(m_message) > 0) OutputDebugStringW(m_message);
}
