// The platform calls on POSIX systems (Linux here).
#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <pthread.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <utility>
#include <vector>

#include "base/platform.h"
#include "base/shown_text.h"

namespace zeltran {

namespace {

std::int64_t nanoseconds(const timespec& t) { return static_cast<std::int64_t>(t.tv_sec) * 1'000'000'000 + t.tv_nsec; }

FileStamp stampFrom(const struct stat& info) {
  FileStamp stamp;
  stamp.regular = S_ISREG(info.st_mode);
  stamp.directory = S_ISDIR(info.st_mode);
  stamp.device = static_cast<std::uint64_t>(info.st_dev);
  stamp.inode = static_cast<std::uint64_t>(info.st_ino);
  stamp.size = static_cast<std::uint64_t>(info.st_size);
#ifdef __APPLE__
  stamp.modified = nanoseconds(info.st_mtimespec);
  stamp.changed = nanoseconds(info.st_ctimespec);
#else
  stamp.modified = nanoseconds(info.st_mtim);
  stamp.changed = nanoseconds(info.st_ctim);
#endif
  stamp.mode = static_cast<unsigned>(info.st_mode & 07777);
  stamp.owner = static_cast<long>(info.st_uid);
  stamp.group = static_cast<long>(info.st_gid);
  stamp.links = static_cast<std::uint64_t>(info.st_nlink);
  stamp.symbolicLink = S_ISLNK(info.st_mode);
  return stamp;
}

FileHandle streamOf(int fd, const char* mode) {
  if (fd < 0) return nullptr;
  std::FILE* file = fdopen(fd, mode);
  if (!file) close(fd);
  return FileHandle(file);
}

}  // namespace

namespace {

// What the signal handler does: only async-signal-safe calls touch these.
volatile std::sig_atomic_t removalArmed = 0;
int interruptDirectory = -1;
char interruptName[256];
dev_t interruptDevice = 0;
ino_t interruptInode = 0;
constexpr int interruptSignals[] = {SIGINT, SIGTERM, SIGHUP};

// Removes an armed new file, only while the name still reaches it: another
// run's file may have taken the name. Then the signal ends the program as it
// would have without the handler.
extern "C" void onInterrupt(int signal) {
  struct stat info {};
  if (removalArmed && fstatat(interruptDirectory, interruptName, &info, AT_SYMLINK_NOFOLLOW) == 0 &&
      info.st_dev == interruptDevice && info.st_ino == interruptInode)
    unlinkat(interruptDirectory, interruptName, 0);
  std::signal(signal, SIG_DFL);
  std::raise(signal);
}

void installInterruptHandler() {
  static bool installed = false;
  if (installed) return;
  installed = true;
  for (const int signal : interruptSignals)
    if (std::signal(signal, onInterrupt) == SIG_IGN) std::signal(signal, SIG_IGN);  // nohup stays nohup
}

sigset_t interruptSet() {
  sigset_t set;
  sigemptyset(&set);
  for (const int signal : interruptSignals) sigaddset(&set, signal);
  return set;
}

// The lock that tells other runs this file's run is alive.
bool lockFile(int fd) { return flock(fd, LOCK_EX | LOCK_NB) == 0; }

std::string errnoText(int error) { return std::strerror(error); }

// The effective ids and groups of the process, to take back.
struct Identity {
  uid_t user = geteuid();
  gid_t group = getegid();
  std::vector<gid_t> groups = supplementaryGroups();

  static std::vector<gid_t> supplementaryGroups() {
    std::vector<gid_t> list(static_cast<std::size_t>(std::max(getgroups(0, nullptr), 0)));
    list.resize(static_cast<std::size_t>(std::max(getgroups(static_cast<int>(list.size()), list.data()), 0)));
    std::sort(list.begin(), list.end());
    return list;
  }

