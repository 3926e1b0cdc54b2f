// A whole run on any control file and any user file, in a scratch
// directory: it must end with status 0 or a fatal code, keep the user file
// whole in the backup, and account for every whole record of the input as
// either written to the new file or dropped.
//
// Input: two bytes giving the control file's length, the control file, then
// the user file. Control files that name a user path or a log of their own
// are passed over, so that a run can never touch files outside the scratch
// directory; a run gets a log in it when the control file's length is odd.

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "control/control_file.h"
#include "driver/run.h"
#include "report/console.h"
#include "userfile/day_number.h"
#include "userfile/purge_pass.h"
#include "userfile/record_lines.h"
#include "userfile/user_files.h"
#include "userfile/verdict.h"

namespace {

namespace fs = std::filesystem;
using namespace zeltran;

const LocalTime runDate{1995, 6, 15, 14, 2, 33};

const fs::path& scratch() {
  static const fs::path dir = [] {
    fs::path path = fs::temp_directory_path() / ("zeltran-fuzz-" + std::to_string(getpid()));
    fs::create_directories(path);
    return path;
  }();
  return dir;
}

void writeFile(const fs::path& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string readFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

// The new user file as the decisions for single records make it: each whole
// record, marked or not, unless it is dropped.
std::string expectedNewFile(std::string users, const ControlFile& control, std::size_t& dropped) {
  const DayNumber today = dayNumber(6, 15, 1995);
  std::string kept;
  dropped = 0;
  for (std::size_t at = 0, number = 1; at + userRecordSize <= users.size(); at += userRecordSize, ++number) {
    const WritableUserRecord record{
        std::span<std::uint8_t, userRecordSize>(reinterpret_cast<std::uint8_t*>(users.data() + at), userRecordSize)};
    const Verdict verdict = judgeRecord(record, number, control.settings, control.rules, today);
    if (verdict.ruleIndex >= 0) markDeleted(record);
    if (verdict.keep)
      kept.append(users, at, userRecordSize);
    else
      ++dropped;
  }
  return kept;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  const std::size_t controlSize = std::min<std::size_t>(size - 2, static_cast<std::size_t>(data[0] | (data[1] << 8)));
  const std::string_view text(reinterpret_cast<const char*>(data + 2), controlSize);
  const std::string_view users(reinterpret_cast<const char*>(data + 2 + controlSize), size - 2 - controlSize);
  const ControlFile asWritten = parseControlText(text);
  if (!asWritten.settings.userPath.empty() || !asWritten.settings.logPath.empty()) return 0;

  const fs::path& dir = scratch();
  for (const char* name : {"USER.BBS", "USER.BB$", "ZELTRAN.LOG"}) fs::remove(dir / name);
  std::string control = "USERPATH " + dir.string() + "\n";
  if (controlSize % 2 == 1) control += "LOGFILE " + (dir / "ZELTRAN.LOG").string() + "\n";
  control += text;
  writeFile(dir / "ZELTRAN.CTL", control);
  writeFile(dir / "USER.BBS", users);

  std::FILE* sink = std::fopen("/dev/null", "w");
  int status = -1;
  {
    Console console(sink, sink, Console::Sharing::merged, false);
    status = runZeltran({(dir / "ZELTRAN.CTL").string()}, console, [] { return runDate; });
  }
  std::fclose(sink);

  if (status == 3) {  // no valid rule: nothing may have been touched
    if (readFile(dir / "USER.BBS") != users || fs::exists(dir / "USER.BB$")) std::abort();
    return 0;
  }
  if (status != 0) std::abort();
  const ControlFile used = parseControlText(control);
  const std::size_t whole = users.size() / userRecordSize;
  const std::string written = readFile(dir / "USER.BBS");
  if (readFile(dir / "USER.BB$") != users) std::abort();
  std::size_t dropped = 0;
  if (written != expectedNewFile(std::string(users), used, dropped)) std::abort();
  if (written.size() % userRecordSize != 0 || written.size() / userRecordSize + dropped != whole) std::abort();
  return 0;
}
