// Codecs: the interface every decoder and encoder implements, the file-type
// ids they are registered under, the codec lists an application iterates and
// the progress notification through which long loads and saves report and
// can be cancelled.
#ifndef QZPIXORVANE_QZICODEC_H
#define QZPIXORVANE_QZICODEC_H

#include "QZPixorvaneExport.h"
#include "QZWin32.h"

class QZCIStream;
class QZCOStream;
class QZCImageData;
class QZCDecoderOptions;
class QZCEncoderOptions;

// File-type ids.
enum : LONG {
  QZFT_UNKNOWN = -1,  // no format recognised
  QZFT_BMP = 0,
  QZFT_PCX = 1,
  QZFT_PNG = 2,
  QZFT_PPM = 3,
  QZFT_PGM = 4,
  QZFT_PBM = 5,
  QZFT_JPEG = 6,
  QZFT_TGA = 7,
  QZFT_TIFF = 8,
  QZFT_GIF = 9,
  QZFT_ILBM = 10,
  QZFT_RAS = 11,
  QZFT_EPS = 12,
  QZFT_MNG = 13,
  QZFT_WMF = 14,
  QZFT_EMF = 15,
  QZFT_APM = 16,
  QZFT_PSP = 17,
  QZFT_JP2 = 18,
  QZFT_CUT = 19,
};

enum QZCodecType : int32_t {
  QZCT_DECODER = 0,
  QZCT_ENCODER = 1,
};

// Implemented by the application. Codecs call it after each row (or at
// fixed steps) with a value from 0 to 101; answering false cancels the load
// or save, which then fails.
class QZPXV_API QZIProgressNotification {
 public:
  virtual bool OnProgress(int percent) = 0;
  virtual ~QZIProgressNotification() {}
};

class QZPXV_API QZICodec {
 public:
  virtual ~QZICodec() {}
  // A short format name.
  virtual const char* GetName() = 0;
  virtual const char* GetDescription() = 0;
  // File extensions, comma-separated, without dots.
  virtual const char* GetExtension() = 0;
  virtual QZCodecType GetType() = 0;
};

class QZPXV_API QZIDecoder : public QZICodec {
 public:
  QZCodecType GetType() override { return QZCT_DECODER; }
  // The signature test: seeks to the start itself, reads what it needs and
  // answers the recognised file-type id (which may be another id than the
  // decoder's own) or -1. Never raises.
  virtual LONG GetFileType(QZCIStream* stream) = 0;
  // Reads the picture from the current position into image; progress and
  // options may be null. Never raises; a failed load leaves the image empty.
  virtual bool Load(QZCIStream* stream, QZCImageData* image, QZIProgressNotification* progress,
                    QZCDecoderOptions* options) = 0;
};

class QZPXV_API QZIEncoder : public QZICodec {
 public:
  QZCodecType GetType() override { return QZCT_ENCODER; }
  // Writes the picture; progress and options may be null. Never raises.
  virtual bool Save(QZCOStream* stream, QZCImageData* image, QZIProgressNotification* progress,
                    QZCEncoderOptions* options) = 0;
};

// Iteration over the decoders or the encoders of one image object, in
// ascending file-type id. The cursor lives in the list, so there is one
// iteration at a time (a file-type detection uses the same cursor).
class QZPXV_API QZICodecList {
 public:
  virtual ~QZICodecList() {}
  // Cursor on the lowest id; false for an empty list.
  virtual bool First() = 0;
  // Moves on; false when already at the end or when the end is reached.
  virtual bool Next() = 0;
  virtual bool IsEnd() = 0;
  // The codec at the cursor, null at the end.
  virtual QZICodec* GetCodec() = 0;
  virtual long GetCount() = 0;
};

#endif
