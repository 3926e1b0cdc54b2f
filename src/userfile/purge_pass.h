#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

#include "control/control_file.h"
#include "userfile/day_number.h"
#include "userfile/file_system.h"
#include "userfile/user_record.h"

namespace zeltran {

class Console;
class ActivityLog;

// Why a record was or was not held against the rules.
enum class Examination {
  examined,
  sysopRecord,  // the file's first record, without CHKFIRST
  permanent,
  noCalls,  // no calls yet, under KEEPNOCALLS
};

// What the pass does with one record.
struct Verdict {
  Examination examination = Examination::examined;
  std::uint16_t dayCount = 0;  // set for examined records only
  int ruleIndex = -1;          // the first rule that matches, or -1
  bool keep = true;            // written to the new user file
};

// Days from the record's last call to today.
std::uint16_t recordDayCount(const UserRecord& record, DayNumber today);

bool ruleMatches(const PurgeRule& rule, std::uint16_t access, std::uint16_t calls, std::uint16_t dayCount);

// The whole decision for one record; recordNumber counts from 1.
Verdict judgeRecord(const UserRecord& record, std::uint64_t recordNumber, const RunSettings& settings,
                    const PurgeRuleTable& rules, DayNumber today);

// "Processing: <name padded to 36>\r", into a reused buffer.
void formatProgressLine(std::string& line, std::string_view name);

// "Marking: <name padded to 25>A=<6>C=<6>D=<n>", or "Purging:" under PURGE;
// no line end.
void formatMarkingLine(std::string& line, std::string_view name, std::uint16_t access, std::uint16_t calls,
                       std::uint16_t dayCount, bool purge);

// The directory from USERPATH, ready to have a file name appended.
std::string completeUserPath(std::string userPath);

// The backup open for reading and the new user file open for writing, and
// the lock on their directory, which lasts as long as this record.
struct UserFiles {
  BoardLock lock;
  std::string userFile;
  std::string backupFile;
  FileHandle input;
  FileHandle output;
};

// Keeps the user file as the backup and creates the new one beside it.
// Fatal 4 when another run holds the board, fatal 5 when the user file or
// the backup cannot be read, fatal 4 when the backup cannot be made or the
// new file cannot be created.
UserFiles prepareUserFiles(const RunSettings& settings);

// Reads every record of the backup, marks and drops users by the rules and
// writes the new user file; closes both. Fatal 5 on a read error, 6 on a
// write error.
void runPurgePass(UserFiles& files, const RunSettings& settings, const PurgeRuleTable& rules, DayNumber today,
                  Console& console, ActivityLog& log);

}  // namespace zeltran
