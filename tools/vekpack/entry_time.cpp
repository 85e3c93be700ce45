#include "entry_time.h"

namespace vekpack {

uint32_t DosDateTime(int year, int month, int day, int hour, int minute, int second) {
  return uint32_t(second / 2) | uint32_t(minute) << 5 | uint32_t(hour) << 11 |
         uint32_t(day) << 16 | uint32_t(month) << 21 | uint32_t(year - 1980) << 25;
}

Bytes BuildTimeRecord(bool oddSecond, uint32_t fraction) {
  if (!oddSecond && fraction == 0) return {};
  fraction &= 0xFFFFFF;
  // The stored bytes fill the top of the 24-bit fraction, so trailing
  // zero bytes need not be written.
  int count = 3;
  while (count > 0 && (fraction & ((1u << (8 * (4 - count))) - 1)) == 0) count--;
  uint32_t nibble = 8 | (oddSecond ? 4 : 0) | uint32_t(count);
  Bytes r;
  Put16(r, nibble << 12);
  for (int j = 0; j < count; j++) r.push_back(uint8_t(fraction >> (8 * (3 - count + j))));
  return r;
}

EntryTime MakeEntryTime(const timespec& t) {
  EntryTime out;
  tm local{};
  time_t seconds = t.tv_sec;
  if (localtime_r(&seconds, &local) == nullptr || local.tm_year + 1900 < 1980) {
    out.dosTime = DosDateTime(1980, 1, 1, 0, 0, 0);
    return out;
  }
  if (local.tm_year + 1900 > 2107) {
    out.dosTime = DosDateTime(2107, 12, 31, 23, 59, 58);
    return out;
  }
  // A leap second (60) is kept as 59 plus the record's extra second.
  int second = local.tm_sec > 59 ? 59 : local.tm_sec;
  out.dosTime = DosDateTime(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour,
                            local.tm_min, second);
  out.timeRecord = BuildTimeRecord(second & 1, uint32_t(t.tv_nsec / 100));
  return out;
}

}  // namespace vekpack
