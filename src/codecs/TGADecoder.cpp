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

#include "base/QZCException.h"
#include "codecs/TGACodec.h"
#include "codecs/common/CodecGuard.h"
#include "codecs/common/Palette.h"
#include "codecs/common/RowSink.h"
#include "codecs/common/RunLength.h"
#include "codecs/common/Signature.h"
#include "io/QZCMemoryReader.h"

using pxv::codec::Fail;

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
// Byte sources for the packets: memory with its end, or a stream. A read
// either delivers all it asks for or ends the data.
class MemorySource {
 public:
  MemorySource(const unsigned char* p, const unsigned char* end) : m_p(p), m_end(end) {}
  // n is a packet header or one pixel: 1 to 4 bytes.
  bool Take(unsigned char* out, long n) {
    if (m_end - m_p < n) {
      m_p = m_end;
      return false;
    }
    for (long k = 0; k < n && k < 4; ++k) out[k] = m_p[k];
    m_p += n;
    return true;
  }
  // Up to n whole pixels, in place; got says how many. Fewer than n ends
  // the data.
  const unsigned char* Pixels(int64_t n, long bytesPerPixel, int64_t& got) {
    const unsigned char* at = m_p;
    const int64_t have = m_end - m_p;
    if (have >= n * bytesPerPixel) {
      got = n;
      m_p += n * bytesPerPixel;
    } else {
      got = have / bytesPerPixel;
      m_p = m_end;
    }
    return at;
  }

 private:
  const unsigned char* m_p;
  const unsigned char* m_end;
};

// Reads one pixel per stream read; serves at most one packet (128 pixels)
// at a time.
class StreamSource {
 public:
  explicit StreamSource(QZCIStream& stream) : m_stream(stream) {}
  bool Take(unsigned char* out, long n) {
    if (!m_ended && m_stream.Read(out, n) == n) return true;
    m_ended = true;
    return false;
  }
  const unsigned char* Pixels(int64_t n, long bytesPerPixel, int64_t& got) {
    got = 0;
    while (got < n && got < kMaxPacket && Take(m_pixels + got * bytesPerPixel, bytesPerPixel)) ++got;
    return m_pixels;
  }

 private:
  static constexpr int64_t kMaxPacket = 128;
  QZCIStream& m_stream;
  bool m_ended = false;
  unsigned char m_pixels[kMaxPacket * 4];
};

