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

class QZCHistogram;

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
  // table for 1, 4 and 8 bits (black and white for 1 bit). Any depth that
  // fits the 16-bit header field is stored; depths other than 1, 4, 8, 16, 24
  // and 32 get no colour table. Negative sizes or depths, and sizes whose
  // pixel block would exceed 2^31 - 1 bytes, answer false with the image
  // empty; so does a failed allocation. A failed Create always leaves the
  // image empty, whatever it held before.
  bool Create(int width, int height, int bitsPerPixel);
  // Deep copy: header (resolution and biClrUsed included), colour table and
  // pixels. An empty source, or this image itself, leaves it as it is.
  QZCImageData& operator=(QZCImageData& source);
  // This image becomes the exact rectangle of source, at any depth (1- and
  // 4-bit rows are shifted when x is not on a byte boundary); the header is a
  // fresh one, so the resolution is 0 and biClrUsed the depth's default. The
  // colour table comes along. Refused arguments answer false and leave this
  // image untouched; when the new picture cannot be made it is empty. Copying
  // from this image itself works like Crop.
  bool Copy(QZCImageData& source, int x, int y, int width, int height);
  bool Copy(QZCImageData& source, RECT& rect);  // right and bottom inclusive
  // Cuts this image down to the rectangle, as Copy does; on any failure the
  // picture stays as it was.
  bool Crop(int x, int y, int width, int height);
  bool Crop(RECT& rect);  // right and bottom inclusive
  void DeleteObject();
  bool IsLoaded() const;

  // ---- blocks -------------------------------------------------------------
  BITMAPINFO* GetBitmapInfo();
  BITMAPINFOHEADER* GetBitmapInfoHeader();
  unsigned char* GetBits() const;

  // ---- geometry (-1 when empty) -------------------------------------------
  // Row and image sizes answer -1 when the exact value does not fit a signed
  // 32-bit LONG; no image that Create makes comes near that.
  long GetWidth() const;
  long GetHeight() const;
  int GetBitsPerPixel() const;
  long GetBytesPerLine() const;
  long GetImageSize() const;
  // The colour-table entries in use: biClrUsed, else the depth's default,
  // never more than the table holds (2, 16, 256); 0 for 16, 24 and 32 bits;
  // -1 for other depths.
  int GetNumColorEntries() const;
  int GetPlanes() const;  // bytes per pixel: 1 for the indexed depths
  int GetBytesPerPixel() const;
  int GetDepth() const;

  // Sizes without an image, for any arguments (a negative height gives a
  // negative size); -1 when the exact value does not fit a signed 32-bit LONG.
  static long GetImageSize(int width, int height, int bitsPerPixel);
  static long GetBytesPerLine(int width, int bitsPerPixel);
  // The depth's default entry count: 2, 16, 256; 0 for 16, 24, 32; else -1.
  static int GetNumColorEntries(int bitsPerPixel);

  // Pixels per centimetre, metre or inch from the header's pixels per metre.
  // An empty image or QZRM_UNKNOWN answers {QZRM_UNKNOWN, 0, 0}; another
  // unknown metric comes back with 0, 0.
  tagQZResolution GetResolution(const QZResolutionMetric& metric);

  // ---- pixel and palette access -------------------------------------------
  // Colours are 0xAABBGGRR; 0xFFFFFFFF stands for no colour. Indexed
  // pictures are 1, 4 and 8 bits; at depths other than 1, 4, 8, 16, 24 and 32
  // every accessor answers its failure value. An index may equal the entry
  // count: on a full table that addresses the 4 spare bytes after it.
  // Note the overloads: SetColorForPixel(x, y, 5) writes index 5, while a
  // colour must be passed as a DWORD.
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
  // The entry in use closest in red + green + blue distance (alpha ignored),
  // the first of equals. A 1-bit (black, white) table answers 1 for colours
  // closer to white, else 0; other 1-bit tables are searched as well, so a
  // (white, black) table is not read as (black, white).
  int FindNearestPaletteColor(DWORD color);
  RGBQUAD* GetColorTable();
  int GetColorTableSize() const;
  static int GetColorTableSize(int entries);
  // Overwrites the first count entries, reserved bytes included; biClrUsed
  // stays as it is.
  bool FillColorTable(RGBQUAD* entries, int count);
  // A new GDI palette of the entries in use (flags 0); the caller deletes it.
  HPALETTE GetPalette() const;
  // Copies up to the entries in use from the palette, its flags becoming the
  // reserved bytes; entries the palette does not give keep their values.
  bool SetPalette(HPALETTE palette);

  // ---- depth conversion and comparison ------------------------------------
  // In place, pixel by pixel through the colour values: the header becomes a
  // fresh one (resolution 0, biClrUsed 0) unless the depth is already the
  // target, which answers true untouched. Empty images and depths other than
  // 1, 4, 8, 16, 24 and 32 answer false, unchanged; so does a failure to make
  // the working copy.
  bool ConvertTo24BPP();
  bool ConvertTo32BPP();
  // Bit mask: 1 size or pixel differs, 2 depth, 4 pixel, 8 width, 16 height;
  // -1 when either image is empty or other is null. Pixels are compared as
  // colour values over this image's extent, stopping at the first difference.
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
  // and 8, a picture of a depth other than 1, 4, 8, 16, 24 and 32, or a
  // reduction that fails.
  // Not thread-safe: 4- and 8-bit reduction works in a process-wide table,
  // so two of them (or resizes of 4- or 8-bit pictures) must not overlap.
  bool Quantize(int bitsPerPixel);
  // Scales this picture into destination at width x height with the filter.
  // Pictures of 8 bits or fewer are resampled at 24 bits and reduced back to
  // their depth. False for an empty source, a source of a depth other than
  // 1, 4, 8, 16, 24 and 32, or a negative size (destination untouched), and
  // when the result cannot be made. Resizing into this image itself works as
  // the in-place form.
  bool Resize(QZCImageData& destination, int width, int height, const QZResizeFilter& filter);
  // The same in place; on failure the picture is left as it was.
  bool Resize(int width, int height, const QZResizeFilter& filter);
  // Reduction and resampling build their result in a separate image and hand
  // it over (TakeOver) only once it is complete.
  friend struct QZCImageBlocks;

  // ---- exchange with Windows and drawing ----------------------------------
  // Source coordinates are image pixels from the top-left. Raster operations
  // and key colours are 32-bit values; a key colour goes to GDI unchanged as
  // a COLORREF (red in the low byte).
  //
  // Captures width x height pixels of the DC from (sx, sy, sw, sh), copied
  // when the sizes agree and stretched (in the memory DC's default
  // BLACKONWHITE mode) when they do not; the picture takes the device's
  // depth. A null DC or a negative size answers false with the picture
  // unchanged; a failure after that answers false with the picture empty.
  bool FromDC(HDC dc, int width, int height, int sx, int sy, int sw, int sh, DWORD rop);
  // The bitmap's pixels at its own depth; the bitmap is not changed. Null
  // answers false with the picture unchanged; any other failure (a handle
  // that is not a bitmap included) empties it.
  bool FromHandle(HBITMAP bitmap);
  // A packed DIB in global memory: a header of 40 bytes or more (V4 and V5
  // headers too), its colour table or masks, the pixels, bottom-up or
  // top-down. Blocks too small for what their header describes, compressed
  // pixels (RLE, JPEG, PNG) and depth 0 are refused with the picture
  // unchanged. Pixels are taken as stored (a 16-bit DIB as 5-5-5).
  bool FromDIB(void* handle);
  // A packed top-down DIB in a new GMEM_FIXED block the caller frees with
  // GlobalFree; null when empty or out of memory.
  void* GetDIB();
  // A bitmap of the screen's format the caller deletes; null on failure.
  HBITMAP GetBitmap();
  // Draws (sx, sy, sw, sh) onto (dx, dy, dw, dh) in the stretch mode,
  // restoring the DC's mode and palette afterwards. Equal sizes copy with
  // SetDIBitsToDevice and ignore the raster operation. Answers the scan
  // lines GDI reports (0 when it failed), -1 for an empty picture or null DC.
  int Stretch(HDC dc, int dx, int dy, int dw, int dh, int sx, int sy, int sw, int sh, int mode, DWORD rop);
  int Draw(HDC dc, int x, int y, int width, int height, int sx, int sy, int mode, DWORD rop);
  // Draw with HALFTONE set for the call (the copy is unscaled) and SRCCOPY.
  int DrawDithered(HDC dc, int x, int y, int width, int height, int sx, int sy);
  // Draws with the pixels of the key colour left out; answers whether every
  // step of the drawing succeeded. The DC's colours are restored.
  bool DrawTransparent(HDC dc, int x, int y, int width, int height, int sx, int sy, DWORD key);
  // Indexed pictures: pixels of the key colour let the destination show
  // through, ANDed with the key; other pixels replace it. Deeper pictures
  // are drawn as they are. Leaves the DC in COLORONCOLOR mode.
  bool DrawSemiTransparent(HDC dc, int x, int y, int width, int height, int sx, int sy, DWORD key);

  // ---- composition, channels and geometry ---------------------------------
  // Per-channel operations of Combine.
  enum QZCombineFunction : int32_t {
    QZCF_COPY = 0,
    QZCF_ADD = 1,
    QZCF_SUBTRACT = 2,
    QZCF_MULTIPLY = 3,
    QZCF_DIVIDE = 4,
    QZCF_DIFFERENCE = 5,
    QZCF_LIGHTEN = 6,
    QZCF_DARKEN = 7,
    QZCF_AVERAGE = 8,
    QZCF_OR = 9,
    QZCF_AND = 10,
    QZCF_SCREEN = 11,
    QZCF_SOFTLIGHT = 12,
  };
  // The bytes of a colour value: red the low byte, alpha the top one.
  enum QZChannel : int32_t {
    QZCH_RED = 0,
    QZCH_GREEN = 1,
    QZCH_BLUE = 2,
    QZCH_ALPHA = 3,
  };
  enum QZDirection : int32_t {
    QZD_COUNTERCLOCKWISE = 0,
    QZD_CLOCKWISE = 1,
  };

  // Fills width x height pixels from (x, y), cut at the right and bottom
  // edges. Indexed pictures take the first table entry equal to the colour in
  // all 32 bits (alpha against the reserved byte); without one the picture is
  // left as it is and the answer is still true. False for negative
  // arguments, x beyond the width, y beyond the height, or nothing left after
  // cutting.
  bool Fill(int x, int y, int width, int height, DWORD color);
  bool Fill(tagRECT& rect, DWORD color);  // right and bottom inclusive
  // Lays source over this picture at (x, y), channel by channel through the
  // mode, then divisor and bias, clamp (or wrap modulo 256) and opacity
  // (0..100, this picture showing through with (100 - opacity) x 2.55 / 256).
  // 32-bit pictures keep their own alpha; indexed ones take the nearest
  // table entry. False for a mode outside the thirteen, opacity outside
  // 0..100, divisor outside 1..255, bias outside -255..255, a negative or
  // outside position, an empty source or an empty region.
  bool Combine(QZCImageData* source, QZCombineFunction mode, int x, int y, int opacity, bool clamp,
               int divisor, int bias);
  // Mixes source into this picture at (x, y) with weight/256 of the source,
  // sparing pixels whose red, green and blue equal the key's (0x01000000:
  // no key). 32-bit pictures take the source's alpha; indexed ones the
  // nearest table entry.
  bool Blend(QZCImageData& source, int x, int y, int weight, DWORD key);
  // Makes destination a grey picture of the channel at this picture's size
  // and depth (alpha 0; indexed depths through the grey table, nearest grey).
  // The destination may be this image itself.
  bool GetChannel(QZCImageData* destination, const QZChannel& channel);
  // Makes each given destination (null ones are skipped) a picture of its
  // channel v, written as v in all four bytes (so a 32-bit result carries v
  // as alpha too), with this picture's header and resolution; indexed depths
  // get the grey table and the nearest grey. A destination may be this image.
  bool SplitChannels(QZCImageData* red, QZCImageData* green, QZCImageData* blue, QZCImageData* alpha);
  // Replaces channels of a 24- or 32-bit picture by those of the given
  // sources of exactly its size; other sources leave their channel alone.
  bool CombineChannels(QZCImageData* red, QZCImageData* green, QZCImageData* blue, QZCImageData* alpha);
  // Top to bottom, and left to right; header and colour table stay. Mirror
  // clears the padding after each row's last pixel, and at 16 bits the
  // unused top bit of each pixel.
  bool Flip();
  bool Mirror();
  // A quarter turn through a working copy: the header becomes a fresh one
  // (resolution 0, biClrUsed the depth's default); indexed pixels take the
  // first entry of their colour. Any other direction answers false, as does
  // a failure before the turned picture is complete, with the picture kept.
  bool Rotate90(const QZDirection& direction);

  // ---- point filters and colour adjustments -------------------------------
  // Each works in place. Indexed pictures have their colour table rewritten
  // and keep their indices; deeper ones are changed pixel by pixel through
  // the colour values, 32-bit pictures keeping their alpha and 16-bit ones
  // worked at their 5-bit precision. Operations that write table entries
  // whole (Posterize, Threshold, the Adjust... members but AdjustGamma) set
  // each entry's reserved byte to 0; the others keep it. An empty picture or
  // an argument outside the stated range answers false, with nothing
  // changed.
  enum QZDeInterlaceType : int32_t {
    QZDI_INTERPOLATE = 0,
    QZDI_DUPLICATE = 1,  // any value other than QZDI_INTERPOLATE acts as this
  };

  // Inverts every channel c with 256 x c above percent x 655.36.
  bool Solarize(double percent);
  // Stretches the brightest channel value of the picture to 255.
  bool Normalize();
  bool Posterize(int levels);     // 2..255
  bool Threshold(int level);      // 1..255: black below, white from it on
  bool Grayscale();               // 0.299 R + 0.587 G + 0.114 B, truncated
  bool Negate();
  bool AdjustBrightness(int percent);  // -100..100
  bool AdjustContrast(int percent);    // -100..100
  // Darken the colours whose channel sum lies in the band (0..100 percent).
  bool AdjustHighlight(int percent);
  bool AdjustMidtone(int percent);
  bool AdjustShadow(int percent);
  // Hue offset in degrees; lightness and saturation in percent of their own
  // value. All three zero answers true at once.
  bool AdjustHLS(int hue, int lightness, int saturation);
  bool AdjustHue(int hue);
  bool AdjustLightness(int lightness);
  bool AdjustSaturation(int saturation);
  // Each channel changed by percent of its own value. All three zero
  // answers true at once.
  bool AdjustRGB(int red, int green, int blue);
  bool AdjustRed(int percent);
  bool AdjustGreen(int percent);
  bool AdjustBlue(int percent);
  // Gammas of 0 or more; a negative or not-a-number gamma answers false.
  bool AdjustGamma(double red, double green, double blue);
  // Smooths, in place and in scan order, the pixels of a 24- or 32-bit
  // picture that sit on a step between similar neighbours; the outermost
  // rows and columns stay.
  bool Antialias(double weight, int similar, int edge);
  // Rebuilds the odd rows (field true) or the even rows (false) from their
  // neighbours, at every depth.
  bool DeInterlace(bool field, const QZDeInterlaceType& type);
  // A 3 x 3 weighted mean (centre 10, neighbours 3) of the inner pixels of a
  // 32-bit picture; alpha is kept.
  bool Blur();

  // ---- convolution and rank filters ---------------------------------------
  // On 24- and 32-bit pictures; each output pixel comes from the unchanged
  // input, and 32-bit pictures keep each pixel's alpha. A finished result
  // replaces the picture with a fresh header (resolution 0); a refusal or a
  // failure leaves the picture as it was.
  //
  // The kernel is size x size weights in rows from the one above the pixel
  // to the one below, each row left to right, applied without flipping;
  // pixels beyond the edges repeat the edge ones. Each channel is the sum
  // (its absolute value when asked), divided by the divisor, plus the bias,
  // limited to 0..255 and truncated. A size of 0 or less gives the bias
  // everywhere. False for a null kernel or a divisor of 0.
  bool Convolve(double* kernel, int size, int divisor, int bias, bool absolute);
  bool Sharpen();
  bool EdgeEnhance();
  bool EdgeEnhanceMore();
  bool Detail();
  bool Emboss();  // then Normalize
  bool FindEdge(double strength);
  // The mean of each n x n window, then Normalize; n of 0, or n x n beyond
  // the int range, answers false; a negative n turns the picture black.
  bool Smooth(int n);
  // Per channel the lower middle, the least or the largest value of the
  // pixels of the (2 x radius + 1)-wide square around each pixel that lie
  // inside the picture; radius 1..30.
  bool Median(int radius);
  bool Erode(int radius);
  bool Dilate(int radius);

  // ---- histogram ----------------------------------------------------------
  // Counts the red, green and blue bytes of every pixel's colour value
  // (alpha not counted). False for an empty image or a null histogram, which
  // is then left as it was.
  bool GetHistogram(QZCHistogram* histogram);

 private:
  // ---- shared helpers -----------------------------------------------------
  // Makes a finished working copy this image's picture: afterwards this
  // image holds exactly the header block (44 + 4 x default entries bytes)
  // and the pixels of `working`, which is left empty. The blocks change
  // owner rather than being copied, so the step cannot fail halfway and lose
  // the picture. An empty working copy answers false and changes nothing.
  // Answers whether this image is loaded afterwards.
  bool TakeOver(QZCImageData& working);
  // The deep copy behind the copy constructor and operator=.
  void CopyFrom(const QZCImageData& source);
  // Bytes per row from the header, or -1 when empty.
  int64_t Stride() const;
  // Entries the header block holds: 2, 16, 256 for 1, 4, 8 bits, else 0.
  int TableCapacity() const;
  bool IsIndexed() const;  // 1, 4 or 8 bits
  // The first table entry, or null without a table.
  RGBQUAD* Table() const;
  // The colour value of table entry `index` (0 <= index <= capacity).
  DWORD EntryValue(int index) const;
  // Address of the byte that holds pixel (x, y); null for coordinates
  // outside the picture, an empty image or a depth other than 1, 4, 8, 16,
  // 24 and 32.
  unsigned char* PixelAt(int x, int y) const;

  bool ConvertTo(int bitsPerPixel);

  BITMAPINFO* m_info;
  unsigned char* m_bits;
};

#endif
