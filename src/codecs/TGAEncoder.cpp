// Targa encoder: colour-mapped files for pictures of up to 8 bits, true
// colour for 16, 24 and 32 bits, bottom row first, run-length encoded
// unless the options turn it off.
#include <cstring>
#include <vector>

#include "base/QZCException.h"
#include "codecs/TGACodec.h"
#include "codecs/common/CodecGuard.h"
#include "io/QZProgress.h"

using pxv::codec::Fail;

namespace {

constexpr long kHeaderBytes = 18;
constexpr long kMaxPacket = 128;
constexpr long kMaxSide = 65535;  // the header's 16-bit fields

void Put16(unsigned char* p, long v) {
  p[0] = static_cast<unsigned char>(v & 0xFF);
  p[1] = static_cast<unsigned char>((v >> 8) & 0xFF);
}

void Write(QZCOStream& stream, const void* data, long count) {
  if (count > 0 && stream.Write(data, count) != count) Fail(QZERR_SAVE);
}

// count pixels as packets into out (room for count * (kBpp + 1) bytes);
// answers the bytes produced. L is the literal pixels pending, R the equal
// successors of the packet's first pixel. The pixel size is a constant here,
// so that comparing two pixels is not a library call.
template <long kBpp>
long EncodeRunLength(const unsigned char* pixels, long count, unsigned char* out) {
  constexpr long bpp = kBpp;
  long o = 0;
  auto Pixel = [&](long i) { return pixels + i * bpp; };
  auto Literal = [&](long start, long n) {
    out[o++] = static_cast<unsigned char>(n - 1);
    std::memcpy(out + o, Pixel(start), static_cast<size_t>(n * bpp));
    o += n * bpp;
  };
  auto Run = [&](long start, long n) {
    out[o++] = static_cast<unsigned char>(0x80 + n - 1);
    std::memcpy(out + o, Pixel(start), static_cast<size_t>(bpp));
    o += bpp;
  };
  if (count == 1) {
    Literal(0, 1);
    return o;
  }
  long start = 0, L = 0, R = 0;
  for (long i = 0; i + 1 < count; ++i) {
    const bool equal = std::memcmp(Pixel(i), Pixel(i + 1), kBpp) == 0;
    if (equal && L > 0) {
      Literal(start, L);
      start = i;
      R = 1;
      L = 0;
    } else if (equal) {
      if (++R == kMaxPacket) {
        Run(start, kMaxPacket);
        start = i + 1;
        R = 0;
      }
    } else if (R > 0) {
      Run(start, R + 1);
      start = i + 1;
      R = 0;
    } else if (++L == kMaxPacket) {
      Literal(start, kMaxPacket);
      start = i + 1;
      L = 0;
    }
  }
  if (R > 0)
    Run(start, R + 1);
  else
    Literal(start, L + 1);
  return o;
}

long EncodeRunLength(const unsigned char* pixels, long count, long bpp, unsigned char* out) {
  switch (bpp) {
    case 1: return EncodeRunLength<1>(pixels, count, out);
    case 2: return EncodeRunLength<2>(pixels, count, out);
    case 3: return EncodeRunLength<3>(pixels, count, out);
    default: return EncodeRunLength<4>(pixels, count, out);
  }
}

bool AlphaIsZeroEverywhere(QZCImageData& image) {
  for (long y = 0; y < image.GetHeight(); ++y) {
    const unsigned char* row = image.GetBits(0, static_cast<int>(y));
    for (long x = 0; x < image.GetWidth(); ++x)
      if (row[4 * x + 3] != 0) return false;
  }
  return true;
}

}  // namespace

QZCEncoderTGA::~QZCEncoderTGA() {}
const char* QZCEncoderTGA::GetName() { return "TGA"; }
const char* QZCEncoderTGA::GetDescription() { return "Truevision Targa"; }
const char* QZCEncoderTGA::GetExtension() { return "tga"; }

bool QZCEncoderTGA::WantsRLE(QZCEncoderOptions* options) {
  bool rle = true;
  if (options != nullptr && options->GetOption(QZOPT_ENC_TGA_RLE, rle)) return rle;
  return true;
}

