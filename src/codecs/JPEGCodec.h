// The JPEG/JFIF decoder and encoder, and what they share to drive the IJG
// library (version 62 interface): the error exit that turns library errors
// into QZCException, and the source and destination managers over the
// library's own streams.
#ifndef PXV_CODECS_JPEGCODEC_H
#define PXV_CODECS_JPEGCODEC_H

#include <cstdio>  // jpeglib.h needs FILE

#include <jpeglib.h>

#include "QZICodec.h"

class QZCDecoderJPEG : public QZIDecoder {
 public:
  const char* GetName() override;
  const char* GetDescription() override;
  const char* GetExtension() override;
  LONG GetFileType(QZCIStream* stream) override;
  bool Load(QZCIStream* stream, QZCImageData* image, QZIProgressNotification* progress,
            QZCDecoderOptions* options) override;
};

class QZCEncoderJPEG : public QZIEncoder {
 public:
  const char* GetName() override;
  const char* GetDescription() override;
  const char* GetExtension() override;
  bool Save(QZCOStream* stream, QZCImageData* image, QZIProgressNotification* progress,
            QZCEncoderOptions* options) override;
};

// Raises QZERR_FORMAT with the library's message and a line break. The
// exception unwinds through the library's frames to the Load or Save that
// called it, which destroys the library object.
void JpegErrorExit(j_common_ptr cinfo);

// Read and write functions of the managers: a count of bytes delivered or
// written; 0 or less is the end of the data or a failure.
typedef int (*QZJpegReadProc)(void* user, void* buffer, int count);
typedef int (*QZJpegWriteProc)(void* user, const void* buffer, int count);

// Reads from the QZCIStream in user, never beyond its size.
int JpegReadFromStream(void* user, void* buffer, int count);
// Writes to the QZCOStream in user.
int JpegWriteToStream(void* user, const void* buffer, int count);

// Installs the source on a decompression object: 4096-byte reads through
// read; at the end of the data it hands the library an end-of-image marker
// (with the library's premature-end warning) and so never suspends.
void jpeg_stream_src(j_decompress_ptr cinfo, void* user, QZJpegReadProc read);
// Installs the destination on a compression object: 8192-byte writes
// through write; a short write is the library's fatal write error.
void jpeg_stream_dest(j_compress_ptr cinfo, void* user, QZJpegWriteProc write);

// The library's own dct_method for an option value; values it does not
// know are its fatal "not compiled" error, as the library itself would
// raise when it met them.
J_DCT_METHOD QZJpegDctMethod(j_common_ptr cinfo, int value);

#endif
