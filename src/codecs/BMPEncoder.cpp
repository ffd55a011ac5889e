// BMP encoder: a file header, a 40-byte Windows info header, the colour
// table and bottom-up rows; 4- and 8-bit pictures compressed as RLE4 and
// RLE8 unless the options turn it off.
#include <cstdlib>
#include <cstring>
#include <memory>

#include "base/QZCException.h"
#include "codecs/BMPCodec.h"
#include "codecs/common/CodecGuard.h"
#include "io/QZProgress.h"

using pxv::codec::Fail;

namespace {

// BITMAPFILEHEADER (14 bytes) and BITMAPINFOHEADER (40 bytes).
constexpr DWORD kFileHeaderBytes = 14;
constexpr DWORD kInfoHeaderBytes = 40;
constexpr DWORD kHeadersBytes = kFileHeaderBytes + kInfoHeaderBytes;
constexpr long kSizeImageOffset = 34;  // biSizeImage, from the start of the file
constexpr long kFileSizeOffset = 2;    // bfSize

void Put16(unsigned char* p, unsigned v) {
  p[0] = static_cast<unsigned char>(v & 0xFF);
  p[1] = static_cast<unsigned char>((v >> 8) & 0xFF);
}
void Put32(unsigned char* p, DWORD v) {
  Put16(p, v & 0xFFFF);
  Put16(p + 2, v >> 16);
}

// A write that the stream does not take whole fails the save: a file that
// lacks bytes is no picture.
void Write(QZCOStream& stream, const void* data, long count) {
  if (count > 0 && stream.Write(data, count) != count) Fail(QZERR_SAVE);
}

void Write32At(QZCOStream& stream, long offset, DWORD value) {
  if (stream.Seek(offset, QZSEEK_BEGIN) == -1) Fail(QZERR_SEEK);
  unsigned char bytes[4];
  Put32(bytes, value);
  Write(stream, bytes, 4);
}

struct FreeDeleter {
  void operator()(unsigned char* p) const { std::free(p); }
};

// One row as RLE packets, into out (at least 2 * rowBytes bytes); runs has
// room for one entry per byte of the row. Answers the bytes produced.
//
// Runs of 3 or more equal bytes become encoded packets; shorter runs are
// gathered into absolute packets, except that 1 or 2 bytes alone go as
// one-byte encoded packets (an absolute packet needs 3). Counts are pixels,
// so for RLE4 a packet never claims the padding nibble of an odd width.
long EncodeRLERow(const unsigned char* row, long width, int bits, unsigned char* runs, unsigned char* out) {
  const long perByte = 8 / bits;               // pixels per byte
  const long rowBytes = (width * bits + 7) / 8;
  const long maxBytes = 255 / perByte;         // bytes per packet: 255, or 127 for RLE4
  // Pixels of a packet covering bytes [first, first + n).
  auto Count = [&](long first, long n) {
    long count = n * perByte;
    if ((first + n) * perByte > width) --count;
    return static_cast<unsigned char>(count);
  };

  for (long i = 0; i < rowBytes;) {
    long n = 1;
    while (i + n < rowBytes && n < maxBytes && row[i + n] == row[i]) ++n;
    runs[i] = static_cast<unsigned char>(n);
    i += n;
  }

  long o = 0;
  for (long i = 0; i < rowBytes;) {
    if (runs[i] >= 3) {
      out[o++] = Count(i, runs[i]);
      out[o++] = row[i];
      i += runs[i];
      continue;
    }
    long n = 0;
    while (i + n < rowBytes && n < maxBytes && runs[i + n] < 3) n += runs[i + n];
    // A two-byte run that crossed the packet limit waits for the next one.
    if (n > maxBytes) n -= 2;
    if (n >= 3) {
      out[o++] = 0;
      out[o++] = Count(i, n);
      std::memcpy(out + o, row + i, static_cast<size_t>(n));
      o += n;
      if (n & 1) out[o++] = 0;
    } else {
      for (long j = i; j < i + n; ++j) {
        out[o++] = Count(j, 1);
        out[o++] = row[j];
      }
    }
    i += n;
  }
  return o;
}

// The picture's rows, bottom-up: they already have the file's packing and
// padding.
void WriteRows(QZCOStream& stream, QZCImageData& image, QZIProgressNotification* progress) {
  const long height = image.GetHeight();
  const long stride = image.GetBytesPerLine();
  for (long y = height - 1; y >= 0; --y) {
    Write(stream, image.GetBits() + static_cast<int64_t>(y) * stride, stride);
    QZReportRowProgressFromBottom(progress, y, height);
  }
}

// RLE rows, bottom-up, then the real sizes into the headers: the sizes
// written first were those of uncompressed rows.
void WriteRLERows(QZCOStream& stream, QZCImageData& image, QZIProgressNotification* progress, DWORD tableBytes) {
  const long width = image.GetWidth();
  const long height = image.GetHeight();
  const int bits = image.GetBitsPerPixel();
  // RLE: a run table of one entry per byte of a row, and room for one
  // encoded row (at most two bytes per pixel byte) and its row end.
  const long rowBytes = (width * bits + 7) / 8;
  std::unique_ptr<unsigned char, FreeDeleter> work(
      static_cast<unsigned char*>(std::malloc(static_cast<size_t>(rowBytes) * 3 + 4)));
  if (!work) Fail(QZERR_NO_MEMORY);
  unsigned char* runs = work.get();
  unsigned char* packets = runs + rowBytes;
  uint64_t written = 0;  // pixel-data bytes, row ends included
  for (long y = height - 1; y >= 0; --y) {
    const unsigned char* row = image.GetBits(0, static_cast<int>(y));
    if (row == nullptr) Fail(QZERR_NO_ROW);
    long n = EncodeRLERow(row, width, bits, runs, packets);
    // Each row ends with an end of line; the last one with the end of bitmap.
    packets[n++] = 0;
    packets[n++] = y == 0 ? 1 : 0;
    Write(stream, packets, n);
    written += static_cast<uint64_t>(n);
    QZReportRowProgressFromBottom(progress, y, height);
  }
  // The sizes written first were those of uncompressed rows; a file whose
  // size does not fit its 32-bit field cannot be described at all.
  if (written > 0xFFFFFFFFull - kHeadersBytes - tableBytes) Fail(QZERR_SAVE);
  Write32At(stream, kSizeImageOffset, static_cast<DWORD>(written));
  Write32At(stream, kFileSizeOffset, static_cast<DWORD>(kHeadersBytes + tableBytes + written));
}

}  // namespace

