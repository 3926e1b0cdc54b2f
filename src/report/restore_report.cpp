/*
 * Puts the outcome of a restore or of a search by name into words; every function returns its text
 * as a string and leaves the writing of it to the caller. The restore texts come from the backup's
 * number and names and from the users brought back, and the log line is built as a start plus one
 * piece for each user. The search report is a heading, the rows of each file and a footer, and the
 * footer reads the same rows again to choose its advice. Heading and rows share column widths, so
 * a change to one needs the same change in the other.
 */
#include "report/restore_report.h"

#include <algorithm>
#include <cstdio>
#include <optional>

#include "base/platform.h"
#include "report/backup_list.h"
#include "report/run_totals.h"
#include "userfile/record_lines.h"

namespace zeltran {

namespace {

// Only a count of 1 takes the singular, so 0 reads "0 users".
std::string usersText(std::uint64_t count) { return std::to_string(count) + (count == 1 ? " user" : " users"); }

// For reading, not for typing: shownName may replace bytes of the name, so the commands suggested
// below quote the raw name with shellQuoted instead.
std::string quotedName(const std::string& name) { return "\"" + shownName(name) + "\""; }

// "record 3 (A=10 C=2, last call 1995-06-14)"
std::string recordText(const NamedRecord& found) {
  // The view borrows the bytes held in `found`, so it must not outlive it.
  const UserRecord record = found.view();
  return "record " + std::to_string(found.recordNumber) + " (A=" + std::to_string(userAccess(record)) +
         " C=" + std::to_string(userCalls(record)) + ", last call " + callDateText(lastCallDate(record)) + ")";
}

// Both log lines of a restore name their backup through this, so they agree on number, names and
// time.
std::string backupText(std::size_t number, const BackupFile& backup) {
  return "backup " + std::to_string(number) + " (" + backup.shown() + ", made " +
         formatTime(backup.made, isoTimePattern) + ")";
}

}  // namespace

std::string usersBackHeading(std::size_t number, const BackupFile& backup, const std::string& userFilePath,
                             std::size_t users) {
  return "Backup " + std::to_string(number) + ", " + backup.shown() + " (made " +
         formatTime(backup.made, isoTimePattern) + "), brings back " + usersText(users) + " into " + userFilePath +
         ":\n\n";
}

// One line for a user, in columns: the padded name, the access and calls, the last call, then what
// was done to which record of the user file.
std::string userBackLine(const UserBroughtBack& user) {
  const UserRecord record = user.view();
  std::string name = shownName(userKeyName(record));
  // Only a shorter name is padded. One of 25 characters or more keeps its full length, which
  // shifts the columns after it but cuts nothing off.
  if (name.size() < 25) name.resize(25, ' ');
  // Each number is padded on the right to six places, so 50 becomes "A=50" and four spaces. Even
  // two values of ten digits would need only 24 characters, well within the buffer.
  char numbers[64];
  std::snprintf(numbers, sizeof numbers, "A=%-6uC=%-6u", static_cast<unsigned>(userAccess(record)),
                static_cast<unsigned>(userCalls(record)));
  // `added` is tested first and `replaced` second; with neither set, the record was in the file
  // already and only lost its mark.
  return "Back:    " + name + numbers + "last call " + callDateText(lastCallDate(record)) +
         (user.added      ? ", added as record "
          : user.replaced ? ", in place of the new record "
                          : ", unmarked in record ") +
         std::to_string(user.recordNumber) + "\n";
}

std::string usersBackFooter(const UsersRestored& restored, const std::string& userFilePath,
                            const std::string& backupFilePath) {
  std::string text = "\n";
  // Left out when no user was added, since it explains why such users got new record numbers at
  // the end and not their old places.
  if (restored.added != 0)
    text += "Users whom " + userFilePath +
            " lacked are added at its end: the purge that left\n"
            "them out had moved every record after them up already.\n";
  // The sentence speaks for all the replaced records at once, so the loop stops at the first one
  // it finds.
  for (const UsersRestored::InPlace& user : restored.inPlace)
    if (user.replaced) {
      text += "Each new record that an old one replaced stays in " + backupFilePath +
              ", the file this\nrestore replaced.\n";
      break;
    }
  text += "Every other record of " + userFilePath + " is as it was.\n";
  return text;
}

std::string nobodyBackText(std::size_t number, const BackupFile& backup, const std::string& userFilePath) {
  return "Backup " + std::to_string(number) + ", " + backup.shown() + ", holds no user to bring back into " +
         userFilePath + "; nothing was changed.\n";
}

// `byRule` runs parallel to control.rules: the count at index i belongs to the rule at index i.
// Counts of 0, 2 and 1 give a total of 3 and a line each for rules 2 and 3.
std::string takenAgainText(const std::vector<std::uint64_t>& byRule, const ControlFile& control,
                           const std::string& controlPath) {
  std::uint64_t taken = 0;
  for (const std::uint64_t count : byRule) taken += count;
  // Follows the PURGE setting of the control file, since the next run would either remove the
  // users or just mark them.
  const std::string verb = control.settings.purge ? "purge" : "mark";
  if (taken == 0) return "The rules of " + controlPath + " would " + verb + " none of them on the next run.\n";
  std::string text = "The rules of " + controlPath + " would " + verb + " " + std::to_string(taken) +
                     " of them again on the next run:\n";
  // Rules with a count of 0 are skipped, but the index still runs over all of them, so ruleLabel
  // gives each its true number and line.
  for (std::size_t i = 0; i < byRule.size(); ++i)
    if (byRule[i] != 0)
      text += "  " + ruleLabel(control.rules, control.ruleLines, i) + ": " + std::to_string(byRule[i]) + "\n";
  return text + "Change those rules before the next run, or it takes them again.\n";
}

// Gives one sentence for each reason. What `times` means depends on `why`: it is a number of
// records for the names held twice, and a record number for noSuchRecord.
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
    // No name is quoted here, because the request was for a record by its number, which `times`
    // carries.
    case NameNotBack::Why::noSuchRecord:
      return backup.path + " has no record " + std::to_string(name.times);
    // The only reason that reads `inUserFile` and `inBackup`. Both records are shown so that the
    // reader can tell the old user from the new before using the option.
    case NameNotBack::Why::registeredAgain:
      return shown + " is in " + userFilePath + " again as a new user, " + recordText(name.inUserFile) + "; " +
             backup.path + " holds the old one, " + recordText(name.inBackup) + ": not brought back (" +
             replaceNewOption + " puts the old record in the new one's place)";
  }
  // Reached only by a value that no case names. As the switch has no default, a compiler can warn
  // when a new reason is added without its sentence.
  return shown;
}

