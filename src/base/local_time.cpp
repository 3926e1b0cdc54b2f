#include "base/local_time.h"

#include <cstdio>
#include <ctime>

namespace zeltran {

namespace {

// English names whatever the machine's locale: the log is read by scripts.
const char* monthAbbreviation(int month) {
  static const char* const names[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                      "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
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
  return {tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec};
}

std::string logTimePrefix(const LocalTime& t) {
  char text[48];
  std::snprintf(text, sizeof text, "+ %02d %s %02d:%02d:%02d ZEL  ", t.day, monthAbbreviation(t.month), t.hour,
                t.minute, t.second);
  return text;
}

std::string logDateStamp(const LocalTime& t) {
  char text[48];
  std::snprintf(text, sizeof text, "%04d %s %02d  %02d:%02d:%02d", t.year, monthAbbreviation(t.month), t.day, t.hour,
                t.minute, t.second);
  return text;
}

}  // namespace zeltran
