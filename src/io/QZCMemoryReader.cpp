// Whole-stream reader, text scanner and compression helpers.
#include "io/QZCMemoryReader.h"

#include <zlib.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <typeinfo>

#include "base/QZCException.h"

namespace {

long AddClamped(long a, long b) {
  long r;
  if (__builtin_add_overflow(a, b, &r)) return b > 0 ? LONG_MAX : LONG_MIN;
  return r;
}

// Reaches the block a memory or resource stream serves.
struct MemoryBlock : QZCMemoryIStream {
  static const unsigned char* Base(const QZCMemoryIStream& s) { return s.*(&MemoryBlock::m_base); }
  static long Size(const QZCMemoryIStream& s) { return s.*(&MemoryBlock::m_size); }
};

}  // namespace

const unsigned char* QZStreamBlock(QZCIStream* stream, long* size) {
  if (stream == nullptr) return nullptr;
  const std::type_info& type = typeid(*stream);
  if (type != typeid(QZCMemoryIStream) && type != typeid(QZCResourceIStream)) return nullptr;
  const QZCMemoryIStream& block = *static_cast<const QZCMemoryIStream*>(stream);
  if (size != nullptr) *size = MemoryBlock::Size(block);
  return MemoryBlock::Base(block);
}

// ---------------------------------------------------------------------------
// Memory reader. The position is an offset; it may stand outside the data
// after a seek or an advance, and every read checks it.

QZCMemoryReader::QZCMemoryReader()
    : m_size(-1), m_byteOrder(QZBO_BIG_ENDIAN), m_buffer(nullptr), m_position(0), m_owned(nullptr) {}

QZCMemoryReader::~QZCMemoryReader() { std::free(m_owned); }

bool QZCMemoryReader::Load(QZCIStream* stream) {
  if (stream == nullptr) return false;
  std::free(m_owned);
  m_owned = nullptr;
  m_buffer = nullptr;
  m_position = 0;
  m_size = -1;
  try {
    const long size = stream->GetSize();
    if (size < 1) throw QZCException(QZERR_READ, "", -1);
    if (stream->Seek(0, QZSEEK_BEGIN) == -1) throw QZCException(QZERR_SEEK, "", -1);
    long blockSize = 0;
    if (const unsigned char* block = QZStreamBlock(stream, &blockSize)) {
      // A block already in memory is read where it lies, not copied; it
      // outlives the load, as the stream that serves it does.
      if (blockSize != size) throw QZCException(QZERR_READ, "", -1);
      if (stream->Seek(0, QZSEEK_END) == -1) throw QZCException(QZERR_SEEK, "", -1);
      m_buffer = block;
      m_size = size;
      return true;
    }
    m_owned = static_cast<unsigned char*>(std::malloc(static_cast<size_t>(size)));
    if (m_owned == nullptr) throw QZCException(QZERR_NO_MEMORY, "", -1);
    m_buffer = m_owned;
    // Streams of the application's own may answer in pieces; gather them
    // all, so that the buffer never holds bytes that were not read.
    long total = 0;
    while (total < size) {
      const long got = stream->Read(m_owned + total, size - total);
      if (got < 0) throw QZCException(QZERR_READ, "", -1);
      if (got == 0) break;
      total += got > size - total ? size - total : got;
    }
    if (total == 0) throw QZCException(QZERR_READ, "", -1);
    m_size = total;
    return true;
  } catch (const QZCException& e) {
    e.Report();
    std::free(m_owned);
    m_owned = nullptr;
    m_buffer = nullptr;
    m_size = -1;
    return false;
  }
}

void QZCMemoryReader::SetByteOrder(long order) { m_byteOrder = order; }
long QZCMemoryReader::GetByteOrder() const { return m_byteOrder; }

void QZCMemoryReader::Fetch(unsigned char* out, long k) const {
  for (long i = 0; i < k; ++i) {
    const long at = AddClamped(m_position, i);
    out[i] = (m_buffer != nullptr && at >= 0 && at < m_size) ? m_buffer[at] : 0;
  }
}

