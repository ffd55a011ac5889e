// PCX decoder: monochrome (one 1-bit plane), 16 colours (four 1-bit
// planes), 256 colours (one 8-bit plane) and true colour (three or four
// 8-bit planes), run-length encoded or raw. Every other layout is refused.
//
// The whole stream is read into memory once and the lines are decoded from
// there. A file that ends early still loads: the bytes it lacks decode as 0,
// so the rows it no longer holds come out black (index 0), the same on every
// run. Lines shorter than the width are read as far as they go and the
// pixels beyond them are 0 as well; no line is ever indexed outside its
// buffer.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "base/QZCException.h"
#include "base/Sizes.h"
#include "codecs/PCXCodec.h"
#include "codecs/common/CodecGuard.h"
#include "codecs/common/Palette.h"
#include "codecs/common/Planes.h"
#include "codecs/common/RowSink.h"
#include "codecs/common/Signature.h"
#include "io/QZCMemoryReader.h"

using pxv::codec::Fail;

namespace {

constexpr unsigned char kManufacturer = 0x0A;
constexpr long kHeaderBytes = 128;
constexpr unsigned kRunFlags = 0xC0;   // both top bits set: a count byte
constexpr unsigned kCountMask = 0x3F;
constexpr unsigned char kPaletteMarker = 0x0C;
constexpr long kPaletteBytes = 768;    // 256 entries of red, green, blue
constexpr long kTrailerBytes = 1 + kPaletteBytes;
constexpr int kGreyPaletteInfo = 2;
constexpr double kInchesPerMetre = 39.37007874015748;

int Signed16(const unsigned char* p) { return static_cast<int16_t>(p[0] | (p[1] << 8)); }

// The 128-byte header, as far as decoding needs it.
struct Header {
  int encoding = 0;
  int bitsPerPlane = 0;  // signed byte in the file
  int planes = 0;        // signed byte in the file
  int width = 0;
  int height = 0;
  int xDpi = 0;
  int yDpi = 0;
  int bytesPerLine = 0;
  int paletteInfo = 0;
  unsigned char palette16[48] = {};
  int Depth() const { return bitsPerPlane * planes; }
  bool IsPlanar4() const { return planes == 4 && bitsPerPlane == 1; }
};

bool IsAcceptedLayout(int planes, int bits) {
  return (planes == 1 && (bits == 1 || bits == 8)) || (planes == 3 && bits == 8) ||
         (planes == 4 && (bits == 1 || bits == 8));
}

// Reads and checks the header; allocates nothing. The layout is checked
// before any size, so a header of an unknown layout is refused as such.
Header ParseHeader(const unsigned char* p) {
  Header h;
  h.encoding = p[2];
  h.bitsPerPlane = static_cast<signed char>(p[3]);
  h.width = Signed16(p + 8) - Signed16(p + 4) + 1;
  h.height = Signed16(p + 10) - Signed16(p + 6) + 1;
  h.xDpi = Signed16(p + 12);
  h.yDpi = Signed16(p + 14);
  std::memcpy(h.palette16, p + 16, sizeof h.palette16);
  h.planes = static_cast<signed char>(p[65]);
  h.bytesPerLine = Signed16(p + 66);
  h.paletteInfo = Signed16(p + 68);
  if (!IsAcceptedLayout(h.planes, h.bitsPerPlane)) Fail(QZERR_UNSUPPORTED);
  if (h.bytesPerLine < 1) Fail(QZERR_UNSUPPORTED);
  // xmax below xmin: no picture to make.
  if (h.width < 1 || h.height < 1) Fail(QZERR_NO_MEMORY);
  return h;
}

// ---------------------------------------------------------------------------
// Byte sources for the line reader: memory with its end, or a stream. Past
// the end both give 0. Plain hands over bytes that stand for themselves, up
// to max, and stops before a count byte; AtCountByte says whether one is
// next.
class MemorySource {
 public:
  MemorySource(const unsigned char* p, const unsigned char* end) : m_p(p), m_end(end) {}
  bool Exhausted() const { return m_p >= m_end; }
  bool AtCountByte() const { return m_p < m_end && *m_p >= kRunFlags; }
  unsigned Next() { return m_p < m_end ? *m_p++ : 0u; }
  long Plain(unsigned char* out, long max) {
    const long limit = std::min<long>(max, static_cast<long>(m_end - m_p));
    const unsigned char* p = m_p;
    long k = 0;
    while (k < limit && p[k] < kRunFlags) {
      out[k] = p[k];
      ++k;
    }
    m_p += k;
    return k;
  }
  // DecodeRunLengthLine's work, quicker where two bytes or more remain: a
  // plain byte and a count byte of 1 are one pixel alike, and taking them
  // without a branch matters for photographs, where bytes of 0xC0 and above
  // come at random.
  void RunLengthLine(unsigned char* out, long count);
  // Up to n bytes as they stand, the rest of out zero.
  void Raw(unsigned char* out, long n) {
    const long have = std::min<long>(n, static_cast<long>(m_end - m_p));
    std::memcpy(out, m_p, static_cast<size_t>(have));
    std::memset(out + have, 0, static_cast<size_t>(n - have));
    m_p += have;
  }

