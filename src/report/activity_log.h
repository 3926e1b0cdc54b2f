#pragma once

#include <cstdio>
#include <string>
#include <string_view>

#include "base/local_time.h"
#include "control/control_file.h"

namespace zeltran {

// The optional log that every run appends to. Without LOGFILE it is never
// opened and every write does nothing.
class ActivityLog {
 public:
  explicit ActivityLog(Clock clock = systemLocalTime);
  ~ActivityLog();
  ActivityLog(const ActivityLog&) = delete;
  ActivityLog& operator=(const ActivityLog&) = delete;

  // Fatal 7 when the log is enabled and cannot be opened for appending.
  void open(const RunSettings& settings);
  void writeHeader();
  void writeRulesTable(const PurgeRuleTable& rules);
  void writeMarkingLine(std::string_view text);
  void writeTrailer();
  void close();

 private:
  void put(std::string_view text);
  void writeLine(std::string_view text);  // with the time prefix under LOGMAX
  std::string timePrefix();
  void flush();

  std::FILE* file_ = nullptr;
  std::string pending_;  // the only buffer: the stream under it has none
  bool logMax_ = false;
  bool logCriteria_ = false;
  Clock clock_;
};

}  // namespace zeltran
