// JPEG-2000 decoder: JP2 files and bare code streams, through OpenJPEG.
//
// Pictures of one to four components of the same size load: one component
// of one bit as a 1-bit picture, one component of more bits as an 8-bit
// picture over the grey ramp, two as grey with alpha, three as red, green
// and blue, four with the fourth as alpha (the last three at 32, 24 and 32
// bits). Components deeper than 8 bits keep their top 8 bits, narrower ones
// are spread over 0 to 255, and signed ones are moved up by half their range
// first. Refused with QZERR_DECOMPRESS: more than four components,
// components of different sizes (subsampled colour), and everything OpenJPEG
// refuses; with QZERR_NO_MEMORY a picture larger than a bitmap may be. A file
// that ends early fails: OpenJPEG runs in its strict mode, which refuses a
// cut code stream instead of handing back the part it could decode.
//
// The header is read first, and the picture's size and components are
// checked against these rules before OpenJPEG allocates the picture (the
// component count even before OpenJPEG reads the header), so a few hundred
// bytes cannot make it take more memory than the bitmap could hold.
#include <cstdint>

#include "QZCImageData.h"
#include "base/QZCException.h"
#include "base/Sizes.h"
#include "codecs/JP2Codec.h"
#include "codecs/JP2Library.h"
#include "codecs/common/CodecGuard.h"
#include "codecs/common/RowSink.h"
#include "codecs/common/Signature.h"

using pxv::codec::Fail;
using pxv::codec::GuardedLoad;
using pxv::codec::ReadSignature;
using pxv::codec::RowOrder;
using pxv::codec::RowProgress;
using pxv::codec::RowSink;
using pxv::jp2::Container;

namespace {

constexpr int kMaxComponents = 4;

// Wire structure of the parts read before OpenJPEG sees the data.
constexpr uint32_t kCodeStreamBox = 0x6A703263;  // "jp2c", a JP2 box holding the code stream
constexpr long kBoxHeader = 8;                   // 32-bit length (1: a 64-bit one follows), type
constexpr long kComponentCountAt = 40;           // Csiz: SOC (2) + SIZ marker, length, ... (38)
constexpr int kMaxBoxesBeforeCodeStream = 64;
constexpr unsigned kMaxPrecision = 31;  // the widest sample OpenJPEG holds in its int32 planes

// Reads up to count bytes, as many reads as the stream needs.
long ReadUpTo(QZCIStream& stream, unsigned char* buffer, long count) {
  long total = 0;
  while (total < count) {
    const long got = stream.Read(buffer + total, count - total);
    if (got <= 0) break;
    total += got;
  }
  return total;
}

uint64_t BigEndian(const unsigned char* p, int bytes) {
  uint64_t v = 0;
  for (int i = 0; i < bytes; ++i) v = (v << 8) | p[i];
  return v;
}

// The component count that the code stream's size marker states, read
// before OpenJPEG reads the header: OpenJPEG sets up every component of
// every tile while it reads it, so a few hundred bytes that state a hundred
// components in 65535 tiles would take it gigabytes before the component
// rules could refuse the file. 0 when it cannot be found here (OpenJPEG then
// judges the data). The stream is left anywhere.
uint64_t StatedComponents(QZCIStream& stream, long start, long size, Container container) {
  unsigned char bytes[16];
  long at = start;  // where the code stream starts
  if (container == Container::kFile) {
    // The top-level boxes up to the code stream's.
    bool found = false;
    for (int box = 0; box < kMaxBoxesBeforeCodeStream && !found; ++box) {
      if (size - at < kBoxHeader || stream.Seek(at, QZSEEK_BEGIN) != at || ReadUpTo(stream, bytes, 16) < kBoxHeader)
        return 0;
      uint64_t length = BigEndian(bytes, 4), header = kBoxHeader;
      if (length == 1) {
        if (size - at < 16) return 0;
        length = BigEndian(bytes + 8, 8);
        header = 16;
      }
      found = BigEndian(bytes + 4, 4) == kCodeStreamBox;
      if (found) {
        at += static_cast<long>(header);
      } else {
        if (length < header || length > static_cast<uint64_t>(size - at)) return 0;
        at += static_cast<long>(length);
      }
    }
    if (!found) return 0;
  }
  if (size - at < kComponentCountAt + 2 || stream.Seek(at + kComponentCountAt, QZSEEK_BEGIN) != at + kComponentCountAt ||
      ReadUpTo(stream, bytes, 2) != 2)
    return 0;
  return BigEndian(bytes, 2);
}

// Brings one component's samples to 8 bits.
class SampleScale {
 public:
  // keepBits: the samples are the indices of a 1-bit picture (0 and 1).
  SampleScale(const opj_image_comp_t& component, bool keepBits) {
    const unsigned precision = component.prec;
    m_offset = component.sgnd != 0 ? int64_t{1} << (precision - 1) : 0;
    m_top = (int64_t{1} << precision) - 1;
    if (precision >= 8) {
      m_shift = static_cast<int>(precision - 8);
    } else {
      m_shift = -1;
      for (int64_t v = 0; v <= m_top; ++v)
        m_spread[v] = static_cast<uint8_t>(keepBits ? v : (v * 255 + m_top / 2) / m_top);
    }
  }
  uint8_t operator()(OPJ_INT32 sample) const {
    int64_t v = int64_t{sample} + m_offset;
    v = v < 0 ? 0 : (v > m_top ? m_top : v);
    return m_shift >= 0 ? static_cast<uint8_t>(v >> m_shift) : m_spread[v];
  }

