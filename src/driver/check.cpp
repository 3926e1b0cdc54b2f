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

int checkControlFile(const std::string& controlPath, Console& console, const LocalTime& today) {
  CheckWarnings warnings;
  const CheckContext context{static_cast<long>(dayNumberOf(today)) - static_cast<long>(dayNumber(1, 1, 1980)),
                             nativeSeparator() == '\\'};
  console.out("Control file " + shownName(controlPath) + " as a run reads it:\n\n Line  Read as                       Text\n");
  // Read as a run reads it and as a person would, and compared.
  TwoReadings readings(context);
  const ControlFile control = readControlText(
      controlPath,
      [&](const LineReading& reading, const ControlFile& soFar) { console.out(checkLine(readings.heard(reading, soFar))); },
      [&](std::string_view bytes, bool runEnded) { readings.saw(bytes, runEnded); });
  const CheckFindings findings = readings.finish(control);
  for (const Finding& finding : findings.warnings) warnings.add(finding.line, finding.text);
  warnings.count += findings.moreWarnings;
  const BoardLook board = lookAtBoard(control.settings, controlPath);
  const BoardWarnings words = boardWarnings(board, control);
  for (const BoardWarning& warning : words.warnings) warnings.add(warning.line, warning.text);
  console.out("\n" + settingsText(control, board.userFilePath, words.userFileNote) + numberedRulesText(control));
  if (control.rules.empty()) warnings.add(0, "no valid rule: a run stops with status 3");

  if (!findings.notes.empty()) {
    console.out("Notes (a run does what these lines seem to say):\n");
    for (const Finding& finding : findings.notes)
      console.out("  " + shownName((finding.line ? "line " + std::to_string(finding.line) + ": " : "") + finding.text) +
                  "\n");
    if (findings.moreNotes > 0) console.out("  ... and " + std::to_string(findings.moreNotes) + " more\n");
  }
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
