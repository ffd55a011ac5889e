// Paint Shop Pro pictures: the decoder of file-type 17.
//
// Load never raises. Decode is the same work with the failure left as the
// QZCException that Load catches: the tests use it to see which error a file
// ends with.
#ifndef PXV_CODECS_PSPCODEC_H
#define PXV_CODECS_PSPCODEC_H

#include "QZCImageData.h"
#include "QZICodec.h"
#include "QZOptions.h"
#include "QZStreams.h"

class QZCDecoderPSP : public QZIDecoder {
 public:
  ~QZCDecoderPSP() override;
  const char* GetName() override;
  const char* GetDescription() override;
  const char* GetExtension() override;
  // 17 for data that starts with the Paint Shop Pro signature and a major
  // version above 3, -1 otherwise.
  LONG GetFileType(QZCIStream* stream) override;
  // Reads from the stream's position, which the image object sets to the
  // start. The options are not consulted. A failed load leaves the image
  // empty; a null stream or image answers false and touches nothing.
  bool Load(QZCIStream* stream, QZCImageData* image, QZIProgressNotification* progress,
            QZCDecoderOptions* options) override;

  // Load without the handler: raises the failure (the image may then hold a
  // partly decoded picture, which Load deletes).
  static void Decode(QZCIStream& stream, QZCImageData& image, QZIProgressNotification* progress);
};

#endif
