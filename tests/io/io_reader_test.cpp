// Memory reader, text scanner, compression helpers and progress values.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "QZStreams.h"
#include "base/QZCException.h"
#include "io/QZCMemoryReader.h"
#include "io/QZProgress.h"
#include "TestCodecs.h"
#include "RecordingProgress.h"

namespace {

using Bytes = std::vector<unsigned char>;

// The reader reads the memory stream's block of exactly the data's size in
// place, so that the address sanitizer sees any read outside it.
struct LoadedReader {
  // The reader works on the member copy, so the caller's vector may go away once the object is
  // built. The data must not be empty, since the stream refuses a block of size 0. The checks are
  // EXPECT because ASSERT returns from the function, which a constructor cannot do.
  explicit LoadedReader(const Bytes& data) : bytes(data) {
    EXPECT_TRUE(stream.Open(bytes.data(), static_cast<long>(bytes.size())));
    EXPECT_TRUE(reader.Load(&stream));
  }
  // Declared first and so destroyed last: the stream and the reader both point into this block.
  Bytes bytes;
  QZCMemoryIStream stream;
  QZCMemoryReader reader;
};

TEST(MemoryReader, ByteOrders) {
  struct Case {
    // Order 1 puts the first byte lowest: bytes 1, 2 give 0x0201. Order 2 puts it highest and
    // gives 0x0102. Order 5 is expected to behave like 1.
    long order;
    unsigned word, dword, ffdword;
  } cases[] = {
      {1, 0x0201, 0x04030201, 0xFFFFFFFF},
      {2, 0x0102, 0x01020304, 0xFFFFFFFF},
      {5, 0x0201, 0x04030201, 0xFFFFFFFF},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.order);
    LoadedReader r({1, 2, 3, 4, 0xFF, 0xFF, 0xFF, 0xFF});
    r.reader.SetByteOrder(c.order);
    EXPECT_EQ(r.reader.PeekWord(), c.word);
    EXPECT_EQ(r.reader.ReadWord(), c.word);
    // Takes back the two bytes ReadWord consumed, so the dword checks start at byte 0 again.
    EXPECT_EQ(r.reader.Seek(0, QZSEEK_BEGIN), 0);
    EXPECT_EQ(r.reader.PeekDWord(), c.dword);
    EXPECT_EQ(r.reader.GetPosition(), 0) << "peeking does not advance";
    EXPECT_EQ(r.reader.ReadDWord(), c.dword);
    // Four 0xFF bytes read the same in both orders. This checks the top bit: a value sign-extended
    // into a 64-bit type would not equal 0xFFFFFFFF.
    EXPECT_EQ(r.reader.ReadDWord(), c.ffdword);
    EXPECT_FALSE(r.reader.IsPastEnd());
  }
}

TEST(MemoryReader, DefaultsToBigEndian) {
  LoadedReader r({0x12, 0x34});
  EXPECT_EQ(r.reader.GetByteOrder(), 2);
  EXPECT_EQ(r.reader.ReadWord(), 0x1234u);
}

