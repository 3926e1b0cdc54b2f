#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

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

// A moment as the programs show it: `pattern` with %Y (the year, four
// digits at least), %m, %d, %H, %M and %S (two digits each), %b (the
// month's English name, "Jun", whatever the locale: logs are read by
// scripts) and %% put in; every other character stands for itself. Every
// date the programs show goes through here, in one of the patterns below.
std::string formatTime(const LocalTime& t, std::string_view pattern);

// "1995-06-15": the preview's date, a user's last call.
inline constexpr std::string_view isoDatePattern = "%Y-%m-%d";
// "1995-06-15 14:02:33": when a backup was made, when ZELTRAN.ERR was written.
inline constexpr std::string_view isoTimePattern = "%Y-%m-%d %H:%M:%S";
// "19950615-140233Z": a generation's name, on the clock of Greenwich.
inline constexpr std::string_view generationTimePattern = "%Y%m%d-%H%M%SZ";

// "+ 15 Jun 14:02:33 ZEL  ": the prefix of every log line under LOGMAX.
inline std::string logTimePrefix(const LocalTime& t) { return formatTime(t, "+ %d %b %H:%M:%S ZEL  "); }

// "1995 Jun 15  14:02:33": the stamp of the log's header and trailer.
inline std::string logDateStamp(const LocalTime& t) { return formatTime(t, "%Y %b %d  %H:%M:%S"); }

}  // namespace zeltran
