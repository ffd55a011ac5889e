// MNG and JNG reading through libmng. libmng reads the chunks, decompresses
// and composes the frames; the decoder hands it the stream, makes a 32-bit
// picture of the frame size that the MHDR (or JHDR, or IHDR) chunk states,
// and gives libmng its rows as the canvas, blue, green, red, alpha, so that
// libmng draws straight into the picture. Where the file is transparent the
// canvas holds white with the file's alpha; a bKGD chunk of the file replaces
// the white.
//
// What is shown is the first frame: the ticks never advance and every wait
// for the timer is granted, so libmng stops at its first timer break, with
// the frames of no delay before it composed together. A file that stops
// there loads whatever follows; one that ends or is damaged before it fails
// (the error is libmng's), and the picture is empty. Frame sizes of 0 are
// refused; sizes whose picture could not be made fail before libmng
// allocates anything for them, and libmng's own working memory is held to
// the largest picture block. A stream that holds one plain image costs
// little beyond the picture: libmng keeps no second copy for replaying, and
// the rows it stores while drawing go back to the system once drawn (of a
// JNG image, only where it is opaque and sequential).
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <unordered_map>

#include "QZCImageData.h"
#include "QZStreams.h"
#include "codecs/MNGCodec.h"
#include "codecs/MNGLibrary.h"
#include "codecs/common/CodecGuard.h"
#include "codecs/common/Signature.h"
#include "io/QZCMemoryReader.h"

using pxv::codec::GuardedLoad;
using pxv::codec::ReadSignature;

