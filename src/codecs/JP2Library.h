// What the JPEG-2000 decoder and encoder share to drive OpenJPEG: the
// signature test, the message handlers, the library's stream over our input
// stream and over a block of memory for output, the encoder's settings and
// their coding parameters, and one holder that destroys the library's
// objects in the order it needs on every path.
//
// OpenJPEG is a C library: nothing here raises while its frames are on the
// stack. Its handlers record the first error message and return, the stream
// procedures answer the library's failure values, and the codec checks every
// result and raises in its own frame afterwards.
#ifndef PXV_CODECS_JP2LIBRARY_H
#define PXV_CODECS_JP2LIBRARY_H

#include <cstddef>
#include <cstdint>

#include <openjpeg.h>

#include "QZOptions.h"
#include "QZStreams.h"

namespace pxv {
namespace jp2 {

// The container the first bytes announce: a JP2 file starts with its
// 12-byte signature box (box type "jP  " in bytes 4 to 7, and at least 16
// bytes in all), a bare code stream with the SOC marker FF 4F.
enum class Container { kUnknown, kFile, kCodeStream };
constexpr long kSignatureBytes = 16;
Container Identify(const unsigned char* head, long count);

// OpenJPEG's messages for one operation. The library speaks through
// callbacks; they keep the first error as the text of the failure the codec
// raises later, and drop warnings and information.
struct Messages {
  char error[256] = {};
};

// A codec with our handlers installed and no threads of its own: OpenJPEG
// sizes its pool from the OPJ_NUM_THREADS environment variable when a codec
// is created, and a pool of none keeps every step on the caller's thread.
// Null when the library cannot make one.
opj_codec_t* CreateDecoder(OPJ_CODEC_FORMAT format, Messages& messages);
opj_codec_t* CreateEncoder(OPJ_CODEC_FORMAT format, Messages& messages);

// Input: the library reads our stream from `start` on, and is told that
// `length` bytes follow, so that a box that runs to the end of the file and
// a skip past the end are measured against the real data.
struct InputSource {
  QZCIStream* stream;
  long start;
};
opj_stream_t* CreateInputStream(InputSource& source, uint64_t length);

// Output: the JP2 writer goes back over the code-stream box to fill in its
// length, so the file is made in memory (with malloc) and written to our
// stream in one piece afterwards. A failed allocation makes the write
// answer the library's failure value and sets `failed`.
struct MemoryOutput {
  unsigned char* data = nullptr;
  size_t size = 0;
  size_t capacity = 0;
  size_t position = 0;
  bool failed = false;
  MemoryOutput() = default;
  MemoryOutput(const MemoryOutput&) = delete;
  MemoryOutput& operator=(const MemoryOutput&) = delete;
  ~MemoryOutput();
};
opj_stream_t* CreateOutputStream(MemoryOutput& output);

// How a save is coded, from the encoder options.
struct Settings {
  bool fromOptions = false;  // false: lossless, OpenJPEG's own default
  int mode = 0;              // 0 reversible ("int"), other values irreversible ("real")
  double rate = 1.0;         // the code stream's size as a fraction of the raw samples
  // "rate=%lf mode=%s", the settings' own description; empty without options.
  // Room for the longest rate "%lf" prints (DBL_MAX has 309 digits).
  char text[400] = {};
};
// The settings as a save reads them: mode (id 0) first, then rate (id 1),
// each keeping its start value when the options do not answer it.
Settings ReadSettings(QZCEncoderOptions* options);
// The coding parameters for a picture of the given size and component
// count: one quality layer at 1 / rate of the raw size (everything for a
// rate of 1 or more), the wavelet the mode picks, the colour transform for
// three components or more, and no more resolution levels than the shorter
// side can be halved. False (the save fails) for a rate that is not above 0.
bool ApplySettings(const Settings& settings, long width, long height, int components,
                   opj_cparameters_t& parameters);

// The library's objects of one operation, destroyed stream first, then the
// codec, then the image, whichever of them exist.
struct Session {
  opj_stream_t* stream = nullptr;
  opj_codec_t* codec = nullptr;
  opj_image_t* image = nullptr;
  Session() = default;
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;
  ~Session();
  // Destroys the stream and the codec now and keeps the image.
  void EndCoding();
};

}  // namespace jp2
}  // namespace pxv

#endif
