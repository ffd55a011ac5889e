/*
 * Passes row progress to the notification and hands back its verdict.
 */
#include "codecs/PNGLibrary.h"

#include "io/QZProgress.h"

bool PngReportRow(QZIProgressNotification* progress, png_uint_32 row, png_uint_32 height) {
  int percent;
  // No listener, or no percentage to report, means carry on.
  if (progress == nullptr || !QZRowProgressValue(static_cast<long>(row), static_cast<long>(height), percent))
    return true;
  try {
    return progress->OnProgress(percent);
  } catch (...) {
    return false;
  }
}
