// Codec lists and the registry: ordering, ownership, replacement and the
// cursor.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "io/QZCCodecRegistry.h"
#include "TestCodecs.h"

namespace {

using pxvtest::io::Log;
using pxvtest::io::TestDecoder;
using pxvtest::io::TestEncoder;

// Allocated with new because the registry deletes the codecs it accepts. The log counts the
// deletions, so it must be declared before the registry and outlive it.
TestDecoder* Dec(Log& log, const std::string& name) { return new TestDecoder(&log, name, name, -1); }

std::vector<std::string> Visit(QZICodecList* list) {
  std::vector<std::string> names;
  // Uses the list's own cursor and leaves it at the end, so a test that needs a position
  // afterwards has to call First again.
  for (list->First(); !list->IsEnd(); list->Next()) names.push_back(list->GetCodec()->GetName());
  return names;
}

// A codec that answers a type other than decoder or encoder.
class OddCodec : public QZICodec {
 public:
  explicit OddCodec(int* destroyed) : m_destroyed(destroyed) {}
  ~OddCodec() override { ++*m_destroyed; }
  const char* GetName() override { return "odd"; }
  const char* GetDescription() override { return "odd"; }
  const char* GetExtension() override { return ""; }
  // A value outside the two known types, which the registry has to refuse.
  QZCodecType GetType() override { return static_cast<QZCodecType>(2); }

