#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "control/control_text.h"
#include "userfile/backups.h"
#include "userfile/user_restore.h"

namespace zeltran {

// The report of a restore by user, on standard output.

// "Backup 1, USER.BB$ (made 2027-01-10 04:30:02), brings back 2 users into USER.BBS:"
std::string usersBackHeading(std::size_t number, const BackupFile& backup, const std::string& userFilePath,
                             std::size_t users);

// "Back:    ALICE MILLER             A=50    C=1     last call 2027-01-03, added as record 1957"
std::string userBackLine(const UserBroughtBack& user);

// Where the users went, and that nothing else changed.
std::string usersBackFooter(const UsersRestored& restored, const std::string& userFilePath,
                            const std::string& backupFilePath);

// The option of a restore by user that puts a user's old record back in
// place of the new one of a user registered again.
inline constexpr const char* replaceNewOption = "--replace-new";

// A restore that found nobody to bring back.
std::string nobodyBackText(std::size_t number, const BackupFile& backup, const std::string& userFilePath);

// How many of the users brought back each rule would take on the next run:
// `byRule` holds a count for each rule.
std::string takenAgainText(const std::vector<std::uint64_t>& byRule, const ControlFile& control,
                           const std::string& controlPath);

// A name not brought back, and why, without its line end.
std::string nameNotBackLine(const NameNotBack& name, const BackupFile& backup, const std::string& userFilePath);

// The activity log's line of a restore by user: the backup, how many users
// and their names. "Restored 2 users from backup 1 (USER.BB$, made
// 2027-01-10 04:30:02) into USER.BBS: ALICE MILLER, BOB". Its start, and
// then each user's piece of it, the first user's first.
std::string usersRestoredLogStart(std::size_t number, const BackupFile& backup, const std::string& userFilePath,
                                  std::uint64_t users);
std::string usersRestoredLogPiece(const UserBroughtBack& user, bool first);

// The same of a whole-file restore: "Restored backup 3 (USER.BBS-...Z, made
// ...) as USER.BBS: 1956 records".
std::string backupRestoredLogLine(std::size_t number, const BackupFile& backup, const std::string& userFilePath,
                                  std::uint64_t records);

// The report of --find: for one name, USER.BBS and every backup.
struct FoundRow {
  std::size_t number = 0;  // the backup's; 0 for USER.BBS itself
  LocalTime made;
  std::string shown;                 // the file's names
  std::vector<NamedRecord> records;  // of the name
  std::string problem;               // why the file could not be read, with its path; empty when it was
};

std::string foundHeading(const std::string& name, const std::string& userFilePath);
// A line for each record of the name, or one that says the file lacks it.
std::string foundRows(const FoundRow& row);
// What the rows mean for the user: where to bring the user back from.
std::string foundFooter(const std::string& name, const std::vector<FoundRow>& rows, const std::string& userFilePath,
                        const char* command);


}  // namespace zeltran
