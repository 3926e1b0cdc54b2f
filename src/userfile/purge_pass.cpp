#include "userfile/purge_pass.h"

#include <charconv>
#include <cstring>
#include <vector>

#include "driver/fatal.h"
#include "report/activity_log.h"
#include "report/console.h"
#include "userfile/block_writer.h"
#include "userfile/file_system.h"

namespace zeltran {

bool ruleMatches(const PurgeRule& rule, std::uint16_t access, std::uint16_t calls, std::uint16_t dayCount) {
  // Evaluated whole, without a branch per term: most users meet no rule.
  return (rule.days <= dayCount) & (rule.access >= access) & ((rule.calls == 0) | (rule.calls >= calls));
}

std::uint16_t recordDayCount(const UserRecord& record, DayNumber today) {
  const CallDate last = lastCallDate(record);
  return daysSince(today, dayNumber(last.month, last.day, last.year));
}

namespace {

Examination examinationOf(const UserRecord& record, std::uint64_t recordNumber, const RunSettings& settings) {
  if (recordNumber == 1 && !settings.chkFirst) return Examination::sysopRecord;
  if (isPermanent(record)) return Examination::permanent;
  if (userCalls(record) == 0 && settings.keepNoCalls) return Examination::noCalls;
  return Examination::examined;
}

}  // namespace

Verdict judgeRecord(const UserRecord& record, std::uint64_t recordNumber, const RunSettings& settings,
                    const PurgeRuleTable& rules, DayNumber today) {
  Verdict verdict;
  verdict.examination = examinationOf(record, recordNumber, settings);
  if (verdict.examination == Examination::examined) {
    verdict.dayCount = recordDayCount(record, today);
    for (std::size_t i = 0; i < rules.size(); ++i) {
      if (ruleMatches(rules[i], userAccess(record), userCalls(record), verdict.dayCount)) {
        verdict.ruleIndex = static_cast<int>(i);
        break;
      }
    }
  }
  // A matched record is deleted from here on; so is one the board deleted before.
  const bool deleted = verdict.ruleIndex >= 0 || isDeleted(record);
  verdict.keep = !(settings.purge && deleted && !isPermanent(record));
  return verdict;
}

namespace {

void appendPadded(std::string& line, std::string_view text, std::size_t width) {
  line.append(text);
  if (text.size() < width) line.append(width - text.size(), ' ');
}

void appendNumber(std::string& line, std::uint16_t value, std::size_t width) {
  char digits[8];
  const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
  appendPadded(line, std::string_view(digits, static_cast<std::size_t>(end - digits)), width);
}

}  // namespace

void formatProgressLine(std::string& line, std::string_view name) {
  line.assign("Processing: ");
  appendPadded(line, name, 36);
  line.push_back('\r');
}

void formatMarkingLine(std::string& line, std::string_view name, std::uint16_t access, std::uint16_t calls,
                       std::uint16_t dayCount, bool purge) {
  line.assign(purge ? "Purging: " : "Marking: ");
  appendPadded(line, name, 25);
  line.append("A=");
  appendNumber(line, access, 6);
  line.append("C=");
  appendNumber(line, calls, 6);
  line.append("D=");
  appendNumber(line, dayCount, 0);
}

std::string completeUserPath(std::string userPath) {
  if (!userPath.empty()) {
    const char last = userPath.back();
    if (last != '/' && last != '\\' && last != ':') userPath.push_back(nativeSeparator());
  }
  return userPath;
}

UserFiles prepareUserFiles(const RunSettings& settings) {
  UserFiles files;
  const std::string directory = completeUserPath(settings.userPath);
  files.userFile = directory + "USER.BBS";
  files.backupFile = directory + "USER.BB$";

  // Another run on this board would rename its half-written file over the
  // only whole backup: stop before touching anything.
  if (!files.lock.acquire(directory)) fatalExit(FatalCode::cannotCreate);
  if (!FileHandle(std::fopen(files.userFile.c_str(), "rb"))) fatalExit(FatalCode::cannotRead);
  const auto ownership = fileOwnership(files.userFile.c_str());

  // The backup must hold the current user file before anything is written;
  // if the rename fails, the user file stays exactly as it was.
  std::remove(files.backupFile.c_str());
  if (std::rename(files.userFile.c_str(), files.backupFile.c_str()) != 0) fatalExit(FatalCode::cannotCreate);

  files.input.reset(std::fopen(files.backupFile.c_str(), "rb"));
  if (!files.input) fatalExit(FatalCode::cannotRead);
  files.output.reset(std::fopen(files.userFile.c_str(), "wb"));
  if (!files.output) fatalExit(FatalCode::cannotCreate);
  if (ownership) applyOwnership(files.output.get(), *ownership);

  // The pass reads and writes in large blocks of its own.
  std::setvbuf(files.input.get(), nullptr, _IONBF, 0);
  std::setvbuf(files.output.get(), nullptr, _IONBF, 0);
  return files;
}

namespace {

constexpr std::size_t recordsPerBlock = 256;
constexpr std::size_t blocksInFlight = 4;

struct PassContext {
  const RunSettings& settings;
  const PurgeRuleTable& rules;
  DayNumber today;
  Console& console;
  ActivityLog& log;
  std::uint64_t recordNumber;  // the file's first record is 1; never wraps
  std::string line;
};

// Reports, judges and marks one record; tells whether it goes into the new file.
bool processRecord(UserRecord record, std::uint64_t recordNumber, PassContext& pass) {
  formatProgressLine(pass.line, userName(record));
  pass.console.err(pass.line);
  const Verdict verdict = judgeRecord(record, recordNumber, pass.settings, pass.rules, pass.today);
  if (verdict.ruleIndex >= 0) {
    markDeleted(record);
    formatMarkingLine(pass.line, userName(record), userAccess(record), userCalls(record), verdict.dayCount,
                      pass.settings.purge);
    pass.console.out(pass.line);
    pass.console.out("\n");
    pass.log.writeMarkingLine(pass.line);
  }
  return verdict.keep;
}

// Passes every whole record of a block; kept records move down over dropped
// ones. Gives the bytes to write.
std::size_t processBlock(std::uint8_t* bytes, std::size_t wholeBytes, PassContext& pass) {
  std::size_t kept = 0;
  for (std::size_t at = 0; at < wholeBytes; at += userRecordSize) {
    const UserRecord record{std::span<std::uint8_t, userRecordSize>(bytes + at, userRecordSize)};
    if (!processRecord(record, ++pass.recordNumber, pass)) continue;
    if (kept != at) std::memmove(bytes + kept, bytes + at, userRecordSize);
    kept += userRecordSize;
  }
  return kept;
}

}  // namespace

void runPurgePass(UserFiles& files, const RunSettings& settings, const PurgeRuleTable& rules, DayNumber today,
                  Console& console, ActivityLog& log) {
  PassContext pass{settings, rules, today, console, log, 0, {}};
  pass.line.reserve(1024);
  BlockWriter writer(files.output.get(), recordsPerBlock * userRecordSize, blocksInFlight);
  std::span<std::uint8_t> block = writer.emptyBlock();
  std::size_t carried = 0;  // the start of a record that the last read cut short

  for (;;) {
    const std::size_t got = std::fread(block.data() + carried, 1, block.size() - carried, files.input.get());
    // A read error must not pass for the end of the file: the rest of the users would be lost.
    if (std::ferror(files.input.get())) fatalExit(FatalCode::cannotRead);
    if (got == 0) break;
    const std::size_t filled = carried + got;
    const std::size_t whole = filled - filled % userRecordSize;
    const std::size_t kept = processBlock(block.data(), whole, pass);
    const std::span<std::uint8_t> next = writer.emptyBlock();
    carried = filled - whole;
    std::memcpy(next.data(), block.data() + whole, carried);
    writer.write(block, kept);
    if (writer.failed()) fatalExit(FatalCode::cannotWrite);
    block = next;
  }
  writer.write(block, 0);  // a trailing fragment stays in the backup only

  // Closing completes the last write: a failure there is a failed write too.
  if (!writer.finish() || std::fclose(files.output.release()) != 0) fatalExit(FatalCode::cannotWrite);
  files.input.reset();
}

}  // namespace zeltran