 private:
  const unsigned char* m_p;
  const unsigned char* m_end;
};

// One byte per stream read; a count byte met by Plain waits for Next.
class StreamSource {
 public:
  explicit StreamSource(QZCIStream& stream) : m_stream(stream) {}
  bool Exhausted() const { return m_ended && !m_held; }
  bool AtCountByte() const { return m_held; }
  unsigned Next() {
    if (m_held) {
      m_held = false;
      return m_byte;
    }
    unsigned char b = 0;
    if (!m_ended && m_stream.Read(&b, 1) == 1) return b;
    m_ended = true;
    return 0;
  }
  long Plain(unsigned char* out, long max) {
    if (max < 1 || m_held || m_ended) return 0;
    const unsigned b = Next();
    if (m_ended) return 0;
    if (b >= kRunFlags) {
      m_byte = static_cast<unsigned char>(b);
      m_held = true;
      return 0;
    }
    out[0] = static_cast<unsigned char>(b);
    return 1;
  }

 private:
  QZCIStream& m_stream;
  bool m_ended = false;
  bool m_held = false;
  unsigned char m_byte = 0;
};

void Fill(unsigned char* out, unsigned char value, long n) {
  if (n > 16) {
    std::memset(out, value, static_cast<size_t>(n));
    return;
  }
  for (long k = 0; k < n; ++k) out[k] = value;
}

// One run-length line of count bytes. A run lasts for this line only; a
// count byte of 0xC0 repeats its value to the end of the line.
template <class Source>
void DecodeRunLengthLine(Source& source, unsigned char* out, long count) {
  long i = 0;
  while (i < count) {
    if (source.Exhausted()) {
      std::memset(out + i, 0, static_cast<size_t>(count - i));
      return;
    }
    i += source.Plain(out + i, count - i);
    if (i == count || !source.AtCountByte()) continue;
    const long n = static_cast<long>(source.Next() & kCountMask);
    const unsigned char value = static_cast<unsigned char>(source.Next());
    const long run = (n == 0 || n > count - i) ? count - i : n;
    Fill(out + i, value, run);
    i += run;
  }
}

void MemorySource::RunLengthLine(unsigned char* out, long count) {
  const unsigned char* p = m_p;
  long i = 0;
  while (i < count && m_end - p >= 2) {
    const unsigned b = p[0];
    const bool counted = b >= kRunFlags;
    const long n = counted ? static_cast<long>(b & kCountMask) : 1;
    const unsigned char value = counted ? p[1] : static_cast<unsigned char>(b);
    p += counted ? 2 : 1;
    if (n == 1) {
      out[i++] = value;
      continue;
    }
    const long run = (n == 0 || n > count - i) ? count - i : n;
    Fill(out + i, value, run);
    i += run;
  }
  m_p = p;
  // The last byte of the data, or none.
  if (i < count) DecodeRunLengthLine(*this, out + i, count - i);
}

void ReadFileLine(MemorySource& source, unsigned char* out, long count, int encoding) {
  if (encoding == 1) {
    source.RunLengthLine(out, count);
  } else {
    source.Raw(out, count);
  }
}

// ---------------------------------------------------------------------------
// Lines into picture rows, one function per layout. `line` holds the
// row's planes one after the other, bytesPerLine bytes each.

// One 1- or 8-bit plane: the line is the row, as far as both go. The bits
// of a 1-bit row beyond the width stay 0.
void PutPackedRow(const unsigned char* line, const Header& h, unsigned char* row, long packed) {
  const long n = std::min<long>(h.bytesPerLine, packed);
  std::memcpy(row, line, static_cast<size_t>(n));
  const unsigned tailBits = static_cast<unsigned>((static_cast<long>(h.width) * h.bitsPerPlane) % 8);
  if (n == packed && tailBits != 0) row[packed - 1] &= static_cast<unsigned char>(0xFF00u >> tailBits);
}

// Four 1-bit planes: bit p of a pixel's index comes from plane p. The
// indices go through `indices` (one byte per pixel of the width).
void PutPlanar4Row(const unsigned char* line, const Header& h, unsigned char* indices, unsigned char* row,
                   long packed) {
  pxv::codec::PlanesToIndices(line, 4, static_cast<size_t>(h.bytesPerLine), h.width, indices,
                              static_cast<size_t>(h.width));
  pxv::codec::PackIndices(indices, h.width, 4, row, static_cast<size_t>(packed));
}

// Three or four 8-bit planes: red, green, blue (and alpha) into blue,
// green, red (alpha) pixels.
void PutTrueColourRow(const unsigned char* line, const Header& h, unsigned char* row) {
  const long bpl = h.bytesPerLine;
  const long width = std::min<long>(h.width, bpl);
  const unsigned char* red = line;
  const unsigned char* green = line + bpl;
  const unsigned char* blue = line + 2 * bpl;
  if (h.planes == 3) {
    for (long x = 0; x < width; ++x, row += 3) {
      row[0] = blue[x];
      row[1] = green[x];
      row[2] = red[x];
    }
  } else {
    const unsigned char* alpha = line + 3 * bpl;
    for (long x = 0; x < width; ++x, row += 4) {
      row[0] = blue[x];
      row[1] = green[x];
      row[2] = red[x];
      row[3] = alpha[x];
    }
  }
}

void SetTable(QZCImageData& image, const unsigned char* rgb, int entries) {
  pxv::codec::ReadPalette(rgb, static_cast<size_t>(entries) * 3, pxv::codec::PaletteLayout::kRGB, entries,
                          image.GetColorTable(), image.GetNumColorEntries());
}

// The 256 colours of an 8-bit file: the palette after the 0x0C marker that
// stands 769 bytes before the end, else a grey ramp when the header says
// grey, else black.
void SetPalette256(QZCImageData& image, const Header& h, const unsigned char* data, long size) {
  unsigned char rgb[kPaletteBytes] = {};
  if (size >= kTrailerBytes && data[size - kTrailerBytes] == kPaletteMarker) {
    std::memcpy(rgb, data + size - kPaletteBytes, kPaletteBytes);
  } else if (h.paletteInfo == kGreyPaletteInfo) {
    for (int i = 0; i < 256; ++i) rgb[3 * i] = rgb[3 * i + 1] = rgb[3 * i + 2] = static_cast<unsigned char>(i);
  }
  SetTable(image, rgb, 256);
}

struct FreeDeleter {
  void operator()(unsigned char* p) const { std::free(p); }
};

}  // namespace

