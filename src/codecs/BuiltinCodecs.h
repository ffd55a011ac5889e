// The codecs every image object starts with: one table row per codec, in
// src/codecs/BuiltinCodecs.cpp.
#ifndef PXV_CODECS_BUILTINCODECS_H
#define PXV_CODECS_BUILTINCODECS_H

class QZCCodecRegistry;

// Allocates and adds every built-in codec; one that cannot be allocated or
// added is skipped.
void QZRegisterBuiltinCodecs(QZCCodecRegistry& registry);

#endif
