/*
 * Works out whose rights a root run's log is opened with, from who could redirect it. steeringOf()
 * gathers owners and modes along the paths to the control file and the log, and logAccess()
 * reduces that list to one account, the process's own rights or a refusal. The first entry that
 * forces a refusal ends the search and is the one named.
 */
#include "report/log_access.h"

namespace zeltran {

namespace {

constexpr unsigned writableByOthers = 0002;
constexpr unsigned writableByGroup = 0020;
constexpr unsigned sticky = 01000;

std::string absolute(const std::string& path) {
  if (!path.empty() && path.front() == '/') return path;
  const std::string here = currentDirectory();
  return here.empty() ? path : here + "/" + path;
}

// The directories that hold the path's last component, from the root down.
void addDirectoriesOf(const std::string& path, std::vector<Steering>& steering) {
  const std::string full = absolute(path);
  // For "/srv/bbs/x.log" the loop adds "/srv" and "/srv/bbs"; only the latter, where end equals
  // last, is marked as taking new names.
  std::size_t end = full.find('/', 1);
  const std::size_t last = full.find_last_of('/');
  // The root is added apart because the search for slashes starts after it; it takes the new name
  // itself for a path such as "/x.log".
  steering.push_back({"the directory /", stampOfPath("/").value_or(FileStamp{}), last == 0});
  while (end != std::string::npos && end <= last) {
    const std::string directory = full.substr(0, end);
    if (const auto stamp = stampOfPath(directory))
      steering.push_back({"the directory " + directory, *stamp, end == last});
    end = full.find('/', end + 1);
  }
}

}  // namespace

// A refusal can come back with an account still set from an earlier entry, so read refusal first.
LogAccess logAccess(const std::vector<Steering>& steering) {
  LogAccess access;
  for (const Steering& s : steering) {
    const FileStamp& stamp = s.stamp;
    if (stamp.owner < 0) continue;  // a file system without owners
    if (stamp.mode & writableByOthers) {
      // Only their owners move names in a sticky directory on the way.
      if (stamp.directory && (stamp.mode & sticky) && !s.newNamesHere) continue;
      access.refusal = s.what + " can be written by every account";
      return access;
    }
    if (stamp.owner == rootAccount) {
      if ((stamp.mode & writableByGroup) && stamp.group != rootAccount) {
        access.refusal = s.what + " can be written by the group " + groupName(stamp.group);
        return access;
      }
      // Root's entries leave the account alone, so a list of nothing else ends at -1.
      continue;
    }
    if (access.account >= 0 && access.account != stamp.owner) {
      return {-1, "", access.because + ", but " + s.what + " belongs to " + accountName(stamp.owner)};
    }
    if (access.account < 0) {
      access.account = stamp.owner;
      access.because = s.what + " belongs to " + accountName(stamp.owner);
    }
  }
  return access;
}

std::vector<Steering> steeringOf(const std::string& logPath, const std::string& controlPath) {
  std::vector<Steering> steering;
  addDirectoriesOf(controlPath, steering);
  if (const auto control = stampOfPath(controlPath)) steering.push_back({"the control file " + controlPath, *control});
  addDirectoriesOf(logPath, steering);
  const auto log = stampOfPath(logPath);
  if (log && log->regular) steering.push_back({"the log " + logPath, *log});
  return steering;
}

}  // namespace zeltran