// The packet grammar: `pixels` pixels of bytesPerPixel bytes, handed to out
// as repeats and literals. The state carries a packet over to the next
// call; when the data ends, so does the call.
template <class Source, class Out>
void DecodePackets(Source& source, QZCDecoderTGA::RunState& run, Out& out, int64_t pixels, long bytesPerPixel) {
  int64_t left = pixels;
  while (left > 0) {
    if (run.repeat > 0) {
      const int64_t n = std::min<int64_t>(run.repeat, left);
      out.Run(n, run.value);
      run.repeat -= static_cast<long>(n);
      left -= n;
    } else if (run.literal > 0) {
      const int64_t n = std::min<int64_t>(run.literal, left);
      int64_t got = 0;
      const unsigned char* p = source.Pixels(n, bytesPerPixel, got);
      out.Literal(p, got);
      run.literal -= static_cast<long>(got);
      left -= got;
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

// Pixels into the picture through the kit's writer, which runs on from one
// row to the next. Grey and alpha byte pairs become grey, grey, grey,
// alpha pixels.
class PictureOut {
 public:
  PictureOut(pxv::codec::RunWriter& writer, bool greyAlpha) : m_writer(writer), m_greyAlpha(greyAlpha) {}
  void Run(int64_t n, const unsigned char* pixel) {
    if (!m_greyAlpha) {
      m_writer.Run(n, pixel);
      return;
    }
    const unsigned char wide[4] = {pixel[0], pixel[0], pixel[0], pixel[1]};
    m_writer.Run(n, wide);
  }
  void Literal(const unsigned char* pixels, int64_t n) {
    if (!m_greyAlpha) {
      m_writer.Literal(pixels, n);
      return;
    }
    for (int64_t done = 0; done < n;) {
      const int64_t k = std::min<int64_t>(n - done, kChunk);
      for (int64_t i = 0; i < k; ++i) {
        const unsigned char* s = pixels + 2 * (done + i);
        unsigned char* d = m_wide + 4 * i;
        d[0] = d[1] = d[2] = s[0];
        d[3] = s[1];
      }
      m_writer.Literal(m_wide, k);
      done += k;
    }
  }

 private:
  static constexpr int64_t kChunk = 256;
  pxv::codec::RunWriter& m_writer;
  bool m_greyAlpha;
  unsigned char m_wide[kChunk * 4];
};

// Pixels into one row of the caller's, from its start.
class RowOut {
 public:
  RowOut(unsigned char* row, long bytesPerPixel) : m_p(row), m_bpp(bytesPerPixel) {}
  void Run(int64_t n, const unsigned char* pixel) {
    for (int64_t k = 0; k < n; ++k, m_p += m_bpp) std::memcpy(m_p, pixel, static_cast<size_t>(m_bpp));
  }
  void Literal(const unsigned char* pixels, int64_t n) {
    std::memcpy(m_p, pixels, static_cast<size_t>(n * m_bpp));
    m_p += n * m_bpp;
  }

 private:
  unsigned char* m_p;
  long m_bpp;
};

void Mirror(unsigned char* row, int64_t width, long bytesPerPixel) {
  unsigned char t[4];
  for (int64_t a = 0, b = width - 1; a < b; ++a, --b) {
    unsigned char* pa = row + a * bytesPerPixel;
    unsigned char* pb = row + b * bytesPerPixel;
    std::memcpy(t, pa, static_cast<size_t>(bytesPerPixel));
    std::memcpy(pa, pb, static_cast<size_t>(bytesPerPixel));
    std::memcpy(pb, t, static_cast<size_t>(bytesPerPixel));
  }
}

// Colour-map entries of 1, 2 and 4 bytes: grey, a 5-5-5 word (each
// channel widened to 8 bits), or blue, green, red and an alpha the colour
// table does not keep. Entries of 3 bytes are read as a palette.
RGBQUAD MapEntry(const unsigned char* p, long entryBytes) {
  RGBQUAD e = {0, 0, 0, 0};
  if (entryBytes == 1) {
    e.rgbBlue = e.rgbGreen = e.rgbRed = p[0];
  } else if (entryBytes == 2) {
    const unsigned w = Word(p);
    auto Widen = [](unsigned c) { return static_cast<BYTE>(c * 8 + c / 4); };
    e.rgbBlue = Widen(w & 31);
    e.rgbGreen = Widen((w >> 5) & 31);
    e.rgbRed = Widen((w >> 10) & 31);
  } else {
    e.rgbBlue = p[0];
    e.rgbGreen = p[1];
    e.rgbRed = p[2];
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
  const long entries = image.GetNumColorEntries();
  const long first = static_cast<long>(h.mapFirst);
  if (first < entries && entryBytes > 0) {
    RGBQUAD* table = image.GetColorTable() + first;
    const long room = entries - first;
    if (entryBytes == 3) {
      pxv::codec::ReadPalette(p, static_cast<size_t>(mapBytes), pxv::codec::PaletteLayout::kBGR,
                              static_cast<int>(h.mapLength), table, static_cast<int>(room));
    } else {
      for (long k = 0; k < static_cast<long>(h.mapLength) && k < room; ++k)
        table[k] = MapEntry(p + k * entryBytes, entryBytes);
    }
  }
  return p + mapBytes;
}

}  // namespace

// ---------------------------------------------------------------------------

QZCDecoderTGA::QZCDecoderTGA() {}
QZCDecoderTGA::~QZCDecoderTGA() {}
const char* QZCDecoderTGA::GetName() { return "TGA"; }
const char* QZCDecoderTGA::GetDescription() { return "Truevision Targa"; }
const char* QZCDecoderTGA::GetExtension() { return "tga"; }

// Image type 0 (no image data) is not taken: metafiles whose first bytes
// happen to fit the other fields would otherwise be claimed.
LONG QZCDecoderTGA::GetFileType(QZCIStream* stream) {
  unsigned char p[kHeaderBytes];
  if (pxv::codec::ReadSignature(stream, p, kHeaderBytes) < kHeaderBytes) return -1;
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
  return pxv::codec::GuardedLoad(stream, image, [&] { Decode(*stream, *image, progress); });
}

void QZCDecoderTGA::ReadRLERow(QZCIStream* stream, QZCImageData* image, long row, long width,
                               long bytesPerPixel) {
  if (stream == nullptr || image == nullptr || !image->IsLoaded()) return;
  if (row < 0 || row >= image->GetHeight() || width < 1 || bytesPerPixel < 1 || bytesPerPixel > 4) return;
  if (width > image->GetBytesPerLine() / bytesPerPixel) return;
  unsigned char* bits = image->GetBits(0, static_cast<int>(row));
  if (bits == nullptr) return;
  StreamSource source(*stream);
  RowOut out(bits, bytesPerPixel);
  DecodePackets(source, m_run, out, width, bytesPerPixel);
}

void QZCDecoderTGA::Decode(QZCIStream& stream, QZCImageData& image, QZIProgressNotification* progress) {
  if (stream.Seek(0, QZSEEK_BEGIN) == -1) Fail(QZERR_SEEK);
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

  using pxv::codec::RowOrder;
  pxv::codec::RowSink rows(image, h.topFirst ? RowOrder::kTopDown : RowOrder::kBottomUp, progress,
                           pxv::codec::RowProgress::kRowsLeft);
  pxv::codec::RunWriter writer(rows, pxv::codec::RunEdge::kWrap);
  PictureOut out(writer, h.GreyAlpha());
  MemorySource source(p, end);
  if (h.rle) {
    RunState run;
    DecodePackets(source, run, out, rows.Rows() * rows.Width(), h.bytesPerPixel);
  } else {
    for (int64_t r = 0; r < rows.Rows(); ++r) {
      int64_t got = 0;
      const unsigned char* pixels = source.Pixels(rows.Width(), h.bytesPerPixel, got);
      out.Literal(pixels, got);
      if (got < rows.Width()) break;
    }
  }
  // Rows the data no longer reaches are done as they are.
  for (int64_t r = writer.FileRow(); r < rows.Rows(); ++r) rows.Done(r);

  if (h.rightToLeft) {
    const long bpp = image.GetBytesPerPixel();
    for (int64_t r = 0; r < rows.Rows(); ++r) Mirror(rows.Row(r), rows.Width(), bpp);
  }
}