 private:
  int* m_destroyed;
};

// A decoder that claims to be an encoder.
class LyingDecoder : public TestDecoder {
 public:
  using TestDecoder::TestDecoder;
  // The object is a decoder all the same, so the registry can notice the contradiction only by
  // checking the object itself.
  QZCodecType GetType() override { return QZCT_ENCODER; }
};

TEST(CodecRegistry, ListsRunInAscendingId) {
  Log log;
  QZCCodecRegistry r;
  // Added as 9, 0, 3 so that insertion order and ascending order differ.
  ASSERT_TRUE(r.AddCodec(9, Dec(log, "nine")));
  ASSERT_TRUE(r.AddCodec(0, Dec(log, "zero")));
  ASSERT_TRUE(r.AddCodec(3, Dec(log, "three")));
  QZICodecList* list = r.GetCodecs(QZCT_DECODER);
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(list->GetCount(), 3);
  EXPECT_EQ(Visit(list), (std::vector<std::string>{"zero", "three", "nine"}));
  EXPECT_TRUE(list->IsEnd());
  EXPECT_EQ(list->GetCodec(), nullptr);
  EXPECT_FALSE(list->Next());
  EXPECT_TRUE(list->First());
  EXPECT_TRUE(list->Next());
  EXPECT_TRUE(list->Next());
  EXPECT_FALSE(list->Next()) << "moving onto the end answers false";

  // A known type without codecs still has a list, an empty one; an unknown type has none.
  QZICodecList* encoders = r.GetCodecs(QZCT_ENCODER);
  ASSERT_NE(encoders, nullptr);
  EXPECT_FALSE(encoders->First());
  EXPECT_TRUE(encoders->IsEnd());
  EXPECT_EQ(encoders->GetCodec(), nullptr);
  EXPECT_EQ(r.GetCodecs(static_cast<QZCodecType>(5)), nullptr);
  EXPECT_EQ(r.GetCodec(3, static_cast<QZCodecType>(5)), nullptr);
}

TEST(CodecRegistry, OwnershipReplacementAndRefusals) {
  Log log;
  int oddDestroyed = 0;
  {
    QZCCodecRegistry r;
    EXPECT_FALSE(r.AddCodec(1, nullptr));

    // Not to be used after the next AddCodec, which deletes it.
    TestDecoder* first = Dec(log, "first");
    ASSERT_TRUE(r.AddCodec(1, first));
    ASSERT_TRUE(r.AddCodec(1, Dec(log, "second")));
    EXPECT_EQ(log.destroyed, 1) << "the codec replaced is deleted";
    EXPECT_EQ(r.GetCodecs(QZCT_DECODER)->GetCount(), 1);
    EXPECT_STREQ(r.GetCodec(1, QZCT_DECODER)->GetName(), "second");

    // Adding the very codec again changes nothing and frees nothing.
    QZICodec* second = r.GetCodec(1, QZCT_DECODER);
    EXPECT_TRUE(r.AddCodec(1, second));
    EXPECT_EQ(log.destroyed, 1);
    EXPECT_STREQ(r.GetCodec(1, QZCT_DECODER)->GetName(), "second");
    // The same codec under a second id would be deleted twice: refused.
    EXPECT_FALSE(r.AddCodec(2, second));
    EXPECT_EQ(r.GetCodec(2, QZCT_DECODER), nullptr);

    // Lives on the stack, so the registry must neither keep nor delete it. Its destructor runs
    // once, at the end of this block.
    OddCodec odd(&oddDestroyed);
    EXPECT_FALSE(r.AddCodec(4, &odd));
    EXPECT_EQ(oddDestroyed, 0) << "a refused codec stays the caller's";

    LyingDecoder liar(nullptr, "liar", "L", -1);
    EXPECT_FALSE(r.AddCodec(4, &liar)) << "an encoder type on a decoder";

    // Ids count separately for each type: id 1 now holds a decoder and an encoder, and neither
    // replaces the other.
    ASSERT_TRUE(r.AddCodec(1, new TestEncoder(&log, "enc", "E")));
    EXPECT_EQ(r.GetCodecs(QZCT_ENCODER)->GetCount(), 1);
    EXPECT_NE(r.GetEncoder(1), nullptr);
    EXPECT_NE(r.GetDecoder(1), nullptr);
    EXPECT_EQ(r.GetDecoder(2), nullptr);

    ASSERT_TRUE(r.AddCodec(5, Dec(log, "five")));
    r.RemoveCodec(5, QZCT_ENCODER);
    EXPECT_NE(r.GetCodec(5, QZCT_DECODER), nullptr) << "removing the wrong type changes nothing";
    r.RemoveCodec(6, QZCT_DECODER);
    r.RemoveCodec(5, static_cast<QZCodecType>(7));
    EXPECT_EQ(log.destroyed, 1);
    r.RemoveCodec(5, QZCT_DECODER);
    EXPECT_EQ(log.destroyed, 2);
    EXPECT_EQ(r.GetCodec(5, QZCT_DECODER), nullptr);
  }
  // "first" went when it was replaced and "five" when it was removed; "second" and the encoder go
  // with the registry.
  EXPECT_EQ(log.destroyed, 4) << "the registry deletes the rest, once each";
  EXPECT_EQ(oddDestroyed, 1) << "only by its owner";
}

TEST(CodecRegistry, RemovingTheEntryUnderTheCursor) {
  Log log;
  QZCCodecRegistry r;
  r.AddCodec(0, Dec(log, "a"));
  r.AddCodec(1, Dec(log, "b"));
  r.AddCodec(2, Dec(log, "c"));
  QZICodecList* list = r.GetCodecs(QZCT_DECODER);
  list->First();
  // Puts the cursor on "b", the entry removed next.
  list->Next();
  r.RemoveCodec(1, QZCT_DECODER);
  EXPECT_TRUE(list->IsEnd()) << "the cursor leaves the erased entry";
  EXPECT_EQ(list->GetCodec(), nullptr);
  EXPECT_FALSE(list->Next());
  // First brings the list back into use after its cursor was lost.
  EXPECT_EQ(Visit(list), (std::vector<std::string>{"a", "c"}));

  // Replacing the codec under the cursor leaves the cursor on the new one.
  list->First();
  r.AddCodec(0, Dec(log, "a2"));
  EXPECT_STREQ(list->GetCodec()->GetName(), "a2");
  r.RemoveAll();
  EXPECT_TRUE(list->IsEnd());
  EXPECT_EQ(list->GetCount(), 0);
  // "b" was removed, "a" was replaced, and RemoveAll deleted "a2" and "c".
  EXPECT_EQ(log.destroyed, 4);
}

}  // namespace
