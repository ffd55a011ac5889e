// The GDI object table, palettes and the screen DC.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <set>
#include <thread>
#include <vector>

#include "TestSupport.h"
#include "platform/GdiObjects.h"

namespace {

// A LOGPALETTE with room for n entries, entry i = (i, 2i, 3i, flags i & 7).
std::vector<unsigned char> MakeLogPalette(WORD n) {
  // LOGPALETTE already contains one PALETTEENTRY, so n entries need n - 1 more: n = 4 adds 3. The
  // test for 0 comes first because n - 1 would be -1, and multiplying that by a size_t turns it
  // into a huge size.
  std::vector<unsigned char> block(sizeof(LOGPALETTE) + (n > 0 ? n - 1 : 0) * sizeof(PALETTEENTRY));
  auto* lp = reinterpret_cast<LOGPALETTE*>(block.data());
  lp->palVersion = 0x300;
  lp->palNumEntries = n;
  for (WORD i = 0; i < n; ++i) {
    // The casts keep the low byte, so large palettes stay well defined: entry 200 is (200, 144,
    // 88, 0), from 400 - 256, 600 - 512 and 200 & 7.
    lp->palPalEntry[i] = PALETTEENTRY{static_cast<BYTE>(i), static_cast<BYTE>(2 * i),
                                      static_cast<BYTE>(3 * i), static_cast<BYTE>(i & 7)};
  }
  return block;
}

// The source block dies on return, so the handle is usable only because CreatePalette takes a
// copy, which the round-trip test checks. Null comes back when creation is refused; otherwise the
// caller must pass the handle to DeleteObject, or the live count stays raised.
HPALETTE MakePalette(WORD n) {
  std::vector<unsigned char> block = MakeLogPalette(n);
  return CreatePalette(reinterpret_cast<LOGPALETTE*>(block.data()));
}

// PALETTEENTRY is four BYTEs without padding, so comparing memory covers the three colours and
// peFlags and nothing undefined.
bool SameEntry(const PALETTEENTRY& a, const PALETTEENTRY& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// Counts are compared with a baseline taken at the start, so objects that are already alive do not
// disturb the test.
TEST(Palette, RoundTripCopiesTheEntriesAndDeleteRestoresTheCount) {
  const long baseline = QZGetLiveGdiObjectCount();
  for (WORD n : {1, 2, 16, 256, 300}) {
    SCOPED_TRACE(n);
    std::vector<unsigned char> block = MakeLogPalette(n);
    auto* lp = reinterpret_cast<LOGPALETTE*>(block.data());
    HPALETTE pal = CreatePalette(lp);
    ASSERT_NE(pal, nullptr);
    EXPECT_EQ(QZGetLiveGdiObjectCount(), baseline + 1);
    // Taken before the fill below, because lp points into the block that is about to be
    // overwritten.
    const std::vector<PALETTEENTRY> original(lp->palPalEntry, lp->palPalEntry + n);
    std::fill(block.begin(), block.end(), 0xCC);  // the palette has its own copy

    EXPECT_EQ(GetObjectType(pal), static_cast<DWORD>(OBJ_PAL));
    // A null buffer asks for the number of entries, so the count argument of 0 does not make the
    // answer 0.
    EXPECT_EQ(GetPaletteEntries(pal, 0, 0, nullptr), n);
    // One entry more than the palette has, filled with a marker. Asking for n + 1 must answer n
    // and leave that last marker alone.
    std::vector<PALETTEENTRY> read(n + 1, PALETTEENTRY{9, 9, 9, 9});
    EXPECT_EQ(GetPaletteEntries(pal, 0, n + 1, read.data()), n);
    for (WORD i = 0; i < n; ++i) EXPECT_TRUE(SameEntry(read[i], original[i])) << "entry " << i;
    EXPECT_TRUE(SameEntry(read[n], PALETTEENTRY{9, 9, 9, 9}));  // nothing past the palette

    EXPECT_EQ(DeleteObject(pal), TRUE);
    EXPECT_EQ(QZGetLiveGdiObjectCount(), baseline);
  }
}

// The rule under test is copied = min(count, 4 - start) for a start below 4, and 0 from there on.
TEST(Palette, PartialReadsCopyWhatIsLeftFromStart) {
  HPALETTE pal = MakePalette(4);
  ASSERT_NE(pal, nullptr);
  struct Case {
    UINT start, count, copied;
  };
  // Two rows would wrap if the end were worked out as start + count in 32 bits: 3 + 0xFFFFFFFF
  // gives 2, and 0xFFFFFFFF + 2 gives 1. In the last row a count of 0 with a real buffer copies
  // nothing, unlike the size query with a null buffer.
  const Case cases[] = {{0, 4, 4}, {0, 2, 2}, {1, 2, 2}, {2, 10, 2}, {3, 1, 1},
                        {3, 0xFFFFFFFF, 1}, {4, 1, 0}, {0xFFFFFFFF, 2, 0}, {1, 0, 0}};
  for (const Case& c : cases) {
    // Five entries for a palette of four, so that out[c.copied] below is still inside the array
    // when all four are copied.
    PALETTEENTRY out[5];
    std::memset(out, 0xAB, sizeof out);
    EXPECT_EQ(GetPaletteEntries(pal, c.start, c.count, out), c.copied) << c.start << "+" << c.count;
    for (UINT i = 0; i < c.copied; ++i) {
      // k stays below 4, so the flags i & 7 from MakeLogPalette equal k itself and k can serve as
      // the fourth byte.
      const BYTE k = static_cast<BYTE>(c.start + i);
      EXPECT_TRUE(SameEntry(out[i], PALETTEENTRY{k, static_cast<BYTE>(2 * k), static_cast<BYTE>(3 * k), k}));
    }
    EXPECT_EQ(out[c.copied].peRed, 0xAB) << "wrote past the copied entries";
  }
  EXPECT_EQ(DeleteObject(pal), TRUE);
}

TEST(Palette, GetObjectWritesTheEntryCountAsAWord) {
  // 300 is 0x012C, stored low byte first as 2C 01. A count above 255 makes both bytes of the WORD
  // matter.
  HPALETTE pal = MakePalette(300);
  ASSERT_NE(pal, nullptr);
  EXPECT_EQ(GetObjectW(pal, 0, nullptr), 2);  // size needed
  struct Case {
    int bytes;
    int answer;
    std::vector<unsigned char> written;
  };
  const Case cases[] = {
      {2, 2, {0x2C, 0x01, 0xEE, 0xEE}},
      {4, 2, {0x2C, 0x01, 0xEE, 0xEE}},  // only the WORD, however large the buffer
      {1, 0, {0xEE, 0xEE, 0xEE, 0xEE}},  // too small: nothing written
      {0, 0, {0xEE, 0xEE, 0xEE, 0xEE}},
      {-1, 0, {0xEE, 0xEE, 0xEE, 0xEE}},
  };
  for (const Case& c : cases) {
    std::vector<unsigned char> buffer(4, 0xEE);
    EXPECT_EQ(GetObjectW(pal, c.bytes, buffer.data()), c.answer) << c.bytes;
    EXPECT_EQ(buffer, c.written) << c.bytes;
  }
  EXPECT_EQ(DeleteObject(pal), TRUE);
}

TEST(Palette, NothingIsCreatedFromNoEntries) {
  const long baseline = QZGetLiveGdiObjectCount();
  EXPECT_EQ(CreatePalette(nullptr), nullptr);
  // The block still holds a complete LOGPALETTE header, so it is the count of 0 that is refused
  // and not a short block.
  std::vector<unsigned char> empty = MakeLogPalette(0);
  EXPECT_EQ(CreatePalette(reinterpret_cast<LOGPALETTE*>(empty.data())), nullptr);
  EXPECT_EQ(QZGetLiveGdiObjectCount(), baseline);
}

TEST(GdiObjects, InjectedFailuresHitTheNextCreationsOnly) {
  const long baseline = QZGetLiveGdiObjectCount();
  // The pending number is shared by the kinds of object: the palette uses up one failure, the DC
  // the other, and the third creation succeeds.
  QZFailNextGdiObjects(2);
  EXPECT_EQ(MakePalette(4), nullptr);
  EXPECT_EQ(GetDC(nullptr), nullptr);  // a DC is a creation too
  EXPECT_EQ(QZGetLiveGdiObjectCount(), baseline);
  HPALETTE third = MakePalette(4);
  EXPECT_NE(third, nullptr);
  EXPECT_EQ(DeleteObject(third), TRUE);

  QZFailNextGdiObjects(5);
  // A later call replaces the pending number instead of adding to it, so nothing is left of the 5.
  QZFailNextGdiObjects(0);  // turns them off
  HPALETTE after = MakePalette(1);
  EXPECT_NE(after, nullptr);
  EXPECT_EQ(DeleteObject(after), TRUE);
  EXPECT_EQ(QZGetLiveGdiObjectCount(), baseline);
}

TEST(GdiObjects, InvalidHandlesAreRefusedByEveryCall) {
  HPALETTE deleted = MakePalette(2);
  ASSERT_EQ(DeleteObject(deleted), TRUE);
  int local = 0;
  // A null, a handle that was valid once, the address of a live variable and a value that is no
  // readable address. The calls have to look a handle up; one that followed it as a pointer would
  // read foreign memory or crash on the 1.
  const HGDIOBJ handles[] = {nullptr, deleted, &local, reinterpret_cast<HGDIOBJ>(static_cast<uintptr_t>(1))};
  for (HGDIOBJ h : handles) {
    SCOPED_TRACE(h);
    PALETTEENTRY entry{};
    // A marker that shows whether a refused GetObjectW wrote to the buffer before it answered 0.
    WORD word = 0x7777;
    EXPECT_EQ(GetObjectType(h), 0u);
    EXPECT_EQ(GetObjectW(h, sizeof word, &word), 0);
    EXPECT_EQ(GetObjectW(h, 0, nullptr), 0);
    EXPECT_EQ(word, 0x7777);
    EXPECT_EQ(DeleteObject(h), FALSE);
    EXPECT_EQ(GetPaletteEntries(static_cast<HPALETTE>(h), 0, 1, &entry), 0u);
    EXPECT_EQ(GetPaletteEntries(static_cast<HPALETTE>(h), 0, 0, nullptr), 0u);
    EXPECT_EQ(GetDeviceCaps(static_cast<HDC>(h), BITSPIXEL), 0);
    EXPECT_EQ(ReleaseDC(nullptr, static_cast<HDC>(h)), 0);
  }
}

TEST(GdiObjects, KindsAreNotInterchangeable) {
  HPALETTE pal = MakePalette(3);
  HDC dc = GetDC(nullptr);
  ASSERT_NE(pal, nullptr);
  ASSERT_NE(dc, nullptr);
  // The casts let each handle reach a call meant for the other kind, so the refusal has to come
  // from the kind recorded for the object.
  EXPECT_EQ(GetDeviceCaps(reinterpret_cast<HDC>(pal), BITSPIXEL), 0);
  EXPECT_EQ(ReleaseDC(nullptr, reinterpret_cast<HDC>(pal)), 0);
  EXPECT_EQ(GetPaletteEntries(reinterpret_cast<HPALETTE>(dc), 0, 0, nullptr), 0u);
  EXPECT_EQ(GetObjectW(dc, 0, nullptr), 0);
  EXPECT_EQ(DeleteObject(dc), FALSE);  // DCs are released, not deleted
  EXPECT_EQ(GetObjectType(dc), static_cast<DWORD>(OBJ_DC));  // and still there
  EXPECT_EQ(GetObjectType(pal), static_cast<DWORD>(OBJ_PAL));
  // Both clean-ups succeed, which shows that the refused calls above did not use up either object.
  EXPECT_EQ(ReleaseDC(nullptr, dc), 1);
  EXPECT_EQ(DeleteObject(pal), TRUE);
}

TEST(GdiObjects, StockObjectsAreNeitherCountedNorDeletedNorFailed) {
  const long baseline = QZGetLiveGdiObjectCount();
  // Armed before the stock palette is added. AddStock must not consume it; the MakePalette(1) near
  // the end does, which also leaves no failure pending for the next test.
  QZFailNextGdiObjects(1);
  HGDIOBJ stock;
  {
    auto pal = std::make_unique<pxv::gdi::Palette>();
    pal->entries.assign(20, PALETTEENTRY{1, 2, 3, 0});
    // The block ends the life of this Lock before the handle calls below, so none of them runs
    // while it is held.
    pxv::gdi::Lock gdi;
    stock = gdi.AddStock(std::move(pal));
  }
  ASSERT_NE(stock, nullptr);
  EXPECT_EQ(QZGetLiveGdiObjectCount(), baseline);
  // Deleting a stock object reports success but does nothing: the second call succeeds as well,
  // and the type and the 20 entries can still be read.
  EXPECT_EQ(DeleteObject(stock), TRUE);
  EXPECT_EQ(DeleteObject(stock), TRUE);
  EXPECT_EQ(GetObjectType(stock), static_cast<DWORD>(OBJ_PAL));
  EXPECT_EQ(GetPaletteEntries(static_cast<HPALETTE>(stock), 0, 0, nullptr), 20u);
  EXPECT_EQ(MakePalette(1), nullptr);  // the injected failure was still pending
  EXPECT_EQ(QZGetLiveGdiObjectCount(), baseline);
}

TEST(GdiObjects, HandlesAreNeverReused) {
  std::set<HGDIOBJ> seen;
  for (int i = 0; i < 100; ++i) {
    HPALETTE pal = MakePalette(1);
    ASSERT_NE(pal, nullptr);
    EXPECT_TRUE(seen.insert(pal).second);
    // Deleted before the next one is created, the moment at which a freed slot or address would be
    // handed out again.
    ASSERT_EQ(DeleteObject(pal), TRUE);
  }
}

TEST(GdiObjects, ConcurrentCreationAndDeletionKeepTheCount) {
  const long baseline = QZGetLiveGdiObjectCount();
  std::vector<std::thread> threads;
  // One slot per thread, so no two threads write the same int and no lock is needed.
  std::vector<int> failures(4, 0);
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([t, &failures] {
      for (int i = 0; i < 200; ++i) {
        HPALETTE pal = MakePalette(static_cast<WORD>(1 + i % 8));
        HDC dc = GetDC(nullptr);
        if (pal == nullptr || dc == nullptr || GetPaletteEntries(pal, 0, 0, nullptr) != UINT(1 + i % 8))
          ++failures[t];
        if (DeleteObject(pal) != TRUE || ReleaseDC(nullptr, dc) != 1) ++failures[t];
      }
    });
  }
  // The joins must come before the failures and the live count are read, since both are final only
  // when the threads have ended.
  for (auto& th : threads) th.join();
  EXPECT_EQ(failures, std::vector<int>(4, 0));
  EXPECT_EQ(QZGetLiveGdiObjectCount(), baseline);
}

TEST(ScreenDc, ReportsTheEmulatedDisplay) {
  HDC dc = GetDC(nullptr);
  ASSERT_NE(dc, nullptr);
  struct Case {
    const char* name;
    int index;
    int value;
  };
  // The sizes in millimetres follow from the pixels at 96 per inch: 1024 / 96 * 25.4 is 270.9,
  // given as 271, and 768 / 96 * 25.4 is 203.2, given as 203. NUMCOLORS is -1 because the display
  // has more than 8 bits per pixel, and an unknown index answers 0.
  const Case cases[] = {
      {"HORZRES", HORZRES, 1024},     {"VERTRES", VERTRES, 768},     {"BITSPIXEL", BITSPIXEL, 32},
      {"PLANES", PLANES, 1},          {"LOGPIXELSX", LOGPIXELSX, 96}, {"LOGPIXELSY", LOGPIXELSY, 96},
      {"HORZSIZE", HORZSIZE, 271},    {"VERTSIZE", VERTSIZE, 203},   {"SIZEPALETTE", SIZEPALETTE, 0},
      {"NUMCOLORS", NUMCOLORS, -1},   {"TECHNOLOGY", TECHNOLOGY, DT_RASDISPLAY},
      {"unknown index", 9999, 0},
  };
  for (const Case& c : cases) EXPECT_EQ(GetDeviceCaps(dc, c.index), c.value) << c.name;
  const int caps = GetDeviceCaps(dc, RASTERCAPS);
  // Agrees with SIZEPALETTE being 0: the screen has no hardware palette. Of the other bits only
  // those listed below must be set; the rest are left open.
  EXPECT_EQ(caps & RC_PALETTE, 0);
  for (int needed : {RC_BITBLT, RC_STRETCHBLT, RC_DI_BITMAP, RC_DIBTODEV, RC_STRETCHDIB})
    EXPECT_EQ(caps & needed, needed) << needed;
  EXPECT_EQ(ReleaseDC(nullptr, dc), 1);
}

TEST(ScreenDc, EachGetDcIsCountedUntilReleasedOnce) {
  const long baseline = QZGetLiveGdiObjectCount();
  HDC a = GetDC(nullptr);
  HDC b = GetDC(nullptr);
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  EXPECT_NE(a, b);
  EXPECT_EQ(QZGetLiveGdiObjectCount(), baseline + 2);
  EXPECT_EQ(ReleaseDC(nullptr, a), 1);
  EXPECT_EQ(ReleaseDC(nullptr, a), 0);  // already released
  // Releasing a ends a alone; b, taken from the same screen, goes on answering.
  EXPECT_EQ(GetDeviceCaps(a, BITSPIXEL), 0);
  EXPECT_EQ(GetDeviceCaps(b, BITSPIXEL), 32);
  EXPECT_EQ(ReleaseDC(nullptr, b), 1);
  EXPECT_EQ(QZGetLiveGdiObjectCount(), baseline);

  HWND window = reinterpret_cast<HWND>(static_cast<uintptr_t>(0x1234));
  EXPECT_EQ(GetDC(window), nullptr);  // no windows here
  EXPECT_EQ(QZGetLiveGdiObjectCount(), baseline);
}

}  // namespace
