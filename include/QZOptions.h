// Option objects: per-format settings handed to a load or a save, and
// results written back by some decoders. Every class answers the same typed
// getters and setters keyed by an option id; a class answers true only for
// its own ids of the value's type, and false (touching nothing) otherwise.
// Values are stored as given, without range checks.
//
// Call with the exact type: SetOption(5, 5) is the int setter, not the long
// one, and SetOption(0, 0) is not the bool setter.
#ifndef QZPIXORVANE_QZOPTIONS_H
#define QZPIXORVANE_QZOPTIONS_H

#include "QZPixorvaneExport.h"
#include "QZRGB.h"
#include "QZWin32.h"

// Option ids. They restart at 0 in every class.
enum : LONG {
  // QZCEncoderOptionsBMP
  QZOPT_ENC_BMP_RLE = 0,  // bool, true
  // QZCEncoderOptionsTGA
  QZOPT_ENC_TGA_RLE = 0,  // bool, true
  // QZCEncoderOptionsMNG
  QZOPT_ENC_MNG_COMPRESSION_LEVEL = 0,  // int, 1
  // QZCEncoderOptionsJPEG
  QZOPT_ENC_JPEG_QUALITY = 0,     // int, 100
  QZOPT_ENC_JPEG_SMOOTHING = 1,   // int, 0
  QZOPT_ENC_JPEG_DCT_METHOD = 2,  // int, 2 (0 integer slow, 1 integer fast, 2 float)
  QZOPT_ENC_JPEG_OPTIMIZE = 3,    // bool, false
  // QZCDecoderOptionsJPEG
  QZOPT_DEC_JPEG_DCT_METHOD = 0,  // int, 2
  QZOPT_DEC_JPEG_APPLY_ICC = 1,   // bool, true
  // QZCEncoderOptionsPXM
  QZOPT_ENC_PXM_BINARY = 0,   // int, 1 (1 raw, 0 plain text)
  QZOPT_ENC_PXM_COMMENT = 1,  // text, null
  // QZCDecoderOptionsPXM
  QZOPT_DEC_PXM_BINARY = 0,  // int, 1; out: 1 raw, 0 plain text
  // QZCEncoderOptionsTIFF
  QZOPT_ENC_TIFF_DOCUMENT_NAME = 0,  // text, null
  QZOPT_ENC_TIFF_ARTIST = 1,         // text, null
  QZOPT_ENC_TIFF_DESCRIPTION = 2,    // text, null
  QZOPT_ENC_TIFF_SOFTWARE = 3,       // text, null
  QZOPT_ENC_TIFF_COPYRIGHT = 4,      // text, null
  QZOPT_ENC_TIFF_COMPRESSION = 5,    // long, 1
  // QZCDecoderOptionsTIFF
  QZOPT_DEC_TIFF_APPLY_ICC = 0,  // bool, true
  // QZCEncoderOptionsPNG
  QZOPT_ENC_PNG_TITLE = 0,              // text, null
  QZOPT_ENC_PNG_AUTHOR = 1,             // text, null
  QZOPT_ENC_PNG_DESCRIPTION = 2,        // text, null
  QZOPT_ENC_PNG_SOFTWARE = 3,           // text, null
  QZOPT_ENC_PNG_COPYRIGHT = 4,          // text, null
  QZOPT_ENC_PNG_DISCLAIMER = 5,         // text, null
  QZOPT_ENC_PNG_COMMENT = 6,            // text, null
  QZOPT_ENC_PNG_TRANSPARENT_INDEX = 7,  // int, -1
  // QZCDecoderOptionsPNG
  QZOPT_DEC_PNG_HAS_TRANSPARENCY = 0,    // bool, false; out
  QZOPT_DEC_PNG_TRANSPARENT_INDEX = 1,   // int, -1; out
  QZOPT_DEC_PNG_TRANSPARENT_COLOR = 2,   // tagQZRGB, black until a load sets it; out
  QZOPT_DEC_PNG_BACKGROUND_COLOR = 3,    // tagQZRGB, white
  // QZCEncoderOptionsGIF
  QZOPT_ENC_GIF_TRANSPARENT_INDEX = 0,  // int, -1
  QZOPT_ENC_GIF_COMMENT = 1,            // text, null
  // QZCDecoderOptionsGIF
  QZOPT_DEC_GIF_IMAGE_NUMBER = 0,       // int, 1 (1-based)
  QZOPT_DEC_GIF_IMAGE_COUNT = 1,        // int, 0; out
  QZOPT_DEC_GIF_TRANSPARENT_INDEX = 2,  // int, -1; out
  QZOPT_DEC_GIF_RESERVED = 3,           // int, -1; stored only
  QZOPT_DEC_GIF_DELAY = 4,              // int, 0; out
  QZOPT_DEC_GIF_COMMENT = 5,            // text, ""; out (copied, at most 255 bytes)
  // QZCEncoderOptionsJP2
  QZOPT_ENC_JP2_MODE = 0,  // int, 0 (0 integer mode, other values real mode)
  QZOPT_ENC_JP2_RATE = 1,  // double, 1.0
};

