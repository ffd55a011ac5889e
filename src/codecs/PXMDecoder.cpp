// PBM, PGM and PPM decoder: magics "P1" to "P6", plain and raw samples,
// maximum sample values 1 to 255.
//
// The header is read as the format defines it: the magic, then the width,
// the height and (for PGM and PPM) the maximum value, separated by any white
// space, with comments ("#" to the end of the line) wherever white space may
// stand; exactly one white-space byte ends the header of a raw file. Plain
// PBM samples are single digits, which may run together. Samples of a file
// whose maximum is below 255 are scaled to 0..255 (v x 255 / maximum,
// rounded), so such files are not drawn dark; a maximum above 255 (two-byte
// samples) is refused with QZERR_UNSUPPORTED, and one of 0 with QZERR_FORMAT.
//
// A file that ends before its samples do fails with QZERR_READ: a raw file
// is measured before the picture is made, and neither form can make the
// decoder allocate more than its bytes could fill. Sizes below 1 or above
// what a picture can hold fail with QZERR_CREATE.
#include <climits>
#include <cstring>

#include "base/Sizes.h"
#include "codecs/PXMCodec.h"
#include "codecs/common/CodecGuard.h"
#include "codecs/common/RowSink.h"
#include "codecs/common/Signature.h"
#include "io/QZCMemoryReader.h"

using pxv::codec::Fail;
using pxv::codec::RowOrder;
using pxv::codec::RowSink;