namespace {

// The first four bytes of the signatures (8 bytes each).
constexpr unsigned char kMngSignature[4] = {0x8A, 'M', 'N', 'G'};
constexpr unsigned char kJngSignature[4] = {0x8B, 'J', 'N', 'G'};

// The background under transparent parts: white, 16 bits a channel.
constexpr mng_uint16 kBackground = 0xFFFF;

unsigned Be16(const unsigned char* p) { return (unsigned{p[0]} << 8) | p[1]; }
uint32_t Be32(const unsigned char* p) {
  return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
}
bool IsChunk(const unsigned char* type, const char* name) { return std::memcmp(type, name, 4) == 0; }

int64_t Be32Signed(const unsigned char* p) { return static_cast<int32_t>(Be32(p)); }

// What the walk knows of an object: whether it has pixels, its size (unknown
// after a MAGN), and where the last paste into it was made.
struct MngObject {
  bool defined = false;
  bool sized = false;
  int64_t width = 0, height = 0;
  int64_t pasteX = 0, pasteY = 0;
};

bool InInt32(int64_t v) { return v >= INT32_MIN && v <= INT32_MAX; }

// One axis of a paste as libmng places it: the destination starts at the
// offset (from the target when `fromTarget`), clipped by the boundary (from
// the target when `boundaryFromTarget`). libmng clips the start against the
// boundary only, never against the destination's edge, so a start before 0
// writes before the destination's rows; a tiled source indented by its
// whole width or more is read past its end. `extent` is the source's width
// or height, or -1 if not known.
bool PasteAxisIsSafe(int64_t target, bool targetKnown, int64_t offset, bool fromTarget, int64_t boundary,
                     bool boundaryFromTarget, bool tiled, int64_t extent) {
  if ((fromTarget || boundaryFromTarget) && !targetKnown) return false;
  const int64_t start = fromTarget ? target + offset : offset;
  const int64_t clip = boundaryFromTarget ? target + boundary : boundary;
  if (!InInt32(start) || !InInt32(clip)) return false;  // libmng's sums wrap
  if (std::max(start, clip) < 0) return false;
  if (tiled && start < clip && (extent < 0 || clip - start >= extent)) return false;
  return true;
}

// Some MNG streams make libmng misbehave, so they are refused before libmng
// sees them:
// - a PAST whose source names no object with pixels: libmng stays on it
//   instead of moving on to the next one, and so never returns;
// - a PAST that reaches left of or above its destination, or a tiled one
//   indented by a whole source row or column or more: libmng writes before
//   the destination's rows or reads past the source's (see PasteAxisIsSafe).
// The chunks are walked as libmng meets them: DEFI chooses the object that
// the following images (IHDR, JHDR, BASI) define, CLON copies one (a
// renumbering moves it), DISC discards the objects it lists, or all of them,
// MAGN makes their sizes unknown here. Object 0 is never a source. After a
// LOOP the positions of relative pastes depend on the repetitions, so such a
// paste is refused when its placement depends on them.
bool HasPasteLibmngMishandles(const unsigned char* data, long size) {
  if (data == nullptr || size < 8 || data[0] != 0x8A) return false;  // only MNG streams have PAST
  std::unordered_map<unsigned, MngObject> objects;
  unsigned current = 0;
  bool looped = false;
  int64_t lastPasteX = 0, lastPasteY = 0;
  long at = 8;
  while (size - at >= 12) {
    const uint32_t length = Be32(data + at);
    const unsigned char* type = data + at + 4;
    if (length > static_cast<uint32_t>(size - at - 12)) break;  // libmng fails on a cut chunk
    const unsigned char* body = data + at + 8;
    if (IsChunk(type, "DEFI") && length >= 2) {
      current = Be16(body);
    } else if (IsChunk(type, "IHDR") || IsChunk(type, "JHDR") || IsChunk(type, "BASI")) {
      if (current != 0) {
        MngObject& o = objects[current];
        o = MngObject{};
        o.defined = true;
        if (length >= 8) {
          o.sized = true;
          o.width = Be32(body);
          o.height = Be32(body + 4);
        }
      }
    } else if (IsChunk(type, "CLON") && length >= 4) {
      const unsigned source = Be16(body), clone = Be16(body + 2);
      const auto from = objects.find(source);
      if (source != 0 && from != objects.end() && clone != source) {
        const MngObject copy = from->second;
        objects[clone] = copy;
        if (length >= 5 && body[4] == 2) objects.erase(source);
      }
    } else if (IsChunk(type, "DISC")) {
      if (length < 2) objects.clear();
      for (uint32_t i = 0; i + 2 <= length; i += 2) objects.erase(Be16(body + i));
    } else if (IsChunk(type, "MAGN")) {
      // An empty MAGN applies to every object.
      const unsigned first = length >= 2 ? Be16(body) : 0;
      const unsigned last = length >= 4 ? Be16(body + 2) : length >= 2 ? first : 65535;
      for (auto& [id, o] : objects) {
        if (id >= first && id <= last) o.sized = false;
      }
    } else if (IsChunk(type, "LOOP")) {
      looped = true;
    } else if (IsChunk(type, "PAST")) {
      constexpr uint32_t kHead = 11, kSource = 30;
      if (length < kHead) return true;
      MngObject& destination = objects[Be16(body)];
      const unsigned targetType = body[2];
      int64_t x = Be32Signed(body + 3), y = Be32Signed(body + 7);
      if (targetType == 1) {
        x += destination.pasteX;
        y += destination.pasteY;
      } else if (targetType == 2) {
        x += lastPasteX;
        y += lastPasteY;
      }
      const bool targetKnown = (targetType == 0 || !looped) && InInt32(x) && InInt32(y);
      for (uint32_t i = kHead; i + kSource <= length; i += kSource) {
        const unsigned char* s = body + i;
        const unsigned source = Be16(s);
        const auto found = objects.find(source);
        if (source == 0 || found == objects.end() || !found->second.defined) return true;
        const MngObject& from = found->second;
        const bool tiled = s[3] == 8;
        const bool offsetFromTarget = s[4] == 1, boundaryFromTarget = s[13] == 1;
        if (!PasteAxisIsSafe(x, targetKnown, Be32Signed(s + 5), offsetFromTarget, Be32Signed(s + 14),
                             boundaryFromTarget, tiled, from.sized ? from.width : -1) ||
            !PasteAxisIsSafe(y, targetKnown, Be32Signed(s + 9), offsetFromTarget, Be32Signed(s + 22),
                             boundaryFromTarget, tiled, from.sized ? from.height : -1)) {
          return true;
        }
      }
      destination.pasteX = lastPasteX = x;
      destination.pasteY = lastPasteY = y;
    } else if (IsChunk(type, "MEND")) {
      break;
    }
    at += 12 + static_cast<long>(length);
  }
  return false;
}

// What a walk over the chunks tells of a stream of one image.
struct Layout {
  // The stream is one plain image: MHDR, at most a DEFI that puts object 0
  // at the origin unclipped, IHDR of an image that is not interlaced, only
  // the chunks of a still PNG image up to IEND, then MEND.
  bool plainImage = false;
  // The stream is a JNG of one image: JHDR, only the chunks of a still JNG
  // image, IEND.
  bool plainJng = false;
  // ... and one whose rows libmng never reads again once they are drawn:
  // 8-bit grey or colour, sequential, without alpha.
  bool jngRowsGoBack = false;
  uint32_t width = 0, height = 0;
  unsigned bitDepth = 0, colourType = 0;
};

// The chunks a still PNG image may hold between IHDR and IEND.
bool IsStillImageChunk(const unsigned char* type) {
  static const char* const kNames[] = {"PLTE", "tRNS", "IDAT", "gAMA", "cHRM", "sRGB", "iCCP", "bKGD",
                                       "pHYs", "sBIT", "sPLT", "hIST", "tIME", "tEXt", "zTXt", "iTXt"};
  for (const char* name : kNames)
    if (IsChunk(type, name)) return true;
  return false;
}

// The chunks a still JNG image may hold between JHDR and IEND.
bool IsStillJngChunk(const unsigned char* type) {
  static const char* const kNames[] = {"JDAT", "JDAA", "JSEP", "IDAT", "gAMA", "cHRM", "sRGB",
                                       "iCCP", "bKGD", "pHYs", "tIME", "tEXt", "zTXt", "iTXt"};
  for (const char* name : kNames)
    if (IsChunk(type, name)) return true;
  return false;
}

// Whether a JNG stream holds one plain image, and what of it: JHDR, then
// only the chunks of a still JNG image up to IEND.
bool IsPlainJng(const unsigned char* data, long size, Layout& layout) {
  long at = 8;
  bool first = true;
  bool alpha = false, sequential = false;
  while (size - at >= 12) {
    const uint32_t length = Be32(data + at);
    const unsigned char* type = data + at + 4;
    if (length > static_cast<uint32_t>(size - at - 12)) return false;
    const unsigned char* body = data + at + 8;
    if (first) {
      if (!IsChunk(type, "JHDR") || length != 16) return false;
      layout.width = Be32(body);
      layout.height = Be32(body + 4);
      layout.colourType = body[8];
      layout.bitDepth = body[9];
      sequential = body[11] == 0;
      alpha = body[12] != 0;
      first = false;
    } else if (IsChunk(type, "IEND")) {
      // Each row of an opaque JPEG image read in one pass is stored whole
      // and drawn at once from what was stored.
      layout.jngRowsGoBack =
          !alpha && sequential && layout.bitDepth == 8 && (layout.colourType == 8 || layout.colourType == 10);
      return true;
    } else if (!IsStillJngChunk(type)) {
      return false;
    } else if (IsChunk(type, "IDAT") || IsChunk(type, "JDAA")) {
      alpha = true;
    }
    at += 12 + static_cast<long>(length);
  }
  return false;
}

// Follows a plain image chunk by chunk: where it stands after MHDR, DEFI,
// IHDR, the image's own chunks, IEND and MEND.
class PlainImageWalk {
 public:
  void Chunk(const unsigned char* type, const unsigned char* body, uint32_t length, Layout& layout) {
    if (m_stage == kBroken) return;
    switch (m_stage) {
      case kStart: m_stage = IsChunk(type, "MHDR") && length == 28 ? kAfterMhdr : kBroken; break;
      case kAfterMhdr:
        if (IsChunk(type, "DEFI")) {
          m_stage = ShowsObjectZeroAtOrigin(body, length) ? kAfterDefi : kBroken;
          break;
        }
        [[fallthrough]];
      case kAfterDefi:
        if (IsChunk(type, "IHDR") && length == 13 && body[12] == 0) {
          layout.width = Be32(body);
          layout.height = Be32(body + 4);
          layout.bitDepth = body[8];
          layout.colourType = body[9];
          m_stage = kInImage;
        } else {
          m_stage = kBroken;
        }
        break;
      case kInImage:
        if (IsChunk(type, "IEND")) m_stage = kAfterIend;
        else if (!IsStillImageChunk(type)) m_stage = kBroken;
        break;
      case kAfterIend: m_stage = IsChunk(type, "MEND") ? kDone : kBroken; break;
      default: break;
    }
  }
  bool Done() const { return m_stage == kDone; }
  bool Settled() const { return m_stage == kDone || m_stage == kBroken; }

