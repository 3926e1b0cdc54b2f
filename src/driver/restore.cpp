#include "driver/restore.h"

#include <optional>

#include "base/fatal.h"
#include "base/program.h"
#include "control/control_file.h"
#include "driver/arguments.h"
#include "report/backup_list.h"
#include "report/console.h"
#include "userfile/backups.h"
#include "userfile/user_files.h"

namespace zeltran {

namespace {

std::string restoreUsage() {
  const std::string name = restoreCommandName;
  return "Usage: " + name + " [--list] [ctlfile]\n" +  //
         "       " + name + " --to N [ctlfile]\n" +    //
         "       " + name + " --help | --version\n" +
         "\n"
         "Lists the backups that runs of " +
         commandName +
         " kept of USER.BBS, or puts one\n"
         "back. The board is found through the control file (default ZELTRAN.CTL),\n"
         "as a run finds it.\n"
         "\n"
         "  --list     one line a backup, newest first: USER.BB$ is 1, the\n"
         "             generations that KEEPBACKUPS keeps follow (the default)\n"
         "  --to N     put backup N back as USER.BBS; the file it replaces\n"
         "             becomes USER.BB$, so that --to 1 undoes the restore\n"
         "  --help     show this text\n"
         "  --version  show the version\n";
}

struct RestoreOptions {
  std::optional<std::size_t> to;
  bool list = false;
  CommonArguments common;
  std::string controlPath;
};

std::size_t backupNumber(const std::string& text) {
  std::size_t number = 0;
  const bool digits = !text.empty() && text.size() <= 4 && text.find_first_not_of("0123456789") == std::string::npos;
  for (const char c : digits ? text : std::string()) number = number * 10 + static_cast<std::size_t>(c - '0');
  if (number == 0) fatalExit(FatalCode::badArguments, "--to takes a backup's number from --list, not \"" + text + "\"");
  return number;
}

RestoreOptions restoreOptions(const std::vector<std::string>& arguments) {
  RestoreOptions options;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    const std::string& argument = arguments[i];
    if (argument == "--list")
      options.list = true;
    else if (argument == "--to" && i + 1 < arguments.size())
      options.to = backupNumber(arguments[++i]);
    else if (argument.starts_with("--to="))
      options.to = backupNumber(argument.substr(5));
    else if (argument == "--to")
      fatalExit(FatalCode::badArguments, "--to takes a backup's number from --list");
    else
      takeCommonArgument(argument, options.common);
  }
  if (options.list && options.to) fatalExit(FatalCode::badArguments, "--list and --to do not go together");
  options.controlPath = controlPathFrom(options.common.paths);
  return options;
}

// A read error of one backup is shown in its row: the others are still worth seeing.
BackupRow listedRow(const BoardDirectory& directory, const BackupFile& backup, std::size_t number,
                    const UserFileUsers& current) {
  BackupRow row{number, backup.made, backup.path, 0, 0, 0, ""};
  try {
    FileStamp stamp;
    const FileHandle input = openBackup(directory, backup, stamp);
    const UserFileUsers users = readUsers(input.get());
    row.records = users.records;
    row.back = namesMissing(users.names, current.names);
    row.lost = namesMissing(current.names, users.names);
  } catch (const FatalError& error) {
    // Every line names the file.
    row.problem =
        error.detail.find(backup.path) == std::string::npos ? backup.path + ": " + error.detail : error.detail;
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

// The same replacement as a run's: under the board's lock, the chosen
// backup's bytes go into the new file, and the commit keeps the current
// USER.BBS as USER.BB$ (and as a generation) before the swap.
void restoreBackup(const RunSettings& settings, const std::string& controlPath, std::size_t number, Console& console) {
  UserFileReplacement files(settings, controlPath, UserFileReplacement::AfterUnfinishedRun::goOn);
  const std::vector<BackupFile> backups = findBackups(files.directory(), files.place(), files.pathOf(""));
  if (number > backups.size())
    fatalExit(FatalCode::cannotRead, "there is no backup " + std::to_string(number) + " of " +
                                         files.pathOf(userFileName) + " (" + std::to_string(backups.size()) +
                                         " in all); nothing was changed");
  const BackupFile& chosen = backups[number - 1];
  BackupRow row{number, chosen.made, chosen.path, 0, 0, 0, ""};
  row.records = copyBackup(files, chosen);
  files.commit();
  console.out(restoredText(restoreCommandName, row, files.pathOf(userFileName), files.pathOf(backupFileName)));
  files.stopIfInterrupted("backup " + std::to_string(number) + " is " + files.pathOf(userFileName) + " again");
}

}  // namespace

int runRestore(const std::vector<std::string>& arguments, Console& console, const Clock&) {
  int status = 0;
  try {
    const RestoreOptions options = restoreOptions(arguments);
    if (options.common.help) {
      console.out(restoreUsage());
    } else if (options.common.version) {
      console.out(versionLine(restoreCommandName));
    } else {
      const ControlFile control = readControlText(options.controlPath, {});
      if (options.to)
        restoreBackup(control.settings, options.controlPath, *options.to, console);
      else
        listBackups(control.settings, console);
    }
  } catch (...) {
    status = reportFatalOnStandardError(console, restoreCommandName, restoreUsage());
  }
  console.flush();
  return status;
}

}  // namespace zeltran
