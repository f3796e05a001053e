// The packed DOS date and time, shared by the platforms and the core.
#ifndef QV27_PLATFORM_DOS_DATE_H_
#define QV27_PLATFORM_DOS_DATE_H_

#include <cstdint>

namespace qv27 {

struct DateParts {
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
};

// Date word (year - 1980) * 512 + month * 32 + day in the high half, time word
// hour * 2048 + minute * 32 + second / 2 in the low half; each half kept in 16 bits.
inline uint32_t PackStamp(const DateParts& d) {
  uint16_t date = static_cast<uint16_t>((d.year - 1980) * 512 + d.month * 32 + d.day);
  uint16_t time = static_cast<uint16_t>(d.hour * 2048 + d.minute * 32 + d.second / 2);
  return (static_cast<uint32_t>(date) << 16) | time;
}

inline DateParts UnpackStamp(uint32_t stamp) {
  uint16_t date = static_cast<uint16_t>(stamp >> 16);
  uint16_t time = static_cast<uint16_t>(stamp);
  DateParts d;
  d.year = 1980 + (date >> 9);
  d.month = (date >> 5) & 15;
  d.day = date & 31;
  d.hour = time >> 11;
  d.minute = (time >> 5) & 63;
  d.second = (time & 31) * 2;
  return d;
}

}  // namespace qv27

#endif  // QV27_PLATFORM_DOS_DATE_H_
