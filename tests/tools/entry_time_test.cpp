/*
 * Checks how file times become the archive's time fields: the packed DOS date and time, which
 * keeps seconds in steps of two, and the extended record that adds the odd second and a fraction
 * in 100-nanosecond units. `MakeEntryTime` combines both from a `timespec`, using the local time
 * zone, which `ZoneGuard` sets through TZ for the length of a scope and then puts back. The tests
 * also check that times outside the DOS range are clamped to its ends.
 */
#include "vekpack/entry_time.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

using namespace vekpack;

namespace {

TEST(EntryTime, DosDateTime) {
  EXPECT_EQ(DosDateTime(2021, 5, 6, 7, 8, 9), 0x52a63904u);
  EXPECT_EQ(DosDateTime(1980, 1, 1, 0, 0, 0), 0x00210000u);
  // The last date and time that the packed form can hold.
  EXPECT_EQ(DosDateTime(2107, 12, 31, 23, 59, 58), 0xFF9FBF7Du);
  // The odd second is dropped: 13 seconds are stored as 6.
  EXPECT_EQ(DosDateTime(2000, 1, 1, 0, 0, 13) & 0x1F, 6u);
}

TEST(EntryTime, TimeRecord) {
  struct Case {
    bool odd;
    uint32_t fraction;
    Bytes expected;
  } cases[] = {
      {false, 0, {}},
      {true, 0, {0x00, 0xC0}},
      {false, 0x123456, {0x00, 0xB0, 0x56, 0x34, 0x12}},
      {false, 0x123400, {0x00, 0xA0, 0x34, 0x12}},
      {true, 0x120000, {0x00, 0xD0, 0x12}},
      {true, 9999999, {0x00, 0xF0, 0x7F, 0x96, 0x98}},
  };
  // The record gets shorter as the fraction's low bytes are zero: 0x123456 keeps three bytes,
  // 0x123400 two and 0x120000 one.
  for (const Case& c : cases) EXPECT_EQ(BuildTimeRecord(c.odd, c.fraction), c.expected) << c.fraction;
}

class ZoneGuard {
 public:
  // The old TZ value, or the fact that there was none, is saved so the destructor can restore it
  // or unset it, and `tzset` applies each change.
  explicit ZoneGuard(const char* zone) {
    const char* old = getenv("TZ");
    had_ = old != nullptr;
    if (had_) old_ = old;
    setenv("TZ", zone, 1);
    tzset();
  }
  ~ZoneGuard() {
    if (had_) setenv("TZ", old_.c_str(), 1);
    else unsetenv("TZ");
    tzset();
  }

 private:
  bool had_;
  std::string old_;
};

TEST(EntryTime, LocalTimeAndClamping) {
  ZoneGuard utc("UTC");
  // 2021-05-06 07:08:09.1234567 UTC
  EntryTime t = MakeEntryTime(timespec{1620284889, 123456789});
  EXPECT_EQ(t.dosTime, 0x52a63904u);
  EXPECT_EQ(t.timeRecord, (Bytes{0x00, 0xF0, 0x87, 0xD6, 0x12}));
  {
    ZoneGuard plusTwo("XYZ-2");
    // Under a zone two hours ahead of UTC the hour field, bits 11 to 15, reads 7 + 2 = 9.
    EXPECT_EQ(MakeEntryTime(timespec{1620284889, 0}).dosTime >> 11 & 0x1F, 9u);
  }
  // A time before 1980 is clamped to the earliest DOS time and loses its extended record.
  EntryTime early = MakeEntryTime(timespec{0, 500});
  EXPECT_EQ(early.dosTime, DosDateTime(1980, 1, 1, 0, 0, 0));
  EXPECT_TRUE(early.timeRecord.empty());
  EXPECT_EQ(MakeEntryTime(timespec{5000000000LL, 0}).dosTime, DosDateTime(2107, 12, 31, 23, 59, 58));
}

}  // namespace
