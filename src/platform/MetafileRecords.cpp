/*
 * Walks enhanced and Windows metafile records in place, handing a visitor one bounds-checked view
 * at a time. Each walker validates its header first, then steps by the size each record states.
 * The views point into the caller's buffer, so it must outlive them.
 */
#include "platform/MetafileRecords.h"

namespace pxv::gdi::mf {
namespace {

// memcpy allows reads at unaligned addresses; the value comes out in host byte order.
uint32_t Le32(const uint8_t* p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}
uint16_t Le16(const uint8_t* p) {
  uint16_t v;
  std::memcpy(&v, p, 2);
  return v;
}

}  // namespace

bool IsEmfHeader(const uint8_t* data, size_t size) {
  if (data == nullptr || size < kEmfHeaderMinBytes) return false;
  const uint32_t bytes = Le32(data + 4);
  return Le32(data) == EMR_HEADER && Le32(data + 40) == ENHMETA_SIGNATURE && bytes >= kEmfHeaderMinBytes &&
         bytes <= size && bytes % 4 == 0;
}

WalkEnd WalkEmf(const uint8_t* data, size_t size, RecordVisitor& visitor) {
  if (!IsEmfHeader(data, size)) return WalkEnd::kMalformed;
  size_t at = 0;
  while (size - at >= 8) {
    const uint32_t type = Le32(data + at);
    const uint32_t bytes = Le32(data + at + 4);
    // The minimum of 8 also guarantees progress, and the last test keeps at <= size, so size - at
    // cannot wrap.
    if (bytes < 8 || bytes % 4 != 0 || bytes > size - at) return WalkEnd::kMalformed;
    // Only the first record may be a header.
    if ((type == EMR_HEADER) != (at == 0)) return WalkEnd::kMalformed;
    if (!visitor.Visit(Record(data + at, bytes, type))) return WalkEnd::kStopped;
    if (type == EMR_EOF) return WalkEnd::kEnd;
    at += bytes;
  }
  return WalkEnd::kMalformed;
}

bool ParseWmfHeader(const uint8_t* data, size_t size, WmfHeader& out) {
  if (data == nullptr || size < kWmfHeaderBytes) return false;
  WmfHeader h;
  h.type = Le16(data);
  h.headerWords = Le16(data + 2);
  h.objects = Le16(data + 10);
  if ((h.type != 1 && h.type != 2) || h.headerWords != 9) return false;
  // Written only on success; a rejected header leaves out untouched.
  out = h;
  return true;
}

WalkEnd WalkWmf(const uint8_t* data, size_t size, RecordVisitor& visitor) {
  WmfHeader h;
  if (!ParseWmfHeader(data, size, h)) return WalkEnd::kMalformed;
  size_t at = kWmfHeaderBytes;
  while (size - at >= 6) {
    // Held in 64 bits so doubling cannot wrap: 0x80000001 words would become 2 bytes in 32 bits.
    const uint64_t words = Le32(data + at);
    const uint16_t function = Le16(data + at + 4);
    if (words < 3 || words * 2 > size - at) return WalkEnd::kMalformed;
    if (function == META_EOF) return WalkEnd::kEnd;
    const size_t bytes = static_cast<size_t>(words * 2);
    if (!visitor.Visit(Record(data + at, bytes, function))) return WalkEnd::kStopped;
    at += bytes;
  }
  // Fewer than 6 bytes remain and no end record was found.
  return WalkEnd::kMalformed;
}

}  // namespace pxv::gdi::mf
