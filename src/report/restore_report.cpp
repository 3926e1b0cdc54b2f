#include "report/restore_report.h"

#include <cstdio>

#include "base/platform.h"
#include "report/backup_list.h"
#include "report/run_totals.h"
#include "userfile/record_lines.h"

namespace zeltran {

namespace {

std::string usersText(std::uint64_t count) { return std::to_string(count) + (count == 1 ? " user" : " users"); }

std::string quotedName(const std::string& name) { return "\"" + shownName(name) + "\""; }

std::string backupText(std::size_t number, const BackupFile& backup) {
  return "backup " + std::to_string(number) + " (" + backup.shown() + ", made " + isoDateTime(backup.made) + ")";
}

}  // namespace

std::string callDateText(const CallDate& date) {
  char text[32];
  std::snprintf(text, sizeof text, "%04u-%02u-%02u", date.year, date.month, date.day);
  return text;
}

std::string usersBackHeading(std::size_t number, const BackupFile& backup, const std::string& userFilePath,
                             std::size_t users) {
  return "Backup " + std::to_string(number) + ", " + backup.shown() + " (made " + isoDateTime(backup.made) +
         "), brings back " + usersText(users) + " into " + userFilePath + ":\n\n";
}

std::string userBackLine(const UserBroughtBack& user) {
  const UserRecord record = user.view();
  std::string name = shownName(userKeyName(record));
  if (name.size() < 25) name.resize(25, ' ');
  char numbers[64];
  std::snprintf(numbers, sizeof numbers, "A=%-6uC=%-6u", static_cast<unsigned>(userAccess(record)),
                static_cast<unsigned>(userCalls(record)));
  return "Back:    " + name + numbers + "last call " + callDateText(lastCallDate(record)) +
         (user.added ? ", added as record " : ", unmarked in record ") + std::to_string(user.recordNumber) + "\n";
}

std::string usersBackFooter(const UsersRestored& restored, const std::string& userFilePath) {
  std::string text = "\n";
  if (restored.added != 0)
    text += "Users whom " + userFilePath +
            " lacked are added at its end: the purge that left\n"
            "them out had moved every record after them up already.\n";
  text += "Every other record of " + userFilePath + " is as it was.\n";
  return text;
}

std::string nobodyBackText(std::size_t number, const BackupFile& backup, const std::string& userFilePath) {
  return "Backup " + std::to_string(number) + ", " + backup.shown() + ", holds no user to bring back into " +
         userFilePath + "; nothing was changed.\n";
}

std::string takenAgainText(const std::vector<std::uint64_t>& byRule, const ControlFile& control,
                           const std::string& controlPath) {
  std::uint64_t taken = 0;
  for (const std::uint64_t count : byRule) taken += count;
  const std::string verb = control.settings.purge ? "purge" : "mark";
  if (taken == 0) return "The rules of " + controlPath + " would " + verb + " none of them on the next run.\n";
  std::string text = "The rules of " + controlPath + " would " + verb + " " + std::to_string(taken) +
                     " of them again on the next run:\n";
  for (std::size_t i = 0; i < byRule.size(); ++i)
    if (byRule[i] != 0)
      text += "  " + ruleLabel(control.rules, control.ruleLines, i) + ": " + std::to_string(byRule[i]) + "\n";
  return text + "Change those rules before the next run, or it takes them again.\n";
}

std::string nameNotBackLine(const NameNotBack& name, const BackupFile& backup, const std::string& userFilePath) {
  const std::string shown = quotedName(name.name);
  switch (name.why) {
    case NameNotBack::Why::heldTwiceInBackup:
      return shown + " is the name of " + std::to_string(name.times) + " records of " + backup.path +
             ": not brought back, for nothing tells which one is meant";
    case NameNotBack::Why::heldTwiceInUserFile:
      return shown + " is the name of " + std::to_string(name.times) + " records of " + userFilePath +
             ": not brought back, for nothing tells which one is meant";
    case NameNotBack::Why::notInBackup: return backup.path + " holds no user named " + shown;
    case NameNotBack::Why::markedInBackup:
      return shown + " is marked as deleted in " + backup.path + " too: not brought back";
    case NameNotBack::Why::inUserFile: return shown + " is in " + userFilePath + " already, not marked";
  }
  return shown;
}

std::string usersRestoredLogStart(std::size_t number, const BackupFile& backup, const std::string& userFilePath,
                                  std::uint64_t users) {
  return "Restored " + usersText(users) + " from " + backupText(number, backup) + " into " + userFilePath + ":";
}

std::string usersRestoredLogPiece(const UserBroughtBack& user, bool first) {
  return (first ? " " : ", ") + shownName(userKeyName(user.view()));
}

std::string backupRestoredLogLine(std::size_t number, const BackupFile& backup, const std::string& userFilePath,
                                  std::uint64_t records) {
  return "Restored " + backupText(number, backup) + " as " + userFilePath + ": " + std::to_string(records) + " records";
}

std::string foundHeading(const std::string& name, const std::string& userFilePath) {
  return quotedName(name) + " in " + userFilePath +
         " and its backups, newest first:\n\n"
         "  No.  Made                 Record  Status     Access  Calls  Last call   File\n";
}

std::string foundRows(const FoundRow& row) {
  const std::string number = row.number == 0 ? "-" : std::to_string(row.number);
  const std::string made = row.number == 0 ? "now" : isoDateTime(row.made);
  char text[160];
  if (!row.problem.empty()) {
    std::snprintf(text, sizeof text, "%5s  %-19s  ", number.c_str(), made.c_str());
    return text + row.problem + "\n";
  }
  if (row.records.empty()) {
    std::snprintf(text, sizeof text, "%5s  %-19s  %6s  %-9s  %6s  %5s  %-10s  ", number.c_str(), made.c_str(), "",
                  "not there", "", "", "");
    return text + row.shown + "\n";
  }
  std::string rows;
  for (const NamedRecord& found : row.records) {
    const UserRecord record = found.view();
    std::snprintf(text, sizeof text, "%5s  %-19s  %6llu  %-9s  %6u  %5u  %-10s  ", number.c_str(), made.c_str(),
                  static_cast<unsigned long long>(found.recordNumber), isDeleted(record) ? "marked" : "there",
                  static_cast<unsigned>(userAccess(record)), static_cast<unsigned>(userCalls(record)),
                  callDateText(lastCallDate(record)).c_str());
    rows += text + row.shown + "\n";
  }
  return rows;
}

std::string foundFooter(const std::string& name, const std::vector<FoundRow>& rows, const std::string& userFilePath,
                        const char* command) {
  const auto holds = [](const FoundRow& row) {
    for (const NamedRecord& found : row.records)
      if (!isDeleted(found.view())) return true;
    return false;
  };
  const std::string shown = quotedName(name);
  bool anywhere = false;
  for (const FoundRow& row : rows) anywhere = anywhere || !row.records.empty();
  if (!anywhere) return "\n" + shown + " is in none of these files.\n";
  if (!rows.empty() && rows.front().number == 0 && holds(rows.front()))
    return "\n" + shown + " is in " + userFilePath + ", not marked.\n";
  for (const FoundRow& row : rows) {
    if (row.number == 0 || !holds(row)) continue;
    const std::string number = std::to_string(row.number);
    if (const auto typed = shellQuoted(name))
      return "\n" + std::string(command) + " --users " + number + " --name " + *typed +
             " brings the user back\nfrom backup " + number + ", the newest that holds the name not marked.\n";
    // No --name can match it: the user comes back with the backup.
    return "\n" + shown + " cannot be typed in a command" +
           (shownName(name) != name ? " (it holds a control byte, shown as ?)" : "") + ".\n" + command +
           " --to " + number + " brings the user back whole with backup " + number +
           ", the newest\nthat holds the name not marked (" + command + " --users " + number +
           " brings back every user\nwho is back in it, this one among them).\n";
  }
  return "\nNo backup holds " + shown + " not marked.\n";
}

}  // namespace zeltran
