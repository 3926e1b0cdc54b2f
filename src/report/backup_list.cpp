/*
 * Builds the texts a restore shows: the list of backups as heading, rows and footer, and the
 * closing report. The functions only format what they are given and return strings; printing is
 * left to the caller. The heading and the rows share fixed column widths, so a change to one needs
 * the same change in the other.
 */
#include "report/backup_list.h"

#include <cstdio>

namespace zeltran {

std::string backupListHeading(const std::string& userFilePath, const std::string& userFileRecords) {
  return "Backups of " + userFilePath + " (" +
         (userFileRecords.empty() ? std::string("which cannot be read now") : userFileRecords + " records") +
         "), newest first:\n\n"
         "  No.  Made                   Records     Back     Lost  Changed  File\n";
}

std::string backupListRow(const BackupRow& row) {
  char text[128];
  // A backup that could not be read keeps its number and time, but the reason takes the place of
  // the counts and the path.
  if (!row.problem.empty()) {
    std::snprintf(text, sizeof text, "%5zu  %-19s  ", row.number, formatTime(row.made, isoTimePattern).c_str());
    return text + row.problem + "\n";
  }
  std::snprintf(text, sizeof text, "%5zu  %-19s  %9llu  %7llu  %7llu  %7llu  ", row.number,
                formatTime(row.made, isoTimePattern).c_str(), static_cast<unsigned long long>(row.records),
                static_cast<unsigned long long>(row.users.back), static_cast<unsigned long long>(row.users.lost),
                static_cast<unsigned long long>(row.users.changed));
  // The path is joined outside the fixed buffer, so a long one, or several names in one, is not
  // cut at 128 bytes.
  return text + row.path + "\n";
}

std::string backupListFooter(const char* command) {
  // Made a std::string so that + can join it to the literals; command must not be null.
  const std::string name = command;
  return "\n"
         "Users by name, those marked as deleted left out. Back: the backup holds\n"
         "them and USER.BBS lacks them. Lost: USER.BBS holds them and the backup\n"
         "lacks them; they joined since, and must register again after --to N.\n"
         "Changed: both hold them, in records that differ (calls, last call, ...);\n"
         "--to N winds them back. A file with two names is one backup.\n"
         "\n" +
         name + " --to N puts backup N back whole as USER.BBS; the file it\n"
         "replaces becomes USER.BB$. " +
         name + " --users N brings back only\n"
         "the users who are back in N and leaves every other record as it is.\n";
}

std::string noBackupsText(const std::string& userFilePath) { return "No backups of " + userFilePath + ".\n"; }

std::string restoredText(const char* command, const BackupRow& row, const std::string& userFilePath,
                         const std::string& backupPath) {
  // The undo hint names backup 1 because the list runs newest first and the file just replaced is
  // the newest.
  return "Backup " + std::to_string(row.number) + ", " + row.path + " (" + std::to_string(row.records) +
         " records), is " + userFilePath + " again.\nThe file it replaced is " + backupPath + ": " + command +
         " --to 1 undoes this.\n";
}

}  // namespace zeltran
