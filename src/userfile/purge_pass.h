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

// 0x00-0x1F and 0x7F; the high half of the code page is shown as it is.
bool isControlByte(char c);

// The name with each control byte shown as '?'.
std::string shownName(std::string_view name);

// "Processing: <name padded to 36>\r", into a reused buffer; in this and the
// marking line, control bytes of the name are shown as '?'.
void formatProgressLine(std::string& line, std::string_view name);

// "Marking: <name padded to 25>A=<6>C=<6>D=<n>", or "Purging:" under PURGE;
// no line end.
void formatMarkingLine(std::string& line, std::string_view name, std::uint16_t access, std::uint16_t calls,
                       std::uint16_t dayCount, bool purge);

// The directory from USERPATH, ready to have a file name appended.
std::string completeUserPath(std::string userPath);

inline constexpr const char* userFileName = "USER.BBS";
inline constexpr const char* backupFileName = "USER.BB$";
// The new records go here, beside the user file, and take its place only
// when they are complete and on disk. Where the directory cannot be locked,
// this file is the lock.
inline constexpr const char* newFileName = "ZELTRAN.NEW";

// Where the board's files are: the directory to open, and what comes before
// each file name in it (a user path "c:" names "c:USER.BBS", as on DOS).
struct BoardPlace {
  std::string directory;
  std::string namePrefix;
};

BoardPlace boardPlace(const std::string& userPath);

// The path names the user file, its backup or the new file of the board:
// the same file where it exists, the same name in the board's directory
// where it does not yet.
bool isBoardFile(const std::string& path, const RunSettings& settings);

// The user file open for reading where it stands, the new file open for
// writing beside it, and the board's directory, locked for as long as this
// record lives. A new file that was never put in place goes with it.
struct UserFiles {
  UserFiles() = default;
  UserFiles(UserFiles&& other) noexcept;
  UserFiles(const UserFiles&) = delete;
  UserFiles& operator=(const UserFiles&) = delete;
  UserFiles& operator=(UserFiles&&) = delete;
  ~UserFiles();

  std::string nameOf(const char* file) const { return place.namePrefix + file; }
  std::string pathOf(const char* file) const { return pathPrefix + file; }

  std::string pathPrefix;  // USERPATH completed: how messages name the files
  BoardPlace place;
  BoardDirectory directory;
  FileHandle input;
  FileStamp inputStamp;  // the user file as the run found it
  FileHandle output;
  bool newFilePending = false;  // the new file exists and is not in place yet
  std::string ownerChange;      // why the new file has another owner, when it has
};

// Locks the board, opens the user file and creates the new one beside it;
// nothing is renamed or written yet. Fatal 4 when another run holds the
// board, 5 when the user file cannot be read or is not a file, 4 when the
// backup cannot be replaced or the new file cannot be created.
UserFiles prepareUserFiles(const RunSettings& settings);

// Reads every record of the user file, marks and drops users by the rules
// and writes the new file, which is on disk when this returns. Fatal 5 on a
// read error, 6 on a write error.
void runPurgePass(UserFiles& files, const RunSettings& settings, const PurgeRuleTable& rules, DayNumber today,
                  Console& console, ActivityLog& log);

// Makes the user file the backup and puts the new file in its place, unless
// the board changed the user file during the pass (fatal 5). Fatal 4 when the
// backup cannot be made, 6 when the new file cannot take the user file's name.
void installNewUserFile(UserFiles& files);

}  // namespace zeltran
