/*
 * Wraps the file system calls that differ between platforms: reading and restoring a file's owner
 * and mode, the path separator, and a lock on the board's directory. On systems other than Unix
 * and macOS the ownership calls do nothing and the lock is always granted.
 */
#include "userfile/file_system.h"

#if defined(__unix__) || defined(__APPLE__)
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#define ZELTRAN_POSIX 1
#endif

namespace zeltran {

#ifdef ZELTRAN_POSIX

std::optional<FileOwnership> fileOwnership(const char* path) {
  struct stat info {};
  if (stat(path, &info) != 0) return std::nullopt;
  // The mask drops the file type and keeps the permission, set-id and sticky bits.
  return FileOwnership{static_cast<unsigned>(info.st_mode & 07777), static_cast<long>(info.st_uid),
                       static_cast<long>(info.st_gid)};
}

void applyOwnership(std::FILE* file, const FileOwnership& ownership) {
  const int fd = fileno(file);
  // Owner first: changing it may clear the set-id bits that the mode restores.
  [[maybe_unused]] const int chownResult =
      fchown(fd, static_cast<uid_t>(ownership.owner), static_cast<gid_t>(ownership.group));
  fchmod(fd, static_cast<mode_t>(ownership.mode));
}

char nativeSeparator() { return '/'; }

BoardLock::~BoardLock() {
  if (handle_ >= 0) close(handle_);
}

bool BoardLock::acquire(const std::string& directory) {
  // The lock lasts as long as its open descriptor, so a program started from here must not inherit
  // it.
  const int fd = open(directory.empty() ? "." : directory.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return true;  // the user file cannot be there either: that error comes next
  if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    // Only a lock held elsewhere gives false; after any other failure the caller goes on without
    // one.
    const bool held = errno == EWOULDBLOCK;
    close(fd);
    return !held;
  }
  handle_ = fd;
  return true;
}

#else

std::optional<FileOwnership> fileOwnership(const char*) { return std::nullopt; }
void applyOwnership(std::FILE*, const FileOwnership&) {}
char nativeSeparator() { return '\\'; }

BoardLock::~BoardLock() = default;
bool BoardLock::acquire(const std::string&) { return true; }

#endif

// The source gives up its handle, or its destructor would close the descriptor and release the
// lock.
BoardLock::BoardLock(BoardLock&& other) noexcept : handle_(other.handle_) { other.handle_ = -1; }

}  // namespace zeltran
