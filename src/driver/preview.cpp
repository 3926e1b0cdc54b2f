#include "driver/preview.h"

#include <array>
#include <cstdio>

#include "base/fatal.h"
#include "base/program.h"
#include "control/control_file.h"
#include "driver/run.h"
#include "report/console.h"
#include "report/preview_report.h"
#include "userfile/record_reader.h"
#include "userfile/user_files.h"
#include "userfile/verdict.h"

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

// Reads the user file where it stands; writes nothing.
PreviewTotals showRecords(std::FILE* input, const ControlFile& control, DayNumber today, bool csv, Console& console) {
  PreviewTotals totals;
  RecordReader reader(input);
  std::array<std::uint8_t, 64 * userRecordSize> block;
  while (const std::size_t whole = reader.read(block)) {
    for (std::size_t at = 0; at < whole; at += userRecordSize) {
      const UserRecord record{std::span<const std::uint8_t, userRecordSize>(block.data() + at, userRecordSize)};
      const PreviewRow row = previewRow(record, totals.records + 1, control, today);
      count(totals, row.verdict);
      console.out(csv ? previewCsvLine(row, control.settings.purge) : previewLine(row, control.settings.purge));
    }
  }
  totals.fragmentBytes = reader.fragmentBytes();
  return totals;
}

void preview(const std::vector<std::string>& arguments, Console& console, const LocalTime& startDate) {
  const PreviewOptions options = previewOptions(arguments);
  const ControlFile control = readControlFile(options.controlPath);
  const std::string userFile = userFilePrefix(control.settings.userPath) + userFileName;
  const FileHandle input = openUserFileToRead(control.settings);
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