// ---------------------------------------------------------------------------

QZCDecoderPCX::~QZCDecoderPCX() {}
const char* QZCDecoderPCX::GetName() { return "PCX"; }
const char* QZCDecoderPCX::GetDescription() { return "Zsoft Paintbrush"; }
const char* QZCDecoderPCX::GetExtension() { return "pcx"; }

// The test is loose: three bytes. A Targa header with a 10-byte
// identification field passes it only with colour-map type 0 and image type
// 0 or 1, which no Targa file that loads has; a Dr. Halo CUT file 10
// (+ 256 k) pixels wide whose height is 0 or 1 modulo 256 passes it too,
// and PCX is asked first. No file of another format in the test corpus is
// taken.
LONG QZCDecoderPCX::GetFileType(QZCIStream* stream) {
  unsigned char head[kHeaderBytes];
  if (pxv::codec::ReadSignature(stream, head, kHeaderBytes) < 3) return -1;
  const unsigned version = head[1];
  const bool knownVersion = version == 0 || (version >= 2 && version <= 5);
  return head[0] == kManufacturer && knownVersion && head[2] <= 1 ? QZFT_PCX : -1;
}

bool QZCDecoderPCX::Load(QZCIStream* stream, QZCImageData* image, QZIProgressNotification* progress,
                         QZCDecoderOptions* /*options*/) {
  return pxv::codec::GuardedLoad(stream, image, [&] { Decode(*stream, *image, progress); });
}

