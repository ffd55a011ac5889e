// The TIFF decoder and encoder, over libtiff (glue in TIFFLibrary.h).
#ifndef PXV_CODECS_TIFFCODEC_H
#define PXV_CODECS_TIFFCODEC_H

#include "QZICodec.h"

class QZCDecoderTIFF : public QZIDecoder {
 public:
  const char* GetName() override;
  const char* GetDescription() override;
  const char* GetExtension() override;
  LONG GetFileType(QZCIStream* stream) override;
  bool Load(QZCIStream* stream, QZCImageData* image, QZIProgressNotification* progress,
            QZCDecoderOptions* options) override;

  // The decode behind Load: raises QZCException on failure, leaving the
  // emptying of the picture to the caller.
  static void Decode(QZCIStream& stream, QZCImageData& image, QZIProgressNotification* progress,
                     QZCDecoderOptions* options);
};

class QZCEncoderTIFF : public QZIEncoder {
 public:
  const char* GetName() override;
  const char* GetDescription() override;
  const char* GetExtension() override;
  bool Save(QZCOStream* stream, QZCImageData* image, QZIProgressNotification* progress,
            QZCEncoderOptions* options) override;

  // The encode behind Save: raises QZCException on failure.
  static void Encode(QZCOStream& stream, QZCImageData& image, QZIProgressNotification* progress,
                     QZCEncoderOptions* options);
};

// The texts both codecs answer.
const char* QZTiffCodecName();
const char* QZTiffCodecDescription();
const char* QZTiffCodecExtension();

#endif
