#include "codecs/JPEGLibrary.h"

#include <cstring>

#include <jerror.h>

#include "QZStreams.h"
#include "base/QZCException.h"

// ---------------------------------------------------------------------------
// Errors and options.

void JpegErrorExit(j_common_ptr cinfo) {
  char text[256];
  (*cinfo->err->format_message)(cinfo, text);  // at most JMSG_LENGTH_MAX (200) bytes
  std::strcat(text, "\n");
  throw QZCException(QZERR_FORMAT, text, -1);
}

J_DCT_METHOD QZJpegDctMethod(j_common_ptr cinfo, int value) {
  switch (value) {
    case 0: return JDCT_ISLOW;
    case 1: return JDCT_IFAST;
    case 2: return JDCT_FLOAT;
    default: break;
  }
  // Storing an unknown value in the enumeration would be undefined here;
  // the library answers such a method with this error.
  cinfo->err->msg_code = JERR_NOT_COMPILED;
  (*cinfo->err->error_exit)(cinfo);
  return JDCT_FLOAT;  // not reached: the error exit raises
}

// ---------------------------------------------------------------------------
// Data source over a QZCIStream.

namespace {

// Large enough that refilling costs nothing beside the decoding; the bytes
// the library sees do not depend on it.
enum { kInputBufferSize = 65536 };

struct stream_source_mgr {
  jpeg_source_mgr pub;
  JOCTET* buffer;
  void* user;
  QZJpegReadProc read;
};

void stream_init_source(j_decompress_ptr cinfo) {
  stream_source_mgr* src = reinterpret_cast<stream_source_mgr*>(cinfo->src);
  src->buffer = static_cast<JOCTET*>(
      (*cinfo->mem->alloc_small)(reinterpret_cast<j_common_ptr>(cinfo), JPOOL_IMAGE, kInputBufferSize));
  src->pub.bytes_in_buffer = 0;
  src->pub.next_input_byte = src->buffer;
}

boolean stream_fill_input_buffer(j_decompress_ptr cinfo) {
  stream_source_mgr* src = reinterpret_cast<stream_source_mgr*>(cinfo->src);
  int n = src->read(src->user, src->buffer, kInputBufferSize);
  if (n <= 0) {
    // Hand the library an end-of-image marker: a truncated file decodes
    // with the missing data blank instead of failing.
    WARNMS(cinfo, JWRN_JPEG_EOF);
    src->buffer[0] = 0xFF;
    src->buffer[1] = JPEG_EOI;
    n = 2;
  } else if (n > kInputBufferSize) {
    n = kInputBufferSize;  // a stream that claims more than it was asked for
  }
  src->pub.next_input_byte = src->buffer;
  src->pub.bytes_in_buffer = static_cast<size_t>(n);
  return TRUE;
}

void stream_skip_input_data(j_decompress_ptr cinfo, long num_bytes) {
  if (num_bytes <= 0) return;
  jpeg_source_mgr* src = cinfo->src;
  while (num_bytes > static_cast<long>(src->bytes_in_buffer)) {
    num_bytes -= static_cast<long>(src->bytes_in_buffer);
    (void)(*src->fill_input_buffer)(cinfo);
  }
  src->next_input_byte += num_bytes;
  src->bytes_in_buffer -= static_cast<size_t>(num_bytes);
}

void stream_term_source(j_decompress_ptr) {}

}  // namespace

void jpeg_stream_src(j_decompress_ptr cinfo, void* user, QZJpegReadProc read) {
  if (cinfo->src == nullptr) {
    cinfo->src = static_cast<jpeg_source_mgr*>((*cinfo->mem->alloc_small)(
        reinterpret_cast<j_common_ptr>(cinfo), JPOOL_PERMANENT, sizeof(stream_source_mgr)));
    reinterpret_cast<stream_source_mgr*>(cinfo->src)->buffer = nullptr;
  }
  stream_source_mgr* src = reinterpret_cast<stream_source_mgr*>(cinfo->src);
  src->pub.init_source = stream_init_source;
  src->pub.fill_input_buffer = stream_fill_input_buffer;
  src->pub.skip_input_data = stream_skip_input_data;
  src->pub.resync_to_restart = jpeg_resync_to_restart;
  src->pub.term_source = stream_term_source;
  src->pub.next_input_byte = nullptr;
  src->pub.bytes_in_buffer = 0;
  src->user = user;
  src->read = read;
}

