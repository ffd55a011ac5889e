// What the JPEG decoder and encoder share to drive the IJG library (version
// 62 interface): the error exit that turns library errors into
// QZCException, the source and destination managers over the library's own
// streams, and the DCT method of an option value.
//
// Errors raise through the library's frames: the error exit throws, and the
// Load or Save that created the library object destroys it in its handler.
// That needs the library built with unwind tables, as Debian builds it (and
// as GCC and Clang do by default on x86-64 and arm64); against a library
// without them this glue must move to setjmp and longjmp.
#ifndef PXV_CODECS_JPEGLIBRARY_H
#define PXV_CODECS_JPEGLIBRARY_H

#include <cstdio>  // jpeglib.h needs FILE

#include <jpeglib.h>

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

// Installs the source on a decompression object: 64 KB reads through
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
