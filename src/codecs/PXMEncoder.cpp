// PBM, PGM and PPM encoder: raw (the default) or plain samples, maximum
// value 255, the built-in comment in every header.
//
// PPM takes each pixel's colour, PGM its grey value ((green x 0.587 +
// blue x 0.114) + red x 0.299, truncated), PBM its 1-bit index, index 0 as a
// black sample. A picture of another depth is saved as PBM through the 1-bit
// reduction of a copy; the caller's picture never changes. The plain form
// holds every value followed by one space, all on the line after the header.
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "base/Sizes.h"
#include "codecs/PXMCodec.h"
#include "codecs/common/CodecGuard.h"
#include "image/Rows.h"
#include "io/QZProductInfo.h"
#include "io/QZProgress.h"

using pxv::codec::Fail;

namespace {

void Write(QZCOStream& stream, const void* data, size_t count) {
  if (count == 0) return;
  if (count > static_cast<size_t>(QZSizes::kMaxBlock)) Fail(QZERR_SAVE);
  const long n = static_cast<long>(count);
  if (stream.Write(data, n) != n) Fail(QZERR_SAVE);
}

// The grey value PGM files receive, in double precision and in this order.
unsigned char Grey(unsigned red, unsigned green, unsigned blue) {
  const double grey = (green * 0.587 + blue * 0.114) + red * 0.299;
  return static_cast<unsigned char>(static_cast<int>(grey));
}

void AppendNumber(std::string& out, unsigned value) {
  char text[16];
  const int n = std::snprintf(text, sizeof text, "%u ", value);
  out.append(text, static_cast<size_t>(n));
}

const char* Magic(int32_t mode, bool raw) {
  switch (mode) {
    case QZPXM_PPM: return raw ? "P6" : "P3";
    case QZPXM_PGM: return raw ? "P5" : "P2";
    default: return raw ? "P4" : "P1";
  }
}

const char* const kNames[3] = {"PPM", "PGM", "PBM"};
const char* const kDescriptions[3] = {"Portable Pixelmap", "Portable Greymap", "Portable Bitmap"};
const char* const kExtensions[3] = {"ppm", "pgm", "pbm"};
int Slot(int32_t mode) { return mode >= 0 && mode <= 2 ? mode : 0; }

}  // namespace

QZCEncoderPXM::QZCEncoderPXM(int32_t mode) : m_mode(mode) {}
QZCEncoderPXM::~QZCEncoderPXM() {}
const char* QZCEncoderPXM::GetName() { return kNames[Slot(m_mode)]; }
const char* QZCEncoderPXM::GetDescription() { return kDescriptions[Slot(m_mode)]; }
const char* QZCEncoderPXM::GetExtension() { return kExtensions[Slot(m_mode)]; }

QZCEncoderPPM::QZCEncoderPPM() : QZCEncoderPXM(QZPXM_PPM) {}
QZCEncoderPGM::QZCEncoderPGM() : QZCEncoderPXM(QZPXM_PGM) {}
QZCEncoderPBM::QZCEncoderPBM() : QZCEncoderPXM(QZPXM_PBM) {}

const char* QZCEncoderPXM::BuiltinComment() {
  static const std::string comment = [] {
    const QZProductInfo& info = QZGetProductInfo();
    return std::string("# This file was created with ") + info.productName + ".\n# " + info.mailAddress +
           "\n# " + info.webAddress;
  }();
  return comment.c_str();
}

bool QZCEncoderPXM::WantsRaw(QZCEncoderOptions* options) {
  int binary = 1;
  if (options != nullptr) {
    options->GetOption(QZOPT_ENC_PXM_BINARY, binary);
    // Asked for as the format's options define it; the header carries the
    // built-in comment whatever it holds.
    const char* comment = nullptr;
    options->GetOption(QZOPT_ENC_PXM_COMMENT, comment);
  }
  return binary == 1;
}

