#include "codecs/MNGLibrary.h"

#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "base/QZCException.h"
#include "base/Sizes.h"
#include "codecs/common/CodecGuard.h"
#include "io/QZProgress.h"

using pxv::codec::Fail;
using pxv::mng::BlockHeader;
using pxv::mng::BlockList;

namespace {

static_assert(sizeof(BlockHeader) % alignof(std::max_align_t) == 0,
              "a block's header keeps the block aligned for any type");

// The blocks of the session in hand on this thread; libmng's allocator is
// handed no user data, so this is how a block finds its session.
thread_local BlockList* t_blocks = nullptr;

std::atomic<uint64_t> g_workingMemoryLimit{static_cast<uint64_t>(QZSizes::kMaxBlock)};

MngUserData* RecordOf(mng_handle handle) {
  return handle == MNG_NULL ? nullptr : static_cast<MngUserData*>(mng_get_userdata(handle));
}

// The rows of a plain image go back to the system a piece at a time.
constexpr size_t kReleaseStep = size_t{1} << 20;

size_t PageSize() {
  static const size_t size = static_cast<size_t>(sysconf(_SC_PAGESIZE));
  return size;
}

// A block on pages of its own, its data starting on a page: the header ends
// the first page. Zeroed, as libmng needs its blocks.
BlockHeader* MapBlock(size_t length) {
  const size_t page = PageSize();
  if (length > SIZE_MAX - page) return nullptr;
  void* base = mmap(nullptr, page + length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (base == MAP_FAILED) return nullptr;
  BlockHeader* block = reinterpret_cast<BlockHeader*>(static_cast<unsigned char*>(base) + page) - 1;
  block->mapped = 1;
  return block;
}

void FreeBlock(BlockHeader* block) {
  if (block->mapped == 0) {
    std::free(block);
    return;
  }
  const size_t page = PageSize();
  munmap(reinterpret_cast<unsigned char*>(block + 1) - page, page + block->length);
}

void Unlink(BlockHeader* block) {
  BlockList* list = block->owner;
  if (list == nullptr) return;
  if (block->previous != nullptr) block->previous->next = block->next;
  if (block->next != nullptr) block->next->previous = block->previous;
  if (list->first == block) list->first = block->next;
  list->liveBytes -= block->length;
  if (list->rows == reinterpret_cast<unsigned char*>(block + 1)) list->rows = nullptr;
  block->owner = nullptr;
}

// A stream's answer to a read or write of length bytes as the count libmng
// is given: a failure (negative) is 0, and never more than was asked.
mng_uint32 TransferCount(long answer, mng_uint32 length) {
  if (answer < 0) return 0;
  return static_cast<unsigned long>(answer) > length ? length : static_cast<mng_uint32>(answer);
}

// Reports the canvas line to the notification; a notification that answers
// false or throws cancels the load.
void ReportLine(mng_handle handle, MngUserData& record, mng_uint32 line) {
  if (record.progress == nullptr || record.failed) return;
  int percent;
  if (!QZRowProgressValue(static_cast<long>(line), static_cast<long>(mng_get_imageheight(handle)), percent))
    return;
  bool goOn = false;
  try {
    goOn = record.progress->OnProgress(percent);
  } catch (...) {
    goOn = false;
  }
  if (!goOn) MngRecordFailure(record, QZERR_CANCELLED, "");
}

}  // namespace

namespace pxv::mng {

uint64_t SetWorkingMemoryLimit(uint64_t bytes) { return g_workingMemoryLimit.exchange(bytes); }

size_t ObjectRowBytes(unsigned bitDepth, unsigned colourType, uint32_t width) {
  const bool wide = bitDepth > 8;
  size_t sample;
  switch (colourType) {
    case 0: sample = wide ? 2 : 1; break;  // grey
    case 2: sample = wide ? 6 : 3; break;  // red, green, blue
    case 3: sample = 1; break;             // indices
    case 4: sample = wide ? 4 : 2; break;  // grey and alpha
    case 6: sample = wide ? 8 : 4; break;  // red, green, blue and alpha
    default: return 0;
  }
  return sample * width;
}

void ReleaseRowsAbove(uint32_t line) {
  BlockList* list = t_blocks;
  if (list == nullptr || list->rows == nullptr) return;
  // The canvas is first painted with the background, line by line, and then
  // the image is drawn from its first line again.
  if (line < list->lastLine) list->released = 0;
  list->lastLine = line;
  const size_t page = PageSize();
  size_t done = static_cast<size_t>(line) * list->rowBytes;
  if (done > list->rowsLength) done = list->rowsLength;
  done -= done % page;
  if (done < list->released + kReleaseStep) return;
  madvise(list->rows + list->released, done - list->released, MADV_DONTNEED);
  list->released = done;
}

}  // namespace pxv::mng

mng_ptr MNG_DECL MngMemAlloc(mng_size_t length) {
  BlockList* list = t_blocks;
  const uint64_t limit = g_workingMemoryLimit.load(std::memory_order_relaxed);
  const uint64_t live = list != nullptr ? list->liveBytes : 0;
  if (length > limit || live > limit - length) return MNG_NULL;
  const bool rows = list != nullptr && list->rowsLength != 0 && length == list->rowsLength && list->rows == nullptr;
  BlockHeader* block;
  if (rows) {
    block = MapBlock(length);
  } else {
    block = static_cast<BlockHeader*>(std::calloc(1, sizeof(BlockHeader) + length));
  }
  if (block == nullptr) return MNG_NULL;
  block->length = length;
  block->owner = list;
  if (list != nullptr) {
    block->next = list->first;
    if (list->first != nullptr) list->first->previous = block;
    list->first = block;
    list->liveBytes += length;
    if (rows) {
      list->rows = reinterpret_cast<unsigned char*>(block + 1);
      list->released = 0;
    }
  }
  return block + 1;
}

void MNG_DECL MngMemFree(mng_ptr pointer, mng_size_t length) {
  (void)length;
  if (pointer == MNG_NULL) return;
  BlockHeader* block = static_cast<BlockHeader*>(pointer) - 1;
  Unlink(block);
  FreeBlock(block);
}

void MngRecordFailure(MngUserData& record, LONG code, const char* text) {
  if (record.failed) return;
  record.failed = true;
  record.code = code;
  record.text[0] = 0;
  if (text != nullptr && text[0] != 0) {
    // libmng's text as libmng words it, cut to the record's room.
    const size_t room = sizeof record.text - 1;
    size_t length = std::strlen(text);
    if (length > room) length = room;
    std::memcpy(record.text, text, length);
    record.text[length] = 0;
  }
}

mng_bool MNG_DECL MngErrorProc(mng_handle handle, mng_int32 code, mng_int8 severity, mng_chunkid chunk,
                               mng_uint32 sequence, mng_int32 extra1, mng_int32 extra2, mng_pchar text) {
  (void)severity;
  (void)chunk;
  (void)sequence;
  (void)extra1;
  (void)extra2;
  MngUserData* record = RecordOf(handle);
  if (record != nullptr) MngRecordFailure(*record, code, text != MNG_NULL ? text : "");
  // FALSE makes libmng stop on warnings as well as on errors.
  return MNG_FALSE;
}

mng_bool MNG_DECL MngReadData(mng_handle handle, mng_ptr buffer, mng_uint32 length, mng_uint32p read) {
  MngUserData* record = RecordOf(handle);
  if (record == nullptr || record->input == nullptr || read == MNG_NULL) return MNG_FALSE;
  *read = 0;
  // After a failure of ours (a cancelled load) libmng is stopped at its next
  // read.
  if (record->failed) return MNG_FALSE;
  long got;
  try {
    got = record->input->Read(buffer, static_cast<long>(length));
  } catch (...) {
    return MNG_FALSE;
  }
  *read = TransferCount(got, length);
  return MNG_TRUE;
}

mng_bool MNG_DECL MngWriteData(mng_handle handle, mng_ptr buffer, mng_uint32 length, mng_uint32p written) {
  MngUserData* record = RecordOf(handle);
  if (record == nullptr || record->output == nullptr || written == MNG_NULL) return MNG_FALSE;
  *written = 0;
  long put;
  try {
    put = record->output->Write(buffer, static_cast<long>(length));
  } catch (...) {
    return MNG_FALSE;
  }
  *written = TransferCount(put, length);
  // A stream that takes less than all of it fails the save.
  return *written == length ? MNG_TRUE : MNG_FALSE;
}

mng_bool MNG_DECL MngProcessHeader(mng_handle handle, mng_uint32 width, mng_uint32 height) {
  MngUserData* record = RecordOf(handle);
  if (record == nullptr || record->image == nullptr) return MNG_FALSE;
  if (record->failed) return MNG_FALSE;
  if (width < 1 || height < 1) {
    MngRecordFailure(*record, QZERR_FORMAT, "");
    return MNG_FALSE;
  }
  // The canvas is the picture itself: refused here, before libmng allocates
  // anything for a frame of this size.
  int64_t bytes;
  if (width > static_cast<mng_uint32>(INT32_MAX) || height > static_cast<mng_uint32>(INT32_MAX) ||
      !QZSizes::Block(static_cast<int64_t>(width) * 4, height, bytes) ||
      !record->image->Create(static_cast<int>(width), static_cast<int>(height), 32)) {
    MngRecordFailure(*record, QZERR_NO_MEMORY, "");
    return MNG_FALSE;
  }
  record->created = true;
  const mng_retcode result = mng_set_canvasstyle(handle, MNG_CANVAS_BGRA8);
  if (result != MNG_NOERROR) {
    MngRecordFailure(*record, result, "");
    return MNG_FALSE;
  }
  return MNG_TRUE;
}

mng_ptr MNG_DECL MngGetCanvasLine(mng_handle handle, mng_uint32 line) {
  MngUserData* record = RecordOf(handle);
  if (record == nullptr || record->image == nullptr) return MNG_NULL;
  ReportLine(handle, *record, line);
  pxv::mng::ReleaseRowsAbove(line);
  QZCImageData& image = *record->image;
  if (line < static_cast<mng_uint32>(image.GetHeight())) {
    unsigned char* row = image.GetBits(0, static_cast<int>(line));
    if (row != nullptr) return row;
  }
  // libmng writes through whatever it is handed, so it gets the first row
  // and the load fails.
  MngRecordFailure(*record, QZERR_FORMAT, "");
  return image.GetBits(0, 0);
}

mng_bool MNG_DECL MngOpenStream(mng_handle handle) {
  MngUserData* record = RecordOf(handle);
  if (record == nullptr || record->image == nullptr) return MNG_FALSE;
  return record->image->IsLoaded() ? MNG_TRUE : MNG_FALSE;
}

mng_bool MNG_DECL MngOpenStreamTrue(mng_handle handle) {
  (void)handle;
  return MNG_TRUE;
}

mng_bool MNG_DECL MngCloseStreamTrue(mng_handle handle) {
  (void)handle;
  return MNG_TRUE;
}

mng_bool MNG_DECL MngRefreshTrue(mng_handle handle, mng_uint32 x, mng_uint32 y, mng_uint32 width,
                                 mng_uint32 height) {
  (void)handle;
  (void)x;
  (void)y;
  (void)width;
  (void)height;
  return MNG_TRUE;
}

mng_bool MNG_DECL MngSetTimerTrue(mng_handle handle, mng_uint32 milliseconds) {
  (void)handle;
  (void)milliseconds;
  return MNG_TRUE;
}

mng_uint32 MNG_DECL MngGetTickCount(mng_handle handle) {
  (void)handle;
  return 0;
}

namespace pxv::mng {

Session::Session(MngUserData& record) : m_record(record), m_previous(t_blocks) { t_blocks = &m_blocks; }

Session::~Session() {
  if (m_handle != MNG_NULL) mng_cleanup(&m_handle);
  // What libmng did not free (it keeps the row buffer of a displayed JNG).
  while (m_blocks.first != nullptr) {
    BlockHeader* block = m_blocks.first;
    Unlink(block);
    FreeBlock(block);
  }
  t_blocks = m_previous;
}

mng_handle Session::Initialize() {
  m_handle = mng_initialize(&m_record, MngMemAlloc, MngMemFree, MNG_NULL);
  if (m_handle == MNG_NULL) Fail(QZERR_FORMAT);
  return m_handle;
}

void Session::Check(mng_retcode result) const {
  if (m_record.failed || result != MNG_NOERROR) Raise(result);
}

void Session::CheckDisplay(mng_retcode result) const {
  if (result == MNG_NEEDTIMERWAIT || result == MNG_NEEDSECTIONWAIT) result = MNG_NOERROR;
  Check(result);
}

void Session::ExpectPlainImage(size_t rowBytes, uint32_t height) {
  // Only a block large enough to matter, so that no small working block of
  // the same length is taken for it.
  if (rowBytes == 0 || height < 2 || rowBytes > SIZE_MAX / height || rowBytes * height < kReleaseStep) return;
  m_blocks.rowsLength = rowBytes * height;
  m_blocks.rowBytes = rowBytes;
}

void Session::Raise(mng_retcode result) const {
  if (m_record.failed) Fail(m_record.code, m_record.text);
  Fail(result);
}

}  // namespace pxv::mng
