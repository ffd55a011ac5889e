// The Windows types and calls the library uses.
//
// On Windows this header would hand over to the system headers. Elsewhere it
// declares types of the same widths and layouts, and src/platform/ provides
// the calls: global memory, code-page conversion, debugger output, a
// resource table that the application fills, and an in-memory GDI.
#ifndef QZPIXORVANE_WIN32_H
#define QZPIXORVANE_WIN32_H

#include <cstdarg>
#include <cstddef>
#include <cstdint>

#include "QZPixorvaneExport.h"

// ---------------------------------------------------------------------------
// Scalar types, at Windows' widths whatever the host's `long` is.
typedef uint8_t BYTE;
typedef uint16_t WORD;
typedef uint32_t DWORD;
typedef int32_t LONG;
typedef uint32_t ULONG;
typedef int32_t INT;
typedef uint32_t UINT;
typedef int32_t BOOL;
typedef uint32_t COLORREF;
typedef char CHAR;
typedef unsigned short WCHAR;  // UTF-16 code unit, not the host's wchar_t
typedef uintptr_t UINT_PTR;
typedef intptr_t INT_PTR;
typedef uintptr_t ULONG_PTR;
typedef intptr_t LONG_PTR;
typedef size_t SIZE_T;
typedef void* LPVOID;
typedef const void* LPCVOID;
typedef CHAR* LPSTR;
typedef const CHAR* LPCSTR;
typedef WCHAR* LPWSTR;
typedef const WCHAR* LPCWSTR;
typedef BYTE* LPBYTE;
typedef DWORD* LPDWORD;

#ifndef TRUE
#define TRUE 1
#endif
#ifndef FALSE
#define FALSE 0
#endif
#ifndef WINAPI
#define WINAPI
#endif
#ifndef WINAPIV
#define WINAPIV
#endif
#ifndef CALLBACK
#define CALLBACK
#endif

static_assert(sizeof(BYTE) == 1 && sizeof(WORD) == 2 && sizeof(DWORD) == 4, "Windows widths");
static_assert(sizeof(LONG) == 4 && sizeof(BOOL) == 4 && sizeof(UINT) == 4, "Windows widths");
static_assert(sizeof(COLORREF) == 4 && sizeof(WCHAR) == 2, "Windows widths");

// ---------------------------------------------------------------------------
// Handles: distinct opaque pointer types.
typedef void* HANDLE;
#define QZ_DECLARE_HANDLE(name) struct name##__ { int unused; }; typedef struct name##__* name
QZ_DECLARE_HANDLE(HINSTANCE);
typedef HINSTANCE HMODULE;
QZ_DECLARE_HANDLE(HRSRC);
QZ_DECLARE_HANDLE(HDC);
QZ_DECLARE_HANDLE(HBITMAP);
QZ_DECLARE_HANDLE(HPALETTE);
QZ_DECLARE_HANDLE(HBRUSH);
QZ_DECLARE_HANDLE(HPEN);
QZ_DECLARE_HANDLE(HFONT);
QZ_DECLARE_HANDLE(HRGN);
QZ_DECLARE_HANDLE(HWND);
QZ_DECLARE_HANDLE(HMETAFILE);
QZ_DECLARE_HANDLE(HENHMETAFILE);
typedef HANDLE HGDIOBJ;
typedef HANDLE HGLOBAL;
typedef HANDLE HLOCAL;

// ---------------------------------------------------------------------------
// Structures.
typedef struct tagRECT {
  LONG left;
  LONG top;
  LONG right;
  LONG bottom;
} RECT, *LPRECT;

typedef struct tagPOINT {
  LONG x;
  LONG y;
} POINT, *LPPOINT;

typedef struct tagSIZE {
  LONG cx;
  LONG cy;
} SIZE, *LPSIZE;

typedef struct tagRGBQUAD {
  BYTE rgbBlue;
  BYTE rgbGreen;
  BYTE rgbRed;
  BYTE rgbReserved;
} RGBQUAD;

typedef struct tagBITMAPINFOHEADER {
  DWORD biSize;
  LONG biWidth;
  LONG biHeight;
  WORD biPlanes;
  WORD biBitCount;
  DWORD biCompression;
  DWORD biSizeImage;
  LONG biXPelsPerMeter;
  LONG biYPelsPerMeter;
  DWORD biClrUsed;
  DWORD biClrImportant;
} BITMAPINFOHEADER, *LPBITMAPINFOHEADER;

typedef struct tagBITMAPINFO {
  BITMAPINFOHEADER bmiHeader;
  RGBQUAD bmiColors[1];
} BITMAPINFO, *LPBITMAPINFO;

#pragma pack(push, 2)
typedef struct tagBITMAPFILEHEADER {
  WORD bfType;
  DWORD bfSize;
  WORD bfReserved1;
  WORD bfReserved2;
  DWORD bfOffBits;
} BITMAPFILEHEADER;
#pragma pack(pop)

