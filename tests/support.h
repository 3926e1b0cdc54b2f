#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "report/local_time.h"
#include "user_maker.h"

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
void writeFile(const std::filesystem::path& path, const std::string& bytes);

// The date most tests run on, as in the manual's examples.
inline constexpr LocalTime june15th1995{1995, 6, 15, 14, 2, 33};
inline constexpr CallDate june15th1995Date{15, 6, 1995};

// A user whose last call lies the given number of days before 15 June 1995.
UserSpec user(std::string name, std::uint16_t access, std::uint16_t calls, int daysAgo, std::uint16_t status = 0);

struct RunOutput {
  int status = -1;
  std::string out;
  std::string err;
};

// The run in this process, on a fixed clock, with the console captured.
RunOutput runInProcess(const std::vector<std::string>& arguments, const Clock& clock);
RunOutput runInProcess(const std::vector<std::string>& arguments, LocalTime at = june15th1995);

struct ProgramOptions {
  std::string at = "1995-06-15 14:02:33";  // the frozen local clock
  bool merged = false;                     // standard error goes where standard output goes ("2>&1")
  std::string shellSetup;                  // shell commands run first, such as limits
};

// The real program, started in `directory`.
RunOutput runProgram(const std::filesystem::path& directory, const std::vector<std::string>& arguments,
                     const ProgramOptions& options = {});

// The screen a run prints before anything can go wrong.
std::string bannerText();

// The closing lines of a complete run.
std::string closingText();

}  // namespace zeltran::test
