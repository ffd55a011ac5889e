// Walking the records of enhanced and Windows metafiles without trusting
// them: every record's size is checked against the data before the record
// is handed on, and a record's own fields can only be read inside it.
//
// Enhanced metafiles: a record is a 32-bit type and a 32-bit size in bytes,
// the size at least 8, a multiple of 4 and inside the data; the first record
// is the header and EMR_EOF ends the walk. Windows metafiles: after the
// 18-byte header, a record is a 32-bit size in 16-bit words and a 16-bit
// function; a size below 3 words (0 among them) or reaching past the data is
// malformed, and function 0 ends the walk.
//
// A malformed record stops the walk: what came before it has been handed on,
// nothing after it is.
#ifndef PXV_PLATFORM_METAFILERECORDS_H
#define PXV_PLATFORM_METAFILERECORDS_H

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "QZWin32.h"

namespace pxv::gdi::mf {

// One record's bytes. Reads outside it answer 0; Has says whether a field
// (or an array, its size worked out in 64 bits) lies inside.
class Record {
 public:
  Record() = default;
  Record(const uint8_t* data, size_t size, uint32_t type) : m_data(data), m_size(size), m_type(type) {}

  uint32_t Type() const { return m_type; }
  size_t Size() const { return m_size; }
  const uint8_t* Data() const { return m_data; }

  bool Has(uint64_t offset, uint64_t bytes) const { return offset <= m_size && bytes <= m_size - offset; }
  bool HasArray(uint64_t offset, uint64_t count, uint64_t each) const {
    if (each != 0 && count > (uint64_t{1} << 40) / each) return false;
    return Has(offset, count * each);
  }
  uint32_t U32(uint64_t offset) const {
    uint32_t v = 0;
    if (Has(offset, 4)) std::memcpy(&v, m_data + offset, 4);
    return v;
  }
  int32_t I32(uint64_t offset) const { return static_cast<int32_t>(U32(offset)); }
  uint16_t U16(uint64_t offset) const {
    uint16_t v = 0;
    if (Has(offset, 2)) std::memcpy(&v, m_data + offset, 2);
    return v;
  }
  int16_t I16(uint64_t offset) const { return static_cast<int16_t>(U16(offset)); }
  float F32(uint64_t offset) const {
    float v = 0;
    if (Has(offset, 4)) std::memcpy(&v, m_data + offset, 4);
    return v;
  }

 private:
  const uint8_t* m_data = nullptr;
  size_t m_size = 0;
  uint32_t m_type = 0;
};

enum class WalkEnd {
  kEnd,        // the end record was reached
  kMalformed,  // a record's size was wrong, or the data ended without an end record
  kStopped,    // the visitor asked to stop
};

// Visits each record; answering false stops the walk.
class RecordVisitor {
 public:
  virtual ~RecordVisitor() = default;
  virtual bool Visit(const Record& record) = 0;
};

// Enhanced metafile records from the first (the header) to EMR_EOF
// included. The header record itself must be whole.
WalkEnd WalkEmf(const uint8_t* data, size_t size, RecordVisitor& visitor);
// Windows metafile records after the header at `data` (no placeable header
// in front), up to the end record (not visited). A record's parameters
// start after its size and function: parameter i is at offset 6 + 2 * i.
WalkEnd WalkWmf(const uint8_t* data, size_t size, RecordVisitor& visitor);

// Enhanced metafile header: a header record of at least 88 bytes inside the
// data, with the " EMF" signature.
constexpr size_t kEmfHeaderMinBytes = 88;
bool IsEmfHeader(const uint8_t* data, size_t size);

// Windows metafile header (METAHEADER, 18 bytes): type 1 (memory) or 2
// (disk), a header of 9 words, and the object table's size.
constexpr size_t kWmfHeaderBytes = 18;
struct WmfHeader {
  uint16_t type = 0;
  uint16_t headerWords = 0;
  uint16_t objects = 0;
};
bool ParseWmfHeader(const uint8_t* data, size_t size, WmfHeader& out);

// Placeable header in front of a Windows metafile (22 bytes).
constexpr uint32_t kPlaceableKey = 0x9AC6CDD7;
constexpr size_t kPlaceableBytes = 22;

}  // namespace pxv::gdi::mf

#endif