typedef struct tagBITMAPCOREHEADER {
  DWORD bcSize;
  WORD bcWidth;
  WORD bcHeight;
  WORD bcPlanes;
  WORD bcBitCount;
} BITMAPCOREHEADER;

typedef struct tagRGBTRIPLE {
  BYTE rgbtBlue;
  BYTE rgbtGreen;
  BYTE rgbtRed;
} RGBTRIPLE;

typedef struct tagPALETTEENTRY {
  BYTE peRed;
  BYTE peGreen;
  BYTE peBlue;
  BYTE peFlags;
} PALETTEENTRY, *LPPALETTEENTRY;

typedef struct tagLOGPALETTE {
  WORD palVersion;
  WORD palNumEntries;
  PALETTEENTRY palPalEntry[1];
} LOGPALETTE, *LPLOGPALETTE;

typedef struct tagBITMAP {
  LONG bmType;
  LONG bmWidth;
  LONG bmHeight;
  LONG bmWidthBytes;
  WORD bmPlanes;
  WORD bmBitsPixel;
  LPVOID bmBits;
} BITMAP, *LPBITMAP;

static_assert(sizeof(RECT) == 16, "RECT is 16 bytes");
static_assert(sizeof(RGBQUAD) == 4, "RGBQUAD is 4 bytes");
static_assert(sizeof(BITMAPINFOHEADER) == 40, "BITMAPINFOHEADER is 40 bytes");
static_assert(sizeof(BITMAPINFO) == 44, "BITMAPINFO is 44 bytes");
static_assert(sizeof(BITMAPFILEHEADER) == 14, "BITMAPFILEHEADER is 14 bytes");
static_assert(sizeof(BITMAPCOREHEADER) == 12, "BITMAPCOREHEADER is 12 bytes");
static_assert(sizeof(RGBTRIPLE) == 3, "RGBTRIPLE is 3 bytes");
static_assert(sizeof(PALETTEENTRY) == 4, "PALETTEENTRY is 4 bytes");
static_assert(sizeof(LOGPALETTE) == 8, "LOGPALETTE is 8 bytes");

// Bitmap compression values.
#define BI_RGB 0
#define BI_RLE8 1
#define BI_RLE4 2
#define BI_BITFIELDS 3
#define BI_JPEG 4
#define BI_PNG 5

// Colour values.
#define RGB(r, g, b) ((COLORREF)(((BYTE)(r)) | ((WORD)((BYTE)(g)) << 8) | (((DWORD)(BYTE)(b)) << 16)))
#define GetRValue(c) ((BYTE)((c) & 0xFF))
#define GetGValue(c) ((BYTE)(((c) >> 8) & 0xFF))
#define GetBValue(c) ((BYTE)(((c) >> 16) & 0xFF))
#define CLR_INVALID 0xFFFFFFFF

// Entry-point reasons.
#define DLL_PROCESS_DETACH 0
#define DLL_PROCESS_ATTACH 1
#define DLL_THREAD_ATTACH 2
#define DLL_THREAD_DETACH 3

// Code pages and conversion flags.
#define CP_ACP 0
#define CP_UTF8 65001
#define MB_ERR_INVALID_CHARS 0x00000008

// Global memory flags.
#define GMEM_FIXED 0x0000
#define GMEM_MOVEABLE 0x0002
#define GMEM_ZEROINIT 0x0040
#define GHND (GMEM_MOVEABLE | GMEM_ZEROINIT)
#define GPTR (GMEM_FIXED | GMEM_ZEROINIT)

// Local memory flags.
#define LMEM_FIXED 0x0000
#define LMEM_MOVEABLE 0x0002
#define LMEM_ZEROINIT 0x0040
#define LPTR (LMEM_FIXED | LMEM_ZEROINIT)

// Message-box buttons, icons and modality, and the buttons' answers.
#define MB_OK 0x00000000
#define MB_OKCANCEL 0x00000001
#define MB_ABORTRETRYIGNORE 0x00000002
#define MB_YESNOCANCEL 0x00000003
#define MB_YESNO 0x00000004
#define MB_RETRYCANCEL 0x00000005
#define MB_ICONHAND 0x00000010
#define MB_ICONERROR MB_ICONHAND
#define MB_ICONSTOP MB_ICONHAND
#define MB_ICONQUESTION 0x00000020
#define MB_ICONEXCLAMATION 0x00000030
#define MB_ICONWARNING MB_ICONEXCLAMATION
#define MB_ICONASTERISK 0x00000040
#define MB_ICONINFORMATION MB_ICONASTERISK
#define MB_APPLMODAL 0x00000000
#define MB_SYSTEMMODAL 0x00001000
#define MB_TASKMODAL 0x00002000
#define IDOK 1
#define IDCANCEL 2
#define IDABORT 3
#define IDRETRY 4
#define IDIGNORE 5
#define IDYES 6
#define IDNO 7

