#include "driver/restore.h"

#include <algorithm>
#include <functional>
#include <optional>

#include "base/fatal.h"
#include "base/program.h"
#include "control/control_file.h"
#include "driver/arguments.h"
#include "driver/board_log.h"
#include "report/activity_log.h"
#include "report/backup_list.h"
#include "report/console.h"
#include "report/restore_report.h"
#include "report/run_totals.h"
#include "userfile/backups.h"
#include "userfile/day_number.h"
#include "userfile/user_files.h"
#include "userfile/user_restore.h"
#include "userfile/verdict.h"

namespace zeltran {

namespace {

std::string restoreUsage() {
  const std::string name = restoreCommandName;
  return "Usage: " + name + " [--list] [ctlfile]\n" +                      //
         "       " + name + " --to N [ctlfile]\n" +                        //
         "       " + name + " --users N [--name NAME | --record R]... [--replace-new] [ctlfile]\n" +  //
         "       " + name + " --find NAME [ctlfile]\n" +                   //
         "       " + name + " --help | --version\n" +
         "\n"
         "Lists the backups that runs of " +
         commandName +
         " kept of USER.BBS, puts one back whole, or\n"
         "brings back from one the users that a run took. The board is found\n"
         "through the control file (default ZELTRAN.CTL), as a run finds it.\n"
         "\n"
         "  --list         one line a backup, newest first: USER.BB$ is 1, the\n"
         "                 generations that KEEPBACKUPS keeps follow (the default)\n"
         "  --to N         put backup N back as USER.BBS; the file it replaces\n"
         "                 becomes USER.BB$, so that --to 1 undoes the restore\n"
         "  --users N      bring back from backup N every user whom USER.BBS lacks\n"
         "                 or holds marked as deleted; every other record stays\n"
         "                 as it is; --to 1 undoes it too\n"
         "  --name NAME    with --users: only this user (A-Z in any case); again\n"
         "                 for more\n"
         "  --record R     with --users: only the user of record R of the backup,\n"
         "                 as --find numbers them (a name that cannot be typed)\n"
         "  --replace-new  with --users: a user whom USER.BBS holds again as a new\n"
         "                 user (fewer calls) gets the old record back in place\n"
         "                 of the new one, which stays in USER.BB$\n"
         "  --find NAME    where the user is: USER.BBS and every backup\n"
         "  --help         show this text (-? too; on Windows also /?, /h)\n"
         "  --version      show the version\n";
}

enum class Mode { list, to, users, find };

// A restore by user that left users registered again as USER.BBS holds them.
constexpr int registeredAgainStatus = 11;

struct RestoreOptions {
  Mode mode = Mode::list;
  std::size_t number = 0;  // of the backup, for --to and --users
  std::string backupName;  // or its file name, which no run shifts
  std::vector<std::string> names;
  std::vector<std::uint64_t> records;  // --record: of the backup, from 1
  RegisteredAgain again = RegisteredAgain::tell;
  CommonArguments common;
  std::string controlPath;
};

// A number from 1 of at most `digits` digits; fatal 1 else, saying what it is.
std::uint64_t numberFrom(const std::string& option, const std::string& text, std::size_t digits, const char* what) {
  std::uint64_t number = 0;
  const bool all = !text.empty() && text.size() <= digits && text.find_first_not_of("0123456789") == std::string::npos;
  for (const char c : all ? text : std::string()) number = number * 10 + static_cast<std::uint64_t>(c - '0');
  if (number == 0) fatalExit(FatalCode::badArguments, option + " takes " + what + ", not \"" + text + "\"");
  return number;
}

// A backup's number, or its file name (USER.BB$, a generation's), kept in `name`.
std::size_t backupNumber(const std::string& option, const std::string& text, std::string& name) {
  name.clear();
  const auto generation = text.starts_with(generationPrefix)
                              ? readGenerationName(std::string_view(text).substr(std::string_view(generationPrefix).size()))
                              : std::nullopt;
  if (!generation && text != backupFileName)
    return static_cast<std::size_t>(numberFrom(option, text, 4, "a backup's number from --list"));
  name = text;
  return 0;
}

RestoreOptions restoreOptions(const std::vector<std::string>& written) {
  const std::vector<std::string> arguments = withSlashOptions(written, restoreOptionWords);
  RestoreOptions options;
  std::vector<std::string> modes;
  bool named = false;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    const std::string& argument = arguments[i];
    // "--to N" and "--to=N" alike; the value of an option that needs one.
    const auto value = [&](const std::string& option, const char* what) -> std::optional<std::string> {
      if (argument == option) {
        if (i + 1 >= arguments.size()) fatalExit(FatalCode::badArguments, option + " takes " + what);
        return arguments[++i];
      }
      if (argument.starts_with(option + "=")) return argument.substr(option.size() + 1);
      return std::nullopt;
    };
    if (argument == "--list") {
      modes.push_back(argument);
      options.mode = Mode::list;
    } else if (const auto to = value("--to", "a backup's number from --list")) {
      modes.push_back("--to");
      options.mode = Mode::to;
      options.number = backupNumber("--to", *to, options.backupName);
    } else if (const auto users = value("--users", "a backup's number from --list")) {
      modes.push_back("--users");
      options.mode = Mode::users;
      options.number = backupNumber("--users", *users, options.backupName);
    } else if (const auto name = value("--name", "a user's name")) {
      if (name->empty()) fatalExit(FatalCode::badArguments, "--name takes a user's name, not an empty one");
      options.names.push_back(*name);
      named = true;
    } else if (const auto record = value("--record", "a record's number from --find")) {
      options.records.push_back(numberFrom("--record", *record, 18, "a record's number from --find"));
      named = true;
    } else if (argument == replaceNewOption) {
      options.again = RegisteredAgain::replace;
    } else if (const auto found = value("--find", "a user's name")) {
      if (found->empty()) fatalExit(FatalCode::badArguments, "--find takes a user's name, not an empty one");
      modes.push_back("--find");
      options.mode = Mode::find;
      options.names = {*found};
    } else {
      takeCommonArgument(argument, options.common);
    }
  }
  if (modes.size() > 1) fatalExit(FatalCode::badArguments, modes[0] + " and " + modes[1] + " do not go together");
  if (named && options.mode != Mode::users)
    fatalExit(FatalCode::badArguments,
              std::string(options.names.empty() ? "--record" : "--name") + " goes with --users only");
  if (options.again == RegisteredAgain::replace && options.mode != Mode::users)
    fatalExit(FatalCode::badArguments, std::string(replaceNewOption) + " goes with --users only");
  options.controlPath = controlPathFrom(options.common.paths);
  return options;
}

// Every line names the file.
std::string problemOf(const FatalError& error, const std::string& path) {
  return error.detail.find(path) == std::string::npos ? path + ": " + error.detail : error.detail;
}

// A read error of one backup is shown in its row: the others are still worth seeing.
BackupRow listedRow(const BoardDirectory& directory, const BackupFile& backup, std::size_t number,
                    const UserFileUsers& current) {
  BackupRow row{number, backup.made, backup.shown(), 0, {}, ""};
  try {
    FileStamp stamp;
    const FileHandle input = openBackup(directory, backup, stamp);
    const UserFileUsers users = readUsers(input.get());
    row.records = users.records;
    row.users = compareUsers(users, current);
  } catch (const FatalError& error) {
    row.problem = problemOf(error, backup.path);
  }
  return row;
}

void listBackups(const RunSettings& settings, Console& console) {
  const BoardPlace place = boardPlace(settings.userPath);
  const std::string prefix = userFilePrefix(settings.userPath), userFile = prefix + userFileName;
  BoardDirectory directory;
  if (!directory.open(place.directory))
    fatalExit(FatalCode::cannotRead, "cannot open the directory " + prefix + ": " + systemReason());
  if (const auto note = unfinishedRunIn(directory, place))
    console.out("Note: " + unfinishedRunLine(*note, userFile, prefix + unfinishedRunFileName) +
                "; until then a run stops with status 4.\n\n");
  const std::vector<BackupFile> backups = findBackups(directory, place, prefix);
  if (backups.empty()) {
    console.out(noBackupsText(userFile));
    return;
  }
  // A lost USER.BBS is when the list matters most: every backup's users are then "back".
  UserFileUsers current;
  bool readable = false;
  try {
    const FileHandle input = openUserFileToRead(settings);
    current = readUsers(input.get());
    readable = true;
  } catch (const FatalError& error) {
    console.err(fatalDetailLine(restoreCommandName, error));
  }
  console.out(backupListHeading(userFile, readable ? std::to_string(current.records) : std::string()));
  for (std::size_t i = 0; i < backups.size(); ++i)
    console.out(backupListRow(listedRow(directory, backups[i], i + 1, current)));
  console.out(backupListFooter(restoreCommandName));
}

// Puts the new file in place, then tells what is there now. A commit that
// stops after its swap (status 10) has changed USER.BBS all the same: what
// came back is told and logged before the stop is.
void commitThenReport(UserFileReplacement& files, const std::function<void()>& lastLook,
                      const std::function<void()>& report) {
  try {
    files.commit(lastLook);
  } catch (const FatalError& error) {
    if (error.code == FatalCode::unfinishedSwap) report();
    throw;
  }
  report();
}

// Backup `number` as --list numbers them, or the one of the file `name`,
// whose number it gives; fatal 5 where there is none.
BackupFile chosenBackup(const UserFileReplacement& files, std::size_t& number, const std::string& name) {
  const std::vector<BackupFile> backups = findBackups(files.directory(), files.place(), files.pathOf(""));
  if (!name.empty()) {
    const std::string path = files.pathOf(name.c_str());
    const auto named = std::find_if(backups.begin(), backups.end(), [&](const BackupFile& backup) {
      return backup.path == path ||
             std::find(backup.otherPaths.begin(), backup.otherPaths.end(), path) != backup.otherPaths.end();
    });
    if (named == backups.end())
      fatalExit(FatalCode::cannotRead, "there is no backup " + path + " of " + files.pathOf(userFileName) +
                                           "; nothing was changed");
    number = static_cast<std::size_t>(named - backups.begin()) + 1;
  }
  if (number > backups.size())
    fatalExit(FatalCode::cannotRead, "there is no backup " + std::to_string(number) + " of " +
                                         files.pathOf(userFileName) + " (" + std::to_string(backups.size()) +
                                         " in all); nothing was changed");
  return backups[number - 1];
}

// The same replacement as a run's: under the board's lock, the chosen
// backup's bytes go into the new file, and the commit keeps the current
// USER.BBS as USER.BB$ (and as a generation) before the swap.
HeldSignal restoreBackup(const ControlFile& control, const std::string& controlPath, std::size_t number,
                         const std::string& name, ActivityLog& log, Console& console) {
  UserFileReplacement files(control.settings, controlPath, UserFileReplacement::AfterUnfinishedRun::goOn);
  tellSettledNote(console, restoreCommandName, files);
  const BackupFile chosen = chosenBackup(files, number, name);
  BackupRow row{number, chosen.made, chosen.shown(), 0, {}, ""};
  row.records = copyBackup(files, chosen);
  commitThenReport(
      files, [&] { requireLogApart(log, files, control.settings.logPath); },
      [&] {
        console.out(restoredText(restoreCommandName, row, files.pathOf(userFileName), files.pathOf(backupFileName)));
        log.writeStandaloneLine(backupRestoredLogLine(number, chosen, files.pathOf(userFileName), row.records));
      });
  return files.signalDuringSwap();
}

// What a restore by user says, once USER.BBS holds the users: a line for
// each, read back from the new file, and how many each rule would take on a
// run today; the log names them all.
void reportUsersBack(const ControlFile& control, const std::string& controlPath, std::size_t number,
                     const BackupFile& chosen, const UsersRestored& restored, UserFileReplacement& files,
                     ActivityLog& log, Console& console, DayNumber today) {
  const std::string userFile = files.pathOf(userFileName);
  console.out(usersBackHeading(number, chosen, userFile, restored.back()));
  log.startStandaloneLine(usersRestoredLogStart(number, chosen, userFile, restored.back()));
  std::vector<std::uint64_t> byRule(control.rules.size(), 0);
  bool first = true;
  // The users are read back from the file the swap put in place, never from
  // another that has taken its name since.
  if (const FileHandle newFile = files.madeFileToRead()) {
    forEachUserBack(newFile.get(), userFile, restored, [&](const UserBroughtBack& user) {
      console.out(userBackLine(user));
      const Verdict verdict = judgeRecord(user.view(), user.recordNumber, control.settings, control.rules, today);
      if (verdict.ruleIndex >= 0) ++byRule[static_cast<std::size_t>(verdict.ruleIndex)];
      log.continueLine(usersRestoredLogPiece(user, first));
      first = false;
    });
  } else {
    console.err(std::string(restoreCommandName) + ": " + userFile +
                " is no longer the file this restore put in place, so the users it brought back are not listed\n");
  }
  log.endLine();
  console.out(usersBackFooter(restored, userFile, files.pathOf(backupFileName)));
  console.out(takenAgainText(byRule, control, controlPath));
  console.out("The file it replaced is " + files.pathOf(backupFileName) + ": " + restoreCommandName +
              " --to 1 undoes this.\n");
  if (!restored.backupKeptAs.empty())
    console.out("Backup " + std::to_string(number) + " as it was stays as " +
                files.pathOfEntry(restored.backupKeptAs) + ".\n");
  if (restored.trailingBytes != 0)
    console.err(std::string(restoreCommandName) + ": " +
                trailingPieceLine(restored.trailingBytes, userFile, files.pathOf(backupFileName)) + "\n");
}

// The users of a backup whom USER.BBS lacks or holds marked come back,
// through the same replacement as a run's; every other record stays. Gives
// the exit status: 8 when a name was not brought back, else 11 when a user
// registered again was told of and left as USER.BBS holds the user.
int restoreUsersFrom(const ControlFile& control, const std::string& controlPath, const RestoreOptions& options,
                     ActivityLog& log, Console& console, const LocalTime& today, HeldSignal& signal) {
  UserFileReplacement files(control.settings, controlPath, UserFileReplacement::AfterUnfinishedRun::goOn);
  tellSettledNote(console, restoreCommandName, files);
  std::size_t number = options.number;
  const BackupFile chosen = chosenBackup(files, number, options.backupName);
  const std::string userFile = files.pathOf(userFileName);
  const UsersRestored restored = restoreUsers(files, chosen, {options.names, options.records}, options.again);
  int status = 0;
  for (const NameNotBack& name : restored.notBack) {
    console.err(std::string(restoreCommandName) + ": " + nameNotBackLine(name, chosen, userFile) + "\n");
    if (name.why == NameNotBack::Why::registeredAgain && status == 0) status = registeredAgainStatus;
    if (name.why != NameNotBack::Why::inUserFile && name.why != NameNotBack::Why::registeredAgain) status = 8;
  }
  if (restored.back() == 0) {
    console.out(nobodyBackText(number, chosen, userFile));
    return status;
  }
  commitThenReport(
      files, [&] { requireLogApart(log, files, control.settings.logPath); },
      [&] {
        reportUsersBack(control, controlPath, number, chosen, restored, files, log, console, dayNumberOf(today));
      });
  signal = files.signalDuringSwap();
  return status;
}

// For one name: USER.BBS and every backup, newest first. Gives the exit
// status: 8 when no file holds the name.
int findUser(const RunSettings& settings, const std::string& name, Console& console) {
  const BoardPlace place = boardPlace(settings.userPath);
  const std::string prefix = userFilePrefix(settings.userPath), userFile = prefix + userFileName;
  BoardDirectory directory;
  if (!directory.open(place.directory))
    fatalExit(FatalCode::cannotRead, "cannot open the directory " + prefix + ": " + systemReason());
  std::vector<FoundRow> rows;
  FoundRow current{0, {}, userFile, {}, ""};
  try {
    const FileHandle input = openUserFileToRead(settings);
    current.records = recordsNamed(input.get(), name);
  } catch (const FatalError& error) {
    current.problem = problemOf(error, userFile);
  }
  rows.push_back(current);
  const std::vector<BackupFile> backups = findBackups(directory, place, prefix);
  for (std::size_t i = 0; i < backups.size(); ++i) {
    FoundRow row{i + 1, backups[i].made, backups[i].shown(), {}, ""};
    try {
      FileStamp stamp;
      const FileHandle input = openBackup(directory, backups[i], stamp);
      row.records = recordsNamed(input.get(), name);
    } catch (const FatalError& error) {
      row.problem = problemOf(error, backups[i].path);
    }
    rows.push_back(row);
  }
  console.out(foundHeading(name, userFile));
  bool anywhere = false;
  for (const FoundRow& row : rows) {
    console.out(foundRows(row));
    anywhere = anywhere || !row.records.empty();
  }
  console.out(foundFooter(name, rows, userFile, restoreCommandName));
  return anywhere ? 0 : 8;
}

}  // namespace

