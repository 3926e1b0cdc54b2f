/*
 * Compares file stamps and prepares a writing process, in code that is the same on every system
 * but for signals some lack.
 */
#include "base/platform.h"

#include <csignal>

namespace zeltran {

bool sameFile(const FileStamp& a, const FileStamp& b) { return a.device == b.device && a.inode == b.inode; }

bool unchangedSince(const FileStamp& earlier, const FileStamp& now) {
  // The changed time shows a write even where the modified time was set back.
  return earlier.device == now.device && earlier.inode == now.inode && earlier.size == now.size &&
         earlier.modified == now.modified && earlier.changed == now.changed;
}

bool prepareWritingProcess() {
  if (!fillClosedStandardStreams()) return false;
#ifdef SIGPIPE
  std::signal(SIGPIPE, SIG_IGN);
#endif
#ifdef SIGXFSZ
  std::signal(SIGXFSZ, SIG_IGN);
#endif
  return true;
}

}  // namespace zeltran