// Resource names and types given as 16-bit ids.
#define IS_INTRESOURCE(p) ((((ULONG_PTR)(p)) >> 16) == 0)
#define MAKEINTRESOURCEW(i) ((LPWSTR)((ULONG_PTR)((WORD)(i))))
#define RT_RCDATA MAKEINTRESOURCEW(10)

// GDI object types (GetObjectType).
#define OBJ_PEN 1
#define OBJ_BRUSH 2
#define OBJ_DC 3
#define OBJ_PAL 5
#define OBJ_FONT 6
#define OBJ_BITMAP 7
#define OBJ_MEMDC 10

// GetDeviceCaps indices.
#define TECHNOLOGY 2
#define HORZSIZE 4
#define VERTSIZE 6
#define HORZRES 8
#define VERTRES 10
#define BITSPIXEL 12
#define PLANES 14
#define NUMCOLORS 24
#define RASTERCAPS 38
#define LOGPIXELSX 88
#define LOGPIXELSY 90
#define SIZEPALETTE 104
#define NUMRESERVED 106
#define COLORRES 108
#define DT_RASDISPLAY 1
#define RC_BITBLT 0x0001
#define RC_BITMAP64 0x0008
#define RC_GDI20_OUTPUT 0x0010
#define RC_DI_BITMAP 0x0080
#define RC_PALETTE 0x0100
#define RC_DIBTODEV 0x0200
#define RC_BIGFONT 0x0400
#define RC_STRETCHBLT 0x0800
#define RC_FLOODFILL 0x1000
#define RC_STRETCHDIB 0x2000
#define RC_DEVBITS 0x8000

// ---------------------------------------------------------------------------
// Device contexts, bitmaps and drawing: values.

// Ternary raster operations: bits 16 to 23 hold the truth table, indexed by
// pattern * 4 + source * 2 + destination.
#define SRCCOPY 0x00CC0020
#define SRCPAINT 0x00EE0086
#define SRCAND 0x008800C6
#define SRCINVERT 0x00660046
#define SRCERASE 0x00440328
#define NOTSRCCOPY 0x00330008
#define NOTSRCERASE 0x001100A6
#define MERGECOPY 0x00C000CA
#define MERGEPAINT 0x00BB0226
#define PATCOPY 0x00F00021
#define PATPAINT 0x00FB0A09
#define PATINVERT 0x005A0049
#define DSTINVERT 0x00550009
#define BLACKNESS 0x00000042
#define WHITENESS 0x00FF0062

// Stretch modes.
#define BLACKONWHITE 1
#define WHITEONBLACK 2
#define COLORONCOLOR 3
#define HALFTONE 4
#define STRETCH_ANDSCANS BLACKONWHITE
#define STRETCH_ORSCANS WHITEONBLACK
#define STRETCH_DELETESCANS COLORONCOLOR
#define STRETCH_HALFTONE HALFTONE

// CreateDIBitmap: initialise the bitmap from the bits given.
#define CBM_INIT 0x04
// How a BITMAPINFO's colour table is to be read.
#define DIB_RGB_COLORS 0
#define DIB_PAL_COLORS 1

// Stock objects (GetStockObject).
#define WHITE_BRUSH 0
#define LTGRAY_BRUSH 1
#define GRAY_BRUSH 2
#define DKGRAY_BRUSH 3
#define BLACK_BRUSH 4
#define NULL_BRUSH 5
#define HOLLOW_BRUSH NULL_BRUSH
#define DEFAULT_PALETTE 15

#define GDI_ERROR 0xFFFFFFFFL
#define HGDI_ERROR ((HANDLE)(intptr_t)-1)

// Colours that name an entry of the DC's palette, or the palette's nearest
// entry to an RGB value.
#define PALETTEINDEX(i) ((COLORREF)(0x01000000 | (DWORD)(WORD)(i)))
#define PALETTERGB(r, g, b) (0x02000000 | RGB(r, g, b))

// What GetObjectW writes for a brush.
typedef struct tagLOGBRUSH {
  UINT lbStyle;
  COLORREF lbColor;
  ULONG_PTR lbHatch;
} LOGBRUSH;
#define BS_SOLID 0
#define BS_NULL 1

// What GetObjectW writes for a DIB section when given room for it.
typedef struct tagDIBSECTION {
  BITMAP dsBm;
  BITMAPINFOHEADER dsBmih;
  DWORD dsBitfields[3];
  HANDLE dshSection;
  DWORD dsOffset;
} DIBSECTION, *LPDIBSECTION;

