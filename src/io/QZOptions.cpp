// Option classes. Each per-format class answers only its own ids of the
// types it stores; everything else reaches the base, which answers false
// and touches nothing.
#include "QZOptions.h"

#include <cstring>

// ---------------------------------------------------------------------------
// Bases.

QZCOptions::QZCOptions() {}
QZCOptions::QZCOptions(const QZCOptions&) {}
QZCOptions& QZCOptions::operator=(const QZCOptions&) { return *this; }
QZCOptions::~QZCOptions() {}

bool QZCOptions::GetOption(long, tagQZRGB&) { return false; }
bool QZCOptions::GetOption(long, bool&) { return false; }
bool QZCOptions::GetOption(long, char*) { return false; }
bool QZCOptions::GetOption(long, double&) { return false; }
bool QZCOptions::GetOption(long, long&) { return false; }
bool QZCOptions::GetOption(long, int&) { return false; }
bool QZCOptions::SetOption(long, tagQZRGB) { return false; }
bool QZCOptions::SetOption(long, bool) { return false; }
bool QZCOptions::SetOption(long, const char*) { return false; }
bool QZCOptions::SetOption(long, double) { return false; }
bool QZCOptions::SetOption(long, long) { return false; }
bool QZCOptions::SetOption(long, int) { return false; }
bool QZCOptions::GetOption(long, const char*&) { return false; }

QZCDecoderOptions::QZCDecoderOptions() {}
QZCDecoderOptions::QZCDecoderOptions(const QZCDecoderOptions& other) : QZCOptions(other) {}
QZCDecoderOptions& QZCDecoderOptions::operator=(const QZCDecoderOptions&) { return *this; }
QZCDecoderOptions::~QZCDecoderOptions() {}

QZCEncoderOptions::QZCEncoderOptions() {}
QZCEncoderOptions::QZCEncoderOptions(const QZCEncoderOptions& other) : QZCOptions(other) {}
QZCEncoderOptions& QZCEncoderOptions::operator=(const QZCEncoderOptions&) { return *this; }
QZCEncoderOptions::~QZCEncoderOptions() {}

// ---------------------------------------------------------------------------
// Accessors of one stored field. The getter copies out and the setter in,
// both only for the id given.

namespace {

template <typename Stored, typename Value>
bool Get(long id, long wanted, const Stored& field, Value& out) {
  if (id != wanted) return false;
  out = static_cast<Value>(field);
  return true;
}

template <typename Stored, typename Value>
bool Set(long id, long wanted, Stored& field, const Value& in) {
  if (id != wanted) return false;
  field = static_cast<Stored>(in);
  return true;
}

}  // namespace

// ---------------------------------------------------------------------------
// BMP and Targa encoders: run-length switch.

QZCEncoderOptionsBMP::QZCEncoderOptionsBMP() : m_rle(true) {}
QZCEncoderOptionsBMP::QZCEncoderOptionsBMP(const QZCEncoderOptionsBMP& other)
    : QZCEncoderOptions(other), m_rle(other.m_rle) {}
QZCEncoderOptionsBMP& QZCEncoderOptionsBMP::operator=(const QZCEncoderOptionsBMP& other) {
  m_rle = other.m_rle;
  return *this;
}
QZCEncoderOptionsBMP::~QZCEncoderOptionsBMP() {}
bool QZCEncoderOptionsBMP::GetOption(long id, bool& value) {
  return Get(id, QZOPT_ENC_BMP_RLE, m_rle, value);
}
bool QZCEncoderOptionsBMP::SetOption(long id, bool value) {
  return Set(id, QZOPT_ENC_BMP_RLE, m_rle, value);
}

QZCEncoderOptionsTGA::QZCEncoderOptionsTGA() : m_rle(true) {}
QZCEncoderOptionsTGA::QZCEncoderOptionsTGA(const QZCEncoderOptionsTGA& other)
    : QZCEncoderOptions(other), m_rle(other.m_rle) {}
