// What the MNG decoder and encoder share to drive libmng: the record behind
// libmng's user data, the callbacks through which libmng reaches our streams,
// the picture and the progress notification, and the session that owns one
// libmng handle.
//
// Nothing raises through libmng's frames. A callback that must fail records
// the failure in the record (the first one wins) and answers FALSE or, where
// libmng takes a pointer, hands out something it may write to; libmng then
// stops with an error of its own. The wrapper checks the result of every
// libmng call and raises in our own frame, with the recorded failure when
// there is one, else with libmng's code and text.
//
// libmng's error codes are its own numbers and may coincide with ours
// (its out-of-memory code is 1, the value of QZERR_CANCELLED).
#ifndef PXV_CODECS_MNGLIBRARY_H
#define PXV_CODECS_MNGLIBRARY_H

// libmng.h includes jpeglib.h, which needs FILE; the write and chunk
// functions are declared only with MNG_USE_SO.
#include <cstdio>
#ifndef MNG_USE_SO
#define MNG_USE_SO
#endif
#include <libmng.h>

#include <cstddef>
#include <cstdint>

#include "QZCImageData.h"
#include "QZICodec.h"
#include "QZStreams.h"

namespace pxv::mng {

// What both codecs answer for their name, description and extension.
constexpr char kName[] = "MNG";
constexpr char kDescription[] = "Multiple Network Graphics";
constexpr char kExtension[] = "mng";

// A libmng block carries this in front of it, so that the session can free
// what libmng itself leaves behind (its row buffer after a JNG is displayed,
// for one) and hold libmng's working memory to a picture's limit.
struct BlockHeader {
  BlockHeader* previous;
  BlockHeader* next;
  struct BlockList* owner;
  size_t length;
  // Mapped from the system on its own pages (the rows of a plain image)
  // rather than taken from the heap.
  size_t mapped;
  size_t spare;
};

// The live blocks of one libmng handle.
struct BlockList {
  BlockHeader* first = nullptr;
  uint64_t liveBytes = 0;
  // The length of the block that will hold the rows of a plain image (0
  // when there is none), the block once libmng has it, the bytes of one of
  // its rows, how far its pages are given back, and the canvas line last
  // asked for.
  size_t rowsLength = 0;
  unsigned char* rows = nullptr;
  size_t rowBytes = 0;
  size_t released = 0;
  uint32_t lastLine = 0;
};

// The most libmng may hold at once for one handle: the largest picture
// block, unless a test lowers it to reach libmng's out-of-memory path.
// Answers the limit it replaces.
uint64_t SetWorkingMemoryLimit(uint64_t bytes);

// The bytes of one row of the image object libmng keeps for an image of
// this PNG bit depth, colour type and width, or 0 for a combination it
// does not keep that way.
size_t ObjectRowBytes(unsigned bitDepth, unsigned colourType, uint32_t width);

// The canvas asks for `line` of the plain image being shown: the rows of
// libmng's copy above it are drawn and never read again, so their pages go
// back to the system (they read as zero should libmng look again).
void ReleaseRowsAbove(uint32_t line);

}  // namespace pxv::mng

// The record handed to mng_initialize as libmng's user data and read back by
// every callback; one lives on the stack of each Load or Save.
struct MngUserData {
  QZCOStream* output;                 // the encoder's stream, null in the decoder
  QZCIStream* input;                  // the decoder's stream, null in the encoder
  QZIProgressNotification* progress;  // may be null
  QZCImageData* image;                // read into or written
  // The first failure of a callback or of libmng, raised by the wrapper.
  bool failed = false;
  LONG code = 0;
  char text[256] = {0};
  // Whether the header callback has made the picture.
  bool created = false;
};

// libmng's allocator: zeroed blocks, tracked by the session in hand on this
// thread; null when the block would take libmng's working memory past the
// largest picture block.
mng_ptr MNG_DECL MngMemAlloc(mng_size_t length);
void MNG_DECL MngMemFree(mng_ptr pointer, mng_size_t length);

// Records a failure of our own unless one is already recorded.
void MngRecordFailure(MngUserData& record, LONG code, const char* text);

mng_bool MNG_DECL MngErrorProc(mng_handle handle, mng_int32 code, mng_int8 severity, mng_chunkid chunk,
                               mng_uint32 sequence, mng_int32 extra1, mng_int32 extra2, mng_pchar text);
mng_bool MNG_DECL MngReadData(mng_handle handle, mng_ptr buffer, mng_uint32 length, mng_uint32p read);
mng_bool MNG_DECL MngWriteData(mng_handle handle, mng_ptr buffer, mng_uint32 length, mng_uint32p written);
mng_bool MNG_DECL MngProcessHeader(mng_handle handle, mng_uint32 width, mng_uint32 height);
mng_ptr MNG_DECL MngGetCanvasLine(mng_handle handle, mng_uint32 line);
mng_bool MNG_DECL MngOpenStream(mng_handle handle);
// The callbacks that only say yes, one per libmng callback type.
mng_bool MNG_DECL MngOpenStreamTrue(mng_handle handle);
mng_bool MNG_DECL MngCloseStreamTrue(mng_handle handle);
mng_bool MNG_DECL MngRefreshTrue(mng_handle handle, mng_uint32 x, mng_uint32 y, mng_uint32 width,
                                 mng_uint32 height);
mng_bool MNG_DECL MngSetTimerTrue(mng_handle handle, mng_uint32 milliseconds);
mng_uint32 MNG_DECL MngGetTickCount(mng_handle handle);

namespace pxv::mng {

// One libmng handle for one Load or Save: every libmng call of the codec
// goes between its construction and its end, which cleans the handle up and
// frees whatever block libmng has not freed. Sessions may nest on a thread
// (a progress notification that loads another file) and run on several
// threads at once.
class Session {
 public:
  explicit Session(MngUserData& record);
  ~Session();
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  // mng_initialize with our allocator; raises QZERR_FORMAT when libmng
  // answers no handle.
  mng_handle Initialize();
  // Raises the recorded failure, or libmng's when result is an error.
  void Check(mng_retcode result) const;
  // The same, with the breaks of mng_readdisplay (a wait for the timer or
  // after a section) let through: the canvas holds the frame so far.
  void CheckDisplay(mng_retcode result) const;
  // The stream is one plain image, shown at the origin, whose rows libmng
  // stores in image object 0 and never reads again once it has drawn them:
  // the copy is allocated on pages of its own that go back as the canvas
  // takes the rows (ReleaseRowsAbove). rowBytes is a row of the copy.
  void ExpectPlainImage(size_t rowBytes, uint32_t height);

 private:
  [[noreturn]] void Raise(mng_retcode result) const;

  MngUserData& m_record;
  BlockList m_blocks;
  BlockList* m_previous;
  mng_handle m_handle = MNG_NULL;
};

}  // namespace pxv::mng

#endif
