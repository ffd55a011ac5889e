// What the MNG tests share: the decoder and encoder with their error codes,
// and a walk over the chunks of an MNG, JNG or PNG stream.
#ifndef PXV_TESTS_SUPPORT_MNGTESTSUPPORT_H
#define PXV_TESTS_SUPPORT_MNGTESTSUPPORT_H

#include <zlib.h>

#include <cstdint>
#include <string>
#include <vector>

#include "QZCImageData.h"
#include "QZStreams.h"
#include "base/QZCException.h"
#include "codecs/MNGCodec.h"
#include "codecs/MNGLibrary.h"

namespace pxvtest::mng {

typedef std::vector<unsigned char> Bytes;

// Decodes bytes; answers 0 or the error code. The image is empty after a
// failure, as Load leaves it.
inline LONG Decode(const Bytes& bytes, QZCImageData& image, QZIProgressNotification* progress = nullptr) {
  QZCMemoryIStream stream;
  if (!stream.Open(bytes.data(), static_cast<long>(bytes.size()))) return -1;
  try {
    QZCDecoderMNG::Decode(stream, image, progress);
    return 0;
  } catch (const QZCException& e) {
    image.DeleteObject();
    return e.GetCode();
  }
}

inline LONG Encode(QZCOStream& stream, QZCImageData& image, QZIProgressNotification* progress = nullptr,
                   QZCEncoderOptions* options = nullptr) {
  try {
    QZCEncoderMNG::Encode(stream, image, progress, options);
    return 0;
  } catch (const QZCException& e) {
    return e.GetCode();
  }
}

struct Chunk {
  std::string type;
  Bytes data;
  size_t offset;  // of the chunk's length field
  bool crcGood;
};

// The chunks after the 8-byte signature, up to the end of the data or the
// first chunk that does not fit in it.
inline std::vector<Chunk> Chunks(const Bytes& file) {
  std::vector<Chunk> chunks;
  size_t at = 8;
  while (at + 12 <= file.size()) {
    const uint32_t length = (uint32_t{file[at]} << 24) | (uint32_t{file[at + 1]} << 16) |
                            (uint32_t{file[at + 2]} << 8) | file[at + 3];
    if (length > file.size() - at - 12) break;
    Chunk c;
    c.type.assign(reinterpret_cast<const char*>(&file[at + 4]), 4);
    c.data.assign(file.begin() + static_cast<long>(at + 8), file.begin() + static_cast<long>(at + 8 + length));
    c.offset = at;
    const uLong crc = crc32(0, &file[at + 4], length + 4);
    const size_t end = at + 8 + length;
    const uint32_t stored = (uint32_t{file[end]} << 24) | (uint32_t{file[end + 1]} << 16) |
                            (uint32_t{file[end + 2]} << 8) | file[end + 3];
    c.crcGood = stored == static_cast<uint32_t>(crc);
    chunks.push_back(c);
    at = end + 4;
  }
  return chunks;
}

inline uint32_t BigEndian32(const Bytes& data, size_t at) {
  return (uint32_t{data[at]} << 24) | (uint32_t{data[at + 1]} << 16) | (uint32_t{data[at + 2]} << 8) | data[at + 3];
}

inline void PutBigEndian32(Bytes& out, uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<unsigned char>(v >> shift));
}

// One chunk: length, type, data, CRC.
inline Bytes MakeChunk(const char* type, const Bytes& data) {
  Bytes out;
  PutBigEndian32(out, static_cast<uint32_t>(data.size()));
  out.insert(out.end(), type, type + 4);
  out.insert(out.end(), data.begin(), data.end());
  const uLong crc = crc32(0, out.data() + 4, static_cast<uInt>(data.size() + 4));
  PutBigEndian32(out, static_cast<uint32_t>(crc));
  return out;
}

// An MNG stream: the signature, then the chunks as given.
inline Bytes MakeMng(const std::vector<Bytes>& chunks) {
  Bytes out = {0x8A, 'M', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
  for (const Bytes& c : chunks) out.insert(out.end(), c.begin(), c.end());
  return out;
}

// MHDR of a single still image (simplicity 1).
inline Bytes Mhdr(uint32_t width, uint32_t height) {
  Bytes d;
  for (uint32_t v : {width, height, 1u, 1u, 1u, 1u, 1u}) PutBigEndian32(d, v);
  return MakeChunk("MHDR", d);
}

inline Bytes Ihdr(uint32_t width, uint32_t height, int bitDepth, int colourType) {
  Bytes d;
  PutBigEndian32(d, width);
  PutBigEndian32(d, height);
  d.push_back(static_cast<unsigned char>(bitDepth));
  d.push_back(static_cast<unsigned char>(colourType));
  d.push_back(0);
  d.push_back(0);
  d.push_back(0);
  return MakeChunk("IHDR", d);
}

// IDAT of rows that already carry their filter bytes.
inline Bytes Idat(const Bytes& filteredRows) {
  uLongf size = compressBound(static_cast<uLong>(filteredRows.size()));
  Bytes d(size);
  compress2(d.data(), &size, filteredRows.data(), static_cast<uLong>(filteredRows.size()), 9);
  d.resize(size);
  return MakeChunk("IDAT", d);
}

// A single-image MNG of 8-bit RGBA pixels, rows top to bottom.
inline Bytes RgbaMng(uint32_t width, uint32_t height, const Bytes& rgba) {
  Bytes rows;
  for (uint32_t y = 0; y < height; ++y) {
    rows.push_back(0);
    rows.insert(rows.end(), rgba.begin() + static_cast<long>(y * width * 4),
                rgba.begin() + static_cast<long>((y + 1) * width * 4));
  }
  return MakeMng({Mhdr(width, height), Ihdr(width, height, 8, 6), Idat(rows), MakeChunk("IEND", {}),
                  MakeChunk("MEND", {})});
}

}  // namespace pxvtest::mng

#endif
