// Enhanced metafiles of the in-memory GDI: the object a HENHMETAFILE names,
// and the player that draws its records into a DC's surface.
#ifndef PXV_PLATFORM_METAFILE_H
#define PXV_PLATFORM_METAFILE_H

#include <cstdint>
#include <vector>

#include "platform/DcObjects.h"

namespace pxv::gdi {

struct EnhMetaFile final : Object {
  static constexpr Kind kKind = Kind::EnhMetaFile;
  EnhMetaFile() : Object(kKind) {}

  // The enhanced metafile's bytes, or for a converted Windows metafile the
  // plain metafile's (its records are played as they stand).
  std::vector<uint8_t> bytes;
  bool windows = false;
  // A converted Windows metafile given a picture size: its window fills
  // the frame. Without one, it is drawn on the whole reference device and
  // the frame is what its records cover.
  bool sized = false;
  // The header record, padded with zeros, and how much of it the file gave
  // (all of it for a converted Windows metafile, whose header is made here).
  ENHMETAHEADER header = {};
  UINT headerBytes = 0;
  // The palette of the end record.
  std::vector<PALETTEENTRY> palette;
};

// Plays `metafile` onto `target`, the surface of `dc`, its frame stretched
// onto `rect`. The DC's own state is not changed. False when the records
// end in a malformed one (what came before it is drawn).
bool PlayMetafile(Lock& gdi, Dc& dc, Surface& target, const EnhMetaFile& metafile, const RECT& rect);

// The reference-device pixels a Windows metafile's records cover when its
// window fills the whole device (right and bottom included); false when
// they cover none.
bool MeasureWindowsMetafile(Lock& gdi, const EnhMetaFile& metafile, RECT& bounds);

}  // namespace pxv::gdi

#endif
