// Preloaded into the program under test to watch and upset its file calls:
//   ZELTRAN_CALL_LOG=path   appends "call names... stdout-bytes" for every
//                           fsync, linkat, renameat and unlinkat, so a test can
//                           check their order against what was printed by then;
//   ZELTRAN_NO_FLOCK=1      flock fails as on a file system without locks;
//   ZELTRAN_NO_LINK=1       linkat fails as on a file system without hard links;
//   ZELTRAN_NO_THREADS=1    no thread can be started, as under a memory limit;
//   ZELTRAN_TOUCH=name      the first fsync rewrites a byte of `name` in place,
//                           as a board node would while the run is writing;
//   ZELTRAN_SWAP_NEW=1      the first fsync puts another file at ZELTRAN.NEW;
//   ZELTRAN_RENAME="a b"    the first fsync renames a to b;
//   ZELTRAN_FAIL="call name"    every such call (fsync, linkat, renameat,
//                               unlinkat) on that name fails with EIO;
//                               "call name #N": from the N-th such call on,
//                               and for the others below, at the N-th;
//   ZELTRAN_TOUCH_AT="call name"  rewrites a byte of USER.BBS in place just
//                               before the first such call;
//   ZELTRAN_KILL="call name"    SIGKILL just before the first such call;
//   ZELTRAN_SIGNAL="call name"  SIGINT (or ZELTRAN_SIGNAL_NUMBER) to the
//                               process just before the first such call;
//   "fwrite ZELTRAN.NEW" is a call too: a write of the new file's records;
//   "fseek USER.BBS" too: a rewind of the user file (after the count that
//                               MAXPURGE makes before the pass, say);
//   ZELTRAN_BEFORE="call name" with ZELTRAN_DO=command: the program stops
//                               just before the first such call (openat too)
//                               until the shell command has run, as another
//                               account might act at that moment;
//   ZELTRAN_FAIL also takes "seteuid N", "setegid N" and "setgroups": the
//                               change of identity fails with EPERM;
//   ZELTRAN_PEAK_FILE=path      at exit, the program's own peak resident
//                               memory (VmHWM, KiB) goes to that file: the
//                               parent's rusage would count the memory the
//                               child shared with the test between fork and exec.

#include <dlfcn.h>
#include <fcntl.h>
#include <pthread.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <grp.h>

#include <cerrno>
#include <cstdarg>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <string>

