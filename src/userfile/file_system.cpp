#include "userfile/file_system.h"

#if defined(__unix__) || defined(__APPLE__)
#include <sys/stat.h>
#include <unistd.h>
#define ZELTRAN_POSIX 1
#endif

namespace zeltran {

#ifdef ZELTRAN_POSIX

std::optional<FileOwnership> fileOwnership(const char* path) {
  struct stat info {};
  if (stat(path, &info) != 0) return std::nullopt;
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

#else

std::optional<FileOwnership> fileOwnership(const char*) { return std::nullopt; }
void applyOwnership(std::FILE*, const FileOwnership&) {}
char nativeSeparator() { return '\\'; }

#endif

}  // namespace zeltran
