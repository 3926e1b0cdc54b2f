#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "base/fatal.h"
#include "base/local_time.h"
#include "driver/run.h"
#include "report/console.h"
#include "user_maker.h"

// Built under AddressSanitizer: its runtime needs descriptors of its own.
#if defined(__SANITIZE_ADDRESS__)
#define ZELTRAN_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ZELTRAN_ADDRESS_SANITIZER 1
#endif
#endif

namespace zeltran::test {

// A fresh directory for one test, removed with everything in it afterwards.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  std::string operator/(const std::string& name) const { return (path_ / name).string(); }

 private:
  std::filesystem::path path_;
};

std::string readFile(const std::filesystem::path& path);
std::vector<std::string> linesOf(const std::string& text);  // without their line feeds
void writeFile(const std::filesystem::path& path, const std::string& bytes);

// The date most tests run on, as in the manual's examples.
inline constexpr LocalTime june15th1995{1995, 6, 15, 14, 2, 33};
inline constexpr CallDate june15th1995Date{15, 6, 1995};

// A user whose last call lies the given number of days before 15 June 1995.
UserSpec user(std::string name, std::uint16_t access, std::uint16_t calls, int daysAgo, std::uint16_t status = 0);

// A board of numbered users of access 5 and one call; every `everyNth` one
// last called 400 days ago, the others 10 days ago.
std::string boardOf(int users, int everyNth = 3);

struct RunOutput {
  int status = -1;
  std::string out;
  std::string err;
  long peakKiB = 0;  // the program's peak resident memory
};

// The run in this process, on a fixed clock, with the console captured.
using EntryPoint = int (*)(const std::vector<std::string>&, Console&, const Clock&);
RunOutput runInProcess(const std::vector<std::string>& arguments, LocalTime at = june15th1995,
                       EntryPoint entry = runZeltran);
// The same on a clock of the caller's.
RunOutput runInProcess(const std::vector<std::string>& arguments, const Clock& clock, EntryPoint entry);

#ifndef _WIN32
struct ProgramOptions {
  std::string at = "1995-06-15 14:02:33";  // the frozen local clock
  bool merged = false;                     // standard error goes where standard output goes ("2>&1")
  long openFileLimit = 0;                  // RLIMIT_NOFILE for the program, when not 0
  long fileSizeLimit = 0;                  // RLIMIT_FSIZE in bytes, when not 0
  std::vector<std::string> environment;    // more NAME=value, for the preloaded file_calls.cpp
  bool closeOut = false;                   // start with standard output closed (">&-")
  bool closeErr = false;                   // start with standard error closed ("2>&-")
  int runAs = -1;                          // user and group id to run as, when not -1 (needs root)
  std::string errTo;                       // standard error to this file instead (a terminal's name, say)
  std::string program = ZELTRAN_BIN;       // the program to start
};

// Starts the real program in `directory` with nothing open but its console
// (written to `out` and `err`) and returns its process id.
int startProgram(const std::filesystem::path& directory, const std::vector<std::string>& arguments,
                 const ProgramOptions& options, const std::filesystem::path& out, const std::filesystem::path& err);

// The exit status of a started program, or minus the signal that ended it.
int waitForProgram(int pid, long* peakKiB = nullptr);

// The real program, started in `directory`, run to its end.
RunOutput runProgram(const std::filesystem::path& directory, const std::vector<std::string>& arguments,
                     const ProgramOptions& options = {});
#endif

// A board directory for one test: its control file, its users, and runs
// of the program on it, in this process or as the real binary.
class BoardTest : public ::testing::Test {
 protected:
  // The control file, with a USERPATH that names this directory first, so
  // that a run in this process finds the board too.
  void control(const std::string& lines);
  void users(const std::vector<UserSpec>& list);
  RunOutput runInProcess() { return test::runInProcess({board / "ZELTRAN.CTL"}); }
#ifndef _WIN32
  RunOutput runProgram(const std::vector<std::string>& arguments = {}, const ProgramOptions& options = {}) {
    return test::runProgram(board.path(), arguments, options);
  }
#endif
  std::string record(std::size_t index) const;
  static std::string withStatus(std::string block, std::uint16_t status);
  std::string userFile() const { return readFile(board / "USER.BBS"); }
  std::string backupFile() const { return readFile(board / "USER.BB$"); }

  TempDir board;
  std::string original;  // the users as written
};

// The rules table of the console, around rows such as "    10                3              90\n".
std::string rulesTable(const std::string& rows);

// The screen a run prints before anything can go wrong.
std::string bannerText();

// What a run that stops with the fatal code prints before the user file is read.
std::string bannerAndFatalScreen(FatalCode code);

// The closing lines of a complete run.
std::string closingText();

}  // namespace zeltran::test