TEST(MemoryReader, NeverReadsOutsideItsData) {
  LoadedReader r({0xA1, 0xA2, 0xA3, 0xA4, 0xA5, 0xA6});
  QZCMemoryReader& m = r.reader;
  m.SetByteOrder(1);
  EXPECT_EQ(m.GetPosition(), 0);
  EXPECT_EQ(m.GetSize(), 6);
  EXPECT_FALSE(m.IsPastEnd());

  // Two bytes before the end: the missing upper bytes yield zero.
  m.Seek(4, QZSEEK_BEGIN);
  // Bytes 4 and 5 are A5 and A6. With the first byte lowest they make 0xA6A5, and the two bytes
  // missing after them count as zero.
  EXPECT_EQ(m.ReadDWord(), 0x0000A6A5u);
  EXPECT_TRUE(m.IsPastEnd());
  EXPECT_EQ(m.ReadByte(), 0u);
  EXPECT_EQ(m.GetPointer(), nullptr);
  // The position is now beyond 6, so a plain size minus position would be negative; the answer
  // stops at zero.
  EXPECT_EQ(m.GetRemaining(), 0);

  // Exactly at the end is not past it.
  m.Seek(0, QZSEEK_END);
  EXPECT_EQ(m.GetPosition(), 6);
  EXPECT_FALSE(m.IsPastEnd());
  EXPECT_EQ(m.GetPointer(), nullptr);

  // Before the start.
  m.Seek(0, QZSEEK_BEGIN);
  // Unlike the memory stream, the reader accepts a position before its start and reports it as
  // past the end.
  EXPECT_EQ(m.Seek(-5, QZSEEK_CURRENT), -5);
  EXPECT_TRUE(m.IsPastEnd());
  EXPECT_EQ(m.ReadDWord(), 0u);
  EXPECT_EQ(m.Seek(-2, QZSEEK_BEGIN), -2);
  // Positions -2 and -1 give zero for the two low bytes, then A1 and A2 from positions 0 and 1
  // fill the upper two: 0xA2A10000.
  EXPECT_EQ(m.ReadDWord(), 0xA2A10000u) << "the bytes inside are read, those before are zero";

  // An origin that is none of the QZSEEK values is refused with -1.
  EXPECT_EQ(m.Seek(0, 9), -1);
}

TEST(MemoryReader, AdvanceHandsOutOnlyWholeRanges) {
  LoadedReader r({1, 2, 3, 4, 5});
  QZCMemoryReader& m = r.reader;
  // Advance answers the start of the range and moves behind it, so the next call, for 3 bytes,
  // begins at buffer + 2 and ends exactly at size 5.
  const unsigned char* p = m.Advance(2);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p[0], 1);
  EXPECT_EQ(m.Advance(3), r.reader.GetBuffer() + 2) << "exactly the rest";
  EXPECT_FALSE(m.IsPastEnd());
  // An empty range is granted even at the end, where GetPointer answers null.
  EXPECT_NE(m.Advance(0), nullptr);
  m.Seek(0, QZSEEK_BEGIN);
  // Skip4 behaves like Advance(4): it answers the old position and moves on to 4, which leaves one
  // of the five bytes.
  EXPECT_EQ(m.Skip4(), m.GetBuffer());
  EXPECT_EQ(m.Skip4(), nullptr) << "only one byte remains";
  EXPECT_TRUE(m.IsPastEnd());
  m.Seek(0, QZSEEK_BEGIN);
  // A range that is too long is refused as a whole, and the position still goes past the end, so a
  // caller can find the shortage later through IsPastEnd.
  EXPECT_EQ(m.Advance(6), nullptr);
  EXPECT_TRUE(m.IsPastEnd()) << "after Advance(size + 1)";
  m.Seek(1, QZSEEK_BEGIN);
  // A negative count is refused too, but here the position stays where it was.
  EXPECT_EQ(m.Advance(-1), nullptr);
  EXPECT_EQ(m.GetPosition(), 1);
  // From position 1 a plain sum with the largest long would wrap to a negative number. The request
  // has to count as too long instead.
  EXPECT_EQ(m.Advance(0x7FFFFFFFFFFFFFFFL), nullptr) << "no overflow of the position";
  EXPECT_TRUE(m.IsPastEnd());
}

