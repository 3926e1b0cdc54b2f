#include "driver/preview.h"

#include <cstdio>

#include "base/fatal.h"
#include "base/platform.h"
#include "base/program.h"
#include "control/control_file.h"
#include "driver/check.h"
#include "driver/arguments.h"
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
  CommonArguments common;
  std::string controlPath;
};

PreviewOptions previewOptions(const std::vector<std::string>& arguments) {
  PreviewOptions options;
  for (const std::string& argument : arguments) {
    if (argument == "--csv")
      options.csv = true;
    else if (argument == "--check")
      options.check = true;
    else
      takeCommonArgument(argument, options.common);
  }
  if (options.csv && options.check) fatalExit(FatalCode::badArguments, "--csv and --check do not go together");
  options.controlPath = controlPathFrom(options.common.paths);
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
  forEachRecord(reader, [&](UserRecord record) {
    const PreviewRow row = previewRow(record, totals.records + 1, control, today);
    count(totals, row);
    console.out(csv ? previewCsvLine(row, control) : previewLine(row, control));
  });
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

}  // namespace

int runPreview(const std::vector<std::string>& arguments, Console& console, const Clock& clock) {
  int status = 0;
  try {
    const PreviewOptions options = previewOptions(arguments);
    if (options.common.help)
      console.out(previewUsage());
    else if (options.common.version)
      console.out(versionLine(previewCommandName));
    else if (options.check)
      status = checkControlFile(options.controlPath, console, clock());
    else
      preview(options, console, clock());
  } catch (...) {
    // On standard error: standard output may be a CSV file.
    status = reportFatalOnStandardError(console, previewCommandName, previewUsage());
  }
  console.flush();
  return status;
}

}  // namespace zeltran