namespace {

// The magics as ReadWordLE answers them: 'P' in the low byte.
constexpr unsigned Magic(char digit) { return 'P' | (static_cast<unsigned>(digit) << 8); }
constexpr unsigned kPlainPBM = Magic('1');
constexpr unsigned kPlainPGM = Magic('2');
constexpr unsigned kPlainPPM = Magic('3');
constexpr unsigned kRawPBM = Magic('4');
constexpr unsigned kRawPGM = Magic('5');
constexpr unsigned kRawPPM = Magic('6');

constexpr unsigned kMaxSample = 255;
// Header numbers stop growing here: any larger value is refused anyway.
constexpr uint64_t kNumberCap = uint64_t{1} << 40;

struct Header {
  unsigned magic = 0;
  bool raw = false;
  int bits = 0;         // of the picture: 1, 8 or 24
  int channels = 1;     // samples per pixel
  int64_t width = 0;
  int64_t height = 0;
  unsigned maxval = 1;  // 1 for PBM
};

bool IsBlank(unsigned c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }
bool IsDigit(unsigned c) { return c >= '0' && c <= '9'; }

// White space and comments, up to the next byte of anything else.
void SkipBlanks(QZCTextScanner& text) {
  while (!text.AtEnd()) {
    const unsigned c = text.PeekByte();
    if (IsBlank(c)) {
      text.ReadByte();
    } else if (c == '#') {
      text.SkipLine();
    } else {
      return;
    }
  }
}

// A decimal number after white space and comments; values above the cap
// answer the cap.
uint64_t ReadNumber(QZCTextScanner& text) {
  SkipBlanks(text);
  if (text.AtEnd()) Fail(QZERR_READ);
  if (!IsDigit(text.PeekByte())) Fail(QZERR_FORMAT);
  uint64_t value = 0;
  while (!text.AtEnd() && IsDigit(text.PeekByte())) {
    const unsigned d = text.ReadByte() - '0';
    if (value < kNumberCap) value = value * 10 + d;
  }
  return value < kNumberCap ? value : kNumberCap;
}

Header ReadHeader(QZCTextScanner& text, unsigned magic) {
  Header h;
  h.magic = magic;
  h.raw = magic == kRawPBM || magic == kRawPGM || magic == kRawPPM;
  switch (magic) {
    case kPlainPBM: case kRawPBM: h.bits = 1; break;
    case kPlainPGM: case kRawPGM: h.bits = 8; break;
    default: h.bits = 24; h.channels = 3; break;
  }
  const uint64_t width = ReadNumber(text);
  const uint64_t height = ReadNumber(text);
  if (width < 1 || height < 1 || width > INT32_MAX || height > INT32_MAX) Fail(QZERR_CREATE);
  h.width = static_cast<int64_t>(width);
  h.height = static_cast<int64_t>(height);
  if (h.bits != 1) {
    const uint64_t maxval = ReadNumber(text);
    if (maxval == 0) Fail(QZERR_FORMAT);
    if (maxval > kMaxSample) Fail(QZERR_UNSUPPORTED);
    h.maxval = static_cast<unsigned>(maxval);
  }
  // One byte of white space ends the header; raw samples start right after
  // it, even when it is a carriage return before a line feed. A comment
  // there counts as white space, up to its line feed.
  if (h.raw && !text.AtEnd()) {
    const unsigned c = text.ReadByte();
    if (c == '#') {
      text.SkipLine();
    } else if (!IsBlank(c)) {
      Fail(QZERR_FORMAT);
    }
  }
  return h;
}

// File bytes of one raw row.
int64_t RawRowBytes(const Header& h) {
  return h.bits == 1 ? (h.width + 7) / 8 : h.width * h.channels;
}

// The fewest bytes that can hold the samples: each raw row in full; plain
// samples one digit each, PGM and PPM ones with white space between them.
void CheckDataSize(const Header& h, int64_t remaining) {
  int64_t need;
  if (h.raw) {
    if (!QZSizes::Mul(RawRowBytes(h), h.height, need)) Fail(QZERR_CREATE);
  } else {
    if (!QZSizes::Mul(h.width, h.height, h.channels, need)) Fail(QZERR_CREATE);
    if (h.bits != 1) {
      // More samples than any file could hold space for: the data is short.
      if (!QZSizes::Mul(need, 2, need)) Fail(QZERR_READ);
      need -= 1;
    }
  }
  if (need > remaining) Fail(QZERR_READ);
}

// What each sample value becomes. At maximum 255 values stand as they are;
// below it they are scaled, and values above the maximum are taken as the
// maximum.
struct SampleScale {
  explicit SampleScale(unsigned maxval) : scaled(maxval != kMaxSample) {
    for (unsigned v = 0; v < 256; ++v) {
      const unsigned c = v < maxval ? v : maxval;
      table[v] = static_cast<unsigned char>((c * 255 + maxval / 2) / maxval);
    }
  }
  bool scaled;
  unsigned char table[256];
};

void DecodeRaw(const Header& h, const unsigned char* src, RowSink& rows) {
  const int64_t rowBytes = RawRowBytes(h);
  const SampleScale scale(h.maxval);
  for (int64_t y = 0; y < h.height; ++y, src += rowBytes) {
    unsigned char* dst = rows.Row(y);
    if (h.bits == 1) {
      // File bit 1 is black, index 0 of the picture's table.
      for (int64_t i = 0; i < rowBytes; ++i) dst[i] = static_cast<unsigned char>(~src[i]);
    } else if (h.bits == 8) {
      if (scale.scaled) {
        for (int64_t x = 0; x < rowBytes; ++x) dst[x] = scale.table[src[x]];
      } else {
        std::memcpy(dst, src, static_cast<size_t>(rowBytes));
      }
    } else {
      // Red, green, blue in the file; blue, green, red in the picture.
      const unsigned char* s = src;
      const unsigned char* const end = src + rowBytes;
      if (scale.scaled) {
        for (; s != end; s += 3, dst += 3) {
          dst[0] = scale.table[s[2]];
          dst[1] = scale.table[s[1]];
          dst[2] = scale.table[s[0]];
        }
      } else {
        for (; s != end; s += 3, dst += 3) {
          const unsigned char r = s[0], g = s[1], b = s[2];
          dst[0] = b;
          dst[1] = g;
          dst[2] = r;
        }
      }
    }
    rows.Done(y);
  }
}

void DecodePlain(const Header& h, QZCTextScanner& text, RowSink& rows) {
  const SampleScale scale(h.maxval);
  // A sample of a file with maximum 255 stands as it is: PGM values above
  // 255 are no index of the grey table and leave the pixel 0, PPM values
  // keep their low byte.
  auto grey = [&](uint64_t v) -> unsigned char {
    if (scale.scaled) return scale.table[v < 255 ? v : 255];
    return v <= 255 ? static_cast<unsigned char>(v) : 0;
  };
  auto channel = [&](uint64_t v) -> unsigned char {
    if (scale.scaled) return scale.table[v < 255 ? v : 255];
    return static_cast<unsigned char>(v & 0xFF);
  };
  const int64_t width = h.width;
  for (int64_t y = 0; y < h.height; ++y) {
    unsigned char* dst = rows.Row(y);
    if (h.bits == 1) {
      std::memset(dst, 0, static_cast<size_t>((width + 7) / 8));
      for (int64_t x = 0; x < width; ++x) {
        SkipBlanks(text);
        if (text.AtEnd()) Fail(QZERR_READ);
        const unsigned c = text.ReadByte();
        if (!IsDigit(c)) Fail(QZERR_FORMAT);
        // 0 is white (index 1), any other digit black (index 0).
        if (c == '0') dst[x >> 3] |= static_cast<unsigned char>(0x80u >> (x & 7));
      }
    } else if (h.bits == 8) {
      for (int64_t x = 0; x < width; ++x) dst[x] = grey(ReadNumber(text));
    } else {
      for (int64_t x = 0; x < width; ++x, dst += 3) {
        const unsigned char r = channel(ReadNumber(text));
        const unsigned char g = channel(ReadNumber(text));
        const unsigned char b = channel(ReadNumber(text));
        dst[0] = b;
        dst[1] = g;
        dst[2] = r;
      }
    }
    rows.Done(y);
  }
}

unsigned MagicFileType(unsigned magic) {
  switch (magic) {
    case kPlainPPM: case kRawPPM: return QZFT_PPM;
    case kPlainPGM: case kRawPGM: return QZFT_PGM;
    case kPlainPBM: case kRawPBM: return QZFT_PBM;
    default: return static_cast<unsigned>(-1);
  }
}

const char* const kNames[3] = {"PPM", "PGM", "PBM"};
const char* const kDescriptions[3] = {"Portable Pixelmap", "Portable Greymap", "Portable Bitmap"};
const char* const kExtensions[3] = {"ppm", "pgm", "pbm"};
int Slot(int32_t mode) { return mode >= 0 && mode <= 2 ? mode : 0; }

}  // namespace

