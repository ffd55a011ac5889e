// Sun raster files: the decoder of file-type 11. There is no encoder.
//
// Load never raises. Decode is the same work with the failure left as the
// QZCException that Load catches: the tests use it to see which error a file
// ends with.
#ifndef PXV_CODECS_RASCODEC_H
#define PXV_CODECS_RASCODEC_H

#include "QZCImageData.h"
#include "QZICodec.h"
#include "QZStreams.h"

class QZCDecoderRAS : public QZIDecoder {
 public:
  ~QZCDecoderRAS() override;
  const char* GetName() override;
  const char* GetDescription() override;
  const char* GetExtension() override;
  // 11 for data that starts with 59 A6 6A 95, -1 otherwise.
  LONG GetFileType(QZCIStream* stream) override;
  // A picture of the file's depth (1, 8, 24 or 32 bits). The options are not
  // consulted. Data without the magic answers false and leaves the image as
  // it was; any other failure leaves it empty.
  bool Load(QZCIStream* stream, QZCImageData* image, QZIProgressNotification* progress,
            QZCDecoderOptions* options) override;

  // Load without the handler: raises the failure. Answers false, touching
  // nothing, when the data does not start with the magic.
  static bool Decode(QZCIStream& stream, QZCImageData& image, QZIProgressNotification* progress);
};

#endif
