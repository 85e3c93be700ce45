#pragma once
// Modification times: the MS-DOS date and time in local time, and the time
// record that restores the odd second and the sub-second part.
#include <ctime>

#include "block_format.h"

namespace vekpack {

// Fields as in struct tm, but with the full year and month 1..12.
uint32_t DosDateTime(int year, int month, int day, int hour, int minute, int second);

// The time record for the modification time only: flag word, then the
// fraction bytes (the fewest that hold `fraction` exactly, 100 ns units
// below 10^7). Empty when neither an odd second nor a fraction is present.
Bytes BuildTimeRecord(bool oddSecond, uint32_t fraction);

struct EntryTime {
  uint32_t dosTime = 0;
  Bytes timeRecord;
};

// Local time of `t`; times outside 1980..2107 are clamped to that range
// (without record, since the fraction no longer applies).
EntryTime MakeEntryTime(const timespec& t);

}  // namespace vekpack