// The base of every option class: every getter and setter answers false.
//
// Text options: SetOption(id, const char*) stores the caller's pointer
// (which must stay valid until the save that uses it has finished), except
// the GIF decoder's comment, which is copied. GetOption(id, char*) answers
// true for a text id but copies nothing (it accepts a null buffer);
// GetOption(id, const char*&) hands out the stored text.
class QZPXV_API QZCOptions {
 public:
  QZCOptions();
  QZCOptions(const QZCOptions& other);
  QZCOptions& operator=(const QZCOptions& other);
  virtual ~QZCOptions();

  virtual bool GetOption(long id, tagQZRGB& value);
  virtual bool GetOption(long id, bool& value);
  virtual bool GetOption(long id, char* text);
  virtual bool GetOption(long id, double& value);
  virtual bool GetOption(long id, long& value);
  virtual bool GetOption(long id, int& value);
  virtual bool SetOption(long id, tagQZRGB value);
  virtual bool SetOption(long id, bool value);
  virtual bool SetOption(long id, const char* text);
  virtual bool SetOption(long id, double value);
  virtual bool SetOption(long id, long value);
  virtual bool SetOption(long id, int value);
  // The stored text of a text id (possibly null); false for other ids.
  virtual bool GetOption(long id, const char*& text);
};

class QZPXV_API QZCDecoderOptions : public QZCOptions {
 public:
  QZCDecoderOptions();
  QZCDecoderOptions(const QZCDecoderOptions& other);
  QZCDecoderOptions& operator=(const QZCDecoderOptions& other);
  ~QZCDecoderOptions() override;
};

class QZPXV_API QZCEncoderOptions : public QZCOptions {
 public:
  QZCEncoderOptions();
  QZCEncoderOptions(const QZCEncoderOptions& other);
  QZCEncoderOptions& operator=(const QZCEncoderOptions& other);
  ~QZCEncoderOptions() override;
};

// Every per-format class keeps the base's overloads visible, so that a call
// with a type the class does not store reaches the base and answers false
// instead of converting to a type it does store.
#define QZ_OPTIONS_CLASS_BEGIN(Name, Base)   \
  class QZPXV_API Name : public Base {       \
   public:                                   \
    using QZCOptions::GetOption;             \
    using QZCOptions::SetOption;             \
    Name();                                  \
    Name(const Name& other);                 \
    Name& operator=(const Name& other);      \
    ~Name() override;

#define QZ_OPTIONS_BOOL                               \
  bool GetOption(long id, bool& value) override;      \
  bool SetOption(long id, bool value) override;
#define QZ_OPTIONS_INT                                \
  bool GetOption(long id, int& value) override;       \
  bool SetOption(long id, int value) override;
#define QZ_OPTIONS_LONG                               \
  bool GetOption(long id, long& value) override;      \
  bool SetOption(long id, long value) override;
#define QZ_OPTIONS_DOUBLE                             \
  bool GetOption(long id, double& value) override;    \
  bool SetOption(long id, double value) override;
#define QZ_OPTIONS_RGB                                \
  bool GetOption(long id, tagQZRGB& value) override;  \
  bool SetOption(long id, tagQZRGB value) override;
#define QZ_OPTIONS_TEXT                                 \
  bool GetOption(long id, char* text) override;         \
  bool GetOption(long id, const char*& text) override;  \
  bool SetOption(long id, const char* text) override;

QZ_OPTIONS_CLASS_BEGIN(QZCEncoderOptionsBMP, QZCEncoderOptions)
  QZ_OPTIONS_BOOL
 private:
  bool m_rle;
};

