// The JPEG/JFIF decoder and encoder. What they share to drive the IJG
// library is in JPEGLibrary.h.
#ifndef PXV_CODECS_JPEGCODEC_H
#define PXV_CODECS_JPEGCODEC_H

#include "QZCImageData.h"
#include "QZICodec.h"
#include "QZOptions.h"
#include "QZStreams.h"

class QZCDecoderJPEG : public QZIDecoder {
 public:
  const char* GetName() override;
  const char* GetDescription() override;
  const char* GetExtension() override;
  LONG GetFileType(QZCIStream* stream) override;
  bool Load(QZCIStream* stream, QZCImageData* image, QZIProgressNotification* progress,
            QZCDecoderOptions* options) override;

  // Load without the handler: raises the failure (the image may then hold a
  // partly decoded picture, which Load deletes).
  static void Decode(QZCIStream& stream, QZCImageData& image, QZIProgressNotification* progress,
                     QZCDecoderOptions* options);
};

class QZCEncoderJPEG : public QZIEncoder {
 public:
  const char* GetName() override;
  const char* GetDescription() override;
  const char* GetExtension() override;
  bool Save(QZCOStream* stream, QZCImageData* image, QZIProgressNotification* progress,
            QZCEncoderOptions* options) override;

  // Save without the handler, for a picture that is loaded: raises the
  // failure (what was written stays in the stream).
  static void Encode(QZCOStream& stream, QZCImageData& image, QZIProgressNotification* progress,
                     QZCEncoderOptions* options);
};

#endif
