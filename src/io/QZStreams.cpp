// The library's own streams: file input, memory input, resource input and
// buffered file output.
#include "QZStreams.h"

#include <fcntl.h>
#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "io/QZPath.h"

namespace {

// The host's whence for one of our origins, or -1.
int WhenceOf(long origin) {
  switch (origin) {
    case QZSEEK_BEGIN: return SEEK_SET;
    case QZSEEK_CURRENT: return SEEK_CUR;
    case QZSEEK_END: return SEEK_END;
    default: return -1;
  }
}

long SeekDescriptor(int fd, long offset, long origin) {
  const int whence = WhenceOf(origin);
  if (fd == -1 || whence == -1) return -1;
  const off_t result = ::lseek(fd, static_cast<off_t>(offset), whence);
  return result < 0 ? -1 : static_cast<long>(result);
}

// Writes all n bytes, going on after short writes and interruptions.
bool WriteAll(int fd, const unsigned char* data, long n) {
  while (n > 0) {
    const ssize_t written = ::write(fd, data, static_cast<size_t>(n));
    if (written < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (written == 0) return false;
    data += written;
    n -= static_cast<long>(written);
  }
  return true;
}

}  // namespace

// ---------------------------------------------------------------------------
// File input.

QZCFileIStream::QZCFileIStream() : m_descriptor(-1), m_size(-1) {}

QZCFileIStream::~QZCFileIStream() { Close(); }

bool QZCFileIStream::Open(const unsigned short* path) {
  Close();
  if (path == nullptr) return false;
  m_descriptor = QZOpenPath(path, O_RDONLY, 0);
  if (m_descriptor == -1) return false;
  m_size = Seek(0, QZSEEK_END);
  Seek(0, QZSEEK_BEGIN);
  return true;
}

long QZCFileIStream::Seek(long offset, long origin) {
  return SeekDescriptor(m_descriptor, offset, origin);
}

bool QZCFileIStream::IsOpen() { return m_descriptor != -1; }

void QZCFileIStream::Close() {
  if (m_descriptor == -1) return;
  ::close(m_descriptor);
  m_descriptor = -1;
}

long QZCFileIStream::Read(void* buffer, long count) {
  if (m_descriptor == -1 || count < 0 || (buffer == nullptr && count > 0)) return -1;
  // A regular file answers short only at its end; other files (pipes) may
  // answer in pieces, which are gathered so that callers see one answer.
  unsigned char* out = static_cast<unsigned char*>(buffer);
  long total = 0;
  while (total < count) {
    const ssize_t got = ::read(m_descriptor, out + total, static_cast<size_t>(count - total));
    if (got < 0) {
      if (errno == EINTR) continue;
      return -1;
    }
    if (got == 0) break;
    total += static_cast<long>(got);
  }
  return total;
}

long QZCFileIStream::Tell() { return Seek(0, QZSEEK_CURRENT); }

long QZCFileIStream::GetSize() { return m_size; }

// ---------------------------------------------------------------------------
// Memory input. The position is an offset, never a pointer outside the
// block, so that a refused seek cannot leave the stream pointing before it.

QZCMemoryIStream::QZCMemoryIStream() : m_size(0), m_base(nullptr), m_position(0) {}

QZCMemoryIStream::~QZCMemoryIStream() {}

bool QZCMemoryIStream::Open(const void* data, long size) {
  if (data == nullptr || size < 1) return false;
  m_base = static_cast<const unsigned char*>(data);
  m_size = size;
  m_position = 0;
  return true;
}

long QZCMemoryIStream::Seek(long offset, long origin) {
  if (m_base == nullptr) return -1;
  long from;
  switch (origin) {
    case QZSEEK_BEGIN: from = 0; break;
    case QZSEEK_CURRENT: from = m_position; break;
    case QZSEEK_END: from = m_size; break;
    default: return -1;
  }
  long target;
  if (__builtin_add_overflow(from, offset, &target) || target < 0) return -1;
  m_position = target;
  return m_position;
}

bool QZCMemoryIStream::IsOpen() { return m_base != nullptr; }

void QZCMemoryIStream::Close() {}

long QZCMemoryIStream::Read(void* buffer, long count) {
  if (m_base == nullptr || count < 0) return -1;
  if (m_position > m_size) return -1;
  const long remaining = m_size - m_position;
  const long n = count < remaining ? count : remaining;
  if (n > 0) {
    if (buffer == nullptr) return -1;
    std::memcpy(buffer, m_base + m_position, static_cast<size_t>(n));
  }
  m_position += n;
  return n;
}

long QZCMemoryIStream::Tell() { return Seek(0, QZSEEK_CURRENT); }

long QZCMemoryIStream::GetSize() { return m_base == nullptr ? -1 : m_size; }

// ---------------------------------------------------------------------------
// Resource input.

QZCResourceIStream::QZCResourceIStream() : m_resource(nullptr) {}

QZCResourceIStream::~QZCResourceIStream() { Close(); }

bool QZCResourceIStream::Open(const unsigned short* name, HMODULE module,
                              const unsigned short* type) {
  Close();
  if (name == nullptr) return false;
  HRSRC found = FindResourceW(module, name, type);
  if (found == nullptr) return false;
  m_resource = LoadResource(module, found);
  if (m_resource == nullptr) return false;
  const unsigned char* data = static_cast<const unsigned char*>(LockResource(m_resource));
  if (data == nullptr) return false;
  m_base = data;
  m_position = 0;
  m_size = static_cast<long>(SizeofResource(module, found));
  return IsOpen();
}

void QZCResourceIStream::Close() {
  if (m_resource == nullptr) return;
  FreeResource(m_resource);
  m_resource = nullptr;
}

// ---------------------------------------------------------------------------
// Buffered file output.

QZCFileOStream::QZCFileOStream() : m_descriptor(-1), m_buffer(), m_count(0), m_failed(false) {}

QZCFileOStream::~QZCFileOStream() { Close(); }

bool QZCFileOStream::Open(const unsigned short* path) {
  Close();
  m_count = 0;
  m_failed = false;
  if (path == nullptr) return false;
  m_descriptor = QZOpenPath(path, O_WRONLY | O_CREAT | O_TRUNC, 0666);
  return IsOpen();
}

bool QZCFileOStream::Attach(int descriptor) {
  Close();
  m_descriptor = descriptor;
  m_count = 0;
  m_failed = false;
  return IsOpen();
}

bool QZCFileOStream::Flush() {
  if (m_count == 0) return true;
  if (!WriteAll(m_descriptor, m_buffer, m_count)) {
    m_failed = true;
    return false;
  }
  m_count = 0;
  return true;
}

long QZCFileOStream::Write(const void* data, long count) {
  if (m_descriptor == -1 || count < 0 || (data == nullptr && count > 0)) return -1;
  // Fill the buffer first and write it out only when it is full and more
  // data follows, so that every byte handed over is kept in order and a full
  // buffer waits for the next call.
  const unsigned char* in = static_cast<const unsigned char*>(data);
  long left = count;
  while (left > 0) {
    if (m_count == kBufferSize && !Flush()) return -1;
    const long room = kBufferSize - m_count;
    const long n = left < room ? left : room;
    std::memcpy(m_buffer + m_count, in, static_cast<size_t>(n));
    m_count += n;
    in += n;
    left -= n;
  }
  return count;
}

long QZCFileOStream::Seek(long offset, long origin) {
  if (m_descriptor == -1 || WhenceOf(origin) == -1) return -1;
  if (!Flush()) return -1;
  return SeekDescriptor(m_descriptor, offset, origin);
}

bool QZCFileOStream::IsOpen() { return m_descriptor != -1; }

void QZCFileOStream::Close() {
  if (m_descriptor == -1) return;
  Flush();
  if (::close(m_descriptor) != 0) m_failed = true;
  m_descriptor = -1;
  m_count = 0;
}

bool QZCFileOStream::HasFailed() const { return m_failed; }
