// Targa decoder: colour-mapped (8-bit indices), true-colour (15, 16, 24 and
// 32 bits) and grey (8 bits, or 8 bits with 8 of alpha) images, raw or
// run-length encoded, stored from any of the four corners. Other kinds,
// depths and alpha widths are refused.
//
// The whole stream is read into memory once. A file that ends early still
// loads: the pixels it no longer holds stay 0, the same on every run; a
// colour map or an identification field cut short fails the load. Packets
// run on across rows, as the format allows, but never write outside the
// row they fill.
#include <algorithm>
#include <cstring>
#include <vector>

#include "codecs/TGACodec.h"
#include "base/QZCException.h"
#include "io/QZCMemoryReader.h"
#include "io/QZProgress.h"


namespace {

constexpr long kHeaderBytes = 18;
constexpr unsigned kRunFlag = 0x80;        // packet header: a repeat
constexpr unsigned kCountMask = 0x7F;
constexpr unsigned kRleBit = 0x08;         // image type: run-length data
constexpr unsigned kKindMask = 0x07;
constexpr unsigned kRightToLeft = 0x10;    // descriptor bits
constexpr unsigned kTopToBottom = 0x20;
constexpr unsigned kAttributeMask = 0x0F;
enum Kind : unsigned { kColourMapped = 1, kTrueColour = 2, kGrey = 3 };

const char kTruncated[] = "File is truncated or corrupted.";

[[noreturn]] void Fail(LONG code, const char* text = "") { throw QZCException(code, text, -1); }

unsigned Word(const unsigned char* p) { return p[0] | (p[1] << 8); }

// The 18-byte header, as far as decoding needs it.
struct Header {
  unsigned idLength = 0;
  unsigned mapType = 0;
  unsigned kind = 0;
  bool rle = false;
  unsigned mapFirst = 0;
  unsigned mapLength = 0;
  unsigned mapEntryBits = 0;
  long width = 0;
  long height = 0;
  unsigned depth = 0;          // as the file says (15 included)
  long bytesPerPixel = 0;      // in the file
  bool topFirst = false;
  bool rightToLeft = false;
  unsigned attributeBits = 0;
  int pictureDepth = 0;
  // Grey with alpha: two bytes in the file, four in the picture.
  bool GreyAlpha() const { return kind == kGrey && depth == 16; }
};

// The depth of the picture a combination loads into, 0 for one refused.
int PictureDepth(unsigned kind, unsigned depth, unsigned attributeBits) {
  switch (kind) {
    case kColourMapped: return depth == 8 ? 8 : 0;
    case kTrueColour:
      if (depth == 15 || depth == 16) return 16;
      if (depth == 24) return 24;
      if (depth == 32 && (attributeBits == 0 || attributeBits == 8)) return 32;
      return 0;
    case kGrey:
      if (depth == 8) return 8;
      // Grey and alpha bytes become grey, grey, grey, alpha pixels.
      if (depth == 16 && attributeBits == 8) return 32;
      return 0;
    default: return 0;
  }
}

Header ParseHeader(const unsigned char* p) {
  Header h;
  h.idLength = p[0];
  h.mapType = p[1];
  h.kind = p[2] & kKindMask;
  h.rle = (p[2] & kRleBit) != 0;
  h.mapFirst = Word(p + 3);
  h.mapLength = Word(p + 5);
  h.mapEntryBits = p[7];
  h.width = Word(p + 12);
  h.height = Word(p + 14);
  h.depth = p[16];
  h.bytesPerPixel = (h.depth + 7) / 8;
  h.rightToLeft = (p[17] & kRightToLeft) != 0;
  h.topFirst = (p[17] & kTopToBottom) != 0;
  h.attributeBits = p[17] & kAttributeMask;
  h.pictureDepth = PictureDepth(h.kind, h.depth, h.attributeBits);
  if (h.pictureDepth == 0) Fail(QZERR_UNSUPPORTED);
  if (h.kind == kColourMapped && h.mapType != 1) Fail(QZERR_FORMAT, "Indexed image has invalid color map type.");
  if (h.kind != kColourMapped && h.mapType != 0)
    Fail(QZERR_FORMAT, "Non-indexed image has invalid color map type.");
  return h;
}

// ---------------------------------------------------------------------------
// Byte sources for the run-length rows: memory with its end, or a stream.
// A read either delivers all it asks for or ends the data.
class MemorySource {
 public:
  MemorySource(const unsigned char* p, const unsigned char* end) : m_p(p), m_end(end) {}
  bool Take(unsigned char* out, long n) {
    if (m_end - m_p < n) {
      m_p = m_end;
      return false;
    }
    std::memcpy(out, m_p, static_cast<size_t>(n));
    m_p += n;
    return true;
  }
  // Up to n whole pixels; answers how many.
  long Pixels(unsigned char* out, long n, long bytesPerPixel) {
    const long have = std::min(n, static_cast<long>(m_end - m_p) / bytesPerPixel);
    std::memcpy(out, m_p, static_cast<size_t>(have * bytesPerPixel));
    m_p = have < n ? m_end : m_p + have * bytesPerPixel;
    return have;
  }
  const unsigned char* Position() const { return m_p; }

