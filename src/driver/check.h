#pragma once

#include <string>

#include "base/local_time.h"

namespace zeltran {

class Console;

// The exit status of --check when a line of the control file does not read
// as it looks.
inline constexpr int checkWarningsStatus = 8;

// zeltran-preview --check: the control file as a run reads it, line by line,
// the settings and rules in effect, and a warning wherever a run would do
// something else than the file says to a person reading it; reads the user
// file only to judge it. Gives the exit status: 0 clean, 8 with a warning,
// 3 without a valid rule.
int checkControlFile(const std::string& controlPath, Console& console, const LocalTime& today);

}  // namespace zeltran
