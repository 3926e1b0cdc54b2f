#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/fatal.h"
#include "base/local_time.h"
#include "base/platform.h"
#include "control/control_text.h"
#include "userfile/generations.h"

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

// A generation is copied here, where the file system has no hard links, and
// takes its name only once it is complete and on disk.
inline constexpr const char* generationInMaking = "ZELTRAN.GEN";
// While a run replaces the user file, and after a run that could not vouch
// for the new one, this file says so; the next run stops until the sysop has
// looked and removed it.
inline constexpr const char* unfinishedRunFileName = "ZELTRAN.ERR";

// Where the board's files are: the directory to open, and what comes before
// each file name in it (a user path "c:" names "c:USER.BBS", as on DOS).
struct BoardPlace {
  std::string directory;
  std::string namePrefix;
};

BoardPlace boardPlace(const std::string& userPath);

// The generations in a board's directory, newest first, as names in it.
std::vector<std::string> generationsIn(const BoardDirectory& directory, const BoardPlace& place);

// The next generation's name in the directory: a number above every one there.
std::string nextGenerationName(const BoardDirectory& directory, const BoardPlace& place);

// Any path split the same way: its directory part, separator included, and
// the name after it.
BoardPlace splitPath(const std::string& path);

// The path names a file of the board (the user file, its backup, the new
// file or the backup in the making): the same file where it exists, the same
// name in the board's directory where it does not yet, without regard to
// case where the directory ignores it.
bool isBoardFile(const std::string& path, const RunSettings& settings);

// The replacement of the user file, from the lock to the swap, as a lock
// file type owns its file. Made, it holds the board's directory locked; the
// user file, open for reading where it stands; and the new file beside it,
// open for writing, with the user file's owner, group, permissions and
// extended attributes. Either commit() puts the new file in place, or, when
// this goes without a commit, the new file goes with it and the board is as
// it was.
class UserFileReplacement {
 public:
  // What a program does on a board where ZELTRAN.ERR tells of a run that
  // did not finish. Where the note names that run's files and USER.BBS is
  // the file it found or the complete new one it made, both go on and the
  // note goes (settledNote says what it told); where the board is as
  // neither leaves it, both stop (fatal 4) before they touch anything. A
  // note without those names stops a run; a restore, the sysop's answer to
  // it, goes on.
  enum class AfterUnfinishedRun { stop, goOn };

  // A root run works on a board only where root alone, or one account that
  // could change the board's names itself, steers the way to it and the
  // control file at `controlPath`. Fatal 4 when another run holds the
  // board, when the backup cannot be replaced, when the new file cannot be
  // created or given all that, or when a root run cannot tell who steers
  // the board; 5 when the user file cannot be read, is not a file, or is a
  // link.
  UserFileReplacement(const RunSettings& settings, const std::string& controlPath,
                      AfterUnfinishedRun after = AfterUnfinishedRun::stop);
  ~UserFileReplacement();
  UserFileReplacement(const UserFileReplacement&) = delete;
  UserFileReplacement& operator=(const UserFileReplacement&) = delete;

  // The user file as the run found it, to read; the new file, to write.
  // Both are read and written in large blocks: they have no buffers.
  std::FILE* userFile() const { return input_.get(); }
  const FileStamp& userFileStamp() const { return inputStamp_; }
  std::FILE* newFile() const { return output_.get(); }
  // After the commit: the new USER.BBS to read, opened through the board's
  // directory as it is held, and only while it is still the file this
  // replacement made; nothing where another file has taken its name since.
  FileHandle madeFileToRead() const;

  // What an earlier run's ZELTRAN.ERR told, now removed, as one line; empty
  // where there was none.
  const std::string& settledNote() const { return settledNote_; }

  const BoardDirectory& directory() const { return directory_; }
  const BoardPlace& place() const { return place_; }
  // A file of the board: its name in the directory, and as messages name it.
  std::string nameOf(const char* file) const { return place_.namePrefix + file; }
  std::string pathOf(const char* file) const { return pathPrefix_ + file; }
  // A name in the directory, as nameOf gives it, as messages name the file.
  std::string pathOfEntry(const std::string& name) const { return pathPrefix_ + name.substr(place_.namePrefix.size()); }

  // A file of the board, open as `file`, is to come back as USER.BBS, whole
  // or in part: kept as a generation too, unless a generation is that file
  // already, until the swap is through, whatever stops it; for the commit
  // replaces USER.BB$ first. Without KEEPBACKUPS the commit removes it once
  // the swap is through, where USER.BBS comes back whole (`untilSwap`);
  // where only some of its users come back, it stays (`forGood`): the others
  // are in no other file. Gives the generation's name. Fatal 4 when it
  // cannot be kept.
  enum class KeepAside { untilSwap, forGood };
  std::string keepAside(const std::string& name, std::FILE* file, const FileStamp& stamp, KeepAside how);

  // The new file holds every record it is to hold: sync it; make sure that
  // USER.BBS is as the run found it and that ZELTRAN.NEW is still this
  // run's; make the backup beside it and rename it over USER.BB$; rename the
  // new file over USER.BBS; sync the directory. Interrupts wait from the
  // first rename to the end. Fatal 4, 5 or 6 with nothing changed but a
  // fresh USER.BB$; fatal 10 when the new file is in place but the run
  // cannot vouch for it. `lastLook` runs just before the first rename, for
  // what the caller must see still holds then.
  void commit(const std::function<void()>& lastLook = {});

