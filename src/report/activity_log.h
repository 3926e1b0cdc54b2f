#pragma once

#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "base/local_time.h"
#include "base/platform.h"
#include "control/control_file.h"

namespace zeltran {

// The optional log that every run appends to. Without LOGFILE it is never
// opened and every write does nothing.
class ActivityLog {
 public:
  // Told once, with a line for standard error, when a write to the log fails;
  // the run goes on.
  using Complaint = std::function<void(const std::string& line)>;

  explicit ActivityLog(Clock clock = systemLocalTime, Complaint complain = {});
  ~ActivityLog();
  ActivityLog(const ActivityLog&) = delete;
  ActivityLog& operator=(const ActivityLog&) = delete;

  // Fatal 7 when the log is enabled and cannot be opened for appending: a
  // link, a pipe or a device at its name included. A root run opens it with
  // the rights of the account that steers it (see whoSteers), and not at
  // all where nobody can tell who does.
  void open(const RunSettings& settings, const std::string& controlPath = {});

  // The open log, to tell it apart from the board's files.
  std::optional<FileStamp> identity() const;
  void writeHeader();
  void writeRulesTable(const PurgeRuleTable& rules);
  void writeMarkingLine(std::string_view text);
  void writeTrailer();
  // A run that stops after the log was opened says so, so that its marking
  // lines are not read as done: its exit status, and whether USER.BBS changed.
  void writeStopLine(int status, bool userFileChanged);
  // A line that stands for itself, as a restore writes one: it starts with
  // the time, the prefix under LOGMAX and "(1995 Jun 15  14:02:33) " else.
  void writeStandaloneLine(std::string_view text);
  // The same in pieces, for a line too long to hold whole (a restore that
  // names a million users): its start, then each piece, then its end.
  void startStandaloneLine(std::string_view text);
  void continueLine(std::string_view text) { put(text); }
  void endLine();
  void close();

 private:
  void put(std::string_view text);
  void writeLine(std::string_view text);  // with the time prefix under LOGMAX
  std::string timePrefix();
  void flush();

  void complainOnce();

  std::FILE* file_ = nullptr;
  std::string path_;
  std::string pending_;  // the only buffer: the stream under it has none
  Complaint complain_;
  bool complained_ = false;
  bool logMax_ = false;
  bool logCriteria_ = false;
  Clock clock_;
};

}  // namespace zeltran
