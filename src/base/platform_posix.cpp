// The platform calls on POSIX systems (Linux here).
#include <fcntl.h>
#include <grp.h>
#include <pthread.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <utility>

#include "base/platform.h"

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

// What the signal handler removes: only async-signal-safe calls touch these.
volatile std::sig_atomic_t interruptArmed = 0;
int interruptDirectory = -1;
char interruptName[256];
constexpr int interruptSignals[] = {SIGINT, SIGTERM, SIGHUP};

extern "C" void removeAndStop(int signal) {
  if (interruptArmed) unlinkat(interruptDirectory, interruptName, 0);
  std::signal(signal, SIG_DFL);
  std::raise(signal);
}

void armInterrupt(int directory, const char* name) {
  if (std::strlen(name) >= sizeof interruptName) return;
  interruptDirectory = directory;
  std::strcpy(interruptName, name);
  interruptArmed = 1;
  for (const int signal : interruptSignals)
    if (std::signal(signal, removeAndStop) == SIG_IGN) std::signal(signal, SIG_IGN);  // nohup stays nohup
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

bool applyOwnership(std::FILE* file, const FileStamp& from) {
  const int fd = fileno(file);
  // Owner first: changing it may clear the set-id bits that the mode restores.
  const bool ownerKept = fchown(fd, static_cast<uid_t>(from.owner), static_cast<gid_t>(from.group)) == 0;
  fchmod(fd, static_cast<mode_t>(from.mode));
  return ownerKept;
}

std::string ownerText(const FileStamp& stamp) {
  const passwd* user = getpwuid(static_cast<uid_t>(stamp.owner));
  const group* team = getgrgid(static_cast<gid_t>(stamp.group));
  return (user ? std::string(user->pw_name) : std::to_string(stamp.owner)) + ":" +
         (team ? std::string(team->gr_name) : std::to_string(stamp.group));
}

bool sameDestination(std::FILE* a, std::FILE* b) {
  const auto first = stampOf(a), second = stampOf(b);
  return first && second && sameFile(*first, *second);
}

bool isTerminal(std::FILE* file) { return isatty(fileno(file)) != 0; }

void fillClosedStandardStreams() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    // The lowest free number is the one that was closed.
    const int opened = ::open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
    if (opened >= 0 && opened != fd) close(opened);
  }
}

bool syncFile(std::FILE* file) { return std::fflush(file) == 0 && fsync(fileno(file)) == 0; }

char nativeSeparator() { return '/'; }

bool sameName(std::string_view a, std::string_view b) { return a == b; }

BoardDirectory::~BoardDirectory() {
  if (handle_ >= 0) close(handle_);
}

BoardDirectory::BoardDirectory(BoardDirectory&& other) noexcept
    : path_(std::move(other.path_)), handle_(std::exchange(other.handle_, -1)) {}

bool BoardDirectory::open(const std::string& path) {
  path_ = path.empty() ? "." : path;
  handle_ = ::open(path_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  return handle_ >= 0;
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
  return streamOf(openat(handle_, name, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC), "rb");
}

FileHandle BoardDirectory::createNew(const char* name, bool& existed) const {
  // No signal between creating the file and arming its removal.
  sigset_t interrupts, before;
  sigemptyset(&interrupts);
  for (const int signal : interruptSignals) sigaddset(&interrupts, signal);
  pthread_sigmask(SIG_BLOCK, &interrupts, &before);
  const int fd = openat(handle_, name, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, 0600);
  existed = fd < 0 && errno == EEXIST;
  if (fd >= 0) armInterrupt(handle_, name);
  pthread_sigmask(SIG_SETMASK, &before, nullptr);
  return streamOf(fd, "wb");
}

void BoardDirectory::forgetOnInterrupt() { interruptArmed = 0; }

bool BoardDirectory::remove(const char* name) const { return unlinkat(handle_, name, 0) == 0 || errno == ENOENT; }

Keep BoardDirectory::keepAs(const char* name, const char* otherName) const {
  if (linkat(handle_, name, handle_, otherName, 0) == 0) return Keep::linked;
  // No hard links on this file system (or not for this account): move the name instead.
  if (errno == EPERM || errno == EOPNOTSUPP || errno == ENOSYS || errno == EMLINK)
    return rename(name, otherName) ? Keep::renamed : Keep::failed;
  return Keep::failed;
}

bool BoardDirectory::rename(const char* from, const char* to) const {
  return renameat(handle_, from, handle_, to) == 0;
}

bool BoardDirectory::sync() const {
  // Some file systems cannot sync a directory at all; they have nothing to make durable.
  return fsync(handle_) == 0 || errno == EINVAL;
}

}  // namespace zeltran
