// QZCImageData: exchange with Windows (device contexts, bitmap handles,
// packed DIBs in global memory) and drawing on device contexts.
//
// Every DC, bitmap and palette an operation makes for itself is released
// before it returns, on every path; the caller's DC gets back its
// selections, colours and (except DrawSemiTransparent's) stretch mode.
#include <cstring>
#include <limits>

#include "QZCImageData.h"
#include "base/QZCException.h"
#include "base/Sizes.h"

namespace {

int64_t Magnitude(int64_t v) { return v < 0 ? -v : v; }

// A 64-bit coordinate as the int GDI takes; only absurd arguments reach the
// limits, and GDI clips what they describe anyway.
int ToInt(int64_t v) {
  if (v < std::numeric_limits<int>::min()) return std::numeric_limits<int>::min();
  if (v > std::numeric_limits<int>::max()) return std::numeric_limits<int>::max();
  return static_cast<int>(v);
}

// Reads the bitmap's header, table and pixels through GetDIBits into an
// image already made at the bitmap's size and depth. Raises on failure.
void ReadBitmap(QZCImageData& image, HDC dc, HBITMAP bitmap, const BITMAP& bm) {
  BITMAPINFO* info = image.GetBitmapInfo();
  const UINT lines = static_cast<UINT>(bm.bmHeight);
  // The first call fills the header and, for indexed depths, the table.
  if (GetDIBits(dc, bitmap, 0, lines, nullptr, info, DIB_RGB_COLORS) == 0)
    throw QZCException(QZERR_FORMAT, "Unable to get image data.\n", -1);
  if (info->bmiHeader.biSizeImage == 0)
    info->bmiHeader.biSizeImage = static_cast<DWORD>(QZCImageData::GetImageSize(bm.bmWidth, bm.bmHeight, bm.bmBitsPixel));
  if (GetDIBits(dc, bitmap, 0, lines, image.GetBits(), info, DIB_RGB_COLORS) == 0)
    throw QZCException(QZERR_FORMAT, "Unable to set image data.\n", -1);
}

// GetObjectW for a bitmap, refusing what is not one: other objects answer
// with a shorter description, which would leave the sizes unset.
void DescribeBitmap(HBITMAP bitmap, BITMAP& bm) {
  std::memset(&bm, 0, sizeof bm);
  if (GetObjectW(bitmap, sizeof bm, &bm) < static_cast<int>(sizeof bm))
    throw QZCException(QZERR_FORMAT, "Unable to get image information.\n", -1);
}

bool SameRgb(const RGBQUAD& e, DWORD color) {
  return e.rgbRed == (color & 0xFF) && e.rgbGreen == ((color >> 8) & 0xFF) && e.rgbBlue == ((color >> 16) & 0xFF);
}

// The transparent copy of DrawTransparent: a mask that is white where the
// picture has the key colour, the picture with black there, the
// destination cleared where the picture is not the key colour and the
// picture ORed in. Answers whether every call succeeded; the calls are all
// made, as they stand, whatever an earlier one answered.
bool TransparentCopy(HDC dc, int x, int y, int width, int height, HDC image, int sx, int sy, DWORD key) {
  bool ok = true;
  auto check = [&ok](bool step) { ok = ok && step; };
  HDC maskDc = CreateCompatibleDC(image);
  HDC copyDc = CreateCompatibleDC(image);
  check(maskDc != nullptr && copyDc != nullptr);
  HBITMAP copy = CreateCompatibleBitmap(dc, width, height);
  check(copy != nullptr);
  HGDIOBJ oldCopy = SelectObject(copyDc, copy);
  check(oldCopy != nullptr);
  check(BitBlt(copyDc, 0, 0, width, height, image, sx, sy, SRCCOPY) != FALSE);

  HBITMAP mask = CreateBitmap(width, height, 1, 1, nullptr);
  check(mask != nullptr);
  HGDIOBJ oldMask = SelectObject(maskDc, mask);
  check(oldMask != nullptr);
  SetBkColor(copyDc, key);
  check(BitBlt(maskDc, 0, 0, width, height, copyDc, 0, 0, SRCCOPY) != FALSE);

  SetBkColor(copyDc, RGB(0, 0, 0));
  SetTextColor(copyDc, RGB(255, 255, 255));
  check(BitBlt(copyDc, 0, 0, width, height, maskDc, 0, 0, SRCAND) != FALSE);

  const COLORREF oldBackground = SetBkColor(dc, RGB(255, 255, 255));
  const COLORREF oldText = SetTextColor(dc, RGB(0, 0, 0));
  check(BitBlt(dc, x, y, width, height, maskDc, 0, 0, SRCAND) != FALSE);
  check(BitBlt(dc, x, y, width, height, copyDc, 0, 0, SRCPAINT) != FALSE);
  SetBkColor(dc, oldBackground);
  SetTextColor(dc, oldText);

  SelectObject(maskDc, oldMask);
  SelectObject(copyDc, oldCopy);
  ::DeleteObject(mask);
  ::DeleteObject(copy);
  DeleteDC(copyDc);
  DeleteDC(maskDc);
  return ok;
}

}  // namespace

