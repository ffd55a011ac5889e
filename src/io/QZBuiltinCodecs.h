// The codecs every image object starts with. Each codec's source file
// defines its factory with QZ_CODEC_FACTORY(ClassName); BuiltinCodecs.cpp
// registers it with one QZ_BUILTIN_CODEC(id, ClassName) line.
#ifndef PXV_IO_QZBUILTINCODECS_H
#define PXV_IO_QZBUILTINCODECS_H

#include <new>

#include "QZICodec.h"

class QZCCodecRegistry;

// Allocates and adds every built-in codec; one that cannot be allocated or
// added is skipped.
void QZRegisterBuiltinCodecs(QZCCodecRegistry& registry);

// Adds codec (which may be null) and deletes it when the registry refuses it.
void QZAddBuiltinCodec(QZCCodecRegistry& registry, LONG id, QZICodec* codec);

#define QZ_CODEC_FACTORY(Class)            \
  QZICodec* QZNewCodec_##Class() {         \
    try {                                  \
      return new (std::nothrow) Class();   \
    } catch (...) {                        \
      return nullptr;                      \
    }                                      \
  }

#endif
