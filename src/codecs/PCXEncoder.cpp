// PCX encoder: version 5 files, run-length encoded, 8 bits per plane. A
// picture of a depth the format does not hold is brought to one on a copy
// (1- and 4-bit pictures reduced to 256 colours, 16-bit ones widened to 24
// bits), so the caller's picture never changes.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "base/QZCException.h"
#include "codecs/PCXCodec.h"
#include "codecs/common/CodecGuard.h"
#include "io/QZProgress.h"

using pxv::codec::Fail;

namespace {

constexpr long kHeaderBytes = 128;
constexpr unsigned kMaxRun = 63;
constexpr unsigned char kRunFlags = 0xC0;
constexpr unsigned char kPaletteMarker = 0x0C;
// The header's 16-bit fields are read back signed: xmax and ymax up to
// 32767, and bytes per line (the width made even) too.
constexpr long kMaxWidth = 32766;
constexpr long kMaxHeight = 32768;

void Put16(unsigned char* p, long v) {
  p[0] = static_cast<unsigned char>(v & 0xFF);
  p[1] = static_cast<unsigned char>((v >> 8) & 0xFF);
}

// Dots per inch for the header: the integer part, 0 where it does not fit
// the signed 16-bit field.
long Dpi(double value) {
  if (!(value > -32769.0 && value < 32768.0)) return 0;
  return static_cast<long>(value);
}

void Write(QZCOStream& stream, const void* data, long count) {
  if (stream.Write(data, count) != count) Fail(QZERR_FORMAT);
}

// One plane line of run-length bytes into out (room for 2 * bytesPerLine);
// answers the bytes produced. A byte alone is written as itself below 0xC0
// and as C1 and itself above; both are stored without a branch, and eight
// bytes of which none equals the next are taken at once, which matters for
// photographs, where such bytes are the rule and 0xC0 and above come at
// random.
long EncodePlaneLine(const unsigned char* line, long bytesPerLine, unsigned char* out) {
  constexpr uint64_t kOnes = 0x0101010101010101ull, kHighs = 0x8080808080808080ull;
  long o = 0;
  auto Single = [&](unsigned char v) {
    const long counted = v >= kRunFlags ? 1 : 0;
    out[o] = kRunFlags + 1;
    out[o + counted] = v;
    o += 1 + counted;
  };
  for (long i = 0; i < bytesPerLine;) {
    if (i + 9 <= bytesPerLine) {
      uint64_t a, b;
      std::memcpy(&a, line + i, 8);
      std::memcpy(&b, line + i + 1, 8);
      const uint64_t x = a ^ b;  // a zero byte: a byte equal to the next
      if (((x - kOnes) & ~x & kHighs) == 0) {
        for (long k = 0; k < 8; ++k) Single(line[i + k]);
        i += 8;
        continue;
      }
    }
    const unsigned char v = line[i];
    long n = 1;
    while (i + n < bytesPerLine && n < static_cast<long>(kMaxRun) && line[i + n] == v) ++n;
    if (n == 1) {
      Single(v);
    } else {
      out[o++] = static_cast<unsigned char>(kRunFlags + n);
      out[o++] = v;
    }
    i += n;
  }
  return o;
}

// Where plane p starts in a pixel: red first for blue, green, red, alpha
// pixels; with one or two planes every plane starts at the pixel's first byte.
long PlaneOffset(long planes, long p) {
  static const long kTrueColour[4] = {2, 1, 0, 3};
  return planes <= 2 ? 0 : kTrueColour[p];
}

}  // namespace

QZCEncoderPCX::~QZCEncoderPCX() {}
const char* QZCEncoderPCX::GetName() { return "PCX"; }
const char* QZCEncoderPCX::GetDescription() { return "Zsoft Paintbrush"; }
const char* QZCEncoderPCX::GetExtension() { return "pcx"; }

namespace {

// WriteLine's work with room of the caller's: `work` holds 3 *
// bytesPerLine bytes (the plane line and its encoding).
bool WritePlaneLines(const BYTE* row, long planes, long bytesPerLine, QZCOStream& stream, unsigned char* work) {
  unsigned char* line = work;
  unsigned char* out = work + bytesPerLine;
  for (long p = 0; p < planes; ++p) {
    const unsigned char* plane = row + PlaneOffset(planes, p);
    for (long x = 0; x < bytesPerLine; ++x) line[x] = plane[x * planes];
    const long n = EncodePlaneLine(line, bytesPerLine, out);
    if (stream.Write(out, n) != n) return false;
  }
  return true;
}

}  // namespace