extern "C" {

// ---------------------------------------------------------------------------
// Kernel.
QZPXV_API HGLOBAL WINAPI GlobalAlloc(UINT flags, SIZE_T bytes);
QZPXV_API LPVOID WINAPI GlobalLock(HGLOBAL mem);
QZPXV_API BOOL WINAPI GlobalUnlock(HGLOBAL mem);
QZPXV_API HGLOBAL WINAPI GlobalFree(HGLOBAL mem);
QZPXV_API SIZE_T WINAPI GlobalSize(HGLOBAL mem);

// Code page CP_ACP (and CP_UTF8) is UTF-8 here. Answers the number of UTF-16
// units written (or needed when wideCount is 0), 0 on failure.
QZPXV_API int WINAPI MultiByteToWideChar(UINT codePage, DWORD flags, LPCSTR text, int textBytes,
                                         LPWSTR wide, int wideCount);

QZPXV_API void WINAPI OutputDebugStringW(LPCWSTR text);

QZPXV_API HLOCAL WINAPI LocalAlloc(UINT flags, SIZE_T bytes);
// Answers null on success, the handle when it is not a live block.
QZPXV_API HLOCAL WINAPI LocalFree(HLOCAL mem);
// Length in UTF-16 units; 0 for a null text.
QZPXV_API int WINAPI lstrlenW(LPCWSTR text);

QZPXV_API HRSRC WINAPI FindResourceW(HMODULE module, LPCWSTR name, LPCWSTR type);
QZPXV_API HGLOBAL WINAPI LoadResource(HMODULE module, HRSRC resource);
QZPXV_API LPVOID WINAPI LockResource(HGLOBAL data);
QZPXV_API DWORD WINAPI SizeofResource(HMODULE module, HRSRC resource);
QZPXV_API BOOL WINAPI FreeResource(HGLOBAL data);

// ---------------------------------------------------------------------------
// User: focus, message boxes and formatting.

// There are no windows here: the focus is always null.
QZPXV_API HWND WINAPI GetFocus();
// Hands the box to the message-box sink and answers the sink's button
// (IDOK from the default sink, which writes caption and text to standard
// error).
QZPXV_API int WINAPI MessageBoxW(HWND owner, LPCWSTR text, LPCWSTR caption, UINT type);
// Windows' own small formatter, not the C runtime's: %s takes a wide text
// and %hs a narrow one, %c a wide character; flags - 0 #, width and
// precision; sizes h, l, I64; types c C d i u x X s S p and %%. No floating
// point. At most 1023 characters are written, then the terminating NUL.
// Answers the characters written, the NUL not counted.
QZPXV_API int WINAPIV wsprintfW(LPWSTR out, LPCWSTR format, ...);
QZPXV_API int WINAPI wvsprintfW(LPWSTR out, LPCWSTR format, va_list arguments);

// ---------------------------------------------------------------------------
// GDI: palettes and object management. The device-context half of the layer
// adds DCs and bitmaps to the same object table.
QZPXV_API HPALETTE WINAPI CreatePalette(const LOGPALETTE* palette);
QZPXV_API UINT WINAPI GetPaletteEntries(HPALETTE palette, UINT start, UINT count,
                                        LPPALETTEENTRY entries);
QZPXV_API int WINAPI GetObjectW(HANDLE object, int bytes, LPVOID out);
QZPXV_API DWORD WINAPI GetObjectType(HGDIOBJ object);
QZPXV_API BOOL WINAPI DeleteObject(HGDIOBJ object);

// The screen: a 32-bit true-colour device of 1024 x 768 pixels at 96 dpi,
// 271 x 203 mm, without palette capability.
QZPXV_API HDC WINAPI GetDC(HWND window);
QZPXV_API int WINAPI ReleaseDC(HWND window, HDC dc);
QZPXV_API int WINAPI GetDeviceCaps(HDC dc, int index);

// ---------------------------------------------------------------------------
// GDI: device contexts, bitmaps and drawing. Memory DCs draw into the bitmap
// selected into them; the screen DC into a process-wide 32-bit surface of
// the screen's size, black at first. Handles that are null, stale or of the
// wrong kind make every call fail quietly with its failure value.
QZPXV_API HDC WINAPI CreateCompatibleDC(HDC dc);
QZPXV_API BOOL WINAPI DeleteDC(HDC dc);
QZPXV_API HGDIOBJ WINAPI SelectObject(HDC dc, HGDIOBJ object);
QZPXV_API HGDIOBJ WINAPI GetCurrentObject(HDC dc, UINT type);
QZPXV_API HGDIOBJ WINAPI GetStockObject(int index);
QZPXV_API HBRUSH WINAPI CreateSolidBrush(COLORREF color);

QZPXV_API HBITMAP WINAPI CreateBitmap(int width, int height, UINT planes, UINT bitsPerPixel,
                                      const void* bits);
QZPXV_API HBITMAP WINAPI CreateCompatibleBitmap(HDC dc, int width, int height);
QZPXV_API HBITMAP WINAPI CreateDIBSection(HDC dc, const BITMAPINFO* info, UINT usage, void** bits,
                                          HANDLE section, DWORD offset);
QZPXV_API HBITMAP WINAPI CreateDIBitmap(HDC dc, const BITMAPINFOHEADER* header, DWORD init,
                                        const void* bits, const BITMAPINFO* info, UINT usage);
QZPXV_API LONG WINAPI GetBitmapBits(HBITMAP bitmap, LONG bytes, LPVOID bits);

QZPXV_API COLORREF WINAPI SetBkColor(HDC dc, COLORREF color);
QZPXV_API COLORREF WINAPI GetBkColor(HDC dc);
QZPXV_API COLORREF WINAPI SetTextColor(HDC dc, COLORREF color);
QZPXV_API COLORREF WINAPI GetTextColor(HDC dc);
QZPXV_API int WINAPI SetStretchBltMode(HDC dc, int mode);
QZPXV_API int WINAPI GetStretchBltMode(HDC dc);
QZPXV_API HPALETTE WINAPI SelectPalette(HDC dc, HPALETTE palette, BOOL forceBackground);
QZPXV_API UINT WINAPI RealizePalette(HDC dc);

QZPXV_API COLORREF WINAPI GetPixel(HDC dc, int x, int y);
QZPXV_API COLORREF WINAPI SetPixel(HDC dc, int x, int y, COLORREF color);
QZPXV_API int WINAPI FillRect(HDC dc, const RECT* rect, HBRUSH brush);
QZPXV_API BOOL WINAPI PatBlt(HDC dc, int x, int y, int width, int height, DWORD rop);
QZPXV_API BOOL WINAPI BitBlt(HDC dest, int x, int y, int width, int height, HDC source, int sx,
                             int sy, DWORD rop);
QZPXV_API BOOL WINAPI StretchBlt(HDC dest, int x, int y, int width, int height, HDC source, int sx,
                                 int sy, int sourceWidth, int sourceHeight, DWORD rop);
QZPXV_API int WINAPI SetDIBitsToDevice(HDC dc, int x, int y, DWORD width, DWORD height, int sx,
                                       int sy, UINT startScan, UINT scanLines, const void* bits,
                                       const BITMAPINFO* info, UINT usage);
QZPXV_API int WINAPI StretchDIBits(HDC dc, int x, int y, int width, int height, int sx, int sy,
                                   int sourceWidth, int sourceHeight, const void* bits,
                                   const BITMAPINFO* info, UINT usage, DWORD rop);
QZPXV_API int WINAPI GetDIBits(HDC dc, HBITMAP bitmap, UINT startScan, UINT scanLines, LPVOID bits,
                               LPBITMAPINFO info, UINT usage);
QZPXV_API int WINAPI SetDIBits(HDC dc, HBITMAP bitmap, UINT startScan, UINT scanLines,
                               const void* bits, const BITMAPINFO* info, UINT usage);
// Drawing happens when it is asked for; there is nothing to flush.
QZPXV_API BOOL WINAPI GdiFlush();

}  // extern "C"