int runRestore(const std::vector<std::string>& arguments, Console& console, const Clock& clock) {
  int status = 0;
  HeldSignal signal = HeldSignal::none;
  const LocalTime today = clock();
  try {
    const RestoreOptions options = restoreOptions(arguments);
    if (options.common.help) {
      console.out(helpShown(restoreUsage()));
    } else if (options.common.version) {
      console.out(versionLine(restoreCommandName));
    } else {
      const ControlFile control = readControlText(options.controlPath, {});
      if (options.mode == Mode::list) {
        listBackups(control.settings, console);
      } else if (options.mode == Mode::find) {
        status = findUser(control.settings, options.names.front(), console);
      } else {
        // What a restore changed belongs in the log, where the runs say what they took.
        ActivityLog log(clock, [&](const std::string& line) {
          console.err(std::string(restoreCommandName) + ": " + line + "\n");
        });
        openBoardLog(log, control, options.controlPath);
        if (options.mode == Mode::to)
          signal = restoreBackup(control, options.controlPath, options.number, options.backupName, log, console);
        else
          status = restoreUsersFrom(control, options.controlPath, options, log, console, today, signal);
        log.close();
      }
    }
  } catch (...) {
    status = reportFatalOnStandardError(console, restoreCommandName, restoreUsage());
  }
  endIfSignalledDuringSwap(console, restoreCommandName, signal);
  console.flush();
  return status;
}

}  // namespace zeltran
