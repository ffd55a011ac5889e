// The resource table: registration, look-up by text or id, loading.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "TestSupport.h"

namespace {

using pxvtest::Wide;

// A module handle other than the application's; never dereferenced.
HMODULE OtherModule() { return reinterpret_cast<HMODULE>(static_cast<ULONG_PTR>(0x7A000000)); }

// The bytes a found resource loads to, or "<missing>".
std::string Load(HMODULE module, LPCWSTR name, LPCWSTR type) {
  // Each step has its own marker, so a failed comparison shows whether finding, loading or locking
  // was refused.
  HRSRC r = FindResourceW(module, name, type);
  if (r == nullptr) return "<missing>";
  HGLOBAL loaded = LoadResource(module, r);
  if (loaded == nullptr) return "<not loaded>";
  const char* bytes = static_cast<const char*>(LockResource(loaded));
  if (bytes == nullptr) return "<not locked>";
  // Resource bytes carry no terminator, so the length has to come from SizeofResource.
  return std::string(bytes, SizeofResource(module, r));
}

// The resource table belongs to the process and outlives a test. Clearing it on both sides keeps
// one test's entries out of the next, even when a test stops at a failed ASSERT.
class Resources : public testing::Test {
 protected:
  void SetUp() override { QZClearResources(); }
  void TearDown() override { QZClearResources(); }

