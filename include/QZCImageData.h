// The in-memory picture: a top-down device-independent bitmap of 1, 4, 8, 16,
// 24 or 32 bits per pixel, held as a header block (BITMAPINFOHEADER, colour
// table, 4 spare bytes) and a pixel block.
#ifndef QZPIXORVANE_QZCIMAGEDATA_H
#define QZPIXORVANE_QZCIMAGEDATA_H

#include "QZPixorvaneExport.h"
#include "QZWin32.h"

enum QZResolutionMetric : int32_t {
  QZRM_UNKNOWN = -1,
  QZRM_CENTIMETER = 0,
  QZRM_METER = 1,
  QZRM_INCH = 2,
};

struct tagQZResolution {
  QZResolutionMetric metric;
  double x;
  double y;
};

class QZPXV_API QZCImageData {
 public:
  // ---- life cycle ---------------------------------------------------------
  QZCImageData();
  QZCImageData(const QZCImageData& source);
  virtual ~QZCImageData();

  // Discards the picture and makes a blank one: zeroed pixels, grey colour
  // table for 1, 4 and 8 bits. Sizes whose block would exceed 2^31 - 1 bytes,
  // and negative sizes, answer false with the image empty.
  bool Create(int width, int height, int bitsPerPixel);
  QZCImageData& operator=(QZCImageData& source);
  // This image becomes the rectangle of source (another image).
  bool Copy(QZCImageData& source, int x, int y, int width, int height);
  bool Copy(QZCImageData& source, RECT& rect);  // right and bottom inclusive
  bool Crop(int x, int y, int width, int height);
  bool Crop(RECT& rect);
  void DeleteObject();
  bool IsLoaded() const;

  // ---- blocks -------------------------------------------------------------
  BITMAPINFO* GetBitmapInfo();
  BITMAPINFOHEADER* GetBitmapInfoHeader();
  unsigned char* GetBits() const;

  // ---- geometry (-1 when empty) -------------------------------------------
  long GetWidth() const;
  long GetHeight() const;
  int GetBitsPerPixel() const;
  long GetBytesPerLine() const;
  long GetImageSize() const;
  int GetNumColorEntries() const;
  int GetPlanes() const;
  int GetBytesPerPixel() const;
  int GetDepth() const;

  static long GetImageSize(int width, int height, int bitsPerPixel);
  static long GetBytesPerLine(int width, int bitsPerPixel);
  static int GetNumColorEntries(int bitsPerPixel);

  tagQZResolution GetResolution(const QZResolutionMetric& metric);

  // ---- pixel and palette access -------------------------------------------
  // Colours are 0xAABBGGRR; 0xFFFFFFFF stands for no colour.
  unsigned char* GetBits(int x, int y);
  DWORD GetColorFromPixel(int x, int y);
  int GetIndexFromPixel(int x, int y);
  bool SetColorForPixel(int x, int y, int index);
  bool SetColorForPixel(int x, int y, DWORD color);
  bool SetColorForColor(DWORD oldColor, DWORD newColor);
  DWORD GetColorFromIndex(int index);
  bool SetColorForIndex(int index, DWORD color);
  int GetIndexFromColor(DWORD color);
  bool IsColorInColorTable(DWORD color);
  int FindNearestPaletteColor(DWORD color);
  RGBQUAD* GetColorTable();
  int GetColorTableSize() const;
  static int GetColorTableSize(int entries);
  bool FillColorTable(RGBQUAD* entries, int count);
  HPALETTE GetPalette() const;
  bool SetPalette(HPALETTE palette);

  // ---- depth conversion and comparison ------------------------------------
  bool ConvertTo24BPP();
  bool ConvertTo32BPP();
  // Bit mask: 1 size or pixel differs, 2 depth, 4 pixel, 8 width, 16 height;
  // -1 when either image is empty.
  int Compare(QZCImageData* other);

 protected:
  // Re-creates this image at the working copy's size and depth and takes
  // over its header (the first 44 + 4 x default-entries bytes) and pixels.
  // Answers whether this image is loaded afterwards.
  bool TakeOver(QZCImageData& working);

 private:
  bool ConvertTo(int bitsPerPixel);

  BITMAPINFO* m_info;
  unsigned char* m_bits;
};

#endif
