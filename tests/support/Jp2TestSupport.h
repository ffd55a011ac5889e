// Helpers of the JPEG-2000 tests: the decoder and encoder as functions over
// bytes, code streams built with OpenJPEG itself (any component layout the
// library can write, including the ones the decoder refuses), and the two
// reference decoders, ffmpeg's own JPEG-2000 decoder and OpenJPEG's
// opj_decompress, whose samples are brought to 8 bits the way the decoder
// promises.
#ifndef PXV_TESTS_JP2_TESTSUPPORT_H
#define PXV_TESTS_JP2_TESTSUPPORT_H

#include <gtest/gtest.h>
#include <openjpeg.h>

#include <cstdint>
#include <cstdlib>
#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "QZCImageData.h"
#include "QZStreams.h"
#include "TestSupport.h"
#include "VectorOStream.h"
#include "codecs/JP2Codec.h"
#include "Jp2MemoryStreams.h"
#include "base/QZCException.h"

namespace jp2test {

// 0, or the code the load ends with.
inline LONG Decode(const Bytes& bytes, QZCImageData& image, QZIProgressNotification* progress = nullptr) {
  QZCMemoryIStream stream;
  if (bytes.empty() || !stream.Open(bytes.data(), static_cast<long>(bytes.size()))) return QZERR_READ;
  QZCDecoderJP2 decoder;
  try {
    QZCDecoderJP2::Decode(stream, image, progress);
    return 0;
  } catch (const QZCException& e) {
    // As Load leaves it.
    image.DeleteObject();
    return e.GetCode();
  }
}

// 0, or the code the save ends with; the file in out.
inline LONG Encode(QZCImageData& image, Bytes& out, QZCEncoderOptions* options = nullptr,
                   QZIProgressNotification* progress = nullptr) {
  pxvtest::VectorOStream stream;
  try {
    QZCEncoderJP2::Encode(stream, image, progress, options);
  } catch (const QZCException& e) {
    out = stream.Data();
    return e.GetCode();
  }
  out = stream.Data();
  return 0;
}

// One component of a code stream built for a test.
struct Component {
  OPJ_UINT32 precision;
  bool isSigned;
  OPJ_UINT32 dx = 1, dy = 1;
};

// The sample of component c at (x, y) in the component's own grid.
typedef std::function<OPJ_INT32(int c, OPJ_UINT32 x, OPJ_UINT32 y)> Samples;

// A lossless bare code stream (or JP2 file) made by OpenJPEG. Empty when the
// library refuses the layout.
inline Bytes BuildStream(OPJ_UINT32 width, OPJ_UINT32 height, const std::vector<Component>& components,
                         const Samples& samples, OPJ_CODEC_FORMAT format = OPJ_CODEC_J2K,
                         OPJ_COLOR_SPACE space = OPJ_CLRSPC_UNSPECIFIED) {
  std::vector<opj_image_cmptparm_t> parameters(components.size());
  for (size_t c = 0; c < components.size(); ++c) {
    std::memset(&parameters[c], 0, sizeof parameters[c]);
    parameters[c].dx = components[c].dx;
    parameters[c].dy = components[c].dy;
    parameters[c].w = (width + components[c].dx - 1) / components[c].dx;
    parameters[c].h = (height + components[c].dy - 1) / components[c].dy;
    parameters[c].prec = components[c].precision;
    parameters[c].sgnd = components[c].isSigned ? 1 : 0;
  }
  opj_image_t* image =
      opj_image_create(static_cast<OPJ_UINT32>(components.size()), parameters.data(), space);
  if (image == nullptr) return Bytes();
  image->x0 = image->y0 = 0;
  image->x1 = width;
  image->y1 = height;
  for (size_t c = 0; c < components.size(); ++c)
    for (OPJ_UINT32 y = 0; y < image->comps[c].h; ++y)
      for (OPJ_UINT32 x = 0; x < image->comps[c].w; ++x)
        image->comps[c].data[y * image->comps[c].w + x] = samples(static_cast<int>(c), x, y);
  opj_cparameters_t coding;
  opj_set_default_encoder_parameters(&coding);
  coding.tcp_numlayers = 1;
  coding.tcp_rates[0] = 0;
  coding.cp_disto_alloc = 1;
  OPJ_UINT32 side = width < height ? width : height;
  for (OPJ_UINT32 c = 0; c < components.size(); ++c) {
    const OPJ_UINT32 w = parameters[c].w, h = parameters[c].h;
    side = std::min(side, std::min(w, h));
  }
  coding.numresolution = 1;
  while (coding.numresolution < 6 && (1u << coding.numresolution) <= side) ++coding.numresolution;
  Sink out;
  opj_codec_t* codec = opj_create_compress(format);
  opj_stream_t* stream = OpenSink(out);
  const bool ok = opj_setup_encoder(codec, &coding, image) && opj_start_compress(codec, image, stream) &&
                  opj_encode(codec, stream) && opj_end_compress(codec, stream);
  opj_stream_destroy(stream);
  opj_destroy_codec(codec);
  opj_image_destroy(image);
  return ok ? out.data : Bytes();
}

// What OpenJPEG reads from a file's headers: component count, precisions,
// signedness and the colour space of a JP2 file (after a full decode, which
// sets it from the colr box).
struct Described {
  bool ok = false;
  int components = 0;
  std::vector<OPJ_UINT32> precisions;
  bool anySigned = false;
  OPJ_COLOR_SPACE space = OPJ_CLRSPC_UNKNOWN;
};

inline Described Describe(const Bytes& file) {
  Described d;
  Source source = {&file, 0};
  opj_stream_t* stream = OpenSource(source);
  opj_codec_t* codec = opj_create_decompress(OPJ_CODEC_JP2);
  opj_dparameters_t parameters;
  opj_set_default_decoder_parameters(&parameters);
  opj_image_t* image = nullptr;
  if (opj_setup_decoder(codec, &parameters) && opj_read_header(stream, codec, &image) &&
      opj_decode(codec, stream, image) && opj_end_decompress(codec, stream)) {
    d.ok = true;
    d.components = static_cast<int>(image->numcomps);
    for (OPJ_UINT32 c = 0; c < image->numcomps; ++c) {
      d.precisions.push_back(image->comps[c].prec);
      d.anySigned = d.anySigned || image->comps[c].sgnd != 0;
    }
    d.space = image->color_space;
  }
  opj_stream_destroy(stream);
  opj_destroy_codec(codec);
  if (image != nullptr) opj_image_destroy(image);
  return d;
}

// --- reference decoders ------------------------------------------------------

// A tool on PATH, or empty.
inline std::string Tool(const std::string& name) {
  std::string path;
  if (pxvtest::Run("command -v " + name + " 2>/dev/null", &path) != 0) return std::string();
  while (!path.empty() && (path.back() == '\n' || path.back() == '\r')) path.pop_back();
  return path;
}

inline std::string Quote(const std::string& s) {
  std::string q = "'";
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

// A reference decode: the samples of each pixel (1 to 4 channels), as the
// reader states them, and the largest value of a sample.
struct Decoded {
  long width = 0, height = 0;
  int channels = 0;
  unsigned maximum = 0;
  std::vector<unsigned> samples;
};

// ffmpeg's native decoder (not OpenJPEG), asked for the layout it decodes
// to (grey, RGB or RGBA, at 8 or 16 bits), so that no conversion of its own
// comes between: ffmpeg keeps a sample of p bits in the top p bits of its
// 8- or 16-bit samples. bits: the file's precision; channels: 1, 3 or 4.
inline bool ReadWithFfmpeg(const std::string& path, long width, long height, unsigned bits, int channels,
                           Decoded& out, std::string& why) {
  const std::string ffmpeg = Tool("ffmpeg");
  if (ffmpeg.empty()) {
    why = "ffmpeg not found (package ffmpeg)";
    return false;
  }
  const bool wide = bits > 8;
  const char* format = channels == 1 ? (wide ? "gray16le" : "gray")
                       : channels == 3 ? (wide ? "rgb48le" : "rgb24")
                                       : (wide ? "rgba64le" : "rgba");
  std::string raw;
  const std::string command = ffmpeg + " -v error -nostdin -c:v jpeg2000 -i " + Quote(path) +
                              " -f rawvideo -pix_fmt " + format + " - 2>/dev/null";
  const int status = pxvtest::Run(command, &raw);
  const size_t bytesPerSample = wide ? 2 : 1;
  const size_t count = static_cast<size_t>(width * height * channels);
  if (status != 0 || raw.size() != count * bytesPerSample) {
    why = "ffmpeg gave " + std::to_string(raw.size()) + " bytes (exit status " + std::to_string(status) + ")";
    return false;
  }
  out.width = width;
  out.height = height;
  out.channels = channels;
  const unsigned kept = std::min(wide ? 16u : 8u, bits);
  const unsigned shift = (wide ? 16u : 8u) - kept;
  out.maximum = (1u << kept) - 1;
  out.samples.resize(count);
  for (size_t i = 0; i < count; ++i) {
    const unsigned char* p = reinterpret_cast<const unsigned char*>(raw.data()) + i * bytesPerSample;
    out.samples[i] = (wide ? (p[0] | (p[1] << 8)) : p[0]) >> shift;
  }
  return true;
}

// opj_decompress to a PNM file: P5, P6 or P7 with the samples as the code
// stream holds them (signed ones moved up by half their range) under
// maxval 2^p - 1.
inline bool ReadWithOpjDecompress(const std::string& path, Decoded& out, std::string& why) {
  const std::string tool = Tool("opj_decompress");
  if (tool.empty()) {
    why = "opj_decompress not found (package libopenjp2-tools)";
    return false;
  }
  pxvtest::TempDir dir;
  const std::string pnm = dir.File("out.pnm");
  if (pxvtest::Run(tool + " -quiet -i " + Quote(path) + " -o " + Quote(pnm) + " >/dev/null 2>&1") != 0) {
    why = "opj_decompress failed on " + path;
    return false;
  }
  Bytes file;
  if (!pxvtest::ReadFile(pnm, file) || file.size() < 3 || file[0] != 'P') {
    why = "opj_decompress wrote no PNM file";
    return false;
  }
  // The header: P5/P6 "w h maxval" with comments, or P7 with named fields.
  size_t at = 2;
  auto Word = [&]() {
    std::string word;
    while (at < file.size()) {
      const char c = static_cast<char>(file[at]);
      if (c == '#') {
        while (at < file.size() && file[at] != '\n') ++at;
      } else if (c == ' ' || c == '\n' || c == '\r' || c == '\t') {
        ++at;
        if (!word.empty()) break;
      } else {
        word += c;
        ++at;
      }
    }
    return word;
  };
  const char kind = static_cast<char>(file[1]);
  if (kind == '5' || kind == '6') {
    out.width = std::atol(Word().c_str());
    out.height = std::atol(Word().c_str());
    out.maximum = static_cast<unsigned>(std::atol(Word().c_str()));
    out.channels = kind == '5' ? 1 : 3;
  } else if (kind == '7') {
    for (std::string w = Word(); !w.empty() && w != "ENDHDR"; w = Word()) {
      if (w == "WIDTH") out.width = std::atol(Word().c_str());
      if (w == "HEIGHT") out.height = std::atol(Word().c_str());
      if (w == "DEPTH") out.channels = std::atoi(Word().c_str());
      if (w == "MAXVAL") out.maximum = static_cast<unsigned>(std::atol(Word().c_str()));
      if (w == "TUPLTYPE") (void)Word();
    }
  } else {
    why = "opj_decompress wrote an unexpected PNM kind";
    return false;
  }
  const size_t bytesPerSample = out.maximum > 255 ? 2 : 1;
  const size_t count = static_cast<size_t>(out.width * out.height * out.channels);
  if (out.width < 1 || out.height < 1 || out.channels < 1 || file.size() < at + count * bytesPerSample) {
    why = "opj_decompress wrote a short PNM file";
    return false;
  }
  out.samples.resize(count);
  for (size_t i = 0; i < count; ++i)
    out.samples[i] = bytesPerSample == 1 ? file[at + i] : (file[at + 2 * i] << 8) | file[at + 2 * i + 1];
  return true;
}

// A sample of a reader brought to 8 bits as the decoder promises: the top 8
// bits of a deeper sample, narrower ones spread over 0 to 255.
inline unsigned To8Bits(unsigned sample, unsigned maximum) {
  if (maximum == 255) return sample;
  if (maximum > 255) {
    unsigned shift = 0;
    while ((maximum >> shift) > 255) ++shift;
    return sample >> shift;
  }
  return (sample * 255 + maximum / 2) / maximum;
}

// Compares the picture with a reference decode: every channel within
// `tolerance` of the reference's value at 8 bits; grey references stand for
// red, green and blue alike; a reference without alpha means alpha 0 in the
// picture (no alpha in the file), and so does one whose alpha is opaque
// everywhere (ffmpeg writes such an alpha for every picture).
inline ::testing::AssertionResult MatchesDecoded(QZCImageData& image, const Decoded& reference, int tolerance) {
  if (image.GetWidth() != reference.width || image.GetHeight() != reference.height)
    return ::testing::AssertionFailure() << "the reader gives " << reference.width << "x" << reference.height
                                         << ", the picture is " << image.GetWidth() << "x" << image.GetHeight();
  const int channels = reference.channels;
  bool hasAlpha = channels == 2 || channels == 4;
  if (hasAlpha) {
    bool opaque = true;
    for (size_t i = static_cast<size_t>(channels - 1); i < reference.samples.size(); i += static_cast<size_t>(channels))
      opaque = opaque && reference.samples[i] == reference.maximum;
    hasAlpha = !opaque;
  }
  size_t differ = 0;
  std::string first;
  for (long y = 0; y < reference.height; ++y) {
    for (long x = 0; x < reference.width; ++x) {
      const DWORD colour = image.GetColorFromPixel(static_cast<int>(x), static_cast<int>(y));
      const unsigned* s = &reference.samples[static_cast<size_t>((y * reference.width + x) * channels)];
      unsigned want[4];
      const bool grey = channels <= 2;
      for (int k = 0; k < 3; ++k) want[k] = To8Bits(s[grey ? 0 : k], reference.maximum);
      want[3] = hasAlpha ? To8Bits(s[channels - 1], reference.maximum) : 0;
      for (int k = 0; k < 4; ++k) {
        const int ours = static_cast<int>((colour >> (8 * k)) & 0xFF);
        const int diff = ours - static_cast<int>(want[k]);
        if (diff > tolerance || diff < -tolerance) {
          if (differ++ == 0)
            first = "first at (" + std::to_string(x) + ", " + std::to_string(y) + ") channel " + std::to_string(k) +
                    ": ours " + std::to_string(ours) + ", reader " + std::to_string(want[k]);
        }
      }
    }
  }
  if (differ == 0) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << differ << " samples differ by more than " << tolerance << "; " << first;
}

}  // namespace jp2test

#endif
