// Starts the real program as its own process (POSIX only).
#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <stdexcept>

#include "support.h"

namespace zeltran::test {

namespace fs = std::filesystem;

namespace {

// "YYYY-MM-DD HH:MM:SS" in UTC, the zone the program under test runs in.
long long secondsSinceEpoch(const std::string& at) {
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
  // sscanf returns the number of fields it filled, so a text with a part missing is refused
  // instead of being read with zeros in it.
  if (std::sscanf(at.c_str(), "%d-%d-%d %d:%d:%d", &year, &month, &day, &hour, &minute, &second) != 6)
    throw std::runtime_error("bad time: " + at);
  using namespace std::chrono;
  // The calendar date becomes whole days since 1970, to which the time of day is added. For
  // "1995-06-15 14:02:33" that is 9296 days and 50553 seconds, or 803224953.
  const sys_days date = sys_days{std::chrono::year{year} / month / day};
  return date.time_since_epoch().count() * 86400LL + hour * 3600 + minute * 60 + second;
}

}  // namespace

// Returns the child's process id at once, to be handed to waitForProgram. The child itself never
// returns from here: it either becomes the program or leaves through _exit, which runs none of the
// test runner's exit handlers and flushes none of its copied buffers.
int startProgram(const fs::path& directory, const std::vector<std::string>& arguments, const ProgramOptions& options,
                 const fs::path& out, const fs::path& err) {
  // Everything the child needs is made before fork: after it, only plain system calls.
  std::vector<std::string> strings = {options.program};
  strings.insert(strings.end(), arguments.begin(), arguments.end());
  // Marks where the arguments end and the environment begins, as both share one vector.
  const std::size_t argumentCount = strings.size();
  for (char** variable = environ; *variable; ++variable) strings.emplace_back(*variable);
  strings.push_back("TZ=UTC");
  strings.push_back(std::string("LD_PRELOAD=") + FROZEN_CLOCK + ":" + FILE_CALLS);
  strings.push_back("ZELTRAN_FROZEN_TIME=" + std::to_string(secondsSinceEpoch(options.at)));
  strings.push_back("ZELTRAN_PEAK_FILE=" + err.string() + ".peak");
  strings.insert(strings.end(), options.environment.begin(), options.environment.end());
  std::vector<char*> argv, envp;
  // Pointers are taken only now that the vector has stopped growing; a later push_back could move
  // the strings and leave them dangling.
  for (std::size_t i = 0; i < strings.size(); ++i) (i < argumentCount ? argv : envp).push_back(strings[i].data());
  argv.push_back(nullptr);
  envp.push_back(nullptr);
  const std::string outPath = out.string(), errPath = options.errTo.empty() ? err.string() : options.errTo,
                    dir = directory.string();

  const pid_t child = fork();
  if (child != 0) return child;
  const int outFd = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  // Merged streams share one descriptor and so one file offset, which keeps their output in the
  // order written. A given errTo must already exist, and O_NOCTTY keeps a terminal opened this way
  // from becoming the controlling one.
  const int errFd = options.merged ? outFd
                   : options.errTo.empty() ? open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644)
                                           : open(errPath.c_str(), O_WRONLY | O_NOCTTY);
  const int nullFd = open("/dev/null", O_RDONLY);
  if (outFd < 0 || errFd < 0 || nullFd < 0 || chdir(dir.c_str()) != 0) _exit(126);
  dup2(nullFd, 0);
  dup2(outFd, 1);
  dup2(errFd, 2);
  // Descriptors inherited from the test runner would upset the limits below.
  for (int fd = 3; fd < 1024; ++fd) close(fd);
  if (options.closeOut) close(1);
  if (options.closeErr) close(2);
  // The user id is changed last, because a process that has given up root may no longer change its
  // groups.
  if (options.runAs >= 0 && (setgroups(0, nullptr) != 0 || setgid(static_cast<gid_t>(options.runAs)) != 0 ||
                             setuid(static_cast<uid_t>(options.runAs)) != 0))
    _exit(126);
  if (options.fileSizeLimit > 0) {
    const rlimit limit{static_cast<rlim_t>(options.fileSizeLimit), static_cast<rlim_t>(options.fileSizeLimit)};
    setrlimit(RLIMIT_FSIZE, &limit);
  }
  if (options.openFileLimit > 0) {
    const rlimit limit{static_cast<rlim_t>(options.openFileLimit), static_cast<rlim_t>(options.openFileLimit)};
    setrlimit(RLIMIT_NOFILE, &limit);
  }
  // A shell starts a background job with interrupts ignored, and the program
  // keeps what it inherits: the tests send them as a terminal would.
  for (const int interrupt : {SIGINT, SIGQUIT}) signal(interrupt, SIG_DFL);
  execve(argv[0], argv.data(), envp.data());
  _exit(127);
}

// Gives the exit status, or the negated signal number if the program was killed: SIGKILL comes
// back as -9.
int waitForProgram(int pid, long* peakKiB) {
  int status = 0;
  rusage usage{};
  if (wait4(pid, &status, 0, &usage) != pid) throw std::runtime_error("lost the program's process");
  if (peakKiB) *peakKiB = usage.ru_maxrss;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
}

RunOutput runProgram(const fs::path& directory, const std::vector<std::string>& arguments,
                     const ProgramOptions& options) {
  // The output files live outside the board directory, so tests that list the board see only what
  // the program left there.
  const TempDir outputs;
  long peakKiB = 0;
  const int status =
      waitForProgram(startProgram(directory, arguments, options, outputs / "out", outputs / "err"), &peakKiB);
  // 126 and 127 are the child's own codes for a failed setup and a failed exec. A death by signal
  // throws here too, so a test that expects one has to call startProgram and waitForProgram
  // itself.
  if (status < 0 || status >= 126) throw std::runtime_error("the program could not run: " + std::to_string(status));
  // The program's own figure, where it could leave one.
  if (std::FILE* peak = std::fopen((outputs / "err.peak").c_str(), "r")) {
    long own = -1;
    if (std::fscanf(peak, "%ld", &own) == 1 && own > 0) peakKiB = own;
    std::fclose(peak);
  }
  return {status, readFile(outputs / "out"), options.merged ? "" : readFile(outputs / "err"), peakKiB};
}

}  // namespace zeltran::test