// ---------------------------------------------------------------------------
// Metafiles: enhanced metafiles held in memory and played into a DC.
typedef struct tagSIZE SIZEL;
typedef struct tagRECT RECTL;
typedef struct tagPOINT POINTL;

typedef struct tagENHMETAHEADER {
  DWORD iType;  // EMR_HEADER
  DWORD nSize;  // bytes of this record
  RECTL rclBounds;
  RECTL rclFrame;  // hundredths of a millimetre, inclusive
  DWORD dSignature;  // ENHMETA_SIGNATURE
  DWORD nVersion;
  DWORD nBytes;
  DWORD nRecords;
  WORD nHandles;
  WORD sReserved;
  DWORD nDescription;
  DWORD offDescription;
  DWORD nPalEntries;
  SIZEL szlDevice;       // the reference device in pixels
  SIZEL szlMillimeters;  // and in millimetres
  DWORD cbPixelFormat;
  DWORD offPixelFormat;
  DWORD bOpenGL;
  SIZEL szlMicrometers;
} ENHMETAHEADER, *LPENHMETAHEADER;
static_assert(sizeof(ENHMETAHEADER) == 108, "ENHMETAHEADER is 108 bytes");

typedef struct tagMETAFILEPICT {
  LONG mm;
  LONG xExt;
  LONG yExt;
  HMETAFILE hMF;
} METAFILEPICT, *LPMETAFILEPICT;

typedef struct tagXFORM {
  float eM11;
  float eM12;
  float eM21;
  float eM22;
  float eDx;
  float eDy;
} XFORM;

#define ENHMETA_SIGNATURE 0x464D4520
#define OBJ_ENHMETAFILE 13

// Mapping modes.
#define MM_TEXT 1
#define MM_LOMETRIC 2
#define MM_HIMETRIC 3
#define MM_LOENGLISH 4
#define MM_HIENGLISH 5
#define MM_TWIPS 6
#define MM_ISOTROPIC 7
#define MM_ANISOTROPIC 8

