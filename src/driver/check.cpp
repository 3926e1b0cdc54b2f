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
#include "report/preview_report.h"
#include "userfile/board_look.h"
#include "userfile/day_number.h"
#include "userfile/record_lines.h"
#include "userfile/user_files.h"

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

// USER.BBS as a run would find it; gives the note for the settings' listing.
std::string userFileWarnings(const BoardLook& board, const ControlFile& control, CheckWarnings& warnings) {
  const std::string& userFile = board.userFilePath;
  const std::string& userPath = control.settings.userPath;
  switch (board.directory) {
    case BoardLook::Directory::aFile:
      warnings.add(control.userPathLine, "USERPATH " + userPath + ": a file, not a directory");
      return ": missing";
    case BoardLook::Directory::missing:
      warnings.add(control.userPathLine, "USERPATH " + userPath + ": no such directory");
      return ": missing";
    case BoardLook::Directory::present: break;
  }
  if (board.rootRefusal)
    warnings.add(control.userPathLine, "a root run stops with status " +
                                           std::to_string(static_cast<int>(board.rootRefusal->code)) + ": " +
                                           board.rootRefusal->detail);
  switch (board.userFile) {
    case BoardLook::UserFile::missing:
      warnings.add(0, userFile + " does not exist: a run stops with status 5");
      return ": missing";
    case BoardLook::UserFile::link:
      warnings.add(0, userFile + " is a symbolic link: a run stops with status 5");
      return ": a link";
    case BoardLook::UserFile::namesElsewhere:
      warnings.add(0, userFile + " has " + std::to_string(board.names) +
                          " names (hard links): a run stops with status 5");
      return ": a link";
    case BoardLook::UserFile::notAFile:
      warnings.add(0, userFile + " is not a file: a run stops with status 5");
      return ": not a file";
    case BoardLook::UserFile::present: break;
  }
  std::string note = ": " + std::to_string(board.records) + " records";
  if (const std::uint64_t piece = board.trailingBytes; piece != 0) {
    note += " and a trailing piece of " + std::to_string(piece) + " bytes";
    warnings.add(0, userFile + " ends in a piece of " + std::to_string(piece) +
                        " bytes, shorter than a record: a run does not copy it into the new file (it stays in " +
                        backupFileName + ")");
  }
  if (board.foreignRecords > 0 && board.foreignRecords * 10 > board.records)
    warnings.add(0, userFile + " may not be a user file of 460-byte records: " +
                        std::to_string(board.foreignRecords) + " of " + std::to_string(board.records) +
                        " records have a last call on no calendar's day or a name without its end");
  return note;
}

// A new file that a run finds beside USER.BBS.
std::string leftoverWarnings(const BoardLook& board, CheckWarnings& warnings) {
  if (board.unfinishedRun) warnings.add(0, "a run stops with status 4: " + *board.unfinishedRun);
  if (!board.leftover) return "";
  const std::string& path = board.newFilePath;
  switch (*board.leftover) {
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

void logWarnings(const BoardLook& board, const ControlFile& control, CheckWarnings& warnings) {
  const std::string named = "LOGFILE " + control.settings.logPath;
  const std::size_t line = control.logFileLine;
  switch (board.log) {
    case BoardLook::Log::none: return;
    case BoardLook::Log::directory: warnings.add(line, named + " is a directory: a run stops with status 7"); return;
    case BoardLook::Log::link: warnings.add(line, named + " is a symbolic link: a run stops with status 7"); return;
    case BoardLook::Log::notRegular:
      warnings.add(line, named + " is not a regular file: a run stops with status 7");
      return;
    case BoardLook::Log::directoryIsAFile:
      warnings.add(line, named + ": " + board.logDirectory + " is a file, not a directory: a run stops with status 7");
      return;
    case BoardLook::Log::missingDirectory:
      warnings.add(line, named + ": no such directory: a run stops with status 7");
      return;
    case BoardLook::Log::boardFile:
      warnings.add(line, named + " is a file of the board: a run stops with status 7");
      return;
    case BoardLook::Log::fine: break;
  }
  if (!board.logRefusal.empty())
    warnings.add(line, named + ": a root run stops with status 7, because " + board.logRefusal);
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
  const BoardLook board = lookAtBoard(control.settings, controlPath);
  std::string note = userFileWarnings(board, control, warnings);
  note += leftoverWarnings(board, warnings);
  logWarnings(board, control, warnings);
  console.out("\n" + settingsText(control, board.userFilePath, note) + numberedRulesText(control));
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
