#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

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
  std::int64_t modified = 0;  // nanoseconds
  std::int64_t changed = 0;   // nanoseconds; moves with any write or rename
  unsigned mode = 0;          // permission bits
  long owner = -1;
  long group = -1;
};

// Same file, same size, not written to or changed since the first stamp.
bool unchangedSince(const FileStamp& earlier, const FileStamp& now);

std::optional<FileStamp> stampOf(std::FILE* file);

// Follows a symbolic link; nothing when there is no such file.
std::optional<FileStamp> stampOfPath(const std::string& path);

bool sameFile(const FileStamp& a, const FileStamp& b);

// Gives an open file the permissions, owner and group of the file it will
// replace, as far as the process may: a root cron job must not leave a user
// file the board cannot write. False when the owner or group could not be kept.
bool applyOwnership(std::FILE* file, const FileStamp& from);

// "name:group" of a file's owner, or the numbers where they have no name.
std::string ownerText(const FileStamp& stamp);

// Both streams reach the same file, pipe or terminal.
bool sameDestination(std::FILE* a, std::FILE* b);

bool isTerminal(std::FILE* file);

// Opens the null device on standard input, output and error where they are
// closed, so that no file of the run can take their numbers and receive
// console text.
void fillClosedStandardStreams();

// Flushes the stream and has the system put its data on the disk.
bool syncFile(std::FILE* file);

// The separator appended to a directory name that lacks one.
char nativeSeparator();

// Two names of one directory name the same file: exactly on POSIX systems,
// without regard to the case of letters on Windows.
bool sameName(std::string_view a, std::string_view b);

enum class Lock {
  held,         // this run holds the board
  busy,         // another process holds it
  unavailable,  // the file system cannot lock a directory
};

enum class Keep {
  linked,   // the old name still reaches the file too
  renamed,  // the file system has no hard links: the old name is gone
  failed,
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

  // An exclusive lock on the directory, held until this closes.
  Lock lock();

  // Follows a symbolic link; nothing when there is no such file.
  std::optional<FileStamp> stamp(const char* name) const;
  // Describes a symbolic link itself.
  std::optional<FileStamp> entryStamp(const char* name) const;

  // Opened without waiting for a writer (a pipe or device here opens at once).
  FileHandle openForReading(const char* name) const;

  // Creates a file that did not exist, never through a symbolic link, for
  // this process alone. `existed` tells why it failed, if it did. Until
  // forgetOnInterrupt, an interrupt, hangup or termination signal removes
  // the file before the program ends; one such file at a time.
  FileHandle createNew(const char* name, bool& existed) const;
  static void forgetOnInterrupt();

  bool remove(const char* name) const;  // true also when there was nothing
  Keep keepAs(const char* name, const char* otherName) const;
  bool rename(const char* from, const char* to) const;  // replaces `to`
  // Makes the names given in this directory durable.
  bool sync() const;

 private:
  std::string path_;
  int handle_ = -1;
};

}  // namespace zeltran
