// Truevision Targa: the decoder and the encoder of file-type 7.
//
// Load and Save never raise. Decode and Encode are the same work with the
// failure left as the QZCException that Load and Save catch: the tests use
// them to see which error a file or a save ends with.
#ifndef PXV_CODECS_TGACODEC_H
#define PXV_CODECS_TGACODEC_H

#include "QZCImageData.h"
#include "QZICodec.h"
#include "QZOptions.h"
#include "QZStreams.h"

class QZCDecoderTGA : public QZIDecoder {
 public:
  QZCDecoderTGA();
  ~QZCDecoderTGA() override;
  const char* GetName() override;
  const char* GetDescription() override;
  const char* GetExtension() override;
  // 7 for an 18-byte header whose colour-map type, image type (1, 2, 3, 9,
  // 10 or 11), colour-map entry size and pixel depth are all known values;
  // -1 otherwise, for a file without image data (type 0) too.
  LONG GetFileType(QZCIStream* stream) override;
  // The options are not consulted. A failed load leaves the image empty; a
  // null stream or image answers false and touches nothing.
  bool Load(QZCIStream* stream, QZCImageData* image, QZIProgressNotification* progress,
            QZCDecoderOptions* options) override;

  // Decodes `width` pixels of bytesPerPixel bytes of run-length data from
  // the stream into row `row` of the picture, as they stand. A packet that
  // passes the end of the row goes on in the next call: the run state lives
  // in the decoder and every Load starts it afresh. When the stream has no
  // more data the row ends there and the rest of it is left as it was.
  // Arguments the picture's row cannot hold do nothing.
  void ReadRLERow(QZCIStream* stream, QZCImageData* image, long row, long width, long bytesPerPixel);

  // Load without the handler: raises the failure (the image may then hold a
  // partly decoded picture, which Load deletes).
  static void Decode(QZCIStream& stream, QZCImageData& image, QZIProgressNotification* progress);

  // A run-length packet in progress: the pixels of a repeat or of literal
  // data still to come, and the repeated value.
  struct RunState {
    long repeat = 0;
    long literal = 0;
    unsigned char value[4] = {0, 0, 0, 0};
  };

 private:
  RunState m_run;
};

class QZCEncoderTGA : public QZIEncoder {
 public:
  ~QZCEncoderTGA() override;
  const char* GetName() override;
  const char* GetDescription() override;
  const char* GetExtension() override;
  // Writes colour-mapped files (one index byte per pixel, a 24-bit map) for
  // pictures of up to 8 bits and true-colour files for 16, 24 and 32 bits,
  // bottom row first, run-length encoded unless the options'
  // QZOPT_ENC_TGA_RLE is false. A 32-bit picture whose alpha is 0 in every
  // pixel has no alpha and is written opaque. The caller's picture is never
  // changed. Answers false for a null stream or image, an empty image, a
  // picture wider or taller than 65535 pixels, and any write the stream
  // refuses.
  bool Save(QZCOStream* stream, QZCImageData* image, QZIProgressNotification* progress,
            QZCEncoderOptions* options) override;

  // Writes count pixels of bytesPerPixel bytes as run-length packets; two
  // equal neighbours always make a repeat packet. Nothing is written for a
  // null stream or pixels, a count below 1 or a pixel size outside 1 to 4.
  static void WriteRLE(QZCOStream* stream, const BYTE* pixels, long count, long bytesPerPixel);

  // Save without the handler: raises the failure.
  static void Encode(QZCOStream& stream, QZCImageData& image, QZIProgressNotification* progress, bool rle);
  // The RLE option as Save reads it: true without options or when the
  // options do not answer the id.
  static bool WantsRLE(QZCEncoderOptions* options);
};

#endif
