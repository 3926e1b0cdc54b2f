#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace zeltran {

// A C stream that is closed when its handle goes.
struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};
using FileHandle = std::unique_ptr<std::FILE, FileCloser>;

// What the file system says of a file: enough to tell it apart from any
// other file, to see whether anyone wrote to it, and to give a new file the
// same permissions and owner.
struct FileStamp {
  bool regular = false;
  bool directory = false;
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  std::uint64_t size = 0;
  std::int64_t modified = 0;  // nanoseconds since 1970
  std::int64_t changed = 0;   // nanoseconds since 1970; moves with any write, rename or new attributes
  unsigned mode = 0;          // permission bits
  long owner = -1;            // -1 where the file system has no owners
  long group = -1;
  std::uint64_t links = 1;    // names the file has
  bool symbolicLink = false;  // only from a look that does not follow links
};

inline constexpr long rootAccount = 0;

// Same file, same size, not written to or changed since the first stamp.
bool unchangedSince(const FileStamp& earlier, const FileStamp& now);

std::optional<FileStamp> stampOf(std::FILE* file);

// Follows a symbolic link; nothing when there is no such file.
std::optional<FileStamp> stampOfPath(const std::string& path);
// Describes a symbolic link itself.
std::optional<FileStamp> entryStampOfPath(const std::string& path);

bool sameFile(const FileStamp& a, const FileStamp& b);

// Gives an open file the owner, group, extended attributes (access control
// lists among them) and permissions of another, so that it can take that
// file's place: a root cron job must not leave a user file the board cannot
// write, nor one that others may read. Empty when all of it was kept, else
// what was not and why.
std::string copyAccess(std::FILE* from, const FileStamp& fromStamp, std::FILE* to);

// Sets the permission bits alone.
bool setPermissions(std::FILE* file, unsigned mode);

// "name:group" of a file's owner, or the numbers where they have no name.
std::string ownerText(const FileStamp& stamp);

// The system's reason for the last failed call, as its own text.
std::string systemReason();

// The process runs with the rights of the superuser.
bool runsAsRoot();

// The current directory's path, or empty when it has none.
std::string currentDirectory();

// The name of an account, or its number where it has no name.
std::string accountName(long account);
std::string groupName(long group);

// Write rights that a file's access control list gives beyond its owner and
// mode bits, its mask applied: accounts and groups named in it, and the
// owning group, whose mode bits show the list's mask instead of its rights.
struct ListedWriters {
  bool listed = false;  // the file has such a list: its owning group's rights are below
  std::vector<long> accounts;
  std::vector<long> groups;
  bool owningGroup = false;
  bool unreadable = false;  // the file has a list that could not be read
  // Every right the list gives (4 read, 2 write, 1 search), its mask
  // applied: to the accounts and groups named in it, and to the owning group.
  std::vector<std::pair<long, unsigned>> accountRights;
  std::vector<std::pair<long, unsigned>> groupRights;
  unsigned owningGroupRights = 0;
};

// One thing that decides where a path leads: a directory passed, a symbolic
// link followed, or the file at the end.
struct PathStep {
  std::string path;  // as the walk had come: "/srv/bbs", "/var/log/zeltran"
  FileStamp stamp;   // of a link, the link itself
  ListedWriters listed;
  bool lastDirectory = false;  // holds the file at the end
};

// A path walked as a root run must take it: from the root directory (a
// relative path from the current directory's), one name at a time, each
// directory opened without following a link and held, each symbolic link
// read and followed by hand. What decided where the path leads is in
// steps(), as it was when walked; the file at the end is opened in the
// directory the walk ended in, so that a directory swapped for a link
// meanwhile cannot send it elsewhere.
class WalkedPath {
 public:
  WalkedPath() = default;
  ~WalkedPath();
  WalkedPath(const WalkedPath&) = delete;
  WalkedPath& operator=(const WalkedPath&) = delete;

  // With `followLast`, a link at the last name is followed as well. False
  // with `why` when a directory on the way cannot be opened, is none, or
  // links loop.
  bool walk(const std::string& path, bool followLast, std::string& why);

  const std::string& path() const { return path_; }
  // From the root down; the file at the end last, when it is a regular file.
  const std::vector<PathStep>& steps() const { return steps_; }

