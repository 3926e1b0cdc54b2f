/*
 * Lays out throwaway board directories, builds user files whose last calls lie a known number of
 * days back, and runs an entry point inside the test process with its console captured. A
 * BoardTest writes its control file and users into its own TempDir and keeps the written bytes in
 * `original`, so that a test can compare single records with what the run left. The banner, fatal
 * and closing helpers build their text from the program's own functions, so tests that use them
 * check where the text appears rather than its wording.
 */
#include "support.h"

#include <cstdio>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>

#include "base/program.h"
#include "driver/run.h"
#include "report/console.h"
#include "userfile/user_record.h"

namespace zeltran::test {

namespace fs = std::filesystem;

TempDir::TempDir() {
  std::random_device seed;
  for (int attempt = 0; attempt < 100; ++attempt) {
    fs::path candidate = fs::temp_directory_path() / ("zeltran-test-" + std::to_string(seed()));
    // A false return means the directory exists already, and another number is tried; other
    // failures throw at once.
    if (fs::create_directory(candidate)) {
      path_ = candidate;
      return;
    }
  }
  throw std::runtime_error("cannot make a temporary directory");
}

TempDir::~TempDir() {
  std::error_code ignored;
  // The error_code overload keeps a failed removal from throwing out of the destructor. Symbolic
  // links are removed as links, so their targets stay.
  fs::remove_all(path_, ignored);
}

std::string readFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path.string());
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

std::vector<std::string> linesOf(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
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

std::string boardOf(int users, int everyNth) {
  std::vector<UserSpec> list;
  // With everyNth 3, users 0, 3, 6 and so on get 400 days; with 1 the remainder is 0 for everyone,
  // so all get 400.
  for (int i = 0; i < users; ++i) list.push_back(user("USER " + std::to_string(i), 5, 1, i % everyNth ? 10 : 400));
  return userFileBytes(list);
}

namespace {

std::string readAll(std::FILE* file) {
  // After the writes the stream stands at its end, so without this nothing would be read back.
  std::rewind(file);
  std::string bytes;
  char chunk[4096];
  std::size_t got;
  while ((got = std::fread(chunk, 1, sizeof chunk, file)) > 0) bytes.append(chunk, got);
  return bytes;
}

}  // namespace

RunOutput runInProcess(const std::vector<std::string>& arguments, LocalTime at, EntryPoint entry) {
  return runInProcess(
      arguments, [at] { return at; }, entry);
}

RunOutput runInProcess(const std::vector<std::string>& arguments, const Clock& clock, EntryPoint entry) {
  std::FILE* out = std::tmpfile();
  std::FILE* err = std::tmpfile();
  RunOutput result;
  {
    // The block ends the Console before its streams are read back and closed.
    Console console(out, err, Console::Sharing::separate, false);
    result.status = entry(arguments, console, clock);
  }
  result.out = readAll(out);
  result.err = readAll(err);
  std::fclose(out);
  std::fclose(err);
  return result;
}

void BoardTest::control(const std::string& lines) {
  writeFile(board / "ZELTRAN.CTL", "USERPATH " + board.path().string() + "\n" + lines);
}

void BoardTest::users(const std::vector<UserSpec>& list) {
  original = userFileBytes(list);
  writeFile(board / "USER.BBS", original);
}

std::string BoardTest::record(std::size_t index) const {
  // The index counts from 0, in the order the users were given.
  return original.substr(index * userRecordSize, userRecordSize);
}

std::string BoardTest::withStatus(std::string block, std::uint16_t status) {
  // Low byte first: status 0x0102 is stored as 02, then 01.
  block[userField::status] = static_cast<char>(status & 0xFF);
  block[userField::status + 1] = static_cast<char>(status >> 8);
  return block;
}

std::string rulesTable(const std::string& rows) {
  return "Purge Rules:\nAccess (<=)      Calls (<=)      Days (>=)\n" + rows + "\n";
}

std::string bannerText() { return "\n\n" + programTitle() + "\n" + noticeLine() + "\n\n"; }

std::string bannerAndFatalScreen(FatalCode code) { return bannerText() + fatalScreenText(code); }

std::string closingText() { return std::string(60, ' ') + "\r\n\n" + completionLine() + "\n"; }

}  // namespace zeltran::test
