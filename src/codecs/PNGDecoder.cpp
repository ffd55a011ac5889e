// PNG reading through libpng. libpng is asked for rows that a QZCImageData
// holds as they are: packed 1- and 4-bit indices, 8-bit indices or grey,
// blue-green-red, or blue-green-red-alpha. Everything else (2-bit samples,
// 16-bit samples, gamma, transparency without an alpha channel) is turned
// into one of those by libpng's transformations.
//
// Refused: whatever libpng refuses, and a short file (every read must be
// whole, so a file cut anywhere fails rather than giving stale rows).
//
// libpng reports errors by longjmp back to the setjmp in Decode (see
// PNGLibrary.h for the rules that follow from it).
#include <climits>
#include <cmath>
#include <csetjmp>
#include <cstdlib>

#include "QZCImageData.h"
#include "QZOptions.h"
#include "QZStreams.h"
#include "base/QZCException.h"
#include "codecs/PNGCodec.h"
#include "codecs/PNGLibrary.h"
#include "codecs/common/CodecGuard.h"
#include "codecs/common/Signature.h"

using pxv::codec::Fail;
using pxv::codec::GuardedLoad;
using pxv::codec::ReadSignature;

namespace {

const char kNoStructures[] = "Can't initialize structures (Out of memory).\n";
const char kNoImage[] = "Can't allocate memory for the image.\n";
const char kNoRows[] = "Can't allocate memory for temporary line array.\n";

void PngReadData(png_structp png, png_bytep data, size_t length) {
  PngIoRecord* record = static_cast<PngIoRecord*>(png_get_io_ptr(png));
  if (record == nullptr || record->input == nullptr) return;
  // Anything short of the whole request ends the load: libpng would
  // otherwise go on decoding whatever its buffer held before.
  if (length > static_cast<size_t>(LONG_MAX) ||
      record->input->Read(data, static_cast<long>(length)) != static_cast<long>(length))
    png_error(png, "Read error: the data ends early");
}

void PngReadRowCallback(png_structp png, png_uint_32 row, int pass) {
  (void)pass;
  if (png == nullptr || static_cast<png_int_32>(row) < 0) return;
  PngIoRecord* record = static_cast<PngIoRecord*>(png_get_io_ptr(png));
  if (record == nullptr) return;
  if (!PngReportRow(record->progress, row, png_get_image_height(png, record->info))) {
    // Leave through libpng's error return, without its error message.
    record->cancelled = true;
    png_longjmp(png, kPngJumpCancelled);
  }
}

// A transparent colour sample as the picture's 8-bit samples see it: the
// high byte of a 16-bit sample (its rows are stripped to the high byte),
// the sample itself otherwise.
BYTE TransparentSample(png_uint_16 sample, int bitDepth) {
  return static_cast<BYTE>(bitDepth == 16 ? sample >> 8 : sample & 0xFF);
}

// The background of a grey file below 8 bits as it reaches the screen, in
// the samples of the decoded rows (8-bit for 2-bit files, packed otherwise).
// libpng cannot be handed the file's own: it corrects a background's gamma
// as a 16-bit sample whenever the file's samples are not 8-bit, and widens
// a 2-bit grey background in its red, green and blue samples but lays the
// pixels on the grey one. So the file's background goes the way libpng
// takes the pixels: widened to 8 bits, through the gamma correction when
// libpng applies one, then cut back to the rows' depth.
png_color_16 LowDepthGreyBackground(const png_color_16& file, int bitDepth, double fileGamma) {
  const int most = (1 << bitDepth) - 1;
  int wide = (file.gray & most) * 255 / most;
  // libpng leaves samples alone when the correction is within 5% of none.
  if (fileGamma > 0.0 && std::fabs(fileGamma * 2.2 - 1.0) > 0.05)
    wide = static_cast<int>(std::floor(255.0 * std::pow(wide / 255.0, 1.0 / (fileGamma * 2.2)) + 0.5));
  const png_uint_16 grey = static_cast<png_uint_16>(bitDepth == 2 ? wide : wide >> (8 - bitDepth));
  return png_color_16{file.index, grey, grey, grey, grey};
}

void ChooseTransformations(png_structp png, png_infop info, int bitDepth, int colorType,
                           QZCDecoderOptions* options) {
  // 2-bit rows have no bitmap depth: palette files become RGB, grey files
  // 8-bit grey. 1- and 4-bit files stay packed and indexed.
  if (bitDepth == 2) png_set_expand(png);
  if (bitDepth == 16) png_set_strip_16(png);
  double fileGamma = 0.0;
  if (png_get_gAMA(png, info, &fileGamma) != 0) png_set_gamma(png, 2.2, fileGamma);
  png_set_bgr(png);
  // Only RGB with alpha keeps its transparency; everything else is laid on
  // the file's background, or on the caller's colour without one.
  if (colorType != PNG_COLOR_TYPE_RGB_ALPHA) {
    png_color_16p fileBackground = nullptr;
    if (png_get_bKGD(png, info, &fileBackground) != 0 && fileBackground != nullptr) {
      if (bitDepth < 8 && colorType == PNG_COLOR_TYPE_GRAY) {
        png_color_16 background = LowDepthGreyBackground(*fileBackground, bitDepth, fileGamma);
        png_set_background(png, &background, PNG_BACKGROUND_GAMMA_SCREEN, 0, 1.0);
      } else {
        png_set_background(png, fileBackground, PNG_BACKGROUND_GAMMA_FILE, 1, 1.0);
      }
    } else {
      tagQZRGB colour = {255, 255, 255};
      if (options == nullptr || !options->GetOption(QZOPT_DEC_PNG_BACKGROUND_COLOR, colour))
        colour = tagQZRGB{255, 255, 255};
      // The grey sample stays 0: grey files without a background of their
      // own are laid on black whatever the caller's colour.
      png_color_16 background = {0, colour.red, colour.green, colour.blue, 0};
      png_set_background(png, &background, PNG_BACKGROUND_GAMMA_SCREEN, 0, 1.0);
    }
  }
}

void ReportTransparency(png_structp png, png_infop info, int bitDepth, int colorType,
                        QZCDecoderOptions* options) {
  if (png_get_valid(png, info, PNG_INFO_tRNS) == 0) return;
  png_bytep alphas = nullptr;
  int count = 0;
  png_color_16p colour = nullptr;
  png_get_tRNS(png, info, &alphas, &count, &colour);
  if (options == nullptr) return;
  options->SetOption(QZOPT_DEC_PNG_HAS_TRANSPARENCY, true);
  int index = -1;
  if (colorType == PNG_COLOR_TYPE_PALETTE && alphas != nullptr) {
    for (int i = 0; i < count; ++i) {
      if (alphas[i] == 0) {
        index = i;
        break;
      }
    }
  }
  options->SetOption(QZOPT_DEC_PNG_TRANSPARENT_INDEX, index);
  // Palette and grey files leave the red, green and blue samples at 0.
  tagQZRGB transparent = {0, 0, 0};
  if (colour != nullptr && colorType != PNG_COLOR_TYPE_PALETTE) {
    transparent.red = TransparentSample(colour->red, bitDepth);
    transparent.green = TransparentSample(colour->green, bitDepth);
    transparent.blue = TransparentSample(colour->blue, bitDepth);
  }
  options->SetOption(QZOPT_DEC_PNG_TRANSPARENT_COLOR, transparent);
}

void FillColorTable(png_structp png, png_infop info, int colorType, int depth, QZCImageData& image) {
  if (depth > 8) return;
  const int entries = 1 << depth;
  if (colorType == PNG_COLOR_TYPE_GRAY) {
    for (int i = 0; i < entries; ++i) {
      const DWORD v = static_cast<DWORD>(i * 255 / (entries - 1));
      image.SetColorForIndex(i, v | (v << 8) | (v << 16));
    }
  } else if (colorType == PNG_COLOR_TYPE_PALETTE) {
    // Read after the update: libpng has laid transparent entries on the
    // background in its palette by then.
    png_colorp palette = nullptr;
    int count = 0;
    if (png_get_PLTE(png, info, &palette, &count) == 0 || palette == nullptr) return;
    if (count > entries) count = entries;
    for (int i = 0; i < count; ++i) {
      image.SetColorForIndex(i, static_cast<DWORD>(palette[i].red) |
                                    (static_cast<DWORD>(palette[i].green) << 8) |
                                    (static_cast<DWORD>(palette[i].blue) << 16));
    }
  }
}

// Everything between the setjmp and the end of the image data.
void ReadPicture(png_structp png, png_infop info, PngIoRecord& record, QZCImageData& image,
                 QZCDecoderOptions* options, png_bytep* volatile& rows) {
  png_set_read_fn(png, &record, PngReadData);
  png_set_read_status_fn(png, PngReadRowCallback);
  png_read_info(png, info);

  png_uint_32 width = 0, height = 0;
  int bitDepth = 0, colorType = 0, interlace = 0;
  png_get_IHDR(png, info, &width, &height, &bitDepth, &colorType, &interlace, nullptr, nullptr);

  ChooseTransformations(png, info, bitDepth, colorType, options);
  ReportTransparency(png, info, bitDepth, colorType, options);
  // Without this libpng 1.6 warns for every interlaced file that
  // png_read_image meets; the pixels are the same either way.
  png_set_interlace_handling(png);
  png_read_update_info(png, info);

  // libpng refuses sizes of 0 and above its user limits (1,000,000), so
  // both fit an int.
  const int depth = png_get_bit_depth(png, info) * png_get_channels(png, info);
  if (!image.Create(static_cast<int>(width), static_cast<int>(height), depth))
    Fail(QZERR_NO_MEMORY, kNoImage);
  // libpng writes whole rows into the bitmap: they must fit its rows.
  if ((depth != 1 && depth != 4 && depth != 8 && depth != 24 && depth != 32) ||
      png_get_rowbytes(png, info) > static_cast<size_t>(image.GetBytesPerLine()))
    Fail(QZERR_FORMAT);

  FillColorTable(png, info, colorType, depth, image);

  png_uint_32 resX = 0, resY = 0;
  int unit = 0;
  if (png_get_pHYs(png, info, &resX, &resY, &unit) != 0 && unit == PNG_RESOLUTION_METER) {
    BITMAPINFOHEADER* header = image.GetBitmapInfoHeader();
    header->biXPelsPerMeter = static_cast<LONG>(resX);
    header->biYPelsPerMeter = static_cast<LONG>(resY);
  }

  png_bytep* table = static_cast<png_bytep*>(std::malloc(sizeof(png_bytep) * height));
  if (table == nullptr) Fail(QZERR_NO_MEMORY, kNoRows);
  rows = table;
  for (png_uint_32 y = 0; y < height; ++y) table[y] = image.GetBits(0, static_cast<int>(y));
  png_read_image(png, table);
}

// The read structures of one load and its row table, released however the
// load ends. The fields change after the setjmp that libpng's errors jump
// back to, so they are volatile.
struct ReadStructures {
  ReadStructures() = default;
  ReadStructures(const ReadStructures&) = delete;
  ReadStructures& operator=(const ReadStructures&) = delete;
  ~ReadStructures() {
    png_structp p = png;
    png_infop i = info;
    if (p != nullptr) png_destroy_read_struct(&p, i != nullptr ? &i : nullptr, nullptr);
    std::free(rows);
  }