// Polygon fill modes, background modes, the plain ROP2 codes.
#define ALTERNATE 1
#define WINDING 2
#define TRANSPARENT 1
#define OPAQUE 2
#define R2_NOP 11
#define R2_COPYPEN 13

// Pen styles.
#define PS_SOLID 0
#define PS_DASH 1
#define PS_DOT 2
#define PS_DASHDOT 3
#define PS_DASHDOTDOT 4
#define PS_NULL 5
#define PS_INSIDEFRAME 6
#define PS_STYLE_MASK 0x0000000F
#define PS_GEOMETRIC 0x00010000

// Brush styles beyond BS_SOLID and BS_NULL.
#define BS_HATCHED 2
#define BS_PATTERN 3
#define BS_DIBPATTERN 5
#define BS_DIBPATTERNPT 6

// Stock pens (GetStockObject indices; the player knows them by number).
#define WHITE_PEN 6
#define BLACK_PEN 7
#define NULL_PEN 8

// Arc directions, world transform changes, clipping region modes.
#define AD_COUNTERCLOCKWISE 1
#define AD_CLOCKWISE 2
#define MWT_IDENTITY 1
#define MWT_LEFTMULTIPLY 2
#define MWT_RIGHTMULTIPLY 3
#define RGN_AND 1
#define RGN_OR 2
#define RGN_XOR 3
#define RGN_DIFF 4
#define RGN_COPY 5

// Enhanced metafile record types (the iType of each record).
#define EMR_HEADER 1
#define EMR_POLYBEZIER 2
#define EMR_POLYGON 3
#define EMR_POLYLINE 4
#define EMR_POLYBEZIERTO 5
#define EMR_POLYLINETO 6
#define EMR_POLYPOLYLINE 7
#define EMR_POLYPOLYGON 8
#define EMR_SETWINDOWEXTEX 9
#define EMR_SETWINDOWORGEX 10
#define EMR_SETVIEWPORTEXTEX 11
#define EMR_SETVIEWPORTORGEX 12
#define EMR_SETBRUSHORGEX 13
#define EMR_EOF 14
#define EMR_SETPIXELV 15
#define EMR_SETMAPPERFLAGS 16
#define EMR_SETMAPMODE 17
#define EMR_SETBKMODE 18
#define EMR_SETPOLYFILLMODE 19
#define EMR_SETROP2 20
#define EMR_SETSTRETCHBLTMODE 21
#define EMR_SETTEXTALIGN 22
#define EMR_SETTEXTCOLOR 24
#define EMR_SETBKCOLOR 25
#define EMR_OFFSETCLIPRGN 26
#define EMR_MOVETOEX 27
#define EMR_EXCLUDECLIPRECT 29
#define EMR_INTERSECTCLIPRECT 30
#define EMR_SCALEVIEWPORTEXTEX 31
#define EMR_SCALEWINDOWEXTEX 32
#define EMR_SAVEDC 33
#define EMR_RESTOREDC 34
#define EMR_SETWORLDTRANSFORM 35
#define EMR_MODIFYWORLDTRANSFORM 36
#define EMR_SELECTOBJECT 37
#define EMR_CREATEPEN 38
#define EMR_CREATEBRUSHINDIRECT 39
#define EMR_DELETEOBJECT 40
#define EMR_ANGLEARC 41
#define EMR_ELLIPSE 42
#define EMR_RECTANGLE 43
#define EMR_ROUNDRECT 44
#define EMR_ARC 45
#define EMR_CHORD 46
#define EMR_PIE 47
#define EMR_SELECTPALETTE 48
#define EMR_CREATEPALETTE 49
#define EMR_LINETO 54
#define EMR_ARCTO 55
#define EMR_SETARCDIRECTION 57
#define EMR_BEGINPATH 59
#define EMR_ENDPATH 60
#define EMR_CLOSEFIGURE 61
#define EMR_FILLPATH 62
#define EMR_STROKEANDFILLPATH 63
#define EMR_STROKEPATH 64
#define EMR_FLATTENPATH 65
#define EMR_WIDENPATH 66
#define EMR_SELECTCLIPPATH 67
#define EMR_ABORTPATH 68
#define EMR_GDICOMMENT 70
#define EMR_EXTSELECTCLIPRGN 75
#define EMR_BITBLT 76
#define EMR_STRETCHBLT 77
#define EMR_SETDIBITSTODEVICE 80
#define EMR_STRETCHDIBITS 81
#define EMR_EXTCREATEFONTINDIRECTW 82
#define EMR_POLYBEZIER16 85
#define EMR_POLYGON16 86
#define EMR_POLYLINE16 87
#define EMR_POLYBEZIERTO16 88
#define EMR_POLYLINETO16 89
#define EMR_POLYPOLYLINE16 90
#define EMR_POLYPOLYGON16 91
#define EMR_CREATEMONOBRUSH 93
#define EMR_CREATEDIBPATTERNBRUSHPT 94
#define EMR_EXTCREATEPEN 95
#define EMR_EXTTEXTOUTA 83
#define EMR_EXTTEXTOUTW 84
#define EMR_SMALLTEXTOUT 108
#define EMR_SETTEXTJUSTIFICATION 120