bool QZCEncoderPXM::Save(QZCOStream* stream, QZCImageData* image, QZIProgressNotification* progress,
                         QZCEncoderOptions* options) {
  if (stream == nullptr || image == nullptr) return false;
  return pxv::codec::GuardedSave([&] { Encode(*stream, *image, progress, m_mode, WantsRaw(options)); });
}

void QZCEncoderPXM::Encode(QZCOStream& stream, QZCImageData& image, QZIProgressNotification* progress,
                           int32_t mode, bool raw) {
  if (!image.IsLoaded()) Fail(QZERR_FORMAT);
  if (mode != QZPXM_PPM && mode != QZPXM_PGM && mode != QZPXM_PBM) Fail(QZERR_BAD_FORM);

  // PBM writes 1-bit indices: other depths go through the reduction of a
  // copy, and a reduction that fails fails the save rather than writing
  // pixels of another depth as bits.
  QZCImageData reduced;
  QZCImageData* picture = &image;
  if (mode == QZPXM_PBM && image.GetBitsPerPixel() != 1) {
    reduced = image;
    if (!reduced.IsLoaded()) Fail(QZERR_NO_MEMORY);
    if (!reduced.Quantize(1)) Fail(QZERR_DEPTH);
    picture = &reduced;
  }
  if (mode != QZPXM_PBM && !pxv::rows::IsReadableDepth(picture->GetBitsPerPixel())) Fail(QZERR_DEPTH);

  const long width = picture->GetWidth();
  const long height = picture->GetHeight();
  char header[64];
  std::string text = std::string(Magic(mode, raw)) + "\n" + BuiltinComment() + "\n";
  std::snprintf(header, sizeof header, mode == QZPXM_PBM ? "%ld %ld\n" : "%ld %ld\n255\n", width, height);
  text += header;
  Write(stream, text.data(), text.size());

  std::vector<unsigned char> out;
  std::vector<uint8_t> bgra;
  std::string plain;
  // PPM and PGM take each pixel's colour, as GetColorFromPixel gives it.
  std::optional<pxv::rows::RowReader> colours;
  if (mode != QZPXM_PBM) {
    colours.emplace(*picture);
    bgra.resize(static_cast<size_t>(width) * 4);
  }

  for (long y = 0; y < height; ++y) {
    plain.clear();
    out.clear();
    if (mode == QZPXM_PBM) {
      const unsigned char* row = picture->GetBits(0, static_cast<int>(y));
      if (row == nullptr) Fail(QZERR_NO_ROW);
      if (raw) {
        // Index 0 is written as 1, black.
        const long bytes = (width + 7) / 8;
        out.resize(static_cast<size_t>(bytes));
        for (long i = 0; i < bytes; ++i) out[static_cast<size_t>(i)] = static_cast<unsigned char>(~row[i]);
      } else {
        for (long x = 0; x < width; ++x) {
          const unsigned bit = (row[x >> 3] >> (7 - (x & 7))) & 1u;
          plain += bit == 0 ? "1 " : "0 ";
        }
      }
    } else {
      colours->Read(y, bgra.data());
      const uint8_t* p = bgra.data();
      if (raw) out.resize(static_cast<size_t>(width) * (mode == QZPXM_PPM ? 3 : 1));
      unsigned char* o = out.data();
      for (long x = 0; x < width; ++x, p += 4) {
        const unsigned blue = p[0], green = p[1], red = p[2];
        if (mode == QZPXM_PPM) {
          if (raw) {
            *o++ = static_cast<unsigned char>(red);
            *o++ = static_cast<unsigned char>(green);
            *o++ = static_cast<unsigned char>(blue);
          } else {
            AppendNumber(plain, red);
            AppendNumber(plain, green);
            AppendNumber(plain, blue);
          }
        } else {
          const unsigned char grey = Grey(red, green, blue);
          if (raw) {
            *o++ = grey;
          } else {
            AppendNumber(plain, grey);
          }
        }
      }
    }
    if (raw) {
      Write(stream, out.data(), out.size());
    } else {
      Write(stream, plain.data(), plain.size());
    }
    QZReportRowProgress(progress, y, height);
  }
}
