#pragma once

#include <cstdio>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "control/control_text.h"
#include "userfile/day_number.h"
#include "userfile/user_record.h"
#include "userfile/verdict.h"

namespace zeltran {

// Where a pass reports, in file order: a progress line for every record
// (none without a listener), and a marking line, without its line end, for
// every user it marks.
struct PassReport {
  std::function<void(std::string_view line)> progress;
  std::function<void(std::string_view line)> marking;
};

// What a pass did, or would do, for the limit per run, the run's totals
// and the preview's summary: one count for all three.
struct PassTotals {
  std::uint64_t records = 0;
  std::uint64_t kept = 0;
  std::uint64_t examined = 0;
  std::vector<std::uint64_t> markedByRule;  // one count per rule
  std::vector<std::uint64_t> markedBeforeByRule;  // of those, records marked as deleted before the run
  // Up to five names a rule took, in file order, as the console shows them:
  // under PURGE any, else those it marked newly. Never more, whatever the board's size.
  std::vector<std::vector<std::string>> namesByRule;
  std::uint64_t deletedBefore = 0;          // deleted before the run, not permanent, marked by no rule
  std::uint64_t droppedBefore = 0;          // of those, dropped (under PURGE)
  std::uint64_t trailingBytes = 0;          // a piece shorter than a record at the end, left in the old file
  std::uint64_t marked() const;             // by any rule
  std::uint64_t taken() const;              // marked or dropped
};

inline constexpr std::size_t namesKeptPerRule = 5;

// The user file to read, and the new file to write, which messages name
// as `newFilePath`.
struct PassFiles {
  std::FILE* userFile;
  std::FILE* newFile;
  std::string newFilePath;
};

// Reads every record of the user file, marks and drops users by the rules
// and writes the new file, which holds every kept record when this returns.
// Fatal 5 on a read error, 6 on a write error.
PassTotals runPurgePass(const PassFiles& files, const RunSettings& settings, const PurgeRuleTable& rules,
                        DayNumber today, const PassReport& report);

// One record with what a pass does with it; `recordNumber` counts from 1.
using EachVerdict = std::function<void(const UserRecord& record, std::uint64_t recordNumber, const Verdict& verdict)>;

// What a pass would do, judged and counted as the pass does without writing
// or reporting anything, so that a limit is decided before any user is
// named as marked, and the preview tells what a run would do; `each`, when
// given, sees every record in file order. The user file is read from its
// start and left at its start again. Fatal 5 on a read error.
PassTotals countPurgePass(std::FILE* userFile, const RunSettings& settings, const PurgeRuleTable& rules,
                          DayNumber today, const EachVerdict& each = {});

}  // namespace zeltran
