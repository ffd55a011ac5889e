// The codecs every image object starts with, one line each, in the order in
// which they are allocated. A codec's line is enabled by the change that
// brings the codec; its source file holds QZ_CODEC_FACTORY(ClassName).
#include "io/QZBuiltinCodecs.h"
#include "io/QZCCodecRegistry.h"

#define QZ_BUILTIN_CODEC(id, Class)                 \
  do {                                              \
    extern QZICodec* QZNewCodec_##Class(void);     \
    QZAddBuiltinCodec(registry, id, QZNewCodec_##Class()); \
  } while (0)

void QZRegisterBuiltinCodecs(QZCCodecRegistry& registry) {
  (void)registry;
  // Decoders.
  QZ_BUILTIN_CODEC(QZFT_BMP, QZCDecoderBMP);
  // QZ_BUILTIN_CODEC(QZFT_EPS, QZCDecoderEPS);
  // QZ_BUILTIN_CODEC(QZFT_GIF, QZCDecoderGIF);
  // QZ_BUILTIN_CODEC(QZFT_ILBM, QZCDecoderILBM);
  QZ_BUILTIN_CODEC(QZFT_JPEG, QZCDecoderJPEG);
  // QZ_BUILTIN_CODEC(QZFT_JP2, QZCDecoderJP2);
  QZ_BUILTIN_CODEC(QZFT_PCX, QZCDecoderPCX);
  QZ_BUILTIN_CODEC(QZFT_PNG, QZCDecoderPNG);
  // QZ_BUILTIN_CODEC(QZFT_PSP, QZCDecoderPSP);
  // QZ_BUILTIN_CODEC(QZFT_MNG, QZCDecoderMNG);
  // QZ_BUILTIN_CODEC(QZFT_WMF, QZCDecoderEMF);
  // QZ_BUILTIN_CODEC(QZFT_EMF, QZCDecoderEMF);
  // QZ_BUILTIN_CODEC(QZFT_APM, QZCDecoderEMF);
  // QZ_BUILTIN_CODEC(QZFT_RAS, QZCDecoderRAS);
  QZ_BUILTIN_CODEC(QZFT_TGA, QZCDecoderTGA);
  // QZ_BUILTIN_CODEC(QZFT_TIFF, QZCDecoderTIFF);
  // QZ_BUILTIN_CODEC(QZFT_PBM, QZCDecoderPBM);
  // QZ_BUILTIN_CODEC(QZFT_PGM, QZCDecoderPGM);
  // QZ_BUILTIN_CODEC(QZFT_PPM, QZCDecoderPPM);
  // QZ_BUILTIN_CODEC(QZFT_CUT, QZCDecoderCUT);

  // Encoders.
  QZ_BUILTIN_CODEC(QZFT_BMP, QZCEncoderBMP);
  // QZ_BUILTIN_CODEC(QZFT_GIF, QZCEncoderGIF);
  QZ_BUILTIN_CODEC(QZFT_JPEG, QZCEncoderJPEG);
  // QZ_BUILTIN_CODEC(QZFT_JP2, QZCEncoderJP2);
  QZ_BUILTIN_CODEC(QZFT_PCX, QZCEncoderPCX);
  QZ_BUILTIN_CODEC(QZFT_PNG, QZCEncoderPNG);
  QZ_BUILTIN_CODEC(QZFT_TGA, QZCEncoderTGA);
  // QZ_BUILTIN_CODEC(QZFT_MNG, QZCEncoderMNG);
  // QZ_BUILTIN_CODEC(QZFT_TIFF, QZCEncoderTIFF);
  // QZ_BUILTIN_CODEC(QZFT_PGM, QZCEncoderPGM);
  // QZ_BUILTIN_CODEC(QZFT_PPM, QZCEncoderPPM);
  // QZ_BUILTIN_CODEC(QZFT_PBM, QZCEncoderPBM);
  // QZ_BUILTIN_CODEC(QZFT_CUT, QZCEncoderCUT);
}
