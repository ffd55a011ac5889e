// A small decoder and encoder for the tests of the load and save roads, and
// streams of an application's own.
//
// The format: the signature bytes, then width and height as one byte each,
// then width x height bytes of 8-bit pixels, row by row.
#ifndef PXV_TESTS_SUPPORT_TEST_CODECS_H
#define PXV_TESTS_SUPPORT_TEST_CODECS_H

#include <cstring>
#include <string>
#include <vector>

#include "QZCImageObject.h"
#include "base/QZCException.h"
#include "io/QZProgress.h"

namespace pxvtest::io {

// What the codecs saw, shared by all codecs of one test.
struct Log {
  // Calls in the order they came, so a test can check which codecs were asked and which one then
  // did the work.
  std::vector<std::string> calls;  // "test:<name>", "load:<name>", "save:<name>"
  // Codec destructors count up here, which shows whether the codecs were freed, and how often. The
  // log must therefore outlive every codec that points to it; a codec with a null log records
  // nothing.
  int destroyed = 0;
};

class TestDecoder : public QZIDecoder {
 public:
  // Recognises data that starts with signature and answers `answer` for it.
  TestDecoder(Log* log, std::string name, std::string signature, LONG answer)
      : m_log(log), m_name(std::move(name)), m_signature(std::move(signature)), m_answer(answer) {}
  ~TestDecoder() override {
    if (m_log != nullptr) ++m_log->destroyed;
  }

  const char* GetName() override { return m_name.c_str(); }
  const char* GetDescription() override { return "test format"; }
  const char* GetExtension() override { return "tst"; }

  // Answers -1 for a null stream, a failed seek, too few bytes or another signature. It rewinds
  // first, so earlier probes don't matter, but leaves the stream behind the signature; whoever
  // calls Load next has to go back to the start.
  LONG GetFileType(QZCIStream* stream) override {
    if (m_log != nullptr) m_log->calls.push_back("test:" + m_name);
    if (stream == nullptr || stream->Seek(0, QZSEEK_BEGIN) != 0) return -1;
    std::string head(m_signature.size(), '\0');
    if (stream->Read(&head[0], static_cast<long>(head.size())) != static_cast<long>(head.size()))
      return -1;
    return head == m_signature ? m_answer : -1;
  }

  // Reads from where the stream stands, signature included, but does not compare the signature
  // again; that is GetFileType's part. Failures are thrown as QZCException inside and turned into
  // false at the end.
  bool Load(QZCIStream* stream, QZCImageData* image, QZIProgressNotification* progress,
            QZCDecoderOptions*) override {
    if (m_log != nullptr) m_log->calls.push_back("load:" + m_name);
    try {
      unsigned char head[64];
      // The signature plus the two size bytes. It must fit in head, so a signature may have up to
      // 62 bytes.
      const long n = static_cast<long>(m_signature.size()) + 2;
      if (stream->Read(head, n) != n) throw QZCException(QZERR_READ, "", -1);
      const int width = head[n - 2], height = head[n - 1];
      if (width < 1 || height < 1 || !image->Create(width, height, 8))
        throw QZCException(QZERR_CREATE, "", -1);
      for (int y = 0; y < height; ++y) {
        // The picture already exists at this point, so even failAtRow 0 exercises the clean-up of
        // a created picture.
        if (failAtRow == y) throw QZCException(QZERR_FORMAT, "test decoder failed", -1);
        // File rows are packed, picture rows are GetBytesPerLine apart; reading width bytes leaves
        // the padding alone. A short read counts as an error.
        if (stream->Read(image->GetBits() + y * image->GetBytesPerLine(), width) != width)
          throw QZCException(QZERR_READ, "", -1);
        QZReportRowProgress(progress, y, height);
      }
      return true;
    } catch (const QZCException& e) {
      e.Report();
      // A failed load must not leave a half-filled picture with the caller.
      image->DeleteObject();
      return false;
    }
  }

  // Row at which Load fails on purpose, counted from 0; -1 matches no row.
  int failAtRow = -1;

 private:
  Log* m_log;
  std::string m_name;
  std::string m_signature;
  LONG m_answer;
};

class TestEncoder : public QZIEncoder {
 public:
  TestEncoder(Log* log, std::string name, std::string signature)
      : m_log(log), m_name(std::move(name)), m_signature(std::move(signature)) {}
  ~TestEncoder() override {
    if (m_log != nullptr) ++m_log->destroyed;
  }

  const char* GetName() override { return m_name.c_str(); }
  const char* GetDescription() override { return "test format"; }
  const char* GetExtension() override { return "tst"; }

