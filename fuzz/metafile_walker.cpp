// The metafile record walker and player on their own: the input is walked
// as an enhanced metafile and as a Windows metafile (with and without a
// placeable header in front), and played into a small 32-bit DIB section,
// so every record's fields are read however the sizes lie.
#include <cstdint>
#include <cstdlib>

#include "QZWin32.h"
#include "platform/MetafileRecords.h"

namespace {

volatile uint32_t g_sink;

class Summer final : public pxv::gdi::mf::RecordVisitor {
 public:
  bool Visit(const pxv::gdi::mf::Record& r) override {
    // Every byte of the record must be readable.
    for (size_t i = 0; i < r.Size(); ++i) sum = sum * 31 + r.Data()[i];
    sum += r.Type();
    return true;
  }
  uint32_t sum = 0;
};

void Play(HENHMETAFILE metafile) {
  if (metafile == nullptr) return;
  BITMAPINFO info = {};
  info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  info.bmiHeader.biWidth = 48;
  info.bmiHeader.biHeight = -40;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  void* bits = nullptr;
  HDC dc = CreateCompatibleDC(nullptr);
  HBITMAP bitmap = CreateDIBSection(dc, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  if (dc != nullptr && bitmap != nullptr) {
    HGDIOBJ previous = SelectObject(dc, bitmap);
    const RECT rect{0, 0, 48, 40};
    PlayEnhMetaFile(dc, metafile, &rect);
    const uint8_t* p = static_cast<const uint8_t*>(bits);
    uint32_t sum = 0;
    for (int i = 0; i < 48 * 40 * 4; ++i) sum = sum * 31 + p[i];
    g_sink = sum;
    SelectObject(dc, previous);
  }
  if (bitmap != nullptr) DeleteObject(bitmap);
  if (dc != nullptr) DeleteDC(dc);
  DeleteEnhMetaFile(metafile);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 24)) return 0;
  const long liveBefore = QZGetLiveGdiObjectCount();
  Summer sum;
  pxv::gdi::mf::WalkEmf(data, size, sum);
  pxv::gdi::mf::WalkWmf(data, size, sum);
  const size_t skip = pxv::gdi::mf::kPlaceableBytes;
  if (size > skip) pxv::gdi::mf::WalkWmf(data + skip, size - skip, sum);
  g_sink = sum.sum;

  Play(SetEnhMetaFileBits(static_cast<UINT>(size), data));
  Play(SetWinMetaFileBits(static_cast<UINT>(size), data, nullptr, nullptr));
  if (size > skip) Play(SetWinMetaFileBits(static_cast<UINT>(size - skip), data + skip, nullptr, nullptr));
  // Nothing the player made may outlive it.
  if (QZGetLiveGdiObjectCount() != liveBefore) std::abort();
  return 0;
}
