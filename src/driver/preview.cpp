/*
 * Settles the command line into one options value, then prints help, the version, the control file
 * check or the preview itself. The preview reads the control file, opens the user file for reading
 * and has previewPass hand over one row at a time, each printed as it comes; the totals exist only
 * after the last row, so the summary follows. Failures on the way end in runPreview, which turns
 * them into the exit status.
 */
#include "driver/preview.h"

#include "base/fatal.h"
#include "base/platform.h"
#include "base/program.h"
#include "base/shown_text.h"
#include "control/control_file.h"
#include "driver/check.h"
#include "driver/arguments.h"
#include "report/console.h"
#include "report/preview_report.h"
#include "userfile/preview_pass.h"
#include "userfile/user_files.h"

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
         "  --help     show this text (-? too; on Windows also /?, /h)\n"
         "  --version  show the version\n";
}

// In a value that previewOptions returns, csv and check are never both true.
struct PreviewOptions {
  bool csv = false;
  bool check = false;
  CommonArguments common;
  std::string controlPath;
};

PreviewOptions previewOptions(const std::vector<std::string>& arguments) {
  PreviewOptions options;
  for (const std::string& argument : withSlashOptions(arguments, previewOptionWords)) {
    if (argument == "--csv")
      options.csv = true;
    else if (argument == "--check")
      options.check = true;
    else
      takeCommonArgument(argument, options.common);
  }
  // Tested after the loop, so the order of the two does not matter, and before help is looked at:
  // --csv --check --help still fails.
  if (options.csv && options.check) fatalExit(FatalCode::badArguments, "--csv and --check do not go together");
  options.controlPath = controlPathFrom(options.common.paths);
  return options;
}

void preview(const PreviewOptions& options, Console& console, const LocalTime& startDate) {
  // Both files are read or opened before the first output, so a failure in either leaves no
  // heading without rows.
  const ControlFile control = readControlFile(options.controlPath);
  const FileHandle input = openUserFileToRead(control.settings);
  const std::string userFile = userFilePrefix(control.settings.userPath) + userFileName;
  console.out(options.csv ? previewCsvHeading()
                          : previewHead(userFile, formatTime(startDate, isoDatePattern), control));
  const PassTotals totals = previewPass(input.get(), control, dayNumberOf(startDate), [&](const PreviewRow& row) {
    console.out(options.csv ? previewCsvLine(row, control) : previewLine(row, control));
  });
  // Under --csv the summary goes aside, so that standard output stays one table.
  const std::string summary = previewSummary(totals, control, options.controlPath);
  // The summary's first character is left off on standard error, so the summary must hold at least
  // one: substr(1) throws on an empty string.
  if (options.csv)
    console.err(summary.substr(1));
  else
    console.out(summary);
}

}  // namespace

// Help wins over version, and version over --check. The clock is read once, and only for a check
// or a preview, so one date holds for every record.
int runPreview(const std::vector<std::string>& arguments, Console& console, const Clock& clock) {
  int status = 0;
  try {
    const PreviewOptions options = previewOptions(arguments);
    if (options.common.help)
      console.out(helpShown(previewUsage()));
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
  // Reached after a failure too, since the catch above takes every exception.
  console.flush();
  return status;
}

}  // namespace zeltran