// Ends in a colon with no space after it; the first piece from usersRestoredLogPiece brings the
// space.
std::string usersRestoredLogStart(std::size_t number, const BackupFile& backup, const std::string& userFilePath,
                                  std::uint64_t users) {
  return "Restored " + usersText(users) + " from " + backupText(number, backup) + " into " + userFilePath + ":";
}

// `first` must be true for exactly the first user: it chooses the space after the colon, and the
// later pieces begin with a comma. Two users give ": ALICE MILLER, BOB".
std::string usersRestoredLogPiece(const UserBroughtBack& user, bool first) {
  std::string piece = first ? " " : ", ";
  piece += shownName(userKeyName(user.view()));
  return piece;
}

std::string backupRestoredLogLine(std::size_t number, const BackupFile& backup, const std::string& userFilePath,
                                  std::uint64_t records) {
  return "Restored " + backupText(number, backup) + " as " + userFilePath + ": " + std::to_string(records) + " records";
}

// The columns are 5, 19, 6, 9, 6, 5 and 10 characters wide with two spaces between them, as in the
// formats of foundRows. The file's names come last, as their length is not bounded.
std::string foundHeading(const std::string& name, const std::string& userFilePath) {
  return quotedName(name) + " in " + userFilePath +
         " and its backups, newest first:\n\n"
         "  No.  Made                 Record  Status     Access  Calls  Last call   File\n";
}

