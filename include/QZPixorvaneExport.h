// Symbol export for the shared library.
#ifndef QZPIXORVANE_EXPORT_H
#define QZPIXORVANE_EXPORT_H

#if defined(_WIN32)
#  if defined(QZPXV_BUILDING)
#    define QZPXV_API __declspec(dllexport)
#  else
#    define QZPXV_API __declspec(dllimport)
#  endif
#else
#  define QZPXV_API __attribute__((visibility("default")))
#endif

#endif
