// JPEG-2000 encoder: JP2 files through OpenJPEG.
//
// A 1-bit picture is written as one component of one bit with the greyscale
// colour space in its colr box (the indices, not the colour table), 24- and 32-bit
// pictures as three or four 8-bit components with the sRGB one; 4-, 8- and
// 16-bit pictures are written as the 24-bit colours their pixels show. A
// 32-bit picture whose fourth byte is 0 everywhere has no alpha of its own
// and is written opaque.
//
// Without options the code stream is lossless. With options, the mode picks
// the reversible (0) or the irreversible wavelet and colour transform, and
// the rate is the size of the code stream as a fraction of the raw samples
// (1 or more: everything is kept).
//
// OpenJPEG's JP2 writer comes back over the code-stream box to write its
// length, so the file is made in memory and written to the stream in one
// piece: a stream that cannot seek gets a whole file too.
#include <climits>
#include <cstring>
#include <memory>
#include <new>

#include "QZCImageData.h"
#include "base/QZCException.h"
#include "codecs/JP2Codec.h"
#include "codecs/JP2Library.h"
#include "codecs/common/CodecGuard.h"
#include "image/Rows.h"
#include "io/QZProgress.h"

using pxv::codec::Fail;
using pxv::codec::GuardedSave;

namespace {

// The components a picture of this depth is written with.
struct Layout {
  int components;
  OPJ_UINT32 precision;
  OPJ_COLOR_SPACE colourSpace;
};

Layout LayoutFor(int bitsPerPixel) {
  switch (bitsPerPixel) {
    case 1: return {1, 1, OPJ_CLRSPC_GRAY};
    case 32: return {4, 8, OPJ_CLRSPC_SRGB};
    case 4: case 8: case 16: case 24: return {3, 8, OPJ_CLRSPC_SRGB};
    default: Fail(QZERR_DEPTH);
  }
}

void FillIndices(QZCImageData& image, opj_image_t& target, long width, long height,
                 QZIProgressNotification* progress) {
  for (long y = 0; y < height; ++y) {
    const uint8_t* row = pxv::rows::RowAddress(image, y);
    OPJ_INT32* out = target.comps[0].data + static_cast<size_t>(y) * static_cast<size_t>(width);
    for (long x = 0; x < width; ++x) out[x] = (row[x >> 3] >> (7 - (x & 7))) & 1;
    QZReportRowProgress(progress, y, height);
  }
}

void FillColours(QZCImageData& image, opj_image_t& target, int components, long width, long height,
                 QZIProgressNotification* progress) {
  std::unique_ptr<uint8_t[]> pixels(new (std::nothrow) uint8_t[static_cast<size_t>(width) * 4]);
  if (!pixels) Fail(QZERR_IMAGE);
  const pxv::rows::RowReader reader(image);
  bool hasAlpha = false;
  for (long y = 0; y < height; ++y) {
    reader.Read(y, pixels.get());
    const size_t at = static_cast<size_t>(y) * static_cast<size_t>(width);
    OPJ_INT32* red = target.comps[0].data + at;
    OPJ_INT32* green = target.comps[1].data + at;
    OPJ_INT32* blue = target.comps[2].data + at;
    const uint8_t* p = pixels.get();
    for (long x = 0; x < width; ++x, p += 4) {
      red[x] = p[2];
      green[x] = p[1];
      blue[x] = p[0];
    }
    if (components == 4) {
      OPJ_INT32* alpha = target.comps[3].data + at;
      p = pixels.get();
      for (long x = 0; x < width; ++x, p += 4) {
        alpha[x] = p[3];
        hasAlpha = hasAlpha || p[3] != 0;
      }
    }
    QZReportRowProgress(progress, y, height);
  }
  if (components == 4 && !hasAlpha) {
    OPJ_INT32* alpha = target.comps[3].data;
    const size_t count = static_cast<size_t>(width) * static_cast<size_t>(height);
    for (size_t i = 0; i < count; ++i) alpha[i] = 255;
  }
}

}  // namespace

QZCEncoderJP2::~QZCEncoderJP2() {}
const char* QZCEncoderJP2::GetName() { return "JP2"; }
const char* QZCEncoderJP2::GetDescription() { return "JPEG-2000 (ISO/IEC 15444-1)"; }
const char* QZCEncoderJP2::GetExtension() { return "jp2,jpc"; }

void QZCEncoderJP2::Encode(QZCOStream& stream, QZCImageData& image, QZIProgressNotification* progress,
                           QZCEncoderOptions* options) {
  const pxv::jp2::Settings settings = pxv::jp2::ReadSettings(options);
  const long width = image.GetWidth(), height = image.GetHeight();
  if (!image.IsLoaded() || width < 1 || height < 1) Fail(QZERR_IMAGE);
  const Layout layout = LayoutFor(image.GetBitsPerPixel());

  pxv::jp2::Messages messages;
  pxv::jp2::MemoryOutput output;
  pxv::jp2::Session session;
  session.codec = pxv::jp2::CreateEncoder(OPJ_CODEC_JP2, messages);
  if (session.codec == nullptr) Fail(QZERR_ENCODE);
  session.stream = pxv::jp2::CreateOutputStream(output);
  if (session.stream == nullptr) Fail(QZERR_OUTPUT_STREAM);

  opj_image_cmptparm_t parameters[4];
  std::memset(parameters, 0, sizeof parameters);
  for (int c = 0; c < layout.components; ++c) {
    parameters[c].dx = parameters[c].dy = 1;
    parameters[c].w = static_cast<OPJ_UINT32>(width);
    parameters[c].h = static_cast<OPJ_UINT32>(height);
    parameters[c].prec = layout.precision;
    parameters[c].sgnd = 0;
  }
  session.image = opj_image_create(static_cast<OPJ_UINT32>(layout.components), parameters, layout.colourSpace);
  if (session.image == nullptr) Fail(QZERR_IMAGE);
  opj_image_t& target = *session.image;
  target.x0 = target.y0 = 0;
  target.x1 = static_cast<OPJ_UINT32>(width);
  target.y1 = static_cast<OPJ_UINT32>(height);
  for (int c = 0; c < layout.components; ++c)
    if (target.comps[c].data == nullptr) Fail(QZERR_IMAGE);
  if (layout.components == 1) {
    FillIndices(image, target, width, height, progress);
  } else {
    FillColours(image, target, layout.components, width, height, progress);
  }

  opj_cparameters_t coding;
  if (!pxv::jp2::ApplySettings(settings, width, height, layout.components, coding))
    Fail(QZERR_ENCODE, "JPEG-2000: the rate must be above 0\n");
  if (!opj_setup_encoder(session.codec, &coding, session.image) ||
      !opj_start_compress(session.codec, session.image, session.stream) ||
      !opj_encode(session.codec, session.stream) || !opj_end_compress(session.codec, session.stream))
    Fail(QZERR_ENCODE, messages.error);
  session.EndCoding();
  if (output.failed || output.size == 0 || output.size > static_cast<size_t>(LONG_MAX))
    Fail(QZERR_ENCODE, "JPEG-2000: the file could not be made in memory\n");
  const long size = static_cast<long>(output.size);
  if (stream.Write(output.data, size) != size) Fail(QZERR_ENCODE, "JPEG-2000: the stream refused the file\n");
}

bool QZCEncoderJP2::Save(QZCOStream* stream, QZCImageData* image, QZIProgressNotification* progress,
                         QZCEncoderOptions* options) {
  if (stream == nullptr || image == nullptr) return false;
  return GuardedSave([&] { Encode(*stream, *image, progress, options); });
}