TEST(MemoryReader, LoadFailuresAndShortStreams) {
  QZCMemoryReader reader;
  EXPECT_FALSE(reader.Load(nullptr));

  QZCMemoryIStream closed;  // never opened: size -1
  EXPECT_FALSE(reader.Load(&closed));
  EXPECT_EQ(reader.GetBuffer(), nullptr);

  pxvtest::io::AppIStream empty(Bytes{});
  EXPECT_FALSE(reader.Load(&empty));

  // A stream that hands its bytes out three at a time is gathered whole.
  Bytes ten = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
  pxvtest::io::AppIStream pieces(ten);
  // Ten bytes arrive as 3, 3, 3 and 1, so Load has to repeat Read; a single call would leave the
  // reader with three bytes.
  pieces.chunk = 3;
  ASSERT_TRUE(reader.Load(&pieces));
  EXPECT_EQ(reader.GetSize(), 10);
  EXPECT_EQ(std::memcmp(reader.GetBuffer(), ten.data(), 10), 0);
  EXPECT_EQ(pieces.Tell(), 10) << "left after the bytes read";

  // A stream that promises more than it has: the reader holds what came.
  struct Liar : pxvtest::io::AppIStream {
    using AppIStream::AppIStream;
    // Load may use this as an estimate, but the size it keeps must be the 3 bytes received.
    // Otherwise index 3 would read unfilled buffer instead of zero.
    long GetSize() override { return 100; }
  } liar(Bytes{7, 8, 9});
  ASSERT_TRUE(reader.Load(&liar));
  EXPECT_EQ(reader.GetSize(), 3);
  reader.Seek(2, QZSEEK_BEGIN);
  EXPECT_EQ(reader.ReadByte(), 9u);
  EXPECT_EQ(reader.ReadByte(), 0u);

  struct Failing : pxvtest::io::AppIStream {
    using AppIStream::AppIStream;
    // The same reader still holds the three bytes of the load before. A failed load must drop
    // them, hence the null buffer expected below.
    long Read(void*, long) override { return -1; }
  } failing(Bytes{1, 2, 3});
  EXPECT_FALSE(reader.Load(&failing));
  EXPECT_EQ(reader.GetBuffer(), nullptr);

  struct NoSeek : pxvtest::io::AppIStream {
    using AppIStream::AppIStream;
    // Read and GetSize still work here, so the refusal comes from the failed seek alone.
    long Seek(long, long) override { return -1; }
  } noSeek(Bytes{1, 2, 3});
  EXPECT_FALSE(reader.Load(&noSeek));
}

// The library's own memory streams are read where their block lies; a
// stream class of the application's, even one derived from them, through
// its Read.
TEST(MemoryReader, MemoryStreamsAreReadInPlace) {
  const Bytes data = {1, 2, 3, 4, 5};
  QZCMemoryReader reader;
  QZCMemoryIStream memory;
  ASSERT_TRUE(memory.Open(data.data(), 5));
  ASSERT_TRUE(reader.Load(&memory));
  // Equal pointers prove that nothing was copied. The block must therefore outlive the reader's
  // use of it.
  EXPECT_EQ(reader.GetBuffer(), data.data());
  EXPECT_EQ(reader.GetSize(), 5);
  EXPECT_EQ(memory.Tell(), 5) << "left after the bytes read";

  struct Doubling : QZCMemoryIStream {
    // Changes the bytes on the way out, so the result tells which path Load took: 2 means through
    // this Read, 1 would mean straight from the block. An error answer of -1 skips the loop and is
    // passed on.
    long Read(void* buffer, long count) override {
      const long got = QZCMemoryIStream::Read(buffer, count);
      for (long i = 0; i < got; ++i) static_cast<unsigned char*>(buffer)[i] *= 2;
      return got;
    }
  } own;
  ASSERT_TRUE(own.Open(data.data(), 5));
  ASSERT_TRUE(reader.Load(&own));
  EXPECT_NE(reader.GetBuffer(), data.data());
  EXPECT_EQ(reader.ReadByte(), 2u);
}

// ---------------------------------------------------------------------------
// Text scanner.

std::vector<long> ReadInts(const std::string& text, int count, std::string* rest = nullptr) {
  // The scanner points into this local copy, so the unread rest is copied out as a string before
  // the function returns.
  const Bytes bytes(text.begin(), text.end());
  QZCTextScanner scanner;
  EXPECT_TRUE(scanner.SetBuffer(bytes.data(), bytes.data() + bytes.size()));
  std::vector<long> out;
  for (int i = 0; i < count; ++i) out.push_back(scanner.ReadInt());
  // The scanner must not step beyond the end even after reads that found nothing, or this range
  // would run backwards.
  if (rest != nullptr)
    *rest = std::string(reinterpret_cast<const char*>(scanner.GetPointer()),
                        reinterpret_cast<const char*>(bytes.data() + bytes.size()));
  return out;
}

