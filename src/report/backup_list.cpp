#include "report/backup_list.h"

#include <cstdio>

namespace zeltran {

std::string isoDateTime(const LocalTime& time) {
  char text[48];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", time.year, time.month, time.day, time.hour,
                time.minute, time.second);
  return text;
}

std::string backupListHeading(const std::string& userFilePath, const std::string& userFileRecords) {
  return "Backups of " + userFilePath + " (" +
         (userFileRecords.empty() ? std::string("which cannot be read now") : userFileRecords + " records") +
         "), newest first:\n\n"
         "  No.  Made                   Records     Back     Lost  File\n";
}

std::string backupListRow(const BackupRow& row) {
  char text[128];
  if (!row.problem.empty()) {
    std::snprintf(text, sizeof text, "%5zu  %-19s  ", row.number, isoDateTime(row.made).c_str());
    return text + row.problem + "\n";
  }
  std::snprintf(text, sizeof text, "%5zu  %-19s  %9llu  %7llu  %7llu  ", row.number, isoDateTime(row.made).c_str(),
                static_cast<unsigned long long>(row.records), static_cast<unsigned long long>(row.back),
                static_cast<unsigned long long>(row.lost));
  return text + row.path + "\n";
}

std::string backupListFooter(const char* command) {
  return std::string(
             "\n"
             "Back: users (by name, not marked as deleted) whom the backup holds and\n"
             "USER.BBS lacks; lost: users whom USER.BBS holds and the backup lacks.\n") +
         command + " --to N puts backup N back as USER.BBS; the file it\nreplaces becomes USER.BB$.\n";
}

std::string noBackupsText(const std::string& userFilePath) { return "No backups of " + userFilePath + ".\n"; }

std::string restoredText(const char* command, const BackupRow& row, const std::string& userFilePath,
                         const std::string& backupPath) {
  return "Backup " + std::to_string(row.number) + ", " + row.path + " (" + std::to_string(row.records) +
         " records), is " + userFilePath + " again.\nThe file it replaced is " + backupPath + ": " + command +
         " --to 1 undoes this.\n";
}

}  // namespace zeltran
