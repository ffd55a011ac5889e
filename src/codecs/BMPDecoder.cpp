// BMP decoder: Windows (40-byte) and OS/2 (12- and 64-byte) info headers,
// with or without the file header; 1, 4, 8, 16, 24 and 32 bits; uncompressed,
// RLE8, RLE4 and bit-field pixels.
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
#include "io/QZCMemoryReader.h"
#include "io/QZProgress.h"

namespace {

constexpr unsigned kSignature = 0x4D42;  // "BM" read as a little-endian word
constexpr DWORD kWindowsHeader = 40;
constexpr DWORD kCoreHeader = 12;  // OS/2 1.x
constexpr DWORD kOS2v2Header = 64;

[[noreturn]] void Fail(LONG code) { throw QZCException(code, "", -1); }

// What the headers say, as far as decoding needs it.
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

// The row of the picture that holds file row y; a row outside the picture
// has no address.
unsigned char* Row(QZCImageData& image, int64_t y) {
  unsigned char* row = (y >= 0 && y < image.GetHeight()) ? image.GetBits(0, static_cast<int>(y)) : nullptr;
  if (row == nullptr) Fail(QZERR_NO_ROW);
  return row;
}

// Uncompressed and bit-field rows are fixed in size, so the file must hold
// all of them. The last row may lack its padding: only its pixels count.
void CheckRowsPresent(const Header& h, int64_t start, int64_t dataSize) {
  int64_t upToLastRow, end;
  if (!QZSizes::Mul(h.height - 1, h.stride, upToLastRow) || !QZSizes::Add(start, upToLastRow, end) ||
      !QZSizes::Add(end, h.packed, end) || start < 0 || end > dataSize)
    Fail(QZERR_READ);
}

// ---------------------------------------------------------------------------
// Uncompressed pixels. The file rows have the bitmap's own packing and
// padding, so each row is copied as it stands; the bits after the last
// pixel of a 1- or 4-bit row stay zero, as they would pixel by pixel.
void DecodeRGB(const unsigned char* data, const Header& h, QZCImageData& image,
               QZIProgressNotification* progress) {
  const int64_t stride = h.stride, packed = h.packed;
  const unsigned tailBits = static_cast<unsigned>((h.width * h.bits) % 8);
  const unsigned char tailMask = static_cast<unsigned char>(0xFF00u >> tailBits);
  const unsigned char* src = data;
  for (int64_t r = 0; r < h.height; ++r, src += stride) {
    unsigned char* dst = Row(image, h.height - 1 - r);
    std::memcpy(dst, src, static_cast<size_t>(packed));
    if (tailBits != 0) dst[packed - 1] &= tailMask;
    QZReportRowProgress(progress, static_cast<long>(r), static_cast<long>(h.height));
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

void DecodeBitfields(const unsigned char* data, const Header& h, const DWORD masks[3],
                     QZCImageData& image, QZIProgressNotification* progress) {
  const Channel red(masks[0]), green(masks[1]), blue(masks[2]);
  const int64_t stride = h.stride;
  const unsigned char* src = data;
  for (int64_t y = h.height - 1; y >= 0; --y, src += stride) {
    unsigned char* dst = Row(image, y);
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
    QZReportRowProgressFromBottom(progress, static_cast<long>(y), static_cast<long>(h.height));
  }
}

// ---------------------------------------------------------------------------
// RLE8 and RLE4. Positions are 64-bit, so no run of packets can wrap them;
// pixels at or beyond the width are dropped (writers often run over an odd
// row's padding nibble), and a pixel inside the width of a row outside the
// picture fails the load.
class RleWriter {
 public:
  RleWriter(QZCImageData& image, unsigned bits)
      : m_image(image), m_bits(bits), m_width(image.GetWidth()), m_x(0), m_y(image.GetHeight() - 1) {}

  int64_t Y() const { return m_y; }

  // Pixels x .. x+count-1 of the current row that lie inside the width.
  int64_t Visible(int64_t count) const {
    if (m_x >= m_width) return 0;
    return count < m_width - m_x ? count : m_width - m_x;
  }

  // A run of count pixels: value for RLE8; for RLE4 the high nibble for the
  // run's even pixels and the low one for its odd pixels, whatever columns
  // they fall on.
  void Run(unsigned count, unsigned value) {
    const int64_t n = Visible(count);
    if (n > 0) {
      unsigned char* row = Row(m_image, m_y);
      if (m_bits == 8) {
        std::memset(row + m_x, static_cast<int>(value), static_cast<size_t>(n));
      } else {
        for (int64_t i = 0; i < n; ++i) SetNibble(row, m_x + i, (i & 1) ? value & 0x0F : value >> 4);
      }
    }
    m_x += count;
  }

  // An absolute run: count indices, one per byte for RLE8, high nibble first
  // for RLE4.
  void Literal(const unsigned char* bytes, unsigned count) {
    const int64_t n = Visible(count);
    if (n > 0) {
      unsigned char* row = Row(m_image, m_y);
      if (m_bits == 8) {
        std::memcpy(row + m_x, bytes, static_cast<size_t>(n));
      } else {
        for (int64_t i = 0; i < n; ++i) {
          const unsigned b = bytes[i >> 1];
          SetNibble(row, m_x + i, (i & 1) ? b & 0x0F : b >> 4);
        }
      }
    }
    m_x += count;
  }

  void EndOfLine() {
    m_x = 0;
    --m_y;
  }
  void Delta(unsigned dx, unsigned dy) {
    m_x += dx;
    m_y -= dy;
  }

 private:
  static void SetNibble(unsigned char* row, int64_t x, unsigned nibble) {
    unsigned char& b = row[x >> 1];
    b = (x & 1) ? static_cast<unsigned char>((b & 0xF0) | nibble)
                : static_cast<unsigned char>((b & 0x0F) | (nibble << 4));
  }

  QZCImageData& m_image;
  unsigned m_bits;
  int64_t m_width;
  int64_t m_x;
  int64_t m_y;
};

void DecodeRLE(const unsigned char* p, const unsigned char* end, unsigned bits, QZCImageData& image,
               QZIProgressNotification* progress) {
  const long height = image.GetHeight();
  RleWriter out(image, bits);
  // Every packet consumes at least two bytes and every read is checked
  // against the end, so the loop ends with the data at the latest.
  for (;;) {
    if (end - p < 2) break;
    const unsigned count = p[0], code = p[1];
    p += 2;
    if (count > 0) {
      out.Run(count, code);
      continue;
    }
    if (code == 0) {
      // Ends of lines after the top row (some writers add them) report
      // nothing: progress stays within 100.
      if (out.Y() >= 0) QZReportRowProgressFromBottom(progress, static_cast<long>(out.Y()), height);
      out.EndOfLine();
    } else if (code == 1) {
      return;
    } else if (code == 2) {
      if (end - p < 2) break;
      out.Delta(p[0], p[1]);
      p += 2;
    } else {
      const long bytes = bits == 8 ? code : (code + 1) / 2;
      if (end - p < bytes) break;
      out.Literal(p, code);
      p += bytes;
      // Absolute runs are padded to an even number of bytes.
      if ((bytes & 1) != 0 && p < end) ++p;
    }
  }
  // The data ended without an end of bitmap. Once every row has had its
  // end of line the picture is complete; before that, it is cut short.
  if (out.Y() >= 0) Fail(QZERR_READ);
}

}  // namespace

// ---------------------------------------------------------------------------

QZCDecoderBMP::~QZCDecoderBMP() {}
const char* QZCDecoderBMP::GetName() { return "BMP"; }
const char* QZCDecoderBMP::GetDescription() { return "Windows or OS/2 Bitmap"; }
const char* QZCDecoderBMP::GetExtension() { return "bmp"; }

LONG QZCDecoderBMP::GetFileType(QZCIStream* stream) {
  if (stream == nullptr) return -1;
  try {
    if (stream->Seek(0, QZSEEK_BEGIN) == -1) Fail(QZERR_SEEK);
    // A one-byte stream leaves the second byte as zero, never unread memory.
    unsigned char head[2] = {0, 0};
    if (stream->Read(head, 2) < 1) Fail(QZERR_READ);
    // A bare info header (no file header) is known by its size's low byte.
    if (head[0] == kWindowsHeader || head[0] == kCoreHeader) return QZFT_BMP;
    if (head[0] == 'B' && head[1] == 'M') return QZFT_BMP;
    return -1;
  } catch (const QZCException& e) {
    e.Report();
    return -1;
  }
}

bool QZCDecoderBMP::Load(QZCIStream* stream, QZCImageData* image, QZIProgressNotification* progress,
                         QZCDecoderOptions* /*options*/) {
  if (stream == nullptr || image == nullptr) return false;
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

void QZCDecoderBMP::Decode(QZCIStream& stream, QZCImageData& image, QZIProgressNotification* progress) {
  QZCMemoryReader reader;
  if (!reader.Load(&stream)) Fail(QZERR_INPUT_BUFFER);
  reader.SetByteOrder(QZBO_LITTLE_ENDIAN);
  const int64_t dataSize = reader.GetSize();

  // File header.
  Header h;
  if (reader.PeekWord() == kSignature) {
    h.hasFileHeader = true;
    reader.ReadWord();
    const DWORD fileSize = reader.ReadDWord();
    reader.ReadWord();
    reader.ReadWord();
    h.pixelOffset = reader.ReadDWord();
    if (static_cast<int64_t>(stream.GetSize()) != static_cast<int64_t>(fileSize))
      Fail(QZERR_SIZE_MISMATCH);
  }

  // Info header.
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

  const int tableEntries = h.bits <= 8 ? 1 << h.bits : 0;
  const long entryBytes = h.infoSize == kCoreHeader ? 3 : 4;
  const long maskBytes = h.compression == BI_BITFIELDS ? 12 : 0;
  const int64_t afterTable = reader.GetPosition() + tableEntries * entryBytes + maskBytes;
  const int64_t pixelStart = h.hasFileHeader ? int64_t{h.pixelOffset} : afterTable;
  if (h.compression == BI_RGB || h.compression == BI_BITFIELDS) CheckRowsPresent(h, pixelStart, dataSize);

  if (!image.Create(static_cast<int>(h.width), static_cast<int>(h.height), static_cast<int>(h.bits)))
    Fail(QZERR_CREATE);
  BITMAPINFOHEADER* info = image.GetBitmapInfoHeader();
  info->biXPelsPerMeter = h.xPelsPerMeter;
  info->biYPelsPerMeter = h.yPelsPerMeter;

  // Colour table: entries beyond the end of the data read as black (a
  // short table is common when the pixels are found through bfOffBits).
  if (tableEntries > 0) {
    RGBQUAD* table = image.GetColorTable();
    for (int i = 0; i < tableEntries; ++i) {
      table[i].rgbBlue = static_cast<BYTE>(reader.ReadByte());
      table[i].rgbGreen = static_cast<BYTE>(reader.ReadByte());
      table[i].rgbRed = static_cast<BYTE>(reader.ReadByte());
      if (entryBytes == 4) reader.ReadByte();
    }
  }
  DWORD masks[3] = {0, 0, 0};
  if (h.compression == BI_BITFIELDS) {
    for (DWORD& m : masks) m = reader.ReadDWord();
  }

  const unsigned char* data = reader.GetBuffer();
  switch (h.compression) {
    case BI_RGB: DecodeRGB(data + pixelStart, h, image, progress); break;
    case BI_BITFIELDS: DecodeBitfields(data + pixelStart, h, masks, image, progress); break;
    default: {
      // RLE data starting beyond the end is simply data that ends at once.
      const unsigned char* end = reader.GetEnd();
      const unsigned char* p = pixelStart < dataSize ? data + pixelStart : end;
      DecodeRLE(p, end, h.bits, image, progress);
      break;
    }
  }
}