void QZCEncoderTGA::WriteRLE(QZCOStream* stream, const BYTE* pixels, long count, long bytesPerPixel) {
  if (stream == nullptr || pixels == nullptr || count < 1 || bytesPerPixel < 1 || bytesPerPixel > 4) return;
  std::vector<unsigned char> out;
  try {
    out.resize(static_cast<size_t>(count) * static_cast<size_t>(bytesPerPixel + 1));
  } catch (...) {
    return;
  }
  const long n = EncodeRunLength(pixels, count, bytesPerPixel, out.data());
  stream->Write(out.data(), n);
}

bool QZCEncoderTGA::Save(QZCOStream* stream, QZCImageData* image, QZIProgressNotification* progress,
                         QZCEncoderOptions* options) {
  if (stream == nullptr || image == nullptr) return false;
  return pxv::codec::GuardedSave([&] { Encode(*stream, *image, progress, WantsRLE(options)); });
}

void QZCEncoderTGA::Encode(QZCOStream& stream, QZCImageData& image, QZIProgressNotification* progress, bool rle) {
  const int bits = image.GetBitsPerPixel();
  const long width = image.GetWidth();
  const long height = image.GetHeight();
  const bool indexed = bits == 1 || bits == 4 || bits == 8;
  const bool direct = bits == 16 || bits == 24 || bits == 32;
  // A side the header cannot hold would make a file of another picture.
  if ((indexed || direct) && (width > kMaxSide || height > kMaxSide)) Fail(QZERR_UNSUPPORTED);
  const int entries = indexed ? image.GetNumColorEntries() : 0;

  // Every field of the header follows one rule: up to 8 bits is a
  // colour-mapped file, an empty picture included (its map has no entries).
  const bool mapped = bits <= 8;
  unsigned char header[kHeaderBytes] = {};
  header[1] = mapped ? 1 : 0;
  header[2] = static_cast<unsigned char>((mapped ? 1 : 2) + (rle ? 8 : 0));
  Put16(header + 5, entries);
  header[7] = mapped ? 24 : 0;
  Put16(header + 12, width);
  Put16(header + 14, height);
  header[16] = static_cast<unsigned char>(mapped ? 8 : bits);
  header[17] = bits == 32 ? 8 : 0;
  Write(stream, header, kHeaderBytes);

  if (indexed) {
    std::vector<unsigned char> map(static_cast<size_t>(entries) * 3);
    const RGBQUAD* table = image.GetColorTable();
    for (int i = 0; i < entries; ++i) {
      map[3 * i] = table[i].rgbBlue;
      map[3 * i + 1] = table[i].rgbGreen;
      map[3 * i + 2] = table[i].rgbRed;
    }
    Write(stream, map.data(), static_cast<long>(map.size()));
  }
  // An empty picture, or a depth the format has no layout for.
  if (!indexed && !direct) Fail(QZERR_UNSUPPORTED);

  const long bpp = indexed ? 1 : image.GetBytesPerPixel();
  // A picture whose alpha is 0 everywhere has none: it is written opaque.
  const bool opaque = bits == 32 && AlphaIsZeroEverywhere(image);
  std::vector<unsigned char> line;
  std::vector<unsigned char> packets;
  try {
    if (indexed || opaque) line.resize(static_cast<size_t>(width * bpp));
    if (rle) packets.resize(static_cast<size_t>(width) * static_cast<size_t>(bpp + 1));
  } catch (...) {
    Fail(QZERR_NO_MEMORY);
  }
  for (long y = height - 1; y >= 0; --y) {
    const unsigned char* row = image.GetBits(0, static_cast<int>(y));
    if (row == nullptr) Fail(QZERR_NO_ROW);
    if (indexed) {
      for (long x = 0; x < width; ++x) line[x] = static_cast<unsigned char>(image.GetIndexFromPixel(static_cast<int>(x), static_cast<int>(y)));
      row = line.data();
    } else if (opaque) {
      std::memcpy(line.data(), row, line.size());
      for (long x = 0; x < width; ++x) line[4 * x + 3] = 0xFF;
      row = line.data();
    }
    if (rle) {
      Write(stream, packets.data(), EncodeRunLength(row, width, bpp, packets.data()));
    } else {
      Write(stream, row, width * bpp);
    }
    QZReportRowProgressFromBottom(progress, y, height);
  }
}
