// mkusers: writes a user file for the example board, the tests and the benchmark.
//
//   mkusers [--today YYYY-MM-DD] LIST OUT
//   mkusers --random COUNT [--seed N] [--today YYYY-MM-DD] OUT

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "base/local_time.h"
#include "user_maker.h"

namespace {

using zeltran::CallDate;

CallDate parseDay(const std::string& text) {
  unsigned year = 0, month = 0, day = 0;
  // All three numbers must be read. CallDate takes the day first, so 1995-03-15 becomes {15, 3,
  // 1995}.
  if (std::sscanf(text.c_str(), "%4u-%2u-%2u", &year, &month, &day) != 3)
    throw std::runtime_error("--today wants YYYY-MM-DD, not '" + text + "'");
  return {day, month, year};
}

CallDate localToday() {
  const zeltran::LocalTime now = zeltran::systemLocalTime();
  return {static_cast<unsigned>(now.day), static_cast<unsigned>(now.month), static_cast<unsigned>(now.year)};
}

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

void writeUserFile(const std::string& path, const std::vector<zeltran::UserSpec>& users) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  for (std::size_t i = 0; i < users.size(); ++i) {
    // The position in the list seeds the filler bytes, as in userFileBytes, so both give the same
    // bytes for the same users.
    const zeltran::UserBlock block = zeltran::makeUserRecord(users[i], static_cast<unsigned>(i));
    out.write(reinterpret_cast<const char*>(block.data()), static_cast<std::streamsize>(block.size()));
  }
  // Also catches a failed open: the stream then stays in its failed state, the writes do nothing,
  // and the error shows here.
  if (!out.flush()) throw std::runtime_error("cannot write " + path);
}

int run(const std::vector<std::string>& args) {
  CallDate today = localToday();
  // A negative count means that the users come from a list; --random 0 is still random mode and
  // writes an empty file.
  long randomCount = -1;
  unsigned seed = 1;
  std::vector<std::string> files;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    // An option that stands last has no value to take and is counted as a file name.
    const bool hasValue = i + 1 < args.size();
    if (arg == "--today" && hasValue)
      today = parseDay(args[++i]);
    else if (arg == "--random" && hasValue)
      randomCount = std::stol(args[++i]);
    else if (arg == "--seed" && hasValue)
      seed = static_cast<unsigned>(std::stoul(args[++i]));
    else
      files.push_back(arg);
  }
  // Random mode needs only OUT, list mode LIST and OUT. OUT comes last in both, hence files.back()
  // below.
  const std::size_t wanted = randomCount >= 0 ? 1 : 2;
  if (files.size() != wanted) {
    std::cerr << "usage: mkusers [--today YYYY-MM-DD] LIST OUT\n"
                 "       mkusers --random COUNT [--seed N] [--today YYYY-MM-DD] OUT\n";
    return 2;
  }
  // A board's real user file must not be lost to a slip of the command line.
  std::error_code noFile;
  // symlink_status does not follow links, so a link that points nowhere also counts as existing.
  // With the error code it does not throw, and a path whose state cannot be read is refused as
  // well, since only not_found passes.
  if (std::filesystem::symlink_status(files.back(), noFile).type() != std::filesystem::file_type::not_found) {
    std::cerr << "mkusers: " << files.back() << " exists; mkusers never overwrites a file: remove it or name another\n";
    return 1;
  }
  // All users are made before OUT is opened, so a bad line in the list leaves no file behind.
  const auto users = randomCount >= 0 ? zeltran::randomUsers(static_cast<std::size_t>(randomCount), seed, today)
                                      : zeltran::parseUserList(readFile(files[0]), today);
  writeUserFile(files.back(), users);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    return run(std::vector<std::string>(argv + 1, argv + argc));
  } catch (const std::exception& error) {
    // Bad dates, numbers and list lines end here with 1; a wrong number of files has already
    // returned 2.
    std::cerr << "mkusers: " << error.what() << "\n";
    return 1;
  }
}
