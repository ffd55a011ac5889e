// What the TIFF decoder and encoder share to drive libtiff: the client
// procedures over the library's streams, and the process-wide warning and
// error handlers.
//
// Error flow: libtiff's handlers only show or record a message and return;
// the library call then answers its failure, and the codec checks every
// answer and raises QZCException in its own frame. Nothing is ever thrown
// through libtiff.
#ifndef PXV_CODECS_TIFFLIBRARY_H
#define PXV_CODECS_TIFFLIBRARY_H

#include <cstdarg>

#include <tiffio.h>

// Client procedures, of libtiff's own types. The client handle is the
// codec's stream: a QZCIStream for the decoder, a QZCOStream for the
// encoder.
tmsize_t TiffReadProc(thandle_t handle, void* buffer, tmsize_t size);    // QZCIStream
tmsize_t TiffWriteProc(thandle_t handle, void* buffer, tmsize_t size);   // QZCOStream
toff_t TiffSeekInputProc(thandle_t handle, toff_t offset, int whence);
toff_t TiffSeekOutputProc(thandle_t handle, toff_t offset, int whence);
toff_t TiffSizeProc(thandle_t handle);  // QZCIStream
int TiffCloseInputProc(thandle_t handle);
int TiffCloseOutputProc(thandle_t handle);
// The roles that answer 0: the decoder's write, the encoder's read and size,
// and the encoder's map procedure.
tmsize_t TiffNoReadWriteProc(thandle_t handle, void* buffer, tmsize_t size);
toff_t TiffNoSizeProc(thandle_t handle);
int TiffNoMapProc(thandle_t handle, void** base, toff_t* size);
void TiffNoUnmapProc(thandle_t handle, void* base, toff_t size);

// The decoder's map procedure: libtiff decodes from a mapped file in place
// instead of copying each strip into a buffer of its own (for a file in one
// strip, a second copy of the whole file). The library's memory streams are
// mapped where their block lies; other streams of up to kTiffMapLimit bytes
// are read into one block; larger ones are not mapped, and libtiff reads
// them through the read procedure. (libtiff also refuses uncompressed tiles
// smaller than its 1024-byte read granule unless the file is mapped.)
// TiffUnmapProc frees a block read for the mapping.
constexpr toff_t kTiffMapLimit = toff_t{8} << 20;
int TiffMapProc(thandle_t handle, void** base, toff_t* size);
void TiffUnmapProc(thandle_t handle, void* base, toff_t size);

// Errors libtiff has signalled on this thread so far. A decode compares the
// count around its pixel reads: some of libtiff's decoders report damaged
// data as an error and still answer success.
unsigned long QZTiffErrorCount();

// The decoder's warning handler: the warning goes to the debugger output as
// "Warning in QZCDecoderTIFF(module): message\n" and decoding goes on.
void TiffWarningHandler(const char* module, const char* format, va_list arguments);
// The handlers libtiff starts with: a modal message box on the focused
// window, captioned "module Warning" or "module Error" (the product name
// when libtiff names no module).
void TIFFMessageBoxWarningHandler(const char* module, const char* format, va_list arguments);
void TIFFMessageBoxErrorHandler(const char* module, const char* format, va_list arguments);

// Called before every TIFF load and save: the first call puts the
// message-box handlers in place (nothing of the library runs before an
// application asks for it). It never puts the message-box warning handler
// back once a decode has replaced it.
void QZInstallTiffHandlers();
// Every decode: from now on, TIFF warnings of the whole process go to
// TiffWarningHandler.
void QZUseTiffDecoderWarnings();

#endif