int JpegReadFromStream(void* user, void* buffer, int count) {
  if (user == nullptr) return -1;
  QZCIStream* stream = static_cast<QZCIStream*>(user);
  long wanted = count;
  // Never ask past the end. A stream that does not know its size (an
  // application's own may answer -1) is simply read until it runs dry.
  const long size = stream->GetSize();
  const long position = stream->Tell();
  if (size >= 0 && position >= 0) {
    if (position >= size) return 0;
    if (position + wanted > size) wanted = size - position;
  }
  const long got = stream->Read(buffer, wanted);
  if (got < 0) return -1;
  return static_cast<int>(got > wanted ? wanted : got);
}

// ---------------------------------------------------------------------------
// Data destination over a QZCOStream.

namespace {

// As for the source: large enough that handing the bytes on costs nothing
// beside the encoding, and the library's Huffman coder seldom meets the
// end of the buffer; the bytes written do not depend on it.
enum { kOutputBufferSize = 65536 };

struct stream_destination_mgr {
  jpeg_destination_mgr pub;
  JOCTET* buffer;
  void* user;
  QZJpegWriteProc write;
};

void stream_init_destination(j_compress_ptr cinfo) {
  stream_destination_mgr* dest = reinterpret_cast<stream_destination_mgr*>(cinfo->dest);
  dest->buffer = static_cast<JOCTET*>(
      (*cinfo->mem->alloc_small)(reinterpret_cast<j_common_ptr>(cinfo), JPOOL_IMAGE, kOutputBufferSize));
  dest->pub.next_output_byte = dest->buffer;
  dest->pub.free_in_buffer = kOutputBufferSize;
}

boolean stream_empty_output_buffer(j_compress_ptr cinfo) {
  stream_destination_mgr* dest = reinterpret_cast<stream_destination_mgr*>(cinfo->dest);
  if (dest->write(dest->user, dest->buffer, kOutputBufferSize) != kOutputBufferSize) ERREXIT(cinfo, JERR_FILE_WRITE);
  dest->pub.next_output_byte = dest->buffer;
  dest->pub.free_in_buffer = kOutputBufferSize;
  return TRUE;
}

// Writes what is left; the stream itself is closed by whoever opened it.
void stream_term_destination(j_compress_ptr cinfo) {
  stream_destination_mgr* dest = reinterpret_cast<stream_destination_mgr*>(cinfo->dest);
  const int count = kOutputBufferSize - static_cast<int>(dest->pub.free_in_buffer);
  if (count != 0 && dest->write(dest->user, dest->buffer, count) != count) ERREXIT(cinfo, JERR_FILE_WRITE);
}

}  // namespace

void jpeg_stream_dest(j_compress_ptr cinfo, void* user, QZJpegWriteProc write) {
  if (cinfo->dest == nullptr) {
    cinfo->dest = static_cast<jpeg_destination_mgr*>((*cinfo->mem->alloc_small)(
        reinterpret_cast<j_common_ptr>(cinfo), JPOOL_PERMANENT, sizeof(stream_destination_mgr)));
    reinterpret_cast<stream_destination_mgr*>(cinfo->dest)->buffer = nullptr;
  }
  stream_destination_mgr* dest = reinterpret_cast<stream_destination_mgr*>(cinfo->dest);
  dest->pub.init_destination = stream_init_destination;
  dest->pub.empty_output_buffer = stream_empty_output_buffer;
  dest->pub.term_destination = stream_term_destination;
  dest->user = user;
  dest->write = write;
}

int JpegWriteToStream(void* user, const void* buffer, int count) {
  if (user == nullptr) return -1;
  return static_cast<int>(static_cast<QZCOStream*>(user)->Write(buffer, count));
}