// Gives one of three shapes: the problem, a single "not there" line, or a line for each record of
// the name, all with the same number and time.
std::string foundRows(const FoundRow& row) {
  // Number 0 is USER.BBS itself: it shows "-" and "now", and `made` is not read for it.
  const std::string number = row.number == 0 ? "-" : std::to_string(row.number);
  const std::string made = row.number == 0 ? "now" : formatTime(row.made, isoTimePattern);
  // Holds just the fixed columns, about 74 characters. Paths, names and problems are joined on as
  // strings afterwards, so a long one is not cut short.
  char text[160];
  // Tested before the empty list of records: a file that could not be read must not be reported as
  // one that lacks the name.
  if (!row.problem.empty()) {
    std::snprintf(text, sizeof text, "%5s  %-19s  ", number.c_str(), made.c_str());
    return text + row.problem + "\n";
  }
  // The empty strings keep their columns' widths, so the file's names still stand under "File".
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

namespace {

// The command that brings one user back from backup `number`: by name, quoted
// for the system's shell, or where no name typed can match, by the number of
// the user's record in the backup.
std::string suggestedUsers(const char* command, const std::string& number, const std::string& name,
                           std::uint64_t recordNumber) {
  const std::string users = std::string(command) + " --users " + number;
  // The raw name goes to shellQuoted, and its answer is used as it comes. Without one, the record
  // number takes over, which counts in that backup only and means nothing in another file.
  if (const auto typed = shellQuoted(name)) return users + " --name " + *typed;
  return users + " --record " + std::to_string(recordNumber);
}

// USER.BBS holds the user once, not marked, with fewer calls than a
// backup's record of the name: a user registered anew since. The newest
// such backup, and the command that puts its record back.
std::optional<std::string> registeredAgainText(const std::string& name, const std::vector<FoundRow>& rows,
                                               const std::string& userFilePath, const char* command) {
  // Relies on foundFooter having checked that there is a first row, that it is USER.BBS, and that
  // it holds the name unmarked.
  const std::vector<NamedRecord>& current = rows.front().records;
  // With two records of the name in USER.BBS, nothing tells which is the new user, so no
  // replacement is suggested.
  if (current.size() != 1) return std::nullopt;
  const std::uint16_t calls = userCalls(current.front().view());
  for (const FoundRow& row : rows) {
    // Passes over USER.BBS and each backup that holds the name not at all or more than once, as
    // there is no single old record to offer.
    if (row.number == 0 || row.records.size() != 1) continue;
    const NamedRecord& old = row.records.front();
    // Equal calls do not count as an older user. With 2 calls now, a backup showing 2 is passed
    // over and the next, showing 140, is chosen. The first match is the newest because the rows
    // come newest first.
    if (isDeleted(old.view()) || userCalls(old.view()) <= calls) continue;
    const std::string number = std::to_string(row.number);
    return "\n" + quotedName(name) + " is in " + userFilePath + " again as a new user, " +
           recordText(current.front()) + ";\nbackup " + number + " holds the old one, " + recordText(old) + ".\n" +
           suggestedUsers(command, number, name, old.recordNumber) + " " + replaceNewOption +
           "\nputs the old record back in the new one's place.\n";
  }
  return std::nullopt;
}

}  // namespace

// Tries its answers in order: the name is in no file; it is in USER.BBS unmarked, perhaps as a new
// user; a backup can bring it back; or it is marked wherever it stands. The rows must be in the
// order of the report, USER.BBS first and then the backups from the newest.
std::string foundFooter(const std::string& name, const std::vector<FoundRow>& rows, const std::string& userFilePath,
                        const char* command) {
  // A file holds the user only if at least one record of the name is not marked; marked ones alone
  // have nothing to bring back.
  const auto holds = [](const FoundRow& row) {
    for (const NamedRecord& found : row.records)
      if (!isDeleted(found.view())) return true;
    return false;
  };
  const std::string shown = quotedName(name);
  bool anywhere = false;
  // Marked records count here, so a name that is marked everywhere gets the last sentence of the
  // function and not this one.
  for (const FoundRow& row : rows) anywhere = anywhere || !row.records.empty();
  if (!anywhere) return "\n" + shown + " is in none of these files.\n";
  // When USER.BBS has the name only as marked, or not at all, this is skipped and the backups are
  // searched.
  if (!rows.empty() && rows.front().number == 0 && holds(rows.front())) {
    if (const auto again = registeredAgainText(name, rows, userFilePath, command)) return *again;
    return "\n" + shown + " is in " + userFilePath + ", not marked.\n";
  }
  for (const FoundRow& row : rows) {
    if (row.number == 0 || !holds(row)) continue;
    const std::string number = std::to_string(row.number);
    // holds() was true for this row, so the search finds a record and `live` can be dereferenced
    // below.
    const auto live = std::find_if(row.records.begin(), row.records.end(),
                                   [](const NamedRecord& found) { return !isDeleted(found.view()); });
    // Explains why the command that follows gives a record number and not the name. The remark in
    // brackets is added only when shownName changed the name.
    const std::string typed = shellQuoted(name)
                                  ? std::string()
                                  : "\n" + shown + " cannot be typed in a command" +
                                        (shownName(name) != name ? " (it holds a control byte, shown as ?)" : "") +
                                        ": its record in the backup stands for it.";
    return typed + "\n" + suggestedUsers(command, number, name, live->recordNumber) +
           " brings the user back\nfrom backup " + number + ", the newest that holds the name not marked.\n";
  }
  return "\nNo backup holds " + shown + " not marked.\n";
}

}  // namespace zeltran
