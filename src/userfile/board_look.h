#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/fatal.h"
#include "base/platform.h"
#include "control/control_text.h"
#include "userfile/user_files.h"

namespace zeltran {

// What a run would find of the board and of its log, looked at as a run
// looks and without changing anything: the facts that the check words.
struct BoardLook {
  std::string userFilePath;  // as messages name it
  enum class Directory { present, missing, aFile, unopened } directory = Directory::present;
  std::string directoryReason;  // unopened: why
  enum class UserFile { present, missing, link, notAFile, namesElsewhere } userFile = UserFile::missing;
  std::uint64_t names = 1;           // of USER.BBS, where it has names elsewhere
  std::uint64_t records = 0;         // whole records
  std::uint64_t trailingBytes = 0;   // a piece shorter than a record at the end
  std::uint64_t foreignRecords = 0;  // records that this board's software cannot have written
  std::string newFilePath;
  std::optional<Leftover> leftover;  // a new file found beside USER.BBS: what a run would do with it
  std::optional<std::string> unfinishedRun;  // the line a run would stop with, after one it could not vouch for
  // Where the run's own taking of the board would stop it, step by step.
  std::vector<BoardRefusal> refusals;
  enum class Log { none, fine, directory, link, notRegular, missingDirectory, directoryIsAFile, boardFile, refused };
  Log log = Log::none;
  std::optional<FatalError> logStop;  // how the run's own opening of the log would stop it
  std::string logDirectory;           // as the control file writes it
  std::optional<FatalError> rootRefusal;  // run as root: why a run would not change the board

  // The run's taking of the board stops at that step.
  const FatalError* refusalAt(BoardStep step) const;
};

// `controlPath` is the control file's, which a root run judges with the way to the board.
BoardLook lookAtBoard(const RunSettings& settings, const std::string& controlPath);

// The check's words for what a run would meet on the board: a warning for
// each thing that stops it, at the line that set the path where there is
// one (0 for none), and the note that follows the user file in the
// settings' listing (its records, or what stands there instead).
struct BoardWarning {
  std::size_t line = 0;
  std::string text;
};
struct BoardWarnings {
  std::string userFileNote;
  std::vector<BoardWarning> warnings;
};
BoardWarnings boardWarnings(const BoardLook& board, const ControlFile& control);

}  // namespace zeltran
