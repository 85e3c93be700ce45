// POSIX backend: file times and the local time zone.
#include <ctime>

#include "platform/os.h"
#include "platform/posix/native_name.h"

bool OsFileTimeToLocal(FileTime fileTime, DateTime* dt) {
  int64_t seconds;
  long nanoseconds;
  FileTimeToTimespec(fileTime, &seconds, &nanoseconds);
  time_t t = time_t(seconds);
  struct tm local;
  if (localtime_r(&t, &local) == nullptr) return false;
  dt->year = uint32_t(local.tm_year + 1900);
  dt->month = uint32_t(local.tm_mon + 1);
  dt->day = uint32_t(local.tm_mday);
  dt->hour = uint32_t(local.tm_hour);
  dt->minute = uint32_t(local.tm_min);
  dt->second = uint32_t(local.tm_sec > 59 ? 59 : local.tm_sec);
  dt->fraction = uint32_t(nanoseconds / 100);
  return true;
}

bool OsLocalToFileTime(const DateTime& dt, FileTime* fileTime) {
  struct tm local = {};
  local.tm_year = int(dt.year) - 1900;
  local.tm_mon = int(dt.month) - 1;
  local.tm_mday = int(dt.day);
  local.tm_hour = int(dt.hour);
  local.tm_min = int(dt.minute);
  local.tm_sec = int(dt.second);
  local.tm_isdst = -1;  // the zone's rule for that date decides
  local.tm_wday = -1;   // set by a successful conversion, even one giving -1
  time_t t = mktime(&local);
  if (t == time_t(-1) && local.tm_wday == -1) return false;
  if (int64_t(t) < -kUnixEpochTicks / 10000000) return false;  // before 1601 UTC
  *fileTime = TimespecToFileTime(int64_t(t), long(dt.fraction) * 100);
  return true;
}
