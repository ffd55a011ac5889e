// GIF decoder: GIF87a and GIF89a files, through giflib's streaming reader.
//
// One image of a file that may hold several (an animation) is shown: the
// canvas has the logical screen's size, every image up to the chosen one is
// drawn onto it in order (transparent pixels leave what lies beneath, an
// image with the restore-to-background disposal is cleared before the next
// one), and the rest of the file is read only to count its images. The
// canvas is 8 bits a pixel with the colour table of the last image drawn.
//
// Refused: a logical screen of no pixels or larger than a picture may be
// (before anything is drawn), and an image that passes the screen's edge. A
// file that ends after complete images, without its trailer, loads; one cut
// inside image data fails, as giflib reports the short read.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "base/QZCException.h"
#include "codecs/GIFCodec.h"
#include "codecs/GIFLibrary.h"
#include "codecs/common/CodecGuard.h"
#include "codecs/common/Signature.h"
#include "io/QZCMemoryReader.h"
#include "io/QZProgress.h"

using pxv::codec::Fail;

namespace {

// Extension labels.
constexpr int kGraphicControl = 0xF9;
constexpr int kComment = 0xFE;

// The four passes of an interlaced image: first row and step of each.
constexpr int kPassStart[4] = {0, 4, 2, 1};
constexpr int kPassStep[4] = {8, 8, 4, 2};

// What the record loop carries from one record to the next.
struct Walk {
  QZCImageData& image;
  GifFileType* gif;
  unsigned char* row;  // one canvas row
  QZIProgressNotification* progress;
  QZCDecoderOptions* options;
  int chosen = 1;        // 1-based number of the image to show
  int current = 0;       // images read so far
  int transparent = -1;  // from the last graphic control block, -1 for none
  int disposal = 0;
};

int Background(const Walk& w) { return w.transparent != -1 ? w.transparent : w.gif->SBackGroundColor; }

// The image's colour map, or the screen's, replaces the canvas's table.
void TakeColourMap(Walk& w) {
  std::memset(w.image.GetColorTable(), 0, static_cast<size_t>(w.image.GetColorTableSize()));
  const ColorMapObject* map = w.gif->Image.ColorMap != nullptr ? w.gif->Image.ColorMap : w.gif->SColorMap;
  if (map == nullptr || map->Colors == nullptr) return;
  const int count = map->ColorCount < 256 ? map->ColorCount : 256;
  for (int i = 0; i < count; ++i) {
    const GifColorType& c = map->Colors[i];
    w.image.SetColorForIndex(i, static_cast<DWORD>(c.Red) | (static_cast<DWORD>(c.Green) << 8) |
                                    (static_cast<DWORD>(c.Blue) << 16));
  }
}

// Reads row y of the image (the r-th row read); draws it when the image is
// one to show.
void ReadRow(Walk& w, int r, int y) {
  const GifImageDesc& d = w.gif->Image;
  if (DGifGetLine(w.gif, w.row, d.Width) == GIF_ERROR) Fail(QZERR_FORMAT);
  if (w.current > w.chosen) return;
  // Inside the canvas: the image was checked against the screen.
  unsigned char* to = w.image.GetBits(d.Left, d.Top + y);
  if (to == nullptr) Fail(QZERR_NO_ROW);
  if (w.transparent < 0) {
    std::memcpy(to, w.row, static_cast<size_t>(d.Width));
  } else {
    for (int x = 0; x < d.Width; ++x)
      if (w.row[x] != w.transparent) to[x] = w.row[x];
  }
  QZReportRowProgress(w.progress, r, w.image.GetHeight());
}

void ReadImage(Walk& w) {
  GifFileType* gif = w.gif;
  // Before the first image the canvas takes the background (or the
  // transparent index that stands before it).
  if (gif->ImageCount == 0)
    std::memset(w.image.GetBits(), Background(w), static_cast<size_t>(w.image.GetImageSize()));
  if (DGifGetImageDesc(gif) == GIF_ERROR) Fail(QZERR_FORMAT);
  w.current = gif->ImageCount;
  const GifImageDesc& d = gif->Image;
  if (d.Left + d.Width > gif->SWidth || d.Top + d.Height > gif->SHeight) {
    char text[96];
    std::snprintf(text, sizeof text, "Image %d is not confined to screen dimension, aborted.\n", w.current);
    Fail(QZERR_FORMAT, text);
  }
  if (w.current <= w.chosen) TakeColourMap(w);
  int r = 0;
  if (d.Interlace) {
    for (int pass = 0; pass < 4; ++pass)
      for (int y = kPassStart[pass]; y < d.Height; y += kPassStep[pass]) ReadRow(w, r++, y);
  } else {
    for (int y = 0; y < d.Height; ++y) ReadRow(w, r++, y);
  }
  if (w.current < w.chosen && w.disposal == 2)
    (void)w.image.Fill(d.Left, d.Top, d.Width, d.Height, w.image.GetColorFromIndex(Background(w)));
}

void ReadExtension(Walk& w) {
  int code = 0;
  GifByteType* block = nullptr;
  if (DGifGetExtension(w.gif, &code, &block) == GIF_ERROR) Fail(QZERR_FORMAT);
  if (block == nullptr) return;
  // giflib hands each block with its length in byte 0.
  const int length = block[0];
  if (code == kGraphicControl) {
    // A block shorter than the standard's 4 bytes is passed over: the bytes
    // past it are left over from an earlier block.
    if (length >= 4) {
      w.transparent = (block[1] & 1) != 0 ? block[4] : -1;
      w.disposal = (block[1] >> 2) & 7;
      if (w.chosen == w.current + 1 && w.options != nullptr) {
        w.options->SetOption(QZOPT_DEC_GIF_DELAY, static_cast<int>(block[2] | (block[3] << 8)));
        w.options->SetOption(QZOPT_DEC_GIF_TRANSPARENT_INDEX, w.transparent);
      }
    }
  } else if (code == kComment) {
    char text[256];
    int n = 0;
    while (n < length && block[1 + n] != 0) {
      text[n] = static_cast<char>(block[1 + n]);
      ++n;
    }
    text[n] = 0;
    if (w.options != nullptr) w.options->SetOption(QZOPT_DEC_GIF_COMMENT, static_cast<const char*>(text));
  }
  while (block != nullptr)
    if (DGifGetExtensionNext(w.gif, &block) == GIF_ERROR) Fail(QZERR_FORMAT);
}

}  // namespace

