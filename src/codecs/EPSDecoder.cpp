// EPS preview decoder: the TIFF or Windows metafile picture that a DOS EPS
// file carries beside its PostScript program.
//
// What is read: the 30-byte DOS EPS header (its magic C5 D0 D3 C6, or the
// same bytes reversed), then the preview it points at, handed whole to the
// TIFF decoder or the metafile decoder. The PostScript program is neither
// read nor run, and nothing named inside the file is opened.
//
// What is refused: a header that cannot be read (QZERR_READ), a preview
// outside the file (QZERR_SEEK) or of length 0 (QZERR_INPUT_BUFFER), a
// preview cut short by the end of the file (QZERR_READ), and a preview its
// decoder refuses (QZERR_LOAD; that decoder has emptied the image). Before
// the preview's decoder runs, a failure leaves the image as it was.
#include <cstdint>
#include <cstring>
#include <new>
#include <vector>

#include "base/QZCException.h"
#include "codecs/EMFCodec.h"
#include "codecs/EPSCodec.h"
#include "codecs/TIFFCodec.h"
#include "codecs/common/CodecGuard.h"
#include "codecs/common/Signature.h"

using pxv::codec::Fail;

namespace {

constexpr long kHeaderBytes = 32;  // read; the header proper is 30 bytes
constexpr unsigned char kMagic[4] = {0xC5, 0xD0, 0xD3, 0xC6};
constexpr unsigned char kMagicReversed[4] = {0xC6, 0xD3, 0xD0, 0xC5};
constexpr int kMetafileOffset = 12;  // offsets of the header's 32-bit fields
constexpr int kMetafileLength = 16;
constexpr int kTiffOffset = 20;
constexpr int kTiffLength = 24;

uint32_t Le32(const unsigned char* p) {
  return uint32_t{p[0]} | (uint32_t{p[1]} << 8) | (uint32_t{p[2]} << 16) | (uint32_t{p[3]} << 24);
}

bool HasMagic(const unsigned char* head) {
  return std::memcmp(head, kMagic, 4) == 0 || std::memcmp(head, kMagicReversed, 4) == 0;
}

}  // namespace

QZCDecoderEPS::~QZCDecoderEPS() = default;
const char* QZCDecoderEPS::GetName() { return "EPS"; }
const char* QZCDecoderEPS::GetDescription() { return "Encapsulated PostScript"; }
const char* QZCDecoderEPS::GetExtension() { return "eps"; }

LONG QZCDecoderEPS::GetFileType(QZCIStream* stream) {
  unsigned char head[kHeaderBytes];
  if (pxv::codec::ReadSignature(stream, head, kHeaderBytes) == 0 || !HasMagic(head)) return -1;
  const bool metafile = Le32(head + kMetafileOffset) != 0 && Le32(head + kMetafileLength) != 0;
  const bool tiff = Le32(head + kTiffOffset) != 0 && Le32(head + kTiffLength) != 0;
  return metafile || tiff ? QZFT_EPS : -1;
}

bool QZCDecoderEPS::Load(QZCIStream* stream, QZCImageData* image, QZIProgressNotification* progress,
                         QZCDecoderOptions* options) {
  if (stream == nullptr || image == nullptr) return false;
  try {
    Decode(*stream, *image, progress, options);
    return true;
  } catch (const QZCException& e) {
    e.Report();
  } catch (...) {
  }
  // The image is as the failure left it: untouched when this decoder
  // failed, emptied when the preview's decoder did.
  return false;
}

void QZCDecoderEPS::Decode(QZCIStream& stream, QZCImageData& image, QZIProgressNotification* progress,
                           QZCDecoderOptions* options) {
  unsigned char head[kHeaderBytes] = {};
  if (stream.Read(head, kHeaderBytes) <= 0) Fail(QZERR_READ);
  const uint32_t tiffOffset = Le32(head + kTiffOffset);
  const bool tiff = tiffOffset != 0;
  const uint32_t offset = tiff ? tiffOffset : Le32(head + kMetafileOffset);
  const uint32_t length = tiff ? Le32(head + kTiffLength) : Le32(head + kMetafileLength);

  // The preview must lie inside the stream before anything is allocated
  // for it.
  const long size = stream.GetSize();
  if (size < 0 || offset > static_cast<uint64_t>(size)) Fail(QZERR_SEEK);
  if (length == 0) Fail(QZERR_INPUT_BUFFER);
  if (uint64_t{offset} + length > static_cast<uint64_t>(size)) Fail(QZERR_READ);
  if (stream.Seek(static_cast<long>(offset), QZSEEK_BEGIN) == -1) Fail(QZERR_SEEK);

  std::vector<unsigned char> block;
  try {
    block.resize(length);
  } catch (const std::bad_alloc&) {
    Fail(QZERR_NO_MEMORY);
  }
  if (stream.Read(block.data(), static_cast<long>(length)) != static_cast<long>(length)) Fail(QZERR_READ);

  QZCMemoryIStream preview;
  if (!preview.Open(block.data(), static_cast<long>(length))) Fail(QZERR_INPUT_BUFFER);
  bool loaded;
  if (tiff) {
    QZCDecoderTIFF decoder;
    loaded = decoder.Load(&preview, &image, progress, options);
  } else {
    QZCDecoderEMF decoder;
    loaded = decoder.Load(&preview, &image, progress, options);
  }
  if (!loaded) Fail(QZERR_LOAD);
}
