// Dr. Halo CUT decoder: 8-bit run-length rows after an 8-byte header.
//
// Header (little-endian): width and height as signed 16-bit numbers, two
// reserved bytes, then the first row's 2-byte lead field. Each row is a run
// of packets ended by a 0 byte and followed by the next row's 2-byte lead
// field, which is skipped. A packet byte c with bit 7 set repeats the next
// byte c & 0x7F times; c from 1 to 0x7F is followed by c indices. Pixels
// beyond the width or the last row are counted but not stored. Decoding ends
// once width x height pixels have been counted.
//
// A file that ends before that fails with QZERR_READ; one whose bytes could
// not hold that many pixels fails before the picture is made. Sizes below 1
// fail with QZERR_NO_MEMORY, as a picture that cannot be made does.
#include <algorithm>
#include <cstring>

#include "codecs/CUTCodec.h"
#include "image/QZCException.h"
#include "image/QZSizes.h"
#include "io/QZBuiltinCodecs.h"
#include "io/QZCMemoryReader.h"
#include "io/QZProgress.h"

QZ_CODEC_FACTORY(QZCDecoderCUT)

namespace {

constexpr long kHeaderBytes = 8;
constexpr DWORD kLeadField = 0x040A0000;  // offsets 4 to 7: 00 00 0A 04
constexpr unsigned kRunBit = 0x80;
constexpr unsigned kLongestRun = 0x7F;

[[noreturn]] void Fail(LONG code) { throw QZCException(code, "", -1); }

// Where the packets' pixels go: the current row, from x on; pixels outside
// the picture are dropped.
class Rows {
 public:
  Rows(QZCImageData& image) : m_image(image), m_width(image.GetWidth()), m_height(image.GetHeight()) {}

  void Run(unsigned value, int64_t n) {
    if (unsigned char* p = Span(n)) std::memset(p, static_cast<int>(value), static_cast<size_t>(Visible(n)));
    m_x += n;
  }
  void Literal(const unsigned char* bytes, int64_t n) {
    if (unsigned char* p = Span(n)) std::memcpy(p, bytes, static_cast<size_t>(Visible(n)));
    m_x += n;
  }
  // Answers the new row.
  int64_t NextRow() {
    m_x = 0;
    return ++m_y;
  }

 private:
  int64_t Visible(int64_t n) const { return std::min(n, m_width - m_x); }
  unsigned char* Span(int64_t n) {
    if (n <= 0 || m_x >= m_width || m_y >= m_height) return nullptr;
    unsigned char* row = m_image.GetBits(0, static_cast<int>(m_y));
    if (row == nullptr) Fail(QZERR_NO_ROW);
    return row + m_x;
  }

  QZCImageData& m_image;
  int64_t m_width;
  int64_t m_height;
  int64_t m_x = 0;
  int64_t m_y = 0;
};

}  // namespace

QZCDecoderCUT::~QZCDecoderCUT() {}
const char* QZCDecoderCUT::GetName() { return "CUT"; }
const char* QZCDecoderCUT::GetDescription() { return "Dr. Halo"; }
const char* QZCDecoderCUT::GetExtension() { return "cut"; }

LONG QZCDecoderCUT::GetFileType(QZCIStream* stream) {
  if (stream == nullptr) return -1;
  try {
    if (stream->Seek(0, QZSEEK_BEGIN) == -1) Fail(QZERR_SEEK);
    unsigned char head[kHeaderBytes] = {};
    const long got = stream->Read(head, kHeaderBytes);
    if (got <= 0) Fail(QZERR_READ);
    if (got < kHeaderBytes) return -1;
    const unsigned width = head[0] | (unsigned{head[1]} << 8);
    const unsigned height = head[2] | (unsigned{head[3]} << 8);
    const DWORD lead = head[4] | (DWORD{head[5]} << 8) | (DWORD{head[6]} << 16) | (DWORD{head[7]} << 24);
    return width != 0 && height != 0 && lead == kLeadField ? QZFT_CUT : -1;
  } catch (const QZCException& e) {
    e.Report();
    return -1;
  }
}

bool QZCDecoderCUT::Load(QZCIStream* stream, QZCImageData* image, QZIProgressNotification* progress,
                         QZCDecoderOptions* /*options*/) {
  if (stream == nullptr || image == nullptr) return false;
  try {
    Decode(*stream, *image, progress);
    return true;
  } catch (const QZCException& e) {
    e.Report();
  } catch (...) {
  }
  image->DeleteObject();
  return false;
}

void QZCDecoderCUT::Decode(QZCIStream& stream, QZCImageData& image, QZIProgressNotification* progress) {
  QZCMemoryReader reader;
  if (!reader.Load(&stream)) Fail(QZERR_INPUT_BUFFER);
  reader.SetByteOrder(QZBO_LITTLE_ENDIAN);
  if (reader.GetSize() < kHeaderBytes) Fail(QZERR_READ);
  const int64_t width = static_cast<int16_t>(reader.ReadWord());
  const int64_t height = static_cast<int16_t>(reader.ReadWord());
  reader.Seek(kHeaderBytes, QZSEEK_BEGIN);
  if (width < 1 || height < 1) Fail(QZERR_NO_MEMORY);

  // A two-byte run packet is the most a file can say in its bytes.
  const int64_t total = width * height;
  if (total > (reader.GetRemaining() / 2 + 1) * int64_t{kLongestRun}) Fail(QZERR_READ);
  if (!image.Create(static_cast<int>(width), static_cast<int>(height), 8)) Fail(QZERR_NO_MEMORY);

  Rows rows(image);
  int64_t stored = 0;
  while (stored < total) {
    const unsigned char* p = reader.Advance(1);
    if (p == nullptr) Fail(QZERR_READ);
    const unsigned c = *p;
    if (c == 0) {
      const int64_t y = rows.NextRow();
      if (y < height) QZReportRowProgress(progress, static_cast<long>(y), static_cast<long>(height));
      reader.Seek(2, QZSEEK_CURRENT);
    } else if (c & kRunBit) {
      const int64_t n = c & kLongestRun;
      const unsigned char* v = reader.Advance(1);
      if (v == nullptr) Fail(QZERR_READ);
      rows.Run(*v, n);
      stored += n;
    } else {
      const unsigned char* bytes = reader.Advance(c);
      if (bytes == nullptr) Fail(QZERR_READ);
      rows.Literal(bytes, c);
      stored += c;
    }
  }
}
