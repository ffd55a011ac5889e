// UTF-16 paths on a host whose file names are UTF-8 bytes.
#ifndef PXV_IO_QZPATH_H
#define PXV_IO_QZPATH_H

#include <string>

#include "QZWin32.h"

// Converts a NUL-terminated UTF-16 path. False for a null path or one with
// an unpaired surrogate: guessing a replacement could name another file.
bool QZPathToUtf8(const WCHAR* path, std::string& out);

// Opens a UTF-16 path with the host's open(2) flags (close-on-exec added).
// Answers the descriptor or -1. A folder is refused for reading, as Windows
// refuses to open one as a file.
int QZOpenPath(const WCHAR* path, int flags, unsigned mode);

#endif
