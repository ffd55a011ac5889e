// The built-in codecs, one row each, decoders first, in the order in which
// they are allocated. A new codec adds its row here, and its header above.
#include "codecs/BuiltinCodecs.h"

#include <new>

#include "QZICodec.h"
#include "codecs/BMPCodec.h"
#include "codecs/CUTCodec.h"
#include "codecs/EMFCodec.h"
#include "codecs/EPSCodec.h"
#include "codecs/GIFCodec.h"
#include "codecs/ILBMCodec.h"
#include "codecs/JP2Codec.h"
#include "codecs/JPEGCodec.h"
#include "codecs/PCXCodec.h"
#include "codecs/PNGCodec.h"
#include "codecs/TGACodec.h"
#include "codecs/MNGCodec.h"
#include "codecs/PNGCodec.h"
#include "codecs/TIFFCodec.h"
#include "codecs/PSPCodec.h"
#include "codecs/PXMCodec.h"
#include "codecs/RASCodec.h"
#include "io/QZCCodecRegistry.h"

namespace {

// Builds the set of codecs that a registry starts with, from a constant table of file-type id,
// codec type and factory. QZRegisterBuiltinCodecs walks the table from top to bottom, has each
// factory make a fresh object, compares the type the object reports with the row's, and passes the
// pointer on with the row's id. The rows hold no objects themselves, so each call makes a new set
// and no codec is shared between two registries filled here.
struct BuiltinCodec {
  LONG id;
  QZCodecType type;  // what the row's factory makes; checked by the registry
  // A plain function pointer is enough because the lambdas in the table capture nothing. It
  // answers a new object that the caller must delete or hand on, or null when memory runs out.
  QZICodec* (*make)();
};

// An id alone does not name a row: QZFT_BMP stands once as a decoder and once as an encoder. One
// class may also serve several ids, as QZCDecoderEMF does for WMF, EMF and APM, which gives three
// separate objects.
const BuiltinCodec kBuiltinCodecs[] = {
    {QZFT_BMP, QZCT_DECODER, []() -> QZICodec* { return new (std::nothrow) QZCDecoderBMP; }},
    {QZFT_ILBM, QZCT_DECODER, []() -> QZICodec* { return new (std::nothrow) QZCDecoderILBM; }},
    {QZFT_JPEG, QZCT_DECODER, []() -> QZICodec* { return new (std::nothrow) QZCDecoderJPEG; }},
    {QZFT_JP2, QZCT_DECODER, []() -> QZICodec* { return new (std::nothrow) QZCDecoderJP2; }},
    {QZFT_PNG, QZCT_DECODER, []() -> QZICodec* { return new (std::nothrow) QZCDecoderPNG; }},
    {QZFT_PCX, QZCT_DECODER, []() -> QZICodec* { return new (std::nothrow) QZCDecoderPCX; }},
    {QZFT_TGA, QZCT_DECODER, []() -> QZICodec* { return new (std::nothrow) QZCDecoderTGA; }},
    {QZFT_TIFF, QZCT_DECODER, []() -> QZICodec* { return new (std::nothrow) QZCDecoderTIFF; }},
    {QZFT_GIF, QZCT_DECODER, []() -> QZICodec* { return new (std::nothrow) QZCDecoderGIF; }},
    {QZFT_PSP, QZCT_DECODER, []() -> QZICodec* { return new (std::nothrow) QZCDecoderPSP; }},
    {QZFT_MNG, QZCT_DECODER, []() -> QZICodec* { return new (std::nothrow) QZCDecoderMNG; }},
    {QZFT_RAS, QZCT_DECODER, []() -> QZICodec* { return new (std::nothrow) QZCDecoderRAS; }},
    {QZFT_PBM, QZCT_DECODER, []() -> QZICodec* { return new (std::nothrow) QZCDecoderPBM; }},
    {QZFT_PGM, QZCT_DECODER, []() -> QZICodec* { return new (std::nothrow) QZCDecoderPGM; }},
    {QZFT_PPM, QZCT_DECODER, []() -> QZICodec* { return new (std::nothrow) QZCDecoderPPM; }},
    {QZFT_CUT, QZCT_DECODER, []() -> QZICodec* { return new (std::nothrow) QZCDecoderCUT; }},
    {QZFT_WMF, QZCT_DECODER, []() -> QZICodec* { return new (std::nothrow) QZCDecoderEMF; }},
    {QZFT_EMF, QZCT_DECODER, []() -> QZICodec* { return new (std::nothrow) QZCDecoderEMF; }},
    {QZFT_APM, QZCT_DECODER, []() -> QZICodec* { return new (std::nothrow) QZCDecoderEMF; }},
    {QZFT_EPS, QZCT_DECODER, []() -> QZICodec* { return new (std::nothrow) QZCDecoderEPS; }},

    {QZFT_BMP, QZCT_ENCODER, []() -> QZICodec* { return new (std::nothrow) QZCEncoderBMP; }},
    {QZFT_JPEG, QZCT_ENCODER, []() -> QZICodec* { return new (std::nothrow) QZCEncoderJPEG; }},
    {QZFT_JP2, QZCT_ENCODER, []() -> QZICodec* { return new (std::nothrow) QZCEncoderJP2; }},
    {QZFT_PNG, QZCT_ENCODER, []() -> QZICodec* { return new (std::nothrow) QZCEncoderPNG; }},
    {QZFT_PCX, QZCT_ENCODER, []() -> QZICodec* { return new (std::nothrow) QZCEncoderPCX; }},
    {QZFT_TGA, QZCT_ENCODER, []() -> QZICodec* { return new (std::nothrow) QZCEncoderTGA; }},
    {QZFT_TIFF, QZCT_ENCODER, []() -> QZICodec* { return new (std::nothrow) QZCEncoderTIFF; }},
    {QZFT_GIF, QZCT_ENCODER, []() -> QZICodec* { return new (std::nothrow) QZCEncoderGIF; }},
    {QZFT_MNG, QZCT_ENCODER, []() -> QZICodec* { return new (std::nothrow) QZCEncoderMNG; }},
    {QZFT_PGM, QZCT_ENCODER, []() -> QZICodec* { return new (std::nothrow) QZCEncoderPGM; }},
    {QZFT_PPM, QZCT_ENCODER, []() -> QZICodec* { return new (std::nothrow) QZCEncoderPPM; }},
    {QZFT_PBM, QZCT_ENCODER, []() -> QZICodec* { return new (std::nothrow) QZCEncoderPBM; }},
    {QZFT_CUT, QZCT_ENCODER, []() -> QZICodec* { return new (std::nothrow) QZCEncoderCUT; }},
};

}  // namespace

void QZRegisterBuiltinCodecs(QZCCodecRegistry& registry) {
  for (const BuiltinCodec& row : kBuiltinCodecs) {
    QZICodec* codec = nullptr;
    // The nothrow form of new turns only a failed allocation into null; a constructor can still
    // throw. Catching that here costs the one codec and lets the loop go on to the later rows.
    try {
      codec = row.make();
    } catch (...) {
      codec = nullptr;
    }
    // Null is tested first, so GetType is never called without an object; a null codec passes this
    // test and goes on to the call below.
    if (codec != nullptr && codec->GetType() != row.type) {
      // Nobody else holds the object yet, so it is freed here. The base destructor is virtual, so
      // deleting through QZICodec runs the derived one.
      delete codec;
      continue;
    }
    // The loop does not touch the pointer after this call. It stands outside the try block, so an
    // exception from it would end the registration with the remaining rows not added.
    QZAddBuiltinCodec(registry, row.id, codec);
  }
}
