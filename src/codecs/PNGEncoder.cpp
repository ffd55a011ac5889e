// PNG writing through libpng, straight from the rows of a QZCImageData.
// 16-bit pictures go through a 24-bit copy; every other depth is written
// as it is held, libpng turning blue-green-red back into red-green-blue.
//
// As in the decoder, libpng's errors come back by longjmp to the setjmp in
// Save: the frames in between hold no object with a destructor, and the
// locals of Save that change after the setjmp are volatile.
#include <climits>
#include <csetjmp>
#include <cstdlib>
#include <cstring>

#include "QZCImageData.h"
#include "QZOptions.h"
#include "QZStreams.h"
#include "base/QZCException.h"
#include "codecs/PNGCodec.h"
#include "codecs/PNGLibrary.h"
#include "codecs/common/CodecGuard.h"
#include "io/QZProductInfo.h"

using pxv::codec::Fail;
using pxv::codec::GuardedSave;

namespace {

void PngWriteData(png_structp png, png_bytep data, size_t length) {
  PngIoRecord* record = static_cast<PngIoRecord*>(png_get_io_ptr(png));
  if (record == nullptr || record->output == nullptr) return;
  if (length > static_cast<size_t>(LONG_MAX) ||
      record->output->Write(data, static_cast<long>(length)) != static_cast<long>(length))
    png_error(png, "Error writing file");
}

// libpng calls it only when a flush distance is set, which the encoder
// never does; the stream's owner flushes when it closes the stream.
void PngFlushData(png_structp) {}

void PngWriteRowCallback(png_structp png, png_uint_32 row, int pass) {
  if (png == nullptr || static_cast<png_int_32>(row) < 0 || pass > 7) return;
  PngIoRecord* record = static_cast<PngIoRecord*>(png_get_io_ptr(png));
  if (record == nullptr) return;
  if (!PngReportRow(record->progress, row, png_get_image_height(png, record->info))) {
    record->cancelled = true;
    png_longjmp(png, kPngJumpCancelled);
  }
}

// The fourth byte of a 32-bit picture is its alpha, but pictures from
// sources without one (JPEG, metafiles, depth conversion) hold 0 there.
// Written as it stands, such a picture would be wholly transparent.
bool AlphaIsZeroEverywhere(QZCImageData& image) {
  const long width = image.GetWidth();
  const long height = image.GetHeight();
  for (long y = 0; y < height; ++y) {
    const unsigned char* row = image.GetBits(0, static_cast<int>(y));
    for (long x = 0; x < width; ++x) {
      if (row[4 * x + 3] != 0) return false;
    }
  }
  return true;
}

bool IsBlackAndWhite(QZCImageData& image) {
  return (image.GetColorFromIndex(0) & 0xFFFFFF) == 0 &&
         (image.GetColorFromIndex(1) & 0xFFFFFF) == 0xFFFFFF;
}

png_uint_32 PelsPerMetre(double value) {
  // The header holds pels per metre as a LONG, so this is the integer part
  // of a positive value that fits png_uint_32.
  return value >= static_cast<double>(INT32_MAX) ? static_cast<png_uint_32>(INT32_MAX)
                                                 : static_cast<png_uint_32>(value);
}

struct TextEntry {
  const char* keyword;
  long id;
};

// Written in this order; ids of QZCEncoderOptionsPNG.
const TextEntry kTexts[7] = {
    {"Title", QZOPT_ENC_PNG_TITLE},         {"Author", QZOPT_ENC_PNG_AUTHOR},
    {"Description", QZOPT_ENC_PNG_DESCRIPTION}, {"Copyright", QZOPT_ENC_PNG_COPYRIGHT},
    {"Software", QZOPT_ENC_PNG_SOFTWARE},   {"Disclaimer", QZOPT_ENC_PNG_DISCLAIMER},
    {"Comment", QZOPT_ENC_PNG_COMMENT},
};

const char* DefaultText(long id) {
  const QZProductInfo& product = QZGetProductInfo();
  switch (id) {
    case QZOPT_ENC_PNG_TITLE: return product.companyName;
    case QZOPT_ENC_PNG_AUTHOR: return product.webAddress;
    case QZOPT_ENC_PNG_DESCRIPTION: return product.mailAddress;
    case QZOPT_ENC_PNG_SOFTWARE: return product.productName;
    default: return "";
  }
}

void SetTexts(png_structp png, png_infop info, QZCEncoderOptions* options) {
  png_text texts[7];
  std::memset(texts, 0, sizeof texts);
  for (int i = 0; i < 7; ++i) {
    const char* text = nullptr;
    if (options == nullptr || !options->GetOption(kTexts[i].id, text) || text == nullptr)
      text = DefaultText(kTexts[i].id);
    texts[i].compression = PNG_TEXT_COMPRESSION_NONE;
    texts[i].key = const_cast<char*>(kTexts[i].keyword);
    texts[i].text = const_cast<char*>(text);
    texts[i].text_length = std::strlen(text);
  }
  png_set_text(png, info, texts, 7);
}

// The highest colour-table index that a pixel of an indexed picture uses.
int HighestIndex(QZCImageData& image) {
  const int bits = image.GetBitsPerPixel();
  const long width = image.GetWidth();
  const long height = image.GetHeight();
  int highest = 0;
  for (long y = 0; y < height; ++y) {
    const unsigned char* row = image.GetBits(0, static_cast<int>(y));
    for (long x = 0; x < width; ++x) {
      int index;
      if (bits == 8) index = row[x];
      else if (bits == 4) index = (x & 1) ? (row[x >> 1] & 0x0F) : (row[x >> 1] >> 4);
      else index = (row[x >> 3] >> (7 - (x & 7))) & 1;
      if (index > highest) highest = index;
    }
  }
  return highest;
}

// Everything between the setjmp and the end of the image data. `original`
// is the caller's picture, `source` the one whose rows are written (a
// 24-bit copy for 16-bit pictures).
void WritePicture(png_structp png, png_infop info, PngIoRecord& record, QZCImageData& original,
                  QZCImageData& source, QZCEncoderOptions* options, png_bytep* volatile& rows) {
  png_set_write_fn(png, &record, PngWriteData, PngFlushData);
  png_set_write_status_fn(png, PngWriteRowCallback);

  const int bitsPerPixel = source.GetBitsPerPixel();
  int colorType = PNG_COLOR_TYPE_GRAY;
  int bitDepth = 8;
  switch (bitsPerPixel) {
    case 1:
      // A black-and-white table is written as 1-bit grey. Any other pair
      // (white on black, two colours) needs a palette, or the file would
      // show other colours than the picture.
      bitDepth = 1;
      colorType = IsBlackAndWhite(source) ? PNG_COLOR_TYPE_GRAY : PNG_COLOR_TYPE_PALETTE;
      break;
    case 4:
      bitDepth = 4;
      colorType = PNG_COLOR_TYPE_PALETTE;
      break;
    case 8: colorType = PNG_COLOR_TYPE_PALETTE; break;
    case 24: colorType = PNG_COLOR_TYPE_RGB; break;
    case 32: colorType = PNG_COLOR_TYPE_RGB_ALPHA; break;
    default: Fail(QZERR_UNSUPPORTED);
  }
  const long width = source.GetWidth();
  const long height = source.GetHeight();
  png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), bitDepth,
               colorType, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);

  int entries = 0;
  if (colorType == PNG_COLOR_TYPE_PALETTE) {
    png_color palette[256];
    entries = source.GetNumColorEntries();
    if (entries > (1 << bitDepth)) entries = 1 << bitDepth;
    // A used-colour count below the highest index in the pixels would give a
    // file whose pixels point past its palette, which readers refuse; such
    // pixels keep the colour the bitmap's table holds for them.
    const int used = HighestIndex(source) + 1;
    if (used > entries) entries = used;
    const RGBQUAD* table = source.GetColorTable();
    for (int i = 0; i < entries; ++i) {
      palette[i].red = table[i].rgbRed;
      palette[i].green = table[i].rgbGreen;
      palette[i].blue = table[i].rgbBlue;
    }
    png_set_PLTE(png, info, palette, entries);
  }

  // The caller's picture: a 24-bit working copy starts with a fresh header.
  const QZResolutionMetric metre = QZRM_METER;
  const tagQZResolution resolution = original.GetResolution(metre);
  if (resolution.metric != QZRM_UNKNOWN && resolution.x > 0 && resolution.y > 0)
    png_set_pHYs(png, info, PelsPerMetre(resolution.x), PelsPerMetre(resolution.y), PNG_RESOLUTION_METER);

  if (colorType == PNG_COLOR_TYPE_PALETTE) {
    int index = -1;
    if (options == nullptr || !options->GetOption(QZOPT_ENC_PNG_TRANSPARENT_INDEX, index)) index = -1;
    if (index >= 0 && index < entries) {
      png_byte alphas[256];
      std::memset(alphas, 255, sizeof alphas);
      alphas[index] = 0;
      png_set_tRNS(png, info, alphas, index + 1, nullptr);
    }
  }

  png_write_info(png, info);
  png_set_bgr(png);
  if (colorType == PNG_COLOR_TYPE_RGB_ALPHA && AlphaIsZeroEverywhere(source))
    png_set_invert_alpha(png);  // written as 255: opaque

  // Set after png_write_info, so png_write_end writes them after the image
  // data; an empty text still gives its chunk.
  SetTexts(png, info, options);

  png_bytep* table = static_cast<png_bytep*>(std::malloc(sizeof(png_bytep) * static_cast<size_t>(height)));
  if (table == nullptr) Fail(QZERR_NO_MEMORY);
  rows = table;
  for (long y = 0; y < height; ++y) table[y] = source.GetBits(0, static_cast<int>(y));
  png_write_image(png, table);
}

