// One include for the whole public interface.
#ifndef QZPIXORVANE_H
#define QZPIXORVANE_H

#include "QZPixorvaneExport.h"
#include "QZWin32.h"
#include "QZCImageData.h"
#include "QZCColor.h"
#include "QZCHistogram.h"
#include "QZIColorSpace.h"
#include "QZRGB.h"
#include "QZStreams.h"
#include "QZICodec.h"
#include "QZOptions.h"
#include "QZCImageObject.h"

#endif
