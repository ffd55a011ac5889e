// OpenJPEG's streams over bytes in memory, for the tests and the benchmark
// that call OpenJPEG directly (to build code streams, to read what the
// encoder wrote, or as the bare library the codec is measured against).
#ifndef PXV_TESTS_JP2_MEMORYSTREAMS_H
#define PXV_TESTS_JP2_MEMORYSTREAMS_H

#include <openjpeg.h>

#include <cstring>
#include <vector>

namespace jp2test {

typedef std::vector<unsigned char> Bytes;

// Bytes to read, from `position` on.
struct Source {
  const Bytes* data;
  size_t position;
};

// Where OpenJPEG writes: a JP2 file is written with a seek back over its
// code-stream box.
struct Sink {
  Bytes data;
  size_t position = 0;
};

inline OPJ_SIZE_T ReadSource(void* buffer, OPJ_SIZE_T count, void* user) {
  Source* s = static_cast<Source*>(user);
  const size_t left = s->data->size() - s->position;
  if (left == 0) return static_cast<OPJ_SIZE_T>(-1);
  const size_t n = count < left ? count : left;
  std::memcpy(buffer, s->data->data() + s->position, n);
  s->position += n;
  return n;
}

inline OPJ_SIZE_T WriteSink(void* buffer, OPJ_SIZE_T count, void* user) {
  Sink* out = static_cast<Sink*>(user);
  if (out->data.size() < out->position + count) out->data.resize(out->position + count);
  std::memcpy(out->data.data() + out->position, buffer, count);
  out->position += count;
  return count;
}

// Skip and seek move the position of either.
template <class Place>
OPJ_OFF_T SkipIn(OPJ_OFF_T count, void* user) {
  static_cast<Place*>(user)->position += static_cast<size_t>(count);
  return count;
}
template <class Place>
OPJ_BOOL SeekIn(OPJ_OFF_T position, void* user) {
  static_cast<Place*>(user)->position = static_cast<size_t>(position);
  return OPJ_TRUE;
}

inline opj_stream_t* OpenSource(Source& source) {
  opj_stream_t* stream = opj_stream_create(OPJ_J2K_STREAM_CHUNK_SIZE, OPJ_TRUE);
  opj_stream_set_user_data(stream, &source, nullptr);
  opj_stream_set_user_data_length(stream, source.data->size());
  opj_stream_set_read_function(stream, ReadSource);
  opj_stream_set_skip_function(stream, SkipIn<Source>);
  opj_stream_set_seek_function(stream, SeekIn<Source>);
  return stream;
}

inline opj_stream_t* OpenSink(Sink& sink) {
  opj_stream_t* stream = opj_stream_create(OPJ_J2K_STREAM_CHUNK_SIZE, OPJ_FALSE);
  opj_stream_set_user_data(stream, &sink, nullptr);
  opj_stream_set_write_function(stream, WriteSink);
  opj_stream_set_skip_function(stream, SkipIn<Sink>);
  opj_stream_set_seek_function(stream, SeekIn<Sink>);
  return stream;
}

}  // namespace jp2test

#endif