 private:
  const unsigned char* m_p;
  const unsigned char* m_end;
};

class StreamSource {
 public:
  explicit StreamSource(QZCIStream& stream) : m_stream(stream) {}
  bool Take(unsigned char* out, long n) {
    if (!m_ended && m_stream.Read(out, n) == n) return true;
    m_ended = true;
    return false;
  }
  long Pixels(unsigned char* out, long n, long bytesPerPixel) {
    unsigned char pixel[4];
    for (long k = 0; k < n; ++k) {
      if (!Take(pixel, bytesPerPixel)) return k;
      std::memcpy(out + k * bytesPerPixel, pixel, static_cast<size_t>(bytesPerPixel));
    }
    return n;
  }

 private:
  QZCIStream& m_stream;
  bool m_ended = false;
};

void Repeat(unsigned char* out, const unsigned char* value, long n, long bytesPerPixel) {
  if (bytesPerPixel == 1) {
    std::memset(out, value[0], static_cast<size_t>(n));
    return;
  }
  for (long k = 0; k < n; ++k, out += bytesPerPixel) std::memcpy(out, value, static_cast<size_t>(bytesPerPixel));
}

// width pixels of run-length data into out. The state carries a packet
// over to the next row; when the data ends, the row ends and the pixels
// not reached keep what out held.
template <class Source>
void DecodeRunLengthRow(Source& source, QZCDecoderTGA::RunState& run, unsigned char* out, long width,
                        long bytesPerPixel) {
  long x = 0;
  while (x < width) {
    if (run.repeat > 0) {
      const long n = std::min(run.repeat, width - x);
      Repeat(out + x * bytesPerPixel, run.value, n, bytesPerPixel);
      run.repeat -= n;
      x += n;
    } else if (run.literal > 0) {
      const long n = std::min(run.literal, width - x);
      const long got = source.Pixels(out + x * bytesPerPixel, n, bytesPerPixel);
      run.literal -= got;
      x += got;
      if (got < n) return;
    } else {
      unsigned char header;
      if (!source.Take(&header, 1)) return;
      if ((header & kRunFlag) != 0) {
        if (!source.Take(run.value, bytesPerPixel)) return;
        run.repeat = static_cast<long>(header & kCountMask) + 1;
      } else {
        run.literal = static_cast<long>(header) + 1;
      }
    }
  }
}

void Mirror(unsigned char* row, long width, long bytesPerPixel) {
  unsigned char t[4];
  for (long a = 0, b = width - 1; a < b; ++a, --b) {
    unsigned char* pa = row + a * bytesPerPixel;
    unsigned char* pb = row + b * bytesPerPixel;
    std::memcpy(t, pa, static_cast<size_t>(bytesPerPixel));
    std::memcpy(pa, pb, static_cast<size_t>(bytesPerPixel));
    std::memcpy(pb, t, static_cast<size_t>(bytesPerPixel));
  }
}

// Grey and alpha byte pairs into grey, grey, grey, alpha pixels, in the
// file's order or mirrored.
void ExpandGreyAlpha(const unsigned char* pairs, unsigned char* row, long width, bool mirrored) {
  for (long x = 0; x < width; ++x) {
    const unsigned char* s = pairs + 2 * (mirrored ? width - 1 - x : x);
    unsigned char* d = row + 4 * x;
    d[0] = d[1] = d[2] = s[0];
    d[3] = s[1];
  }
}

// Colour-map entries by their size in bytes: 1 grey, 2 a 5-5-5 word
// (each channel widened to 8 bits), 3 blue, green, red, 4 the same and an
// alpha the colour table does not keep.
RGBQUAD MapEntry(const unsigned char* p, long entryBytes) {
  RGBQUAD e = {0, 0, 0, 0};
  switch (entryBytes) {
    case 1: e.rgbBlue = e.rgbGreen = e.rgbRed = p[0]; break;
    case 2: {
      const unsigned w = Word(p);
      auto Widen = [](unsigned c) { return static_cast<BYTE>(c * 8 + c / 4); };
      e.rgbBlue = Widen(w & 31);
      e.rgbGreen = Widen((w >> 5) & 31);
      e.rgbRed = Widen((w >> 10) & 31);
      break;
    }
    default:
      e.rgbBlue = p[0];
      e.rgbGreen = p[1];
      e.rgbRed = p[2];
      break;
  }
  return e;
}

// The colour map: entry k becomes colour-table entry first + k; entries
// beyond the table are read past, and table entries the map does not reach
// keep the grey values Create gave them. Answers where the pixels start.
const unsigned char* ReadColourMap(const Header& h, const unsigned char* p, const unsigned char* end,
                                   QZCImageData& image) {
  const long entryBytes = (h.mapEntryBits + 7) / 8;
  if (entryBytes > 4) Fail(QZERR_READ, kTruncated);
  const long mapBytes = static_cast<long>(h.mapLength) * entryBytes;
  if (end - p < mapBytes) Fail(QZERR_READ, kTruncated);
  RGBQUAD* table = image.GetColorTable();
  const long entries = image.GetNumColorEntries();
  for (long k = 0; k < static_cast<long>(h.mapLength) && entryBytes > 0; ++k) {
    const long index = static_cast<long>(h.mapFirst) + k;
    if (index < entries) table[index] = MapEntry(p + k * entryBytes, entryBytes);
  }
  return p + mapBytes;
}

// File row r into picture row y, through the run-length state or raw; the
// row's pixels in the picture's layout and order.
class RowDecoder {
 public:
  RowDecoder(const Header& h, const unsigned char* pixels, const unsigned char* end)
      : m_h(h), m_source(pixels, end), m_scratch(h.GreyAlpha() ? static_cast<size_t>(2 * h.width) : 0) {}