 private:
  // DEFI: object 0, and where it has them, a location of 0, 0 and no
  // clipping.
  static bool ShowsObjectZeroAtOrigin(const unsigned char* body, uint32_t length) {
    if (length < 2 || Be16(body) != 0) return false;
    if (length == 2 || length == 3 || length == 4) return true;
    return length == 12 && Be32(body + 4) == 0 && Be32(body + 8) == 0;
  }
  enum Stage { kStart, kAfterMhdr, kAfterDefi, kInImage, kAfterIend, kDone, kBroken };
  Stage m_stage = kStart;
};

// The layout of a stream, chunk by chunk as libmng meets them.
Layout DescribeStream(const unsigned char* data, long size) {
  Layout layout;
  if (data == nullptr || size < 8) return layout;
  if (data[0] == 0x8B) {
    layout.plainJng = IsPlainJng(data, size, layout);
    return layout;
  }
  if (data[0] != 0x8A) return layout;
  PlainImageWalk plain;
  long at = 8;
  while (size - at >= 12 && !plain.Settled()) {
    const uint32_t length = Be32(data + at);
    if (length > static_cast<uint32_t>(size - at - 12)) break;  // libmng fails on a cut chunk
    plain.Chunk(data + at + 4, data + at + 8, length, layout);
    at += 12 + static_cast<long>(length);
  }
  layout.plainImage = plain.Done();
  return layout;
}

}  // namespace

