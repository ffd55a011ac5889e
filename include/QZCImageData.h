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

  // ---- colour reduction and resampling ------------------------------------
  // Filters for Resize. Any other value, negative ones included, selects
  // QZRF_DEFAULT (the Hermite cubic).
  enum QZResizeFilter : int32_t {
    QZRF_DEFAULT = 0,
    QZRF_BOX = 1,
    QZRF_BILINEAR = 2,
    QZRF_GAUSSIAN = 3,
    QZRF_HAMMING = 4,
    QZRF_BLACKMAN = 5,
    QZRF_TRIANGLE = 6,
    QZRF_BELL = 7,
    QZRF_BSPLINE = 8,
    QZRF_SINC = 9,
    QZRF_LANCZOS3 = 10,
    QZRF_MITCHELL = 11,
    QZRF_QUADRATIC = 12,
    QZRF_HERMITE = 13,
    QZRF_HANNING = 14,
    QZRF_CATMULLROM = 15,
    QZRF_CUBIC = 16,
    QZRF_WINDOWEDSINC = 17,
  };

  // Reduces the picture in place to an indexed depth: 1 bit through a median
  // cut (table black, white), 4 and 8 bits through an octree (table of the
  // mean colours of its leaves, reserved byte 255, the rest of the grey ramp
  // kept). No dithering. False, with the picture unchanged, for an empty
  // picture, a target equal to the current depth, a target other than 1, 4
  // and 8, or a reduction that fails.
  // Not thread-safe: 4- and 8-bit reduction works in a process-wide table,
  // so two of them (or resizes of 4- or 8-bit pictures) must not overlap.
  bool Quantize(int bitsPerPixel);
  // Scales this picture into destination at width x height with the filter.
  // Pictures of 8 bits or fewer are resampled at 24 bits and reduced back to
  // their depth. False for an empty source or a negative size (destination
  // untouched), or when the result cannot be made.
  bool Resize(QZCImageData& destination, int width, int height, const QZResizeFilter& filter);
  // The same in place; on failure the picture is left as it was.
  bool Resize(int width, int height, const QZResizeFilter& filter);
  // Reduction and resampling build their result in a separate image and hand
  // its blocks over only once it is complete.
  friend struct QZCImageBlocks;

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
