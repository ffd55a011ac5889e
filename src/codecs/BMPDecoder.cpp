// BMP decoder: Windows (40-byte) and OS/2 (12- and 64-byte) info headers,
// with or without the file header; 1, 4, 8, 16, 24 and 32 bits; uncompressed,
// RLE8, RLE4 and bit-field pixels.
//
// Refused: other header sizes and depths, compressions other than those,
// top-down (negative height) and empty pictures, and a file header whose
// file size is not the stream's. A short file: uncompressed and bit-field
// rows must all be there (else QZERR_READ); RLE data that ends before every
// row has had its end of line fails the same way, once all rows are reached
// the picture is whole.
//
// The whole stream is read into memory once. Every size a header announces
// is checked against the bytes that are really there before the picture is
// made, and the RLE decoder looks at the end of the data before each read,
// so no file can make it read outside its data, allocate for pixels it does
// not hold, or run without end.
#include <cstring>

#include "base/QZCException.h"
#include "base/Sizes.h"
#include "codecs/BMPCodec.h"
#include "codecs/common/CodecGuard.h"
#include "codecs/common/Palette.h"
#include "codecs/common/RowSink.h"
#include "codecs/common/RunLength.h"
#include "codecs/common/Signature.h"
#include "io/QZCMemoryReader.h"

using pxv::codec::Fail;

