#include "driver/run.h"

#include <optional>

#include "base/fatal.h"
#include "base/program.h"
#include "base/shown_text.h"
#include "driver/arguments.h"
#include "driver/board_log.h"
#include "driver/check.h"
#include "control/control_file.h"
#include "report/activity_log.h"
#include "report/console.h"
#include "report/run_totals.h"
#include "userfile/purge_pass.h"
#include "userfile/record_lines.h"
#include "userfile/user_files.h"
#include "userfile/verdict.h"

namespace zeltran {

namespace {

void printBanner(Console& console) {
  console.out("\n\n" + programTitle() + "\n");
  console.out(noticeLine() + "\n\n");
}

void printRulesTable(Console& console, const PurgeRuleTable& rules) { console.out(rulesTableText(rules)); }

void printClosingLines(Console& console) {
  // Sixty blanks and a carriage return wipe the last progress line.
  console.out(std::string(60, ' ') + "\r");
  console.out("\n\n");
  console.out(completionLine());
  console.out("\n");
}

// A wrong rule must not take the board's users: past the limit nothing changes.
void requireWithinPurgeLimit(const PassTotals& totals, const ControlFile& control) {
  const auto stop = purgeLimitStop(totals, control.settings.maxPurge);
  if (!stop) return;
  std::string counts;
  for (std::size_t i = 0; i < totals.markedByRule.size(); ++i)
    counts += "rule " + std::to_string(i + 1) + " (line " + std::to_string(control.ruleLines[i]) + ") " +
              std::to_string(totals.markedByRule[i]) + ", ";
  fatalExit(FatalCode::overPurgeLimit, *stop + "; nothing was changed (" + counts + "deleted before " +
                                           std::to_string(totals.droppedBefore) + ")");
}

// The limit is held against the board the pass reads: a board node's write
// since the run opened USER.BBS is told as such (fatal 5), never as a limit.
void requireLimitOnUnchangedBoard(const UserFileReplacement& files, const PassTotals& totals,
                                  const ControlFile& control) {
  if (control.settings.maxPurge == 0) return;
  files.requireUnchangedUserFile("nothing was changed");
  requireWithinPurgeLimit(totals, control);
}

struct RunOptions {
  bool quiet = false;
  bool checked = false;  // the check first: a control file with a slip is not run
  bool totals = false;  // the line of totals at the end of standard error, after the progress lines
  CommonArguments common;
};

RunOptions runOptions(const std::vector<std::string>& arguments) {
  RunOptions options;
  for (const std::string& argument : withSlashOptions(arguments, runOptionWords)) {
    if (argument == "--quiet")
      options.quiet = true;
    else if (argument == "--totals")
      options.totals = true;
    else if (argument == "--checked")
      options.checked = true;
    else
      takeCommonArgument(argument, options.common);
  }
  return options;
}

// What the program does today; the screen after a fatal error stays the
// one it always was.
std::string runHelp() {
  const std::string name = commandName;
  return "Usage: " + name + " [--checked] [--quiet | --totals] [ctlfile]\n" + "       " + name +
         " --help | --version\n"
         "\n"
         "Marks as deleted, or with PURGE drops, the users of a board's USER.BBS\n"
         "that a rule of the control file (default ZELTRAN.CTL) takes: access\n"
         "level, number of calls and days since the last call. Permanent users\n"
         "are never taken, nor is the first record (the sysop's) unless CHKFIRST\n"
         "is set. USERPATH in the control file says where USER.BBS is (default:\n"
         "the current directory). The file it replaces is kept as USER.BB$ (and,\n"
         "with KEEPBACKUPS, as numbered generations); LOGFILE appends what was\n"
         "done to a log.\n"
         "\n"
         "  --checked  check the control file and the board first, as " + previewCommandName + "\n"
         "             --check does, and run only where it warns of nothing; else\n"
         "             change nothing and say why in the first line (for cron)\n"
         "  --quiet    no progress lines; one line of totals on standard error at\n"
         "             the end instead (for scheduled runs)\n"
         "  --totals   the progress lines, and the line of totals after them: each\n"
         "             rule with its terms, its line and up to five of its users\n"
         "  --help     show this text (-? too; on Windows also /?, /h)\n"
         "  --version  show the version\n"
         "\n"
         "Options go before or after ctlfile (a control file named like one: ./--name).\n"
         "See first what a run would do with " + previewCommandName + ", check the control file\n"
         "with " + previewCommandName + " --check, and undo a run with " + restoreCommandName + ".\n";
}

// From the lock to the swap, with the log open: a stop on the way is told in
// the log too, so that its marking lines are not read as done. Gives a
// signal that came during the swap and waited for the report and the log.
HeldSignal replaceUserFile(const ControlFile& control, const std::string& controlPath, const RunOptions& options,
                     ActivityLog& log, Console& console, const LocalTime& startDate) {
  UserFileReplacement files(control.settings, controlPath);
  tellSettledNote(console, commandName, files);
  log.writeHeader();
  printRulesTable(console, control.rules);
  log.writeRulesTable(control.rules);
  // Counted first: a run that the limit stops names nobody as marked.
  if (control.settings.maxPurge != 0)
    requireLimitOnUnchangedBoard(
        files, countPurgePass(files.userFile(), control.settings, control.rules, dayNumberOf(startDate)), control);
  PassReport report{[&](std::string_view line) { console.err(line); },
                    [&](std::string_view line) {
                      console.out(line);
                      console.out("\n");
                      log.writeMarkingLine(line);
                    }};
  if (options.quiet) report.progress = nullptr;
  const PassTotals totals = runPurgePass({files.userFile(), files.newFile(), files.pathOf(newFileName)},
                                         control.settings, control.rules, dayNumberOf(startDate), report);
  requireLimitOnUnchangedBoard(files, totals, control);
  files.commit([&] { requireLogApart(log, files, control.settings.logPath); });
  printClosingLines(console);
  if (totals.trailingBytes != 0)
    console.err(std::string(commandName) + ": " +
                trailingPieceLine(totals.trailingBytes, files.pathOf(userFileName), files.pathOf(backupFileName)) +
                "\n");
  log.writeTrailer();
  if (options.quiet || options.totals) {
    // After the progress lines, which end in a carriage return alone, on a line of its own.
    const bool afterProgress = !options.quiet && totals.records != 0 && totals.trailingBytes == 0;
    console.err(std::string(afterProgress ? "\n" : "") + commandName + ": " +
                runTotalsLine(totals, control.rules, control.ruleLines, control.settings.purge,
                              files.previousFileNames()) +
                "\n");
  }
  log.close();
  return files.signalDuringSwap();
}

// The order protects the user file: the control file and the log are
// accepted before the user file is opened, and the new file takes the user
// file's name only once it is complete and on disk.
// `checked`: the control file as --checked read and judged it, so that the
// run does what was judged even if the file changes meanwhile.
HeldSignal run(const RunOptions& options, Console& console, const Clock& clock, const LocalTime& startDate,
               const std::optional<ControlFile>& checked) {
  const std::string controlPath = controlPathFrom(options.common.paths);
  const ControlFile control = checked ? *checked : readControlFile(controlPath);
  // A safety setting that cannot be applied must not pass for none.
  if (const std::string unapplied = unappliedText(control, controlPath); !unapplied.empty())
    fatalExit(FatalCode::overPurgeLimit, unapplied + "; nothing was changed");
  ActivityLog log(clock, [&](const std::string& line) { console.err(std::string(commandName) + ": " + line + "\n"); });
  openBoardLog(log, control, controlPath);
  try {
    return replaceUserFile(control, controlPath, options, log, console, startDate);
  } catch (...) {
    const FatalError error = currentFatalError();
    log.writeStopLine(static_cast<int>(error.code), error.code == FatalCode::unfinishedSwap);
    throw;
  }
}

// --checked: the check decides before anything is opened for writing. Where
// it would warn or stop, or the limit would stop the run, the first line
// says that the run did not happen and why, the warnings follow, and the
// status is the check's (9 for the limit); nothing else is printed.
std::optional<int> checkBeforeRun(const RunOptions& options, Console& console, const LocalTime& startDate,
                                  std::optional<ControlFile>& checked) {
  const std::string controlPath = controlPathFrom(options.common.paths);
  const std::string notRun = std::string(commandName) + ": not run: ";
  try {
    CheckVerdict verdict = judgeControlFile(controlPath, startDate, {});
    if (verdict.status != 0) {
      console.err(notRun + "the control file " + shownName(controlPath) + " has " +
                  std::to_string(verdict.warningCount) + (verdict.warningCount == 1 ? " warning: " : " warnings: ") +
                  (verdict.warnings.empty() ? std::string("see below") : shownName(verdict.warnings.front())) + "\n" +
                  warningsText(verdict));
      return verdict.status;
    }
    // The count under the run's lock still decides; this one only tells first.
    const ControlFile& control = verdict.control;
    if (control.settings.maxPurge != 0) {
      const FileHandle input = openUserFileToRead(control.settings);
      const PassTotals totals = countPurgePass(input.get(), control.settings, control.rules, dayNumberOf(startDate));
      if (const auto stop = purgeLimitStop(totals, control.settings.maxPurge)) {
        console.err(notRun + *stop + "\n");
        return static_cast<int>(FatalCode::overPurgeLimit);
      }
    }
    checked = std::move(verdict.control);
  } catch (...) {
    const FatalError error = currentFatalError();
    console.err(notRun + (error.detail.empty() ? fatalMessage(error.code) : error.detail) + "\n");
    return static_cast<int>(error.code);
  }
  return std::nullopt;
}

}  // namespace

int runZeltran(const std::vector<std::string>& arguments, Console& console, const Clock& clock) {
  // One date for the whole run, even one that crosses midnight.
  const LocalTime startDate = clock();
  // The command line is settled after the banner, as it always was; only
  // --help and --version answer without it.
  RunOptions options;
  std::optional<FatalError> badArguments;
  try {
    options = runOptions(arguments);
  } catch (...) {
    badArguments = currentFatalError();
  }
  if (!badArguments && (options.common.help || options.common.version)) {
    console.out(options.common.help ? helpShown(runHelp()) : versionLine(commandName));
    console.flush();
    return 0;
  }
  std::optional<ControlFile> checked;
  if (!badArguments && options.checked && options.common.paths.size() <= 1)
    if (const auto status = checkBeforeRun(options, console, startDate, checked)) {
      console.flush();
      return *status;
    }
  printBanner(console);
  HeldSignal signal = HeldSignal::none;
  try {
    if (badArguments) throw *badArguments;
    signal = run(options, console, clock, startDate, checked);
  } catch (...) {
    const FatalError error = currentFatalError();
    console.err(fatalDetailLine(commandName, error));
    console.out(fatalScreenText(error.code));
    console.flush();
    return static_cast<int>(error.code);
  }
  endIfSignalledDuringSwap(console, commandName, signal);
  console.flush();
  return 0;
}

}  // namespace zeltran