QZCEncoderOptionsTGA& QZCEncoderOptionsTGA::operator=(const QZCEncoderOptionsTGA& other) {
  m_rle = other.m_rle;
  return *this;
}
QZCEncoderOptionsTGA::~QZCEncoderOptionsTGA() {}
bool QZCEncoderOptionsTGA::GetOption(long id, bool& value) {
  return Get(id, QZOPT_ENC_TGA_RLE, m_rle, value);
}
bool QZCEncoderOptionsTGA::SetOption(long id, bool value) {
  return Set(id, QZOPT_ENC_TGA_RLE, m_rle, value);
}

// ---------------------------------------------------------------------------
// MNG encoder.

QZCEncoderOptionsMNG::QZCEncoderOptionsMNG() : m_compressionLevel(1) {}
QZCEncoderOptionsMNG::QZCEncoderOptionsMNG(const QZCEncoderOptionsMNG& other)
    : QZCEncoderOptions(other), m_compressionLevel(other.m_compressionLevel) {}
QZCEncoderOptionsMNG& QZCEncoderOptionsMNG::operator=(const QZCEncoderOptionsMNG& other) {
  m_compressionLevel = other.m_compressionLevel;
  return *this;
}
QZCEncoderOptionsMNG::~QZCEncoderOptionsMNG() {}
bool QZCEncoderOptionsMNG::GetOption(long id, int& value) {
  return Get(id, QZOPT_ENC_MNG_COMPRESSION_LEVEL, m_compressionLevel, value);
}
bool QZCEncoderOptionsMNG::SetOption(long id, int value) {
  return Set(id, QZOPT_ENC_MNG_COMPRESSION_LEVEL, m_compressionLevel, value);
}

// ---------------------------------------------------------------------------
// JPEG.

QZCEncoderOptionsJPEG::QZCEncoderOptionsJPEG()
    : m_quality(100), m_smoothing(0), m_dctMethod(2), m_optimize(false) {}
QZCEncoderOptionsJPEG::QZCEncoderOptionsJPEG(const QZCEncoderOptionsJPEG& other)
    : QZCEncoderOptions(other),
      m_quality(other.m_quality),
      m_smoothing(other.m_smoothing),
      m_dctMethod(other.m_dctMethod),
      m_optimize(other.m_optimize) {}
QZCEncoderOptionsJPEG& QZCEncoderOptionsJPEG::operator=(const QZCEncoderOptionsJPEG& other) {
  m_quality = other.m_quality;
  m_smoothing = other.m_smoothing;
  m_dctMethod = other.m_dctMethod;
  m_optimize = other.m_optimize;
  return *this;
}
QZCEncoderOptionsJPEG::~QZCEncoderOptionsJPEG() {}
bool QZCEncoderOptionsJPEG::GetOption(long id, int& value) {
  return Get(id, QZOPT_ENC_JPEG_QUALITY, m_quality, value) ||
         Get(id, QZOPT_ENC_JPEG_SMOOTHING, m_smoothing, value) ||
         Get(id, QZOPT_ENC_JPEG_DCT_METHOD, m_dctMethod, value);
}
bool QZCEncoderOptionsJPEG::SetOption(long id, int value) {
  return Set(id, QZOPT_ENC_JPEG_QUALITY, m_quality, value) ||
         Set(id, QZOPT_ENC_JPEG_SMOOTHING, m_smoothing, value) ||
         Set(id, QZOPT_ENC_JPEG_DCT_METHOD, m_dctMethod, value);
}
bool QZCEncoderOptionsJPEG::GetOption(long id, bool& value) {
  return Get(id, QZOPT_ENC_JPEG_OPTIMIZE, m_optimize, value);
}
bool QZCEncoderOptionsJPEG::SetOption(long id, bool value) {
  return Set(id, QZOPT_ENC_JPEG_OPTIMIZE, m_optimize, value);
}

QZCDecoderOptionsJPEG::QZCDecoderOptionsJPEG() : m_dctMethod(2), m_applyIcc(true) {}
QZCDecoderOptionsJPEG::QZCDecoderOptionsJPEG(const QZCDecoderOptionsJPEG& other)
    : QZCDecoderOptions(other), m_dctMethod(other.m_dctMethod), m_applyIcc(other.m_applyIcc) {}
