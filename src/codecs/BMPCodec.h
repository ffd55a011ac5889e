// Windows and OS/2 bitmaps: the decoder and the encoder of file-type 0.
//
// Load and Save never raise. Decode and Encode are the same work with the
// failure left as the QZCException that Load and Save catch: the tests use
// them to see which error a file or a save ends with.
#ifndef PXV_CODECS_BMPCODEC_H
#define PXV_CODECS_BMPCODEC_H

#include "QZCImageData.h"
#include "QZICodec.h"
#include "QZOptions.h"
#include "QZStreams.h"

class QZCDecoderBMP : public QZIDecoder {
 public:
  ~QZCDecoderBMP() override;
  const char* GetName() override;
  const char* GetDescription() override;
  const char* GetExtension() override;
  // 0 for data that starts with "BM" or with the first byte of a bare 40-
  // or 12-byte info header, -1 otherwise.
  LONG GetFileType(QZCIStream* stream) override;
  // The options are not consulted. A failed load leaves the image empty; a
  // null stream or image answers false and touches nothing.
  bool Load(QZCIStream* stream, QZCImageData* image, QZIProgressNotification* progress,
            QZCDecoderOptions* options) override;

  // Load without the handler: raises the failure (the image may then hold a
  // partly decoded picture, which Load deletes).
  static void Decode(QZCIStream& stream, QZCImageData& image, QZIProgressNotification* progress);
};

class QZCEncoderBMP : public QZIEncoder {
 public:
  ~QZCEncoderBMP() override;
  const char* GetName() override;
  const char* GetDescription() override;
  const char* GetExtension() override;
  // Writes a file header, a 40-byte info header, the colour table and
  // bottom-up rows; 4- and 8-bit pictures as RLE4 and RLE8 unless the
  // options' QZOPT_ENC_BMP_RLE is false. Answers false for a null stream or
  // image (nothing written), an empty image, and any write or seek that the
  // stream refuses (what was written stays in the stream).
  bool Save(QZCOStream* stream, QZCImageData* image, QZIProgressNotification* progress,
            QZCEncoderOptions* options) override;

  // Save without the handler: raises the failure.
  static void Encode(QZCOStream& stream, QZCImageData& image, QZIProgressNotification* progress,
                     bool rle);
  // The RLE option as Save reads it: true without options or when the
  // options do not answer the id.
  static bool WantsRLE(QZCEncoderOptions* options);
};

#endif
