/*
 * Judges a control file without carrying out its rules. While readControlText reads, its pieces
 * and bytes go to TwoReadings, whose findings are joined by the warnings about the board; the
 * count of them and the presence of a rule decide the status. judgeControlFile hands out the
 * table, settings and notes as it goes, and checkControlFile prints them, then the warnings as
 * warningsText words them.
 */
#include "driver/check.h"

#include "base/fatal.h"
#include "base/platform.h"
#include "base/shown_text.h"
#include "control/control_check.h"
#include "control/control_file.h"
#include "control/two_readings.h"
#include "report/console.h"
#include "report/preview_report.h"
#include "userfile/board_look.h"
#include "userfile/day_number.h"

namespace zeltran {

CheckVerdict judgeControlFile(const std::string& controlPath, const LocalTime& today,
                              const std::function<void(const std::string&)>& shown) {
  const auto show = [&](const std::string& text) {
    if (shown) shown(text);
  };
  CheckWarnings warnings;
  // Days since 1 January 1980, which is itself 0; both numbers are made signed before subtracting,
  // so an earlier date gives a negative one.
  const CheckContext context{static_cast<long>(dayNumberOf(today)) - static_cast<long>(dayNumber(1, 1, 1980)),
                             nativeSeparator() == '\\'};
  show("Control file " + shownName(controlPath) + " as a run reads it:\n\n Line  Read as                       Text\n");
  // Read as a run reads it and as a person would, and compared.
  TwoReadings readings(context);
  CheckVerdict verdict;
  verdict.control = readControlText(
      controlPath,
      [&](const LineReading& reading, const ControlFile& soFar) {
        // Heard even when nothing is shown: the comparison needs each piece, and only the printing
        // is left out.
        const LineAccount account = readings.heard(reading, soFar);
        if (shown) shown(checkLine(account));
      },
      [&](std::string_view bytes, bool runEnded) { readings.saw(bytes, runEnded); });
  const ControlFile& control = verdict.control;
  const CheckFindings findings = readings.finish(control);
  for (const Finding& finding : findings.warnings) warnings.add(finding.line, finding.text);
  // The findings beyond those kept have no text here and only raise the count.
  warnings.count += findings.moreWarnings;
  const BoardLook board = lookAtBoard(control.settings, controlPath);
  const BoardWarnings words = boardWarnings(board, control);
  for (const BoardWarning& warning : words.warnings) warnings.add(warning.line, warning.text);
  show("\n" + settingsText(control, board.userFilePath, words.userFileNote) + numberedRulesText(control));
  // This warning keeps the count above 0 when no rule is valid, so that the status below comes out
  // as noPurgeRules and not 0.
  if (control.rules.empty()) warnings.add(0, "no valid rule: a run stops with status 3");

  if (!findings.notes.empty()) {
    // Notes do not touch the warning count, so a file with notes alone still has status 0.
    show("Notes (a run does what these lines seem to say):\n");
    for (const Finding& finding : findings.notes)
      show("  " + shownName((finding.line ? "line " + std::to_string(finding.line) + ": " : "") + finding.text) +
           "\n");
    if (findings.moreNotes > 0) show("  ... and " + std::to_string(findings.moreNotes) + " more\n");
  }
  verdict.warnings = std::move(warnings.kept);
  verdict.warningCount = warnings.count;
  verdict.status = warnings.count == 0     ? 0
                   : control.rules.empty() ? static_cast<int>(FatalCode::noPurgeRules)
                                           : checkWarningsStatus;
  return verdict;
}

std::string warningsText(const CheckVerdict& verdict) {
  if (verdict.warningCount == 0) return "No warnings.\n";
  std::string text = "Warnings:\n";
  for (const std::string& warning : verdict.warnings) text += "  " + shownName(warning) + "\n";
  // With 3 texts kept of 5 warnings this adds "... and 2 more", and the last line says "5
  // warnings."
  if (verdict.warningCount > verdict.warnings.size())
    text += "  ... and " + std::to_string(verdict.warningCount - verdict.warnings.size()) + " more\n";
  return text + std::to_string(verdict.warningCount) + (verdict.warningCount == 1 ? " warning.\n" : " warnings.\n");
}

int checkControlFile(const std::string& controlPath, Console& console, const LocalTime& today) {
  const CheckVerdict verdict =
      judgeControlFile(controlPath, today, [&](const std::string& text) { console.out(text); });
  console.out(warningsText(verdict));
  return verdict.status;
}

}  // namespace zeltran