// The write structures of one save and its row table, released however the
// save ends. The fields change after the setjmp that libpng's errors jump
// back to, so they are volatile.
struct WriteStructures {
  WriteStructures() = default;
  WriteStructures(const WriteStructures&) = delete;
  WriteStructures& operator=(const WriteStructures&) = delete;
  ~WriteStructures() {
    png_structp p = png;
    png_infop i = info;
    if (p != nullptr) png_destroy_write_struct(&p, i != nullptr ? &i : nullptr);
    std::free(rows);
  }

  png_structp volatile png = nullptr;
  png_infop volatile info = nullptr;
  png_bytep* volatile rows = nullptr;
};

}  // namespace

QZCEncoderPNG::~QZCEncoderPNG() {}
const char* QZCEncoderPNG::GetName() { return "PNG"; }
const char* QZCEncoderPNG::GetDescription() { return "Portable Network Graphics"; }
const char* QZCEncoderPNG::GetExtension() { return "png"; }

bool QZCEncoderPNG::Save(QZCOStream* stream, QZCImageData* image, QZIProgressNotification* progress,
                         QZCEncoderOptions* options) {
  if (stream == nullptr || image == nullptr) return false;
  return GuardedSave([&] { Encode(*stream, *image, progress, options); });
}

void QZCEncoderPNG::Encode(QZCOStream& stream, QZCImageData& image, QZIProgressNotification* progress,
                           QZCEncoderOptions* options) {
  PngIoRecord record = {&stream, nullptr, progress, nullptr, false};
  QZCImageData converted;
  QZCImageData* source = &image;
  if (image.GetBitsPerPixel() == 16) {
    converted = image;
    if (!converted.IsLoaded() || !converted.ConvertTo24BPP()) Fail(QZERR_NO_MEMORY);
    source = &converted;
  }
  WriteStructures s;
  s.png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  if (s.png == nullptr) Fail(QZERR_NO_MEMORY);
  s.info = png_create_info_struct(s.png);
  if (s.info == nullptr) Fail(QZERR_NO_MEMORY);
  record.info = s.info;
  // Every error of libpng, a short write included, is answered with
  // QZERR_NO_MEMORY: callers of this encoder have always been given that
  // code for a failed save, whatever libpng's reason.
  if (setjmp(png_jmpbuf(s.png)) != 0) Fail(record.cancelled ? QZERR_CANCELLED : QZERR_NO_MEMORY);

  WritePicture(s.png, s.info, record, image, *source, options, s.rows);
  std::free(s.rows);
  s.rows = nullptr;
  // With the info structure, so that the texts set after png_write_info
  // are written.
  png_write_end(s.png, s.info);
}
