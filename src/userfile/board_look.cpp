/*
 * Gathers what a run would meet on the board and at its log into a BoardLook, then turns those
 * facts into warnings and a note for the settings' listing. lookAtBoard() does the looking and
 * boardWarnings() the wording. The refusals from the run's own steps decide whether the user file,
 * a leftover new file or the log is complained of; the enum values mainly choose the words. A user
 * file that passes is also read through once, to count its records and those that look foreign.
 */
#include "userfile/board_look.h"

#include <array>

#include "userfile/log_opening.h"
#include "userfile/record_reader.h"
#include "userfile/user_files.h"
#include "userfile/user_record.h"

namespace zeltran {

namespace {

bool isDirectory(const std::string& path) {
  // An empty directory part, as a bare file name has, means the current directory.
  const auto stamp = stampOfPath(path.empty() ? "." : path);
  return stamp && stamp->directory;
}

// Something that is no directory stands at the path (a separator at its end aside).
bool isFile(std::string path) {
  while (path.size() > 1 && (path.back() == '/' || path.back() == nativeSeparator())) path.pop_back();
  // The separators had to go first: on POSIX systems a plain file's path with a slash at its end
  // is not found. A lone "/" is kept.
  const auto stamp = stampOfPath(path);
  return stamp && !stamp->directory;
}

// A record that this board's software cannot have written: a last call on a
// day that no calendar has, or a name that fills its whole field.
bool looksForeign(UserRecord record) {
  constexpr std::size_t nameField = 36;
  const CallDate last = lastCallDate(record);
  // Day 0, month 0 of 1980 marks a user without a last call, so these zeros do not count as an
  // impossible day; the same zeros with another year do.
  const bool neverCalled = last.day == 0 && last.month == 0 && last.year == 1980;
  const bool impossibleDay = last.day == 0 || last.day > 31 || last.month == 0 || last.month > 12;
  return (impossibleDay && !neverCalled) || userName(record).size() >= nameField;
}

// USER.BBS as a run opens it: the name itself, never the file a link leads to.
void lookAtUserFile(const RunSettings& settings, BoardLook& look) {
  const BoardPlace place = boardPlace(settings.userPath);
  BoardDirectory directory;
  if (!directory.open(place.directory)) {
    // Taken right after the failed open, before the looks below make system calls of their own.
    look.directoryReason = systemReason();
    look.directory = isFile(settings.userPath)           ? BoardLook::Directory::aFile
                     : stampOfPath(place.directory.empty() ? "." : place.directory) ? BoardLook::Directory::unopened
                                                                                     : BoardLook::Directory::missing;
    // Leaves the refusals and the leftover empty, so that leftoverWarnings() adds nothing to what
    // is said of the directory.
    return;
  }
  look.refusals = boardRefusals(directory, place, userFilePrefix(settings.userPath), settings.keepBackups);
  const std::string newName = place.namePrefix + newFileName;
  if (directory.entryStamp(newName.c_str())) look.leftover = directory.judgeLeftover(newName.c_str(), false);
  if (const auto note = unfinishedRunIn(directory, place))
    look.unfinishedRun = unfinishedRunLine(*note, look.userFilePath, userFilePrefix(settings.userPath) + unfinishedRunFileName);
  const std::string name = place.namePrefix + userFileName;
  const auto entry = directory.entryStamp(name.c_str());
  // userFile keeps its initial value, missing.
  if (!entry) return;
  look.names = entry->links;
  // The first case that fits wins: names elsewhere are looked for only once the entry is known to
  // be a regular file and no link.
  if (entry->symbolicLink)
    look.userFile = BoardLook::UserFile::link;
  else if (!entry->regular)
    look.userFile = BoardLook::UserFile::notAFile;
  else if (hasNamesElsewhere(directory, place, *entry))
    look.userFile = BoardLook::UserFile::namesElsewhere;
  else
    look.userFile = BoardLook::UserFile::present;
  // The file is opened and counted only where the run's own steps would accept it; otherwise the
  // record counts stay 0.
  if (look.userFile != BoardLook::UserFile::present || look.refusalAt(BoardStep::userFile)) return;
  FileStamp stamp;
  FileHandle input;
  try {
    input = openBoardFile(directory, name, look.userFilePath, stamp, " is a symbolic link");
  } catch (const FatalError& error) {  // replaced since the run's steps looked
    // userFile stays present here, and that pair, present with a refusal, makes userFileWarnings()
    // use the error's own words.
    look.refusals.push_back({BoardStep::userFile, error});
    return;
  }
  // The part that fills no record: with records of 460 bytes, a file of 1000 bytes has 2 records
  // and 80 trailing bytes.
  look.trailingBytes = stamp.size % userRecordSize;
  RecordReader reader(input.get());
  std::array<std::uint8_t, 64 * userRecordSize> block;
  // The loop relies on read() giving a byte count that covers whole records only, and 0 at the
  // end, so the inner steps never run into a partial record.
  while (const std::size_t whole = reader.read(block))
    for (std::size_t at = 0; at < whole; at += userRecordSize, ++look.records)
      if (looksForeign(UserRecord{std::span<const std::uint8_t, userRecordSize>(block.data() + at, userRecordSize)}))
        ++look.foreignRecords;
}

// The run's own opening of the log decides; the looks only say in fewer
// words what stands in its way.
BoardLook::Log lookAtLog(const RunSettings& settings, const std::string& controlPath, BoardLook& look) {
  if (!settings.logEnabled) return BoardLook::Log::none;
  look.logStop = logRefusal(settings, controlPath);
  // Without a refusal the log is fine, whatever the looks below would have found.
  if (!look.logStop) return BoardLook::Log::fine;
  // lookAtBoard() must have set this before the call.
  const std::string& directory = look.logDirectory;
  const auto log = entryStampOfPath(settings.logPath);
  // The particular kinds come before the general one: a directory or a link is not a regular file
  // either, and would lose its own wording if that test came first.
  if (log && log->directory) return BoardLook::Log::directory;
  if (log && log->symbolicLink) return BoardLook::Log::link;
  if (log && !log->regular) return BoardLook::Log::notRegular;
  if (!isDirectory(directory))
    return isFile(directory) ? BoardLook::Log::directoryIsAFile : BoardLook::Log::missingDirectory;
  if (isBoardFile(settings.logPath, settings)) return BoardLook::Log::boardFile;
  // None of the looks explains the refusal, so logWarnings() falls back on logStop, which is set
  // whenever this value is returned.
  return BoardLook::Log::refused;
}

// What a run says where it stops, and its status.
std::string stopsWith(const FatalError& error) {
  return error.detail + ": a run stops with status " + std::to_string(static_cast<int>(error.code));
}

// USER.BBS as a run would find it; gives the note for the settings' listing.
std::string userFileWarnings(const BoardLook& board, const ControlFile& control, std::vector<BoardWarning>& warnings) {
  const std::string& userFile = board.userFilePath;
  const std::string& userPath = control.settings.userPath;
  // Each of the three bad states returns at once, since nothing inside the directory was looked at
  // and the record count would mean nothing.
  switch (board.directory) {
    case BoardLook::Directory::aFile:
      warnings.push_back({control.userPathLine, "USERPATH " + userPath + ": a file, not a directory"});
      return ": missing";
    case BoardLook::Directory::missing:
      warnings.push_back({control.userPathLine, "USERPATH " + userPath + ": no such directory"});
      return ": missing";
    case BoardLook::Directory::unopened:
      warnings.push_back({control.userPathLine, "USERPATH " + userPath + ": the directory cannot be opened (" +
                                                    board.directoryReason + "): a run stops with status 5"});
      return ": missing";
    case BoardLook::Directory::present: break;
  }
  // This does not return: the user file's own warnings and note still follow.
  if (board.rootRefusal)
    warnings.push_back({control.userPathLine, "a root run stops with status " +
                                           std::to_string(static_cast<int>(board.rootRefusal->code)) + ": " +
                                           board.rootRefusal->detail});
  // Only where the run's own opening refuses it: the looks then say why in fewer words.
  if (const FatalError* const refused = board.refusalAt(BoardStep::userFile)) {
    switch (board.userFile) {
      // Nothing in the looks accounts for the refusal, as when the file was replaced before it was
      // opened, so the error speaks for itself.
      case BoardLook::UserFile::present:
        warnings.push_back({0, stopsWith(*refused)});
        return ": refused";
      case BoardLook::UserFile::missing:
        warnings.push_back({0, userFile + " does not exist: a run stops with status 5"});
        return ": missing";
      case BoardLook::UserFile::link:
        warnings.push_back({0, userFile + " is a symbolic link: a run stops with status 5"});
        return ": a link";
      case BoardLook::UserFile::namesElsewhere:
        warnings.push_back({0, userFile + " has " + std::to_string(board.names) +
                                   " names (hard links): a run stops with status 5"});
        return ": a link";
      case BoardLook::UserFile::notAFile:
        warnings.push_back({0, userFile + " is not a file: a run stops with status 5"});
        return ": not a file";
    }
  }
  // Reached only when no step refuses the user file, so the counts come from a reading of it.
  std::string note = ": " + std::to_string(board.records) + " records";
  if (const std::uint64_t piece = board.trailingBytes; piece != 0) {
    note += " and a trailing piece of " + std::to_string(piece) + " bytes";
    warnings.push_back({0, userFile + " ends in a piece of " + std::to_string(piece) +
                        " bytes, shorter than a record: a run does not copy it into the new file (it stays in " +
                        backupFileName + ")"});
  }
  // More than a tenth of the records must look foreign: 10 of 100 give no warning, 11 of 100 do. A
  // few damaged records thus do not cast doubt on the whole file.
  if (board.foreignRecords > 0 && board.foreignRecords * 10 > board.records)
    warnings.push_back({0, userFile + " may not be a user file of 460-byte records: " +
                        std::to_string(board.foreignRecords) + " of " + std::to_string(board.records) +
                        " records have a last call on no calendar's day or a name without its end"});
  return note;
}

// A new file that a run finds beside USER.BBS.
std::string leftoverWarnings(const BoardLook& board, std::vector<BoardWarning>& warnings) {
  // A note of an unfinished run is worded only if the run would stop for it. The loop after it
  // leaves out a newFile refusal when the leftover is alive, unknown or stuck, because the switch
  // below words those cases.
  if (board.unfinishedRun && board.refusalAt(BoardStep::unfinishedRun))
    warnings.push_back({0, "a run stops with status 4: " + *board.unfinishedRun});
  // What stops the run besides, in its own words.
  for (const BoardRefusal& refusal : board.refusals)
    if (refusal.step == BoardStep::inMaking || refusal.step == BoardStep::backup ||
        refusal.step == BoardStep::generation ||
        (refusal.step == BoardStep::newFile && (!board.leftover || *board.leftover == Leftover::removed)))
      warnings.push_back({0, stopsWith(refusal.error)});
  if (!board.leftover) return "";
  // A leftover that a run removes is mentioned even without a refusal; the other kinds count only
  // if the run stops at the new file.
  if (*board.leftover != Leftover::removed && !board.refusalAt(BoardStep::newFile)) return "";
  const std::string& path = board.newFilePath;
  switch (*board.leftover) {
    // Goes into the note and not among the warnings, since this leftover by itself does not stop a
    // run.
    case Leftover::removed: return "; a stopped run's " + std::string(newFileName) + ", which a run removes";
    case Leftover::alive:
      warnings.push_back({0, path + " is held by a run working on this board: a run stops with status 4"});
      break;
    case Leftover::unknown:
      warnings.push_back({0, path +
                          " exists and nothing shows whether its run is alive: a run stops with status 4; if no "
                          "run is alive, remove it"});
      break;
    case Leftover::stuck:
      warnings.push_back({0, path + " is in the way and cannot be removed: a run stops with status 4"});
      break;
  }
  return "";
}

// Adds at most one warning, tied to the line of the control file that set the log's path. The
// cases none and fine add nothing.
void logWarnings(const BoardLook& board, const ControlFile& control, std::vector<BoardWarning>& warnings) {
  const std::string named = "LOGFILE " + control.settings.logPath;
  const std::size_t line = control.logFileLine;
  switch (board.log) {
    case BoardLook::Log::none: return;
    case BoardLook::Log::directory: warnings.push_back({line, named + " is a directory: a run stops with status 7"}); return;
    case BoardLook::Log::link: warnings.push_back({line, named + " is a symbolic link: a run stops with status 7"}); return;
    case BoardLook::Log::notRegular:
      warnings.push_back({line, named + " is not a regular file: a run stops with status 7"});
      return;
    case BoardLook::Log::directoryIsAFile:
      warnings.push_back({line, named + ": " + board.logDirectory + " is a file, not a directory: a run stops with status 7"});
      return;
    case BoardLook::Log::missingDirectory:
      warnings.push_back({line, named + ": no such directory: a run stops with status 7"});
      return;
    case BoardLook::Log::boardFile:
      warnings.push_back({line, named + " is a file of the board: a run stops with status 7"});
      return;
    case BoardLook::Log::refused: {
      const std::string run = runsAsRoot() ? "a root run" : "a run";
      // An empty answer means that no shorter reason is known, and the refusal's full detail is
      // used instead.
      const std::string because = whyNotOpened(*board.logStop, control.settings.logPath);
      warnings.push_back({line, named + ": " + run + " stops with status 7" +
                                    (because.empty() ? ": " + board.logStop->detail : ", because " + because)});
      return;
    }
    case BoardLook::Log::fine: return;
  }
}

}  // namespace

BoardLook lookAtBoard(const RunSettings& settings, const std::string& controlPath) {
  BoardLook look;
  // The root check is made only for a root run; for others rootRefusal stays empty and
  // userFileWarnings() passes over it.
  if (runsAsRoot()) {
    WalkedPath way;
    look.rootRefusal = rootRunRefusal(way, settings, controlPath);
  }
  // Both paths are set before lookAtUserFile(), which puts userFilePath into its messages.
  const std::string prefix = userFilePrefix(settings.userPath);
  look.userFilePath = prefix + userFileName;
  look.newFilePath = prefix + newFileName;
  lookAtUserFile(settings, look);
  // Must come before lookAtLog(), which reads the directory from the look.
  look.logDirectory = splitPath(settings.logPath).directory;
  look.log = lookAtLog(settings, controlPath, look);
  return look;
}

// Gives the first refusal recorded for the step, or null. The pointer leads into refusals, so it
// holds only while the look exists and that list is unchanged.
const FatalError* BoardLook::refusalAt(BoardStep step) const {
  for (const BoardRefusal& refusal : refusals)
    if (refusal.step == step) return &refusal.error;
  return nullptr;
}

BoardWarnings boardWarnings(const BoardLook& board, const ControlFile& control) {
  BoardWarnings words;
  // The user file's note comes first because the leftover's text continues it after a semicolon,
  // as in ": 120 records; a stopped run's ...". The warnings keep the same order, with the log's
  // last.
  words.userFileNote = userFileWarnings(board, control, words.warnings);
  words.userFileNote += leftoverWarnings(board, words.warnings);
  logWarnings(board, control, words.warnings);
  return words;
}

}  // namespace zeltran