QZCEncoderBMP::~QZCEncoderBMP() {}
const char* QZCEncoderBMP::GetName() { return "BMP"; }
const char* QZCEncoderBMP::GetDescription() { return "Windows or OS/2 Bitmap"; }
const char* QZCEncoderBMP::GetExtension() { return "bmp"; }

bool QZCEncoderBMP::WantsRLE(QZCEncoderOptions* options) {
  bool rle = true;
  if (options != nullptr && options->GetOption(QZOPT_ENC_BMP_RLE, rle)) return rle;
  return true;
}

bool QZCEncoderBMP::Save(QZCOStream* stream, QZCImageData* image, QZIProgressNotification* progress,
                         QZCEncoderOptions* options) {
  if (stream == nullptr || image == nullptr) return false;
  return pxv::codec::GuardedSave([&] { Encode(*stream, *image, progress, WantsRLE(options)); });
}

void QZCEncoderBMP::Encode(QZCOStream& stream, QZCImageData& image, QZIProgressNotification* progress,
                           bool rle) {
  // An empty picture has no rows to give.
  if (!image.IsLoaded()) Fail(QZERR_NO_ROW);
  const int bits = image.GetBitsPerPixel();
  // Other depths have no BMP layout: their file would be unreadable.
  if (bits != 1 && bits != 4 && bits != 8 && bits != 16 && bits != 24 && bits != 32)
    Fail(QZERR_UNSUPPORTED);
  const long width = image.GetWidth();
  const long height = image.GetHeight();
  // The whole table is written: the header states the depth's full count,
  // and readers (ours among them) take that many entries before the pixels.
  // A picture using fewer colours still has the rest of its table in memory.
  const int tableEntries = bits <= 8 ? QZCImageData::GetNumColorEntries(bits) : 0;
  const DWORD tableBytes = static_cast<DWORD>(QZCImageData::GetColorTableSize(tableEntries));
  const DWORD imageBytes = static_cast<DWORD>(image.GetImageSize());
  DWORD compression = BI_RGB;
  if (rle && bits == 4) compression = BI_RLE4;
  if (rle && bits == 8) compression = BI_RLE8;
  const BITMAPINFOHEADER* source = image.GetBitmapInfoHeader();

  unsigned char header[kHeadersBytes] = {};
  header[0] = 'B';
  header[1] = 'M';
  Put32(header + 2, kHeadersBytes + tableBytes + imageBytes);
  Put32(header + 10, kHeadersBytes + tableBytes);
  unsigned char* info = header + kFileHeaderBytes;
  Put32(info + 0, kInfoHeaderBytes);
  Put32(info + 4, static_cast<DWORD>(width));
  Put32(info + 8, static_cast<DWORD>(height));  // positive: bottom-up rows
  Put16(info + 12, 1);
  Put16(info + 14, static_cast<unsigned>(bits));
  Put32(info + 16, compression);
  Put32(info + 20, imageBytes);
  Put32(info + 24, static_cast<DWORD>(source->biXPelsPerMeter));
  Put32(info + 28, static_cast<DWORD>(source->biYPelsPerMeter));
  Put32(info + 32, static_cast<DWORD>(QZCImageData::GetNumColorEntries(bits)));
  Write(stream, header, sizeof header);
  if (bits <= 8) Write(stream, image.GetColorTable(), static_cast<long>(tableBytes));

  if (compression == BI_RGB)
    WriteRows(stream, image, progress);
  else
    WriteRLERows(stream, image, progress, tableBytes);
}