QZCDecoderOptionsJPEG& QZCDecoderOptionsJPEG::operator=(const QZCDecoderOptionsJPEG& other) {
  m_dctMethod = other.m_dctMethod;
  m_applyIcc = other.m_applyIcc;
  return *this;
}
QZCDecoderOptionsJPEG::~QZCDecoderOptionsJPEG() {}
bool QZCDecoderOptionsJPEG::GetOption(long id, int& value) {
  return Get(id, QZOPT_DEC_JPEG_DCT_METHOD, m_dctMethod, value);
}
bool QZCDecoderOptionsJPEG::SetOption(long id, int value) {
  return Set(id, QZOPT_DEC_JPEG_DCT_METHOD, m_dctMethod, value);
}
bool QZCDecoderOptionsJPEG::GetOption(long id, bool& value) {
  return Get(id, QZOPT_DEC_JPEG_APPLY_ICC, m_applyIcc, value);
}
bool QZCDecoderOptionsJPEG::SetOption(long id, bool value) {
  return Set(id, QZOPT_DEC_JPEG_APPLY_ICC, m_applyIcc, value);
}

// ---------------------------------------------------------------------------
// PBM, PGM and PPM.

QZCEncoderOptionsPXM::QZCEncoderOptionsPXM() : m_binary(1), m_comment(nullptr) {}
QZCEncoderOptionsPXM::QZCEncoderOptionsPXM(const QZCEncoderOptionsPXM& other)
    : QZCEncoderOptions(other), m_binary(other.m_binary), m_comment(other.m_comment) {}
QZCEncoderOptionsPXM& QZCEncoderOptionsPXM::operator=(const QZCEncoderOptionsPXM& other) {
  m_binary = other.m_binary;
  m_comment = other.m_comment;
  return *this;
}
QZCEncoderOptionsPXM::~QZCEncoderOptionsPXM() {}
bool QZCEncoderOptionsPXM::GetOption(long id, int& value) {
  return Get(id, QZOPT_ENC_PXM_BINARY, m_binary, value);
}
bool QZCEncoderOptionsPXM::SetOption(long id, int value) {
  return Set(id, QZOPT_ENC_PXM_BINARY, m_binary, value);
}
bool QZCEncoderOptionsPXM::GetOption(long id, char*) { return id == QZOPT_ENC_PXM_COMMENT; }
bool QZCEncoderOptionsPXM::GetOption(long id, const char*& text) {
  return Get(id, QZOPT_ENC_PXM_COMMENT, m_comment, text);
}
bool QZCEncoderOptionsPXM::SetOption(long id, const char* text) {
  return Set(id, QZOPT_ENC_PXM_COMMENT, m_comment, text);
}

QZCDecoderOptionsPXM::QZCDecoderOptionsPXM() : m_binary(1) {}
QZCDecoderOptionsPXM::QZCDecoderOptionsPXM(const QZCDecoderOptionsPXM& other)
    : QZCDecoderOptions(other), m_binary(other.m_binary) {}
QZCDecoderOptionsPXM& QZCDecoderOptionsPXM::operator=(const QZCDecoderOptionsPXM& other) {
  m_binary = other.m_binary;
  return *this;
}
QZCDecoderOptionsPXM::~QZCDecoderOptionsPXM() {}
bool QZCDecoderOptionsPXM::GetOption(long id, int& value) {
  return Get(id, QZOPT_DEC_PXM_BINARY, m_binary, value);
}
bool QZCDecoderOptionsPXM::SetOption(long id, int value) {
  return Set(id, QZOPT_DEC_PXM_BINARY, m_binary, value);
}

// ---------------------------------------------------------------------------
// TIFF.

