// The GIF decoder and encoder of file-type 9, over giflib's streaming
// interface. What they share to drive giflib is in GIFLibrary.h.
#ifndef PXV_CODECS_GIFCODEC_H
#define PXV_CODECS_GIFCODEC_H

#include "QZCImageData.h"
#include "QZICodec.h"
#include "QZOptions.h"
#include "QZStreams.h"

class QZCDecoderGIF : public QZIDecoder {
 public:
  ~QZCDecoderGIF() override;
  const char* GetName() override;
  const char* GetDescription() override;
  const char* GetExtension() override;
  // 9 for data that starts "GIF87a" or "GIF89a", -1 otherwise.
  LONG GetFileType(QZCIStream* stream) override;
  // Shows the image the options' QZOPT_DEC_GIF_IMAGE_NUMBER names (1 without
  // options) on a canvas of the logical screen's size, with every image
  // before it drawn beneath; reports the image count, that image's delay and
  // transparent index and the last comment through the options.
  bool Load(QZCIStream* stream, QZCImageData* image, QZIProgressNotification* progress,
            QZCDecoderOptions* options) override;

  // Load without the guard: raises the failure.
  static void Decode(QZCIStream& stream, QZCImageData& image, QZIProgressNotification* progress,
                     QZCDecoderOptions* options);
};

class QZCEncoderGIF : public QZIEncoder {
 public:
  ~QZCEncoderGIF() override;
  const char* GetName() override;
  const char* GetDescription() override;
  const char* GetExtension() override;
  // One 8-bit image with a 256-entry global colour table (other depths are
  // reduced to 8 bits on a copy), a comment and, when the options ask for
  // one, a transparent index.
  bool Save(QZCOStream* stream, QZCImageData* image, QZIProgressNotification* progress,
            QZCEncoderOptions* options) override;

  // Save without the guard: raises the failure.
  static void Encode(QZCOStream& stream, QZCImageData& image, QZIProgressNotification* progress,
                     QZCEncoderOptions* options);
};

#endif