  // Opens the file at the end for appending, creating it where it is
  // missing: never through a symbolic link, never waiting (a pipe or a device
  // is refused), a regular file only. With `account` other than -1, the open
  // is made with that account's rights and all its groups, as if it had
  // asked: a root run then writes only where that account could write
  // itself; and it opens only the file the walk found at the end, or a new
  // one where the walk found none, never one put there since. A new file
  // gets write rights for `sharedWith` (a group, or -1) where that group is
  // its group. Where those rights cannot be set, or root's own cannot be
  // taken back whole afterwards, nothing is opened. `why` tells why it failed.
  FileHandle openForAppending(long account, std::string& why, long sharedWith = -1) const;

  // Why openForAppending would refuse what stands at the end of the path now
  // (a device such as NUL or CON, a pipe, a link, a directory), told as it
  // would tell it; empty where it would open the file or create it. Asked
  // without opening anything for writing and without creating anything.
  std::string refusalToAppend() const;

  // The path, looked up afresh, still leads to this open file.
  bool leadsTo(std::FILE* file) const;

  // With that account's rights, the directory the walk ended in could be
  // written: names made, replaced and removed there.
  bool mayChangeNames(long account) const;
  // With that account's rights, the file at the end could be written, or
  // with `write` false read.
  bool mayUseEnd(long account, bool write) const;

 private:
  // Looks at a regular file at the end of the walk, in `directoryPath`, as a
  // step, and holds it open.
  void holdEnd(const std::string& directoryPath);

  friend class BoardDirectory;
  std::string path_;
  std::string name_;  // the last name, in the directory the walk ended in
  std::vector<PathStep> steps_;
  int directory_ = -1;
  // The file found at the end, held open: while it is, no file made meanwhile
  // can take its number and pass for it.
  int end_ = -1;
};

// Opens a text file to read from its start, following links (the path is
// the sysop's): a regular file only, looked at before it is opened, so that
// no pipe or device is ever opened (a directory opens, and its reads fail).
// `why` tells why it failed.
FileHandle openTextForReading(const std::string& path, std::string& why);

// Both streams reach the same file, pipe or terminal.
bool sameDestination(std::FILE* a, std::FILE* b);

bool isTerminal(std::FILE* file);

// Opens the null device on standard input, output and error where they are
// closed, so that no file of the run can take their numbers and receive
// console text. False when one stays closed.
bool fillClosedStandardStreams();

// For a program that replaces the user file: no closed standard stream (see
// above), and no signal for a reader that went away (zeltran | head) or for
// a file-size limit, which must not stop it halfway; those writes fail
// instead. False when a standard stream stays closed.
bool prepareWritingProcess();

// Flushes the stream and has the system put its data on the disk.
bool syncFile(std::FILE* file);

// The separator appended to a directory name that lacks one.
char nativeSeparator();

// Options may be written the system's other way too ("/?" for help), where
// a path cannot begin with "/".
bool takesSlashOptions();

// A text as the system's shell takes it as one argument, typed as shown:
// 'O'\''BRIEN' on POSIX systems, "ALICE MILLER" on Windows (cmd.exe and
// PowerShell alike). Nothing where no such form can be typed: the text
// holds a control byte, or on Windows one of " % $ ` (which one of its
// shells reads inside double quotes).
std::optional<std::string> shellQuoted(std::string_view text);

// Two names of one directory name the same file: exactly on POSIX systems,
// without regard to the case of letters on Windows.
bool sameName(std::string_view a, std::string_view b);

enum class Lock {
  held,         // this run holds the board
  busy,         // another process holds it
  unavailable,  // the file system cannot lock a directory
};

enum class Linked {
  yes,
  unsupported,  // no hard links here, or not for this account: copy instead
  failed,
};

// What a file found at the new file's name is.
enum class Leftover {
  removed,  // a dead run's file, or no run's file at all: it is gone now
  alive,    // a live run holds it
  unknown,  // nothing tells whether its run is alive
  stuck,    // cannot be removed (a directory)
};

// An interrupt, hangup or termination signal no longer removes the new file
// that createNew made.
void disarmRemovalOnInterrupt();

// The signals that a run holds while it must not stop: on Windows, the
// console's control events (Ctrl-C and Ctrl-Break as an interrupt, a closed
// console as a hangup, a logoff or shutdown as a termination).
enum class HeldSignal { none, interrupt, hangup, termination };