namespace {

using pxv::codec::PaletteLayout;
using pxv::codec::RowOrder;
using pxv::codec::RowProgress;
using pxv::codec::RowSink;
using pxv::codec::RunEdge;
using pxv::codec::RunWriter;

// BITMAPFILEHEADER (14 bytes): "BM", bfSize, two reserved words, bfOffBits.
constexpr unsigned kSignature = 0x4D42;  // "BM" read as a little-endian word
// The info header's first field is its own size:
constexpr DWORD kWindowsHeader = 40;  // BITMAPINFOHEADER
constexpr DWORD kCoreHeader = 12;     // BITMAPCOREHEADER, OS/2 1.x
constexpr DWORD kOS2v2Header = 64;    // OS/2 2.x: the Windows fields, then 24 more bytes
// Colour-table entries: RGBTRIPLE (3 bytes) after a core header, RGBQUAD (4)
// otherwise; bit-field masks: three DWORDs (12 bytes) after the header.
constexpr long kTripleBytes = 3;
constexpr long kQuadBytes = 4;
constexpr long kMaskBytes = 12;

// What the headers say, as far as decoding needs it. Every size is checked.
struct Header {
  bool hasFileHeader = false;
  DWORD pixelOffset = 0;  // bfOffBits
  DWORD infoSize = 0;
  int64_t width = 0;
  int64_t height = 0;
  unsigned bits = 0;
  DWORD compression = BI_RGB;
  LONG xPelsPerMeter = 0;
  LONG yPelsPerMeter = 0;
  // Rows in the file: padded to 4 bytes, and the bytes that hold pixels.
  int64_t stride = 0;
  int64_t packed = 0;
  // The colour table: 1 << bits entries below 16 bits, of entryBytes each.
  int tableEntries = 0;
  long entryBytes = kQuadBytes;
  DWORD masks[3] = {0, 0, 0};  // red, green, blue (bit-field pixels)
  int64_t pixelStart = 0;      // offset of the pixel data in the stream
};

bool IsAccepted(unsigned bits, DWORD compression) {
  switch (bits) {
    case 1: case 24: return compression == BI_RGB;
    case 4: return compression == BI_RGB || compression == BI_RLE4;
    case 8: return compression == BI_RGB || compression == BI_RLE8;
    case 16: case 32: return compression == BI_RGB || compression == BI_BITFIELDS;
    default: return false;
  }
}

// Uncompressed and bit-field rows are fixed in size, so the file must hold
// all of them. The last row may lack its padding: only its pixels count.
void CheckRowsPresent(const Header& h, int64_t dataSize) {
  int64_t upToLastRow, end;
  if (!QZSizes::Mul(h.height - 1, h.stride, upToLastRow) || !QZSizes::Add(h.pixelStart, upToLastRow, end) ||
      !QZSizes::Add(end, h.packed, end) || h.pixelStart < 0 || end > dataSize)
    Fail(QZERR_READ);
}

// Reads the file header (when there is one), the info header and, for
// bit-field pictures, the masks; leaves the reader at the colour table.
// Allocates nothing.
Header ParseHeader(QZCMemoryReader& reader, int64_t streamSize) {
  const int64_t dataSize = reader.GetSize();
  Header h;
  if (reader.PeekWord() == kSignature) {
    h.hasFileHeader = true;
    reader.ReadWord();
    const DWORD fileSize = reader.ReadDWord();
    reader.ReadWord();
    reader.ReadWord();
    h.pixelOffset = reader.ReadDWord();
    if (streamSize != static_cast<int64_t>(fileSize)) Fail(QZERR_SIZE_MISMATCH);
  }

  h.infoSize = reader.PeekDWord();
  if (h.infoSize == kWindowsHeader || h.infoSize == kOS2v2Header) {
    reader.ReadDWord();
    h.width = static_cast<int32_t>(reader.ReadDWord());
    h.height = static_cast<int32_t>(reader.ReadDWord());
    reader.ReadWord();  // planes
    h.bits = reader.ReadWord();
    h.compression = reader.ReadDWord();
    reader.ReadDWord();  // biSizeImage
    h.xPelsPerMeter = static_cast<int32_t>(reader.ReadDWord());
    h.yPelsPerMeter = static_cast<int32_t>(reader.ReadDWord());
    reader.ReadDWord();  // biClrUsed: the table always has 1 << bits entries
    reader.ReadDWord();  // biClrImportant
    if (h.infoSize == kOS2v2Header) reader.Seek(kOS2v2Header - kWindowsHeader, QZSEEK_CURRENT);
  } else if (h.infoSize == kCoreHeader) {
    reader.ReadDWord();
    h.width = reader.ReadWord();
    h.height = reader.ReadWord();
    reader.ReadWord();  // planes
    h.bits = reader.ReadWord();
  } else {
    Fail(QZERR_UNSUPPORTED);
  }
  // A header cut off by the end of the file holds no picture.
  if (reader.IsPastEnd()) Fail(QZERR_READ);
  if (!IsAccepted(h.bits, h.compression)) Fail(QZERR_UNSUPPORTED);

  // Top-down files (negative height) are not read; neither are pictures
  // without pixels, or with a negative width.
  if (h.width < 1 || h.height < 1) Fail(QZERR_CREATE);
  if (!QZSizes::PaddedRow(h.width, h.bits, h.stride) || !QZSizes::PackedRow(h.width, h.bits, h.packed))
    Fail(QZERR_CREATE);

  h.tableEntries = h.bits <= 8 ? 1 << h.bits : 0;
  h.entryBytes = h.infoSize == kCoreHeader ? kTripleBytes : kQuadBytes;
  const long maskBytes = h.compression == BI_BITFIELDS ? kMaskBytes : 0;
  const int64_t afterTable = reader.GetPosition() + h.tableEntries * h.entryBytes + maskBytes;
  h.pixelStart = h.hasFileHeader ? int64_t{h.pixelOffset} : afterTable;
  if (h.compression == BI_RGB || h.compression == BI_BITFIELDS) CheckRowsPresent(h, dataSize);

  // Bit-field pictures (16 and 32 bits) have no table: the masks follow
  // the header.
  if (h.compression == BI_BITFIELDS) {
    for (DWORD& m : h.masks) m = reader.ReadDWord();
  }
  return h;
}

// Colour table: entries beyond the end of the data read as black (a short
// table is common when the pixels are found through bfOffBits).
void ReadColorTable(QZCMemoryReader& reader, const Header& h, QZCImageData& image) {
  if (h.tableEntries == 0) return;
  unsigned char bytes[256 * kQuadBytes] = {};
  const long wanted = h.tableEntries * h.entryBytes;
  const long there = reader.GetRemaining();
  if (there > 0) std::memcpy(bytes, reader.GetPointer(), static_cast<size_t>(there < wanted ? there : wanted));
  pxv::codec::ReadPalette(bytes, static_cast<size_t>(wanted),
                          h.entryBytes == kTripleBytes ? PaletteLayout::kBGR : PaletteLayout::kBGRX,
                          h.tableEntries, image.GetColorTable(), h.tableEntries);
}

// ---------------------------------------------------------------------------
// Uncompressed pixels. The file rows have the bitmap's own packing and
// padding, so each row is copied as it stands; the bits after the last
// pixel of a 1- or 4-bit row stay zero, as they would pixel by pixel.
void DecodeRGB(const unsigned char* data, const Header& h, RowSink& rows) {
  const int64_t stride = h.stride, packed = h.packed;
  const unsigned tailBits = static_cast<unsigned>((h.width * h.bits) % 8);
  const unsigned char tailMask = static_cast<unsigned char>(0xFF00u >> tailBits);
  const unsigned char* src = data;
  for (int64_t r = 0; r < h.height; ++r, src += stride) {
    unsigned char* dst = rows.Row(r);
    std::memcpy(dst, src, static_cast<size_t>(packed));
    if (tailBits != 0) dst[packed - 1] &= tailMask;
    rows.Done(r);
  }
}

// ---------------------------------------------------------------------------
// Bit-field pixels.

// One channel's mask: each value is brought to 8 bits by its top bits, or
// shifted up without filling the low bits when the mask is narrower.
class Channel {
 public:
  explicit Channel(DWORD mask) : m_mask(mask), m_shift(0), m_bits(0) {
    if (mask == 0) return;
    while (((mask >> m_shift) & 1u) == 0) ++m_shift;
    for (DWORD m = mask; m != 0; m &= m - 1) ++m_bits;
  }
  unsigned Value(DWORD pixel) const {
    if (m_mask == 0) return 0;
    const DWORD v = (pixel & m_mask) >> m_shift;
    // Masks of more than 8 bits (10-bit green, 0xFFFF) would need a
    // negative shift: take their top 8 bits instead.
    return (m_bits > 8 ? v >> (m_bits - 8) : v << (8 - m_bits)) & 0xFFu;
  }