void QZCDecoderMNG::Decode(QZCIStream& stream, QZCImageData& image, QZIProgressNotification* progress) {
  Layout layout;
  {
    QZCMemoryReader reader;
    if (!reader.Load(&stream)) pxv::codec::Fail(QZERR_INPUT_BUFFER);
    if (HasPasteLibmngMishandles(reader.GetBuffer(), reader.GetSize())) pxv::codec::Fail(QZERR_FORMAT);
    layout = DescribeStream(reader.GetBuffer(), reader.GetSize());
    if (stream.Seek(0, QZSEEK_BEGIN) == -1) pxv::codec::Fail(QZERR_SEEK);
  }
  MngUserData record{nullptr, &stream, progress, &image};
  pxv::mng::Session session(record);
  mng_handle handle = session.Initialize();
  // libmng keeps no chunks: the decoder only displays.
  session.Check(mng_set_storechunks(handle, MNG_FALSE));
  // Nothing of a single still image is replayed: without the playback cache
  // libmng does not copy the image again at its end. The rows it keeps of a
  // PNG image go back to the system as they are drawn, and so do those of an
  // opaque sequential JNG image (drawn from that copy as soon as stored). A
  // JNG image with alpha is drawn once its JPEG and its alpha rows are both
  // in, and a progressive one scan after scan: their rows stay.
  if (layout.plainImage || layout.plainJng) session.Check(mng_set_cacheplayback(handle, MNG_FALSE));
  if (layout.plainImage)
    session.ExpectPlainImage(pxv::mng::ObjectRowBytes(layout.bitDepth, layout.colourType, layout.width),
                             layout.height);
  if (layout.plainJng && layout.jngRowsGoBack)
    session.ExpectPlainImage(static_cast<size_t>(layout.width) * (layout.colourType == 10 ? 3 : 1), layout.height);
  // Without this libmng paints a large image in stages and breaks at the
  // first stage as it breaks at a frame's end, so only the first rows of the
  // picture would stand when the display returns.
  session.Check(mng_set_doprogressive(handle, MNG_FALSE));
  session.Check(mng_set_bgcolor(handle, kBackground, kBackground, kBackground));
  session.Check(mng_set_usebkgd(handle, MNG_TRUE));
  session.Check(mng_setcb_errorproc(handle, MngErrorProc));
  session.Check(mng_setcb_openstream(handle, MngOpenStreamTrue));
  session.Check(mng_setcb_closestream(handle, MngCloseStreamTrue));
  session.Check(mng_setcb_readdata(handle, MngReadData));
  session.Check(mng_setcb_processheader(handle, MngProcessHeader));
  session.Check(mng_setcb_getcanvasline(handle, MngGetCanvasLine));
  session.Check(mng_setcb_refresh(handle, MngRefreshTrue));
  session.Check(mng_setcb_gettickcount(handle, MngGetTickCount));
  session.Check(mng_setcb_settimer(handle, MngSetTimerTrue));
  session.CheckDisplay(mng_readdisplay(handle));
  // A stream that libmng finished without a frame header made no picture.
  if (!record.created) pxv::codec::Fail(QZERR_FORMAT);
}

QZCDecoderMNG::~QZCDecoderMNG() {}
const char* QZCDecoderMNG::GetName() { return pxv::mng::kName; }
const char* QZCDecoderMNG::GetDescription() { return pxv::mng::kDescription; }
const char* QZCDecoderMNG::GetExtension() { return pxv::mng::kExtension; }

LONG QZCDecoderMNG::GetFileType(QZCIStream* stream) {
  unsigned char head[4];
  if (ReadSignature(stream, head, 4) != 4) return -1;
  return std::memcmp(head, kMngSignature, 4) == 0 || std::memcmp(head, kJngSignature, 4) == 0 ? QZFT_MNG : -1;
}

bool QZCDecoderMNG::Load(QZCIStream* stream, QZCImageData* image, QZIProgressNotification* progress,
                         QZCDecoderOptions* options) {
  (void)options;  // the decoder has no options
  return GuardedLoad(stream, image, [&] { Decode(*stream, *image, progress); });
}