QZCDecoderPXM::QZCDecoderPXM(int32_t mode) : m_mode(mode) {}
QZCDecoderPXM::~QZCDecoderPXM() {}
const char* QZCDecoderPXM::GetName() { return kNames[Slot(m_mode)]; }
const char* QZCDecoderPXM::GetDescription() { return kDescriptions[Slot(m_mode)]; }
const char* QZCDecoderPXM::GetExtension() { return kExtensions[Slot(m_mode)]; }

QZCDecoderPPM::QZCDecoderPPM() : QZCDecoderPXM(QZPXM_PPM) {}
QZCDecoderPGM::QZCDecoderPGM() : QZCDecoderPXM(QZPXM_PGM) {}
QZCDecoderPBM::QZCDecoderPBM() : QZCDecoderPXM(QZPXM_PBM) {}

LONG QZCDecoderPXM::GetFileType(QZCIStream* stream) {
  unsigned char head[2];
  if (pxv::codec::ReadSignature(stream, head, 2) < 2) return -1;
  return static_cast<LONG>(MagicFileType(head[0] | (unsigned{head[1]} << 8)));
}

bool QZCDecoderPXM::Load(QZCIStream* stream, QZCImageData* image, QZIProgressNotification* progress,
                         QZCDecoderOptions* options) {
  // Data without a magic answers false from Decode and leaves the picture.
  bool known = false;
  return pxv::codec::GuardedLoad(stream, image, [&] { known = Decode(*stream, *image, progress, options); }) &&
         known;
}

bool QZCDecoderPXM::Decode(QZCIStream& stream, QZCImageData& image, QZIProgressNotification* progress,
                           QZCDecoderOptions* options) {
  QZCMemoryReader reader;
  if (!reader.Load(&stream)) Fail(QZERR_INPUT_BUFFER);
  QZCTextScanner text;
  if (!text.SetBuffer(reader)) Fail(QZERR_READ);

  const unsigned magic = text.ReadWordLE();
  if (MagicFileType(magic) == static_cast<unsigned>(-1)) return false;
  const Header h = ReadHeader(text, magic);
  if (options != nullptr) options->SetOption(QZOPT_DEC_PXM_BINARY, static_cast<int>(h.raw ? 1 : 0));
  const unsigned char* samples = text.GetPointer();
  const int64_t remaining = samples == nullptr ? 0 : reader.GetEnd() - samples;
  CheckDataSize(h, remaining);

  if (!image.Create(static_cast<int>(h.width), static_cast<int>(h.height), h.bits)) Fail(QZERR_CREATE);
  RowSink rows(image, RowOrder::kTopDown, progress);
  if (h.raw) {
    DecodeRaw(h, samples, rows);
  } else {
    DecodePlain(h, text, rows);
  }
  return true;
}