bool QZCImageData::FromDC(HDC dc, int width, int height, int sx, int sy, int sw, int sh, DWORD rop) {
  if (dc == nullptr || width < 0 || height < 0 || sw < 0 || sh < 0) return false;
  HDC memory = nullptr;
  HBITMAP bitmap = nullptr;
  HGDIOBJ previous = nullptr;
  bool selected = false;
  try {
    memory = CreateCompatibleDC(dc);
    if (memory == nullptr) throw QZCException(QZERR_FORMAT, "Can't create compatible dc.\n", -1);
    bitmap = CreateCompatibleBitmap(dc, width, height);
    if (bitmap == nullptr) throw QZCException(QZERR_FORMAT, "Can't create compatible bitmap.\n", -1);
    previous = SelectObject(memory, bitmap);
    selected = true;
    if (width == sw && height == sh)
      BitBlt(memory, 0, 0, width, height, dc, sx, sy, rop);
    else
      StretchBlt(memory, 0, 0, width, height, dc, sx, sy, sw, sh, rop);
    // The bitmap is read after it has left the DC.
    SelectObject(memory, previous);
    selected = false;
    BITMAP bm;
    DescribeBitmap(bitmap, bm);
    if (!Create(bm.bmWidth, bm.bmHeight, bm.bmBitsPixel)) throw QZCException(QZERR_CREATE, "", -1);
    ReadBitmap(*this, dc, bitmap, bm);
    ::DeleteObject(bitmap);
    DeleteDC(memory);
    return true;
  } catch (const QZCException& e) {
    e.Report();
    if (selected) SelectObject(memory, previous);
    if (bitmap != nullptr) ::DeleteObject(bitmap);
    if (memory != nullptr) DeleteDC(memory);
    DeleteObject();
    return false;
  }
}

bool QZCImageData::FromHandle(HBITMAP bitmap) {
  if (bitmap == nullptr) return false;
  HDC screen = nullptr;
  try {
    BITMAP bm;
    DescribeBitmap(bitmap, bm);
    if (!Create(bm.bmWidth, bm.bmHeight, bm.bmBitsPixel)) throw QZCException(QZERR_CREATE, "", -1);
    screen = GetDC(nullptr);
    if (screen == nullptr) throw QZCException(QZERR_FORMAT, "Can't retrieve handle to device context.\n", -1);
    ReadBitmap(*this, screen, bitmap, bm);
    ReleaseDC(nullptr, screen);
    return true;
  } catch (const QZCException& e) {
    e.Report();
    DeleteObject();
    if (screen != nullptr) ReleaseDC(nullptr, screen);
    return false;
  }
}