QZCDecoderGIF::~QZCDecoderGIF() {}
const char* QZCDecoderGIF::GetName() { return pxv::gif::CodecName(); }
const char* QZCDecoderGIF::GetDescription() { return pxv::gif::CodecDescription(); }
const char* QZCDecoderGIF::GetExtension() { return pxv::gif::CodecExtension(); }

LONG QZCDecoderGIF::GetFileType(QZCIStream* stream) {
  unsigned char head[6];
  if (pxv::codec::ReadSignature(stream, head, 6) != 6) return -1;
  return std::memcmp(head, "GIF8", 4) == 0 && (head[4] == '7' || head[4] == '9') && head[5] == 'a' ? QZFT_GIF
                                                                                                    : -1;
}

void QZCDecoderGIF::Decode(QZCIStream& stream, QZCImageData& image, QZIProgressNotification* progress,
                           QZCDecoderOptions* options) {
  QZCMemoryReader reader;
  if (!reader.Load(&stream)) Fail(QZERR_INPUT_BUFFER);
  int error = 0;
  pxv::gif::Reader gif(DGifOpen(&reader, pxv::gif::GifReadFromReader, &error));
  if (gif.get() == nullptr) Fail(QZERR_LIBRARY_OPEN);
  // The screen's size comes from the file: one of no pixels, or one whose
  // block a picture may not have, is refused here, before anything is
  // allocated for it.
  if (gif.get()->SWidth < 1 || gif.get()->SHeight < 1 || !image.Create(gif.get()->SWidth, gif.get()->SHeight, 8))
    Fail(QZERR_NO_MEMORY);
  std::unique_ptr<unsigned char, decltype(&std::free)> row(
      static_cast<unsigned char*>(std::malloc(static_cast<size_t>(image.GetBytesPerLine()))), &std::free);
  if (row == nullptr) Fail(QZERR_NO_MEMORY);

  Walk w{image, gif.get(), row.get(), progress, options};
  if (options != nullptr) options->GetOption(QZOPT_DEC_GIF_IMAGE_NUMBER, w.chosen);
  for (;;) {
    GifRecordType type = UNDEFINED_RECORD_TYPE;
    // A record that cannot be read ends the file, as its trailer does.
    if (DGifGetRecordType(gif.get(), &type) == GIF_ERROR || type == TERMINATE_RECORD_TYPE) break;
    if (type == IMAGE_DESC_RECORD_TYPE) {
      ReadImage(w);
    } else if (type == EXTENSION_RECORD_TYPE) {
      ReadExtension(w);
    }
  }
  row.reset();
  if (!gif.Close()) Fail(QZERR_FORMAT);
  if (options != nullptr) options->SetOption(QZOPT_DEC_GIF_IMAGE_COUNT, w.current);
}

bool QZCDecoderGIF::Load(QZCIStream* stream, QZCImageData* image, QZIProgressNotification* progress,
                         QZCDecoderOptions* options) {
  return pxv::codec::GuardedLoad(stream, image, [&] { Decode(*stream, *image, progress, options); });
}
