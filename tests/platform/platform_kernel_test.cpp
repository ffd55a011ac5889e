// Global memory and code-page conversion of the platform layer.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "TestSupport.h"

namespace {

TEST(GlobalMemory, ZeroInitAndSizeForEveryFlagSet) {
  struct Case {
    UINT flags;
    SIZE_T bytes;
    bool zeroed;
  };
  // GPTR is fixed and zeroed, GHND moveable and zeroed. A request for 0 bytes must still give a
  // real block that can be locked and freed.
  const Case cases[] = {
      {GMEM_FIXED, 0, false},    {GMEM_FIXED, 13, false}, {GMEM_ZEROINIT, 1, true},
      {GPTR, 4099, true},        {GHND, 64, true},        {GMEM_MOVEABLE, 7, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "flags " << c.flags << " bytes " << c.bytes);
    HGLOBAL mem = GlobalAlloc(c.flags, c.bytes);
    ASSERT_NE(mem, nullptr);
    EXPECT_EQ(GlobalSize(mem), c.bytes);
    auto* p = static_cast<unsigned char*>(GlobalLock(mem));
    ASSERT_EQ(p, mem);  // blocks never move: the handle is the address
    // Without GMEM_ZEROINIT the contents are unspecified, so there is nothing to compare.
    if (c.zeroed) {
      EXPECT_EQ(std::vector<unsigned char>(p, p + c.bytes), std::vector<unsigned char>(c.bytes, 0));
    }
    if (c.bytes > 0) p[c.bytes - 1] = 0x5A;  // the whole size is writable (ASan checks)
    GlobalUnlock(mem);
    EXPECT_EQ(GlobalFree(mem), nullptr);
  }
}

TEST(GlobalMemory, MoveableBlocksCountLocksFixedOnesDoNot) {
  HGLOBAL moveable = GlobalAlloc(GMEM_MOVEABLE, 8);
  ASSERT_NE(moveable, nullptr);
  // GlobalUnlock answers whether the block is still locked, so FALSE comes both from a block that
  // was not locked and from the unlock that brings the count to 0. Two locks therefore give TRUE,
  // then FALSE.
  EXPECT_EQ(GlobalUnlock(moveable), FALSE);  // not locked
  GlobalLock(moveable);
  GlobalLock(moveable);
  EXPECT_EQ(GlobalUnlock(moveable), TRUE);   // still locked once
  EXPECT_EQ(GlobalUnlock(moveable), FALSE);  // now unlocked
  EXPECT_EQ(GlobalFree(moveable), nullptr);

  HGLOBAL fixed = GlobalAlloc(GMEM_FIXED, 8);
  ASSERT_NE(fixed, nullptr);
  GlobalLock(fixed);
  EXPECT_EQ(GlobalUnlock(fixed), FALSE);
  EXPECT_EQ(GlobalFree(fixed), nullptr);
}

TEST(GlobalMemory, ForeignAndFreedHandlesAreRefusedWithoutBeingRead) {
  HGLOBAL freed = GlobalAlloc(GMEM_FIXED, 16);
  ASSERT_NE(freed, nullptr);
  ASSERT_EQ(GlobalFree(freed), nullptr);
  // Besides the freed block, a stack and a heap address are tried that GlobalAlloc did not hand
  // out. They can be refused only by looking them up, not by reading a header in front of them.
  int local = 0;
  std::vector<unsigned char> heap(4);
  // Under ASan, any peek in front of these addresses would be reported.
  for (HGLOBAL h : {freed, static_cast<HGLOBAL>(&local), static_cast<HGLOBAL>(heap.data())}) {
    EXPECT_EQ(GlobalSize(h), 0u);
    EXPECT_EQ(GlobalLock(h), nullptr);
    EXPECT_EQ(GlobalUnlock(h), FALSE);
    EXPECT_EQ(GlobalFree(h), h);  // failure answers the handle
  }
  // Here null is the handle itself and also the answer for success, so freeing null cannot be told
  // from a successful free.
  EXPECT_EQ(GlobalFree(nullptr), nullptr);
  EXPECT_EQ(GlobalLock(nullptr), nullptr);
}

// Expected results are Python's bytes.decode('utf-8'): strict for the
// refusals under MB_ERR_INVALID_CHARS, errors='replace' for the U+FFFD
// replacements without the flag (one per longest ill-formed start).
struct Utf8Case {
  // A std::string and not a char pointer, because the length has to include a NUL inside the text,
  // as in the three bytes of a, NUL, b.
  std::string bytes;
  bool valid;
  std::vector<WCHAR> replaced;  // decoding without MB_ERR_INVALID_CHARS
};

const std::vector<Utf8Case>& Utf8Cases() {
  // Built once and shared by both decoding tests. The number of replacements depends on how far a
  // sequence starts well: E2 82 is a proper start and gives one U+FFFD, but 80 may not follow E0,
  // so E0 80 80 gives three. Characters above U+FFFF become two units: U+1F600 less 0x10000 is
  // 0xF600, whose upper ten bits give D83D and lower ten DE00.
  static const std::vector<Utf8Case> cases = {
      {"A", true, {0x41}},
      {"abc", true, {0x61, 0x62, 0x63}},
      {std::string("a\0b", 3), true, {0x61, 0x00, 0x62}},
      {"\x7F", true, {0x7F}},
      {"\xC3\xA9", true, {0xE9}},
      {"\xE2\x82\xAC", true, {0x20AC}},
      {"\xEF\xBB\xBF", true, {0xFEFF}},  // a byte-order mark is kept
      {"\xF0\x9F\x98\x80", true, {0xD83D, 0xDE00}},
      {"\xF4\x8F\xBF\xBF", true, {0xDBFF, 0xDFFF}},
      {"\xED\x9F\xBF", true, {0xD7FF}},
      {"\xEE\x80\x80", true, {0xE000}},
      {"\xC0\x80", false, {0xFFFD, 0xFFFD}},                  // overlong NUL
      {"\xC1\xBF", false, {0xFFFD, 0xFFFD}},                  // overlong
      {"\xE0\x80\x80", false, {0xFFFD, 0xFFFD, 0xFFFD}},      // overlong
      {"\xE0\x9F\xBF", false, {0xFFFD, 0xFFFD, 0xFFFD}},      // overlong
      {"\xF0\x8F\xBF\xBF", false, {0xFFFD, 0xFFFD, 0xFFFD, 0xFFFD}},
      {"\xED\xA0\x80", false, {0xFFFD, 0xFFFD, 0xFFFD}},      // surrogate D800
      {"\xED\xBF\xBF", false, {0xFFFD, 0xFFFD, 0xFFFD}},      // surrogate DFFF
      {"\xF4\x90\x80\x80", false, {0xFFFD, 0xFFFD, 0xFFFD, 0xFFFD}},  // above U+10FFFF
      {"\xF5\x80\x80\x80", false, {0xFFFD, 0xFFFD, 0xFFFD, 0xFFFD}},
      {"\xFF", false, {0xFFFD}},
      {"\xFE", false, {0xFFFD}},
      {"\x80", false, {0xFFFD}},
      {"\xBF\xBF", false, {0xFFFD, 0xFFFD}},
      {"\xC3", false, {0xFFFD}},                      // truncated
      {"\xE2\x82", false, {0xFFFD}},                  // truncated
      {"\xF0\x9F\x98", false, {0xFFFD}},              // truncated
      {"a\xC3" "b", false, {0x61, 0xFFFD, 0x62}},     // truncated before ASCII
      {"\xE2\x82\xAC\xE2\x82", false, {0x20AC, 0xFFFD}},
      {"\xF8\x88\x80\x80\x80", false, {0xFFFD, 0xFFFD, 0xFFFD, 0xFFFD, 0xFFFD}},  // 5-byte form
      {"\xE2\x28\xA1", false, {0xFFFD, 0x28, 0xFFFD}},
  };
  return cases;
}

std::string Hex(const std::string& bytes) {
  std::string out;
  // Two digits, a space and the NUL.
  char buf[4];
  // The unsigned type matters: a negative char would be widened with its sign, and C3 would no
  // longer print as two digits.
  for (unsigned char b : bytes) {
    std::snprintf(buf, sizeof buf, "%02X ", b);
    out += buf;
  }
  return out;
}

TEST(MultiByteToWideChar, StrictDecodingAgreesWithPython) {
  for (const Utf8Case& c : Utf8Cases()) {
    SCOPED_TRACE(Hex(c.bytes));
    const int n = static_cast<int>(c.bytes.size());
    // The layer treats the ANSI code page as UTF-8, so both values must give the same results.
    for (UINT cp : {static_cast<UINT>(CP_ACP), static_cast<UINT>(CP_UTF8)}) {
      // The size query and the conversion agree.
      const int needed = MultiByteToWideChar(cp, MB_ERR_INVALID_CHARS, c.bytes.data(), n, nullptr, 0);
      // Longer than any expected result, the longest being five units, so a short buffer can't be
      // the cause of a 0.
      std::vector<WCHAR> out(16, 0xEEEE);
      const int written = MultiByteToWideChar(cp, MB_ERR_INVALID_CHARS, c.bytes.data(), n, out.data(),
                                              static_cast<int>(out.size()));
      // For valid input the replaced list is simply the decoded text, so it serves the strict mode
      // too. One bad sequence refuses the whole input: E2 82 AC E2 82 gives 0 although its first
      // three bytes are a complete character.
      if (c.valid) {
        EXPECT_EQ(needed, static_cast<int>(c.replaced.size()));
        // Has to be an ASSERT, because written is used as the end of a range on the next line.
        ASSERT_EQ(written, needed);
        EXPECT_EQ(std::vector<WCHAR>(out.begin(), out.begin() + written), c.replaced);
      } else {
        EXPECT_EQ(needed, 0);
        EXPECT_EQ(written, 0);
      }
    }
  }
}

TEST(MultiByteToWideChar, LenientDecodingReplacesLikePython) {
  for (const Utf8Case& c : Utf8Cases()) {
    SCOPED_TRACE(Hex(c.bytes));
    const int n = static_cast<int>(c.bytes.size());
    // The size query must count the replacements as well, so that a buffer of the size it answers
    // is enough for the conversion.
    EXPECT_EQ(MultiByteToWideChar(CP_UTF8, 0, c.bytes.data(), n, nullptr, 0),
              static_cast<int>(c.replaced.size()));
    std::vector<WCHAR> out(16, 0xEEEE);
    const int written = MultiByteToWideChar(CP_UTF8, 0, c.bytes.data(), n, out.data(), 16);
    ASSERT_EQ(written, static_cast<int>(c.replaced.size()));
    EXPECT_EQ(std::vector<WCHAR>(out.begin(), out.begin() + written), c.replaced);
  }
}

TEST(MultiByteToWideChar, LengthMinusOneCountsTheTerminator) {
  const char* text = "\xC3\xA9t\xF0\x9F\x98\x80";  // é t U+1F600
  // One unit each for the é and the t, two for the surrogate pair and one for the terminator make
  // 5.
  EXPECT_EQ(MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, text, -1, nullptr, 0), 5);
  // Filled with 1 so that the final 0 has to be written by the call and cannot be left over.
  WCHAR out[5] = {1, 1, 1, 1, 1};
  ASSERT_EQ(MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, text, -1, out, 5), 5);
  const WCHAR expected[5] = {0xE9, 0x74, 0xD83D, 0xDE00, 0};
  EXPECT_TRUE(std::equal(out, out + 5, expected));
  // With length -1 an empty text is not empty input: its terminator is converted and counted. An
  // explicit length of 0 is refused in the next test.
  EXPECT_EQ(MultiByteToWideChar(CP_ACP, 0, "", -1, out, 5), 1);
  EXPECT_EQ(out[0], 0);
}

