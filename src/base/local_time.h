#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace zeltran {

// A moment of the local clock, broken down as the report shows it.
struct LocalTime {
  int year = 1980;
  int month = 1;  // 1 to 12
  int day = 1;
  int hour = 0;
  int minute = 0;
  int second = 0;

  bool operator==(const LocalTime&) const = default;
};

using Clock = std::function<LocalTime()>;

LocalTime systemLocalTime();

// The local clock at a moment given in seconds since 1970.
LocalTime localTimeAt(std::int64_t secondsSince1970);

// The clock of Greenwich at a moment, and back: the same on every machine,
// whatever its time zone.
LocalTime utcTimeAt(std::int64_t secondsSince1970);
std::int64_t secondsOfUtc(const LocalTime& utc);

// Seconds since 1970, as the system clock has them now.
std::int64_t secondsNow();

// "+ 15 Jun 14:02:33 ZEL  ": the prefix of every log line under LOGMAX.
std::string logTimePrefix(const LocalTime& t);

// "1995 Jun 15  14:02:33": the stamp of the log's header and trailer.
std::string logDateStamp(const LocalTime& t);

}  // namespace zeltran