  void Decode(unsigned char* row) {
    const long bpp = m_h.bytesPerPixel;
    if (m_h.GreyAlpha()) {
      std::fill(m_scratch.begin(), m_scratch.end(), 0);
      Fill(m_scratch.data());
      ExpandGreyAlpha(m_scratch.data(), row, m_h.width, m_h.rightToLeft);
      return;
    }
    Fill(row);
    if (m_h.rightToLeft) Mirror(row, m_h.width, bpp);
  }

 private:
  void Fill(unsigned char* out) {
    if (m_h.rle) {
      DecodeRunLengthRow(m_source, m_run, out, m_h.width, m_h.bytesPerPixel);
    } else {
      m_source.Pixels(out, m_h.width, m_h.bytesPerPixel);
    }
  }

  const Header& m_h;
  MemorySource m_source;
  QZCDecoderTGA::RunState m_run;
  std::vector<unsigned char> m_scratch;
};

}  // namespace

// ---------------------------------------------------------------------------

QZCDecoderTGA::QZCDecoderTGA() {}
QZCDecoderTGA::~QZCDecoderTGA() {}
const char* QZCDecoderTGA::GetName() { return "TGA"; }
const char* QZCDecoderTGA::GetDescription() { return "Truevision Targa"; }
const char* QZCDecoderTGA::GetExtension() { return "tga"; }