QZCEncoderOptionsTIFF::QZCEncoderOptionsTIFF() : m_texts(), m_compression(1) {}
QZCEncoderOptionsTIFF::QZCEncoderOptionsTIFF(const QZCEncoderOptionsTIFF& other)
    : QZCEncoderOptions(other), m_texts(), m_compression(other.m_compression) {
  for (int i = 0; i < 5; ++i) m_texts[i] = other.m_texts[i];
}
QZCEncoderOptionsTIFF& QZCEncoderOptionsTIFF::operator=(const QZCEncoderOptionsTIFF& other) {
  for (int i = 0; i < 5; ++i) m_texts[i] = other.m_texts[i];
  m_compression = other.m_compression;
  return *this;
}
QZCEncoderOptionsTIFF::~QZCEncoderOptionsTIFF() {}
bool QZCEncoderOptionsTIFF::GetOption(long id, char*) { return id >= 0 && id < 5; }
bool QZCEncoderOptionsTIFF::GetOption(long id, const char*& text) {
  if (id < 0 || id >= 5) return false;
  text = m_texts[id];
  return true;
}
bool QZCEncoderOptionsTIFF::SetOption(long id, const char* text) {
  if (id < 0 || id >= 5) return false;
  m_texts[id] = text;
  return true;
}
bool QZCEncoderOptionsTIFF::GetOption(long id, long& value) {
  return Get(id, QZOPT_ENC_TIFF_COMPRESSION, m_compression, value);
}
bool QZCEncoderOptionsTIFF::SetOption(long id, long value) {
  // Stored in 32 bits, as the option is on the platform it was made for.
  return Set(id, QZOPT_ENC_TIFF_COMPRESSION, m_compression,
             static_cast<int32_t>(static_cast<uint32_t>(value)));
}

QZCDecoderOptionsTIFF::QZCDecoderOptionsTIFF() : m_applyIcc(true) {}
QZCDecoderOptionsTIFF::QZCDecoderOptionsTIFF(const QZCDecoderOptionsTIFF& other)
    : QZCDecoderOptions(other), m_applyIcc(other.m_applyIcc) {}
QZCDecoderOptionsTIFF& QZCDecoderOptionsTIFF::operator=(const QZCDecoderOptionsTIFF& other) {
  m_applyIcc = other.m_applyIcc;
  return *this;
}
QZCDecoderOptionsTIFF::~QZCDecoderOptionsTIFF() {}
bool QZCDecoderOptionsTIFF::GetOption(long id, bool& value) {
  return Get(id, QZOPT_DEC_TIFF_APPLY_ICC, m_applyIcc, value);
}
bool QZCDecoderOptionsTIFF::SetOption(long id, bool value) {
  return Set(id, QZOPT_DEC_TIFF_APPLY_ICC, m_applyIcc, value);
}

// ---------------------------------------------------------------------------
// PNG.

QZCEncoderOptionsPNG::QZCEncoderOptionsPNG() : m_texts(), m_transparentIndex(-1) {}
QZCEncoderOptionsPNG::QZCEncoderOptionsPNG(const QZCEncoderOptionsPNG& other)
    : QZCEncoderOptions(other), m_texts(), m_transparentIndex(other.m_transparentIndex) {
  for (int i = 0; i < 7; ++i) m_texts[i] = other.m_texts[i];
}
QZCEncoderOptionsPNG& QZCEncoderOptionsPNG::operator=(const QZCEncoderOptionsPNG& other) {
  for (int i = 0; i < 7; ++i) m_texts[i] = other.m_texts[i];
  m_transparentIndex = other.m_transparentIndex;
  return *this;
}
QZCEncoderOptionsPNG::~QZCEncoderOptionsPNG() {}
bool QZCEncoderOptionsPNG::GetOption(long id, char*) { return id >= 0 && id < 7; }
bool QZCEncoderOptionsPNG::GetOption(long id, const char*& text) {
  if (id < 0 || id >= 7) return false;
  text = m_texts[id];
  return true;
}
bool QZCEncoderOptionsPNG::SetOption(long id, const char* text) {
  if (id < 0 || id >= 7) return false;
  m_texts[id] = text;
  return true;
}
bool QZCEncoderOptionsPNG::GetOption(long id, int& value) {
  return Get(id, QZOPT_ENC_PNG_TRANSPARENT_INDEX, m_transparentIndex, value);
}
bool QZCEncoderOptionsPNG::SetOption(long id, int value) {
  return Set(id, QZOPT_ENC_PNG_TRANSPARENT_INDEX, m_transparentIndex, value);
}

// The transparent colour starts black: only a load that finds a
// transparency chunk sets it, and a getter must never hand out an
// indeterminate value before that.
QZCDecoderOptionsPNG::QZCDecoderOptionsPNG()
    : m_hasTransparency(false),
      m_transparentIndex(-1),
      m_transparentColor{0, 0, 0},
      m_backgroundColor{255, 255, 255} {}