// Logical fonts (the EMF and Windows metafile font records describe one)
// and the text calls' flags.
#define LF_FACESIZE 32
typedef struct tagLOGFONTW {
  LONG lfHeight;
  LONG lfWidth;
  LONG lfEscapement;
  LONG lfOrientation;
  LONG lfWeight;
  BYTE lfItalic;
  BYTE lfUnderline;
  BYTE lfStrikeOut;
  BYTE lfCharSet;
  BYTE lfOutPrecision;
  BYTE lfClipPrecision;
  BYTE lfQuality;
  BYTE lfPitchAndFamily;
  WCHAR lfFaceName[LF_FACESIZE];
} LOGFONTW, *LPLOGFONTW;
static_assert(sizeof(LOGFONTW) == 92, "LOGFONTW is 92 bytes");

#define FW_NORMAL 400
#define FW_BOLD 700
#define ANSI_CHARSET 0
#define DEFAULT_CHARSET 1
#define SYMBOL_CHARSET 2
#define MAC_CHARSET 77
#define SHIFTJIS_CHARSET 128
#define HANGUL_CHARSET 129
#define JOHAB_CHARSET 130
#define GB2312_CHARSET 134
#define CHINESEBIG5_CHARSET 136
#define GREEK_CHARSET 161
#define TURKISH_CHARSET 162
#define VIETNAMESE_CHARSET 163
#define HEBREW_CHARSET 177
#define ARABIC_CHARSET 178
#define BALTIC_CHARSET 186
#define RUSSIAN_CHARSET 204
#define THAI_CHARSET 222
#define EASTEUROPE_CHARSET 238
#define OEM_CHARSET 255
#define FF_DONTCARE 0x00
#define FF_ROMAN 0x10
#define FF_SWISS 0x20
#define FF_MODERN 0x30
#define FF_SCRIPT 0x40
#define FF_DECORATIVE 0x50
#define FIXED_PITCH 1
#define TA_NOUPDATECP 0
#define TA_UPDATECP 1
#define TA_LEFT 0
#define TA_RIGHT 2
#define TA_CENTER 6
#define TA_TOP 0
#define TA_BOTTOM 8
#define TA_BASELINE 24
#define ETO_OPAQUE 0x0002
#define ETO_CLIPPED 0x0004
#define ETO_GLYPH_INDEX 0x0010
#define ETO_NO_RECT 0x0100
#define ETO_SMALL_CHARS 0x0200
#define ETO_PDY 0x2000
// Stock fonts (GetStockObject indices).
#define OEM_FIXED_FONT 10
#define ANSI_FIXED_FONT 11
#define ANSI_VAR_FONT 12
#define SYSTEM_FONT 13
#define DEVICE_DEFAULT_FONT 14
#define SYSTEM_FIXED_FONT 16
#define DEFAULT_GUI_FONT 17

// Windows metafile record functions (rdFunction).
#define META_EOF 0x0000
#define META_SETBKCOLOR 0x0201
#define META_SETBKMODE 0x0102
#define META_SETMAPMODE 0x0103
#define META_SETROP2 0x0104
#define META_SETPOLYFILLMODE 0x0106
#define META_SETSTRETCHBLTMODE 0x0107
#define META_SETTEXTCOLOR 0x0209
#define META_SETWINDOWORG 0x020B
#define META_SETWINDOWEXT 0x020C
#define META_SETVIEWPORTORG 0x020D
#define META_SETVIEWPORTEXT 0x020E
#define META_OFFSETWINDOWORG 0x020F
#define META_SCALEWINDOWEXT 0x0410
#define META_OFFSETVIEWPORTORG 0x0211
#define META_SCALEVIEWPORTEXT 0x0412
#define META_LINETO 0x0213
#define META_MOVETO 0x0214
#define META_EXCLUDECLIPRECT 0x0415
#define META_INTERSECTCLIPRECT 0x0416
#define META_ARC 0x0817
#define META_ELLIPSE 0x0418
#define META_PIE 0x081A
#define META_RECTANGLE 0x041B
#define META_ROUNDRECT 0x061C
#define META_PATBLT 0x061D
#define META_SAVEDC 0x001E
#define META_SETPIXEL 0x041F
#define META_POLYGON 0x0324
#define META_POLYLINE 0x0325
#define META_RESTOREDC 0x0127
#define META_SELECTOBJECT 0x012D
#define META_CHORD 0x0830
#define META_SELECTPALETTE 0x0234
#define META_POLYPOLYGON 0x0538
#define META_DIBBITBLT 0x0940
#define META_DIBSTRETCHBLT 0x0B41
#define META_DIBCREATEPATTERNBRUSH 0x0142
#define META_STRETCHDIB 0x0F43
#define META_DELETEOBJECT 0x01F0
#define META_CREATEPALETTE 0x00F7
#define META_CREATEPATTERNBRUSH 0x01F9
#define META_CREATEPENINDIRECT 0x02FA
#define META_CREATEFONTINDIRECT 0x02FB
#define META_SETTEXTCHAREXTRA 0x0108
#define META_SETTEXTALIGN 0x012E
#define META_SETTEXTJUSTIFICATION 0x020A
#define META_TEXTOUT 0x0521
#define META_EXTTEXTOUT 0x0A32
#define META_CREATEBRUSHINDIRECT 0x02FC
#define META_CREATEREGION 0x06FF