  void Add(HMODULE module, LPCWSTR type, LPCWSTR name, const std::string& data) {
    // A failed ASSERT leaves Add but not the test that called it, so the look-ups that follow
    // still run.
    ASSERT_EQ(QZRegisterResource(module, type, name, data.data(), static_cast<DWORD>(data.size())), TRUE);
  }
};

TEST_F(Resources, FoundByTextOrIdWithTextsCaseInsensitive) {
  // The vector made by Wide dies at the end of this statement, so the table must keep its own copy
  // of the name and not the pointer.
  Add(nullptr, RT_RCDATA, Wide("Picture").data(), "rcdata picture");
  Add(nullptr, Wide("PNG").data(), MAKEINTRESOURCEW(101), "png 101");
  Add(nullptr, Wide("png").data(), Wide("Logo").data(), "png logo");  // same type as "PNG"
  Add(nullptr, MAKEINTRESOURCEW(300), MAKEINTRESOURCEW(7), "id 300 id 7");
  // The name holds accented Latin and Cyrillic letters; looking it up in the opposite case shows
  // that folding goes beyond ASCII.
  Add(nullptr, Wide("Bilder").data(), Wide("\xC3\x89t\xC3\xA9 \xD0\x9C\xD0\xB8\xD1\x80").data(), "accents");
  Add(OtherModule(), RT_RCDATA, Wide("Picture").data(), "other module");
  // An empty text is a name of its own, different from no name: a null name is refused in a later
  // test.
  Add(nullptr, RT_RCDATA, Wide("").data(), "empty name");

  struct Case {
    HMODULE module;
    std::vector<WCHAR> name;  // empty vector: use id
    WORD nameId;
    std::vector<WCHAR> type;
    WORD typeId;
    std::string expected;
  };
  // Type id 10 is the number of RT_RCDATA. "#70000" is above 65535, the largest id, and so is
  // compared as an ordinary text. "eTE" misses the accented name because folding changes the case
  // but does not drop accents.
  const Case cases[] = {
      {nullptr, Wide("Picture"), 0, {}, 10, "rcdata picture"},
      {nullptr, Wide("PICTURE"), 0, {}, 10, "rcdata picture"},
      {nullptr, Wide("pIcTuRe"), 0, {}, 10, "rcdata picture"},
      {nullptr, Wide("Picture"), 0, Wide("#10"), 0, "rcdata picture"},  // "#n" is the id n
      {nullptr, Wide("Picture"), 0, Wide("RCDATA"), 0, "<missing>"},  // a text is not an id
      {nullptr, Wide("Pictures"), 0, {}, 10, "<missing>"},
      {nullptr, Wide("Pictur"), 0, {}, 10, "<missing>"},
      {nullptr, {}, 101, Wide("png"), 0, "png 101"},
      {nullptr, Wide("#101"), 0, Wide("Png"), 0, "png 101"},
      {nullptr, {}, 102, Wide("PNG"), 0, "<missing>"},
      {nullptr, Wide("LOGO"), 0, Wide("PNG"), 0, "png logo"},
      {nullptr, {}, 7, {}, 300, "id 300 id 7"},
      {nullptr, Wide("#7"), 0, Wide("#300"), 0, "id 300 id 7"},
      {nullptr, {}, 7, {}, 301, "<missing>"},
      {nullptr, Wide("#70000"), 0, Wide("#300"), 0, "<missing>"},  // not an id: a text
      {nullptr, Wide("\xC3\xA9T\xC3\x89 \xD0\xBC\xD0\x98\xD0\xA0"), 0, Wide("BILDER"), 0, "accents"},
      {nullptr, Wide("eTE \xD0\xBC\xD0\xB8\xD1\x80"), 0, Wide("Bilder"), 0, "<missing>"},
      {nullptr, Wide(""), 0, {}, 10, "empty name"},
      {OtherModule(), Wide("picture"), 0, {}, 10, "other module"},
      {OtherModule(), {}, 101, Wide("PNG"), 0, "<missing>"},  // modules do not share
  };
  for (const Case& c : cases) {
    // Wide("") holds its terminator and is therefore not an empty vector, so the row with the
    // empty name goes by text and not by id 0.
    LPCWSTR name = c.name.empty() ? MAKEINTRESOURCEW(c.nameId) : c.name.data();
    LPCWSTR type = c.type.empty() ? MAKEINTRESOURCEW(c.typeId) : c.type.data();
    EXPECT_EQ(Load(c.module, name, type), c.expected)
        << "name " << (c.name.empty() ? std::to_string(c.nameId) : pxvtest::Utf8(c.name.data()))
        << " type " << (c.type.empty() ? std::to_string(c.typeId) : pxvtest::Utf8(c.type.data()));
  }
}

TEST_F(Resources, BytesAreCopiedAndEmptyResourcesLoad) {
  std::string data = "original";
  Add(nullptr, RT_RCDATA, MAKEINTRESOURCEW(1), data);
  // The new text has the same length, so a table that kept only the pointer would answer
  // "changed!" here.
  data = "changed!";
  EXPECT_EQ(Load(nullptr, MAKEINTRESOURCEW(1), RT_RCDATA), "original");

  // Null data is accepted when the size is 0. Locking must still give a pointer, since null from
  // LockResource means failure.
  ASSERT_EQ(QZRegisterResource(nullptr, RT_RCDATA, MAKEINTRESOURCEW(2), nullptr, 0), TRUE);
  HRSRC empty = FindResourceW(nullptr, MAKEINTRESOURCEW(2), RT_RCDATA);
  ASSERT_NE(empty, nullptr);
  EXPECT_EQ(SizeofResource(nullptr, empty), 0u);
  EXPECT_NE(LockResource(LoadResource(nullptr, empty)), nullptr);
}

TEST_F(Resources, ReplacementIsFoundWhileEarlierHandlesKeepTheirBytes) {
  Add(nullptr, RT_RCDATA, Wide("Item").data(), "first");
  HRSRC before = FindResourceW(nullptr, Wide("Item").data(), RT_RCDATA);
  ASSERT_NE(before, nullptr);
  // The pointer is kept across the replacement below. Registering the name again must neither move
  // nor free the old bytes, though new look-ups find the new ones.
  const char* beforeBytes = static_cast<const char*>(LockResource(LoadResource(nullptr, before)));
  ASSERT_NE(beforeBytes, nullptr);

  Add(nullptr, RT_RCDATA, Wide("ITEM").data(), "second, longer");  // the same name
  EXPECT_EQ(Load(nullptr, Wide("item").data(), RT_RCDATA), "second, longer");
  EXPECT_EQ(std::string(beforeBytes, SizeofResource(nullptr, before)), "first");

  QZClearResources();
  EXPECT_EQ(Load(nullptr, Wide("item").data(), RT_RCDATA), "<missing>");
  // After the clear the old handle is stale and has to be refused by look-up. beforeBytes is not
  // read from here on, because its bytes end with the table.
  EXPECT_EQ(LoadResource(nullptr, before), nullptr);
  EXPECT_EQ(SizeofResource(nullptr, before), 0u);
}

TEST_F(Resources, BadArgumentsAndForeignHandlesFailQuietly) {
  Add(nullptr, RT_RCDATA, MAKEINTRESOURCEW(1), "x");
  const char kData[] = "abc";
  EXPECT_EQ(QZRegisterResource(nullptr, nullptr, MAKEINTRESOURCEW(1), kData, 3), FALSE);
  EXPECT_EQ(QZRegisterResource(nullptr, RT_RCDATA, nullptr, kData, 3), FALSE);
  // The same null data as for an empty resource, but with a size of 3. The look-up that follows
  // confirms that the refused call left no entry behind.
  EXPECT_EQ(QZRegisterResource(nullptr, RT_RCDATA, MAKEINTRESOURCEW(3), nullptr, 3), FALSE);
  EXPECT_EQ(FindResourceW(nullptr, MAKEINTRESOURCEW(3), RT_RCDATA), nullptr);

  EXPECT_EQ(FindResourceW(nullptr, nullptr, RT_RCDATA), nullptr);
  EXPECT_EQ(FindResourceW(nullptr, MAKEINTRESOURCEW(1), nullptr), nullptr);
  int local = 0;
  // The address of a live variable stands for a handle the table did not give out; it must be
  // refused by Load, Sizeof and Lock without being followed.
  HRSRC foreign = reinterpret_cast<HRSRC>(&local);
  EXPECT_EQ(LoadResource(nullptr, nullptr), nullptr);
  EXPECT_EQ(LoadResource(nullptr, foreign), nullptr);
  EXPECT_EQ(SizeofResource(nullptr, nullptr), 0u);
  EXPECT_EQ(SizeofResource(nullptr, foreign), 0u);
  EXPECT_EQ(LockResource(nullptr), nullptr);
  EXPECT_EQ(LockResource(&local), nullptr);

  HGLOBAL loaded = LoadResource(nullptr, FindResourceW(nullptr, MAKEINTRESOURCEW(1), RT_RCDATA));
  // FALSE is FreeResource's answer for success. The resource can still be loaded afterwards.
  EXPECT_EQ(FreeResource(loaded), FALSE);  // obsolete: does nothing
  EXPECT_EQ(Load(nullptr, MAKEINTRESOURCEW(1), RT_RCDATA), "x");
}

}  // namespace
