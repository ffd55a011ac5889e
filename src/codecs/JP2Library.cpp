/*
 * Connects OpenJPEG to the codec's own streams and options through callbacks. Each callback gets a
 * pointer to a caller-owned Messages, InputSource or MemoryOutput, so those objects must outlive
 * the codec or stream that refers to them. Input calls pass through to the caller's stream with
 * positions shifted by its start offset, while output calls move a write position inside a growing
 * heap block. For a save, ReadSettings turns the options into Settings, and ApplySettings turns
 * those into coding parameters before the encoder is set up.
 */
#include "codecs/JP2Library.h"

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace pxv {
namespace jp2 {

namespace {

constexpr unsigned char kFileBoxType[4] = {'j', 'P', ' ', ' '};
constexpr unsigned char kStartOfCodeStream[2] = {0xFF, 0x4F};

// The buffer OpenJPEG keeps between its reads or writes and our streams.
constexpr OPJ_SIZE_T kStreamChunk = OPJ_J2K_STREAM_CHUNK_SIZE;

constexpr int kMaxResolutions = 6;  // OpenJPEG's default

// Every resolution level halves the picture; OpenJPEG refuses more levels
// than the shorter side can be halved.
int ResolutionsFor(long width, long height) {
  const long side = width < height ? width : height;
  // One level is the full-size picture alone. A side of 5 gives 3 levels (2 and 4 fit, 8 does
  // not), a side of 1 gives 1, and 32 or more reaches the cap of 6.
  int levels = 1;
  while (levels < kMaxResolutions && (1L << levels) <= side) ++levels;
  return levels;
}

void KeepError(const char* text, void* user) {
  Messages* messages = static_cast<Messages*>(user);
  if (messages == nullptr || text == nullptr || messages->error[0] != 0) return;
  // Copies at most 255 characters; the last byte keeps the zero it was initialised with, so a
  // longer message is cut but still terminated.
  std::strncpy(messages->error, text, sizeof messages->error - 1);
}

void Ignore(const char* text, void* user) {
  (void)text;
  (void)user;
}

// Takes over the codec: it comes back ready for use, or is destroyed here and null is returned, so
// callers have nothing to release on failure.
opj_codec_t* Prepare(opj_codec_t* codec, Messages& messages) {
  if (codec == nullptr) return nullptr;
  opj_set_error_handler(codec, KeepError, &messages);
  opj_set_warning_handler(codec, Ignore, &messages);
  opj_set_info_handler(codec, Ignore, &messages);
  if (!opj_codec_set_threads(codec, 0) && opj_has_thread_support()) {
    // A library with threads that will not give up its pool is not used.
    opj_destroy_codec(codec);
    return nullptr;
  }
  return codec;
}

// --- input over a QZCIStream -------------------------------------------------

OPJ_SIZE_T ReadInput(void* buffer, OPJ_SIZE_T count, void* user) {
  InputSource* source = static_cast<InputSource*>(user);
  if (source == nullptr || source->stream == nullptr) return static_cast<OPJ_SIZE_T>(-1);
  // Where long is 32 bits a request can exceed it, so the count is capped before the cast. A short
  // read is a valid answer.
  const long asked = count > static_cast<OPJ_SIZE_T>(LONG_MAX) ? LONG_MAX : static_cast<long>(count);
  const long got = source->stream->Read(buffer, asked);
  // 0 is the end of the data; the library counts only (OPJ_SIZE_T)-1 as that.
  if (got <= 0) return static_cast<OPJ_SIZE_T>(-1);
  return static_cast<OPJ_SIZE_T>(got);
}

OPJ_OFF_T SkipInput(OPJ_OFF_T count, void* user) {
  InputSource* source = static_cast<InputSource*>(user);
  if (source == nullptr || source->stream == nullptr || count < LONG_MIN || count > LONG_MAX) return -1;
  if (source->stream->Seek(static_cast<long>(count), QZSEEK_CURRENT) == -1) return -1;
  return count;
}

// Positions from the library count from the source's start: with start 100, position 50 seeks to
// 150. The limit is tested by subtracting from LONG_MAX, because adding first could overflow.
OPJ_BOOL SeekInput(OPJ_OFF_T position, void* user) {
  InputSource* source = static_cast<InputSource*>(user);
  if (source == nullptr || source->stream == nullptr || position < 0 ||
      position > static_cast<OPJ_OFF_T>(LONG_MAX - source->start))
    return OPJ_FALSE;
  const long target = source->start + static_cast<long>(position);
  return source->stream->Seek(target, QZSEEK_BEGIN) == target ? OPJ_TRUE : OPJ_FALSE;
}

// --- output into memory ------------------------------------------------------

bool Reserve(MemoryOutput& output, size_t end) {
  if (end <= output.capacity) return true;
  // Capacity starts at 65536 and doubles, which keeps reallocations few: a need of 200000 bytes
  // ends at 262144. The test against SIZE_MAX / 2 stops the doubling from wrapping round and
  // looping forever.
  size_t capacity = output.capacity < 65536 ? 65536 : output.capacity;
  while (capacity < end) {
    if (capacity > SIZE_MAX / 2) return false;
    capacity *= 2;
  }
  // The result goes into its own pointer because a failed realloc leaves the old block allocated,
  // and the destructor still has to free it.
  void* grown = std::realloc(output.data, capacity);
  if (grown == nullptr) return false;
  output.data = static_cast<unsigned char*>(grown);
  output.capacity = capacity;
  return true;
}

OPJ_SIZE_T WriteOutput(void* buffer, OPJ_SIZE_T count, void* user) {
  MemoryOutput* output = static_cast<MemoryOutput*>(user);
  if (output == nullptr) return static_cast<OPJ_SIZE_T>(-1);
  if (count > SIZE_MAX - output->position || !Reserve(*output, output->position + count)) {
    output->failed = true;
    return static_cast<OPJ_SIZE_T>(-1);
  }
  // Bytes skipped over and never written are zero.
  if (output->position > output->size) std::memset(output->data + output->size, 0, output->position - output->size);
  // A write of no bytes can arrive before anything is allocated, and memcpy must not be given a
  // null pointer even for a zero count.
  if (count != 0) std::memcpy(output->data + output->position, buffer, count);
  output->position += count;
  // The size is the furthest byte written. Going back to patch 4 bytes at 40 in a 1000-byte file
  // leaves the position at 44 and the size at 1000.
  if (output->position > output->size) output->size = output->position;
  return count;
}

// Moves the position without allocating or changing the size; a gap becomes part of the file once
// a later write lands beyond it.
OPJ_OFF_T SkipOutput(OPJ_OFF_T count, void* user) {
  MemoryOutput* output = static_cast<MemoryOutput*>(user);
  if (output == nullptr || count < 0 || static_cast<uint64_t>(count) > SIZE_MAX - output->position) return -1;
  output->position += static_cast<size_t>(count);
  return count;
}

OPJ_BOOL SeekOutput(OPJ_OFF_T position, void* user) {
  MemoryOutput* output = static_cast<MemoryOutput*>(user);
  if (output == nullptr || position < 0 || static_cast<uint64_t>(position) > SIZE_MAX) return OPJ_FALSE;
  output->position = static_cast<size_t>(position);
  return OPJ_TRUE;
}

}  // namespace

Container Identify(const unsigned char* head, long count) {
  if (head == nullptr) return Container::kUnknown;
  // With fewer than 16 bytes the box type is not looked at, so a shorter head can match the
  // code-stream marker alone.
  if (count >= kSignatureBytes && std::memcmp(head + 4, kFileBoxType, sizeof kFileBoxType) == 0)
    return Container::kFile;
  if (count >= 2 && std::memcmp(head, kStartOfCodeStream, sizeof kStartOfCodeStream) == 0)
    return Container::kCodeStream;
  return Container::kUnknown;
}

opj_codec_t* CreateDecoder(OPJ_CODEC_FORMAT format, Messages& messages) {
  return Prepare(opj_create_decompress(format), messages);
}

opj_codec_t* CreateEncoder(OPJ_CODEC_FORMAT format, Messages& messages) {
  return Prepare(opj_create_compress(format), messages);
}

opj_stream_t* CreateInputStream(InputSource& source, uint64_t length) {
  opj_stream_t* stream = opj_stream_create(kStreamChunk, OPJ_TRUE);
  if (stream == nullptr) return nullptr;
  // The null argument is the free function: the library does not release the source.
  opj_stream_set_user_data(stream, &source, nullptr);
  opj_stream_set_user_data_length(stream, length);
  opj_stream_set_read_function(stream, ReadInput);
  opj_stream_set_skip_function(stream, SkipInput);
  opj_stream_set_seek_function(stream, SeekInput);
  return stream;
}

opj_stream_t* CreateOutputStream(MemoryOutput& output) {
  opj_stream_t* stream = opj_stream_create(kStreamChunk, OPJ_FALSE);
  if (stream == nullptr) return nullptr;
  opj_stream_set_user_data(stream, &output, nullptr);
  opj_stream_set_write_function(stream, WriteOutput);
  opj_stream_set_skip_function(stream, SkipOutput);
  opj_stream_set_seek_function(stream, SeekOutput);
  return stream;
}

Settings ReadSettings(QZCEncoderOptions* options) {
  Settings settings;
  if (options == nullptr) return settings;
  settings.fromOptions = true;
  int mode = 0;
  double rate = 1.0;
  if (options->GetOption(QZOPT_ENC_JP2_MODE, mode)) settings.mode = mode;
  if (options->GetOption(QZOPT_ENC_JP2_RATE, rate)) settings.rate = rate;
  std::snprintf(settings.text, sizeof settings.text, "rate=%lf mode=%s", settings.rate,
                settings.mode == 0 ? "int" : "real");
  return settings;
}

bool ApplySettings(const Settings& settings, long width, long height, int components,
                   opj_cparameters_t& parameters) {
  opj_set_default_encoder_parameters(&parameters);
  parameters.numresolution = ResolutionsFor(width, height);
  parameters.tcp_mct = components >= 3 ? 1 : 0;
  // One quality layer; a ratio of 0 keeps every bit.
  parameters.tcp_numlayers = 1;
  parameters.cp_disto_alloc = 1;
  parameters.tcp_rates[0] = 0.0f;
  if (!settings.fromOptions) return true;
  // Written as a negated comparison because every comparison with NaN is false.
  if (!(settings.rate > 0.0)) return false;  // also NaN
  parameters.irreversible = settings.mode != 0 ? 1 : 0;
  // OpenJPEG takes a compression ratio, and 1 or less as "keep everything".
  const double ratio = 1.0 / settings.rate;
  // A rate of 0.25 becomes a ratio of 4, and a rate of 2 gives 0.5, stored as 0. The cap at 1e30
  // keeps tiny rates within float range.
  parameters.tcp_rates[0] = ratio <= 1.0 ? 0.0f : (ratio >= 1e30 ? 1e30f : static_cast<float>(ratio));
  return true;
}

MemoryOutput::~MemoryOutput() { std::free(data); }

Session::~Session() {
  EndCoding();
  if (image != nullptr) opj_image_destroy(image);
}

// Clearing both pointers makes a second call harmless, which the destructor relies on when coding
// was already ended.
void Session::EndCoding() {
  if (stream != nullptr) opj_stream_destroy(stream);
  stream = nullptr;
  if (codec != nullptr) opj_destroy_codec(codec);
  codec = nullptr;
}

}  // namespace jp2
}  // namespace pxv