extern "C" {

// A copy of an enhanced metafile's bytes; null when they do not start with
// a whole header record or when out of memory.
QZPXV_API HENHMETAFILE WINAPI SetEnhMetaFileBits(UINT size, const BYTE* bits);
// A plain Windows metafile as an enhanced one. `picture` null (the only
// form supported) gives the picture the whole reference device: the frame
// is that of `refDc` (the screen when null), and the metafile's window is
// mapped onto it. Null for bytes that do not start with a metafile header.
QZPXV_API HENHMETAFILE WINAPI SetWinMetaFileBits(UINT size, const BYTE* bits, HDC refDc,
                                                 const METAFILEPICT* picture);
// With a null buffer, the size of the header; otherwise copies at most
// `size` bytes of it and answers how many. 0 for an unknown handle.
QZPXV_API UINT WINAPI GetEnhMetaFileHeader(HENHMETAFILE metafile, UINT size,
                                           LPENHMETAHEADER header);
// The palette of the metafile's end record: with a null buffer the number
// of entries, otherwise copies at most `count` and answers how many.
// GDI_ERROR for an unknown handle.
QZPXV_API UINT WINAPI GetEnhMetaFilePaletteEntries(HENHMETAFILE metafile, UINT count,
                                                   LPPALETTEENTRY entries);
// Plays the records into `dc`, the picture's frame stretched onto `rect`.
// Records it does not know are passed over; a malformed record ends the
// playing (FALSE), after what came before it was drawn.
QZPXV_API BOOL WINAPI PlayEnhMetaFile(HDC dc, HENHMETAFILE metafile, const RECT* rect);
QZPXV_API BOOL WINAPI DeleteEnhMetaFile(HENHMETAFILE metafile);

}  // extern "C"

// ---------------------------------------------------------------------------
// Calls of this layer that Windows does not have: they stand in for what the
// linker and the debugger do there.

// Adds a resource to the process-wide table. Name and type are texts or
// 16-bit ids (MAKEINTRESOURCEW, or a text "#id"); texts are found without
// regard to case. The bytes are copied. A module of null means the
// application itself. Replaces an entry with the same module, type and name;
// handles and bytes found before stay valid until QZClearResources. Answers
// FALSE for a null name or type, null data with a size, or when out of
// memory.
QZPXV_API BOOL QZRegisterResource(HMODULE module, LPCWSTR type, LPCWSTR name, const void* data,
                                  DWORD size);
// Removes every resource of the table; earlier handles become invalid.
QZPXV_API void QZClearResources();

// Debugger output goes to this sink; null (the default) discards it, as on
// Windows with no debugger attached. The sink gets the text as passed.
typedef void (*QZDebugOutputSink)(LPCWSTR text, void* context);
QZPXV_API void QZSetDebugOutputSink(QZDebugOutputSink sink, void* context);

// Message boxes go to this sink, which answers the button the user would
// have pressed; null restores the default, which writes "caption: text" to
// standard error and answers IDOK.
typedef int (*QZMessageBoxSink)(HWND owner, LPCWSTR text, LPCWSTR caption, UINT type, void* context);
QZPXV_API void QZSetMessageBoxSink(QZMessageBoxSink sink, void* context);
// Makes the next `count` LocalAlloc calls fail and answer null (0 turns
// failures off).
QZPXV_API void QZFailNextLocalAllocs(int count);

// Number of GDI objects (palettes, bitmaps, DCs, brushes, fonts, enhanced
// metafiles) alive now; stock
// objects are not counted.
QZPXV_API long QZGetLiveGdiObjectCount();
// Makes the next `count` GDI object creations, GetDC(NULL) included, fail
// and answer null (0 turns failures off).
QZPXV_API void QZFailNextGdiObjects(int count);
// Lets the next `skip` GDI object creations succeed and makes the one after
// them fail, so that a test can walk every failure path of an operation in
// turn; -1 turns it off. Independent of QZFailNextGdiObjects.
QZPXV_API void QZFailGdiObjectAfter(int skip);

#endif
