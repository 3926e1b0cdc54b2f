#include "driver/board_log.h"

#include "base/fatal.h"

namespace zeltran {

void openBoardLog(ActivityLog& log, const ControlFile& control, const std::string& controlPath) {
  if (control.settings.logEnabled && isBoardFile(control.settings.logPath, control.settings))
    fatalExit(FatalCode::cannotLog, "the log " + control.settings.logPath + " is a file of the board");
  log.open(control.settings, controlPath);
}

void requireLogApart(const ActivityLog& log, const UserFileReplacement& files, const std::string& logPath) {
  const auto logFile = log.identity();
  if (!logFile) return;
  for (const FileStamp& boardFile : files.boardFiles())
    if (sameFile(*logFile, boardFile))
      fatalExit(FatalCode::cannotLog, "the log " + logPath + " is now a file of the board; nothing was changed");
}

}  // namespace zeltran
