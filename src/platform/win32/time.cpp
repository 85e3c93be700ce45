// Win32 backend: file times and the local time zone.
#include "platform/win32/windows_api.h"

#include "platform/os.h"

// Converts a 64-bit UTC file time in 100 ns ticks to local calendar fields. The sub-second ticks
// are kept separately in fraction.
bool OsFileTimeToLocal(FileTime fileTime, DateTime* dt) {
  FILETIME utc, local, whole;
  utc.dwLowDateTime = DWORD(fileTime);
  utc.dwHighDateTime = DWORD(fileTime >> 32);
  SYSTEMTIME st;
  if (!FileTimeToLocalFileTime(&utc, &local) || !FileTimeToSystemTime(&local, &st)) return false;
  dt->year = st.wYear;
  dt->month = st.wMonth;
  dt->day = st.wDay;
  dt->hour = st.wHour;
  dt->minute = st.wMinute;
  dt->second = st.wSecond;
  // The milliseconds and finer units: the local time minus its whole seconds.
  st.wMilliseconds = 0;
  if (!SystemTimeToFileTime(&st, &whole)) return false;
  // Both times differ by less than one second, under 10,000,000 ticks, so the wrapping DWORD
  // difference of the low halves is exact even if the high halves differ.
  dt->fraction = local.dwLowDateTime - whole.dwLowDateTime;
  return true;
}

// Inverse of OsFileTimeToLocal: whole seconds go through SYSTEMTIME, and fraction ticks are added
// afterwards.
bool OsLocalToFileTime(const DateTime& dt, FileTime* fileTime) {
  SYSTEMTIME st;
  st.wYear = WORD(dt.year);
  st.wMonth = WORD(dt.month);
  st.wDayOfWeek = 0;
  st.wDay = WORD(dt.day);
  st.wHour = WORD(dt.hour);
  st.wMinute = WORD(dt.minute);
  st.wSecond = WORD(dt.second);
  st.wMilliseconds = 0;
  FILETIME local, utc;
  if (!SystemTimeToFileTime(&st, &local)) return false;
  // The fraction is added in 64 bits so that a carry reaches the high half.
  uint64_t value = ((uint64_t(local.dwHighDateTime) << 32) | local.dwLowDateTime) + dt.fraction;
  local.dwLowDateTime = DWORD(value);
  local.dwHighDateTime = DWORD(value >> 32);
  if (!LocalFileTimeToFileTime(&local, &utc)) return false;
  *fileTime = (uint64_t(utc.dwHighDateTime) << 32) | utc.dwLowDateTime;
  return true;
}
