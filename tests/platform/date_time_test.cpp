/*
 * Tests the date helpers of platform/file_system: the packed DOS word (two-second steps, minute,
 * hour, day, month, years from 1980), file times counted in 100-nanosecond steps, the rejection of
 * impossible dates as 0, and comparisons. File-time conversion goes through the local zone, so
 * samples avoid daylight-saving changes and the POSIX test sets TZ itself.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>

#include "platform/file_system.h"

namespace {

DateTime Make(uint32_t y, uint32_t mo, uint32_t d, uint32_t h, uint32_t mi, uint32_t s, uint32_t f = 0) {
  DateTime dt;
  dt.year = y, dt.month = mo, dt.day = d, dt.hour = h, dt.minute = mi, dt.second = s, dt.fraction = f;
  return dt;
}

void ExpectSame(const DateTime& a, const DateTime& b) {
  EXPECT_EQ(a.year, b.year);
  EXPECT_EQ(a.month, b.month);
  EXPECT_EQ(a.day, b.day);
  EXPECT_EQ(a.hour, b.hour);
  EXPECT_EQ(a.minute, b.minute);
  EXPECT_EQ(a.second, b.second);
  EXPECT_EQ(a.fraction, b.fraction);
}

TEST(DosTime, ZeroIsAKnownTime) {
  DateTime dt;
  // Word 0 decodes to year 1980 with month and day 0, which is no date, so DateTimeToFileTime must
  // reject it.
  DosToDateTime(0, &dt);
  EXPECT_EQ(dt.year, 1980u);
  EXPECT_EQ(dt.month, 0u);
  EXPECT_EQ(dt.day, 0u);
  EXPECT_NE(dt.year, 0u);
  // Impossible fields convert to 0 on every system.
  EXPECT_EQ(DateTimeToFileTime(dt), 0u);
}

TEST(DosTime, FieldsAndRoundTrip) {
  DateTime dt = Make(2021, 7, 15, 13, 45, 13);
  uint32_t dos = DateTimeToDos(dt);
  // 13 seconds are stored as 6 two-second units; the year field holds 2021 - 1980 = 41.
  EXPECT_EQ(dos & 0x1F, 6u);  // the odd second is dropped
  EXPECT_EQ((dos >> 5) & 0x3F, 45u);
  EXPECT_EQ((dos >> 11) & 0x1F, 13u);
  EXPECT_EQ((dos >> 16) & 0x1F, 15u);
  EXPECT_EQ((dos >> 21) & 0x0F, 7u);
  EXPECT_EQ(dos >> 25, 41u);
  const uint32_t words[] = {0x00210000, 0x5A8F6B3D, 0xFF9FBF7D, 0x21A41C08};
  // Each word must decode and re-encode bit for bit, with fraction 0 because the DOS form has no
  // sub-second part.
  for (uint32_t w : words) {
    DateTime back;
    DosToDateTime(w, &back);
    EXPECT_EQ(back.fraction, 0u);
    EXPECT_EQ(DateTimeToDos(back), w) << std::hex << w;
  }
}

TEST(DosTime, LeapYears) {
  EXPECT_TRUE(IsLeapYear(2000));
  EXPECT_FALSE(IsLeapYear(1900));
  EXPECT_TRUE(IsLeapYear(2024));
  EXPECT_FALSE(IsLeapYear(2023));
}

TEST(FileTimes, LocalRoundTrip) {
  // Times well away from any change of daylight-saving time.
  const DateTime samples[] = {
      Make(1999, 1, 10, 12, 0, 0),        Make(2021, 7, 15, 13, 45, 13, 1234567),
      Make(2000, 2, 29, 23, 59, 59, 9999999), Make(1980, 1, 2, 0, 0, 0),
      Make(2106, 12, 1, 6, 30, 0, 1),
  };
  for (const DateTime& dt : samples) {
    FileTime ft = DateTimeToFileTime(dt);
    ASSERT_NE(ft, 0u);
    DateTime back;
    FileTimeToDateTime(ft, &back);
    ExpectSame(back, dt);
  }
}

TEST(FileTimes, DifferencesAndFraction) {
  FileTime a = DateTimeToFileTime(Make(2021, 1, 10, 12, 0, 0));
  FileTime b = DateTimeToFileTime(Make(2021, 1, 11, 12, 0, 0));
  FileTime c = DateTimeToFileTime(Make(2021, 1, 10, 12, 0, 0, 1234567));
  // One day is 86400 s times 10^7 steps of 100 ns, so 864000000000; the fraction 1234567 adds that
  // many steps directly.
  EXPECT_EQ(b - a, 864000000000ull);
  EXPECT_EQ(c - a, 1234567ull);
  EXPECT_EQ(DateTimeToFileTime(Make(2021, 2, 29, 0, 0, 0)), 0u);  // no such day
  EXPECT_EQ(DateTimeToFileTime(Make(2021, 1, 1, 24, 0, 0)), 0u);
}

TEST(FileTimes, Comparisons) {
  DateTime a = Make(2020, 5, 5, 10, 0, 0);
  DateTime later = Make(2020, 5, 5, 10, 0, 1);
  DateTime absent;
  EXPECT_TRUE(IsLaterOrSame(a, a));
  EXPECT_FALSE(IsLater(a, a));
  EXPECT_TRUE(IsLater(later, a));
  EXPECT_FALSE(IsLater(a, later));
  // A default DateTime counts as absent with value 0, so any real time is later than it.
  EXPECT_TRUE(IsLater(a, absent));
  EXPECT_EQ(DateTimeValue(absent), 0);
  EXPECT_GT(DateTimeValue(a), 0);
}

#ifndef _WIN32
// The POSIX backend follows the TZ variable; on Windows the zone is the
// system's and cannot be set from here.
TEST(FileTimes, PosixZones) {
  const char* saved = getenv("TZ");
  std::string old = saved ? saved : "";
  setenv("TZ", "UTC", 1);
  tzset();
  // 116444736000000000 is the Unix epoch in 100-nanosecond steps since 1601, so in UTC the 1970
  // start maps to exactly that.
  EXPECT_EQ(DateTimeToFileTime(Make(1970, 1, 1, 0, 0, 0)), 116444736000000000ull);
  // CET-1 is one hour east of UTC, so the same instant reads 01:00 local time.
  setenv("TZ", "CET-1", 1);
  tzset();
  DateTime dt;
  FileTimeToDateTime(116444736000000000ull, &dt);
  ExpectSame(dt, Make(1970, 1, 1, 1, 0, 0));
  // TZ is restored, or removed if it was unset, and tzset reread, so later tests see the original
  // zone.
  if (saved)
    setenv("TZ", old.c_str(), 1);
  else
    unsetenv("TZ");
  tzset();
}
#endif

}  // namespace
