// Conversions between file times, local DateTime and DOS date-time words.
#include "platform/date_time.h"
#include "platform/os.h"

namespace {

bool ValidFields(const DateTime& dt) {
  static const uint8_t days[12] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (dt.year < 1601 || dt.year > 30827 || dt.month < 1 || dt.month > 12 || dt.day < 1) return false;
  uint32_t last = days[dt.month - 1];
  if (dt.month == 2 && !IsLeapYear(dt.year)) last = 28;
  return dt.day <= last && dt.hour < 24 && dt.minute < 60 && dt.second < 60 && dt.fraction < 10000000;
}

}  // namespace

void FileTimeToDateTime(FileTime fileTime, DateTime* dt) {
  // A time the system cannot express locally stays absent.
  if (!OsFileTimeToLocal(fileTime, dt)) *dt = DateTime();
}

FileTime DateTimeToFileTime(const DateTime& dt) {
  // Impossible calendar fields (a DOS time of 0 has month and day 0) give 0
  // on every system instead of whatever the conversion makes of them.
  FileTime fileTime = 0;
  if (!ValidFields(dt) || !OsLocalToFileTime(dt, &fileTime)) return 0;
  return fileTime;
}

int64_t DateTimeValue(const DateTime& dt) {
  if (dt.year == 0) return 0;
  return int64_t(DateTimeToFileTime(dt));
}

bool IsLater(const DateTime& a, const DateTime& b) { return DateTimeValue(a) > DateTimeValue(b); }

bool IsLaterOrSame(const DateTime& a, const DateTime& b) {
  return IsLater(a, b) || (a.year == b.year && a.month == b.month && a.day == b.day && a.hour == b.hour &&
                           a.minute == b.minute && a.second == b.second && a.fraction == b.fraction);
}

uint32_t DateTimeToDos(const DateTime& dt) {
  // Each field kept to its bits, so that a bad one cannot spill into another.
  return ((dt.second / 2) & 0x1F) | ((dt.minute & 0x3F) << 5) | ((dt.hour & 0x1F) << 11) | ((dt.day & 0x1F) << 16) |
         ((dt.month & 0x0F) << 21) | ((dt.year - 1980) << 25);
}

void DosToDateTime(uint32_t dos, DateTime* dt) {
  dt->second = (dos & 0x1F) * 2;
  dt->minute = (dos >> 5) & 0x3F;
  dt->hour = (dos >> 11) & 0x1F;
  dt->day = (dos >> 16) & 0x1F;
  dt->month = (dos >> 21) & 0x0F;
  dt->year = (dos >> 25) + 1980;
  dt->fraction = 0;
}

bool IsLeapYear(uint32_t year) { return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0); }
