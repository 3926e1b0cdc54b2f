#include "userfile/board_look.h"

#include <array>

#include "userfile/record_reader.h"
#include "userfile/steering.h"
#include "userfile/user_files.h"
#include "userfile/user_record.h"

namespace zeltran {

namespace {

bool isDirectory(const std::string& path) {
  const auto stamp = stampOfPath(path.empty() ? "." : path);
  return stamp && stamp->directory;
}

// Something that is no directory stands at the path (a separator at its end aside).
bool isFile(std::string path) {
  while (path.size() > 1 && (path.back() == '/' || path.back() == nativeSeparator())) path.pop_back();
  const auto stamp = stampOfPath(path);
  return stamp && !stamp->directory;
}

// A record that this board's software cannot have written: a last call on a
// day that no calendar has, or a name that fills its whole field.
bool looksForeign(UserRecord record) {
  constexpr std::size_t nameField = 36;
  const CallDate last = lastCallDate(record);
  const bool neverCalled = last.day == 0 && last.month == 0 && last.year == 1980;
  const bool impossibleDay = last.day == 0 || last.day > 31 || last.month == 0 || last.month > 12;
  return (impossibleDay && !neverCalled) || userName(record).size() >= nameField;
}

// USER.BBS as a run opens it: the name itself, never the file a link leads to.
void lookAtUserFile(const RunSettings& settings, BoardLook& look) {
  const BoardPlace place = boardPlace(settings.userPath);
  BoardDirectory directory;
  if (!directory.open(place.directory)) {
    look.directory = isFile(settings.userPath) ? BoardLook::Directory::aFile : BoardLook::Directory::missing;
    return;
  }
  const std::string newName = place.namePrefix + newFileName;
  if (directory.entryStamp(newName.c_str())) look.leftover = directory.judgeLeftover(newName.c_str(), false);
  if (const auto note = unfinishedRunIn(directory, place))
    look.unfinishedRun = unfinishedRunLine(*note, look.userFilePath, userFilePrefix(settings.userPath) + unfinishedRunFileName);
  const std::string name = place.namePrefix + userFileName;
  const auto entry = directory.entryStamp(name.c_str());
  if (!entry) return;
  look.names = entry->links;
  if (entry->symbolicLink)
    look.userFile = BoardLook::UserFile::link;
  else if (!entry->regular)
    look.userFile = BoardLook::UserFile::notAFile;
  else if (hasNamesElsewhere(directory, place, *entry))
    look.userFile = BoardLook::UserFile::namesElsewhere;
  else
    look.userFile = BoardLook::UserFile::present;
  if (look.userFile != BoardLook::UserFile::present) return;
  FileStamp stamp;
  const FileHandle input = openBoardFile(directory, name, look.userFilePath, stamp, " is a symbolic link");
  look.trailingBytes = stamp.size % userRecordSize;
  RecordReader reader(input.get());
  std::array<std::uint8_t, 64 * userRecordSize> block;
  while (const std::size_t whole = reader.read(block))
    for (std::size_t at = 0; at < whole; at += userRecordSize, ++look.records)
      if (looksForeign(UserRecord{std::span<const std::uint8_t, userRecordSize>(block.data() + at, userRecordSize)}))
        ++look.foreignRecords;
}

BoardLook::Log lookAtLog(const RunSettings& settings, const std::string& directory) {
  if (!settings.logEnabled) return BoardLook::Log::none;
  const auto log = entryStampOfPath(settings.logPath);
  if (log && log->directory) return BoardLook::Log::directory;
  if (log && log->symbolicLink) return BoardLook::Log::link;
  if (log && !log->regular) return BoardLook::Log::notRegular;
  if (!isDirectory(directory))
    return isFile(directory) ? BoardLook::Log::directoryIsAFile : BoardLook::Log::missingDirectory;
  if (isBoardFile(settings.logPath, settings)) return BoardLook::Log::boardFile;
  return BoardLook::Log::fine;
}

}  // namespace

BoardLook lookAtBoard(const RunSettings& settings, const std::string& controlPath) {
  BoardLook look;
  if (runsAsRoot()) {
    WalkedPath way;
    look.rootRefusal = rootRunRefusal(way, settings, controlPath);
  }
  const std::string prefix = userFilePrefix(settings.userPath);
  look.userFilePath = prefix + userFileName;
  look.newFilePath = prefix + newFileName;
  lookAtUserFile(settings, look);
  look.logDirectory = splitPath(settings.logPath).directory;
  look.log = lookAtLog(settings, look.logDirectory);
  if (look.log == BoardLook::Log::fine && runsAsRoot()) {
    // Judged as a root run judges it, on the same walk.
    WalkedPath way;
    std::string why;
    if (way.walk(settings.logPath, false, why))
      look.logRefusal = whoSteers(steeringOf(way, "the log " + settings.logPath, controlPath)).refusal;
  }
  return look;
}

}  // namespace zeltran