unsigned QZCMemoryReader::ReadByte() {
  unsigned char b[1];
  Fetch(b, 1);
  m_position = AddClamped(m_position, 1);
  return b[0];
}

unsigned QZCMemoryReader::PeekWord() const {
  unsigned char b[2];
  Fetch(b, 2);
  const uint32_t b0 = b[0], b1 = b[1];
  return m_byteOrder == QZBO_BIG_ENDIAN ? (b0 << 8) | b1 : b0 | (b1 << 8);
}

unsigned QZCMemoryReader::PeekDWord() const {
  unsigned char b[4];
  Fetch(b, 4);
  const uint32_t b0 = b[0], b1 = b[1], b2 = b[2], b3 = b[3];
  return m_byteOrder == QZBO_BIG_ENDIAN ? (b0 << 24) | (b1 << 16) | (b2 << 8) | b3
                                        : b0 | (b1 << 8) | (b2 << 16) | (b3 << 24);
}

unsigned QZCMemoryReader::ReadWord() {
  const unsigned value = PeekWord();
  m_position = AddClamped(m_position, 2);
  return value;
}

unsigned QZCMemoryReader::ReadDWord() {
  const unsigned value = PeekDWord();
  m_position = AddClamped(m_position, 4);
  return value;
}

const unsigned char* QZCMemoryReader::GetPointer() const {
  if (m_buffer == nullptr || m_position < 0 || m_position >= m_size) return nullptr;
  return m_buffer + m_position;
}

const unsigned char* QZCMemoryReader::Advance(long n) {
  if (n < 0) return nullptr;
  const unsigned char* answer = nullptr;
  if (m_buffer != nullptr && m_position >= 0 && m_position <= m_size && n <= m_size - m_position)
    answer = m_buffer + m_position;
  m_position = AddClamped(m_position, n);
  return answer;
}

const unsigned char* QZCMemoryReader::Skip4() { return Advance(4); }

long QZCMemoryReader::Seek(long offset, long origin) {
  switch (origin) {
    case QZSEEK_BEGIN: m_position = offset; break;
    case QZSEEK_CURRENT: m_position = AddClamped(m_position, offset); break;
    case QZSEEK_END: m_position = AddClamped(m_size < 0 ? 0 : m_size, offset); break;
    default: return -1;
  }
  return m_position;
}

bool QZCMemoryReader::IsPastEnd() const { return m_position < 0 || m_position > m_size; }

long QZCMemoryReader::GetSize() const { return m_size; }
long QZCMemoryReader::GetPosition() const { return m_position; }
long QZCMemoryReader::GetRemaining() const {
  if (m_buffer == nullptr || m_position < 0 || m_position > m_size) return 0;
  return m_size - m_position;
}
const unsigned char* QZCMemoryReader::GetBuffer() const { return m_buffer; }
const unsigned char* QZCMemoryReader::GetEnd() const {
  return m_buffer == nullptr ? nullptr : m_buffer + m_size;
}

// ---------------------------------------------------------------------------
// Text scanner.

QZCTextScanner::QZCTextScanner() : m_current(nullptr), m_end(nullptr), m_pastEnd(false) {}
QZCTextScanner::~QZCTextScanner() {}

bool QZCTextScanner::SetBuffer(const unsigned char* p, const unsigned char* end) {
  m_pastEnd = false;
  if (p == nullptr || end == nullptr || end < p) {
    m_current = m_end = nullptr;
    return false;
  }
  m_current = p;
  m_end = end;
  return true;
}

bool QZCTextScanner::SetBuffer(const QZCMemoryReader& reader) {
  const unsigned char* buffer = reader.GetBuffer();
  if (buffer == nullptr || reader.IsPastEnd()) return SetBuffer(nullptr, nullptr);
  return SetBuffer(buffer + reader.GetPosition(), reader.GetEnd());
}