  // After the commit, the report and the log: an interrupt, hangup or
  // termination signal that came during the swap waited for all of them,
  // and is taken here for the program to end with (signalDuringSwapLine,
  // then endAsSignalled). The board is as a complete run leaves it.
  HeldSignal signalDuringSwap();

  // USER.BBS is the file the run opened, of the size and last write (and,
  // before `namesGiven`, the last change) it had then: else fatal 5, saying
  // that it changed during the run and `state`.
  void requireUnchangedUserFile(const std::string& state, bool namesGiven = false) const;

  // After the commit: where the file that USER.BBS was went, as messages
  // name it ("USER.BB$", "USER.BB$ and USER.BBS-000001-20261217-185825Z").
  std::string previousFileNames() const;

  // The files that a run must write nothing else into: the user file, its
  // backup and the run's own files, as they are now.
  std::vector<FileStamp> boardFiles() const;

 private:
  void openDirectory(const RunSettings& settings, const std::string& controlPath);
  void rollBack();
  void createNewFile();
  void openUserFile();
  void keepAccess();
  void reserveForCommit();
  bool linkOrCopy(const std::string& sourceName, std::FILE* source, const FileStamp& sourceStamp,
                  const std::string& name) const;
  bool sameContent(const std::string& a, const std::string& b) const;
  // The steps of commit().
  void syncNewFile();
  void requireOwnNewFile() const;
  bool setBackupAside();
  void swap();
  void confirmOnDisk(bool backupIsTheOldFile);
  void removeOldGenerations() const;
  bool writeUnfinishedNote(const std::string& text, bool identities) const;

  std::string pathPrefix_;      // USERPATH completed: how messages name the files
  BoardPlace place_;
  BoardDirectory directory_;
  unsigned keepBackups_ = 0;    // generations to keep besides USER.BB$
  std::string generationMade_;  // the name of this run's generation, once made
  std::string keptAside_;       // a generation kept only until the swap is through (KEEPBACKUPS 0)
  std::string madeAside_;       // the generation keepAside made, which a stop before the swap removes
  FileHandle input_;
  FileStamp inputStamp_;
  FileHandle output_;
  FileStamp outputStamp_;         // the new file, to know it again by
  bool judged_ = false;           // a root run judged who steers the board, on this user file
  WalkedPath judgedWay_;          // that walk, which holds the user file it judged
  std::optional<FileStamp> judgedUserFile_;
  bool outputLocked_ = false;     // other runs can see that this one is alive
  bool newFilePending_ = false;   // the new file exists and is not in place yet
  bool oldFileWritten_ = false;   // the file found was written to during the swap
  std::string settledNote_;       // what an earlier run's note said of the board, settled
  std::optional<InterruptsHeld> held_;  // from the first rename to the end of the report
};

// What ZELTRAN.ERR says, shown safely on one line, where it is in the
// board's directory: a run that did not finish replacing the user file, or
// could not vouch for it. A run does not go on while it is there.
std::optional<std::string> unfinishedRunIn(const BoardDirectory& directory, const BoardPlace& place);

// "a hangup came during the swap; the run finished first": the line a
// program says before it ends as the signal that waited for its swap.
std::string signalDuringSwapLine(HeldSignal signal);

// The line a run stops with, and the check warns with, for that file.
std::string unfinishedRunLine(const std::string& note, const std::string& userFile, const std::string& notePath);

// The steps by which a run takes the board after its lock, in its order,
// before it writes anything: ZELTRAN.ERR, the new file's name and the
// directory it is made in, the names a stopped run left in the making,
// USER.BBS, USER.BB$, which the commit replaces, and with KEEPBACKUPS the
// name of the next generation.
enum class BoardStep { unfinishedRun, newFile, inMaking, userFile, backup, generation };
struct BoardRefusal {
  BoardStep step;
  FatalError error;  // as the run stops there
};

// Each of those steps asked as the run takes it, changing nothing: every
// one that would stop a run, with the run's own words. What locking the
// board and giving the new file the user file's owner would say is not
// asked.
std::vector<BoardRefusal> boardRefusals(const BoardDirectory& directory, const BoardPlace& place,
                                        const std::string& pathPrefix, unsigned keepBackups);

// Copies a whole file, from its start, into another open file.
bool copyWhole(std::FILE* from, std::FILE* to);

// USER.BBS has names beyond the board's own (USER.BB$ and generations, as a
// run stopped between its renames leaves them): a run does not take it,
// for a write through another name would be lost or land elsewhere.
bool hasNamesElsewhere(const BoardDirectory& directory, const BoardPlace& place, const FileStamp& userFile);

// Why a root run would not change this board: the account that steers the
// control file at `controlPath` and the way to the board could not change
// the board's names itself, or nobody can tell who steers them (a USERPATH
// written by the board's account, or a directory on the way it could swap,
// would have root purge another board's users). Nothing where a root run
// goes ahead, with the board's directory held in `way`.
std::optional<FatalError> rootRunRefusal(WalkedPath& way, const RunSettings& settings,
                                         const std::string& controlPath);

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

}  // namespace zeltran
