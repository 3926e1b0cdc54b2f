#include "driver/preview.h"

#include <array>
#include <cstdio>

#include "control/control_file.h"
#include "driver/fatal.h"
#include "driver/program.h"
#include "driver/run.h"
#include "report/console.h"
#include "report/preview_report.h"
#include "userfile/purge_pass.h"

namespace zeltran {

namespace {

struct PreviewOptions {
  bool csv = false;
  std::string controlPath;
};

PreviewOptions previewOptions(const std::vector<std::string>& arguments) {
  PreviewOptions options;
  std::vector<std::string> paths;
  for (const std::string& argument : arguments) {
    if (argument == "--csv")
      options.csv = true;
    else
      paths.push_back(argument);
  }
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
          isPermanent(record),
          isDeleted(record),
          judgeRecord(record, recordNumber, control.settings, control.rules, today)};
}

void count(PreviewTotals& totals, const Verdict& verdict) {
  ++totals.records;
  if (verdict.examination == Examination::examined) ++totals.examined;
  if (verdict.ruleIndex >= 0) ++totals.marked;
  ++(verdict.keep ? totals.kept : totals.dropped);
}

// Reads the user file in place, without the backup or a new file.
PreviewTotals showRecords(std::FILE* input, const ControlFile& control, DayNumber today, bool csv, Console& console) {
  PreviewTotals totals;
  std::array<std::uint8_t, userRecordSize> block;
  std::size_t got;
  while ((got = std::fread(block.data(), 1, block.size(), input)) == block.size()) {
    const PreviewRow row = previewRow(UserRecord{block}, totals.records + 1, control, today);
    count(totals, row.verdict);
    console.out(csv ? previewCsvLine(row, control.settings.purge) : previewLine(row, control.settings.purge));
  }
  if (std::ferror(input)) fatalExit(FatalCode::cannotRead);
  totals.fragmentBytes = got;
  return totals;
}

void preview(const std::vector<std::string>& arguments, Console& console, const LocalTime& startDate) {
  const PreviewOptions options = previewOptions(arguments);
  const ControlFile control = readControlFile(options.controlPath);
  const std::string userFile = completeUserPath(control.settings.userPath) + "USER.BBS";
  const FileHandle input(std::fopen(userFile.c_str(), "rb"));
  if (!input) fatalExit(FatalCode::cannotRead);
  console.out(options.csv ? previewCsvHeading() : previewTitle(userFile, isoDate(startDate)) + previewHeading());
  const PreviewTotals totals = showRecords(input.get(), control, dayNumberOf(startDate), options.csv, console);
  // Under --csv the summary goes aside, so that standard output stays one table.
  const std::string summary = previewSummary(totals);
  if (options.csv)
    console.err(summary.substr(1));
  else
    console.out(summary);
}

}  // namespace

int runPreview(const std::vector<std::string>& arguments, Console& console, const Clock& clock) {
  try {
    preview(arguments, console, clock());
  } catch (const FatalError& error) {
    // On standard error: standard output may be a CSV file.
    if (!error.detail.empty()) console.err(std::string(previewCommandName) + ": " + error.detail + "\n");
    console.err(fatalScreenText(error.code));
    console.flush();
    return static_cast<int>(error.code);
  }
  console.flush();
  return 0;
}

}  // namespace zeltran