 private:
  DWORD m_mask;
  unsigned m_shift;
  unsigned m_bits;
};

void DecodeBitfields(const unsigned char* data, const Header& h, RowSink& rows) {
  const Channel red(h.masks[0]), green(h.masks[1]), blue(h.masks[2]);
  const int64_t stride = h.stride;
  const unsigned char* src = data;
  for (int64_t r = 0; r < h.height; ++r, src += stride) {
    unsigned char* dst = rows.Row(r);
    const unsigned char* s = src;
    if (h.bits == 16) {
      for (int64_t x = 0; x < h.width; ++x, s += 2, dst += 2) {
        const DWORD w = s[0] | (DWORD{s[1]} << 8);
        // Into the picture's 5-5-5 layout, as a colour value is stored.
        const unsigned v = ((red.Value(w) >> 3) << 10) | ((green.Value(w) >> 3) << 5) | (blue.Value(w) >> 3);
        dst[0] = static_cast<unsigned char>(v & 0xFF);
        dst[1] = static_cast<unsigned char>(v >> 8);
      }
    } else {
      // The masks name the colour channels only: the fourth byte is no
      // alpha and stays 0.
      for (int64_t x = 0; x < h.width; ++x, s += 4, dst += 4) {
        const DWORD p = s[0] | (DWORD{s[1]} << 8) | (DWORD{s[2]} << 16) | (DWORD{s[3]} << 24);
        dst[0] = static_cast<unsigned char>(blue.Value(p));
        dst[1] = static_cast<unsigned char>(green.Value(p));
        dst[2] = static_cast<unsigned char>(red.Value(p));
        dst[3] = 0;
      }
    }
    rows.Done(r);
  }
}

// ---------------------------------------------------------------------------
// RLE8 and RLE4, through the shared run writer: pixels at or beyond the
// width are dropped (writers often run over an odd row's padding nibble),
// and a pixel inside the width of a row outside the picture fails the load.
void DecodeRLE(const unsigned char* p, const unsigned char* end, unsigned bits, RowSink& rows) {
  RunWriter out(rows, RunEdge::kDrop);
  // Every packet consumes at least two bytes and every read is checked
  // against the end, so the loop ends with the data at the latest.
  for (;;) {
    if (end - p < 2) break;
    const unsigned count = p[0], code = p[1];
    p += 2;
    if (count > 0) {
      // RLE4: the high nibble for the run's even pixels, the low one for
      // its odd pixels, whatever columns they fall on.
      if (bits == 8)
        out.RunIndex(count, code, code);
      else
        out.RunIndex(count, code >> 4, code & 0x0F);
      continue;
    }
    if (code == 0) {
      // Ends of lines after the top row (some writers add them) report
      // nothing: progress stays within 100.
      out.EndOfLine();
    } else if (code == 1) {
      return;
    } else if (code == 2) {
      if (end - p < 2) break;
      out.Delta(p[0], p[1]);
      p += 2;
    } else {
      // An absolute run: code indices, one per byte for RLE8, high nibble
      // first for RLE4, padded to an even number of bytes.
      const long bytes = bits == 8 ? code : (code + 1) / 2;
      if (end - p < bytes) break;
      out.Literal(p, code);
      p += bytes;
      if ((bytes & 1) != 0 && p < end) ++p;
    }
  }
  // The data ended without an end of bitmap. Once every row has had its
  // end of line the picture is complete; before that, it is cut short.
  if (!out.Complete()) Fail(QZERR_READ);
}

}  // namespace