  // Root's rights come back whole: the user id first, then the groups; and
  // the process is asked whether they did.
  bool restore() const {
    const bool called =
        seteuid(user) == 0 && setegid(group) == 0 && setgroups(groups.size(), groups.data()) == 0;
    return called && geteuid() == user && getegid() == group && supplementaryGroups() == groups;
  }
};

// The groups an account has when it logs in, as initgroups would give them:
// its primary group and every group that lists it. Nothing where the
// account has no entry.
std::optional<std::pair<gid_t, std::vector<gid_t>>> groupsOf(uid_t account) {
  const passwd* entry = getpwuid(account);
  if (!entry) return std::nullopt;
  const std::string name = entry->pw_name;
  const gid_t primary = entry->pw_gid;
  std::vector<gid_t> groups(32);
  for (;;) {
    int count = static_cast<int>(groups.size());
    const int found = getgrouplist(name.c_str(), primary, groups.data(), &count);
    if (found >= 0 || count <= static_cast<int>(groups.size())) {
      groups.resize(static_cast<std::size_t>(std::max(found, 0)));
      break;
    }
    groups.resize(static_cast<std::size_t>(count));
  }
  std::sort(groups.begin(), groups.end());
  groups.erase(std::unique(groups.begin(), groups.end()), groups.end());
  return std::pair(primary, groups);
}

// Does one call with the rights of another account: its user id, its primary
// group and all its other groups; then takes the process's own back. Nothing
// is called where those rights cannot be set, and `lost` tells that the
// process's own could not be taken back, whatever the call gave.
template <typename Call>
auto asAccount(long account, bool& lost, Call call) -> decltype(call()) {
  lost = false;
  if (account < 0 || static_cast<uid_t>(account) == geteuid()) return call();
  const Identity own;
  const auto groups = groupsOf(static_cast<uid_t>(account));
  if (!groups) {
    errno = ESRCH;
    return decltype(call())(-1);
  }
  const auto& [group, all] = *groups;
  // Groups first: once the user id changes, they can no longer be set.
  const bool taken = setgroups(all.size(), all.data()) == 0 && setegid(group) == 0 &&
                     seteuid(static_cast<uid_t>(account)) == 0 && geteuid() == static_cast<uid_t>(account) &&
                     getegid() == group && Identity::supplementaryGroups() == all;
  const int setError = errno;
  auto result = taken ? call() : decltype(call())(-1);
  const int error = taken ? errno : setError;
  lost = !own.restore();
  errno = error;
  return result;
}

// The extended attributes of an open file, names and values.
std::vector<std::pair<std::string, std::string>> extendedAttributes(int fd, bool& complete) {
  complete = true;
  std::vector<std::pair<std::string, std::string>> found;
  const ssize_t listSize = flistxattr(fd, nullptr, 0);
  if (listSize < 0) {
    complete = errno == ENOTSUP;  // a file system without them has none
    return found;
  }
  std::string names(static_cast<std::size_t>(listSize), '\0');
  const ssize_t listed = flistxattr(fd, names.data(), names.size());
  if (listed < 0) {
    complete = false;
    return found;
  }
  names.resize(static_cast<std::size_t>(listed));
  for (std::size_t at = 0; at < names.size();) {
    const std::string name(names.c_str() + at);
    at += name.size() + 1;
    const ssize_t valueSize = fgetxattr(fd, name.c_str(), nullptr, 0);
    std::string value(valueSize > 0 ? static_cast<std::size_t>(valueSize) : 0, '\0');
    if (valueSize < 0 || fgetxattr(fd, name.c_str(), value.data(), value.size()) != valueSize) {
      complete = false;
      continue;
    }
    found.emplace_back(name, value);
  }
  return found;
}

}  // namespace

std::optional<FileStamp> stampOf(std::FILE* file) {
  struct stat info {};
  if (fstat(fileno(file), &info) != 0) return std::nullopt;
  return stampFrom(info);
}

std::optional<FileStamp> stampOfPath(const std::string& path) {
  struct stat info {};
  if (stat(path.c_str(), &info) != 0) return std::nullopt;
  return stampFrom(info);
}

std::optional<FileStamp> entryStampOfPath(const std::string& path) {
  struct stat info {};
  if (lstat(path.c_str(), &info) != 0) return std::nullopt;
  return stampFrom(info);
}

std::string copyAccess(std::FILE* from, const FileStamp& fromStamp, std::FILE* to) {
  const int source = fileno(from), target = fileno(to);
  std::string problems;
  const auto note = [&](const std::string& what) { problems += (problems.empty() ? "" : "; ") + what; };
  // Owner first: changing it may clear the set-id bits that the mode restores.
  if (fchown(target, static_cast<uid_t>(fromStamp.owner), static_cast<gid_t>(fromStamp.group)) != 0) {
    const int error = errno;
    const auto made = stampOf(to);
    // A file system without owners (FAT) gives every file the same: nothing is lost.
    if (!made || made->owner != fromStamp.owner || made->group != fromStamp.group)
      note("the owner " + ownerText(fromStamp) + " (" + errnoText(error) + ")");
  }
  bool complete = true;
  for (const auto& [name, value] : extendedAttributes(source, complete))
    if (fsetxattr(target, name.c_str(), value.data(), value.size(), 0) != 0)
      note("the extended attribute " + name + " (" + errnoText(errno) + ")");
  if (!complete) note("the extended attributes (" + errnoText(errno) + ")");
  // After the access control list: the mode sets its mask as the old file has it.
  if (fchmod(target, static_cast<mode_t>(fromStamp.mode)) != 0) {
    const auto made = stampOf(to);
    if (!made || made->mode != fromStamp.mode) note("the permissions (" + errnoText(errno) + ")");
  }
  return problems;
}

bool setPermissions(std::FILE* file, unsigned mode) { return fchmod(fileno(file), static_cast<mode_t>(mode)) == 0; }

std::string systemReason() { return errnoText(errno); }

bool runsAsRoot() { return geteuid() == 0; }

std::string currentDirectory() {
  std::string path(4096, '\0');
  if (!getcwd(path.data(), path.size())) return "";
  path.resize(std::strlen(path.c_str()));
  return path;
}

std::string accountName(long account) {
  const passwd* user = getpwuid(static_cast<uid_t>(account));
  return user ? std::string(user->pw_name) : std::to_string(account);
}

std::string groupName(long group) {
  const struct group* team = getgrgid(static_cast<gid_t>(group));
  return team ? std::string(team->gr_name) : std::to_string(group);
}

namespace {

constexpr int directoryFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
constexpr int linksFollowedAtMost = 40;

constexpr const char* accessListName = "system.posix_acl_access";

// The write rights in a list as the kernel stores it: a version, then
// entries of a tag, permissions and an id, little-endian. The mask limits
// every entry but the owner's and the others'.
ListedWriters writersIn(const std::string& list) {
  enum : unsigned { userEntry = 0x02, owningGroupEntry = 0x04, groupEntry = 0x08, maskEntry = 0x10, writeBit = 0x02 };
  ListedWriters writers;
  const auto number = [&](std::size_t at, std::size_t bytes) {
    unsigned long value = 0;
    for (std::size_t i = bytes; i-- > 0;) value = value << 8 | static_cast<unsigned char>(list[at + i]);
    return value;
  };
  if (list.size() < 4 || (list.size() - 4) % 8 != 0 || number(0, 4) != 2) {
    writers.unreadable = true;
    return writers;
  }
  unsigned long mask = 7;
  for (std::size_t at = 4; at < list.size(); at += 8)
    if (number(at, 2) == maskEntry) mask = number(at + 2, 2);
  for (std::size_t at = 4; at < list.size(); at += 8) {
    const unsigned long tag = number(at, 2), writes = number(at + 2, 2) & mask & writeBit;
    const long id = static_cast<long>(number(at + 4, 4));
    writers.listed = writers.listed || tag == userEntry || tag == groupEntry || tag == maskEntry;
    if (tag == userEntry && writes) writers.accounts.push_back(id);
    if (tag == groupEntry && writes) writers.groups.push_back(id);
    if (tag == owningGroupEntry) writers.owningGroup = writes != 0;
    const unsigned rights = static_cast<unsigned>(number(at + 2, 2) & mask & 7);
    if (tag == userEntry) writers.accountRights.emplace_back(id, rights);
    if (tag == groupEntry) writers.groupRights.emplace_back(id, rights);
    if (tag == owningGroupEntry) writers.owningGroupRights = rights;
  }
  return writers;
}

// A descriptor opened only as a place has no attributes of its own to read:
// they are read through its name in /proc.
ListedWriters listedWriters(int fd) {
  std::string list(256, '\0');
  for (;;) {
    ssize_t got = fgetxattr(fd, accessListName, list.data(), list.size());
    if (got < 0 && errno == EBADF) {
      char path[64];
      std::snprintf(path, sizeof path, "/proc/self/fd/%d", fd);
      got = getxattr(path, accessListName, list.data(), list.size());
    }
    if (got >= 0) {
      list.resize(static_cast<std::size_t>(got));
      return writersIn(list);
    }
    if (errno == ERANGE && list.size() < 65536) {
      list.resize(list.size() * 4);
      continue;
    }
    ListedWriters none;
    none.unreadable = errno != ENODATA && errno != ENOTSUP;
    return none;
  }
}

// Opens `name` in `directory` for reading only when it is a regular file (or,
// with `directoryToo`, a directory), looked at before anything opens it: a
// pipe or a device is never opened, not even one that takes the name at that
// moment. The place looked at is reopened through /proc; where there is no
// /proc, or no descriptor left for a second one, the open comes just after
// the look, without waiting, and must find the same file. -1 with ENXIO for
// anything else (ELOOP for a link not to be followed).
int openRegularFile(int directory, const char* name, bool followLink, bool directoryToo = false) {
  const int nofollow = followLink ? 0 : O_NOFOLLOW;
  const auto wanted = [&](const struct stat& info) {
    return S_ISREG(info.st_mode) || (directoryToo && S_ISDIR(info.st_mode));
  };
  struct stat looked {};
#ifdef O_PATH
  const int place = openat(directory, name, O_PATH | nofollow | O_CLOEXEC);
  if (place < 0) return -1;
  int fd = -1;
  if (fstat(place, &looked) != 0) {
  } else if (!wanted(looked)) {
    errno = S_ISLNK(looked.st_mode) ? ELOOP : ENXIO;
  } else {
    char path[64];
    std::snprintf(path, sizeof path, "/proc/self/fd/%d", place);
    fd = ::open(path, O_RDONLY | O_NOCTTY | O_CLOEXEC);
    if (fd < 0 && (errno == ENOENT || errno == EMFILE)) fd = -2;  // no /proc here, or no descriptor for it
  }
  const int error = errno;
  close(place);
  errno = error;
  if (fd != -2) return fd;
#else
  if (fstatat(directory, name, &looked, followLink ? 0 : AT_SYMLINK_NOFOLLOW) != 0) return -1;
  if (!wanted(looked)) {
    errno = S_ISLNK(looked.st_mode) ? ELOOP : ENXIO;
    return -1;
  }
#endif
  const int opened = openat(directory, name, O_RDONLY | nofollow | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  struct stat found {};
  if (opened >= 0 && (fstat(opened, &found) != 0 || found.st_dev != looked.st_dev || found.st_ino != looked.st_ino)) {
    close(opened);
    errno = ENXIO;
    return -1;
  }
  if (opened >= 0) fcntl(opened, F_SETFL, O_RDONLY);
  return opened;
}

}  // namespace

FileHandle openTextForReading(const std::string& path, std::string& why) {
  // A directory opens: its reads fail, which says what it is.
  const int fd = openRegularFile(AT_FDCWD, path.c_str(), true, true);
  if (fd >= 0) return streamOf(fd, "rb");
  const int error = errno;
  struct stat info {};
  if (error != ENXIO)
    why = errnoText(error);
  else if (stat(path.c_str(), &info) == 0 && (S_ISCHR(info.st_mode) || S_ISBLK(info.st_mode)))
    why = "it is a device";
  else
    why = "it is not a regular file";
  return nullptr;
}

namespace {

// A directory, held; where this account may pass it but not read it, held
// as a place only.
int openDirectory(int at, const char* name) {
  const int fd = openat(at, name, directoryFlags);
#ifdef O_PATH
  if (fd < 0 && errno == EACCES) return openat(at, name, O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
#endif
  return fd;
}

std::vector<std::string> namesOf(const std::string& path) {
  std::vector<std::string> names;
  std::size_t start = 0;
  while (start <= path.size()) {
    const std::size_t end = std::min(path.find('/', start), path.size());
    if (end > start) names.push_back(path.substr(start, end - start));
    start = end + 1;
  }
  return names;
}

std::string joined(const std::string& directory, const std::string& name) {
  return directory.ends_with('/') ? directory + name : directory + "/" + name;
}

std::string parentOf(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return path + "/..";
  return slash == 0 ? "/" : path.substr(0, slash);
}

}  // namespace

WalkedPath::~WalkedPath() {
  if (directory_ >= 0) close(directory_);
  if (end_ >= 0) close(end_);
}

bool WalkedPath::walk(const std::string& path, bool followLast, std::string& why) {
  path_ = path;
  name_.clear();
  steps_.clear();
  if (directory_ >= 0) close(directory_);
  directory_ = -1;
  if (end_ >= 0) close(end_);
  end_ = -1;
  // A relative path is walked from the current directory as the process
  // holds it, as the system would: whatever names lead to it cannot move it.
  // Messages name it by its path where it has one.
  const bool absolute = path.starts_with('/');
  std::string current = absolute ? "/" : currentDirectory();
  if (current.empty()) current = ".";
  std::vector<std::string> ahead = namesOf(path);
  std::reverse(ahead.begin(), ahead.end());  // the next name is the last
  std::string here;
  std::size_t directoryStep = 0;
  const auto enter = [&](int fd, const std::string& shown) {
    struct stat info {};
    if (fd < 0 || fstat(fd, &info) != 0) return false;
    if (directory_ >= 0) close(directory_);
    directory_ = fd;
    directoryStep = steps_.size();
    steps_.push_back({shown, stampFrom(info), listedWriters(fd)});
    here = shown;
    return true;
  };
  const auto failed = [&] {
    why = errnoText(errno);
    return false;
  };
  if (path.empty() || (path.size() > 1 && path.ends_with('/'))) {
    errno = path.empty() ? ENOENT : EISDIR;
    return failed();
  }
  if (!enter(openDirectory(AT_FDCWD, absolute ? "/" : "."), current)) return failed();
  int linksFollowed = 0;
  while (!ahead.empty()) {
    const std::string name = std::move(ahead.back());
    ahead.pop_back();
    if (name == ".") continue;
    const bool last = ahead.empty();
    struct stat info {};
    const bool exists = fstatat(directory_, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0;
    if (exists && S_ISLNK(info.st_mode) && (!last || followLast)) {
      if (++linksFollowed > linksFollowedAtMost) {
        errno = ELOOP;
        return failed();
      }
      std::string target(4096, '\0');
      const ssize_t length = readlinkat(directory_, name.c_str(), target.data(), target.size());
      if (length < 0) return failed();
      target.resize(static_cast<std::size_t>(length));
      steps_.push_back({joined(here, name), stampFrom(info), {}});
      const std::vector<std::string> names = namesOf(target);
      ahead.insert(ahead.end(), names.rbegin(), names.rend());
      if (target.starts_with('/') && !enter(::open("/", directoryFlags), "/")) return failed();
      continue;
    }
    if (last) {
      name_ = name;
      break;
    }
    if (!exists || !enter(openDirectory(directory_, name.c_str()), name == ".." ? parentOf(here) : joined(here, name)))
      return failed();
  }
  if (name_.empty()) name_ = ".";  // the path names a directory: opening it fails as it should
  steps_[directoryStep].lastDirectory = true;
  holdEnd(here);
  return true;
}

void WalkedPath::holdEnd(const std::string& directoryPath) {
  struct stat info {};
  if (fstatat(directory_, name_.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(info.st_mode)) {
    PathStep end{joined(directoryPath, name_), stampFrom(info), {}};
    // Its list is read from the file the look found, or it cannot be known.
    const int fd = openRegularFile(directory_, name_.c_str(), false);
    struct stat opened {};
    const bool same = fd >= 0 && fstat(fd, &opened) == 0 && sameFile(stampFrom(opened), end.stamp);
    if (same) {
      end.listed = listedWriters(fd);
      end_ = fd;
    } else {
      end.listed.unreadable = true;
      if (fd >= 0) close(fd);
    }
    steps_.push_back(std::move(end));
  }
}

namespace {

// What stands at the log's name, looked at without opening it: why it is
// no file to append to (a link, a device, a pipe), or empty.
std::string lookedAtLog(int directory, const std::string& name) {
  struct stat looked {};
  if (directory >= 0 && fstatat(directory, name.c_str(), &looked, AT_SYMLINK_NOFOLLOW) == 0 &&
      !S_ISREG(looked.st_mode) && !S_ISDIR(looked.st_mode))
    return S_ISLNK(looked.st_mode) ? "it is a symbolic link" : "it is not a regular file";
  return "";
}

}  // namespace

std::string WalkedPath::refusalToAppend() const { return lookedAtLog(directory_, name_); }

FileHandle WalkedPath::openForAppending(long account, std::string& why, long sharedWith) const {
  // Looked at before it is opened: a device or a pipe already there is never
  // opened. One that takes the name after the look is opened with the
  // rights of the account that could put it there, and refused below.
  why = lookedAtLog(directory_, name_);
  if (!why.empty()) return nullptr;
  if (account >= 0 && static_cast<uid_t>(account) != geteuid() && !getpwuid(static_cast<uid_t>(account))) {
    why = "the account has no entry in the account database, so nothing tells its group";
    return nullptr;
  }
  // With another account's rights, only the file judged: where the walk
  // found none, a file that came meanwhile is refused as well.
  const PathStep* found = !steps_.empty() && steps_.back().stamp.regular ? &steps_.back() : nullptr;
  const bool judgedOnly = account >= 0;
  const int create = !judgedOnly ? O_CREAT : found ? 0 : O_CREAT | O_EXCL;
  bool lost = false;
  const int fd = directory_ < 0 ? -1 : asAccount(account, lost, [&] {
    return openat(directory_, name_.c_str(),
                  O_WRONLY | O_APPEND | create | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0666);
  });
  if (lost) {
    why = "the rights of root could not be taken back after the log was opened with another account's";
    if (fd >= 0) close(fd);
    return nullptr;
  }
  const char* const changed = "it changed while it was being opened";
  if (fd < 0) {
    // A pipe without a reader, or a device that is not there.
    why = errno == ELOOP                                            ? "it is a symbolic link"
          : errno == ENXIO                                          ? "it is not a regular file"
          : judgedOnly && (errno == EEXIST || (found && errno == ENOENT)) ? changed
                                                                    : errnoText(errno);
    return nullptr;
  }
  struct stat info {};
  if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    why = "it is not a regular file";
    close(fd);
    return nullptr;
  }
  if (judgedOnly && found && !sameFile(stampFrom(info), found->stamp)) {
    why = changed;
    close(fd);
    return nullptr;
  }
  // A new log of a board that a group shares is that group's to write too,
  // so that the next run finds it writable by all who steer it.
  if (judgedOnly && !found && sharedWith >= 0 &&
      (fchown(fd, static_cast<uid_t>(-1), static_cast<gid_t>(sharedWith)) != 0 ||
       fchmod(fd, static_cast<mode_t>((info.st_mode & 07777) | S_IWGRP)) != 0)) {
    why = "it cannot be given to the group " + groupName(sharedWith) + " (" + errnoText(errno) + ")";
    close(fd);
    return nullptr;
  }
  fcntl(fd, F_SETFL, O_WRONLY | O_APPEND);  // a regular file: writes may wait for the disk
  return streamOf(fd, "a");
}

bool WalkedPath::mayChangeNames(long account) const {
  bool lost = false;
  const int allowed = asAccount(account, lost, [&] { return faccessat(directory_, ".", W_OK | X_OK, AT_EACCESS); });
  return allowed == 0 && !lost;
}

bool WalkedPath::mayUseEnd(long account, bool write) const {
  bool lost = false;
  const int allowed = asAccount(account, lost, [&] {
    return faccessat(directory_, name_.c_str(), write ? W_OK : R_OK, AT_EACCESS | AT_SYMLINK_NOFOLLOW);
  });
  return allowed == 0 && !lost;
}

bool WalkedPath::leadsTo(std::FILE* file) const {
  const auto now = stampOfPath(path_), opened = stampOf(file);
  return now && opened && sameFile(*now, *opened);
}

std::string ownerText(const FileStamp& stamp) { return accountName(stamp.owner) + ":" + groupName(stamp.group); }

bool sameDestination(std::FILE* a, std::FILE* b) {
  const auto first = stampOf(a), second = stampOf(b);
  return first && second && sameFile(*first, *second);
}

bool isTerminal(std::FILE* file) { return isatty(fileno(file)) != 0; }

bool fillClosedStandardStreams() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    // The lowest free number is the one that was closed.
    const int opened = ::open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
    if (opened != fd) {
      if (opened >= 0) close(opened);
      return false;
    }
  }
  return true;
}

// A stream that met an error once holds a gap, whatever its later writes did.
bool syncFile(std::FILE* file) {
  return std::fflush(file) == 0 && !std::ferror(file) && fsync(fileno(file)) == 0;
}

char nativeSeparator() { return '/'; }

bool takesSlashOptions() { return false; }

std::optional<std::string> shellQuoted(std::string_view text) {
  std::string quoted = "'";
  for (const char c : text) {
    if (isControlByte(c)) return std::nullopt;
    quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  }
  return quoted + "'";
}

bool sameName(std::string_view a, std::string_view b) { return a == b; }

BoardDirectory::~BoardDirectory() {
  releaseReserved();
  if (handle_ >= 0) close(handle_);
}

BoardDirectory::BoardDirectory(BoardDirectory&& other) noexcept
    : path_(std::move(other.path_)),
      handle_(std::exchange(other.handle_, -1)),
      reserved_(std::exchange(other.reserved_, {})) {}

bool BoardDirectory::reserveHandles(unsigned count) {
  for (unsigned i = 0; i < count; ++i) {
    const int fd = fcntl(handle_, F_DUPFD_CLOEXEC, 0);
    if (fd < 0) {
      const int error = errno;
      releaseReserved();
      errno = error;
      return false;
    }
    reserved_.push_back(fd);
  }
  return true;
}

void BoardDirectory::releaseReserved() {
  for (const int fd : reserved_) close(fd);
  reserved_.clear();
}

bool BoardDirectory::open(const std::string& path) {
  path_ = path.empty() ? "." : path;
  handle_ = ::open(path_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  return handle_ >= 0;
}

void BoardDirectory::take(WalkedPath& way) {
  if (handle_ >= 0) close(handle_);
  handle_ = std::exchange(way.directory_, -1);
  path_ = way.steps_.empty() ? std::string(".") : way.steps_.back().path;
}

Lock BoardDirectory::lock() {
  if (flock(handle_, LOCK_EX | LOCK_NB) == 0) return Lock::held;
  return errno == EWOULDBLOCK ? Lock::busy : Lock::unavailable;
}

std::optional<FileStamp> BoardDirectory::stamp(const char* name) const {
  struct stat info {};
  if (fstatat(handle_, name, &info, 0) != 0) return std::nullopt;
  return stampFrom(info);
}

std::optional<FileStamp> BoardDirectory::entryStamp(const char* name) const {
  struct stat info {};
  if (fstatat(handle_, name, &info, AT_SYMLINK_NOFOLLOW) != 0) return std::nullopt;
  return stampFrom(info);
}

FileHandle BoardDirectory::openForReading(const char* name) const {
  return streamOf(openRegularFile(handle_, name, false), "rb");
}

namespace {

// Arms the removal of the new file once it has its name.
void armRemoval(int directory, const char* name, int fd) {
  struct stat info {};
  if (fd < 0 || fstat(fd, &info) != 0) return;
  interruptDirectory = directory;
  std::strcpy(interruptName, name);
  interruptDevice = info.st_dev;
  interruptInode = info.st_ino;
  removalArmed = 1;
}

// The file comes into being without a name, locked and with its permission
// bits, and gets its name in one step: no run ever sees it half made. -1 with
// `existed` when the name is taken; -1 alone where the file system cannot.
int createLockedUnnamed(int directory, const char* name, bool& existed, bool& locked) {
#ifdef O_TMPFILE
  const int fd = openat(directory, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
  if (fd < 0) return -1;
  locked = lockFile(fd);
  if (!locked) fchmod(fd, 0);
  char path[64];
  std::snprintf(path, sizeof path, "/proc/self/fd/%d", fd);
  if (linkat(AT_FDCWD, path, directory, name, AT_SYMLINK_FOLLOW) == 0) return fd;
  existed = errno == EEXIST;
  close(fd);
  return -1;
#else
  (void)directory, (void)name, (void)existed, (void)locked;
  return -1;
#endif
}

}  // namespace

FileHandle BoardDirectory::createNew(const char* name, bool& existed, bool& locked) const {
  locked = false;
  existed = false;
  if (std::strlen(name) >= sizeof interruptName) return nullptr;
  // A signal between creating the file and arming its removal waits.
  installInterruptHandler();
  const InterruptsHeld held;
  int fd = createLockedUnnamed(handle_, name, existed, locked);
  if (fd < 0 && !existed) {
    // Made by name, it has no permission bits until it is locked.
    fd = openat(handle_, name, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, 0);
    existed = fd < 0 && errno == EEXIST;
    locked = fd >= 0 && lockFile(fd) && fchmod(fd, 0600) == 0;
  }
  const int error = errno;
  armRemoval(handle_, name, fd);
  errno = error;
  return streamOf(fd, "wb");
}

void disarmRemovalOnInterrupt() { removalArmed = 0; }

InterruptsHeld::InterruptsHeld() {
  static_assert(sizeof(sigset_t) <= sizeof saved_);
  const sigset_t set = interruptSet();
  sigset_t before;
  pthread_sigmask(SIG_BLOCK, &set, &before);
  std::memcpy(saved_, &before, sizeof before);
}

namespace {

HeldSignal heldSignalOf(int signal) {
  switch (signal) {
    case SIGINT: return HeldSignal::interrupt;
    case SIGHUP: return HeldSignal::hangup;
    case SIGTERM: return HeldSignal::termination;
    default: return HeldSignal::none;
  }
}

}  // namespace

HeldSignal InterruptsHeld::take() {
  const sigset_t set = interruptSet();
  HeldSignal first = HeldSignal::none;
  const timespec now{0, 0};
  for (int signal = 0; (signal = sigtimedwait(&set, nullptr, &now)) > 0;)
    if (first == HeldSignal::none) first = heldSignalOf(signal);
  return first;
}

void endAsSignalled(HeldSignal held) {
  const int signal = held == HeldSignal::hangup ? SIGHUP : held == HeldSignal::termination ? SIGTERM : SIGINT;
  std::signal(signal, SIG_DFL);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, signal);
  pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
  std::raise(signal);
  _exit(128 + signal);  // as a shell reports a program that the signal ended
}

InterruptsHeld::~InterruptsHeld() {
  sigset_t before;
  std::memcpy(&before, saved_, sizeof before);
  pthread_sigmask(SIG_SETMASK, &before, nullptr);
}

Leftover BoardDirectory::judgeLeftover(const char* name, bool clear) const {
  const auto found = entryStamp(name);
  if (!found) return Leftover::removed;  // gone meanwhile
  if (found->directory) return Leftover::stuck;
  // A link, a pipe or a device is no run's file: its name goes.
  if (!found->regular) return !clear || remove(name) ? Leftover::removed : Leftover::stuck;
  // A run that could not lock its file left it without permission bits.
  if (found->mode == 0) return Leftover::unknown;
  const int fd = openRegularFile(handle_, name, false);
  if (fd < 0) return Leftover::unknown;
  Leftover verdict = Leftover::unknown;
  struct stat info {};
  if (fstat(fd, &info) == 0 && sameFile(stampFrom(info), *found)) {
    if (lockFile(fd))
      verdict = !clear || (names(name, *found) && remove(name)) ? Leftover::removed : Leftover::unknown;
    else if (errno == EWOULDBLOCK)
      verdict = Leftover::alive;
  }
  close(fd);
  return verdict;
}

FileHandle BoardDirectory::createPlain(const char* name) const {
  return streamOf(openat(handle_, name, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, 0600), "wb");
}

bool BoardDirectory::names(const char* name, const FileStamp& file) const {
  const auto found = entryStamp(name);
  return found && !found->symbolicLink && sameFile(*found, file);
}

bool BoardDirectory::remove(const char* name) const { return unlinkat(handle_, name, 0) == 0 || errno == ENOENT; }

// Removed before it is closed: until then its lock keeps other runs from
// taking it for a dead run's file and making one of their own at the name.
void BoardDirectory::removeOwn(const char* name, FileHandle& file, const FileStamp& stamp) const {
  if (names(name, stamp)) remove(name);
  file.reset();
}

Linked BoardDirectory::link(const char* name, const char* newName) const {
  if (linkat(handle_, name, handle_, newName, 0) == 0) return Linked::yes;
  // No hard links on this file system, or not for this account (protected
  // hard links), or too many names already.
  if (errno == EPERM || errno == EOPNOTSUPP || errno == ENOSYS || errno == EMLINK) return Linked::unsupported;
  return Linked::failed;
}

bool BoardDirectory::rename(const char* from, const char* to) const {
  return renameat(handle_, from, handle_, to) == 0;
}

// The file stays open: its lock tells other runs that this one is alive.
bool BoardDirectory::replace(const char* from, const char* to, FileHandle&, FileHandle&) const {
  return rename(from, to);
}

bool BoardDirectory::sync() const {
  // Some file systems cannot sync a directory at all; they have nothing to make durable.
  return fsync(handle_) == 0 || errno == EINVAL;
}

bool BoardDirectory::foldsCase(const char* existingName) const {
  std::string other = existingName;
  for (char& c : other)
    c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : (c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c));
  const auto a = entryStamp(existingName), b = entryStamp(other.c_str());
  return other != existingName && a && b && sameFile(*a, *b);
}

std::vector<std::string> BoardDirectory::namesStartingWith(const std::string& prefix) const {
  std::vector<std::string> found;
  const int fd = openat(handle_, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  DIR* listing = fd >= 0 ? fdopendir(fd) : nullptr;
  if (!listing) {
    if (fd >= 0) close(fd);
    return found;
  }
  while (const dirent* entry = readdir(listing))
    if (std::string_view(entry->d_name).starts_with(prefix)) found.emplace_back(entry->d_name);
  closedir(listing);
  return found;
}

}  // namespace zeltran