// Ends the program as that signal ends one that does not catch it: with the
// signal's default action, so that a shell or service manager sees it.
[[noreturn]] void endAsSignalled(HeldSignal signal);

// While one lives, interrupt, hangup and termination signals wait: the run
// finishes what it began, then stops if one came. A thread started while
// one lives keeps them blocked for good, so that they always reach the
// thread that holds them.
class InterruptsHeld {
 public:
  InterruptsHeld();
  ~InterruptsHeld();
  InterruptsHeld(const InterruptsHeld&) = delete;
  InterruptsHeld& operator=(const InterruptsHeld&) = delete;

  // Takes every held signal that came meanwhile, so that none ends the
  // program when this goes; gives the first one, or none.
  HeldSignal take();

 private:
  unsigned char saved_[128] = {};  // the signal mask before, as the system keeps it
};

// A board's directory, held open so that every file of a run is named
// relative to the same directory, wherever the path leads meanwhile.
class BoardDirectory {
 public:
  BoardDirectory() = default;
  ~BoardDirectory();
  BoardDirectory(BoardDirectory&& other) noexcept;
  BoardDirectory(const BoardDirectory&) = delete;
  BoardDirectory& operator=(const BoardDirectory&) = delete;
  BoardDirectory& operator=(BoardDirectory&&) = delete;

  // The directory as written in USERPATH, ending in a separator or empty
  // for the current one. False when it cannot be opened.
  bool open(const std::string& path);
  // The directory that a walk ended in, held since: whatever the path names
  // meanwhile, the run works where the walk was judged.
  void take(WalkedPath& way);

  // An exclusive lock on the directory, held until this closes.
  Lock lock();

  // Follows a symbolic link; nothing when there is no such file.
  std::optional<FileStamp> stamp(const char* name) const;
  // Describes a symbolic link itself.
  std::optional<FileStamp> entryStamp(const char* name) const;

  // Opened without following a symbolic link at the name, and without
  // waiting for a writer (a pipe or device here opens at once).
  FileHandle openForReading(const char* name) const;

  // The run's new file: created where nothing was, never through a symbolic
  // link, for this process alone, and locked for as long as it is open where
  // the file system can lock it (`locked`); a file that a run could not lock
  // has no permission bits, which tells other runs that nothing shows
  // whether it is alive. `existed` tells why the creation failed, if it did.
  // Until disarmRemovalOnInterrupt, an interrupt, hangup or termination
  // signal removes the file (if the name still reaches it) before the
  // program ends; one such file at a time.
  FileHandle createNew(const char* name, bool& existed, bool& locked) const;

  // Looks at a file found where the run's new file goes; with `clear`,
  // removes it when no live run can be writing it (`removed` without
  // `clear`: it would go).
  Leftover judgeLeftover(const char* name, bool clear) const;

  // A plain file created where nothing was, never through a symbolic link.
  FileHandle createPlain(const char* name) const;

  // The name reaches exactly this file, not through a link.
  bool names(const char* name, const FileStamp& file) const;

  bool remove(const char* name) const;  // true also when there was nothing
  // Removes the run's own file, still open, only while the name reaches it;
  // closes it.
  void removeOwn(const char* name, FileHandle& file, const FileStamp& stamp) const;
  Linked link(const char* name, const char* newName) const;
  bool rename(const char* from, const char* to) const;  // replaces `to`
  // Puts an open new file in the place of `to` in one step, keeping `to`'s
  // access rules where the platform's call does that. Where the platform
  // cannot rename open files, it closes both first.
  bool replace(const char* from, const char* to, FileHandle& newFile, FileHandle& oldFile) const;
  // Makes the names given in this directory durable.
  bool sync() const;
  // Names in this directory are compared without regard to case.
  bool foldsCase(const char* existingName) const;
  // The names in this directory that begin with `prefix`, in no order.
  std::vector<std::string> namesStartingWith(const std::string& prefix) const;

  // Holds `count` more descriptors of the process (handles on this
  // directory) until releaseReserved, so that what a later step opens is in
  // hand now: a process short of descriptors fails here, not halfway. False
  // when they cannot all be had; none is held then. Where the system sets
  // no such limit, nothing is held.
  bool reserveHandles(unsigned count);
  void releaseReserved();

 private:
  std::string path_;
  int handle_ = -1;
  std::vector<int> reserved_;
};

}  // namespace zeltran
