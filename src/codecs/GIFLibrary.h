// What the GIF decoder and encoder share to drive giflib: its input and
// output functions over the library's reader and streams, and the handles'
// release.
//
// giflib reports every failure by its answer (GIF_ERROR) and an error code;
// nothing raises through its frames. The codecs check each answer and raise
// in their own frames.
#ifndef PXV_CODECS_GIFLIBRARY_H
#define PXV_CODECS_GIFLIBRARY_H

#include <gif_lib.h>

#include "QZStreams.h"

namespace pxv::gif {

// giflib's input function: the next bytes of the QZCMemoryReader in
// UserData, at most count and never past its end; 0 without a reader. A
// short answer is a read error to giflib.
int GifReadFromReader(GifFileType* gif, GifByteType* buffer, int count);
// What the encoder hands giflib as UserData: the stream, and whether any
// write fell short (giflib does not check every write it makes, the
// trailer's among them).
struct OutputRecord {
  QZCOStream* stream;
  bool failed;
};

// giflib's output function: QZCOStream::Write on the record's stream in
// UserData, its answer handed back; 0 without a record.
int GifWriteToStream(GifFileType* gif, const GifByteType* data, int count);

const char* CodecName();
const char* CodecDescription();
const char* CodecExtension();

// Owns an open reader or writer handle: closes it once, whatever happens.
class Reader {
 public:
  explicit Reader(GifFileType* handle) : m_handle(handle) {}
  Reader(const Reader&) = delete;
  Reader& operator=(const Reader&) = delete;
  ~Reader();
  GifFileType* get() const { return m_handle; }
  // Closes now; false when giflib reports a failure (the handle is gone in
  // any case).
  bool Close();

 private:
  GifFileType* m_handle;
};

class Writer {
 public:
  explicit Writer(GifFileType* handle) : m_handle(handle) {}
  Writer(const Writer&) = delete;
  Writer& operator=(const Writer&) = delete;
  // Closing writes the trailer through the stream, also after a failure.
  ~Writer();
  GifFileType* get() const { return m_handle; }
  bool Close();

 private:
  GifFileType* m_handle;
};

}  // namespace pxv::gif

#endif
