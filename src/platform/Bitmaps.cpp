// Bitmaps: device-dependent ones, DIB sections, and their bits.
#include "platform/Bitmaps.h"

#include <cstring>
#include <limits>
#include <new>

#include "platform/Screen.h"

namespace pxv::gdi {
namespace {

// The block for `height` rows of `stride` bytes, or false when too large.
bool BlockBytes(size_t stride, int64_t height, size_t& out) {
  if (height < 0) return false;
  const int64_t limit = std::numeric_limits<int32_t>::max();
  if (stride != 0 && static_cast<int64_t>(stride) > limit / std::max<int64_t>(height, 1)) return false;
  out = stride * static_cast<size_t>(height);
  return true;
}

}  // namespace

void DefaultMasks(Surface& s) {
  if (s.bpp == 16) {
    s.masks[0] = 0x7C00;
    s.masks[1] = 0x03E0;
    s.masks[2] = 0x001F;
  } else if (s.bpp == 32) {
    s.masks[0] = 0xFF0000;
    s.masks[1] = 0x00FF00;
    s.masks[2] = 0x0000FF;
  }
}

std::unique_ptr<Bitmap> MakeDeviceBitmap(int width, int height, int bpp) {
  if (width < 1 || height < 1 || (bpp != 1 && bpp != 16 && bpp != 24 && bpp != 32)) return nullptr;
  size_t stride, bytes;
  if (!RowBytes(width, bpp, 2, stride) || !BlockBytes(stride, height, bytes)) return nullptr;
  std::unique_ptr<Bitmap> bitmap(new (std::nothrow) Bitmap());
  if (bitmap == nullptr) return nullptr;
  Surface& s = bitmap->surface;
  s.width = width;
  s.height = height;
  s.bpp = bpp;
  s.stride = stride;
  s.topDown = true;
  s.mono = bpp == 1;
  if (s.mono) s.table = DefaultTable(1);
  DefaultMasks(s);
  s.bits = AllocPixels(bytes);
  if (s.bits == nullptr) return nullptr;
  return bitmap;
}

std::unique_ptr<Bitmap> MakeCompatibleBitmap(Lock& gdi, Dc* dc, int width, int height) {
  if (dc == nullptr) return MakeDeviceBitmap(width, height, 1);
  Bitmap* model = SelectedBitmap(gdi, *dc);
  if (model == nullptr) return nullptr;
  if (!model->dibSection) return MakeDeviceBitmap(width, height, model->surface.bpp);
  // A DIB section of the same layout, stored bottom-up like most DIBs.
  size_t stride, bytes;
  if (width < 1 || height < 1 || !RowBytes(width, model->surface.bpp, 4, stride) ||
      !BlockBytes(stride, height, bytes))
    return nullptr;
  std::unique_ptr<Bitmap> bitmap(new (std::nothrow) Bitmap());
  if (bitmap == nullptr) return nullptr;
  Surface& s = bitmap->surface;
  s = model->surface;  // layout and table
  s.bits = nullptr;
  s.width = width;
  s.height = height;
  s.stride = stride;
  s.topDown = false;
  bitmap->dibSection = true;
  bitmap->compression = model->compression;
  s.bits = AllocPixels(bytes);
  if (s.bits == nullptr) return nullptr;
  return bitmap;
}

bool ParseDib(Lock& gdi, const Dc* dc, const BITMAPINFO* info, UINT usage, Surface& out, DWORD* compression) {
  if (info == nullptr) return false;
  const BITMAPINFOHEADER& h = info->bmiHeader;
  if (h.biSize < sizeof(BITMAPINFOHEADER) || h.biWidth <= 0 || h.biHeight == 0 ||
      h.biHeight == std::numeric_limits<LONG>::min() || !IsDepth(h.biBitCount))
    return false;
  if (usage != DIB_RGB_COLORS && usage != DIB_PAL_COLORS) return false;
  const bool masked = h.biCompression == BI_BITFIELDS;
  if (h.biCompression != BI_RGB && !(masked && (h.biBitCount == 16 || h.biBitCount == 32))) return false;

  Surface s;
  s.width = h.biWidth;
  s.height = h.biHeight < 0 ? -h.biHeight : h.biHeight;
  s.topDown = h.biHeight < 0;
  s.bpp = h.biBitCount;
  size_t bytes;
  if (!RowBytes(s.width, s.bpp, 4, s.stride) || !BlockBytes(s.stride, s.height, bytes)) return false;

  const uint8_t* after = reinterpret_cast<const uint8_t*>(info) + h.biSize;
  if (s.Indexed()) {
    const size_t capacity = size_t{1} << s.bpp;
    const size_t given = h.biClrUsed == 0 || h.biClrUsed > capacity ? capacity : h.biClrUsed;
    s.table.assign(capacity, RGBQUAD{0, 0, 0, 0});
    if (usage == DIB_RGB_COLORS) {
      std::memcpy(s.table.data(), after, given * sizeof(RGBQUAD));
    } else {
      const Palette* palette = dc != nullptr ? gdi.Find<Palette>(dc->palette) : nullptr;
      if (palette == nullptr || palette->entries.empty()) return false;
      for (size_t i = 0; i < given; ++i) {
        WORD index;
        std::memcpy(&index, after + 2 * i, sizeof index);
        const PALETTEENTRY& e = palette->entries[index < palette->entries.size() ? index : 0];
        s.table[i] = RGBQUAD{e.peBlue, e.peGreen, e.peRed, 0};
      }
    }
  } else if (masked) {
    std::memcpy(s.masks, reinterpret_cast<const uint8_t*>(info) + sizeof(BITMAPINFOHEADER), sizeof s.masks);
  } else {
    DefaultMasks(s);
  }
  if (compression != nullptr) *compression = h.biCompression;
  out = std::move(s);
  return true;
}

}  // namespace pxv::gdi

