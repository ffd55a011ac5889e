// Helpers of the Paint Shop Pro tests: decoding bytes, and a small writer of
// the block layout of files of major version 4 and later (10-byte block
// headers), with uncompressed, run-length and zlib channels.
#ifndef PXV_TESTS_PSP_TESTFILES_H
#define PXV_TESTS_PSP_TESTFILES_H

#include <zlib.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "HostileFiles.h"
#include "QZCImageData.h"
#include "QZStreams.h"
#include "codecs/PSPCodec.h"
#include "base/QZCException.h"

namespace psptest {

typedef std::vector<unsigned char> Bytes;

inline LONG Decode(const Bytes& bytes, QZCImageData& image, QZIProgressNotification* progress = nullptr) {
  QZCMemoryIStream stream;
  if (!stream.Open(bytes.data(), static_cast<long>(bytes.size()))) return -1;
  try {
    QZCDecoderPSP::Decode(stream, image, progress);
    return 0;
  } catch (const QZCException& e) {
    image.DeleteObject();
    return e.GetCode();
  }
}

inline LONG FileType(const Bytes& bytes) {
  QZCMemoryIStream stream;
  if (!stream.Open(bytes.data(), static_cast<long>(bytes.size()))) return -2;
  QZCDecoderPSP decoder;
  return decoder.GetFileType(&stream);
}

inline void Put16(Bytes& b, unsigned v) {
  b.push_back(static_cast<unsigned char>(v));
  b.push_back(static_cast<unsigned char>(v >> 8));
}
inline void Put32(Bytes& b, uint32_t v) {
  Put16(b, v & 0xFFFF);
  Put16(b, v >> 16);
}
inline void Append(Bytes& b, const Bytes& more) { b.insert(b.end(), more.begin(), more.end()); }

inline Bytes Block(unsigned id, const Bytes& data) { return hostile::PspBlock(id, data); }

enum Compression : unsigned { kRaw = 0, kRLE = 1, kZlib = 2 };

// The format's run-length form: a count above 128 repeats the next byte
// count - 128 times, any other count copies the next count bytes.
inline Bytes RunLength(const Bytes& raw) {
  Bytes out;
  size_t i = 0;
  while (i < raw.size()) {
    size_t run = 1;
    while (i + run < raw.size() && run < 127 && raw[i + run] == raw[i]) ++run;
    if (run >= 3) {
      out.push_back(static_cast<unsigned char>(128 + run));
      out.push_back(raw[i]);
      i += run;
      continue;
    }
    size_t n = 0;
    while (i + n < raw.size() && n < 128 &&
           !(i + n + 2 < raw.size() && raw[i + n] == raw[i + n + 1] && raw[i + n] == raw[i + n + 2]))
      ++n;
    out.push_back(static_cast<unsigned char>(n));
    out.insert(out.end(), raw.begin() + static_cast<long>(i), raw.begin() + static_cast<long>(i + n));
    i += n;
  }
  return out;
}

inline Bytes Zlib(const Bytes& raw, int level = 6) {
  uLongf size = compressBound(static_cast<uLong>(raw.size()));
  Bytes out(size);
  if (compress2(out.data(), &size, raw.data(), static_cast<uLong>(raw.size()), level) != Z_OK) return Bytes();
  out.resize(size);
  return out;
}

// What a file is made of. Each field may be changed to make a damaged file.
struct Recipe {
  unsigned major = 5;
  long width = 0, height = 0;  // of the saved rectangle
  long left = 0, top = 0;
  long attrWidth = -1, attrHeight = -1;  // the general attributes' own size, if different
  double resolution = 72.0;
  unsigned metric = 1;
  unsigned compression = kRaw;
  unsigned depth = 24;
  unsigned layers = 1;
  std::vector<Bytes> channels;          // uncompressed, one per channel
  std::vector<uint32_t> unpackedLength;  // per channel; default: its size
  Bytes palette;                         // B, G, R, x per entry; empty: no palette block
  uint32_t paletteCount = 0xFFFFFFFF;    // default: palette.size() / 4
  bool blocksBeforeBank = false;         // a creator and an extended block
  std::string name = "Layer 1";
  unsigned extraInfo = 5;                // bytes after the 115 of the layer chunk (as version 8 writes)
  unsigned attributesLength = 46;
};

inline Bytes Channel(const Recipe& s, size_t c) {
  const Bytes& raw = s.channels[c];
  const Bytes data = s.compression == kRLE ? RunLength(raw) : s.compression == kZlib ? Zlib(raw) : raw;
  Bytes info;
  Put32(info, 16);
  Put32(info, static_cast<uint32_t>(data.size()));
  Put32(info, c < s.unpackedLength.size() ? s.unpackedLength[c] : static_cast<uint32_t>(raw.size()));
  Put16(info, 0);
  Put16(info, static_cast<unsigned>(c + 1));
  Append(info, data);
  return Block(5, info);
}

inline Bytes Write(const Recipe& s) {
  Bytes f(reinterpret_cast<const unsigned char*>("Paint Shop Pro Image File\n\x1a"),
          reinterpret_cast<const unsigned char*>("Paint Shop Pro Image File\n\x1a") + 27);
  f.resize(32, 0);
  Put16(f, s.major);
  Put16(f, 0);

  Bytes attr;
  Put32(attr, s.attributesLength);
  Put32(attr, static_cast<uint32_t>(s.attrWidth >= 0 ? s.attrWidth : s.width));
  Put32(attr, static_cast<uint32_t>(s.attrHeight >= 0 ? s.attrHeight : s.height));
  unsigned char res[8];
  std::memcpy(res, &s.resolution, 8);
  attr.insert(attr.end(), res, res + 8);
  attr.push_back(static_cast<unsigned char>(s.metric));
  Put16(attr, s.compression);
  Put16(attr, s.depth);
  Put16(attr, s.depth >= 24 ? 3 : 1);
  Put32(attr, s.depth <= 8 ? 1u << s.depth : 1u << 24);
  attr.push_back(0);
  Put32(attr, static_cast<uint32_t>(s.width * s.height * 3));
  Put32(attr, 0);
  Put16(attr, s.layers);
  Put32(attr, 1);
  attr.resize(s.attributesLength, 0);
  Append(f, Block(0, attr));

  if (s.blocksBeforeBank) {
    Append(f, Block(10, Bytes(24, 0x11)));  // creator
    Append(f, Block(1, Bytes(56, 0x22)));   // extended data
  }
  if (!s.palette.empty() || s.paletteCount != 0xFFFFFFFF) {
    Bytes p;
    Put32(p, 8);
    Put32(p, s.paletteCount != 0xFFFFFFFF ? s.paletteCount : static_cast<uint32_t>(s.palette.size() / 4));
    Append(p, s.palette);
    Append(f, Block(2, p));
  }

  Bytes layer;
  Put32(layer, static_cast<uint32_t>(121 + s.name.size() + s.extraInfo));
  Put16(layer, static_cast<unsigned>(s.name.size()));
  layer.insert(layer.end(), s.name.begin(), s.name.end());
  Bytes fixed(115, 0);
  fixed[0] = 1;  // raster layer
  auto Rect = [&fixed](size_t at, long l, long t, long r, long b) {
    const long v[4] = {l, t, r, b};
    for (int k = 0; k < 4; ++k)
      for (int j = 0; j < 4; ++j) fixed[at + 4 * k + j] = static_cast<unsigned char>(static_cast<uint32_t>(v[k]) >> (8 * j));
  };
  Rect(1, s.left, s.top, s.left + s.width, s.top + s.height);
  Rect(17, s.left, s.top, s.left + s.width, s.top + s.height);
  Append(layer, fixed);
  layer.resize(layer.size() + s.extraInfo, 0);
  Put32(layer, 8);
  Put16(layer, 1);
  Put16(layer, static_cast<unsigned>(s.channels.size()));
  for (size_t c = 0; c < s.channels.size(); ++c) Append(layer, Channel(s, c));

  Bytes bank = Block(4, layer);
  Append(f, Block(3, bank));
  // A composite after the layer bank, which is never read.
  Append(f, Block(6, Bytes(30, 0x33)));
  return f;
}

}  // namespace psptest

#endif
