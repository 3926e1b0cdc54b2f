#pragma once

#include <cstdio>
#include <memory>
#include <optional>
#include <string>

namespace zeltran {

// A C stream that is closed when its handle goes.
struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};
using FileHandle = std::unique_ptr<std::FILE, FileCloser>;

// Permission bits, owner and group of a file, where the platform has them.
struct FileOwnership {
  unsigned mode = 0;
  long owner = -1;
  long group = -1;
};

std::optional<FileOwnership> fileOwnership(const char* path);

// Gives an open file the ownership of the file it replaces, as far as the
// process may: a root cron job must not leave a user file the board cannot write.
void applyOwnership(std::FILE* file, const FileOwnership& ownership);

// The separator appended to a directory name that lacks one.
char nativeSeparator();

// An exclusive lock on a board's user directory, held until it is destroyed
// (or the process ends), so that two runs never rewrite one user file at once.
class BoardLock {
 public:
  BoardLock() = default;
  ~BoardLock();
  BoardLock(BoardLock&& other) noexcept;
  BoardLock& operator=(BoardLock&&) = delete;

  // Call once. False only when another process holds the lock. A directory that cannot
  // be opened or a file system that cannot lock leaves the run unlocked.
  bool acquire(const std::string& directory);

 private:
  int handle_ = -1;
};

}  // namespace zeltran
