// Portable any-maps: the PBM, PGM and PPM decoders and encoders (file-types
// 5, 4 and 3), in their plain (ASCII) and raw (byte) forms.
//
// The three decoders share one signature test and one Load on
// QZCDecoderPXM: the magic decides what is read, whichever of them is asked,
// so the PPM decoder (asked first) recognises all six magics. The three
// encoders share one Save on QZCEncoderPXM; the mode decides what is written.
//
// Load and Save never raise. Decode and Encode are the same work with the
// failure left as the QZCException that Load and Save catch: the tests use
// them to see which error a file or a save ends with.
#ifndef PXV_CODECS_PXMCODEC_H
#define PXV_CODECS_PXMCODEC_H

#include <cstdint>

#include "QZCImageData.h"
#include "QZICodec.h"
#include "QZOptions.h"
#include "QZStreams.h"

// 0 PPM, 1 PGM, 2 PBM.
enum : int32_t {
  QZPXM_PPM = 0,
  QZPXM_PGM = 1,
  QZPXM_PBM = 2,
};

class QZCDecoderPXM : public QZIDecoder {
 public:
  explicit QZCDecoderPXM(int32_t mode);
  ~QZCDecoderPXM() override;
  const char* GetName() override;
  const char* GetDescription() override;
  const char* GetExtension() override;
  // 3 for "P3" and "P6", 4 for "P2" and "P5", 5 for "P1" and "P4", whatever
  // the mode; -1 otherwise.
  LONG GetFileType(QZCIStream* stream) override;
  // A 1-bit (PBM, index 0 black), 8-bit grey (PGM) or 24-bit (PPM) picture.
  // Writes QZOPT_DEC_PXM_BINARY (1 raw, 0 plain) into the options when they
  // are given. Data without one of the six magics answers false and leaves
  // the image as it was; any other failure leaves it empty.
  bool Load(QZCIStream* stream, QZCImageData* image, QZIProgressNotification* progress,
            QZCDecoderOptions* options) override;

  // Load without the handler: raises the failure. Answers false, touching
  // nothing, when the data has none of the six magics. The options (which
  // may be null) learn the form once the header is read.
  static bool Decode(QZCIStream& stream, QZCImageData& image, QZIProgressNotification* progress,
                     QZCDecoderOptions* options);

 protected:
  int32_t m_mode;
};

class QZCDecoderPPM : public QZCDecoderPXM {
 public:
  QZCDecoderPPM();
};
class QZCDecoderPGM : public QZCDecoderPXM {
 public:
  QZCDecoderPGM();
};
class QZCDecoderPBM : public QZCDecoderPXM {
 public:
  QZCDecoderPBM();
};

class QZCEncoderPXM : public QZIEncoder {
 public:
  explicit QZCEncoderPXM(int32_t mode);
  ~QZCEncoderPXM() override;
  const char* GetName() override;
  const char* GetDescription() override;
  const char* GetExtension() override;
  // Writes the kind the mode names: raw unless the options hold a
  // QZOPT_ENC_PXM_BINARY other than 1. PPM takes the picture's colours, PGM
  // their grey values, PBM its 1-bit indices (index 0 black), reducing a
  // copy to 1 bit first when the picture has another depth; the caller's
  // picture never changes. Answers false for a null stream or image, an
  // empty image, a failed reduction and any write the stream refuses (what
  // was written stays in the stream).
  bool Save(QZCOStream* stream, QZCImageData* image, QZIProgressNotification* progress,
            QZCEncoderOptions* options) override;

  // Save without the handler: raises the failure.
  static void Encode(QZCOStream& stream, QZCImageData& image, QZIProgressNotification* progress,
                     int32_t mode, bool raw);
  // The raw flag as Save reads it: true without options, or when the options
  // hold exactly 1 (or do not answer the id).
  static bool WantsRaw(QZCEncoderOptions* options);
  // The comment lines every header carries, without a final line break.
  static const char* BuiltinComment();

 protected:
  int32_t m_mode;
};

class QZCEncoderPPM : public QZCEncoderPXM {
 public:
  QZCEncoderPPM();
};
class QZCEncoderPGM : public QZCEncoderPXM {
 public:
  QZCEncoderPGM();
};
class QZCEncoderPBM : public QZCEncoderPXM {
 public:
  QZCEncoderPBM();
};

#endif
