// Byte streams. Every codec reads and writes through the two abstract
// streams, so one decoder serves a file, a resource, a memory block or a
// stream of the application's own. Applications may implement both.
#ifndef QZPIXORVANE_QZSTREAMS_H
#define QZPIXORVANE_QZSTREAMS_H

#include "QZPixorvaneExport.h"
#include "QZWin32.h"

// Seek origins. The target is always the origin's position plus the offset,
// so a negative offset from QZSEEK_END moves back from the end. Other values
// are refused with -1.
enum : long {
  QZSEEK_BEGIN = 1,
  QZSEEK_CURRENT = 2,
  QZSEEK_END = 3,
};

// ---------------------------------------------------------------------------
// Input stream.
class QZPXV_API QZCIStream {
 public:
  // Moves the position; answers the new position from the start, or -1
  // (the position is then unchanged).
  virtual long Seek(long offset, long origin) = 0;
  virtual bool IsOpen() = 0;
  // Releases the source. Closing a closed stream does nothing.
  virtual void Close() = 0;
  // Copies up to count bytes from the position and advances it; answers the
  // number copied (0 at the end) or -1 on failure (also for count < 0).
  virtual long Read(void* buffer, long count) = 0;
  // Seek(0, QZSEEK_CURRENT).
  virtual long Tell() = 0;
  // The length in bytes, -1 when unknown.
  virtual long GetSize() = 0;
  virtual ~QZCIStream() {}
};

// ---------------------------------------------------------------------------
// Output stream.
class QZPXV_API QZCOStream {
 public:
  virtual long Seek(long offset, long origin) = 0;
  virtual bool IsOpen() = 0;
  // Writes out anything pending and releases the destination.
  virtual void Close() = 0;
  // Answers count, or -1 on failure (also for count < 0).
  virtual long Write(const void* data, long count) = 0;
  virtual ~QZCOStream() {}
};

// ---------------------------------------------------------------------------
// A file opened read-only by a UTF-16 path. The path is converted to UTF-8
// to open it; a path with an unpaired surrogate is refused, as is a folder.
class QZPXV_API QZCFileIStream : public QZCIStream {
 public:
  QZCFileIStream();
  QZCFileIStream(const QZCFileIStream&) = delete;
  QZCFileIStream& operator=(const QZCFileIStream&) = delete;
  ~QZCFileIStream() override;

  bool Open(const unsigned short* path);

  long Seek(long offset, long origin) override;
  bool IsOpen() override;
  void Close() override;
  long Read(void* buffer, long count) override;
  long Tell() override;
  // The length recorded by Open; unchanged by Close.
  long GetSize() override;

 protected:
  int m_descriptor;
  long m_size;
};

// ---------------------------------------------------------------------------
// A memory block read in place. The block is borrowed: it must outlive the
// stream and is never copied or freed. A position beyond the end is
// accepted by Seek; Read there answers -1.
class QZPXV_API QZCMemoryIStream : public QZCIStream {
 public:
  QZCMemoryIStream();
  QZCMemoryIStream(const QZCMemoryIStream&) = delete;
  QZCMemoryIStream& operator=(const QZCMemoryIStream&) = delete;
  ~QZCMemoryIStream() override;

  // False for null data or size < 1.
  bool Open(const void* data, long size);

  long Seek(long offset, long origin) override;
  bool IsOpen() override;
  // Does nothing: the block is the caller's, and the stream keeps serving it.
  void Close() override;
  long Read(void* buffer, long count) override;
  long Tell() override;
  long GetSize() override;

 protected:
  long m_size;
  const unsigned char* m_base;
  long m_position;
};

// ---------------------------------------------------------------------------
// A resource of a module, found, loaded and locked through the platform
// layer, then served in place like a memory block.
class QZPXV_API QZCResourceIStream : public QZCMemoryIStream {
 public:
  QZCResourceIStream();
  ~QZCResourceIStream() override;

  // The name (and the type) may be a 16-bit id in the low word of the
  // pointer (MAKEINTRESOURCEW). A null module means the application's own
  // resources.
  bool Open(const unsigned short* name, HMODULE module, const unsigned short* type);
  // Frees the resource handle; the bytes stay readable, as the platform
  // keeps resources mapped for the life of their module.
  void Close() override;

 protected:
  HGLOBAL m_resource;
};

// ---------------------------------------------------------------------------
// A file created (or truncated) for writing by a UTF-16 path, with an
// 8192-byte buffer that gathers the small writes of the codecs.
class QZPXV_API QZCFileOStream : public QZCOStream {
 public:
  enum : long { kBufferSize = 8192 };

  QZCFileOStream();
  QZCFileOStream(const QZCFileOStream&) = delete;
  QZCFileOStream& operator=(const QZCFileOStream&) = delete;
  // Does what Close does when the stream is still open.
  ~QZCFileOStream() override;

  bool Open(const unsigned short* path);

  // Writes out the buffer first.
  long Seek(long offset, long origin) override;
  bool IsOpen() override;
  void Close() override;
  long Write(const void* data, long count) override;

  // True once a write, a flush or the close of the file has failed since
  // Open: Close cannot say so, and a caller that must know whether the file
  // is whole asks here after it.
  bool HasFailed() const;

 protected:
  // Takes over a descriptor opened for writing (for files the library
  // creates itself, such as the temporary of a save).
  bool Attach(int descriptor);
  bool Flush();

  int m_descriptor;
  unsigned char m_buffer[kBufferSize];
  long m_count;
  bool m_failed;
};

#endif
