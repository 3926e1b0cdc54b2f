#pragma once

#include <string>
#include <utility>
#include <vector>

#include "base/platform.h"

namespace zeltran {

// A file, directory or link that can steer where a root run reads or
// writes: whoever may write it may plant a link or a name there, or change
// a path in the control file.
struct Steering {
  std::string what;  // "the directory /srv/bbs", "the control file zeltran.ctl"
  FileStamp stamp;
  bool newNamesHere = false;  // the log's own directory: a sticky bit does not keep names out
  ListedWriters listed;       // who else its access control list lets write it
  std::string unseen;         // why nobody can tell who may write it
};

// With whose rights a root run opens a file: its log, its board.
struct Steered {
  long account = -1;    // -1: as the process is
  std::string because;  // why that account: "the directory /srv/bbs belongs to bbs"
  std::string refusal;  // why the log is not opened at all
  long sharedWith = -1;  // the steering group that a log the run makes is given to, or -1
};

// All that steers a root run to one file, with the walk to that file.
struct SteeringPath {
  SteeringPath(std::vector<Steering> steered, const WalkedPath* walked = nullptr, bool written = true)
      : steps(std::move(steered)), way(walked), endWritten(written) {}
  std::vector<Steering> steps;
  const WalkedPath* way;  // nothing to ask who could change where it ends, when null
  bool endWritten;        // the run writes into the file at the end (a log); else it only reads it (a user file)
};

// Root alone steers it; or one other account (by owning a file or directory
// on the way, by an entry of its access control list, or by a group whose
// rights it has): a root run then writes only where that account could
// write itself; or several accounts and groups, each of which could change
// the names in the directory at the end itself and write the log there or
// read the user file there, a group judged by that directory's and that file's
// own rights for it: a root run then writes as the owner of that directory,
// or as the one account among them where root owns it. Nobody can tell who
// steers it when every account could, or where that cannot be shown.
Steered whoSteers(const SteeringPath& path);

// Every directory and link on the real way to the control file and to a
// file the run opens (its log, its user file), walked as that file will be
// opened, the control file and that file itself, as they are now, named in
// messages as `what` ("the log zel.log"); with `what` empty, that file's own
// writers do not count (a user file's writers change its records, not
// where the run works). A control file whose
// way cannot be walked is steered by nobody knows whom.
SteeringPath steeringOf(const WalkedPath& file, const std::string& what, const std::string& controlPath);

}  // namespace zeltran