bool QZCEncoderPCX::WriteLine(const BYTE* row, long planes, long bytesPerLine, QZCOStream* stream) {
  if (row == nullptr || stream == nullptr || planes < 1 || planes > 4 || bytesPerLine < 1) return false;
  std::unique_ptr<unsigned char[]> work(new (std::nothrow) unsigned char[static_cast<size_t>(bytesPerLine) * 3]);
  return work && WritePlaneLines(row, planes, bytesPerLine, *stream, work.get());
}

bool QZCEncoderPCX::Save(QZCOStream* stream, QZCImageData* image, QZIProgressNotification* progress,
                         QZCEncoderOptions* /*options*/) {
  if (stream == nullptr || image == nullptr) return false;
  return pxv::codec::GuardedSave([&] { Encode(*stream, *image, progress); });
}

void QZCEncoderPCX::Encode(QZCOStream& stream, QZCImageData& image, QZIProgressNotification* progress) {
  // Depths the format has no layout for are brought to one on a copy; the
  // others are written from the caller's picture, which is only read.
  if (!image.IsLoaded()) Fail(QZERR_FORMAT);
  QZCImageData copy;
  QZCImageData* source = &image;
  switch (image.GetBitsPerPixel()) {
    case 1:
    case 4:
      copy = image;
      if (!copy.IsLoaded() || !copy.Quantize(8)) Fail(QZERR_FORMAT);
      source = &copy;
      break;
    case 16:
      copy = image;
      if (!copy.IsLoaded() || !copy.ConvertTo24BPP()) Fail(QZERR_FORMAT);
      source = &copy;
      break;
    case 8:
    case 24:
    case 32: break;
    default: Fail(QZERR_FORMAT);
  }
  QZCImageData& written = *source;
  const long width = written.GetWidth();
  const long height = written.GetHeight();
  // A picture of no pixels has no window the header could state.
  if (width < 1 || height < 1 || width > kMaxWidth || height > kMaxHeight) Fail(QZERR_FORMAT);
  const long planes = written.GetPlanes();
  const long bytesPerLine = (width + 1) & ~1L;
  const bool indexed = written.GetBitsPerPixel() == 8;

  unsigned char palette[768] = {};
  if (indexed) {
    // Entries past the picture's table are written black, not read from
    // beyond it.
    const RGBQUAD* table = written.GetColorTable();
    const int entries = table != nullptr ? written.GetNumColorEntries() : 0;
    for (int i = 0; i < entries && i < 256; ++i) {
      palette[3 * i] = table[i].rgbRed;
      palette[3 * i + 1] = table[i].rgbGreen;
      palette[3 * i + 2] = table[i].rgbBlue;
    }
  }

  unsigned char header[kHeaderBytes] = {};
  header[0] = 0x0A;
  header[1] = 5;
  header[2] = 1;
  header[3] = 8;
  Put16(header + 8, width - 1);
  Put16(header + 10, height - 1);
  // The caller's resolution: reducing or widening a copy resets its own.
  const tagQZResolution dpi = image.GetResolution(QZRM_INCH);
  Put16(header + 12, Dpi(dpi.x));
  Put16(header + 14, Dpi(dpi.y));
  if (indexed) std::memcpy(header + 16, palette, 48);
  header[65] = static_cast<unsigned char>(planes);
  Put16(header + 66, bytesPerLine);
  Put16(header + 68, 1);
  Write(stream, header, kHeaderBytes);

  // An odd width needs one pixel more than the row holds: rows are copied
  // with a zero pad pixel after the last one.
  std::vector<unsigned char> padded, work;
  try {
    if (bytesPerLine != width) padded.assign(static_cast<size_t>(bytesPerLine * planes), 0);
    work.resize(static_cast<size_t>(bytesPerLine) * 3);
  } catch (...) {
    Fail(QZERR_NO_MEMORY);
  }
  for (long y = 0; y < height; ++y) {
    const unsigned char* row = written.GetBits(0, static_cast<int>(y));
    if (row == nullptr) Fail(QZERR_FORMAT);
    if (!padded.empty()) {
      std::memcpy(padded.data(), row, static_cast<size_t>(width * planes));
      row = padded.data();
    }
    if (!WritePlaneLines(row, planes, bytesPerLine, stream, work.data())) Fail(QZERR_FORMAT);
    QZReportRowProgress(progress, y, height);
  }
  if (indexed) {
    Write(stream, &kPaletteMarker, 1);
    Write(stream, palette, sizeof palette);
  }
}
