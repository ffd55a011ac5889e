// The metafile calls: enhanced metafiles made from bytes (or converted from
// Windows metafiles), their header and palette, playing and deleting them.
#include "platform/Metafile.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "platform/MetafileRecords.h"
#include "platform/Screen.h"

namespace pxv::gdi {
namespace {

using mf::Record;

// Finds the palette of the end record while checking the walk.
class PaletteFinder final : public mf::RecordVisitor {
 public:
  explicit PaletteFinder(std::vector<PALETTEENTRY>& out) : m_out(out) {}
  bool Visit(const Record& r) override {
    if (r.Type() != EMR_EOF) return true;
    const uint32_t count = r.U32(8);
    const uint32_t offset = r.U32(12);
    if (count > 0 && r.HasArray(offset, count, sizeof(PALETTEENTRY))) {
      m_out.resize(count);
      std::memcpy(m_out.data(), r.Data() + offset, size_t{count} * sizeof(PALETTEENTRY));
    }
    return false;
  }

 private:
  std::vector<PALETTEENTRY>& m_out;
};

HENHMETAFILE Register(std::unique_ptr<EnhMetaFile> metafile) {
  Lock gdi;
  return static_cast<HENHMETAFILE>(gdi.Add(std::move(metafile)));
}

}  // namespace
}  // namespace pxv::gdi

using pxv::gdi::EnhMetaFile;
using pxv::gdi::Lock;

extern "C" {

HENHMETAFILE WINAPI SetEnhMetaFileBits(UINT size, const BYTE* bits) {
  try {
    if (bits == nullptr || !pxv::gdi::mf::IsEmfHeader(bits, size)) return nullptr;
    std::unique_ptr<EnhMetaFile> metafile(new (std::nothrow) EnhMetaFile);
    if (metafile == nullptr) return nullptr;
    metafile->bytes.assign(bits, bits + size);
    DWORD headerSize;
    std::memcpy(&headerSize, bits + 4, sizeof headerSize);
    metafile->headerBytes = std::min<UINT>(headerSize, sizeof(ENHMETAHEADER));
    std::memcpy(&metafile->header, bits, metafile->headerBytes);
    pxv::gdi::PaletteFinder finder(metafile->palette);
    pxv::gdi::mf::WalkEmf(metafile->bytes.data(), metafile->bytes.size(), finder);
    return pxv::gdi::Register(std::move(metafile));
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

HENHMETAFILE WINAPI SetWinMetaFileBits(UINT size, const BYTE* bits, HDC refDc, const METAFILEPICT* picture) {
  try {
    pxv::gdi::mf::WmfHeader wmf;
    if (bits == nullptr || !pxv::gdi::mf::ParseWmfHeader(bits, size, wmf)) return nullptr;
    if (refDc != nullptr) {
      Lock gdi;
      if (pxv::gdi::FindDc(gdi, refDc) == nullptr) return nullptr;
    }
    std::unique_ptr<EnhMetaFile> metafile(new (std::nothrow) EnhMetaFile);
    if (metafile == nullptr) return nullptr;
    metafile->bytes.assign(bits, bits + size);
    metafile->windows = true;
    // Every DC of this layer has the screen's resolution, so the reference
    // device is the screen. Without a picture size the metafile fills it.
    using pxv::gdi::Screen;
    ENHMETAHEADER& h = metafile->header;
    h.iType = EMR_HEADER;
    h.nSize = sizeof(ENHMETAHEADER);
    h.rclBounds = RECT{0, 0, Screen::kWidth - 1, Screen::kHeight - 1};
    h.rclFrame = RECT{0, 0, Screen::kWidthMm * 100, Screen::kHeightMm * 100};
    h.szlDevice = SIZE{Screen::kWidth, Screen::kHeight};
    h.szlMillimeters = SIZE{Screen::kWidthMm, Screen::kHeightMm};
    if (picture != nullptr && picture->xExt > 0 && picture->yExt > 0) {
      h.rclFrame = RECT{0, 0, picture->xExt, picture->yExt};
      metafile->sized = true;
    } else {
      // As GDI converts it: the window fills the device, and the picture
      // is the part of the device the records cover, in hundredths of a
      // millimetre.
      RECT covered;
      Lock gdi;
      if (pxv::gdi::MeasureWindowsMetafile(gdi, *metafile, covered)) {
        h.rclBounds = covered;
        auto mm = [](LONG px, int mmSize, int pixels) {
          return static_cast<LONG>(std::clamp<int64_t>(int64_t{px} * mmSize * 100 / pixels, INT32_MIN, INT32_MAX));
        };
        h.rclFrame = RECT{mm(covered.left, Screen::kWidthMm, Screen::kWidth), mm(covered.top, Screen::kHeightMm, Screen::kHeight),
                          mm(covered.right, Screen::kWidthMm, Screen::kWidth),
                          mm(covered.bottom, Screen::kHeightMm, Screen::kHeight)};
      }
    }
    h.dSignature = ENHMETA_SIGNATURE;
    h.nVersion = 0x10000;
    h.nBytes = size;
    h.nHandles = static_cast<WORD>(std::min<unsigned>(0xFFFFu, wmf.objects + 1u));
    h.szlMicrometers = SIZE{Screen::kWidthMm * 1000, Screen::kHeightMm * 1000};
    metafile->headerBytes = sizeof(ENHMETAHEADER);
    return pxv::gdi::Register(std::move(metafile));
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

UINT WINAPI GetEnhMetaFileHeader(HENHMETAFILE handle, UINT size, LPENHMETAHEADER header) {
  Lock gdi;
  const EnhMetaFile* metafile = gdi.Find<EnhMetaFile>(handle);
  if (metafile == nullptr) return 0;
  if (header == nullptr) return metafile->headerBytes;
  const UINT bytes = std::min(size, metafile->headerBytes);
  std::memcpy(header, &metafile->header, bytes);
  return bytes;
}

UINT WINAPI GetEnhMetaFilePaletteEntries(HENHMETAFILE handle, UINT count, LPPALETTEENTRY entries) {
  Lock gdi;
  const EnhMetaFile* metafile = gdi.Find<EnhMetaFile>(handle);
  if (metafile == nullptr) return GDI_ERROR;
  const UINT have = static_cast<UINT>(metafile->palette.size());
  if (entries == nullptr) return have;
  const UINT copied = std::min(count, have);
  if (copied > 0) std::memcpy(entries, metafile->palette.data(), copied * sizeof(PALETTEENTRY));
  return copied;
}

BOOL WINAPI PlayEnhMetaFile(HDC dc, HENHMETAFILE handle, const RECT* rect) {
  try {
    if (rect == nullptr) return FALSE;
    Lock gdi;
    pxv::gdi::Dc* target = pxv::gdi::FindDc(gdi, dc);
    const EnhMetaFile* metafile = gdi.Find<EnhMetaFile>(handle);
    if (target == nullptr || metafile == nullptr) return FALSE;
    pxv::gdi::Surface* surface = pxv::gdi::DrawingSurface(gdi, *target);
    if (surface == nullptr) return FALSE;
    return pxv::gdi::PlayMetafile(gdi, *target, *surface, *metafile, *rect) ? TRUE : FALSE;
  } catch (const std::bad_alloc&) {
    return FALSE;
  }
}

BOOL WINAPI DeleteEnhMetaFile(HENHMETAFILE handle) {
  Lock gdi;
  if (gdi.Find<EnhMetaFile>(handle) == nullptr) return FALSE;
  return gdi.Remove(handle) ? TRUE : FALSE;
}

}  // extern "C"