bool QZCImageData::FromDIB(void* handle) {
  if (handle == nullptr) return false;
  const auto* block = static_cast<const unsigned char*>(GlobalLock(handle));
  if (block == nullptr) return false;
  // Everything the header describes must lie inside the block: the size of
  // the block bounds every read below.
  const int64_t available = static_cast<int64_t>(GlobalSize(handle));
  BITMAPINFOHEADER h;
  if (available < static_cast<int64_t>(sizeof h)) {
    GlobalUnlock(handle);
    return false;
  }
  std::memcpy(&h, block, sizeof h);
  const int64_t width = h.biWidth;
  const int64_t height = Magnitude(h.biHeight);
  const int bpp = h.biBitCount;
  const bool known = h.biSize >= sizeof(BITMAPINFOHEADER) && h.biSize <= available &&
                     (h.biCompression == BI_RGB || h.biCompression == BI_BITFIELDS) && bpp != 0;
  // Where the pixels start: after the table (or, above 8 bits, biClrUsed
  // entries and the masks that follow a 40-byte header).
  int64_t pixels = h.biSize;
  if (bpp <= 8) {
    const int64_t entries = h.biClrUsed != 0 ? h.biClrUsed : GetNumColorEntries(bpp);
    pixels += 4 * (entries > 0 ? entries : 0);
  } else {
    pixels += 4 * int64_t{h.biClrUsed};
    if (h.biCompression == BI_BITFIELDS && h.biSize == sizeof(BITMAPINFOHEADER)) pixels += 12;
  }
  int64_t stride = 0, imageSize = 0;
  const bool sized = width >= 0 && QZSizes::PaddedRow(width, bpp, stride) && QZSizes::Mul(stride, height, imageSize);
  // A bottom-up DIB is read row by row, a top-down one as biSizeImage bytes
  // (the image size when 0), never more than the picture holds.
  int64_t copied = imageSize;
  if (h.biHeight < 0 && h.biSizeImage != 0 && h.biSizeImage < imageSize) copied = h.biSizeImage;
  if (!known || (sized && pixels + copied > available)) {
    GlobalUnlock(handle);
    return false;
  }
  try {
    if (!sized || height > std::numeric_limits<int>::max() ||
        !Create(static_cast<int>(width), static_cast<int>(height), bpp))
      throw QZCException(QZERR_CREATE, "", -1);
    if (bpp <= 8) {
      const int64_t given = h.biClrUsed != 0 ? h.biClrUsed : GetNumColorEntries(bpp);
      const int capacity = TableCapacity();
      const int count = static_cast<int>(given < capacity ? given : capacity);
      const auto* source = reinterpret_cast<const RGBQUAD*>(block + h.biSize);
      RGBQUAD* table = Table();
      for (int i = 0; i < count; ++i) {
        RGBQUAD e;
        std::memcpy(&e, source + i, sizeof e);
        e.rgbReserved = 0;
        table[i] = e;
      }
    }
    const unsigned char* bits = block + pixels;
    if (h.biHeight > 0) {
      // Rows are addressed directly: GetBits(x, y) has no answer for the
      // depths outside the six, which are copied as stored all the same.
      for (int64_t r = 0; r < height; ++r)
        std::memcpy(m_bits + (height - 1 - r) * stride, bits + r * stride, static_cast<size_t>(stride));
    } else {
      std::memcpy(GetBits(), bits, static_cast<size_t>(copied));
    }
    GlobalUnlock(handle);
    return true;
  } catch (const QZCException& e) {
    e.Report();
    GlobalUnlock(handle);
    DeleteObject();
    return false;
  }
}

void* QZCImageData::GetDIB() {
  if (!IsLoaded()) return nullptr;
  const int entries = GetNumColorEntries();
  const size_t header = sizeof(BITMAPINFOHEADER) + 4 * static_cast<size_t>(entries > 0 ? entries : 0);
  const long image = GetImageSize();
  if (image < 0) return nullptr;
  auto* block = static_cast<unsigned char*>(GlobalAlloc(GMEM_FIXED, header + static_cast<size_t>(image)));
  if (block == nullptr) return nullptr;
  std::memcpy(block, m_info, header);
  // The block holds only the entries copied above: a larger used-colour
  // count would send a reader past the table into the pixels.
  auto* info = reinterpret_cast<BITMAPINFOHEADER*>(block);
  const DWORD copied = static_cast<DWORD>(entries > 0 ? entries : 0);
  if (info->biClrUsed > copied) info->biClrUsed = copied;
  std::memcpy(block + header, m_bits, static_cast<size_t>(image));
  return block;
}

HBITMAP QZCImageData::GetBitmap() {
  if (!IsLoaded()) return nullptr;
  HDC screen = GetDC(nullptr);
  if (screen == nullptr) return nullptr;
  HPALETTE palette = nullptr, previous = nullptr;
  if (GetNumColorEntries() <= 256 && (GetDeviceCaps(screen, RASTERCAPS) & RC_PALETTE) != 0) {
    palette = GetPalette();
    if (palette != nullptr) {
      previous = SelectPalette(screen, palette, FALSE);
      RealizePalette(screen);
    }
  }
  HBITMAP bitmap = CreateDIBitmap(screen, &m_info->bmiHeader, CBM_INIT, m_bits, m_info, DIB_RGB_COLORS);
  if (palette != nullptr) {
    SelectPalette(screen, previous, FALSE);
    RealizePalette(screen);
    ::DeleteObject(palette);
  }
  ReleaseDC(nullptr, screen);
  return bitmap;
}

