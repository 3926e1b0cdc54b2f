#pragma once

#include <string>
#include <vector>

#include "base/platform.h"

namespace zeltran {

// A file or directory that can steer where a root run's log goes: whoever
// may write it may plant a link or a name there, or change the log's path.
struct Steering {
  std::string what;  // "the directory /srv/bbs", "the control file zeltran.ctl"
  FileStamp stamp;
  bool newNamesHere = false;  // the log's own directory: a sticky bit does not keep names out
  ListedWriters listed;       // who else its access control list lets write it
  std::string unseen;         // why nobody can tell who may write it
};

// With whose rights a root run opens its log.
struct LogAccess {
  long account = -1;    // -1: as the process is
  std::string because;  // why that account: "the directory /srv/bbs belongs to bbs"
  std::string refusal;  // why the log is not opened at all
};

// The log is opened as root only when root alone steers it; as the one other
// account that steers it (by owning a file or directory on the way, or by
// an entry of its access control list), so that the run writes only where
// that account could write itself; not at all when a group other than
// root's or every account could steer it, or two accounts do.
LogAccess logAccess(const std::vector<Steering>& steering);

// Every directory and link on the real way to the control file and to the
// log, walked as the log will be opened, the control file and the log
// itself, as they are now. A control file whose way cannot be walked is
// steered by nobody knows whom.
std::vector<Steering> steeringOf(const WalkedPath& log, const std::string& controlPath);

}  // namespace zeltran
