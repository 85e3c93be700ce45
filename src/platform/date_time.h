#pragma once
// Dates and times: the system's file time, broken-down local time and the
// DOS date-time words of archive headers.
#include "platform/types.h"

// Broken-down local date and time; year 0 means absent.
struct DateTime {
  uint32_t year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
  uint32_t fraction = 0;  // 100 ns units, 0..9999999
};

// The system's file time: 100 ns units since 1601-01-01 UTC.
using FileTime = uint64_t;

void FileTimeToDateTime(FileTime fileTime, DateTime* dt);
FileTime DateTimeToFileTime(const DateTime& dt);
int64_t DateTimeValue(const DateTime& dt);
bool IsLater(const DateTime& a, const DateTime& b);
bool IsLaterOrSame(const DateTime& a, const DateTime& b);
uint32_t DateTimeToDos(const DateTime& dt);
void DosToDateTime(uint32_t dos, DateTime* dt);
bool IsLeapYear(uint32_t year);
