// Whole-stream reading for the decoders that parse in memory: the memory
// reader loads a stream into one block and serves bytes and numbers from
// it; the text scanner walks the same block as text; the compression helpers
// wrap zlib's one-shot calls and a simple run-length decoder.
//
// Both the reader and the scanner know where their data ends and never read
// outside it: a read at or beyond the end yields zero bytes in place of the
// missing ones, and the position still moves, so that IsPastEnd tells the
// caller afterwards. A decoder checks IsPastEnd (or the null answer of
// Advance) where a short file must fail.
#ifndef PXV_IO_QZCMEMORYREADER_H
#define PXV_IO_QZCMEMORYREADER_H

#include "QZStreams.h"
#include "QZWin32.h"

enum : long {
  QZBO_LITTLE_ENDIAN = 1,
  QZBO_BIG_ENDIAN = 2,  // any value other than 2 reads little-endian
};

class QZCMemoryReader {
 public:
  QZCMemoryReader();
  QZCMemoryReader(const QZCMemoryReader&) = delete;
  QZCMemoryReader& operator=(const QZCMemoryReader&) = delete;
  virtual ~QZCMemoryReader();

  // Reads the whole stream from its start into a block of its own (the
  // library's memory and resource streams are read in place instead: their
  // block must outlive the reader). Answers false (having reported why) for
  // a null or empty stream, a failed seek or read, or no memory. When the
  // stream delivers fewer bytes than its size, the reader holds what came.
  // The stream is left after the bytes read.
  bool Load(QZCIStream* stream);

  void SetByteOrder(long order);
  long GetByteOrder() const;

  unsigned ReadByte();
  unsigned ReadWord();
  unsigned ReadDWord();
  unsigned PeekWord() const;
  unsigned PeekDWord() const;

  // The byte at the position, or null when the position is outside the data.
  const unsigned char* GetPointer() const;
  // Answers the position's pointer and moves on by n; the caller reads the n
  // bytes through the answer. Null when fewer than n bytes remain (the
  // position still moves on) or when n < 0 (the position stays).
  const unsigned char* Advance(long n);
  const unsigned char* Skip4();

  // Origin 1 from the start, 2 from the position, 3 from the end. Any target
  // is accepted; answers the new position, or -1 for another origin.
  long Seek(long offset, long origin);
  // The position is outside the data: beyond its end or before its start.
  bool IsPastEnd() const;

  long GetSize() const;        // -1 before Load
  long GetPosition() const;
  long GetRemaining() const;   // bytes from the position to the end, 0 outside
  const unsigned char* GetBuffer() const;
  const unsigned char* GetEnd() const;

 private:
  // k bytes at the position, zero where they lie outside the data.
  void Fetch(unsigned char* out, long k) const;

  long m_size;
  long m_byteOrder;
  const unsigned char* m_buffer;
  long m_position;
  unsigned char* m_owned;  // the reader's own copy, or null when read in place
};

// The block behind one of the library's own memory streams (a memory block
// or a resource, not an application's class derived from them, whose reads
// may differ from its block), with its size; null for any other stream. The
// block lives as long as the stream serves it, so its bytes can be read
// where they lie instead of copied.
const unsigned char* QZStreamBlock(QZCIStream* stream, long* size);

// Reads text from a block whose end it knows. At the end every read answers
// 0 and the scanner stays at the end; IsPastEnd then answers true.
class QZCTextScanner {
 public:
  QZCTextScanner();
  virtual ~QZCTextScanner();

  // The bytes from p up to (not including) end. False when p is null or end
  // lies before p.
  bool SetBuffer(const unsigned char* p, const unsigned char* end);
  // The rest of a reader's data, from its position on.
  bool SetBuffer(const QZCMemoryReader& reader);

  unsigned ReadByte();
  unsigned ReadWordLE();
  unsigned PeekByte() const;
  // Consumes bytes up to and including the next line feed, or to the end.
  void SkipLine();
  // Skips spaces, tabs, carriage returns and line feeds, then reads a
  // decimal number and consumes the byte after it. A first byte that is not
  // a digit is consumed and answers 0. Numbers above 2147483647 answer
  // 2147483647.
  long ReadInt();

  const unsigned char* GetPointer() const;
  bool AtEnd() const;
  // A read wanted a byte beyond the end.
  bool IsPastEnd() const;

 private:
  const unsigned char* m_current;
  const unsigned char* m_end;
  bool m_pastEnd;
};

// Compression methods.
enum : long {
  QZCOMPRESS_NONE = 0,  // CompressData: writes nothing; DecompressData: run-length
  QZCOMPRESS_ZLIB = 1,
};

// The capacity CompressData needs for srcLen bytes with zlib.
unsigned long QZCompressBound(unsigned long srcLen);

// On entry *dstLen is the capacity of dst; on success it is the number of
// bytes produced. Method 0 writes nothing (length 0); method 1 is zlib at the
// given level. False on any failure, without raising.
bool CompressData(unsigned char* dst, unsigned long* dstLen, const unsigned char* src,
                  unsigned long srcLen, long method, long level);
// Method 0 is the run-length form: a byte c above 128 repeats the next byte
// c - 128 times, any other c copies the next c bytes. Method 1 is zlib. A
// run that does not fit the capacity, or data that ends inside a run, fails;
// *dstLen is then left as it was.
bool DecompressData(unsigned char* dst, unsigned long* dstLen, const unsigned char* src,
                    unsigned long srcLen, long method);

#endif
