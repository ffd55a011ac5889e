// A colour as three bytes, red, green, blue: the form in which option
// objects and the colour utilities pass colours by value.
#ifndef QZPIXORVANE_QZRGB_H
#define QZPIXORVANE_QZRGB_H

#include "QZWin32.h"

#ifndef QZPIXORVANE_TAGQZRGB_DEFINED
#define QZPIXORVANE_TAGQZRGB_DEFINED
struct tagQZRGB {
  BYTE red;
  BYTE green;
  BYTE blue;
};
static_assert(sizeof(tagQZRGB) == 3, "tagQZRGB is three bytes");
#endif

#endif