 private:
  int64_t m_offset = 0;
  int64_t m_top = 255;
  int m_shift = 0;
  uint8_t m_spread[128] = {};
};

// The common case, 8-bit unsigned samples, without the general scale's
// steps (the same results).
struct Plain8 {
  uint8_t operator()(OPJ_INT32 sample) const {
    return static_cast<uint8_t>(sample < 0 ? 0 : (sample > 255 ? 255 : sample));
  }
};

bool IsPlain8(const opj_image_comp_t& component) { return component.prec == 8 && component.sgnd == 0; }

// What decoding needs of the library's picture.
struct Header {
  int components = 0;
  long width = 0;
  long height = 0;
  int bitsPerPixel = 0;
};

// The component rules and the size limits, for the picture as the header
// announces it and again as OpenJPEG delivers it (a JP2 palette turns one
// component into three).
Header Examine(const opj_image_t& image) {
  if (image.numcomps < 1 || image.comps == nullptr) Fail(QZERR_DECOMPRESS, "JPEG-2000: no components\n");
  if (image.numcomps > kMaxComponents) Fail(QZERR_DECOMPRESS, "JPEG-2000: more than four components\n");
  Header h;
  h.components = static_cast<int>(image.numcomps);
  const opj_image_comp_t& first = image.comps[0];
  int64_t planes = 0;
  for (int c = 0; c < h.components; ++c) {
    const opj_image_comp_t& component = image.comps[c];
    if (component.w != first.w || component.h != first.h)
      Fail(QZERR_DECOMPRESS, "JPEG-2000: components of different sizes\n");
    if (component.prec < 1 || component.prec > kMaxPrecision)
      Fail(QZERR_DECOMPRESS, "JPEG-2000: unsupported sample precision\n");
    // OpenJPEG holds every component as a plane of 32-bit samples.
    int64_t plane;
    if (!QZSizes::Mul(component.w, component.h, sizeof(OPJ_INT32), plane) || !QZSizes::Add(planes, plane, planes))
      Fail(QZERR_NO_MEMORY, "JPEG-2000: the picture is too large\n");
  }
  if (first.w < 1 || first.h < 1) Fail(QZERR_DECOMPRESS, "JPEG-2000: empty picture\n");
  h.width = static_cast<long>(first.w);
  h.height = static_cast<long>(first.h);
  switch (h.components) {
    case 1: h.bitsPerPixel = first.prec == 1 ? 1 : 8; break;
    case 3: h.bitsPerPixel = 24; break;
    default: h.bitsPerPixel = 32; break;  // grey or colour with alpha
  }
  // The bitmap must be possible, and the library's planes held to the same
  // limit as a bitmap.
  int64_t stride, block;
  if (h.width > INT32_MAX || h.height > INT32_MAX || !QZSizes::PaddedRow(h.width, h.bitsPerPixel, stride) ||
      !QZSizes::Block(stride, h.height, block) || !QZSizes::FitsBlock(planes))
    Fail(QZERR_NO_MEMORY, "JPEG-2000: the picture is too large\n");
  return h;
}

// --- pixels, one row at a time ----------------------------------------------

void FillBits(const opj_image_t& picture, const SampleScale& scale, long y, uint8_t* row, long width) {
  const OPJ_INT32* in = picture.comps[0].data + static_cast<size_t>(y) * static_cast<size_t>(width);
  for (long x = 0; x < width; x += 8) {
    unsigned byte = 0;
    for (long b = 0; b < 8; ++b) byte = (byte << 1) | (x + b < width ? (scale(in[x + b]) & 1u) : 0u);
    row[x / 8] = static_cast<uint8_t>(byte);
  }
}

void FillGrey(const opj_image_t& picture, const SampleScale& scale, long y, uint8_t* row, long width) {
  const OPJ_INT32* in = picture.comps[0].data + static_cast<size_t>(y) * static_cast<size_t>(width);
  for (long x = 0; x < width; ++x) row[x] = scale(in[x]);
}

// Two to four components: grey and alpha, red green blue, or red green blue
// alpha, written as blue, green, red (and alpha).
template <class Scale>
void FillColour(const opj_image_t& picture, int components, const Scale* scales, long y, uint8_t* row,
                long width) {
  const size_t at = static_cast<size_t>(y) * static_cast<size_t>(width);
  const OPJ_INT32* in[kMaxComponents] = {};
  for (int c = 0; c < components; ++c) in[c] = picture.comps[c].data + at;
  switch (components) {
    case 2:
      for (long x = 0; x < width; ++x, row += 4) {
        row[0] = row[1] = row[2] = scales[0](in[0][x]);
        row[3] = scales[1](in[1][x]);
      }
      break;
    case 3:
      for (long x = 0; x < width; ++x, row += 3) {
        row[0] = scales[2](in[2][x]);
        row[1] = scales[1](in[1][x]);
        row[2] = scales[0](in[0][x]);
      }
      break;
    default:
      for (long x = 0; x < width; ++x, row += 4) {
        row[0] = scales[2](in[2][x]);
        row[1] = scales[1](in[1][x]);
        row[2] = scales[0](in[0][x]);
        row[3] = scales[3](in[3][x]);
      }
      break;
  }
}

}  // namespace

