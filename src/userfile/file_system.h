#pragma once

#include <cstdio>
#include <optional>

namespace zeltran {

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

}  // namespace zeltran