TEST(MultiByteToWideChar, RefusesBadArgumentsAndShortBuffers) {
  WCHAR out[4];
  struct Case {
    const char* what;
    UINT codePage;
    const char* text;
    int textBytes;
    WCHAR* wide;
    int wideCount;
  };
  // The last three rows fail on space alone. "abcd" needs 4 units with an explicit length but 5
  // with -1, because the terminator counts; "abc" with the surrogate pair and terminator needs 6.
  // The refusal is complete in each case: 0, not the number of units that would have fitted.
  const Case cases[] = {
      {"null text", CP_ACP, nullptr, -1, out, 4},
      {"zero length", CP_ACP, "abc", 0, out, 4},
      {"length below -1", CP_ACP, "abc", -2, out, 4},
      {"negative output size", CP_ACP, "abc", 3, out, -1},
      {"null output with a size", CP_ACP, "abc", 3, nullptr, 4},
      {"other code page", 1252, "abc", 3, out, 4},
      {"buffer one unit short", CP_ACP, "abcd", 4, out, 3},
      {"no room for the terminator", CP_ACP, "abcd", -1, out, 4},
      {"half a surrogate pair fits", CP_ACP, "abc\xF0\x9F\x98\x80", -1, out, 4},
  };
  for (const Case& c : cases) {
    // The flags are 0, so none of these refusals can come from the check for invalid characters.
    EXPECT_EQ(MultiByteToWideChar(c.codePage, 0, c.text, c.textBytes, c.wide, c.wideCount), 0) << c.what;
  }
  // Exactly the size needed is enough.
  EXPECT_EQ(MultiByteToWideChar(CP_ACP, 0, "abcd", 4, out, 4), 4);
}

}  // namespace