namespace {

template <typename Function>
Function real(const char* name) {
  return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

std::string nameOfDescriptor(int fd) {
  char link[64];
  std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  char target[4096];
  const ssize_t length = readlink(link, target, sizeof target - 1);
  if (length < 0) return "?";
  const std::string path(target, static_cast<std::size_t>(length));
  // A file made without a name keeps its first one here, whatever name it got.
  struct stat byName {
  }, byDescriptor{};
  if (path.find(" (deleted)") != std::string::npos && stat("ZELTRAN.NEW", &byName) == 0 &&
      fstat(fd, &byDescriptor) == 0 && byName.st_ino == byDescriptor.st_ino && byName.st_dev == byDescriptor.st_dev)
    return "ZELTRAN.NEW";
  return path.substr(path.find_last_of('/') + 1);
}

void record(const std::string& call) {
  const char* log = std::getenv("ZELTRAN_CALL_LOG");
  if (!log) return;
  struct stat out {};
  fstat(1, &out);
  const std::string line = call + " " + std::to_string(out.st_size) + "\n";
  const int fd = open(log, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) return;
  [[maybe_unused]] const ssize_t written = write(fd, line.data(), line.size());
  close(fd);
}

void touch(const char* name) {
  const int fd = open(name, O_RDWR | O_CLOEXEC);
  if (fd < 0) return;
  char byte = 0;
  if (pread(fd, &byte, 1, 0) == 1) {
    [[maybe_unused]] const ssize_t written = pwrite(fd, &byte, 1, 0);
  }
  close(fd);
}

void touchOnce() {
  static bool done = false;
  const char* name = std::getenv("ZELTRAN_TOUCH");
  if (!name || done) return;
  done = true;
  touch(name);
}

void swapNewOnce() {
  static bool done = false;
  if (!std::getenv("ZELTRAN_SWAP_NEW") || done) return;
  done = true;
  const int fd = open("ZELTRAN.FOREIGN", O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return;
  [[maybe_unused]] const ssize_t written = write(fd, "foreign", 7);
  close(fd);
  rename("ZELTRAN.FOREIGN", "ZELTRAN.NEW");
}

void renameOnce() {
  static bool done = false;
  const char* names = std::getenv("ZELTRAN_RENAME");
  if (!names || done) return;
  done = true;
  const std::string both = names;
  const std::size_t blank = both.find(' ');
  rename(both.substr(0, blank).c_str(), both.substr(blank + 1).c_str());
}

// "call name" matches every such call; "call name #N" the N-th and those
// after it (ZELTRAN_FAIL) or the N-th alone (the others, which act once).
bool named(const char* variable, const std::string& call) {
  const char* value = std::getenv(variable);
  if (!value) return false;
  const std::string wanted = value;
  const std::size_t mark = wanted.find(" #");
  if (mark == std::string::npos) return call == wanted;
  if (call != wanted.substr(0, mark)) return false;
  static std::mutex guard;  // the pass writes from a thread of its own
  static std::map<std::string, long> seen;
  const std::lock_guard<std::mutex> held(guard);
  return ++seen[variable] >= std::stol(wanted.substr(mark + 2));
}

// Stops or upsets the call as the environment asks; true when it must fail.
bool upset(const std::string& call) {
  static bool killed = false, signalled = false, touched = false;
  if (named("ZELTRAN_BEFORE", call)) {
    unsetenv("ZELTRAN_BEFORE");  // once, and not in the shell it starts
    // The shell is started without the preloads: built with a sanitizer,
    // they need its runtime, which only the program under test has.
    unsetenv("LD_PRELOAD");
    if (const char* command = std::getenv("ZELTRAN_DO")) {
      [[maybe_unused]] const int status = std::system(command);
    }
  }
  if (!touched && named("ZELTRAN_TOUCH_AT", call)) {
    touched = true;
    touch("USER.BBS");
  }
  if (!killed && named("ZELTRAN_KILL", call)) {
    killed = true;
    raise(SIGKILL);
  }
  if (!signalled && named("ZELTRAN_SIGNAL", call)) {
    signalled = true;
    // To the process, as a kill from outside comes, not to this thread alone.
    const char* number = std::getenv("ZELTRAN_SIGNAL_NUMBER");
    kill(getpid(), number ? std::atoi(number) : SIGINT);
  }
  if (named("ZELTRAN_FAIL", call)) {
    errno = EIO;
    return true;
  }
  return false;
}

}  // namespace

extern "C" {

int fsync(int fd) {
  const std::string name = nameOfDescriptor(fd);
  record("fsync " + name);
  touchOnce();
  if (name == "ZELTRAN.NEW") swapNewOnce();
  renameOnce();
  if (upset("fsync " + name)) return -1;
  return real<int (*)(int)>("fsync")(fd);
}

int linkat(int fromDir, const char* from, int toDir, const char* to, int flags) {
  record(std::string("linkat ") + from + " " + to);
  if (upset(std::string("linkat ") + from)) return -1;
  if (std::getenv("ZELTRAN_NO_LINK")) {
    errno = EPERM;
    return -1;
  }
  return real<int (*)(int, const char*, int, const char*, int)>("linkat")(fromDir, from, toDir, to, flags);
}

int renameat(int fromDir, const char* from, int toDir, const char* to) {
  record(std::string("renameat ") + from + " " + to);
  if (upset(std::string("renameat ") + from)) return -1;
  return real<int (*)(int, const char*, int, const char*)>("renameat")(fromDir, from, toDir, to);
}

int unlinkat(int dir, const char* name, int flags) {
  record(std::string("unlinkat ") + name);
  if (upset(std::string("unlinkat ") + name)) return -1;
  return real<int (*)(int, const char*, int)>("unlinkat")(dir, name, flags);
}

int openat(int dir, const char* name, int flags, ...) {
  mode_t mode = 0;
  if (flags & (O_CREAT | O_TMPFILE)) {
    va_list arguments;
    va_start(arguments, flags);
    mode = static_cast<mode_t>(va_arg(arguments, int));
    va_end(arguments);
  }
  if (upset(std::string("openat ") + name)) return -1;
  return real<int (*)(int, const char*, int, ...)>("openat")(dir, name, flags, mode);
}

// Changes of identity that fail as they would without the right to them.
bool refused(const std::string& call) {
  if (!upset(call)) return false;
  errno = EPERM;
  return true;
}

int seteuid(uid_t user) {
  if (refused("seteuid " + std::to_string(user))) return -1;
  return real<int (*)(uid_t)>("seteuid")(user);
}

int setegid(gid_t group) {
  if (refused("setegid " + std::to_string(group))) return -1;
  return real<int (*)(gid_t)>("setegid")(group);
}

int setgroups(size_t count, const gid_t* groups) {
  if (refused("setgroups")) return -1;
  return real<int (*)(size_t, const gid_t*)>("setgroups")(count, groups);
}

int pthread_create(pthread_t* thread, const pthread_attr_t* attributes, void* (*start)(void*), void* argument) {
  if (std::getenv("ZELTRAN_NO_THREADS")) return EAGAIN;
  return real<int (*)(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*)>("pthread_create")(
      thread, attributes, start, argument);
}

size_t fwrite(const void* data, size_t size, size_t count, FILE* stream) {
  // Only where a test asks: the console writes through here too, often.
  static const bool watched = [] {
    for (const char* variable : {"ZELTRAN_KILL", "ZELTRAN_SIGNAL", "ZELTRAN_BEFORE", "ZELTRAN_FAIL"})
      if (const char* value = std::getenv(variable); value && std::string(value).starts_with("fwrite ")) return true;
    return false;
  }();
  if (watched && upset("fwrite " + nameOfDescriptor(fileno(stream)))) {
    errno = EIO;
    return 0;
  }
  return real<size_t (*)(const void*, size_t, size_t, FILE*)>("fwrite")(data, size, count, stream);
}

int fseek(FILE* stream, long offset, int whence) {
  if (upset("fseek " + nameOfDescriptor(fileno(stream)))) {
    errno = EIO;
    return -1;
  }
  return real<int (*)(FILE*, long, int)>("fseek")(stream, offset, whence);
}

int flock(int fd, int operation) {
  if (std::getenv("ZELTRAN_NO_FLOCK")) {
    errno = ENOLCK;
    return -1;
  }
  return real<int (*)(int, int)>("flock")(fd, operation);
}

}  // extern "C"

namespace {

__attribute__((destructor)) void reportPeakMemory() {
  const char* path = std::getenv("ZELTRAN_PEAK_FILE");
  std::FILE* status = path ? std::fopen("/proc/self/status", "r") : nullptr;
  if (!status) return;
  char line[256];
  long peak = -1;
  while (std::fgets(line, sizeof line, status))
    if (std::sscanf(line, "VmHWM: %ld kB", &peak) == 1) break;
  std::fclose(status);
  if (std::FILE* out = std::fopen(path, "w")) {
    std::fprintf(out, "%ld\n", peak);
    std::fclose(out);
  }
}

}  // namespace
