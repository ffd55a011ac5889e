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
// the largest picture block.
#include <cstring>

#include "QZCImageData.h"
#include "QZStreams.h"
#include "codecs/MNGCodec.h"
#include "codecs/MNGLibrary.h"
#include "codecs/common/CodecGuard.h"
#include "codecs/common/Signature.h"

using pxv::codec::GuardedLoad;
using pxv::codec::ReadSignature;

namespace {

// The first four bytes of the signatures (8 bytes each).
constexpr unsigned char kMngSignature[4] = {0x8A, 'M', 'N', 'G'};
constexpr unsigned char kJngSignature[4] = {0x8B, 'J', 'N', 'G'};

// The background under transparent parts: white, 16 bits a channel.
constexpr mng_uint16 kBackground = 0xFFFF;

}  // namespace

void QZCDecoderMNG::Decode(QZCIStream& stream, QZCImageData& image, QZIProgressNotification* progress) {
  MngUserData record{nullptr, &stream, progress, &image};
  pxv::mng::Session session(record);
  mng_handle handle = session.Initialize();
  // libmng keeps no chunks: the decoder only displays.
  session.Check(mng_set_storechunks(handle, MNG_FALSE));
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
