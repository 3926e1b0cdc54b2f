#pragma once

#include <cstdint>
#include <string>

#include "base/local_time.h"
#include "userfile/backups.h"

namespace zeltran {

// One backup as the restore program lists it.
struct BackupRow {
  std::size_t number = 0;
  LocalTime made;
  std::string path;  // every name of the file
  std::uint64_t records = 0;
  UsersCompared users;  // what a whole-file restore does to the users of USER.BBS
  std::string problem;  // why it could not be read, with its path; empty when it was
};

// The title and the column heading; `userFileRecords` is empty text when
// USER.BBS cannot be read.
std::string backupListHeading(const std::string& userFilePath, const std::string& userFileRecords);
std::string backupListRow(const BackupRow& row);
// What the columns mean and how to restore, under the rows.
std::string backupListFooter(const char* command);
std::string noBackupsText(const std::string& userFilePath);

// The report of a restore: what is USER.BBS now and where the file it replaced went.
std::string restoredText(const char* command, const BackupRow& row, const std::string& userFilePath,
                         const std::string& backupPath);

}  // namespace zeltran
