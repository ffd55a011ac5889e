// JPEG-2000: the decoder (JP2 files and bare code streams) and the encoder
// (JP2 files) of file-type 18. What they share to drive OpenJPEG is in
// JP2Library.h.
//
// Load and Save never raise. Decode and Encode are the same work with the
// failure left as the QZCException that Load and Save catch: the tests use
// them to see which error a file or a save ends with.
#ifndef PXV_CODECS_JP2CODEC_H
#define PXV_CODECS_JP2CODEC_H

#include "QZCImageData.h"
#include "QZICodec.h"
#include "QZOptions.h"
#include "QZStreams.h"

class QZCDecoderJP2 : public QZIDecoder {
 public:
  ~QZCDecoderJP2() override;
  const char* GetName() override;
  const char* GetDescription() override;
  const char* GetExtension() override;
  // 18 for a JP2 signature box or the start of a bare code stream, -1
  // otherwise (also when the stream cannot be read from its start).
  LONG GetFileType(QZCIStream* stream) override;
  // The options are not consulted. A failed load leaves the image empty; a
  // null stream or image answers false and touches nothing.
  bool Load(QZCIStream* stream, QZCImageData* image, QZIProgressNotification* progress,
            QZCDecoderOptions* options) override;

  // Load without the handler: raises the failure (the image may then hold a
  // partly filled picture, which Load deletes).
  static void Decode(QZCIStream& stream, QZCImageData& image, QZIProgressNotification* progress);
};

class QZCEncoderJP2 : public QZIEncoder {
 public:
  ~QZCEncoderJP2() override;
  const char* GetName() override;
  const char* GetDescription() override;
  const char* GetExtension() override;
  // Writes a JP2 file: 1-bit pictures as one component of one bit
  // (greyscale), 24-bit as red, green and blue, 32-bit with the fourth byte
  // as alpha (opaque when it is 0 everywhere), 4-, 8- and 16-bit pictures as
  // the 24-bit colours their pixels show. Answers false for a null stream or
  // image (nothing written), an empty image, a rate that is not above 0, and
  // a write that the stream refuses.
  bool Save(QZCOStream* stream, QZCImageData* image, QZIProgressNotification* progress,
            QZCEncoderOptions* options) override;

  // Save without the handler: raises the failure.
  static void Encode(QZCOStream& stream, QZCImageData& image, QZIProgressNotification* progress,
                     QZCEncoderOptions* options);
};

#endif
