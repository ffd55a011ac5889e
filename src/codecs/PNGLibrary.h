// What the PNG decoder and encoder share to drive libpng: the record behind
// libpng's I/O pointer and the progress report of its row callbacks.
//
// libpng reports errors by longjmp back to the setjmp of the Load or Save
// that owns its structures. The frames such a jump leaves (the callbacks,
// the helpers, libpng's own) hold no object with a destructor, and the
// locals of the owner that change after its setjmp are volatile.
#ifndef PXV_CODECS_PNGLIBRARY_H
#define PXV_CODECS_PNGLIBRARY_H

#include <png.h>

#include "QZICodec.h"
#include "QZStreams.h"

// What libpng's I/O pointer leads to, for both directions; it lives on the
// stack of Load or Save.
struct PngIoRecord {
  QZCOStream* output;                 // the encoder's stream, null in the decoder
  QZCIStream* input;                  // the decoder's stream, null in the encoder
  QZIProgressNotification* progress;  // may be null
  // libpng 1.6 answers the image height only with the info structure, which
  // the row callbacks are not handed.
  png_infop info;
  // Set by a row callback whose notification asked to stop before it leaves
  // libpng through the error return; read after the jump.
  volatile bool cancelled;
};

// The value setjmp answers when a row callback cancels (libpng's own error
// return answers 1).
enum { kPngJumpCancelled = 2 };

// Progress after the library's row `row` of `height`: false when the
// notification asks to stop. A notification that throws stops too, since
// nothing but libpng's own error return may leave its frames.
bool PngReportRow(QZIProgressNotification* progress, png_uint_32 row, png_uint_32 height);

#endif
