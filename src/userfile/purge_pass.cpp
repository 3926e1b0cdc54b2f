#include "userfile/purge_pass.h"

#include <charconv>
#include <cstring>
#include <utility>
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

// A name as the console and the log show it: a control byte could move the
// cursor, set the window title or begin a forged log line.
void appendName(std::string& line, std::string_view name, std::size_t width) {
  const std::size_t start = line.size();
  appendPadded(line, name, width);
  for (std::size_t i = start; i < start + name.size(); ++i)
    if (isControlByte(line[i])) line[i] = '?';
}

}  // namespace

bool isControlByte(char c) {
  const auto byte = static_cast<unsigned char>(c);
  return byte < 0x20 || byte == 0x7F;
}

std::string shownName(std::string_view name) {
  std::string shown;
  appendName(shown, name, 0);
  return shown;
}

void formatProgressLine(std::string& line, std::string_view name) {
  line.assign("Processing: ");
  appendName(line, name, 36);
  line.push_back('\r');
}

void formatMarkingLine(std::string& line, std::string_view name, std::uint16_t access, std::uint16_t calls,
                       std::uint16_t dayCount, bool purge) {
  line.assign(purge ? "Purging: " : "Marking: ");
  appendName(line, name, 25);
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

namespace {

// The directory part of a path, separator included, and the name after it.
BoardPlace splitPath(const std::string& path) {
  std::size_t split = path.find_last_of('/');
  if (nativeSeparator() != '/') {
    const std::size_t native = path.find_last_of(nativeSeparator());
    if (native != std::string::npos && (split == std::string::npos || native > split)) split = native;
  }
  if (split == std::string::npos) return {"", path};
  return {path.substr(0, split + 1), path.substr(split + 1)};
}

}  // namespace

BoardPlace boardPlace(const std::string& userPath) { return splitPath(completeUserPath(userPath)); }

bool isBoardFile(const std::string& path, const RunSettings& settings) {
  const BoardPlace board = boardPlace(settings.userPath);
  const BoardPlace candidate = splitPath(path);
  const auto target = stampOfPath(path);
  const auto boardDirectory = stampOfPath(board.directory.empty() ? "." : board.directory);
  const auto candidateDirectory = stampOfPath(candidate.directory.empty() ? "." : candidate.directory);
  const bool sameDirectory = boardDirectory && candidateDirectory && sameFile(*boardDirectory, *candidateDirectory);
  for (const char* name : {userFileName, backupFileName, newFileName}) {
    const std::string boardName = board.namePrefix + name;
    if (!target && sameDirectory && candidate.namePrefix == boardName) return true;
    const auto boardFile = stampOfPath(board.directory + boardName);
    if (target && boardFile && sameFile(*target, *boardFile)) return true;
  }
  return false;
}

UserFiles::UserFiles(UserFiles&& other) noexcept
    : pathPrefix(std::move(other.pathPrefix)),
      place(std::move(other.place)),
      directory(std::move(other.directory)),
      input(std::move(other.input)),
      inputStamp(other.inputStamp),
      output(std::move(other.output)),
      newFilePending(std::exchange(other.newFilePending, false)),
      ownerChange(std::move(other.ownerChange)) {}

UserFiles::~UserFiles() {
  // A run that stops before the swap leaves the board as it found it.
  output.reset();
  if (newFilePending) {
    BoardDirectory::forgetOnInterrupt();
    directory.remove(nameOf(newFileName).c_str());
  }
}

namespace {

void createNewFile(UserFiles& files, bool asLock) {
  bool existed = false;
  files.output = files.directory.createNew(files.nameOf(newFileName).c_str(), existed);
  if (!files.output) {
    if (existed && asLock)
      fatalExit(FatalCode::cannotCreate,
                files.pathOf(newFileName) +
                    " exists: another run is writing this board, or a run was stopped; if no run is alive, "
                    "remove that file and run again");
    if (existed) fatalExit(FatalCode::cannotCreate, files.pathOf(newFileName) + " is in the way and cannot be removed");
    fatalExit(FatalCode::cannotCreate);
  }
  files.newFilePending = true;
}

void openUserFile(UserFiles& files) {
  files.input = files.directory.openForReading(files.nameOf(userFileName).c_str());
  if (!files.input) fatalExit(FatalCode::cannotRead);
  const auto stamp = stampOf(files.input.get());
  if (!stamp) fatalExit(FatalCode::cannotRead);
  if (!stamp->regular) fatalExit(FatalCode::cannotRead, files.pathOf(userFileName) + " is not a file");
  files.inputStamp = *stamp;
}

void checkBackupCanBeReplaced(const UserFiles& files) {
  const auto backup = files.directory.entryStamp(files.nameOf(backupFileName).c_str());
  if (backup && backup->directory)
    fatalExit(FatalCode::cannotCreate, files.pathOf(backupFileName) + " is a directory and cannot be replaced");
}

}  // namespace

UserFiles prepareUserFiles(const RunSettings& settings) {
  UserFiles files;
  files.pathPrefix = completeUserPath(settings.userPath);
  files.place = boardPlace(settings.userPath);
  if (!files.directory.open(files.place.directory)) fatalExit(FatalCode::cannotRead);

  // Two runs on one board would each write a new file from the same users:
  // stop before touching anything. Where the directory cannot be locked, the
  // exclusively created new file is the lock.
  const Lock lock = files.directory.lock();
  if (lock == Lock::busy)
    fatalExit(FatalCode::cannotCreate,
              "another run is working on " + files.pathOf(userFileName) + "; nothing was changed");
  if (lock == Lock::unavailable) createNewFile(files, true);

  openUserFile(files);
  checkBackupCanBeReplaced(files);
  if (lock == Lock::held) {
    files.directory.remove(files.nameOf(newFileName).c_str());  // left by a run that was stopped
    createNewFile(files, false);
  }
  if (!applyOwnership(files.output.get(), files.inputStamp)) {
    const auto made = stampOf(files.output.get());
    files.ownerChange = "cannot keep the owner of " + files.pathOf(userFileName) + ": the new file belongs to " +
                        (made ? ownerText(*made) : std::string("this account")) + ", not to " +
                        ownerText(files.inputStamp);
  }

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

  // The new file must be whole on the disk before it can take the user file's name.
  if (!writer.finish() || !syncFile(files.output.get()) || std::fclose(files.output.release()) != 0)
    fatalExit(FatalCode::cannotWrite);
  files.input.reset();
}

void installNewUserFile(UserFiles& files) {
  const std::string userName = files.nameOf(userFileName), backupName = files.nameOf(backupFileName),
                    newName = files.nameOf(newFileName);
  // A board node that wrote to the user file during the pass would lose its write.
  const auto now = files.directory.stamp(userName.c_str());
  if (!now || !unchangedSince(files.inputStamp, *now))
    fatalExit(FatalCode::cannotRead, files.pathOf(userFileName) +
                                         " changed during the run; nothing was changed. The board must be down "
                                         "while this program runs");

  // From here on, USER.BBS names either the old file or the complete new one.
  files.directory.remove(backupName.c_str());  // a backup that stays makes the next step fail
  const Keep kept = files.directory.keepAs(userName.c_str(), backupName.c_str());
  if (kept == Keep::failed) fatalExit(FatalCode::cannotCreate);
  if (!files.directory.rename(newName.c_str(), userName.c_str())) {
    if (kept == Keep::renamed) files.directory.rename(backupName.c_str(), userName.c_str());
    fatalExit(FatalCode::cannotWrite);
  }
  files.newFilePending = false;
  BoardDirectory::forgetOnInterrupt();
  if (!files.directory.sync())
    fatalExit(FatalCode::cannotWrite, "the new " + files.pathOf(userFileName) +
                                          " is in place, but the system could not confirm that it is on disk");
}

}  // namespace zeltran
