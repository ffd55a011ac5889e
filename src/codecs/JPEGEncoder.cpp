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
#include "io/QZProgress.h"

// ---------------------------------------------------------------------------
// Encoder.

const char* QZCEncoderJPEG::GetName() { return "JPEG"; }
const char* QZCEncoderJPEG::GetDescription() { return "JPEG - JFIF Compliant"; }
const char* QZCEncoderJPEG::GetExtension() { return "jpg,jif,jpeg"; }

bool QZCEncoderJPEG::Save(QZCOStream* stream, QZCImageData* image, QZIProgressNotification* progress,
                          QZCEncoderOptions* options) {
  if (stream == nullptr || image == nullptr) return false;
  if (!image->IsLoaded()) return false;  // nothing to write is no success
  jpeg_compress_struct* cinfo = nullptr;
  jpeg_error_mgr* jerr = nullptr;
  unsigned char* rowBuffer = nullptr;
  try {
    // Value-initialised (zeroed), so that destroying an object that was
    // never created, or whose creation failed half-way, finds no memory
    // manager and does nothing.
    cinfo = new (std::nothrow) jpeg_compress_struct();
    jerr = new (std::nothrow) jpeg_error_mgr();
    if (cinfo == nullptr || jerr == nullptr) throw QZCException(QZERR_FORMAT, "", -1);

    const int width = static_cast<int>(image->GetWidth());
    const int height = static_cast<int>(image->GetHeight());
    const int depth = image->GetBitsPerPixel();
    if (depth != 32) {
      rowBuffer = static_cast<unsigned char*>(std::malloc(static_cast<size_t>(QZCImageData::GetBytesPerLine(width, 32))));
      if (rowBuffer == nullptr) throw QZCException(QZERR_NO_MEMORY, "", -1);
    }

    int quality = 100;
    int smoothing = 0;
    int dctMethod = 2;
    bool optimize = false;
    if (options != nullptr) {
      options->GetOption(QZOPT_ENC_JPEG_OPTIMIZE, optimize);
      options->GetOption(QZOPT_ENC_JPEG_QUALITY, quality);
      options->GetOption(QZOPT_ENC_JPEG_SMOOTHING, smoothing);
      options->GetOption(QZOPT_ENC_JPEG_DCT_METHOD, dctMethod);
    }

    cinfo->err = jpeg_std_error(jerr);
    jerr->error_exit = JpegErrorExit;
    jpeg_create_compress(cinfo);
    jpeg_stream_dest(cinfo, stream, JpegWriteToStream);

    cinfo->image_width = static_cast<JDIMENSION>(width);
    cinfo->image_height = static_cast<JDIMENSION>(height);
    // Rows go in as blue, green, red, filler: a 32-bit picture's own rows.
    cinfo->input_components = 4;
    cinfo->in_color_space = JCS_EXT_BGRX;
    jpeg_set_defaults(cinfo);

    const tagQZResolution resolution = image->GetResolution(QZRM_CENTIMETER);
    if (resolution.metric != QZRM_UNKNOWN && resolution.x > 0 && resolution.y > 0) {
      cinfo->density_unit = 2;  // dots per centimetre
      // Truncated, and kept in the 16-bit fields (the resolution comes from
      // a 32-bit pixels-per-metre value, so the int conversion is safe).
      cinfo->X_density = static_cast<UINT16>(static_cast<int>(resolution.x));
      cinfo->Y_density = static_cast<UINT16>(static_cast<int>(resolution.y));
    }

    cinfo->dct_method = QZJpegDctMethod(reinterpret_cast<j_common_ptr>(cinfo), dctMethod);
    cinfo->optimize_coding = optimize ? TRUE : FALSE;
    // The library's range; beyond it its smoothing weights go negative or
    // overflow.
    cinfo->smoothing_factor = smoothing < 0 ? 0 : smoothing > 100 ? 100 : smoothing;
    jpeg_set_quality(cinfo, quality, TRUE);
    jpeg_start_compress(cinfo, TRUE);

    for (int row = 0; row < height; ++row) {
      JSAMPROW samples;
      if (depth == 32) {
        samples = image->GetBits(0, row);
      } else if (depth == 24) {
        const unsigned char* src = image->GetBits(0, row);
        if (src == nullptr) throw QZCException(QZERR_NO_ROW, "", -1);
        for (int x = 0; x < width; ++x, src += 3) {
          rowBuffer[4 * x] = src[0];
          rowBuffer[4 * x + 1] = src[1];
          rowBuffer[4 * x + 2] = src[2];
          rowBuffer[4 * x + 3] = 0;
        }
        samples = rowBuffer;
      } else {
        for (int x = 0; x < width; ++x) {
          const DWORD color = image->GetColorFromPixel(x, row);  // red in the low byte
          rowBuffer[4 * x] = static_cast<unsigned char>(color >> 16);
          rowBuffer[4 * x + 1] = static_cast<unsigned char>(color >> 8);
          rowBuffer[4 * x + 2] = static_cast<unsigned char>(color);
          rowBuffer[4 * x + 3] = 0;
        }
        samples = rowBuffer;
      }
      if (samples == nullptr) throw QZCException(QZERR_NO_ROW, "", -1);
      (void)jpeg_write_scanlines(cinfo, &samples, 1);
      QZReportRowProgress(progress, row, height);
    }

    jpeg_finish_compress(cinfo);
    jpeg_destroy_compress(cinfo);
    delete jerr;
    delete cinfo;
    std::free(rowBuffer);
    return true;
  } catch (const QZCException& e) {
    e.Report();
    // Destroying (not only aborting) also releases the permanent pool: the
    // memory manager and the destination record.
    if (cinfo != nullptr) jpeg_destroy_compress(cinfo);
    delete jerr;
    delete cinfo;
    std::free(rowBuffer);
    return false;
  }
}