using pxv::gdi::Bitmap;
using pxv::gdi::Lock;
using pxv::gdi::Surface;

extern "C" {

// Empty sizes give the stock 1 x 1 monochrome bitmap, as Wine does. Rows of
// `bits` are padded to 2 bytes and stored top-down. Depths other than 1, 16,
// 24 and 32 bits are not made here.
HBITMAP WINAPI CreateBitmap(int width, int height, UINT planes, UINT bitsPerPixel, const void* bits) {
  try {
    if (width < 0 || height < 0 || planes == 0 || planes > 32 || bitsPerPixel > 32) return nullptr;
    const UINT depth = planes * bitsPerPixel;
    if (width == 0 || height == 0) {
      Lock gdi;
      return pxv::gdi::Stock(gdi).defaultBitmap;
    }
    std::unique_ptr<Bitmap> bitmap = pxv::gdi::MakeDeviceBitmap(width, height, static_cast<int>(depth));
    if (bitmap == nullptr) return nullptr;
    if (bits != nullptr)
      std::memcpy(bitmap->surface.bits, bits, bitmap->surface.stride * static_cast<size_t>(height));
    Lock gdi;
    return static_cast<HBITMAP>(gdi.Add(std::move(bitmap)));
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

// Negative sizes count as their magnitude and empty ones give the stock
// bitmap, as Wine does. The pixels start out zero (Windows leaves them
// undefined).
HBITMAP WINAPI CreateCompatibleBitmap(HDC dc, int width, int height) {
  try {
    Lock gdi;
    pxv::gdi::Dc* found = pxv::gdi::FindDc(gdi, dc);
    if (found == nullptr || width == std::numeric_limits<int>::min() || height == std::numeric_limits<int>::min())
      return nullptr;
    if (width < 0) width = -width;
    if (height < 0) height = -height;
    if (width == 0 || height == 0) return pxv::gdi::Stock(gdi).defaultBitmap;
    std::unique_ptr<Bitmap> bitmap = pxv::gdi::MakeCompatibleBitmap(gdi, found, width, height);
    if (bitmap == nullptr) return nullptr;
    return static_cast<HBITMAP>(gdi.Add(std::move(bitmap)));
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

// The bits are zeroed and belong to the section; file mappings are not
// supported.
HBITMAP WINAPI CreateDIBSection(HDC dc, const BITMAPINFO* info, UINT usage, void** bits, HANDLE section, DWORD) {
  if (bits != nullptr) *bits = nullptr;
  if (section != nullptr) return nullptr;
  try {
    Lock gdi;
    const pxv::gdi::Dc* found = dc != nullptr ? pxv::gdi::FindDc(gdi, dc) : nullptr;
    if (dc != nullptr && found == nullptr) return nullptr;
    std::unique_ptr<Bitmap> bitmap(new (std::nothrow) Bitmap());
    if (bitmap == nullptr) return nullptr;
    Surface& s = bitmap->surface;
    if (!pxv::gdi::ParseDib(gdi, found, info, usage, s, &bitmap->compression)) return nullptr;
    bitmap->dibSection = true;
    s.bits = pxv::gdi::AllocPixels(s.stride * static_cast<size_t>(s.height));
    if (s.bits == nullptr) return nullptr;
    uint8_t* pixels = s.bits;
    HBITMAP handle = static_cast<HBITMAP>(gdi.Add(std::move(bitmap)));
    if (handle != nullptr && bits != nullptr) *bits = pixels;
    return handle;
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

// The pixels as stored values, rows padded to 2 bytes, top row first; with
// no buffer, the bytes that takes.
LONG WINAPI GetBitmapBits(HBITMAP bitmap, LONG bytes, LPVOID bits) {
  Lock gdi;
  const Bitmap* found = gdi.Find<Bitmap>(bitmap);
  if (found == nullptr) return 0;
  const Surface& s = found->surface;
  size_t row;
  if (!pxv::gdi::RowBytes(s.width, s.bpp, 2, row)) return 0;
  const size_t total = row * static_cast<size_t>(s.height);
  if (bits == nullptr) return static_cast<LONG>(total);
  if (bytes <= 0) return 0;
  const size_t wanted = std::min(total, static_cast<size_t>(bytes));
  uint8_t* out = static_cast<uint8_t*>(bits);
  size_t done = 0;
  for (int y = 0; y < s.height && done < wanted; ++y) {
    const size_t n = std::min(row, wanted - done);
    const size_t have = std::min(n, s.stride);
    std::memcpy(out + done, s.Row(y), have);
    if (n > have) std::memset(out + done + have, 0, n - have);
    done += n;
  }
  return static_cast<LONG>(done);
}

}  // extern "C"