  // Writes what TestDecoder reads. Only loaded 8-bit pictures are taken, and the table is not
  // stored. Width and height go out as one byte each, so both must be 1 to 255 to be read back.
  bool Save(QZCOStream* stream, QZCImageData* image, QZIProgressNotification* progress,
            QZCEncoderOptions*) override {
    if (m_log != nullptr) m_log->calls.push_back("save:" + m_name);
    try {
      if (!image->IsLoaded() || image->GetBitsPerPixel() != 8)
        throw QZCException(QZERR_DEPTH, "", -1);
      const long width = image->GetWidth(), height = image->GetHeight();
      std::string head = m_signature;
      head.push_back(static_cast<char>(width));
      head.push_back(static_cast<char>(height));
      if (stream->Write(head.data(), static_cast<long>(head.size())) == -1)
        throw QZCException(QZERR_OUTPUT_STREAM, "", -1);
      for (long y = 0; y < height; ++y) {
        // Rows before this one are already in the stream: with failAtRow 2 and a width of 4, the
        // header and 8 pixel bytes have been written when Save answers false.
        if (failAtRow == y) throw QZCException(QZERR_ENCODE, "", -1);
        if (stream->Write(image->GetBits() + y * image->GetBytesPerLine(), width) == -1)
          throw QZCException(QZERR_OUTPUT_STREAM, "", -1);
        QZReportRowProgress(progress, y, height);
      }
      return true;
    } catch (const QZCException& e) {
      e.Report();
      return false;
    }
  }

  long failAtRow = -1;

 private:
  Log* m_log;
  std::string m_name;
  std::string m_signature;
};

// The test format's bytes for a picture whose pixel (x, y) is x + 16 y.
inline std::vector<unsigned char> TestFile(const std::string& signature, int width, int height) {
  std::vector<unsigned char> data(signature.begin(), signature.end());
  data.push_back(static_cast<unsigned char>(width));
  data.push_back(static_cast<unsigned char>(height));
  // Pixel (3, 2) is 3 + 32 = 35. The value is cut to a byte, so row 16 repeats row 0.
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) data.push_back(static_cast<unsigned char>(x + 16 * y));
  return data;
}

// An input stream of the application's own over a copy of some bytes; it
// counts its Close calls and is closed afterwards.
class AppIStream : public QZCIStream {
 public:
  explicit AppIStream(std::vector<unsigned char> data) : m_data(std::move(data)) {}
  // Returns the new position, or -1 with the position unchanged when closed, for an unknown origin
  // or for a target before the start. A target past the end is allowed; Read then gives 0. With 10
  // bytes, an offset of -2 from the end gives 8.
  long Seek(long offset, long origin) override {
    if (!m_open) return -1;
    const long from = origin == QZSEEK_BEGIN ? 0 : origin == QZSEEK_CURRENT ? m_pos : GetSize();
    if (origin < QZSEEK_BEGIN || origin > QZSEEK_END || from + offset < 0) return -1;
    m_pos = from + offset;
    return m_pos;
  }
  bool IsOpen() override { return m_open; }
  void Close() override {
    // Counted even if already closed, so a test can tell no close, one close and repeated closes
    // apart.
    ++closes;
    m_open = false;
  }
  long Read(void* buffer, long count) override {
    if (!m_open || count < 0) return -1;
    if (m_pos >= static_cast<long>(m_data.size())) return 0;
    long n = static_cast<long>(m_data.size()) - m_pos;
    if (n > count) n = count;
    // Setting chunk low makes Read return less than asked while more data remains: with chunk 3, a
    // request for 8 bytes gets 3.
    if (n > chunk) n = chunk;
    std::memcpy(buffer, m_data.data() + m_pos, static_cast<size_t>(n));
    m_pos += n;
    return n;
  }
  // Goes through Seek, so it answers -1 once the stream is closed.
  long Tell() override { return Seek(0, QZSEEK_CURRENT); }
  long GetSize() override { return m_open ? static_cast<long>(m_data.size()) : -1; }

  int closes = 0;
  long chunk = 1L << 30;  // largest piece one Read hands out

 private:
  std::vector<unsigned char> m_data;
  long m_pos = 0;
  bool m_open = true;
};

// An output stream into memory that counts its Close calls.
class AppOStream : public QZCOStream {
 public:
  long Seek(long offset, long origin) override {
    if (!m_open) return -1;
    const long from = origin == QZSEEK_BEGIN ? 0 : origin == QZSEEK_CURRENT ? m_pos
                                                 : static_cast<long>(data.size());
    if (origin < QZSEEK_BEGIN || origin > QZSEEK_END || from + offset < 0) return -1;
    m_pos = from + offset;
    return m_pos;
  }
  bool IsOpen() override { return m_open; }
  void Close() override {
    ++closes;
    m_open = false;
  }
  long Write(const void* bytes, long count) override {
    if (!m_open || count < 0) return -1;
    // Writing over existing bytes replaces them, and the vector grows only when the end is passed:
    // 5 bytes at position 8 of 10 give 13. After a seek past the end, resize fills the gap with
    // zeros.
    if (data.size() < static_cast<size_t>(m_pos + count)) data.resize(m_pos + count);
    std::memcpy(data.data() + m_pos, bytes, static_cast<size_t>(count));
    m_pos += count;
    return count;
  }

  // Stays readable after Close, so a test can inspect the result once the stream is shut.
  std::vector<unsigned char> data;
  int closes = 0;

 private:
  long m_pos = 0;
  bool m_open = true;
};

}  // namespace pxvtest::io

#endif
