/*
 * Keeps the activity log apart from the board's files and tells what happened around their
 * replacement. openBoardLog judges the log from the settings before opening it; requireLogApart
 * later compares the open log's identity with the board's files themselves.
 */
#include "driver/board_log.h"

#include "base/fatal.h"
#include "userfile/log_opening.h"

namespace zeltran {

void openBoardLog(ActivityLog& log, const ControlFile& control, const std::string& controlPath) {
  requireLogApartFromBoard(control.settings);
  log.open(control.settings, controlPath);
}

void requireLogApart(const ActivityLog& log, const UserFileReplacement& files, const std::string& logPath) {
  const auto logFile = log.identity();
  // Without an identity there is nothing to compare, and the log passes.
  if (!logFile) return;
  for (const FileStamp& boardFile : files.boardFiles())
    if (sameFile(*logFile, boardFile))
      fatalExit(FatalCode::cannotLog, "the log " + logPath + " is now a file of the board; nothing was changed");
}

void tellSettledNote(Console& console, const char* command, const UserFileReplacement& files) {
  if (!files.settledNote().empty()) console.err(std::string(command) + ": " + files.settledNote() + "\n");
}

void endIfSignalledDuringSwap(Console& console, const char* command, HeldSignal signal) {
  if (signal == HeldSignal::none) return;
  console.err(std::string(command) + ": " + signalDuringSwapLine(signal) + "\n");
  // Flushed first, as ending by a signal would not write out what is still buffered.
  console.flush();
  endAsSignalled(signal);
}

}  // namespace zeltran
