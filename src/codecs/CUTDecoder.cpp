// Dr. Halo CUT decoder: 8-bit run-length rows after an 8-byte header.
//
// Header (little-endian): width and height as signed 16-bit numbers, two
// reserved bytes, then the first row's 2-byte lead field. Each row is a run
// of packets ended by a 0 byte and followed by the next row's 2-byte lead
// field, which is skipped. A packet byte c with bit 7 set repeats the next
// byte c & 0x7F times; c from 1 to 0x7F is followed by c indices. Pixels
// beyond the width or the last row are counted but not stored. Decoding ends
// once width x height pixels have been counted.
//
// A file that ends before that fails with QZERR_READ; one whose bytes could
// not hold that many pixels fails before the picture is made. Sizes below 1
// fail with QZERR_NO_MEMORY, as a picture that cannot be made does.
#include <algorithm>
#include <cstring>

#include "codecs/CUTCodec.h"
#include "codecs/common/CodecGuard.h"
#include "codecs/common/RowSink.h"
#include "codecs/common/RunLength.h"
#include "codecs/common/Signature.h"
#include "io/QZCMemoryReader.h"
#include "io/QZProgress.h"

using pxv::codec::Fail;
using pxv::codec::RowOrder;
using pxv::codec::RowSink;
using pxv::codec::RunEdge;
using pxv::codec::RunWriter;

namespace {

constexpr long kHeaderBytes = 8;
constexpr DWORD kLeadField = 0x040A0000;  // offsets 4 to 7: 00 00 0A 04
constexpr unsigned kRunBit = 0x80;
constexpr unsigned kLongestRun = 0x7F;


}  // namespace

QZCDecoderCUT::~QZCDecoderCUT() {}
const char* QZCDecoderCUT::GetName() { return "CUT"; }
const char* QZCDecoderCUT::GetDescription() { return "Dr. Halo"; }
const char* QZCDecoderCUT::GetExtension() { return "cut"; }

LONG QZCDecoderCUT::GetFileType(QZCIStream* stream) {
  unsigned char head[kHeaderBytes];
  if (pxv::codec::ReadSignature(stream, head, kHeaderBytes) < kHeaderBytes) return -1;
  const unsigned width = head[0] | (unsigned{head[1]} << 8);
    const unsigned height = head[2] | (unsigned{head[3]} << 8);
    const DWORD lead = head[4] | (DWORD{head[5]} << 8) | (DWORD{head[6]} << 16) | (DWORD{head[7]} << 24);
  return width != 0 && height != 0 && lead == kLeadField ? QZFT_CUT : -1;
}

bool QZCDecoderCUT::Load(QZCIStream* stream, QZCImageData* image, QZIProgressNotification* progress,
                         QZCDecoderOptions* /*options*/) {
  return pxv::codec::GuardedLoad(stream, image, [&] { Decode(*stream, *image, progress); });
}

void QZCDecoderCUT::Decode(QZCIStream& stream, QZCImageData& image, QZIProgressNotification* progress) {
  QZCMemoryReader reader;
  if (!reader.Load(&stream)) Fail(QZERR_INPUT_BUFFER);
  reader.SetByteOrder(QZBO_LITTLE_ENDIAN);
  if (reader.GetSize() < kHeaderBytes) Fail(QZERR_READ);
  const int64_t width = static_cast<int16_t>(reader.ReadWord());
  const int64_t height = static_cast<int16_t>(reader.ReadWord());
  reader.Seek(kHeaderBytes, QZSEEK_BEGIN);
  if (width < 1 || height < 1) Fail(QZERR_NO_MEMORY);

  // A two-byte run packet is the most a file can say in its bytes.
  const int64_t total = width * height;
  if (total > (reader.GetRemaining() / 2 + 1) * int64_t{kLongestRun}) Fail(QZERR_READ);
  if (!image.Create(static_cast<int>(width), static_cast<int>(height), 8)) Fail(QZERR_NO_MEMORY);

  // Progress is reported here, after the row an end of line starts.
  RowSink rows(image, RowOrder::kTopDown, nullptr);
  RunWriter out(rows, RunEdge::kDrop);
  int64_t stored = 0;
  while (stored < total) {
    const unsigned char* p = reader.Advance(1);
    if (p == nullptr) Fail(QZERR_READ);
    const unsigned c = *p;
    if (c == 0) {
      out.EndOfLine();
      const int64_t y = out.FileRow();
      if (y < height) QZReportRowProgress(progress, static_cast<long>(y), static_cast<long>(height));
      reader.Seek(2, QZSEEK_CURRENT);
      continue;
    }
    int64_t n;
    if (c & kRunBit) {
      n = c & kLongestRun;
      const unsigned char* v = reader.Advance(1);
      if (v == nullptr) Fail(QZERR_READ);
      if (!out.Complete()) {
        out.RunIndex(n, *v, *v);
      }
    } else {
      n = c;
      const unsigned char* bytes = reader.Advance(c);
      if (bytes == nullptr) Fail(QZERR_READ);
      if (!out.Complete()) out.Literal(bytes, n);
    }
    // Pixels below the last row count without being stored.
    stored += n;
  }
}
