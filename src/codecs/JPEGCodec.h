// The JPEG/JFIF decoder and encoder. What they share to drive the IJG
// library is in JPEGLibrary.h.
#ifndef PXV_CODECS_JPEGCODEC_H
#define PXV_CODECS_JPEGCODEC_H

#include "QZICodec.h"

class QZCDecoderJPEG : public QZIDecoder {
 public:
  const char* GetName() override;
  const char* GetDescription() override;
  const char* GetExtension() override;
  LONG GetFileType(QZCIStream* stream) override;
  bool Load(QZCIStream* stream, QZCImageData* image, QZIProgressNotification* progress,
            QZCDecoderOptions* options) override;
};

class QZCEncoderJPEG : public QZIEncoder {
 public:
  const char* GetName() override;
  const char* GetDescription() override;
  const char* GetExtension() override;
  bool Save(QZCOStream* stream, QZCImageData* image, QZIProgressNotification* progress,
            QZCEncoderOptions* options) override;
};

#endif