LONG QZCDecoderTGA::GetFileType(QZCIStream* stream) {
  if (stream == nullptr) return -1;
  if (stream->Seek(0, QZSEEK_BEGIN) == -1) return -1;
  unsigned char p[kHeaderBytes] = {};
  if (stream->Read(p, kHeaderBytes) < kHeaderBytes) return -1;
  const unsigned mapType = p[1], type = p[2], entryBits = p[7], depth = p[16];
  const bool knownType = type == 1 || type == 2 || type == 3 || type == 9 || type == 10 || type == 11;
  const bool knownEntry = entryBits == 0 || entryBits == 8 || entryBits == 15 || entryBits == 16 ||
                          entryBits == 24 || entryBits == 32;
  const bool knownDepth = depth == 8 || depth == 15 || depth == 16 || depth == 24 || depth == 32;
  return mapType <= 1 && knownType && knownEntry && knownDepth ? QZFT_TGA : -1;
}

bool QZCDecoderTGA::Load(QZCIStream* stream, QZCImageData* image, QZIProgressNotification* progress,
                         QZCDecoderOptions* /*options*/) {
  if (stream == nullptr || image == nullptr) return false;
  m_run = RunState();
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

void QZCDecoderTGA::ReadRLERow(QZCIStream* stream, QZCImageData* image, long row, long width,
                               long bytesPerPixel) {
  if (stream == nullptr || image == nullptr || !image->IsLoaded()) return;
  if (row < 0 || row >= image->GetHeight() || width < 1 || bytesPerPixel < 1 || bytesPerPixel > 4) return;
  if (width > image->GetBytesPerLine() / bytesPerPixel) return;
  unsigned char* bits = image->GetBits(0, static_cast<int>(row));
  if (bits == nullptr) return;
  StreamSource source(*stream);
  DecodeRunLengthRow(source, m_run, bits, width, bytesPerPixel);
}

void QZCDecoderTGA::Decode(QZCIStream& stream, QZCImageData& image, QZIProgressNotification* progress) {
  QZCMemoryReader reader;
  if (!reader.Load(&stream)) Fail(QZERR_READ);
  const long size = reader.GetSize();
  if (size < kHeaderBytes) Fail(QZERR_READ);
  const unsigned char* data = reader.GetBuffer();
  const unsigned char* end = data + size;
  const Header h = ParseHeader(data);

  // An identification field that runs past the end leaves nothing to read.
  if (static_cast<long>(h.idLength) > size - kHeaderBytes) Fail(QZERR_SEEK, kTruncated);
  const unsigned char* p = data + kHeaderBytes + h.idLength;

  if (h.width < 1 || h.height < 1) Fail(QZERR_NO_MEMORY);
  if (!image.Create(static_cast<int>(h.width), static_cast<int>(h.height), h.pictureDepth))
    Fail(QZERR_NO_MEMORY);
  if (h.mapType == 1) p = ReadColourMap(h, p, end, image);

  RowDecoder rows(h, p, end);
  for (long r = 0; r < h.height; ++r) {
    const long y = h.topFirst ? r : h.height - 1 - r;
    unsigned char* row = image.GetBits(0, static_cast<int>(y));
    if (row == nullptr) Fail(QZERR_NO_ROW);
    rows.Decode(row);
    QZReportRowProgressFromBottom(progress, h.height - r, h.height);
  }
}
