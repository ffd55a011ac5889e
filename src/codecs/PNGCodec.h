// The PNG decoder and encoder: thin adapters over libpng that connect it to
// the library's streams, choose its transformations so that rows land
// straight in a QZCImageData, and translate transparency, background,
// resolution and the text chunks to and from the PNG option classes. What
// they share to drive libpng is in PNGLibrary.h.
#ifndef PXV_CODECS_PNGCODEC_H
#define PXV_CODECS_PNGCODEC_H

#include "QZCImageData.h"
#include "QZICodec.h"
#include "QZOptions.h"
#include "QZStreams.h"

class QZCDecoderPNG : public QZIDecoder {
 public:
  ~QZCDecoderPNG() override;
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

class QZCEncoderPNG : public QZIEncoder {
 public:
  ~QZCEncoderPNG() override;
  const char* GetName() override;
  const char* GetDescription() override;
  const char* GetExtension() override;
  bool Save(QZCOStream* stream, QZCImageData* image, QZIProgressNotification* progress,
            QZCEncoderOptions* options) override;

  // Save without the handler: raises the failure (what was written stays in
  // the stream).
  static void Encode(QZCOStream& stream, QZCImageData& image, QZIProgressNotification* progress,
                     QZCEncoderOptions* options);
};

#endif
