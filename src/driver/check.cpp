#include "driver/check.h"

#include <array>
#include <cstdint>
#include <vector>

#include "base/fatal.h"
#include "base/platform.h"
#include "control/control_check.h"
#include "control/control_file.h"
#include "driver/arguments.h"
#include "report/console.h"
#include "report/log_access.h"
#include "report/preview_report.h"
#include "userfile/day_number.h"
#include "userfile/record_lines.h"
#include "userfile/record_reader.h"
#include "userfile/user_files.h"
#include "userfile/user_record.h"

namespace zeltran {

namespace {

// Warnings are listed after the lines; a control file of any size keeps at
// most this many in memory and counts the rest.
constexpr std::size_t warningsKept = 1000;

struct CheckWarnings {
  std::vector<std::string> kept;
  std::uint64_t count = 0;

  void add(std::size_t line, const std::string& text) {
    ++count;
    if (kept.size() < warningsKept) kept.push_back((line ? "line " + std::to_string(line) + ": " : "") + text);
  }
};

bool isDirectory(const std::string& path) {
  const auto stamp = stampOfPath(path.empty() ? "." : path);
  return stamp && stamp->directory;
}

// Something that is no directory stands at the path (a separator at its end aside).
bool isFile(std::string path) {
  while (path.size() > 1 && (path.back() == '/' || path.back() == nativeSeparator())) path.pop_back();
  const auto stamp = stampOfPath(path);
  return stamp && !stamp->directory;
}

// Why a run would not take USER.BBS as its own file, or nothing.
std::string userFileLink(const FileStamp& entry, const RunSettings& s) {
  if (entry.symbolicLink) return " is a symbolic link";
  const BoardPlace place = boardPlace(s.userPath);
  BoardDirectory directory;
  if (entry.regular && directory.open(place.directory) && hasNamesElsewhere(directory, place, entry))
    return " has " + std::to_string(entry.links) + " names (hard links)";
  return "";
}

// A record that this board's software cannot have written: a last call on a
// day that no calendar has, or a name that fills its whole field.
bool looksForeign(UserRecord record) {
  constexpr std::size_t nameField = 36;
  const CallDate last = lastCallDate(record);
  const bool neverCalled = last.day == 0 && last.month == 0 && last.year == 1980;
  const bool impossibleDay = last.day == 0 || last.day > 31 || last.month == 0 || last.month > 12;
  return (impossibleDay && !neverCalled) || userName(record).size() >= nameField;
}

std::uint64_t foreignRecords(const RunSettings& settings, std::uint64_t& records) {
  const FileHandle input = openUserFileToRead(settings);
  RecordReader reader(input.get());
  std::array<std::uint8_t, 64 * userRecordSize> block;
  std::uint64_t foreign = 0;
  records = 0;
  while (const std::size_t whole = reader.read(block))
    for (std::size_t at = 0; at < whole; at += userRecordSize, ++records)
      if (looksForeign(UserRecord{std::span<const std::uint8_t, userRecordSize>(block.data() + at, userRecordSize)}))
        ++foreign;
  return foreign;
}

// USER.BBS as a run would find it; gives the note for the settings' listing.
std::string checkUserFile(const ControlFile& control, const std::string& userFile, CheckWarnings& warnings) {
  const RunSettings& s = control.settings;
  // As a run opens it: the name itself, never the file a link leads to.
  const auto stamp = entryStampOfPath(userFile);
  if (!isDirectory(boardPlace(s.userPath).directory)) {
    warnings.add(control.userPathLine,
                 "USERPATH " + s.userPath + (isFile(s.userPath) ? ": a file, not a directory" : ": no such directory"));
    return ": missing";
  }
  if (!stamp) {
    warnings.add(0, userFile + " does not exist: a run stops with status 5");
    return ": missing";
  }
  if (const std::string link = userFileLink(*stamp, s); !link.empty()) {
    warnings.add(0, userFile + link + ": a run stops with status 5");
    return ": a link";
  }
  if (!stamp->regular) {
    warnings.add(0, userFile + " is not a file: a run stops with status 5");
    return ": not a file";
  }
  std::string note = ": " + std::to_string(stamp->size / userRecordSize) + " records";
  if (const std::uint64_t piece = stamp->size % userRecordSize; piece != 0) {
    note += " and a trailing piece of " + std::to_string(piece) + " bytes";
    warnings.add(0, userFile + " ends in a piece of " + std::to_string(piece) +
                        " bytes, shorter than a record: a run does not copy it into the new file (it stays in " +
                        backupFileName + ")");
  }
  std::uint64_t records = 0;
  const std::uint64_t foreign = foreignRecords(s, records);
  if (foreign > 0 && foreign * 10 > records)
    warnings.add(0, userFile + " may not be a user file of 460-byte records: " + std::to_string(foreign) + " of " +
                        std::to_string(records) +
                        " records have a last call on no calendar's day or a name without its end");
  return note;
}

// A new file that a run finds beside USER.BBS.
std::string checkLeftover(const RunSettings& s, CheckWarnings& warnings) {
  const BoardPlace place = boardPlace(s.userPath);
  BoardDirectory directory;
  const std::string name = place.namePrefix + newFileName, path = userFilePrefix(s.userPath) + newFileName;
  if (!directory.open(place.directory) || !directory.entryStamp(name.c_str())) return "";
  switch (directory.judgeLeftover(name.c_str(), false)) {
    case Leftover::removed: return "; a stopped run's " + std::string(newFileName) + ", which a run removes";
    case Leftover::alive:
      warnings.add(0, path + " is held by a run working on this board: a run stops with status 4");
      break;
    case Leftover::unknown:
      warnings.add(0, path +
                          " exists and nothing shows whether its run is alive: a run stops with status 4; if no "
                          "run is alive, remove it");
      break;
    case Leftover::stuck:
      warnings.add(0, path + " is in the way and cannot be removed: a run stops with status 4");
      break;
  }
  return "";
}

void checkLog(const ControlFile& control, const std::string& controlPath, CheckWarnings& warnings) {
  const RunSettings& s = control.settings;
  if (!s.logEnabled) return;
  const std::string named = "LOGFILE " + s.logPath;
  const auto log = entryStampOfPath(s.logPath);
  const std::string directory = splitPath(s.logPath).directory;
  if (log && log->directory)
    warnings.add(control.logFileLine, named + " is a directory: a run stops with status 7");
  else if (log && (log->symbolicLink || !log->regular))
    warnings.add(control.logFileLine, named + (log->symbolicLink ? " is a symbolic link" : " is not a regular file") +
                                          ": a run stops with status 7");
  else if (!isDirectory(directory))
    warnings.add(control.logFileLine, named +
                                          (isFile(directory) ? ": " + directory + " is a file, not a directory"
                                                             : std::string(": no such directory")) +
                                          ": a run stops with status 7");
  else if (isBoardFile(s.logPath, s))
    warnings.add(control.logFileLine, named + " is a file of the board: a run stops with status 7");
  else if (runsAsRoot()) {
    // Judged as a root run judges it, on the same walk.
    WalkedPath way;
    std::string why;
    const LogAccess access = way.walk(s.logPath, false, why) ? logAccess(steeringOf(way, controlPath)) : LogAccess{};
    if (!access.refusal.empty())
      warnings.add(control.logFileLine,
                   named + ": a root run stops with status 7, because " + access.refusal);
  }
}

}  // namespace

int checkControlFile(const std::string& controlPath, Console& console, const LocalTime& today) {
  CheckWarnings warnings;
  const CheckContext context{static_cast<long>(dayNumberOf(today)) - static_cast<long>(dayNumber(1, 1, 1980)),
                             nativeSeparator() == '\\'};
  console.out("Control file " + controlPath + " as a run reads it:\n\n Line  Read as                       Text\n");
  const ControlFile control = readControlText(controlPath, [&](const LineReading& reading, const ControlFile& soFar) {
    const LineAccount account = checkedLine(reading, soFar, context);
    console.out(checkLine(account));
    for (const std::string& warning : account.warnings) warnings.add(account.line, warning);
  });
  for (const std::string& warning : encodingWarnings(controlFileHead(controlPath))) warnings.add(0, warning);
  const std::string userFile = userFilePrefix(control.settings.userPath) + userFileName;
  std::string note = checkUserFile(control, userFile, warnings);
  note += checkLeftover(control.settings, warnings);
  checkLog(control, controlPath, warnings);
  console.out("\n" + settingsText(control, userFile, note) + numberedRulesText(control));
  if (control.rules.empty()) warnings.add(0, "no valid rule: a run stops with status 3");

  if (warnings.count == 0) {
    console.out("No warnings.\n");
    return 0;
  }
  console.out("Warnings:\n");
  for (const std::string& warning : warnings.kept) console.out("  " + shownName(warning) + "\n");
  if (warnings.count > warnings.kept.size())
    console.out("  ... and " + std::to_string(warnings.count - warnings.kept.size()) + " more\n");
  console.out(std::to_string(warnings.count) + (warnings.count == 1 ? " warning.\n" : " warnings.\n"));
  return control.rules.empty() ? static_cast<int>(FatalCode::noPurgeRules) : checkWarningsStatus;
}

}  // namespace zeltran
