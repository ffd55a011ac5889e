// Encapsulated PostScript in the DOS form: the decoder of file type 12
// loads the file's TIFF or Windows metafile preview. The PostScript program
// is never read.
//
// Load never raises. Decode is the same work with the failure left as the
// QZCException that Load catches.
#ifndef PXV_CODECS_EPSCODEC_H
#define PXV_CODECS_EPSCODEC_H

#include "QZCImageData.h"
#include "QZICodec.h"
#include "QZOptions.h"
#include "QZStreams.h"

class QZCDecoderEPS : public QZIDecoder {
 public:
  ~QZCDecoderEPS() override;
  const char* GetName() override;
  const char* GetDescription() override;
  const char* GetExtension() override;
  // 12 for a DOS EPS header (its magic in either byte order) that names a
  // preview (offset and length both non-zero), -1 otherwise.
  LONG GetFileType(QZCIStream* stream) override;
  // Loads the TIFF preview when the header gives it an offset, else the
  // metafile preview, through that format's decoder with this call's
  // progress and options. When the preview's decoder fails, the image is
  // empty; when this decoder fails before handing over (header, seek,
  // preview outside the file or cut short), the image keeps its picture.
  bool Load(QZCIStream* stream, QZCImageData* image, QZIProgressNotification* progress,
            QZCDecoderOptions* options) override;

  static void Decode(QZCIStream& stream, QZCImageData& image, QZIProgressNotification* progress,
                     QZCDecoderOptions* options);
};

#endif