  png_structp volatile png = nullptr;
  png_infop volatile info = nullptr;
  png_bytep* volatile rows = nullptr;
};

}  // namespace

QZCDecoderPNG::~QZCDecoderPNG() {}
const char* QZCDecoderPNG::GetName() { return "PNG"; }
const char* QZCDecoderPNG::GetDescription() { return "Portable Network Graphics"; }
const char* QZCDecoderPNG::GetExtension() { return "png"; }

LONG QZCDecoderPNG::GetFileType(QZCIStream* stream) {
  unsigned char signature[4];
  if (ReadSignature(stream, signature, 4) != 4) return -1;
  return signature[0] == 0x89 && signature[1] == 'P' && signature[2] == 'N' && signature[3] == 'G' ? QZFT_PNG
                                                                                                   : -1;
}

bool QZCDecoderPNG::Load(QZCIStream* stream, QZCImageData* image, QZIProgressNotification* progress,
                         QZCDecoderOptions* options) {
  return GuardedLoad(stream, image, [&] { Decode(*stream, *image, progress, options); });
}

void QZCDecoderPNG::Decode(QZCIStream& stream, QZCImageData& image, QZIProgressNotification* progress,
                           QZCDecoderOptions* options) {
  PngIoRecord record = {nullptr, &stream, progress, nullptr, false};
  ReadStructures s;
  s.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  if (s.png == nullptr) Fail(QZERR_NO_MEMORY, kNoStructures);
  s.info = png_create_info_struct(s.png);
  if (s.info == nullptr) Fail(QZERR_NO_MEMORY, kNoStructures);
  record.info = s.info;
  // libpng's errors come back here; the failure is then raised in this
  // frame, which releases the structures on its way out.
  if (setjmp(png_jmpbuf(s.png)) != 0) Fail(record.cancelled ? QZERR_CANCELLED : QZERR_FORMAT);

  ReadPicture(s.png, s.info, record, image, options, s.rows);
  std::free(s.rows);
  s.rows = nullptr;
  png_read_end(s.png, s.info);
}
