/*
 * Converts between seconds since 1970 and calendar fields, and writes such fields as text. Local
 * time goes through the C library and so depends on the machine's time zone; UTC is worked out
 * here with integer arithmetic alone, in both directions. The last local time converted is the
 * only state kept between calls.
 */
#include "base/local_time.h"

#include <cstdio>
#include <ctime>

namespace zeltran {

namespace {

// English names whatever the machine's locale: the log is read by scripts.
const char* monthAbbreviation(int month) {
  static const char* const names[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                      "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  // A month out of range must not index outside the table.
  return (month >= 1 && month <= 12) ? names[month - 1] : "???";
}

}  // namespace

LocalTime systemLocalTime() {
  // Marking lines under LOGMAX ask for the time once each: convert once a second.
  static std::time_t cachedSecond = -1;
  static LocalTime cached;
  const std::time_t now = std::time(nullptr);
  if (now == cachedSecond) return cached;
  cached = localTimeAt(now);
  cachedSecond = now;
  return cached;
}

LocalTime localTimeAt(std::int64_t secondsSince1970) {
  const auto moment = static_cast<std::time_t>(secondsSince1970);
  std::tm tm{};
#if defined(_WIN32)
  localtime_s(&tm, &moment);
#else
  localtime_r(&moment, &tm);
#endif
  // The C library counts years from 1900 and months from 0: 95 and 5 become 1995 and 6.
  return {tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec};
}

namespace {

// Days since 1970-01-01 of a date of the Gregorian calendar, and back
// (the usual era arithmetic: 400 years are 146,097 days).
std::int64_t daysOfCivil(std::int64_t year, int month, int day) {
  // Years here begin in March, which puts the leap day last; January and February count to the
  // year before.
  year -= month <= 2 ? 1 : 0;
  // Division truncates towards zero, so negative years are shifted to round down: year -1 is year
  // 399 of era -1.
  const std::int64_t era = (year >= 0 ? year : year - 399) / 400;
  const std::int64_t yearOfEra = year - era * 400;
  // Five months from March have 153 days: 15 June gives (153 * 3 + 2) / 5 + 14 = 106.
  const std::int64_t dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
  const std::int64_t dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
  return era * 146097 + dayOfEra - 719468;
}

}  // namespace

LocalTime utcTimeAt(std::int64_t secondsSince1970) {
  std::int64_t days = secondsSince1970 / 86400, rest = secondsSince1970 % 86400;
  // One second before 1970 gives day 0, rest -1, which becomes day -1, rest 86399: 23:59:59 on 31
  // December 1969.
  if (rest < 0) {
    rest += 86400;
    --days;
  }
  days += 719468;
  const std::int64_t era = (days >= 0 ? days : days - 146096) / 146097;
  const std::int64_t dayOfEra = days - era * 146097;
  // Takes the leap days out before dividing; the last term keeps an era's final day, 146096, in
  // year 399 instead of 400.
  const std::int64_t yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
  const std::int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
  // Undoes the month formula: day 106 gives 532 / 153 = 3, which is June, and 106 - 92 + 1 = 15.
  const std::int64_t monthIndex = (5 * dayOfYear + 2) / 153;
  const auto day = static_cast<int>(dayOfYear - (153 * monthIndex + 2) / 5 + 1);
  const auto month = static_cast<int>(monthIndex < 10 ? monthIndex + 3 : monthIndex - 9);
  const auto year = static_cast<int>(yearOfEra + era * 400 + (month <= 2 ? 1 : 0));
  return {year, month, day, static_cast<int>(rest / 3600), static_cast<int>(rest / 60 % 60), static_cast<int>(rest % 60)};
}

std::int64_t secondsOfUtc(const LocalTime& utc) {
  return daysOfCivil(utc.year, utc.month, utc.day) * 86400 + utc.hour * 3600 + utc.minute * 60 + utc.second;
}

std::int64_t secondsNow() { return static_cast<std::int64_t>(std::time(nullptr)); }

std::string formatTime(const LocalTime& t, std::string_view pattern) {
  std::string text;
  const auto number = [&text](int value, int width) {
    char digits[16];
    // The width is a minimum, so a longer number is not cut.
    std::snprintf(digits, sizeof digits, "%0*d", width, value);
    text += digits;
  };
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    // A per cent sign that ends the pattern stands for itself.
    if (pattern[i] != '%' || i + 1 == pattern.size()) {
      text += pattern[i];
      continue;
    }
    switch (pattern[++i]) {
      case 'Y': number(t.year, 4); break;
      case 'm': number(t.month, 2); break;
      case 'd': number(t.day, 2); break;
      case 'H': number(t.hour, 2); break;
      case 'M': number(t.minute, 2); break;
      case 'S': number(t.second, 2); break;
      case 'b': text += monthAbbreviation(t.month); break;
      default: text += pattern[i];  // "%%" is a per cent sign
    }
  }
  return text;
}

}  // namespace zeltran
