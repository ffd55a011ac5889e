// GIF encoder: one image, 8 bits a pixel, with a 256-entry global colour
// table, a comment and, when asked, a transparent index; giflib stamps the
// file "GIF87a".
//
// Pictures of other depths are reduced to 8 bits on a copy (the caller's
// picture never changes). Pictures wider or higher than 65535 pixels, which
// the format's 16-bit sizes cannot state, are refused before anything is
// written, as is an empty picture. Every write is checked, the trailer's
// included.
#include <cstring>

#include "base/QZCException.h"
#include "codecs/GIFCodec.h"
#include "codecs/GIFLibrary.h"
#include "codecs/common/CodecGuard.h"
#include "io/QZProductInfo.h"
#include "io/QZProgress.h"

using pxv::codec::Fail;

namespace {

constexpr int kGraphicControl = 0xF9;
constexpr int kComment = 0xFE;
constexpr long kMaxSide = 65535;    // the screen and image descriptors' 16-bit sizes
constexpr size_t kMaxComment = 255;  // one comment block

}  // namespace

QZCEncoderGIF::~QZCEncoderGIF() {}
const char* QZCEncoderGIF::GetName() { return pxv::gif::CodecName(); }
const char* QZCEncoderGIF::GetDescription() { return pxv::gif::CodecDescription(); }
const char* QZCEncoderGIF::GetExtension() { return pxv::gif::CodecExtension(); }

void QZCEncoderGIF::Encode(QZCOStream& stream, QZCImageData& image, QZIProgressNotification* progress,
                           QZCEncoderOptions* options) {
  QZCImageData copy;
  copy = image;
  if (!copy.IsLoaded()) Fail(QZERR_FORMAT);
  const long width = copy.GetWidth(), height = copy.GetHeight();
  if (width > kMaxSide || height > kMaxSide)
    Fail(QZERR_FORMAT, "GIF pictures are at most 65535 pixels wide and high\n");

  pxv::gif::OutputRecord out{&stream, false};
  int error = 0;
  pxv::gif::Writer gif(EGifOpen(&out, pxv::gif::GifWriteToStream, &error));
  if (gif.get() == nullptr) Fail(QZERR_LIBRARY_OPEN);

  int transparent = -1;
  const char* comment = nullptr;
  if (options != nullptr) {
    options->GetOption(QZOPT_ENC_GIF_TRANSPARENT_INDEX, transparent);
    if (!options->GetOption(QZOPT_ENC_GIF_COMMENT, comment)) comment = nullptr;
  }
  if (copy.GetBitsPerPixel() != 8 && !copy.Quantize(8)) Fail(QZERR_FORMAT);

  ColorMapObject* map = GifMakeMapObject(256, nullptr);
  if (map == nullptr) Fail(QZERR_FORMAT);
  const RGBQUAD* table = copy.GetColorTable();
  const int entries = copy.GetNumColorEntries();
  for (int i = 0; i < 256; ++i) {
    // Entries past the table are black rather than read from beyond it.
    const bool inTable = table != nullptr && i < entries;
    map->Colors[i].Red = inTable ? table[i].rgbRed : 0;
    map->Colors[i].Green = inTable ? table[i].rgbGreen : 0;
    map->Colors[i].Blue = inTable ? table[i].rgbBlue : 0;
  }
  const int put = EGifPutScreenDesc(gif.get(), static_cast<int>(width), static_cast<int>(height),
                                    map->BitsPerPixel, 0, map);
  GifFreeMapObject(map);  // giflib keeps a copy
  if (put == GIF_ERROR) Fail(QZERR_FORMAT);

  // Without a text of the caller's, the maker's web address.
  char text[kMaxComment + 1];
  const char* given = comment != nullptr ? comment : QZGetProductInfo().webAddress;
  std::strncpy(text, given != nullptr ? given : "", kMaxComment);
  text[kMaxComment] = 0;
  // giflib writes an empty text as a block terminator followed by a stray
  // 0 byte; an empty comment is the extension's introducer, label and
  // terminator alone.
  const int commented = text[0] != 0 ? EGifPutComment(gif.get(), text)
                                     : EGifPutExtensionLeader(gif.get(), kComment) == GIF_ERROR
                                           ? GIF_ERROR
                                           : EGifPutExtensionTrailer(gif.get());
  if (commented == GIF_ERROR) Fail(QZERR_FORMAT);

  if (transparent != -1) {
    // Transparent colour flag, disposal 0, delay 0, the index.
    const GifByteType block[4] = {0x01, 0x00, 0x00, static_cast<GifByteType>(transparent & 0xFF)};
    if (EGifPutExtension(gif.get(), kGraphicControl, 4, block) == GIF_ERROR) Fail(QZERR_FORMAT);
  }
  if (EGifPutImageDesc(gif.get(), 0, 0, static_cast<int>(width), static_cast<int>(height), false, nullptr) ==
      GIF_ERROR)
    Fail(QZERR_FORMAT);
  for (long y = 0; y < height; ++y) {
    if (EGifPutLine(gif.get(), copy.GetBits(0, static_cast<int>(y)), static_cast<int>(width)) == GIF_ERROR)
      Fail(QZERR_FORMAT);
    QZReportRowProgress(progress, y, height);
  }
  // Closing writes the trailer; a file without it, or with any write that
  // fell short, is no saved picture.
  if (!gif.Close() || out.failed) Fail(QZERR_FORMAT);
}

bool QZCEncoderGIF::Save(QZCOStream* stream, QZCImageData* image, QZIProgressNotification* progress,
                         QZCEncoderOptions* options) {
  if (stream == nullptr || image == nullptr) return false;
  return pxv::codec::GuardedSave([&] { Encode(*stream, *image, progress, options); });
}
