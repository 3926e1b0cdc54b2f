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
};

// With whose rights a root run opens its log.
struct LogAccess {
  long account = -1;    // -1: as the process is
  std::string because;  // why that account: "the directory /srv/bbs belongs to bbs"
  std::string refusal;  // why the log is not opened at all
};

// The log is opened as root only when root alone steers it; as the one other
// account that steers it, so that the run writes only where that account
// could write itself; not at all when an unknown group or every account
// could steer it, or two accounts do.
LogAccess logAccess(const std::vector<Steering>& steering);

// Every directory on the way to the log and to the control file, the
// control file and the log itself, as they are now.
std::vector<Steering> steeringOf(const std::string& logPath, const std::string& controlPath);

}  // namespace zeltran
