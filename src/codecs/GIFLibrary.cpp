// giflib's input and output functions and the handle owners.
#include "codecs/GIFLibrary.h"

#include <cstring>

#include "QZStreams.h"
#include "io/QZCMemoryReader.h"

namespace pxv::gif {

// Carries giflib's reads and writes to a memory reader or an output stream through the handle's
// UserData, and closes the handles. The casts are unchecked, so a handle that reads must hold a
// QZCMemoryReader there and one that writes an OutputRecord.
int GifReadFromReader(GifFileType* gif, GifByteType* buffer, int count) {
  if (gif == nullptr || gif->UserData == nullptr || buffer == nullptr || count <= 0) return 0;
  QZCMemoryReader& reader = *static_cast<QZCMemoryReader*>(gif->UserData);
  const long remaining = reader.GetRemaining();
  // With 10 bytes left, a request for 16 copies 10 and answers 10.
  const long n = count < remaining ? count : remaining;
  if (n <= 0) return 0;
  const unsigned char* from = reader.Advance(n);
  if (from == nullptr) return 0;
  std::memcpy(buffer, from, static_cast<size_t>(n));
  return static_cast<int>(n);
}

int GifWriteToStream(GifFileType* gif, const GifByteType* data, int count) {
  if (gif == nullptr || gif->UserData == nullptr) return 0;
  OutputRecord& out = *static_cast<OutputRecord*>(gif->UserData);
  const long written = out.stream != nullptr ? out.stream->Write(data, count) : -1;
  // A null stream counts as -1 written, so it sets the flag too; nothing here clears it again.
  if (written != count) out.failed = true;
  return written < 0 ? 0 : static_cast<int>(written);
}

const char* CodecName() { return "GIF"; }
const char* CodecDescription() { return "Graphics Interchange Format"; }
const char* CodecExtension() { return "gif"; }

Reader::~Reader() { Close(); }

bool Reader::Close() {
  if (m_handle == nullptr) return true;
  int error = 0;
  const bool ok = DGifCloseFile(m_handle, &error) == GIF_OK;
  // Cleared after a failure as well, so the destructor's later Close finds null and does not
  // release the handle twice.
  m_handle = nullptr;
  return ok;
}

Writer::~Writer() { Close(); }

bool Writer::Close() {
  if (m_handle == nullptr) return true;
  int error = 0;
  // The trailer goes out during this call, so the OutputRecord and its stream must outlive the
  // Writer's handle.
  const bool ok = EGifCloseFile(m_handle, &error) == GIF_OK;
  m_handle = nullptr;
  return ok;
}

}  // namespace pxv::gif
