#include "driver/preview.h"

#include <array>
#include <cstdio>

#include "base/fatal.h"
#include "base/platform.h"
#include "base/program.h"
#include "control/control_file.h"
#include "driver/run.h"
#include "report/console.h"
#include "report/preview_report.h"
#include "userfile/record_lines.h"
#include "userfile/record_reader.h"
#include "userfile/user_files.h"
#include "userfile/verdict.h"

namespace zeltran {

namespace {

// Standard output when asked for, standard error under a fatal screen.
std::string previewUsage() {
  const std::string name = previewCommandName;
  return "Usage: " + name +
         " [--csv] [ctlfile]\n"
         "       " +
         name +
         " --check [ctlfile]\n"
         "       " +
         name +
         " --help | --version\n"
         "\n"
         "Shows, record by record, what " +
         commandName +
         " would do with the users of USER.BBS\n"
         "under the control file (default ZELTRAN.CTL), and changes nothing.\n"
         "\n"
         "  --csv      one table of comma-separated values on standard output,\n"
         "             the summary on standard error\n"
         "  --check    show how the control file is read, line by line, and warn\n"
         "             about lines that do not read as they look; exit status 8\n"
         "             when there is a warning, 3 when there is no valid rule\n"
         "  --help     show this text\n"
         "  --version  show the version\n";
}

struct PreviewOptions {
  bool csv = false;
  bool check = false;
  bool help = false;
  bool version = false;
  std::string controlPath;
};

PreviewOptions previewOptions(const std::vector<std::string>& arguments) {
  PreviewOptions options;
  std::vector<std::string> paths;
  for (const std::string& argument : arguments) {
    if (argument == "--csv")
      options.csv = true;
    else if (argument == "--check")
      options.check = true;
    else if (argument == "--help")
      options.help = true;
    else if (argument == "--version")
      options.version = true;
    else if (argument.starts_with("--"))
      fatalExit(FatalCode::badArguments, "unknown option " + argument);
    else
      paths.push_back(argument);
  }
  if (options.csv && options.check) fatalExit(FatalCode::badArguments, "--csv and --check do not go together");
  options.controlPath = controlPathFrom(paths);
  return options;
}

std::string isoDate(const LocalTime& date) {
  char text[16];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d", date.year, date.month, date.day);
  return text;
}

PreviewRow previewRow(const UserRecord& record, std::uint64_t recordNumber, const ControlFile& control,
                      DayNumber today) {
  return {recordNumber,
          std::string(userName(record)),
          userAccess(record),
          userCalls(record),
          recordDayCount(record, today),
          lastCallDate(record),
          isPermanent(record),
          isDeleted(record),
          judgeRecord(record, recordNumber, control.settings, control.rules, today)};
}

void count(PreviewTotals& totals, const PreviewRow& row) {
  const Verdict& verdict = row.verdict;
  ++totals.records;
  if (verdict.examination == Examination::examined) ++totals.examined;
  if (verdict.ruleIndex >= 0) {
    ++totals.marked;
    ++totals.markedByRule[static_cast<std::size_t>(verdict.ruleIndex)];
  } else if (row.deleted && !row.permanent) {
    ++totals.deletedBefore;
  }
  ++(verdict.keep ? totals.kept : totals.dropped);
}

// Reads the user file where it stands; writes nothing.
PreviewTotals showRecords(std::FILE* input, const ControlFile& control, DayNumber today, bool csv, Console& console) {
  PreviewTotals totals;
  totals.markedByRule.assign(control.rules.size(), 0);
  RecordReader reader(input);
  std::array<std::uint8_t, 64 * userRecordSize> block;
  while (const std::size_t whole = reader.read(block)) {
    for (std::size_t at = 0; at < whole; at += userRecordSize) {
      const UserRecord record{std::span<const std::uint8_t, userRecordSize>(block.data() + at, userRecordSize)};
      const PreviewRow row = previewRow(record, totals.records + 1, control, today);
      count(totals, row);
      console.out(csv ? previewCsvLine(row, control) : previewLine(row, control));
    }
  }
  totals.fragmentBytes = reader.fragmentBytes();
  return totals;
}

void preview(const PreviewOptions& options, Console& console, const LocalTime& startDate) {
  const ControlFile control = readControlFile(options.controlPath);
  const std::string userFile = userFilePrefix(control.settings.userPath) + userFileName;
  const FileHandle input = openUserFileToRead(control.settings);
  if (options.csv)
    console.out(previewCsvHeading());
  else
    console.out(previewTitle(userFile, isoDate(startDate)) + settingsText(control, userFile, "") +
                numberedRulesText(control) + previewHeading());
  const PreviewTotals totals = showRecords(input.get(), control, dayNumberOf(startDate), options.csv, console);
  // Under --csv the summary goes aside, so that standard output stays one table.
  const std::string summary = previewSummary(totals, control);
  if (options.csv)
    console.err(summary.substr(1));
  else
    console.out(summary);
}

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

// Why a run would not take USER.BBS as its own file, or nothing.
std::string userFileLink(const std::string& userFile, const RunSettings& s) {
  const auto entry = entryStampOfPath(userFile);
  if (!entry) return "";
  if (entry->symbolicLink) return " is a symbolic link";
  // A run stopped between its two renames leaves USER.BB$ as a second name.
  const auto backup = entryStampOfPath(userFilePrefix(s.userPath) + backupFileName);
  const bool backupIsThisFile = backup && !backup->symbolicLink && sameFile(*backup, *entry);
  if (entry->links > (backupIsThisFile ? 2u : 1u))
    return " has " + std::to_string(entry->links) + " names (hard links)";
  return "";
}

// What a run would find on disk: the board's directory, USER.BBS and the log's directory.
std::string checkSurroundings(const ControlFile& control, const std::string& userFile, CheckWarnings& warnings) {
  const RunSettings& s = control.settings;
  std::string note;
  const auto stamp = stampOfPath(userFile);
  if (!isDirectory(boardPlace(s.userPath).directory)) {
    warnings.add(control.userPathLine, "USERPATH " + s.userPath + ": no such directory");
    note = ": missing";
  } else if (!stamp) {
    warnings.add(0, userFile + " does not exist: a run stops with status 5");
    note = ": missing";
  } else if (!stamp->regular) {
    warnings.add(0, userFile + " is not a file: a run stops with status 5");
    note = ": not a file";
  } else if (const std::string link = userFileLink(userFile, s); !link.empty()) {
    warnings.add(0, userFile + link + ": a run stops with status 5");
    note = ": a link";
  } else {
    note = ": " + std::to_string(stamp->size / userRecordSize) + " records";
    if (stamp->size % userRecordSize != 0)
      note += " and a trailing piece of " + std::to_string(stamp->size % userRecordSize) + " bytes";
  }
  const auto log = s.logEnabled ? entryStampOfPath(s.logPath) : std::nullopt;
  if (log && (log->symbolicLink || !log->regular))
    warnings.add(control.logFileLine, "LOGFILE " + s.logPath +
                                          (log->symbolicLink ? " is a symbolic link" : " is not a regular file") +
                                          ": a run stops with status 7");
  else if (s.logEnabled && !isDirectory(splitPath(s.logPath).directory))
    warnings.add(control.logFileLine, "LOGFILE " + s.logPath + ": no such directory: a run stops with status 7");
  else if (s.logEnabled && isBoardFile(s.logPath, s))
    warnings.add(control.logFileLine, "LOGFILE " + s.logPath + " is a file of the board: a run stops with status 7");
  return note;
}

// Shows how a run reads the control file; reads no user record.
int check(const PreviewOptions& options, Console& console) {
  CheckWarnings warnings;
  console.out("Control file " + options.controlPath +
              " as a run reads it:\n\n Line  Read as                       Text\n");
  const ControlFile control = readControlText(options.controlPath, [&](const LineAccount& account) {
    console.out(checkLine(account));
    for (const std::string& warning : account.warnings) warnings.add(account.line, warning);
  });
  const std::string userFile = userFilePrefix(control.settings.userPath) + userFileName;
  const std::string note = checkSurroundings(control, userFile, warnings);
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

}  // namespace

int runPreview(const std::vector<std::string>& arguments, Console& console, const Clock& clock) {
  int status = 0;
  try {
    const PreviewOptions options = previewOptions(arguments);
    if (options.help)
      console.out(previewUsage());
    else if (options.version)
      console.out(std::string(previewCommandName) + " (" + programTitle() + ")\n");
    else if (options.check)
      status = check(options, console);
    else
      preview(options, console, clock());
  } catch (const FatalError& error) {
    // On standard error: standard output may be a CSV file.
    console.err(fatalDetailLine(previewCommandName, error));
    console.err("\n\n" + fatalMessage(error.code) + "\n\n" + previewUsage() + "\n");
    status = static_cast<int>(error.code);
  }
  console.flush();
  return status;
}

}  // namespace zeltran
