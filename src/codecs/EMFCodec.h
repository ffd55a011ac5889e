// Windows metafiles: the decoder of file types 14 (plain Windows
// metafiles), 15 (enhanced metafiles) and 16 (placeable Windows metafiles),
// one class registered under each of the three ids.
//
// Load never raises. Decode is the same work with the failure left as the
// QZCException that Load catches: the tests use it to see which error a file
// ends with.
#ifndef PXV_CODECS_EMFCODEC_H
#define PXV_CODECS_EMFCODEC_H

#include "QZCImageData.h"
#include "QZICodec.h"
#include "QZOptions.h"
#include "QZStreams.h"

class QZCDecoderEMF : public QZIDecoder {
 public:
  ~QZCDecoderEMF() override;
  const char* GetName() override;
  const char* GetDescription() override;
  const char* GetExtension() override;
  // 14, 15 or 16 by the kind of metafile the stream holds (a placeable
  // header wins over an enhanced one, which wins over a plain one), -1
  // otherwise. Whichever id the object stands under, it answers all three.
  LONG GetFileType(QZCIStream* stream) override;
  // Renders the metafile at its own size: 8 bits when the metafile has a
  // palette of 1 to 255 colours, 32 bits otherwise. The options are not
  // consulted. A failed load leaves the image empty; a null stream or image
  // answers false and touches nothing.
  bool Load(QZCIStream* stream, QZCImageData* image, QZIProgressNotification* progress,
            QZCDecoderOptions* options) override;

  static void Decode(QZCIStream& stream, QZCImageData& image, QZIProgressNotification* progress);

  // The picture's size in pixels by the kind's rule: a placeable header's
  // box at its units per inch, or an enhanced header's frame on its
  // reference device, on a screen of `dpiX` x `dpiY`. Below 1 (or any
  // divisor 0) gives 320 x 200.
  static void PictureSize(LONG kind, const unsigned char* placeable, const ENHMETAHEADER& header, int dpiX,
                          int dpiY, int& width, int& height);
};

#endif
