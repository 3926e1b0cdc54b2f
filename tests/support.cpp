#include "support.h"

#include <sys/wait.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>

#include "driver/program.h"
#include "driver/run.h"
#include "report/console.h"

namespace zeltran::test {

namespace fs = std::filesystem;

TempDir::TempDir() {
  std::random_device seed;
  for (int attempt = 0; attempt < 100; ++attempt) {
    fs::path candidate = fs::temp_directory_path() / ("zeltran-test-" + std::to_string(seed()));
    if (fs::create_directory(candidate)) {
      path_ = candidate;
      return;
    }
  }
  throw std::runtime_error("cannot make a temporary directory");
}

TempDir::~TempDir() {
  std::error_code ignored;
  fs::remove_all(path_, ignored);
}

std::string readFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path.string());
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

void writeFile(const fs::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out.flush()) throw std::runtime_error("cannot write " + path.string());
}

UserSpec user(std::string name, std::uint16_t access, std::uint16_t calls, int daysAgo, std::uint16_t status) {
  const CallDate last = daysBefore(june15th1995Date, daysAgo);
  return {std::move(name), access, calls, status, packDate(last.day, last.month, last.year)};
}

namespace {

std::string readAll(std::FILE* file) {
  std::rewind(file);
  std::string bytes;
  char chunk[4096];
  std::size_t got;
  while ((got = std::fread(chunk, 1, sizeof chunk, file)) > 0) bytes.append(chunk, got);
  return bytes;
}

std::string shellQuoted(const std::string& text) {
  std::string result = "'";
  for (char c : text) result += (c == '\'') ? std::string("'\\''") : std::string(1, c);
  return result + "'";
}

// "YYYY-MM-DD HH:MM:SS" in UTC, the zone the program under test runs in.
long long secondsSinceEpoch(const std::string& at) {
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
  if (std::sscanf(at.c_str(), "%d-%d-%d %d:%d:%d", &year, &month, &day, &hour, &minute, &second) != 6)
    throw std::runtime_error("bad time: " + at);
  using namespace std::chrono;
  const sys_days date = sys_days{std::chrono::year{year} / month / day};
  return date.time_since_epoch().count() * 86400LL + hour * 3600 + minute * 60 + second;
}

}  // namespace

RunOutput runInProcess(const std::vector<std::string>& arguments, const Clock& clock) {
  std::FILE* out = std::tmpfile();
  std::FILE* err = std::tmpfile();
  RunOutput result;
  {
    Console console(out, err, Console::Sharing::separate, false);
    result.status = runZeltran(arguments, console, clock);
  }
  result.out = readAll(out);
  result.err = readAll(err);
  std::fclose(out);
  std::fclose(err);
  return result;
}

RunOutput runInProcess(const std::vector<std::string>& arguments, LocalTime at) {
  return runInProcess(arguments, [at] { return at; });
}

RunOutput runProgram(const fs::path& directory, const std::vector<std::string>& arguments,
                     const ProgramOptions& options) {
  const TempDir outputs;
  std::string command = "cd " + shellQuoted(directory.string()) + " && " + options.shellSetup +
                        " TZ=UTC LD_PRELOAD=" + shellQuoted(FROZEN_CLOCK) +
                        " ZELTRAN_FROZEN_TIME=" + std::to_string(secondsSinceEpoch(options.at)) + " " +
                        shellQuoted(ZELTRAN_BIN);
  for (const std::string& argument : arguments) command += " " + shellQuoted(argument);
  command += " >" + shellQuoted(outputs / "out") + (options.merged ? " 2>&1" : " 2>" + shellQuoted(outputs / "err"));
  const int status = std::system(("/bin/sh -c " + shellQuoted(command)).c_str());
  if (status == -1 || !WIFEXITED(status)) throw std::runtime_error("could not run: " + command);
  return {WEXITSTATUS(status), readFile(outputs / "out"), options.merged ? "" : readFile(outputs / "err")};
}

std::string bannerText() { return "\n\n" + programTitle() + "\n" + noticeLine() + "\n\n"; }

std::string closingText() { return std::string(60, ' ') + "\r\n\n" + completionLine() + "\n"; }

}  // namespace zeltran::test