unsigned QZCTextScanner::ReadByte() {
  if (m_current == nullptr || m_current >= m_end) {
    m_pastEnd = true;
    return 0;
  }
  return *m_current++;
}

unsigned QZCTextScanner::ReadWordLE() {
  const unsigned b0 = ReadByte();
  const unsigned b1 = ReadByte();
  return b0 | (b1 << 8);
}

unsigned QZCTextScanner::PeekByte() const {
  if (m_current == nullptr || m_current >= m_end) return 0;
  return *m_current;
}

void QZCTextScanner::SkipLine() {
  while (m_current != nullptr && m_current < m_end) {
    if (*m_current++ == 0x0A) return;
  }
  m_pastEnd = true;
}

long QZCTextScanner::ReadInt() {
  unsigned c;
  do {
    c = ReadByte();
  } while (c == 0x20 || c == 0x0A || c == 0x0D || c == 0x09);
  if (c < '0' || c > '9') return 0;
  // Saturates instead of overflowing: a value that large is refused by
  // every caller anyway.
  unsigned long value = 0;
  while (c >= '0' && c <= '9') {
    if (value <= 0x7FFFFFFFul) value = value * 10 + (c - '0');
    if (AtEnd()) break;  // digits up to the very end: nothing to consume after them
    c = ReadByte();
  }
  return value > 0x7FFFFFFFul ? 0x7FFFFFFFL : static_cast<long>(value);
}

const unsigned char* QZCTextScanner::GetPointer() const { return m_current; }
bool QZCTextScanner::AtEnd() const { return m_current == nullptr || m_current >= m_end; }
bool QZCTextScanner::IsPastEnd() const { return m_pastEnd; }

// ---------------------------------------------------------------------------
// Compression helpers.

unsigned long QZCompressBound(unsigned long srcLen) {
  return static_cast<unsigned long>(compressBound(static_cast<uLong>(srcLen)));
}

bool CompressData(unsigned char* dst, unsigned long* dstLen, const unsigned char* src,
                  unsigned long srcLen, long method, long level) {
  if (dst == nullptr || src == nullptr || dstLen == nullptr) return false;
  switch (method) {
    case QZCOMPRESS_NONE:
      // Nothing is written, and the length says so.
      *dstLen = 0;
      return true;
    case QZCOMPRESS_ZLIB: {
      uLongf length = static_cast<uLongf>(*dstLen);
      if (compress2(dst, &length, src, static_cast<uLong>(srcLen), static_cast<int>(level)) != Z_OK)
        return false;
      *dstLen = static_cast<unsigned long>(length);
      return true;
    }
    default:
      return false;
  }
}

namespace {

bool DecodeRuns(unsigned char* dst, unsigned long* dstLen, const unsigned char* src,
                unsigned long srcLen) {
  const unsigned long capacity = *dstLen;
  unsigned long i = 0;
  unsigned long n = 0;
  while (i < srcLen) {
    const unsigned c = src[i++];
    if (c > 128) {
      const unsigned long run = c - 128;
      if (i >= srcLen || run > capacity - n) return false;
      std::memset(dst + n, src[i], run);
      ++i;
      n += run;
    } else {
      if (c > srcLen - i || c > capacity - n) return false;
      if (c > 0) std::memcpy(dst + n, src + i, c);
      i += c;
      n += c;
    }
  }
  *dstLen = n;
  return true;
}

}  // namespace

bool DecompressData(unsigned char* dst, unsigned long* dstLen, const unsigned char* src,
                    unsigned long srcLen, long method) {
  if (dst == nullptr || src == nullptr || dstLen == nullptr) return false;
  switch (method) {
    case QZCOMPRESS_NONE:
      return DecodeRuns(dst, dstLen, src, srcLen);
    case QZCOMPRESS_ZLIB: {
      uLongf length = static_cast<uLongf>(*dstLen);
      if (uncompress(dst, &length, src, static_cast<uLong>(srcLen)) != Z_OK) return false;
      *dstLen = static_cast<unsigned long>(length);
      return true;
    }
    default:
      return false;
  }
}
