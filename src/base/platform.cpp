#include "base/platform.h"

namespace zeltran {

bool sameFile(const FileStamp& a, const FileStamp& b) { return a.device == b.device && a.inode == b.inode; }

bool unchangedSince(const FileStamp& earlier, const FileStamp& now) {
  return earlier.device == now.device && earlier.inode == now.inode && earlier.size == now.size &&
         earlier.modified == now.modified && earlier.changed == now.changed;
}

}  // namespace zeltran
