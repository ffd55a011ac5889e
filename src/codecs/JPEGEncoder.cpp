// JPEG/JFIF encoder: colour JPEG files from pictures of any depth, through
// the IJG library.
#include <cstdlib>
#include <new>

#include <jerror.h>

#include "QZCImageData.h"
#include "QZOptions.h"
#include "QZStreams.h"
#include "base/QZCException.h"
#include "codecs/JPEGCodec.h"
#include "codecs/JPEGLibrary.h"
#include "codecs/common/CodecGuard.h"
#include "io/QZProgress.h"

using pxv::codec::Fail;
using pxv::codec::GuardedSave;

namespace {

// The compression object of one save, its error manager and row buffer,
// released however the save ends. Destroying (not only aborting) also
// releases the permanent pool: the memory manager and the destination
// record.
struct Compression {
  // Value-initialised (zeroed), so that destroying an object that was
  // never created, or whose creation failed half-way, finds no memory
  // manager and does nothing.
  Compression() : cinfo(new (std::nothrow) jpeg_compress_struct()), jerr(new (std::nothrow) jpeg_error_mgr()) {}
  ~Compression() {
    if (cinfo != nullptr) jpeg_destroy_compress(cinfo);
    delete jerr;
    delete cinfo;
    std::free(rowBuffer);
  }
  Compression(const Compression&) = delete;
  Compression& operator=(const Compression&) = delete;

  jpeg_compress_struct* cinfo;
  jpeg_error_mgr* jerr;
  unsigned char* rowBuffer = nullptr;
};

// The encoder's options, with their defaults.
struct EncodeOptions {
  int quality = 100;
  int smoothing = 0;
  int dctMethod = 2;
  bool optimize = false;
};

EncodeOptions ReadOptions(QZCEncoderOptions* options) {
  EncodeOptions o;
  if (options != nullptr) {
    options->GetOption(QZOPT_ENC_JPEG_OPTIMIZE, o.optimize);
    options->GetOption(QZOPT_ENC_JPEG_QUALITY, o.quality);
    options->GetOption(QZOPT_ENC_JPEG_SMOOTHING, o.smoothing);
    options->GetOption(QZOPT_ENC_JPEG_DCT_METHOD, o.dctMethod);
  }
  return o;
}

void SetParameters(jpeg_compress_struct& cinfo, QZCImageData& image, const EncodeOptions& o) {
  cinfo.image_width = static_cast<JDIMENSION>(image.GetWidth());
  cinfo.image_height = static_cast<JDIMENSION>(image.GetHeight());
  // Rows go in as blue, green, red, filler: a 32-bit picture's own rows.
  cinfo.input_components = 4;
  cinfo.in_color_space = JCS_EXT_BGRX;
  jpeg_set_defaults(&cinfo);

  const tagQZResolution resolution = image.GetResolution(QZRM_CENTIMETER);
  if (resolution.metric != QZRM_UNKNOWN && resolution.x > 0 && resolution.y > 0) {
    cinfo.density_unit = 2;  // dots per centimetre
    // Truncated, and kept in the 16-bit fields (the resolution comes from
    // a 32-bit pixels-per-metre value, so the int conversion is safe).
    cinfo.X_density = static_cast<UINT16>(static_cast<int>(resolution.x));
    cinfo.Y_density = static_cast<UINT16>(static_cast<int>(resolution.y));
  }

  cinfo.dct_method = QZJpegDctMethod(reinterpret_cast<j_common_ptr>(&cinfo), o.dctMethod);
  cinfo.optimize_coding = o.optimize ? TRUE : FALSE;
  // The library's range; beyond it its smoothing weights go negative or
  // overflow.
  cinfo.smoothing_factor = o.smoothing < 0 ? 0 : o.smoothing > 100 ? 100 : o.smoothing;
  jpeg_set_quality(&cinfo, o.quality, TRUE);
}

// Row `row` as blue, green, red, filler: a 32-bit picture's own row, or the
// row of another depth copied into buffer.
JSAMPROW Row(QZCImageData& image, int row, int depth, unsigned char* buffer) {
  const int width = static_cast<int>(image.GetWidth());
  if (depth == 32) {
    JSAMPROW samples = image.GetBits(0, row);
    if (samples == nullptr) Fail(QZERR_NO_ROW);
    return samples;
  }
  if (depth == 24) {
    const unsigned char* src = image.GetBits(0, row);
    if (src == nullptr) Fail(QZERR_NO_ROW);
    for (int x = 0; x < width; ++x, src += 3) {
      buffer[4 * x] = src[0];
      buffer[4 * x + 1] = src[1];
      buffer[4 * x + 2] = src[2];
      buffer[4 * x + 3] = 0;
    }
    return buffer;
  }
  for (int x = 0; x < width; ++x) {
    const DWORD color = image.GetColorFromPixel(x, row);  // red in the low byte
    buffer[4 * x] = static_cast<unsigned char>(color >> 16);
    buffer[4 * x + 1] = static_cast<unsigned char>(color >> 8);
    buffer[4 * x + 2] = static_cast<unsigned char>(color);
    buffer[4 * x + 3] = 0;
  }
  return buffer;
}

}  // namespace

const char* QZCEncoderJPEG::GetName() { return "JPEG"; }
const char* QZCEncoderJPEG::GetDescription() { return "JPEG - JFIF Compliant"; }
const char* QZCEncoderJPEG::GetExtension() { return "jpg,jif,jpeg"; }

bool QZCEncoderJPEG::Save(QZCOStream* stream, QZCImageData* image, QZIProgressNotification* progress,
                          QZCEncoderOptions* options) {
  if (stream == nullptr || image == nullptr) return false;
  if (!image->IsLoaded()) return false;  // nothing to write is no success
  return GuardedSave([&] { Encode(*stream, *image, progress, options); });
}

void QZCEncoderJPEG::Encode(QZCOStream& stream, QZCImageData& image, QZIProgressNotification* progress,
                            QZCEncoderOptions* options) {
  Compression c;
  if (c.cinfo == nullptr || c.jerr == nullptr) Fail(QZERR_FORMAT);

  const int width = static_cast<int>(image.GetWidth());
  const int height = static_cast<int>(image.GetHeight());
  const int depth = image.GetBitsPerPixel();
  if (depth != 32) {
    c.rowBuffer = static_cast<unsigned char*>(std::malloc(static_cast<size_t>(QZCImageData::GetBytesPerLine(width, 32))));
    if (c.rowBuffer == nullptr) Fail(QZERR_NO_MEMORY);
  }
  const EncodeOptions o = ReadOptions(options);

  jpeg_compress_struct* cinfo = c.cinfo;
  cinfo->err = jpeg_std_error(c.jerr);
  c.jerr->error_exit = JpegErrorExit;
  jpeg_create_compress(cinfo);
  jpeg_stream_dest(cinfo, &stream, JpegWriteToStream);
  SetParameters(*cinfo, image, o);
  jpeg_start_compress(cinfo, TRUE);

  for (int row = 0; row < height; ++row) {
    JSAMPROW samples = Row(image, row, depth, c.rowBuffer);
    (void)jpeg_write_scanlines(cinfo, &samples, 1);
    QZReportRowProgress(progress, row, height);
  }
  jpeg_finish_compress(cinfo);
}
