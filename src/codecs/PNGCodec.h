// The PNG decoder and encoder: thin adapters over libpng that connect it to
// the library's streams, choose its transformations so that rows land
// straight in a QZCImageData, and translate transparency, background,
// resolution and the text chunks to and from the PNG option classes.
#ifndef PXV_CODECS_PNGCODEC_H
#define PXV_CODECS_PNGCODEC_H

#include <png.h>

#include "QZICodec.h"
#include "io/QZProgress.h"

class QZCDecoderPNG : public QZIDecoder {
 public:
  ~QZCDecoderPNG() override {}
  const char* GetName() override { return "PNG"; }
  const char* GetDescription() override { return "Portable Network Graphics"; }
  const char* GetExtension() override { return "png"; }
  QZCodecType GetType() override { return QZCT_DECODER; }
  LONG GetFileType(QZCIStream* stream) override;
  bool Load(QZCIStream* stream, QZCImageData* image, QZIProgressNotification* progress,
            QZCDecoderOptions* options) override;
};

class QZCEncoderPNG : public QZIEncoder {
 public:
  ~QZCEncoderPNG() override {}
  const char* GetName() override { return "PNG"; }
  const char* GetDescription() override { return "Portable Network Graphics"; }
  const char* GetExtension() override { return "png"; }
  QZCodecType GetType() override { return QZCT_ENCODER; }
  bool Save(QZCOStream* stream, QZCImageData* image, QZIProgressNotification* progress,
            QZCEncoderOptions* options) override;
};

// What libpng's I/O pointer leads to, for both directions; it lives on the
// stack of Load or Save.
struct PngIoRecord {
  QZCOStream* output;                 // the encoder's stream, null in the decoder
  QZCIStream* input;                  // the decoder's stream, null in the encoder
  QZIProgressNotification* progress;  // may be null
  // libpng 1.6 answers the image height only with the info structure, which
  // the row callbacks are not handed.
  png_infop info;
  // Set by a row callback whose notification asked to stop before it leaves
  // libpng through the error return; read after the jump.
  volatile bool cancelled;
};

// The value setjmp answers when a row callback cancels (libpng's own error
// return answers 1).
enum { kPngJumpCancelled = 2 };

// Progress after the library's row `row` of `height`: false when the
// notification asks to stop. A notification that throws stops too, since
// nothing but libpng's own error return may leave its frames.
inline bool PngReportRow(QZIProgressNotification* progress, png_uint_32 row, png_uint_32 height) {
  int percent;
  if (progress == nullptr || !QZRowProgressValue(static_cast<long>(row), static_cast<long>(height), percent))
    return true;
  try {
    return progress->OnProgress(percent);
  } catch (...) {
    return false;
  }
}

#endif
