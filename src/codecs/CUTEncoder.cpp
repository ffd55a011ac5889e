// Dr. Halo CUT encoder: the indices of the 8-bit reduction of a copy, every
// row as run packets (a single pixel too), each row ended by 0 and followed
// by a 0 0 lead field except the last. The header's lead field holds
// 0A 04, which the signature test looks for.
#include <vector>

#include "codecs/CUTCodec.h"
#include "codecs/common/CodecGuard.h"
#include "io/QZProgress.h"

using pxv::codec::Fail;

namespace {

constexpr unsigned kRunBit = 0x80;
constexpr long kLongestRun = 0x7F;
// The header holds sizes as signed 16-bit numbers.
constexpr long kLargestSize = 0x7FFF;

void Write(QZCOStream& stream, const std::vector<unsigned char>& bytes) {
  const long n = static_cast<long>(bytes.size());
  if (n > 0 && stream.Write(bytes.data(), n) != n) Fail(QZERR_SAVE);
}

}  // namespace

QZCEncoderCUT::~QZCEncoderCUT() {}
const char* QZCEncoderCUT::GetName() { return "CUT"; }
const char* QZCEncoderCUT::GetDescription() { return "Dr. Halo"; }
const char* QZCEncoderCUT::GetExtension() { return "cut"; }

bool QZCEncoderCUT::Save(QZCOStream* stream, QZCImageData* image, QZIProgressNotification* progress,
                         QZCEncoderOptions* /*options*/) {
  if (stream == nullptr || image == nullptr) return false;
  return pxv::codec::GuardedSave([&] { Encode(*stream, *image, progress); });
}

void QZCEncoderCUT::Encode(QZCOStream& stream, QZCImageData& image, QZIProgressNotification* progress) {
  QZCImageData copy;
  copy = image;
  if (!copy.IsLoaded()) Fail(QZERR_FORMAT);
  const long width = copy.GetWidth();
  const long height = copy.GetHeight();
  // Larger sizes would be read back as negative ones.
  if (width > kLargestSize || height > kLargestSize) Fail(QZERR_UNSUPPORTED);
  // The reduction leaves an 8-bit picture as it is (and answers false);
  // from any other depth it must succeed, or the pixels written would not
  // be indices.
  const bool wasIndexed8 = copy.GetBitsPerPixel() == 8;
  if (!copy.Quantize(8) && !wasIndexed8) Fail(QZERR_DEPTH);
  if (copy.GetBitsPerPixel() != 8) Fail(QZERR_DEPTH);

  Write(stream, {static_cast<unsigned char>(width & 0xFF), static_cast<unsigned char>(width >> 8),
                 static_cast<unsigned char>(height & 0xFF), static_cast<unsigned char>(height >> 8), 0x00, 0x00,
                 0x0A, 0x04});
  std::vector<unsigned char> packets;
  packets.reserve(static_cast<size_t>(width) * 2 + 3);
  for (long y = 0; y < height; ++y) {
    const unsigned char* row = copy.GetBits(0, static_cast<int>(y));
    if (row == nullptr) Fail(QZERR_NO_ROW);
    packets.clear();
    for (long x = 0; x < width;) {
      long n = 1;
      while (n < kLongestRun && x + n < width && row[x + n] == row[x]) ++n;
      packets.push_back(static_cast<unsigned char>(kRunBit | static_cast<unsigned>(n)));
      packets.push_back(row[x]);
      x += n;
    }
    packets.push_back(0);
    if (y + 1 < height) packets.insert(packets.end(), {0, 0});
    Write(stream, packets);
    QZReportRowProgress(progress, y, height);
  }
}
