#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "base/local_time.h"
#include "control/control_text.h"

namespace zeltran {

class Console;

// The exit status of --check when a line of the control file does not read
// as it looks.
inline constexpr int checkWarningsStatus = 8;

// What the check found: the control file as a run reads it, and every
// warning (at most CheckWarnings::warningsKept of them kept, the rest
// counted). `status` is the check's exit status: 0 clean, 8 with a warning,
// 3 without a valid rule.
struct CheckVerdict {
  ControlFile control;
  std::vector<std::string> warnings;
  std::uint64_t warningCount = 0;
  int status = 0;
};

// Judges the control file and what a run would meet on the board, changing
// nothing; `shown` hears the line table, the settings and the notes as
// --check prints them before its warnings (nothing, where it is empty).
// Fatal 2 when the control file cannot be read.
CheckVerdict judgeControlFile(const std::string& controlPath, const LocalTime& today,
                              const std::function<void(const std::string&)>& shown);

// The warnings as the check lists them, with their count at the end.
std::string warningsText(const CheckVerdict& verdict);

// zeltran-preview --check: the control file as a run reads it, line by line,
// the settings and rules in effect, and a warning wherever a run would do
// something else than the file says to a person reading it; reads the user
// file only to judge it. Gives the exit status.
int checkControlFile(const std::string& controlPath, Console& console, const LocalTime& today);

}  // namespace zeltran
