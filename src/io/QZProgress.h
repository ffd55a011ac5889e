// How codecs report progress and honour cancellation. Every helper does
// nothing without a notification, and raises QZERR_CANCELLED (with an empty
// text) when the notification answers false, so that the codec's handler
// releases what it holds and fails like for any other error.
#ifndef PXV_IO_QZPROGRESS_H
#define PXV_IO_QZPROGRESS_H

#include "QZICodec.h"

// Reports a fixed value (codecs whose work is not row by row).
void QZReportProgress(QZIProgressNotification* progress, int percent);

// After the row n (0 for the first row handled) of total rows:
// trunc((100.0 / total) * n) + 1, so 1 first and at most 100 last.
void QZReportRowProgress(QZIProgressNotification* progress, long n, long total);

// For codecs that go through the rows from the bottom upward:
// 100 - trunc((100.0 / total) * y), y being the row in hand counting down
// from total - 1 (or the rows not yet finished, this one included).
void QZReportRowProgressFromBottom(QZIProgressNotification* progress, long y, long total);

// The values themselves. A total of 0 or less has no rows to report and
// answers false; so does a value that does not fit an int.
bool QZRowProgressValue(long n, long total, int& percent);
bool QZRowProgressValueFromBottom(long y, long total, int& percent);

#endif
