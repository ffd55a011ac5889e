// The face every codec shows: Load and Save never raise. The work itself is
// written as a function that raises a QZCException on the first failure
// (Fail), and the guard turns that into false: it reports the failure, and a
// failed load leaves the picture empty rather than half decoded.
//
//   bool QZCDecoderXYZ::Load(QZCIStream* stream, QZCImageData* image, ...) {
//     return GuardedLoad(stream, image, [&] { Decode(*stream, *image, progress); });
//   }
#ifndef PXV_CODECS_COMMON_CODECGUARD_H
#define PXV_CODECS_COMMON_CODECGUARD_H

#include "QZCImageData.h"
#include "base/QZCException.h"

namespace pxv::codec {

// Ends the decode or encode in hand with `code`. The text, when there is
// one, is what Report writes; codecs end it with a line break.
[[noreturn]] inline void Fail(LONG code, const char* text = "") { throw QZCException(code, text, -1); }

// Runs decode(); true when it returns. When it raises, the failure is
// reported (a QZCException) or swallowed (anything else, such as bad_alloc),
// the picture is emptied, and the answer is false. A null image answers
// false without running anything.
template <class Decode>
bool GuardedLoad(QZCImageData* image, Decode&& decode) {
  if (image == nullptr) return false;
  try {
    decode();
    return true;
  } catch (const QZCException& e) {
    e.Report();
  } catch (...) {
  }
  image->DeleteObject();
  return false;
}

// The same, first answering false for a null stream: nothing is touched.
template <class Stream, class Decode>
bool GuardedLoad(Stream* stream, QZCImageData* image, Decode&& decode) {
  if (stream == nullptr) return false;
  return GuardedLoad(image, static_cast<Decode&&>(decode));
}

// Runs encode(); true when it returns, false (the failure reported) when it
// raises. What was written before the failure stays in the stream.
template <class Encode>
bool GuardedSave(Encode&& encode) {
  try {
    encode();
    return true;
  } catch (const QZCException& e) {
    e.Report();
  } catch (...) {
  }
  return false;
}

}  // namespace pxv::codec

#endif