// ---------------------------------------------------------------------------

QZCDecoderBMP::~QZCDecoderBMP() {}
const char* QZCDecoderBMP::GetName() { return "BMP"; }
const char* QZCDecoderBMP::GetDescription() { return "Windows or OS/2 Bitmap"; }
const char* QZCDecoderBMP::GetExtension() { return "bmp"; }

LONG QZCDecoderBMP::GetFileType(QZCIStream* stream) {
  // A one-byte stream leaves the second byte as zero, never unread memory.
  unsigned char head[2];
  if (pxv::codec::ReadSignature(stream, head, 2) < 1) return -1;
  // A bare info header (no file header) is known by its size's low byte.
  // This weak test also takes other data that starts with 12 or 40 (a
  // Targa file with an identification field of that length, for one); the
  // detection matrix test lists which corpus files it claims.
  if (head[0] == kWindowsHeader || head[0] == kCoreHeader) return QZFT_BMP;
  if (head[0] == 'B' && head[1] == 'M') return QZFT_BMP;
  return -1;
}

bool QZCDecoderBMP::Load(QZCIStream* stream, QZCImageData* image, QZIProgressNotification* progress,
                         QZCDecoderOptions* /*options*/) {
  return pxv::codec::GuardedLoad(stream, image, [&] { Decode(*stream, *image, progress); });
}

void QZCDecoderBMP::Decode(QZCIStream& stream, QZCImageData& image, QZIProgressNotification* progress) {
  QZCMemoryReader reader;
  if (!reader.Load(&stream)) Fail(QZERR_INPUT_BUFFER);
  reader.SetByteOrder(QZBO_LITTLE_ENDIAN);
  const Header h = ParseHeader(reader, static_cast<int64_t>(stream.GetSize()));

  if (!image.Create(static_cast<int>(h.width), static_cast<int>(h.height), static_cast<int>(h.bits)))
    Fail(QZERR_CREATE);
  BITMAPINFOHEADER* info = image.GetBitmapInfoHeader();
  info->biXPelsPerMeter = h.xPelsPerMeter;
  info->biYPelsPerMeter = h.yPelsPerMeter;
  ReadColorTable(reader, h, image);

  const unsigned char* data = reader.GetBuffer();
  switch (h.compression) {
    case BI_RGB: {
      RowSink rows(image, RowOrder::kBottomUp, progress);
      DecodeRGB(data + h.pixelStart, h, rows);
      break;
    }
    case BI_BITFIELDS: {
      RowSink rows(image, RowOrder::kBottomUp, progress, RowProgress::kFromBottom);
      DecodeBitfields(data + h.pixelStart, h, rows);
      break;
    }
    default: {
      // RLE data starting beyond the end is simply data that ends at once.
      RowSink rows(image, RowOrder::kBottomUp, progress, RowProgress::kFromBottom);
      const unsigned char* end = reader.GetEnd();
      const unsigned char* p = h.pixelStart < reader.GetSize() ? data + h.pixelStart : end;
      DecodeRLE(p, end, h.bits, rows);
      break;
    }
  }
}