QZCDecoderJP2::~QZCDecoderJP2() {}
const char* QZCDecoderJP2::GetName() { return "JP2"; }
const char* QZCDecoderJP2::GetDescription() { return "JPEG-2000 (ISO/IEC 15444-1)"; }
const char* QZCDecoderJP2::GetExtension() { return "jp2,jpc"; }

LONG QZCDecoderJP2::GetFileType(QZCIStream* stream) {
  unsigned char head[pxv::jp2::kSignatureBytes];
  const long count = ReadSignature(stream, head, sizeof head);
  return pxv::jp2::Identify(head, count) != Container::kUnknown ? QZFT_JP2 : -1;
}

void QZCDecoderJP2::Decode(QZCIStream& stream, QZCImageData& image, QZIProgressNotification* progress) {
  // The container decides which of OpenJPEG's decoders reads the data.
  const long start = stream.Tell();
  if (start < 0) Fail(QZERR_READ);
  unsigned char head[pxv::jp2::kSignatureBytes];
  const Container container = pxv::jp2::Identify(head, ReadUpTo(stream, head, sizeof head));
  if (container == Container::kUnknown) Fail(QZERR_DECOMPRESS, "JPEG-2000: neither a JP2 file nor a code stream\n");
  // OpenJPEG measures boxes that run to the end, and its skips, against the
  // length of the data, so a stream that cannot say it is measured by a seek
  // to its end.
  long size = stream.GetSize();
  if (size < 0) size = stream.Seek(0, QZSEEK_END);
  if (size < start) Fail(QZERR_READ);
  if (StatedComponents(stream, start, size, container) > kMaxComponents)
    Fail(QZERR_DECOMPRESS, "JPEG-2000: more than four components\n");
  if (stream.Seek(start, QZSEEK_BEGIN) != start) Fail(QZERR_SEEK);

  pxv::jp2::Messages messages;
  pxv::jp2::Session session;
  session.codec = pxv::jp2::CreateDecoder(container == Container::kFile ? OPJ_CODEC_JP2 : OPJ_CODEC_J2K, messages);
  if (session.codec == nullptr) Fail(QZERR_DECOMPRESS);
  opj_dparameters_t parameters;
  opj_set_default_decoder_parameters(&parameters);
  if (!opj_setup_decoder(session.codec, &parameters) || !opj_decoder_set_strict_mode(session.codec, OPJ_TRUE))
    Fail(QZERR_DECOMPRESS, messages.error);
  pxv::jp2::InputSource source = {&stream, start};
  session.stream = pxv::jp2::CreateInputStream(source, static_cast<uint64_t>(size - start));
  if (session.stream == nullptr) Fail(QZERR_INPUT_BUFFER);

  if (!opj_read_header(session.stream, session.codec, &session.image) || session.image == nullptr)
    Fail(QZERR_DECOMPRESS, messages.error);
  (void)Examine(*session.image);
  if (!opj_decode(session.codec, session.stream, session.image) ||
      !opj_end_decompress(session.codec, session.stream))
    Fail(QZERR_DECOMPRESS, messages.error);
  // The whole picture is in the library's planes now.
  session.EndCoding();

  const opj_image_t& picture = *session.image;
  const Header h = Examine(picture);
  for (int c = 0; c < h.components; ++c)
    if (picture.comps[c].data == nullptr) Fail(QZERR_DECOMPRESS, "JPEG-2000: a component was not decoded\n");
  if (!image.Create(static_cast<int>(h.width), static_cast<int>(h.height), h.bitsPerPixel)) Fail(QZERR_NO_MEMORY);

  const SampleScale bits(picture.comps[0], true);
  const SampleScale scales[kMaxComponents] = {
      SampleScale(picture.comps[0], false),
      SampleScale(picture.comps[h.components > 1 ? 1 : 0], false),
      SampleScale(picture.comps[h.components > 2 ? 2 : 0], false),
      SampleScale(picture.comps[h.components > 3 ? 3 : 0], false),
  };
  bool plain = true;
  for (int c = 0; c < h.components; ++c) plain = plain && IsPlain8(picture.comps[c]);
  const Plain8 plainScales[kMaxComponents] = {};

  // The rows from the bottom up, as the progress counts them.
  RowSink rows(image, RowOrder::kBottomUp, progress, RowProgress::kFromBottom);
  for (int64_t n = 0; n < rows.Rows(); ++n) {
    const long y = static_cast<long>(rows.PictureRow(n));
    uint8_t* row = rows.Row(n);
    if (h.bitsPerPixel == 1) {
      FillBits(picture, bits, y, row, h.width);
    } else if (h.components == 1) {
      FillGrey(picture, scales[0], y, row, h.width);
    } else if (plain) {
      FillColour(picture, h.components, plainScales, y, row, h.width);
    } else {
      FillColour(picture, h.components, scales, y, row, h.width);
    }
    rows.Done(n);
  }
}

bool QZCDecoderJP2::Load(QZCIStream* stream, QZCImageData* image, QZIProgressNotification* progress,
                         QZCDecoderOptions* /*options*/) {
  return GuardedLoad(stream, image, [&] { Decode(*stream, *image, progress); });
}
