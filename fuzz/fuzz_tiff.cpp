// Fuzz target for the TIFF decoder alone: the input is decoded from memory
// by QZCDecoderTIFF, with and without the options that apply an embedded
// profile; a picture that loads must be whole (every byte is read).
#include <cstdint>
#include <cstdlib>

#include "QZCImageData.h"
#include "QZOptions.h"
#include "QZStreams.h"
#include "QZWin32.h"
#include "TiffSize.h"
#include "codecs/TIFFCodec.h"

namespace {

volatile unsigned g_sink;

int NoBox(HWND, LPCWSTR, LPCWSTR, UINT, void*) { return IDOK; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0 || size > (1u << 24) || IsOversizedTiff(data, size)) return 0;
  QZSetMessageBoxSink(NoBox, nullptr);
  QZCDecoderTIFF decoder;
  QZCDecoderOptionsTIFF options;  // asks for embedded profiles
  QZCMemoryIStream stream;
  if (!stream.Open(data, static_cast<long>(size))) return 0;
  if (decoder.GetFileType(&stream) == -1) return 0;
  QZCImageData image;
  if (!decoder.Load(&stream, &image, nullptr, (data[size - 1] & 1) ? &options : nullptr)) {
    if (image.IsLoaded()) std::abort();  // a failed load leaves the picture empty
    return 0;
  }
  const long total = image.GetImageSize();
  const unsigned char* bits = image.GetBits();
  if (total <= 0 || bits == nullptr || total != image.GetBytesPerLine() * image.GetHeight()) std::abort();
  unsigned sum = 0;
  for (long i = 0; i < total; ++i) sum = sum * 31 + bits[i];
  g_sink = sum;
  return 0;
}