QZCDecoderOptionsPNG::QZCDecoderOptionsPNG(const QZCDecoderOptionsPNG& other)
    : QZCDecoderOptions(other),
      m_hasTransparency(other.m_hasTransparency),
      m_transparentIndex(other.m_transparentIndex),
      m_transparentColor(other.m_transparentColor),
      m_backgroundColor(other.m_backgroundColor) {}
QZCDecoderOptionsPNG& QZCDecoderOptionsPNG::operator=(const QZCDecoderOptionsPNG& other) {
  m_hasTransparency = other.m_hasTransparency;
  m_transparentIndex = other.m_transparentIndex;
  m_transparentColor = other.m_transparentColor;
  m_backgroundColor = other.m_backgroundColor;
  return *this;
}
QZCDecoderOptionsPNG::~QZCDecoderOptionsPNG() {}
bool QZCDecoderOptionsPNG::GetOption(long id, bool& value) {
  return Get(id, QZOPT_DEC_PNG_HAS_TRANSPARENCY, m_hasTransparency, value);
}
bool QZCDecoderOptionsPNG::SetOption(long id, bool value) {
  return Set(id, QZOPT_DEC_PNG_HAS_TRANSPARENCY, m_hasTransparency, value);
}
bool QZCDecoderOptionsPNG::GetOption(long id, int& value) {
  return Get(id, QZOPT_DEC_PNG_TRANSPARENT_INDEX, m_transparentIndex, value);
}
bool QZCDecoderOptionsPNG::SetOption(long id, int value) {
  return Set(id, QZOPT_DEC_PNG_TRANSPARENT_INDEX, m_transparentIndex, value);
}
bool QZCDecoderOptionsPNG::GetOption(long id, tagQZRGB& value) {
  return Get(id, QZOPT_DEC_PNG_TRANSPARENT_COLOR, m_transparentColor, value) ||
         Get(id, QZOPT_DEC_PNG_BACKGROUND_COLOR, m_backgroundColor, value);
}
bool QZCDecoderOptionsPNG::SetOption(long id, tagQZRGB value) {
  return Set(id, QZOPT_DEC_PNG_TRANSPARENT_COLOR, m_transparentColor, value) ||
         Set(id, QZOPT_DEC_PNG_BACKGROUND_COLOR, m_backgroundColor, value);
}

// ---------------------------------------------------------------------------
// GIF.

QZCEncoderOptionsGIF::QZCEncoderOptionsGIF() : m_transparentIndex(-1), m_comment(nullptr) {}
QZCEncoderOptionsGIF::QZCEncoderOptionsGIF(const QZCEncoderOptionsGIF& other)
    : QZCEncoderOptions(other),
      m_transparentIndex(other.m_transparentIndex),
      m_comment(other.m_comment) {}
QZCEncoderOptionsGIF& QZCEncoderOptionsGIF::operator=(const QZCEncoderOptionsGIF& other) {
  m_transparentIndex = other.m_transparentIndex;
  m_comment = other.m_comment;
  return *this;
}
QZCEncoderOptionsGIF::~QZCEncoderOptionsGIF() {}
bool QZCEncoderOptionsGIF::GetOption(long id, int& value) {
  return Get(id, QZOPT_ENC_GIF_TRANSPARENT_INDEX, m_transparentIndex, value);
}
bool QZCEncoderOptionsGIF::SetOption(long id, int value) {
  return Set(id, QZOPT_ENC_GIF_TRANSPARENT_INDEX, m_transparentIndex, value);
}
bool QZCEncoderOptionsGIF::GetOption(long id, char*) { return id == QZOPT_ENC_GIF_COMMENT; }
bool QZCEncoderOptionsGIF::GetOption(long id, const char*& text) {
  return Get(id, QZOPT_ENC_GIF_COMMENT, m_comment, text);
}
bool QZCEncoderOptionsGIF::SetOption(long id, const char* text) {
  return Set(id, QZOPT_ENC_GIF_COMMENT, m_comment, text);
}

QZCDecoderOptionsGIF::QZCDecoderOptionsGIF()
    : m_imageNumber(1),
      m_imageCount(0),
      m_transparentIndex(-1),
      m_reserved(-1),
      m_delay(0),
      m_comment() {}
