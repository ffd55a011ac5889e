// Dr. Halo CUT pictures: the decoder and the encoder of file-type 19.
//
// The format keeps its colours in a separate palette file, which neither
// codec reads or writes: a loaded picture has the grey colour table, and a
// saved one keeps only the indices of its 8-bit reduction. The signature
// test knows the files this encoder writes (the bytes 0A 04 before the
// first row); Decode reads other CUT files as well.
//
// Load and Save never raise. Decode and Encode are the same work with the
// failure left as the QZCException that Load and Save catch.
#ifndef PXV_CODECS_CUTCODEC_H
#define PXV_CODECS_CUTCODEC_H

#include "QZCImageData.h"
#include "QZICodec.h"
#include "QZStreams.h"

class QZCDecoderCUT : public QZIDecoder {
 public:
  ~QZCDecoderCUT() override;
  const char* GetName() override;
  const char* GetDescription() override;
  const char* GetExtension() override;
  // 19 when the width and height are not 0 and the bytes 00 00 0A 04 follow
  // them, -1 otherwise.
  LONG GetFileType(QZCIStream* stream) override;
  // An 8-bit picture with the grey table. The options are not consulted. A
  // failed load leaves the image empty; a null stream or image answers false
  // and touches nothing.
  bool Load(QZCIStream* stream, QZCImageData* image, QZIProgressNotification* progress,
            QZCDecoderOptions* options) override;

  // Load without the handler: raises the failure.
  static void Decode(QZCIStream& stream, QZCImageData& image, QZIProgressNotification* progress);
};

class QZCEncoderCUT : public QZIEncoder {
 public:
  ~QZCEncoderCUT() override;
  const char* GetName() override;
  const char* GetDescription() override;
  const char* GetExtension() override;
  // Writes the indices of the 8-bit reduction of a copy, every row as run
  // packets; the caller's picture never changes. Answers false for a null
  // stream or image, an empty image, a picture wider or taller than 32767
  // pixels, a failed reduction and any write the stream refuses (what was
  // written stays in the stream).
  bool Save(QZCOStream* stream, QZCImageData* image, QZIProgressNotification* progress,
            QZCEncoderOptions* options) override;

  // Save without the handler: raises the failure.
  static void Encode(QZCOStream& stream, QZCImageData& image, QZIProgressNotification* progress);
};

#endif
