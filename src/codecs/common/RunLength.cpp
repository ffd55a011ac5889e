/*
 * Cuts packets of pixels into spans that each lie in one row and writes them into the sink's row
 * memory. RunIndex, Run and Literal differ in the small function they hand to Store, which limits
 * each span to the width, fetches the row and advances the position. EndOfLine and Delta move that
 * same position without storing, so the order of calls decides where the next packet lands.
 */
#include "codecs/common/RunLength.h"

#include <cstring>

#include "codecs/common/CodecGuard.h"

namespace pxv::codec {

namespace {

// Below 8 bits this rewrites part of a byte and keeps the neighbouring pixels, high bits first. At
// 4 bits, x = 5 is the low nibble of byte 2; at 1 bit, x = 10 is mask 0x20 of byte 1.
void SetIndex(unsigned char* row, int bits, int64_t x, unsigned value) {
  switch (bits) {
    case 8: row[x] = static_cast<unsigned char>(value); break;
    case 4: {
      unsigned char& b = row[x >> 1];
      value &= 0x0F;
      b = (x & 1) ? static_cast<unsigned char>((b & 0xF0) | value)
                  : static_cast<unsigned char>((b & 0x0F) | (value << 4));
      break;
    }
    default: {
      unsigned char& b = row[x >> 3];
      const unsigned mask = 0x80u >> (x & 7);
      b = static_cast<unsigned char>((value & 1) ? (b | mask) : (b & ~mask));
      break;
    }
  }
}

unsigned GetIndex(const unsigned char* packed, int bits, int64_t i) {
  switch (bits) {
    case 8: return packed[i];
    case 4: return (i & 1) ? packed[i >> 1] & 0x0F : packed[i >> 1] >> 4;
    default: return (packed[i >> 3] >> (7 - (i & 7))) & 1;
  }
}

template <size_t kBytes>
void Repeat(unsigned char* p, const unsigned char* pixel, int64_t n) {
  // The local copy keeps the value intact even if pixel points into the row being filled.
  unsigned char v[kBytes];
  std::memcpy(v, pixel, kBytes);
  for (int64_t i = 0; i < n; ++i, p += kBytes) std::memcpy(p, v, kBytes);
}

}  // namespace

RunWriter::RunWriter(RowSink& sink, RunEdge edge)
    : m_sink(sink), m_edge(edge), m_bits(sink.BitsPerPixel()), m_width(sink.Width()) {
  // The switches below rely on this test: their default branches stand for 1 bit or for 4 bytes.
  if (m_bits != 1 && m_bits != 4 && m_bits != 8 && m_bits != 16 && m_bits != 24 && m_bits != 32)
    Fail(QZERR_DEPTH);
}

int64_t RunWriter::Remaining() const {
  if (Complete()) return 0;
  // With kDrop or after Delta the position can lie beyond the width, so it is held there. Width
  // 10, 4 rows, row 1, x = 3 leaves 3 * 10 - 3 = 27.
  const int64_t x = m_x < m_width ? m_x : m_width;
  return (m_sink.Rows() - m_row) * m_width - x;
}

unsigned char* RunWriter::RowBits(int64_t row) {
  if (row != m_cachedRow) {
    m_cachedBits = m_sink.Row(row);  // raises outside the picture
    m_cachedRow = row;
  }
  return m_cachedBits;
}

// put receives the row, the column, the packet index of the span's first pixel and the span
// length. Width 10, x = 8, count 5: kWrap stores 2 pixels, then 3 in the next row from index 2;
// kDrop stores 2 and leaves x at 13.
template <class Put>
void RunWriter::Store(int64_t count, Put put) {
  int64_t done = 0;  // pixels of the packet handled so far
  if (m_width < 1) Fail(QZERR_NO_ROW);  // a picture without pixels holds no run
  while (done < count) {
    const int64_t room = m_x < m_width ? m_width - m_x : 0;
    const int64_t left = count - done;
    const int64_t n = left < room ? left : room;
    if (n > 0) {
      unsigned char* row = RowBits(m_row);  // raises outside the picture
      put(row, m_x, done, n);
      m_x += n;
      done += n;
    }
    // A full row is left at once, so that the last pixel completes the
    // picture.
    if (m_edge == RunEdge::kWrap && m_x >= m_width) {
      EndOfLine();
      continue;
    }
    if (m_edge == RunEdge::kDrop) {
      // What lies beyond the width is dropped; the position moves on.
      m_x += left - n;
      return;
    }
  }
}

void RunWriter::RunIndex(int64_t count, unsigned a, unsigned b) {
  // An empty run returns before the depth test, so it raises nothing at any depth.
  if (count <= 0) return;
  if (m_bits > 8) Fail(QZERR_DEPTH);
  const int bits = m_bits;
  Store(count, [&](unsigned char* row, int64_t x, int64_t first, int64_t n) {
    if (bits == 8 && a == b) {
      std::memset(row + x, static_cast<int>(a & 0xFF), static_cast<size_t>(n));
      return;
    }
    // Parity counts from the start of the packet, so the alternation carries on across a row
    // change: a span with first = 3 begins with b.
    for (int64_t i = 0; i < n; ++i) SetIndex(row, bits, x + i, ((first + i) & 1) ? b : a);
  });
}

void RunWriter::Run(int64_t count, const unsigned char* pixel) {
  if (count <= 0) return;
  if (m_bits < 8) Fail(QZERR_DEPTH);
  const size_t bytes = static_cast<size_t>(m_bits / 8);
  Store(count, [&](unsigned char* row, int64_t x, int64_t, int64_t n) {
    unsigned char* p = row + x * static_cast<int64_t>(bytes);
    // Copies of a size known here, not a library call per pixel.
    switch (bytes) {
      case 1: std::memset(p, pixel[0], static_cast<size_t>(n)); break;
      case 2: Repeat<2>(p, pixel, n); break;
      case 3: Repeat<3>(p, pixel, n); break;
      default: Repeat<4>(p, pixel, n); break;
    }
  });
}

void RunWriter::Literal(const unsigned char* packed, int64_t count) {
  if (count <= 0) return;
  const int bits = m_bits;
  Store(count, [&](unsigned char* row, int64_t x, int64_t first, int64_t n) {
    if (bits >= 8) {
      const int64_t bytes = bits / 8;
      std::memcpy(row + x * bytes, packed + first * bytes, static_cast<size_t>(n * bytes));
      return;
    }
    // Source and target may sit at different bit positions, so pixels move singly: at 4 bits, the
    // high nibble of packed[0] goes to the low nibble of row[1] when x = 3.
    for (int64_t i = 0; i < n; ++i) SetIndex(row, bits, x + i, GetIndex(packed, bits, first + i));
  });
}

void RunWriter::EndOfLine() {
  m_sink.Done(m_row);  // rows outside the picture report nothing
  m_x = 0;
  ++m_row;
}

void RunWriter::Delta(int64_t dx, int64_t dy) {
  // No bounds are tested here, and rows passed over get no Done call.
  m_x += dx;
  m_row += dy;
}

}  // namespace pxv::codec