int QZCImageData::Stretch(HDC dc, int dx, int dy, int dw, int dh, int sx, int sy, int sw, int sh, int mode,
                          DWORD rop) {
  if (!IsLoaded() || dc == nullptr) return -1;
  HPALETTE palette = GetPalette();
  HPALETTE previous = nullptr;
  if (palette != nullptr) {
    previous = SelectPalette(dc, palette, TRUE);
    RealizePalette(dc);
  }
  const int oldMode = GetStretchBltMode(dc);
  SetStretchBltMode(dc, mode);
  // GDI measures the source y from the bottom edge of the picture.
  const int sourceY = ToInt(GetHeight() - int64_t{sy} - sh);
  int result;
  if (dw == sw && dh == sh)
    result = SetDIBitsToDevice(dc, dx, dy, static_cast<DWORD>(dw), static_cast<DWORD>(dh), sx, sourceY, 0,
                               static_cast<UINT>(GetHeight()), m_bits, m_info, DIB_RGB_COLORS);
  else
    result = StretchDIBits(dc, dx, dy, dw, dh, sx, sourceY, sw, sh, m_bits, m_info, DIB_RGB_COLORS, rop);
  if (oldMode > 0) SetStretchBltMode(dc, oldMode);
  if (palette != nullptr) {
    SelectPalette(dc, previous, TRUE);
    RealizePalette(dc);
    ::DeleteObject(palette);
  }
  return result;
}

int QZCImageData::Draw(HDC dc, int x, int y, int width, int height, int sx, int sy, int mode, DWORD rop) {
  return Stretch(dc, x, y, width, height, sx, sy, width, height, mode, rop);
}

int QZCImageData::DrawDithered(HDC dc, int x, int y, int width, int height, int sx, int sy) {
  return Stretch(dc, x, y, width, height, sx, sy, width, height, HALFTONE, SRCCOPY);
}

bool QZCImageData::DrawTransparent(HDC dc, int x, int y, int width, int height, int sx, int sy, DWORD key) {
  if (!IsLoaded() || dc == nullptr) return false;
  HDC image = CreateCompatibleDC(dc);
  if (image == nullptr) return false;
  HBITMAP bitmap = GetBitmap();
  if (bitmap == nullptr) {
    DeleteDC(image);
    return false;
  }
  HGDIOBJ previous = SelectObject(image, bitmap);
  bool ok = previous != nullptr;
  ok = TransparentCopy(dc, x, y, width, height, image, sx, sy, key) && ok;
  SelectObject(image, previous);
  ::DeleteObject(bitmap);
  DeleteDC(image);
  return ok;
}

bool QZCImageData::DrawSemiTransparent(HDC dc, int x, int y, int width, int height, int sx, int sy, DWORD key) {
  if (!IsLoaded() || dc == nullptr) return false;
  SetStretchBltMode(dc, COLORONCOLOR);
  RGBQUAD saved[256];
  int count = 0;
  RGBQUAD* table = Table();
  if (table != nullptr) {
    count = GetNumColorEntries();
    if (count > 256) count = 256;
    if (count < 0) count = 0;
    std::memcpy(saved, table, 4 * static_cast<size_t>(count));
  }
  // Measured from the bottom edge, as Stretch does, so that both draw the
  // same rows of the picture.
  const int sourceY = ToInt(GetHeight() - int64_t{sy} - height);
  const RGBQUAD black = {0, 0, 0, 0};
  // First the destination is ANDed with black where the picture is not the
  // key colour (and with the key colour where it is) ...
  for (int i = 0; i < count; ++i)
    if (!SameRgb(table[i], key)) table[i] = black;
  StretchDIBits(dc, x, y, width, height, sx, sourceY, width, height, m_bits, m_info, DIB_RGB_COLORS, SRCAND);
  // ... then the other colours are ORed in, the key colour adding nothing.
  if (count > 0) std::memcpy(table, saved, 4 * static_cast<size_t>(count));
  for (int i = 0; i < count; ++i)
    if (SameRgb(table[i], key)) table[i] = black;
  const int result =
      StretchDIBits(dc, x, y, width, height, sx, sourceY, width, height, m_bits, m_info, DIB_RGB_COLORS, SRCPAINT);
  if (count > 0) std::memcpy(table, saved, 4 * static_cast<size_t>(count));
  return result != 0;
}
