#pragma once

#include <string>

#include "base/platform.h"
#include "control/control_text.h"

namespace zeltran {

// What comes before the name of a board file: USERPATH with a separator
// added where it lacks one (not after "c:", as on DOS).
std::string userFilePrefix(std::string userPath);

inline constexpr const char* userFileName = "USER.BBS";
inline constexpr const char* backupFileName = "USER.BB$";
// The new records go here, beside the user file, and take its place only
// when they are complete and on disk. Where the directory cannot be locked,
// this file is the lock.
inline constexpr const char* newFileName = "ZELTRAN.NEW";

// Where the board's files are: the directory to open, and what comes before
// each file name in it (a user path "c:" names "c:USER.BBS", as on DOS).
struct BoardPlace {
  std::string directory;
  std::string namePrefix;
};

BoardPlace boardPlace(const std::string& userPath);

// Any path split the same way: its directory part, separator included, and
// the name after it.
BoardPlace splitPath(const std::string& path);

// The path names the user file, its backup or the new file of the board:
// the same file where it exists, the same name in the board's directory
// where it does not yet.
bool isBoardFile(const std::string& path, const RunSettings& settings);

// The user file open for reading where it stands, the new file open for
// writing beside it, and the board's directory, locked for as long as this
// record lives. A new file that was never put in place goes with it.
struct UserFiles {
  UserFiles() = default;
  UserFiles(UserFiles&& other) noexcept;
  UserFiles(const UserFiles&) = delete;
  UserFiles& operator=(const UserFiles&) = delete;
  UserFiles& operator=(UserFiles&&) = delete;
  ~UserFiles();

  std::string nameOf(const char* file) const { return place.namePrefix + file; }
  std::string pathOf(const char* file) const { return pathPrefix + file; }

  std::string pathPrefix;  // USERPATH completed: how messages name the files
  BoardPlace place;
  BoardDirectory directory;
  FileHandle input;
  FileStamp inputStamp;  // the user file as the run found it
  FileHandle output;
  bool newFilePending = false;  // the new file exists and is not in place yet
  std::string ownerChange;      // why the new file has another owner, when it has
};

// The user file open for reading, for a look that changes nothing. Fatal 5
// when it cannot be read or is not a file.
FileHandle openUserFileToRead(const RunSettings& settings);

// Locks the board, opens the user file and creates the new one beside it;
// nothing is renamed or written yet. Fatal 4 when another run holds the
// board, 5 when the user file cannot be read or is not a file, 4 when the
// backup cannot be replaced or the new file cannot be created.
UserFiles prepareUserFiles(const RunSettings& settings);

// Makes the user file the backup and puts the new file in its place, unless
// the board changed the user file during the pass (fatal 5). Fatal 4 when the
// backup cannot be made, 6 when the new file cannot take the user file's name.
void installNewUserFile(UserFiles& files);

}  // namespace zeltran
