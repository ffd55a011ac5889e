// IFF pictures: the decoder of file-type 10 (forms "ILBM" and "PBM ").
//
// Load never raises. Decode is the same work with the failure left as the
// QZCException that Load catches: the tests use it to see which error a file
// ends with.
#ifndef PXV_CODECS_ILBMCODEC_H
#define PXV_CODECS_ILBMCODEC_H

#include "QZCImageData.h"
#include "QZICodec.h"
#include "QZOptions.h"
#include "QZStreams.h"

class QZCDecoderILBM : public QZIDecoder {
 public:
  ~QZCDecoderILBM() override;
  const char* GetName() override;
  const char* GetDescription() override;
  const char* GetExtension() override;
  // 10 for data that starts with "FORM" (the form type is not looked at),
  // -1 otherwise.
  LONG GetFileType(QZCIStream* stream) override;
  // The options are not consulted. A failed load leaves the image empty; a
  // null stream or image answers false and touches nothing.
  bool Load(QZCIStream* stream, QZCImageData* image, QZIProgressNotification* progress,
            QZCDecoderOptions* options) override;

  // Load without the handler: raises the failure (the image may then hold a
  // partly decoded picture, which Load deletes).
  static void Decode(QZCIStream& stream, QZCImageData& image, QZIProgressNotification* progress);
};

#endif
