#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "base/local_time.h"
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
// The backup is made under this name, then renamed over USER.BB$, so that
// the previous backup goes only once the new one exists.
inline constexpr const char* keptFileName = "ZELTRAN.BAK";

// A generation of the user file, kept with KEEPBACKUPS: "USER.BBS-" and the
// run's local time, "20261216-224301", so that names sort by the time of the
// run ("-2" and on after a second run in one second). No file of the board
// has such a name.
inline constexpr const char* generationPrefix = "USER.BBS-";
// "20261216-224301": what follows the prefix for a run at that time.
std::string generationStamp(const LocalTime& time);
bool isGenerationName(std::string_view name);

// Where the board's files are: the directory to open, and what comes before
// each file name in it (a user path "c:" names "c:USER.BBS", as on DOS).
struct BoardPlace {
  std::string directory;
  std::string namePrefix;
};

BoardPlace boardPlace(const std::string& userPath);

// The generations in a board's directory, newest first, as names in it.
std::vector<std::string> generationsIn(const BoardDirectory& directory, const BoardPlace& place);

// Any path split the same way: its directory part, separator included, and
// the name after it.
BoardPlace splitPath(const std::string& path);

// The path names a file of the board (the user file, its backup, the new
// file or the backup in the making): the same file where it exists, the same
// name in the board's directory where it does not yet, without regard to
// case where the directory ignores it.
bool isBoardFile(const std::string& path, const RunSettings& settings);

// The replacement of the user file, from the lock to the swap. It holds the
// board's directory, locked; the user file, open for reading where it
// stands; and the new file beside it, open for writing. Either commit() puts
// the new file in place, or, when this goes without a commit, the new file
// goes with it and the board is as it was.
struct UserFileReplacement {
  UserFileReplacement() = default;
  UserFileReplacement(UserFileReplacement&& other) noexcept;
  UserFileReplacement(const UserFileReplacement&) = delete;
  UserFileReplacement& operator=(const UserFileReplacement&) = delete;
  UserFileReplacement& operator=(UserFileReplacement&&) = delete;
  ~UserFileReplacement();

  std::string nameOf(const char* file) const { return place.namePrefix + file; }
  std::string pathOf(const char* file) const { return pathPrefix + file; }
  // A name in the directory, as nameOf gives it, as messages name the file.
  std::string pathOfEntry(const std::string& name) const { return pathPrefix + name.substr(place.namePrefix.size()); }

  // The new file holds every record it is to hold: sync it; make sure that
  // USER.BBS is as the run found it and that ZELTRAN.NEW is still this
  // run's; make the backup beside it and rename it over USER.BB$; rename the
  // new file over USER.BBS; sync the directory. Fatal 4, 5 or 6 with nothing
  // changed but a fresh USER.BB$; fatal 10 when the new file is in place but
  // the run cannot vouch for it. `lastLook` runs just before the first
  // rename, for what the caller must see still holds then.
  void commit(const std::function<void()>& lastLook = {});

  // The files that a run must write nothing else into: the user file, its
  // backup and the run's own files, as they are now.
  std::vector<FileStamp> boardFiles() const;

  std::string pathPrefix;      // USERPATH completed: how messages name the files
  unsigned keepBackups = 0;    // generations to keep besides USER.BB$
  std::string generationTime;  // "20261216-224301": the run's, for the name of its generation
  std::string generationMade;  // the name of this run's generation, once made
  std::string keptAside;       // a generation kept only until the swap is through (KEEPBACKUPS 0)
  BoardPlace place;
  BoardDirectory directory;
  FileHandle input;
  FileStamp inputStamp;  // the user file as the run found it
  FileHandle output;
  FileStamp outputStamp;        // the new file, to know it again by
  bool outputLocked = false;    // other runs can see that this one is alive
  bool newFilePending = false;  // the new file exists and is not in place yet
};

// Keeps another file of the board, open as `file`, as a generation made at
// `made` too, unless a generation is that file already: another name of it,
// or a complete copy. A restore of USER.BB$, which the commit replaces first,
// keeps it so until the swap is through, whatever stops it; without
// KEEPBACKUPS the commit removes it once the swap is through. Fatal 4 when
// it cannot be kept.
void keepAsGeneration(UserFileReplacement& files, const std::string& name, std::FILE* file, const FileStamp& stamp,
                      const LocalTime& made);

// Copies a whole file, from its start, into another open file.
bool copyWhole(std::FILE* from, std::FILE* to);

// USER.BBS has names beyond the board's own (USER.BB$ and generations, as a
// run stopped between its renames leaves them): a run does not take it,
// for a write through another name would be lost or land elsewhere.
bool hasNamesElsewhere(const BoardDirectory& directory, const BoardPlace& place, const FileStamp& userFile);

// A file of the board open for reading, as every program opens one: a
// symbolic link (refused with `asLink` after its path), or anything but a
// regular file at the name, is refused before it is opened, so that no pipe
// or device planted there is ever opened; the open follows no link and does
// not wait. Fatal 5 when it is refused or cannot be read.
FileHandle openBoardFile(const BoardDirectory& directory, const std::string& name, const std::string& path,
                         FileStamp& stamp, const std::string& asLink);

// The user file open for reading, for a look that changes nothing, refused
// as a run refuses it. Fatal 5 when it cannot be read or is not a file.
FileHandle openUserFileToRead(const RunSettings& settings);

// Locks the board, creates the new file and opens the user file; nothing is
// renamed or written yet, and the new file has the user file's owner,
// group, permissions and extended attributes. Fatal 4 when another run holds
// the board, when the backup cannot be replaced or when the new file cannot
// be created or given all that; 5 when the user file cannot be read, is not
// a file, or is a link.
UserFileReplacement prepareUserFiles(const RunSettings& settings);

}  // namespace zeltran
