// An output stream over a byte vector, for codec tests and benchmarks that
// save to memory. It behaves like a file: writes at the position, overwriting
// or growing the data, and seeks anywhere from 0 on. A test can make it
// refuse writes or seeks to see how an encoder answers a failing stream.
#ifndef PXV_TESTS_SUPPORT_VECTOR_OSTREAM_H
#define PXV_TESTS_SUPPORT_VECTOR_OSTREAM_H

#include <cstring>
#include <vector>

#include "QZStreams.h"

namespace pxvtest {

class VectorOStream : public QZCOStream {
 public:
  // Writes fail once this many bytes have been taken (-1: never).
  long failAfterBytes = -1;
  // Writes are cut short at this many bytes taken: a write that would pass
  // it takes only the bytes up to it and answers that count (-1: never).
  long shortAfterBytes = -1;
  bool failSeeks = false;

  long Seek(long offset, long origin) override {
    long base;
    switch (origin) {
      case QZSEEK_BEGIN: base = 0; break;
      case QZSEEK_CURRENT: base = m_position; break;
      case QZSEEK_END: base = static_cast<long>(m_data.size()); break;
      default: return -1;
    }
    long target;
    if (failSeeks || __builtin_add_overflow(base, offset, &target) || target < 0) return -1;
    // A stream with a write limit keeps its seeks inside it too.
    if (failAfterBytes >= 0 && target > failAfterBytes) return -1;
    m_position = target;
    return m_position;
  }
  bool IsOpen() override { return m_open; }
  void Close() override { m_open = false; }
  long Write(const void* data, long count) override {
    if (!m_open || count < 0) return -1;
    if (failAfterBytes >= 0 && m_taken + count > failAfterBytes) return -1;
    if (shortAfterBytes >= 0 && m_taken + count > shortAfterBytes)
      count = shortAfterBytes > m_taken ? shortAfterBytes - m_taken : 0;
    const size_t end = static_cast<size_t>(m_position) + static_cast<size_t>(count);
    if (end > m_data.size()) m_data.resize(end);
    if (count > 0) std::memcpy(m_data.data() + m_position, data, static_cast<size_t>(count));
    m_position += count;
    m_taken += count;
    return count;
  }

  const std::vector<unsigned char>& Data() const { return m_data; }
  void Reserve(size_t bytes) { m_data.reserve(bytes); }
  // Empties the data for another save, keeping the capacity.
  void Reset() {
    m_data.clear();
    m_position = 0;
    m_taken = 0;
    m_open = true;
  }

 private:
  std::vector<unsigned char> m_data;
  long m_position = 0;
  long m_taken = 0;
  bool m_open = true;
};

}  // namespace pxvtest

#endif
