// MNG and JNG files: the decoder and the encoder of file-type 13, over
// libmng. The decoder shows the first frame of an MNG or JNG file on a 32-bit
// canvas; the encoder writes a picture as a single-image MNG file. What they
// share to drive libmng is in MNGLibrary.h.
//
// Load and Save never raise. Decode and Encode are the same work with the
// failure left as the QZCException that Load and Save catch: the tests use
// them to see which error a file or a save ends with. Codes that come from
// libmng are libmng's own numbers, which may equal one of the library's.
#ifndef PXV_CODECS_MNGCODEC_H
#define PXV_CODECS_MNGCODEC_H

#include "QZCImageData.h"
#include "QZICodec.h"
#include "QZOptions.h"
#include "QZStreams.h"

class QZCDecoderMNG : public QZIDecoder {
 public:
  ~QZCDecoderMNG() override;
  const char* GetName() override;
  const char* GetDescription() override;
  const char* GetExtension() override;
  // 13 for data that starts like an MNG or a JNG signature, -1 otherwise
  // (PNG files among them, although libmng reads those too).
  LONG GetFileType(QZCIStream* stream) override;
  // The first frame as a 32-bit picture; the options are not consulted. A
  // failed load leaves the image empty; a null stream or image answers false
  // and touches nothing.
  bool Load(QZCIStream* stream, QZCImageData* image, QZIProgressNotification* progress,
            QZCDecoderOptions* options) override;

  // Load without the handler: raises the failure (the image may then hold a
  // partly drawn frame, which Load deletes).
  static void Decode(QZCIStream& stream, QZCImageData& image, QZIProgressNotification* progress);
};

class QZCEncoderMNG : public QZIEncoder {
 public:
  ~QZCEncoderMNG() override;
  const char* GetName() override;
  const char* GetDescription() override;
  const char* GetExtension() override;
  // A single-image MNG file at zlib level 1, or the options'
  // QZOPT_ENC_MNG_COMPRESSION_LEVEL. Answers false for a null stream or
  // image (nothing written), depths other than 1, 4, 8, 16, 24 and 32 (an
  // empty image among them), and a stream that refuses a write (what was
  // written stays in the stream).
  bool Save(QZCOStream* stream, QZCImageData* image, QZIProgressNotification* progress,
            QZCEncoderOptions* options) override;

  // Save without the handler: raises the failure.
  static void Encode(QZCOStream& stream, QZCImageData& image, QZIProgressNotification* progress,
                     QZCEncoderOptions* options);
};

#endif