long QZCDecoderPCX::ReadLine(QZCIStream* stream, BYTE* buffer, long count, long encoding) {
  if (stream == nullptr || buffer == nullptr || count < 0) return -1;
  if (encoding != 1) {
    const long got = stream->Read(buffer, count);
    const long kept = got < 0 ? 0 : std::min(got, count);
    std::memset(buffer + kept, 0, static_cast<size_t>(count - kept));
    return got;
  }
  StreamSource source(*stream);
  DecodeRunLengthLine(source, buffer, count);
  return count;
}

void QZCDecoderPCX::Decode(QZCIStream& stream, QZCImageData& image, QZIProgressNotification* progress) {
  QZCMemoryReader reader;
  if (!reader.Load(&stream)) Fail(QZERR_READ);
  const long size = reader.GetSize();
  if (size < kHeaderBytes) Fail(QZERR_READ);
  const unsigned char* data = reader.GetBuffer();
  const Header h = ParseHeader(data);

  if (!image.Create(h.width, h.height, h.Depth())) Fail(QZERR_NO_MEMORY);
  if (h.xDpi != 0 && h.yDpi != 0) {
    BITMAPINFOHEADER* info = image.GetBitmapInfoHeader();
    info->biXPelsPerMeter = static_cast<LONG>(h.xDpi * kInchesPerMetre + 0.5);
    info->biYPelsPerMeter = static_cast<LONG>(h.yDpi * kInchesPerMetre + 0.5);
  }

  // bytesPerLine and planes are at most 32767 and 4: the line fits easily.
  const long bpl = h.bytesPerLine;
  const long lineBytes = bpl * h.planes;
  std::unique_ptr<unsigned char, FreeDeleter> buffer(static_cast<unsigned char*>(std::malloc(static_cast<size_t>(lineBytes))));
  if (!buffer) Fail(QZERR_NO_MEMORY);
  unsigned char* line = buffer.get();

  int64_t packed = 0;
  if (!QZSizes::PackedRow(h.width, h.Depth(), packed)) Fail(QZERR_NO_MEMORY);
  std::unique_ptr<unsigned char, FreeDeleter> indexBuffer;
  if (h.IsPlanar4()) {
    indexBuffer.reset(static_cast<unsigned char*>(std::malloc(static_cast<size_t>(h.width))));
    if (!indexBuffer) Fail(QZERR_NO_MEMORY);
  }
  pxv::codec::RowSink rows(image, pxv::codec::RowOrder::kTopDown, progress);
  MemorySource source(data + kHeaderBytes, data + size);
  for (int64_t y = 0; y < rows.Rows(); ++y) {
    unsigned char* row = rows.Row(y);
    if (h.IsPlanar4()) {
      // Each plane line is a line of its own for the run-length coding.
      for (int p = 0; p < 4; ++p) ReadFileLine(source, line + p * bpl, bpl, h.encoding);
      PutPlanar4Row(line, h, indexBuffer.get(), row, static_cast<long>(packed));
    } else {
      ReadFileLine(source, line, lineBytes, h.encoding);
      if (h.planes == 1)
        PutPackedRow(line, h, row, static_cast<long>(packed));
      else
        PutTrueColourRow(line, h, row);
    }
    rows.Done(y);
  }

  switch (h.Depth()) {
    case 1: {
      const unsigned char mono[6] = {0, 0, 0, 0xFF, 0xFF, 0xFF};
      SetTable(image, mono, 2);
      break;
    }
    case 4: SetTable(image, h.palette16, 16); break;
    case 8: SetPalette256(image, h, data, size); break;
    default: break;
  }
}