QZCDecoderOptionsGIF::QZCDecoderOptionsGIF(const QZCDecoderOptionsGIF& other)
    : QZCDecoderOptions(other) {
  *this = other;
}
QZCDecoderOptionsGIF& QZCDecoderOptionsGIF::operator=(const QZCDecoderOptionsGIF& other) {
  m_imageNumber = other.m_imageNumber;
  m_imageCount = other.m_imageCount;
  m_transparentIndex = other.m_transparentIndex;
  m_reserved = other.m_reserved;
  m_delay = other.m_delay;
  if (this != &other) std::memcpy(m_comment, other.m_comment, sizeof m_comment);
  return *this;
}
QZCDecoderOptionsGIF::~QZCDecoderOptionsGIF() {}
bool QZCDecoderOptionsGIF::GetOption(long id, int& value) {
  switch (id) {
    case QZOPT_DEC_GIF_IMAGE_NUMBER: value = m_imageNumber; return true;
    case QZOPT_DEC_GIF_IMAGE_COUNT: value = m_imageCount; return true;
    case QZOPT_DEC_GIF_TRANSPARENT_INDEX: value = m_transparentIndex; return true;
    case QZOPT_DEC_GIF_RESERVED: value = m_reserved; return true;
    case QZOPT_DEC_GIF_DELAY: value = m_delay; return true;
    default: return false;
  }
}
bool QZCDecoderOptionsGIF::SetOption(long id, int value) {
  switch (id) {
    case QZOPT_DEC_GIF_IMAGE_NUMBER: m_imageNumber = value; return true;
    case QZOPT_DEC_GIF_IMAGE_COUNT: m_imageCount = value; return true;
    case QZOPT_DEC_GIF_TRANSPARENT_INDEX: m_transparentIndex = value; return true;
    case QZOPT_DEC_GIF_RESERVED: m_reserved = value; return true;
    case QZOPT_DEC_GIF_DELAY: m_delay = value; return true;
    default: return false;
  }
}
bool QZCDecoderOptionsGIF::GetOption(long id, char*) { return id == QZOPT_DEC_GIF_COMMENT; }
bool QZCDecoderOptionsGIF::GetOption(long id, const char*& text) {
  if (id != QZOPT_DEC_GIF_COMMENT) return false;
  text = m_comment;
  return true;
}
bool QZCDecoderOptionsGIF::SetOption(long id, const char* text) {
  if (id != QZOPT_DEC_GIF_COMMENT || text == nullptr) return false;
  // At most 255 bytes and always a terminating NUL.
  size_t n = 0;
  while (n < sizeof m_comment - 1 && text[n] != 0) ++n;
  std::memmove(m_comment, text, n);
  m_comment[n] = 0;
  return true;
}

// ---------------------------------------------------------------------------
// JPEG-2000 encoder.

QZCEncoderOptionsJP2::QZCEncoderOptionsJP2() : m_mode(0), m_rate(1.0) {}
QZCEncoderOptionsJP2::QZCEncoderOptionsJP2(const QZCEncoderOptionsJP2& other)
    : QZCEncoderOptions(other), m_mode(other.m_mode), m_rate(other.m_rate) {}
QZCEncoderOptionsJP2& QZCEncoderOptionsJP2::operator=(const QZCEncoderOptionsJP2& other) {
  m_mode = other.m_mode;
  m_rate = other.m_rate;
  return *this;
}
QZCEncoderOptionsJP2::~QZCEncoderOptionsJP2() {}
bool QZCEncoderOptionsJP2::GetOption(long id, int& value) {
  return Get(id, QZOPT_ENC_JP2_MODE, m_mode, value);
}
bool QZCEncoderOptionsJP2::SetOption(long id, int value) {
  return Set(id, QZOPT_ENC_JP2_MODE, m_mode, value);
}
bool QZCEncoderOptionsJP2::GetOption(long id, double& value) {
  return Get(id, QZOPT_ENC_JP2_RATE, m_rate, value);
}
bool QZCEncoderOptionsJP2::SetOption(long id, double value) {
  return Set(id, QZOPT_ENC_JP2_RATE, m_rate, value);
}