TEST(TextScanner, ReadInt) {
  // ReadInt skips blanks, gathers digits and consumes the one byte that ends the number. In
  // "7\r\n8" the 7 takes the carriage return with it, and the line feed is skipped as a blank
  // before the 8. Numbers that are too large stop at 2147483647, also where long has 64 bits.
  struct Case {
    const char* what;
    std::string text;
    int count;
    std::vector<long> values;
    // What is left unread. For "\t5\t6 7" the 5 consumes the second tab and the 6 the space, so
    // "7" remains.
    std::string rest;
  } cases[] = {
      {"spaces between numbers", "  12 34", 2, {12, 34}, ""},
      {"a letter answers 0 and is consumed", "P6", 1, {0}, "6"},
      {"carriage return and line feed", "7\r\n8", 2, {7, 8}, ""},
      {"tabs", "\t5\t6 7", 2, {5, 6}, "7"},
      {"the byte after the number is consumed", "12#x", 1, {12}, "x"},
      {"digits to the very end", "12", 1, {12}, ""},
      {"nothing left", "   ", 1, {0}, ""},
      {"reads at the end answer 0", "3", 3, {3, 0, 0}, ""},
      {"too large saturates", std::string(25, '9'), 1, {2147483647}, ""},
      {"the largest value", "2147483647 1", 2, {2147483647, 1}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string rest;
    EXPECT_EQ(ReadInts(c.text, c.count, &rest), c.values);
    EXPECT_EQ(rest, c.rest);
  }
}

TEST(TextScanner, LinesBytesAndTheEnd) {
  // Two text lines followed by two raw bytes. 0x34, 0x12 with the low byte first make 0x1234.
  const std::string text = "P5\n# comment\n\x34\x12";
  const Bytes bytes(text.begin(), text.end());
  QZCTextScanner s;
  ASSERT_TRUE(s.SetBuffer(bytes.data(), bytes.data() + bytes.size()));
  EXPECT_EQ(s.PeekByte(), unsigned('P'));
  EXPECT_EQ(s.ReadByte(), unsigned('P'));
  // With the P already read, this drops "5" and the line feed, so the next byte is the # of the
  // second line.
  s.SkipLine();
  EXPECT_EQ(s.PeekByte(), unsigned('#'));
  s.SkipLine();
  EXPECT_FALSE(s.IsPastEnd());
  EXPECT_EQ(s.ReadWordLE(), 0x1234u);
  // Having consumed everything is not yet past the end; that takes a read that finds no byte, as
  // the next ReadByte does.
  EXPECT_TRUE(s.AtEnd());
  EXPECT_FALSE(s.IsPastEnd());
  EXPECT_EQ(s.ReadByte(), 0u);
  EXPECT_TRUE(s.IsPastEnd());

  const Bytes noFeed = {'a', 'b', 'c'};
  ASSERT_TRUE(s.SetBuffer(noFeed.data(), noFeed.data() + noFeed.size()));
  s.SkipLine();
  EXPECT_TRUE(s.AtEnd()) << "a line without a line feed ends at the end";
  EXPECT_EQ(s.PeekByte(), 0u);

  // A refused buffer also takes away the one set before: ReadInt answers 0 and does not go on in
  // the old text.
  EXPECT_FALSE(s.SetBuffer(nullptr, nullptr));
  EXPECT_EQ(s.ReadInt(), 0);
  EXPECT_FALSE(s.SetBuffer(noFeed.data() + 2, noFeed.data()));
}

TEST(TextScanner, FollowsAReader) {
  LoadedReader r({'x', '4', '2', ' '});
  // Moves the reader off its first byte. A scanner starting at the buffer's start instead would
  // meet the x and answer 0.
  r.reader.ReadByte();
  QZCTextScanner s;
  ASSERT_TRUE(s.SetBuffer(r.reader));
  EXPECT_EQ(s.ReadInt(), 42);
  EXPECT_EQ(s.GetPointer(), r.reader.GetEnd());
  // Position 10 of 4 bytes gives the scanner no place to start from.
  r.reader.Seek(10, QZSEEK_BEGIN);
  EXPECT_FALSE(s.SetBuffer(r.reader));
}

// ---------------------------------------------------------------------------
// Compression helpers.

TEST(Compression, RunLengthDecoding) {
  // A control byte with the high bit set repeats the next byte: 0x83, 0x41 gives 0x41 three times.
  // A small one copies that many bytes: 0x02, 0x42, 0x43 gives the two bytes as they are. The
  // value 128 is the edge between both and belongs to the copies.
  struct Case {
    const char* what;
    Bytes in;
    unsigned long capacity;
    bool ok;
    Bytes out;
  } cases[] = {
      {"a run and a literal", {0x83, 0x41, 0x02, 0x42, 0x43}, 5, true, {0x41, 0x41, 0x41, 0x42, 0x43}},
      {"an empty literal", {0x00}, 4, true, {}},
      {"no data", {}, 4, true, {}},
      {"128 is a literal of 128 bytes", [] {
         // One control byte and 128 bytes to copy, 129 in all.
         Bytes b(129, 0x55);
         b[0] = 128;
         return b;
       }(), 128, true, Bytes(128, 0x55)},
      {"a run without its byte", {0x85}, 8, false, {}},
      {"a literal cut short", {0x05, 0x41}, 8, false, {}},
      {"a run beyond the capacity", {0x83, 0x41}, 2, false, {}},
      {"a literal beyond the capacity", {0x03, 1, 2, 3}, 2, false, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // An output block of exactly the capacity, and a source block of exactly
    // the input, so that any overrun shows.
    std::vector<unsigned char> dst(c.capacity + 1);
    std::vector<unsigned char> src(c.in.begin(), c.in.end());
    src.reserve(1);
    // Goes in as the room available and comes back as the number of bytes produced.
    unsigned long length = c.capacity;
    // An empty vector may answer a null pointer, and a missing source is refused. The "no data"
    // case needs a valid pointer with length 0, so any block will do.
    const unsigned char* source = src.empty() ? dst.data() : src.data();
    EXPECT_EQ(DecompressData(dst.data(), &length, source, src.size(), 0), c.ok);
    if (c.ok) {
      // Must stop the test on a mismatch, as the comparison below runs over the expected length.
      ASSERT_EQ(length, c.out.size());
      EXPECT_TRUE(std::equal(c.out.begin(), c.out.end(), dst.begin()));
    } else {
      EXPECT_EQ(length, c.capacity) << "the length is left alone";
    }
  }
}

TEST(Compression, ZlibRoundTripWithItsOwnBound) {
  Bytes data(5000);
  // Mixes a fast and a slow count so that the data is not one plain run. For i = 8 it is 296 ^ 1 =
  // 297, cut to the byte 41.
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<unsigned char>((i * 37) ^ (i >> 3));
  // The bound is the largest size the packed data can need, so the compression cannot fail for
  // lack of room.
  Bytes packed(QZCompressBound(data.size()));
  unsigned long packedLength = packed.size();
  ASSERT_TRUE(CompressData(packed.data(), &packedLength, data.data(), data.size(), 1, 9));
  EXPECT_LE(packedLength, packed.size());
  Bytes unpacked(data.size());
  unsigned long length = unpacked.size();
  ASSERT_TRUE(DecompressData(unpacked.data(), &length, packed.data(), packedLength, 1));
  EXPECT_EQ(length, data.size());
  EXPECT_EQ(unpacked, data);

  // Too little room for the output.
  unsigned long small = 10;
  EXPECT_FALSE(DecompressData(unpacked.data(), &small, packed.data(), packedLength, 1));
  // A separate variable, because the call may change the length it is given, and packedLength is
  // needed again below. Four bytes cannot even hold the zlib header and checksum, which take six.
  unsigned long tiny = 4;
  EXPECT_FALSE(CompressData(packed.data(), &tiny, data.data(), data.size(), 1, 9));
  // Corrupt data.
  packed[packedLength / 2] ^= 0xFF;
  // Offers the full room again, so that the failure can come from the damaged byte alone.
  length = unpacked.size();
  EXPECT_FALSE(DecompressData(unpacked.data(), &length, packed.data(), packedLength, 1));
}

TEST(Compression, MethodsAndMissingBuffers) {
  unsigned char dst[16];
  const unsigned char src[4] = {1, 2, 3, 4};
  unsigned long length = sizeof dst;
  EXPECT_TRUE(CompressData(dst, &length, src, 4, 0, 6));
  EXPECT_EQ(length, 0u) << "method 0 writes nothing, and says so";
  // Method 0 has set the length to 0. Without this reset the next refusal could be due to missing
  // room rather than to the unknown method 2.
  length = sizeof dst;
  EXPECT_FALSE(CompressData(dst, &length, src, 4, 2, 6));
  EXPECT_FALSE(DecompressData(dst, &length, src, 4, 2));
  EXPECT_FALSE(CompressData(nullptr, &length, src, 4, 1, 6));
  EXPECT_FALSE(CompressData(dst, &length, nullptr, 4, 1, 6));
  EXPECT_FALSE(DecompressData(nullptr, &length, src, 4, 0));
  EXPECT_FALSE(DecompressData(dst, &length, nullptr, 4, 0));
  EXPECT_FALSE(DecompressData(dst, nullptr, src, 4, 0));
}

// ---------------------------------------------------------------------------
// Progress.

std::vector<int> Values(long total, bool fromBottom) {
  pxvtest::RecordingProgress p;
  for (long row = 0; row < total; ++row) {
    // Both directions feed the rows in the order of a real pass: 0 up to total - 1, or total - 1
    // down to 0.
    if (fromBottom)
      QZReportRowProgressFromBottom(&p, total - 1 - row, total);
    else
      QZReportRowProgress(&p, row, total);
  }
  return p.values;
}

TEST(Progress, RowValues) {
  // From the top the values match row * 100 / total + 1 in whole numbers: for three rows 0 + 1, 33
  // + 1 and 66 + 1. From the bottom the row reported counts as done, so the last one reaches 100.
  // A single row therefore gives 1 one way and 100 the other.
  EXPECT_EQ(Values(3, false), (std::vector<int>{1, 34, 67}));
  EXPECT_EQ(Values(4, false), (std::vector<int>{1, 26, 51, 76}));
  EXPECT_EQ(Values(3, true), (std::vector<int>{34, 67, 100}));
  EXPECT_EQ(Values(1, false), (std::vector<int>{1}));
  EXPECT_EQ(Values(1, true), (std::vector<int>{100}));
  const std::vector<int> many = Values(1000, false);
  EXPECT_EQ(many.front(), 1);
  // Row 999 gives 99 + 1, so from the top 100 is reached when there are enough rows.
  EXPECT_EQ(many.back(), 100);
}

TEST(Progress, NoRowsNoReportAndCancellation) {
  pxvtest::RecordingProgress p;
  QZReportRowProgress(&p, 0, 0);
  // Row -1 is what total - 1 yields for a picture without rows. A total of 0 must be caught before
  // it is used as a divisor.
  QZReportRowProgressFromBottom(&p, -1, 0);
  QZReportRowProgress(&p, 0, -5);
  EXPECT_TRUE(p.values.empty());
  QZReportRowProgress(nullptr, 0, 3);  // no notification, nothing to do

  pxvtest::RecordingProgress cancel;
  // Makes the notification answer false, which QZReportProgress turns into an exception.
  cancel.cancelAt = 1;
  try {
    QZReportProgress(&cancel, 50);
    FAIL() << "a false answer must raise";
  } catch (const QZCException& e) {
    EXPECT_EQ(e.GetCode(), QZERR_CANCELLED);
    // The exception carries its code but an empty message.
    EXPECT_EQ(e.GetMessage()[0], 0);
  }
  // The value was delivered, once, before the exception was raised.
  EXPECT_EQ(cancel.values, std::vector<int>{50});
}

}  // namespace