QZ_OPTIONS_CLASS_BEGIN(QZCEncoderOptionsTGA, QZCEncoderOptions)
  QZ_OPTIONS_BOOL
 private:
  bool m_rle;
};

QZ_OPTIONS_CLASS_BEGIN(QZCEncoderOptionsMNG, QZCEncoderOptions)
  QZ_OPTIONS_INT
 private:
  int32_t m_compressionLevel;
};

QZ_OPTIONS_CLASS_BEGIN(QZCEncoderOptionsJPEG, QZCEncoderOptions)
  QZ_OPTIONS_INT
  QZ_OPTIONS_BOOL
 private:
  int32_t m_quality;
  int32_t m_smoothing;
  int32_t m_dctMethod;
  bool m_optimize;
};

QZ_OPTIONS_CLASS_BEGIN(QZCDecoderOptionsJPEG, QZCDecoderOptions)
  QZ_OPTIONS_INT
  QZ_OPTIONS_BOOL
 private:
  int32_t m_dctMethod;
  bool m_applyIcc;
};

QZ_OPTIONS_CLASS_BEGIN(QZCEncoderOptionsPXM, QZCEncoderOptions)
  QZ_OPTIONS_INT
  QZ_OPTIONS_TEXT
 private:
  int32_t m_binary;
  const char* m_comment;
};

QZ_OPTIONS_CLASS_BEGIN(QZCDecoderOptionsPXM, QZCDecoderOptions)
  QZ_OPTIONS_INT
 private:
  int32_t m_binary;
};

QZ_OPTIONS_CLASS_BEGIN(QZCEncoderOptionsTIFF, QZCEncoderOptions)
  QZ_OPTIONS_TEXT
  QZ_OPTIONS_LONG
 private:
  const char* m_texts[5];
  int32_t m_compression;
};

QZ_OPTIONS_CLASS_BEGIN(QZCDecoderOptionsTIFF, QZCDecoderOptions)
  QZ_OPTIONS_BOOL
 private:
  bool m_applyIcc;
};

QZ_OPTIONS_CLASS_BEGIN(QZCEncoderOptionsPNG, QZCEncoderOptions)
  QZ_OPTIONS_TEXT
  QZ_OPTIONS_INT
 private:
  const char* m_texts[7];
  int32_t m_transparentIndex;
};

QZ_OPTIONS_CLASS_BEGIN(QZCDecoderOptionsPNG, QZCDecoderOptions)
  QZ_OPTIONS_BOOL
  QZ_OPTIONS_INT
  QZ_OPTIONS_RGB
 private:
  bool m_hasTransparency;
  int32_t m_transparentIndex;
  tagQZRGB m_transparentColor;
  tagQZRGB m_backgroundColor;
};

QZ_OPTIONS_CLASS_BEGIN(QZCEncoderOptionsGIF, QZCEncoderOptions)
  QZ_OPTIONS_INT
  QZ_OPTIONS_TEXT
 private:
  int32_t m_transparentIndex;
  const char* m_comment;
};

QZ_OPTIONS_CLASS_BEGIN(QZCDecoderOptionsGIF, QZCDecoderOptions)
  QZ_OPTIONS_INT
  QZ_OPTIONS_TEXT
 private:
  int32_t m_imageNumber;
  int32_t m_imageCount;
  int32_t m_transparentIndex;
  int32_t m_reserved;
  int32_t m_delay;
  char m_comment[256];
};

QZ_OPTIONS_CLASS_BEGIN(QZCEncoderOptionsJP2, QZCEncoderOptions)
  QZ_OPTIONS_INT
  QZ_OPTIONS_DOUBLE
 private:
  int32_t m_mode;
  double m_rate;
};

#undef QZ_OPTIONS_CLASS_BEGIN
#undef QZ_OPTIONS_BOOL
#undef QZ_OPTIONS_INT
#undef QZ_OPTIONS_LONG
#undef QZ_OPTIONS_DOUBLE
#undef QZ_OPTIONS_RGB
#undef QZ_OPTIONS_TEXT

#endif
