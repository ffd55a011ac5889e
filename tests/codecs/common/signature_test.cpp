// The signature reader: from the start of any stream, as many bytes as are
// there, zeros after them, and no exception whatever the stream does.
#include <gtest/gtest.h>

#include <stdexcept>

#include "QZStreams.h"
#include "codecs/common/Signature.h"

namespace {

using pxv::codec::ReadSignature;

// A stream whose seek or read fails, or raises.
class FaultyStream : public QZCIStream {
 public:
  // The Fails kinds answer -1 and the Raises kinds throw std::runtime_error, which is not a
  // QZCException, so a handler for the library's own type alone would let it out.
  enum Fault { kSeekFails, kReadFails, kReadRaises, kSeekRaises };
  explicit FaultyStream(Fault fault) : m_fault(fault) {}
  long Seek(long, long) override {
    if (m_fault == kSeekRaises) throw std::runtime_error("seek");
    return m_fault == kSeekFails ? -1 : 0;
  }
  bool IsOpen() override { return true; }
  void Close() override {}
  long Read(void* buffer, long) override {
    if (m_fault == kReadRaises) throw std::runtime_error("read");
    // The stray byte shows whether the buffer is cleared after a failed read: zeros written only
    // beforehand would leave 0xAB in the first place.
    static_cast<unsigned char*>(buffer)[0] = 0xAB;  // scribbles, then fails
    return -1;
  }
  long Tell() override { return 0; }
  long GetSize() override { return 100; }

 private:
  Fault m_fault;
};

TEST(Signature, ReadsFromTheStartWhereverTheStreamStands) {
  const unsigned char data[] = {'B', 'M', 1, 2, 3};
  QZCMemoryIStream stream;
  ASSERT_TRUE(stream.Open(data, sizeof data));
  // From position 3 the next bytes are 2 and 3, so getting B and M proves that the reader goes
  // back to the start.
  stream.Seek(3, QZSEEK_BEGIN);
  unsigned char head[2];
  EXPECT_EQ(ReadSignature(&stream, head, 2), 2);
  EXPECT_EQ(head[0], 'B');
  EXPECT_EQ(head[1], 'M');
}

TEST(Signature, AShortStreamGivesItsBytesThenZeros) {
  const unsigned char data[] = {0x89};
  QZCMemoryIStream stream;
  ASSERT_TRUE(stream.Open(data, sizeof data));
  // The 9s make sure that the zeros expected after the single byte were written by the reader and
  // were not there already.
  unsigned char head[4] = {9, 9, 9, 9};
  EXPECT_EQ(ReadSignature(&stream, head, 4), 1);
  EXPECT_EQ(head[0], 0x89);
  EXPECT_EQ(head[1], 0);
  EXPECT_EQ(head[3], 0);
}

TEST(Signature, FailingOrRaisingStreamsGiveNothing) {
  for (FaultyStream::Fault f : {FaultyStream::kSeekFails, FaultyStream::kReadFails, FaultyStream::kReadRaises,
                                FaultyStream::kSeekRaises}) {
    SCOPED_TRACE(static_cast<int>(f));
    FaultyStream stream(f);
    unsigned char head[3] = {7, 7, 7};
    EXPECT_EQ(ReadSignature(&stream, head, 3), 0);
    EXPECT_EQ(head[0], 0);
    EXPECT_EQ(head[2], 0);
  }
}

TEST(Signature, NullArgumentsGiveNothing) {
  unsigned char head[2] = {5, 5};
  // Even without a stream the buffer is cleared, so a caller that compares the bytes without
  // looking at the count does not see old contents.
  EXPECT_EQ(ReadSignature(nullptr, head, 2), 0);
  EXPECT_EQ(head[0], 0);
  const unsigned char data[] = {1, 2};
  QZCMemoryIStream stream;
  ASSERT_TRUE(stream.Open(data, sizeof data));
  EXPECT_EQ(ReadSignature(&stream, nullptr, 2), 0);
  EXPECT_EQ(ReadSignature(&stream, head, 0), 0);
}

}  // namespace
