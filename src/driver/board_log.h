#pragma once

#include <string>

#include "control/control_text.h"
#include "report/activity_log.h"
#include "report/console.h"
#include "userfile/user_files.h"

namespace zeltran {

// Opens the log that the control file names, for a program that replaces
// the user file: fatal 7 when the log is a file of the board, which would
// be read as users or lost in the swap, or cannot be opened.
void openBoardLog(ActivityLog& log, const ControlFile& control, const std::string& controlPath);

// The log is written apart from the board's files: a log that had become one
// of them by the swap would be read as users or lost. Fatal 7.
void requireLogApart(const ActivityLog& log, const UserFileReplacement& files, const std::string& logPath);

// What an earlier run's ZELTRAN.ERR told of the board, which the
// replacement settled and removed: one line on standard error.
void tellSettledNote(Console& console, const char* command, const UserFileReplacement& files);

// After a program's whole report: where a signal waited for the swap, says
// so in one line on standard error and ends as that signal ends a program.
// The board is as a complete run leaves it: no status of a failure, no note.
void endIfSignalledDuringSwap(Console& console, const char* command, HeldSignal signal);

}  // namespace zeltran
