// ZSoft PCX: the decoder and the encoder of file-type 1.
//
// Load and Save never raise. Decode and Encode are the same work with the
// failure left as the QZCException that Load and Save catch: the tests use
// them to see which error a file or a save ends with.
#ifndef PXV_CODECS_PCXCODEC_H
#define PXV_CODECS_PCXCODEC_H

#include "QZCImageData.h"
#include "QZICodec.h"
#include "QZStreams.h"

class QZCDecoderPCX : public QZIDecoder {
 public:
  ~QZCDecoderPCX() override;
  const char* GetName() override;
  const char* GetDescription() override;
  const char* GetExtension() override;
  // 1 for data that starts 0x0A, a version of 0, 2, 3, 4 or 5 and an
  // encoding of 0 or 1; -1 otherwise.
  LONG GetFileType(QZCIStream* stream) override;
  // The options are not consulted. A failed load leaves the image empty; a
  // null stream or image answers false and touches nothing.
  bool Load(QZCIStream* stream, QZCImageData* image, QZIProgressNotification* progress,
            QZCDecoderOptions* options) override;

  // One line of count decoded bytes from the stream into buffer; answers
  // count, or -1 for a null stream or buffer or a negative count. With an
  // encoding other than 1 the bytes are read as they stand and the answer
  // is the stream's. Bytes the stream no longer has are 0.
  static long ReadLine(QZCIStream* stream, BYTE* buffer, long count, long encoding);

  // Load without the handler: raises the failure (the image may then hold a
  // partly decoded picture, which Load deletes).
  static void Decode(QZCIStream& stream, QZCImageData& image, QZIProgressNotification* progress);
};

class QZCEncoderPCX : public QZIEncoder {
 public:
  ~QZCEncoderPCX() override;
  const char* GetName() override;
  const char* GetDescription() override;
  const char* GetExtension() override;
  // Writes a version 5 run-length file with 8 bits per plane: 8-bit
  // pictures as one plane with the trailing palette (1- and 4-bit ones are
  // reduced to 8 bits first), 16- and 24-bit pictures as three planes and
  // 32-bit ones as four. The caller's picture is never changed. Answers
  // false for a null stream or image, an empty image, a picture wider than
  // 32766 or taller than 32768 pixels (the header cannot describe it), and
  // any write the stream refuses.
  bool Save(QZCOStream* stream, QZCImageData* image, QZIProgressNotification* progress,
            QZCEncoderOptions* options) override;

  // Writes one picture row as `planes` run-length plane lines of
  // bytesPerLine bytes each. The row holds bytesPerLine pixels of `planes`
  // bytes (blue, green, red, alpha for three and four planes, red going
  // first). False for a null row or stream, planes outside 1 to 4, a line
  // length below 1, or a write the stream does not take whole.
  static bool WriteLine(const BYTE* row, long planes, long bytesPerLine, QZCOStream* stream);

  // Save without the handler: raises the failure.
  static void Encode(QZCOStream& stream, QZCImageData& image, QZIProgressNotification* progress);
};

#endif
