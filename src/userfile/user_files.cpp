#include "userfile/user_files.h"

#include <algorithm>
#include <cstdio>
#include <optional>
#include <sstream>
#include <tuple>
#include <utility>
#include <vector>

#include "base/fatal.h"
#include "base/program.h"
#include "base/shown_text.h"
#include "userfile/steering.h"

namespace zeltran {

std::string userFilePrefix(std::string userPath) {
  if (!userPath.empty()) {
    const char last = userPath.back();
    if (last != '/' && last != '\\' && last != ':') userPath.push_back(nativeSeparator());
  }
  return userPath;
}

BoardPlace splitPath(const std::string& path) {
  std::size_t split = path.find_last_of('/');
  if (nativeSeparator() != '/') {
    const std::size_t native = path.find_last_of(nativeSeparator());
    if (native != std::string::npos && (split == std::string::npos || native > split)) split = native;
  }
  if (split == std::string::npos) return {"", path};
  return {path.substr(0, split + 1), path.substr(split + 1)};
}

BoardPlace boardPlace(const std::string& userPath) { return splitPath(userFilePrefix(userPath)); }

namespace {

// The generations in the directory, read, in no order.
std::vector<std::pair<GenerationName, std::string>> readGenerations(const BoardDirectory& directory,
                                                                    const BoardPlace& place) {
  std::vector<std::pair<GenerationName, std::string>> found;
  const std::size_t prefix = place.namePrefix.size() + std::string_view(generationPrefix).size();
  for (std::string& name : directory.namesStartingWith(place.namePrefix + generationPrefix))
    if (const auto generation = readGenerationName(std::string_view(name).substr(prefix)))
      found.emplace_back(*generation, std::move(name));
  return found;
}

}  // namespace

std::vector<std::string> generationsIn(const BoardDirectory& directory, const BoardPlace& place) {
  auto found = readGenerations(directory, place);
  std::sort(found.begin(), found.end(), [](const auto& a, const auto& b) { return madeAfter(a.first, b.first); });
  std::vector<std::string> names;
  for (auto& generation : found) names.push_back(std::move(generation.second));
  return names;
}

std::string nextGenerationName(const BoardDirectory& directory, const BoardPlace& place) {
  std::uint64_t highest = 0;
  std::string highestName;
  for (const auto& [generation, name] : readGenerations(directory, place))
    if (generation.sequence >= highest) {
      highest = generation.sequence;
      highestName = name;
    }
  if (highest >= highestGenerationNumber)
    fatalExit(FatalCode::cannotCreate, place.directory + highestName +
                                           " has the highest number a generation can have; rename it to a lower "
                                           "number, or remove it, and run again");
  const std::string name = place.namePrefix + generationPrefix + generationNameFor(highest + 1, secondsNow());
  // Never over a file that is there: made under the board's lock, the name is free unless planted.
  if (directory.entryStamp(name.c_str()))
    fatalExit(FatalCode::cannotCreate,
              place.directory + name + " is in the way of the next generation; nothing was changed");
  return name;
}

namespace {

bool equalFolded(std::string_view a, std::string_view b) {
  const auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; };
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (lower(a[i]) != lower(b[i])) return false;
  return true;
}

// The board's directory ignores case where the user file can be found under a
// name in other letters.
bool boardFoldsCase(const BoardPlace& board) {
  std::string other = board.namePrefix + userFileName;
  for (char& c : other)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  const auto exact = stampOfPath(board.directory + board.namePrefix + userFileName);
  const auto folded = stampOfPath(board.directory + other);
  return exact && folded && sameFile(*exact, *folded);
}

}  // namespace

bool isBoardFile(const std::string& path, const RunSettings& settings) {
  const BoardPlace board = boardPlace(settings.userPath);
  const BoardPlace candidate = splitPath(path);
  const auto target = stampOfPath(path);
  const auto boardDirectory = stampOfPath(board.directory.empty() ? "." : board.directory);
  const auto candidateDirectory = stampOfPath(candidate.directory.empty() ? "." : candidate.directory);
  const bool sameDirectory = boardDirectory && candidateDirectory && sameFile(*boardDirectory, *candidateDirectory);
  const bool folds = sameDirectory && boardFoldsCase(board);
  for (const char* name : {userFileName, backupFileName, newFileName, keptFileName, generationInMaking,
                           unfinishedRunFileName}) {
    const std::string boardName = board.namePrefix + name;
    if (!target && sameDirectory &&
        (sameName(candidate.namePrefix, boardName) || (folds && equalFolded(candidate.namePrefix, boardName))))
      return true;
    const auto boardFile = stampOfPath(board.directory + boardName);
    if (target && boardFile && sameFile(*target, *boardFile)) return true;
  }
  // A generation is a backup the restore reads and a later run removes.
  const std::string generation = board.namePrefix + generationPrefix;
  const std::string_view name = candidate.namePrefix;
  const bool generationName =
      name.size() > generation.size() && (folds ? equalFolded(name.substr(0, generation.size()), generation)
                                                : sameName(name.substr(0, generation.size()), generation)) &&
      readGenerationName(name.substr(generation.size()));
  return sameDirectory && generationName;
}

namespace {

[[noreturn]] void stopWithReason(FatalCode code, const std::string& what) {
  fatalExit(code, what + ": " + systemReason());
}

// The files a run's note names by their identity on disk: the user file it
// found, the backup it kept of it, and the new file it made.
struct NoteIdentities {
  FileStamp found, kept, made;
};

constexpr const char* identityWords[] = {"found", "kept", "made"};

// "found <device> <inode> <size> <modified> <changed>", one line for each.
std::string noteIdentityLines(const NoteIdentities& files) {
  const FileStamp* const stamps[] = {&files.found, &files.kept, &files.made};
  std::string lines;
  for (std::size_t i = 0; i < 3; ++i)
    lines += std::string(identityWords[i]) + " " + std::to_string(stamps[i]->device) + " " +
             std::to_string(stamps[i]->inode) + " " + std::to_string(stamps[i]->size) + " " +
             std::to_string(stamps[i]->modified) + " " + std::to_string(stamps[i]->changed) + "\n";
  return lines;
}

// The identities in a note's text: its second to fourth lines, each whole.
// Nothing for a note without them (an older kind, or one cut short).
std::optional<NoteIdentities> readNoteIdentities(const std::string& text) {
  NoteIdentities files;
  FileStamp* const stamps[] = {&files.found, &files.kept, &files.made};
  std::size_t at = text.find('\n');
  for (std::size_t i = 0; i < 3; ++i) {
    const std::size_t end = at == std::string::npos ? at : text.find('\n', at + 1);
    if (end == std::string::npos) return std::nullopt;
    std::istringstream line(text.substr(at + 1, end - at - 1));
    std::string word;
    FileStamp& stamp = *stamps[i];
    if (!(line >> word >> stamp.device >> stamp.inode >> stamp.size >> stamp.modified >> stamp.changed) ||
        word != identityWords[i] || !(line >> std::ws).eof())
      return std::nullopt;
    stamp.regular = true;
    at = end;
  }
  return files;
}

struct NoteRead {
  std::string shown;  // its first line, shown safely
  std::optional<NoteIdentities> identities;
  bool directory = false;
};

std::optional<NoteRead> readNote(const BoardDirectory& directory, const BoardPlace& place) {
  const std::string name = place.namePrefix + unfinishedRunFileName;
  const auto found = directory.entryStamp(name.c_str());
  if (!found) return std::nullopt;
  NoteRead note;
  note.directory = found->directory;
  std::string text;
  // A note with a second name could be another's file linked here: not read.
  if (found->regular && found->links == 1)
    if (const FileHandle file = directory.openForReading(name.c_str())) {
      text.resize(4096);
      text.resize(std::fread(text.data(), 1, text.size(), file.get()));
    }
  note.identities = readNoteIdentities(text);
  note.shown = shownName(text.substr(0, std::min<std::size_t>(text.find('\n'), 400)));
  if (found->links > 1) note.shown = "(not read: it has " + std::to_string(found->links) + " names)";
  if (note.directory) note.shown = "(a directory, not a note)";
  if (note.shown.empty()) note.shown = "(it says nothing)";
  return note;
}

// How a file now differs from the one a note names; nothing where it is
// that file as it was then. The change time moves when a name of the file
// goes, as the swap takes one from the file it replaces: `changeTime` only
// where no name can have gone.
std::string whatDiffers(const std::optional<FileStamp>& now, const FileStamp& then, bool changeTime) {
  if (!now) return "it is missing";
  if (!now->regular) return "it is not a file";
  if (!sameFile(*now, then)) return "it is another file";
  std::string differs;
  if (now->size != then.size) differs = std::to_string(now->size) + " bytes, not " + std::to_string(then.size);
  if (now->modified != then.modified) differs += std::string(differs.empty() ? "" : ", ") + "written since";
  if (changeTime && differs.empty() && now->changed != then.changed) differs = "changed since";
  return differs;
}

struct NoteVerdict {
  bool settled;      // the board is as one of the run's ends leaves it: the note can go
  std::string said;  // which end, or what differs and which file holds what
};

// What USER.BB$ holds after a run that did not swap: the file it found, or
// its copy of it.
std::string keptFileSays(const NoteIdentities& files, const std::optional<FileStamp>& kept,
                         const std::string& keptPath) {
  if (whatDiffers(kept, files.found, false).empty()) return "; " + keptPath + " is the file it found";
  const std::string fromKept = whatDiffers(kept, files.kept, false);
  if (fromKept.empty()) return "; " + keptPath + " is its copy of the file it found";
  return "; " + keptPath + " is not the backup it made either (" + fromKept + ")";
}

// A note with identities, held against the board as it is now.
NoteVerdict judgeNote(const NoteIdentities& files, const BoardDirectory& directory, const BoardPlace& place,
                      const std::string& prefix, const std::string& when) {
  const auto user = directory.entryStamp((place.namePrefix + userFileName).c_str());
  const auto kept = directory.entryStamp((place.namePrefix + backupFileName).c_str());
  const std::string userPath = prefix + userFileName, keptPath = prefix + backupFileName;
  const std::string fromFound = whatDiffers(user, files.found, true), fromMade = whatDiffers(user, files.made, false);
  if (fromFound.empty())
    return {true, "the run of " + when + " stopped before its swap: " + userPath + " is the file it found, unchanged"};
  if (!fromMade.empty())
    return {false, userPath + " is neither the file that run found (" + fromFound + ") nor the new file it made (" +
                       fromMade + ")" + keptFileSays(files, kept, keptPath)};
  // The swap went through. Only where USER.BB$ is the file found itself can
  // a write to it during the swap be seen; a copy made before leaves none.
  if (!kept || !sameFile(*kept, files.found))
    return {false, userPath + " is the new file that run made, but " + keptPath +
                       " is not the file it found (" + whatDiffers(kept, files.found, false) +
                       "): a write to that file during the swap would be in neither"};
  const std::string fromKept = whatDiffers(kept, files.found, false);
  if (fromKept.empty())
    return {true, "the run of " + when + " was stopped after its swap: " + userPath +
                      " is the complete new file it made, and " + keptPath + " the file it replaced"};
  return {false, userPath + " is the new file that run made, but " + keptPath +
                     ", the file it found, was written to during the swap (" + fromKept + "): the new " + userPath +
                     " lacks that write, which only " + keptPath + " holds"};
}

}  // namespace

bool hasNamesElsewhere(const BoardDirectory& directory, const BoardPlace& place, const FileStamp& userFile) {
  if (userFile.links <= 1) return false;
  // A run stopped between its two renames leaves USER.BB$ and a generation as
  // other names of it.
  std::uint64_t ownNames = 1;
  std::vector<std::string> others = generationsIn(directory, place);
  others.push_back(place.namePrefix + backupFileName);
  for (const std::string& other : others)
    if (directory.names(other.c_str(), userFile)) ++ownNames;
  return userFile.links > ownNames;
}

FileHandle openBoardFile(const BoardDirectory& directory, const std::string& name, const std::string& path,
                         FileStamp& stamp, const std::string& asLink) {
  const auto entry = directory.entryStamp(name.c_str());
  if (!entry) stopWithReason(FatalCode::cannotRead, "cannot read " + path);
  if (entry->symbolicLink) fatalExit(FatalCode::cannotRead, path + asLink);
  if (!entry->regular) fatalExit(FatalCode::cannotRead, path + " is not a file");
  FileHandle input = directory.openForReading(name.c_str());
  if (!input) stopWithReason(FatalCode::cannotRead, "cannot read " + path);
  const auto found = stampOf(input.get());
  if (!found) stopWithReason(FatalCode::cannotRead, "cannot look at " + path);
  if (!sameFile(*found, *entry))
    fatalExit(FatalCode::cannotRead, path + " changed while it was opened; nothing was changed");
  stamp = *found;
  return input;
}

namespace {

// The run replaces the name USER.BBS: a link would leave the file it leads to
// unpurged, or be turned into a plain file behind the board's back.
constexpr const char* userFileAsLink = " is a symbolic link; nothing was changed. Run on the file it leads to";

// The steps by which a run takes the board after its lock, each shared by
// the run, which does it, and the check, which only asks: a refusal the run
// gains is a warning of the check at once.

// ZELTRAN.ERR as a program that takes the board finds it. Where its note
// names the files of the run that left it, and the board is as one of that
// run's ends leaves it, gives what it said, and with `clear` removes it.
// Fatal 4 where it is a directory, where the board is as neither end leaves
// it, and for a note without identities where `oldNoteStops`.
std::string settleUnfinishedRun(const BoardDirectory& directory, const BoardPlace& place, const std::string& prefix,
                                bool oldNoteStops, bool clear) {
  const auto note = readNote(directory, place);
  const std::string notePath = prefix + unfinishedRunFileName, userPath = prefix + userFileName;
  if (!note) return "";
  if (note->directory)
    fatalExit(FatalCode::cannotCreate, notePath + " is a directory, where this program keeps its note of a run that "
                                                  "did not finish; nothing was changed. Move it away and run again");
  if (!note->identities) {
    if (oldNoteStops)
      fatalExit(FatalCode::cannotCreate,
                unfinishedRunLine(note->shown, userPath, notePath) + " and run again; nothing was changed");
    return "";
  }
  const std::string when = note->shown.size() >= 19 ? note->shown.substr(0, 19) : "an earlier run";
  const NoteVerdict verdict = judgeNote(*note->identities, directory, place, prefix, when);
  if (!verdict.settled)
    fatalExit(FatalCode::cannotCreate, "an earlier run did not finish with " + userPath + " (" + notePath + " of " +
                                           when + "): " + verdict.said + "; check the board (" + restoreCommandName +
                                           " lists the backups), then remove " + notePath +
                                           " and run again; nothing was changed");
  if (clear && !directory.remove((place.namePrefix + unfinishedRunFileName).c_str()))
    stopWithReason(FatalCode::cannotCreate, "cannot remove " + notePath);
  return notePath + ": " + verdict.said + "; the note is removed and this run goes on";
}

// A file at the new file's name that a run does not remove (`removed`
// passes): fatal 4.
void refuseLeftover(Leftover verdict, const std::string& prefix) {
  const std::string path = prefix + newFileName;
  switch (verdict) {
    case Leftover::removed: return;
    case Leftover::alive:
      fatalExit(FatalCode::cannotCreate, "another run is working on " + prefix + userFileName + "; nothing was changed");
    case Leftover::stuck: fatalExit(FatalCode::cannotCreate, path + " is in the way and cannot be removed");
    case Leftover::unknown:
      fatalExit(FatalCode::cannotCreate,
                path +
                    " exists: another run is writing this board, or a run was stopped; if no run is alive, remove that "
                    "file and run again");
  }
}

// Holding the board, a run alone may clear a stopped run's backup and
// generation in the making (`clear`); a directory at either name cannot be
// cleared. Fatal 4.
void clearInMaking(const BoardDirectory& directory, const BoardPlace& place, const std::string& prefix, bool clear) {
  for (const char* inMaking : {keptFileName, generationInMaking}) {
    const std::string name = place.namePrefix + inMaking, path = prefix + inMaking;
    const auto found = directory.entryStamp(name.c_str());
    if (found && found->directory)
      fatalExit(FatalCode::cannotCreate, path + " is a directory and cannot be removed");
    if (clear && !directory.remove(name.c_str())) stopWithReason(FatalCode::cannotCreate, "cannot remove " + path);
  }
}

// A user file with names beyond the board's own is not taken: fatal 5.
void requireOwnNamesOnly(const BoardDirectory& directory, const BoardPlace& place, const std::string& path,
                         const FileStamp& userFile) {
  if (hasNamesElsewhere(directory, place, userFile))
    fatalExit(FatalCode::cannotRead, path + " has " + std::to_string(userFile.links) +
                                         " names (hard links); nothing was changed. Give it one name and run again");
}

// The commit renames the backup over USER.BB$: no directory can take that. Fatal 4.
void requireReplaceableBackup(const BoardDirectory& directory, const BoardPlace& place, const std::string& prefix) {
  const auto backup = directory.entryStamp((place.namePrefix + backupFileName).c_str());
  if (backup && backup->directory)
    fatalExit(FatalCode::cannotCreate, prefix + backupFileName + " is a directory and cannot be replaced");
}

}  // namespace

std::vector<BoardRefusal> boardRefusals(const BoardDirectory& directory, const BoardPlace& place,
                                        const std::string& pathPrefix, unsigned keepBackups) {
  std::vector<BoardRefusal> refusals;
  const auto ask = [&](BoardStep step, const auto& look) {
    try {
      look();
    } catch (const FatalError& error) {
      refusals.push_back({step, error});
    }
  };
  ask(BoardStep::unfinishedRun, [&] { settleUnfinishedRun(directory, place, pathPrefix, true, false); });
  ask(BoardStep::newFile, [&] {
    const std::string name = place.namePrefix + newFileName;
    if (directory.entryStamp(name.c_str())) refuseLeftover(directory.judgeLeftover(name.c_str(), false), pathPrefix);
    // Made with the rights the run has, where the run makes it.
    WalkedPath way;
    std::string why;
    if (!way.walk(place.directory + name, false, why))
      fatalExit(FatalCode::cannotCreate, "cannot create " + pathPrefix + newFileName + ": " + why);
    if (!way.mayChangeNames(-1)) stopWithReason(FatalCode::cannotCreate, "cannot create " + pathPrefix + newFileName);
  });
  ask(BoardStep::inMaking, [&] { clearInMaking(directory, place, pathPrefix, false); });
  ask(BoardStep::userFile, [&] {
    FileStamp stamp;
    const std::string path = pathPrefix + userFileName;
    openBoardFile(directory, place.namePrefix + userFileName, path, stamp, userFileAsLink);
    requireOwnNamesOnly(directory, place, path, stamp);
  });
  ask(BoardStep::backup, [&] { requireReplaceableBackup(directory, place, pathPrefix); });
  if (keepBackups != 0) ask(BoardStep::generation, [&] { nextGenerationName(directory, place); });
  return refusals;
}

UserFileReplacement::UserFileReplacement(const RunSettings& settings, const std::string& controlPath,
                                         AfterUnfinishedRun after)
    : pathPrefix_(userFilePrefix(settings.userPath)),
      place_(boardPlace(settings.userPath)),
      keepBackups_(settings.keepBackups) {
  openDirectory(settings, controlPath);
  // Two runs on one board would each write a new file from the same users:
  // stop before touching anything. Where the directory cannot be locked, the
  // exclusively created new file is the lock.
  if (directory_.lock() == Lock::busy)
    fatalExit(FatalCode::cannotCreate, "another run is working on " + pathOf(userFileName) + "; nothing was changed");
  // After a run that could not vouch for its work, the sysop looks first;
  // what it left stays for the sysop to see.
  settledNote_ = settleUnfinishedRun(directory_, place_, pathPrefix_, after == AfterUnfinishedRun::stop, true);
  // No destructor runs for an object whose making stopped: the new file goes here.
  try {
    createNewFile();
    clearInMaking(directory_, place_, pathPrefix_, true);
    openUserFile();
    requireReplaceableBackup(directory_, place_, pathPrefix_);
    keepAccess();
    reserveForCommit();
  } catch (...) {
    rollBack();
    throw;
  }
  // The pass reads and writes in large blocks of its own.
  std::setvbuf(input_.get(), nullptr, _IONBF, 0);
  std::setvbuf(output_.get(), nullptr, _IONBF, 0);
}

std::optional<FatalError> rootRunRefusal(WalkedPath& way, const RunSettings& settings,
                                         const std::string& controlPath) {
  const BoardPlace place = boardPlace(settings.userPath);
  const std::string userFile = userFilePrefix(settings.userPath) + userFileName;
  const std::string shown = place.directory.empty() ? "." : place.directory;
  std::string why;
  if (!way.walk(place.directory + place.namePrefix + userFileName, false, why))
    return FatalError{FatalCode::cannotRead, "cannot open the directory " + shown + ": " + why};
  const Steered steered = whoSteers(steeringOf(way, "", controlPath));
  if (!steered.refusal.empty())
    return FatalError{FatalCode::cannotCreate,
                      userFile + " is not touched: " + steered.refusal +
                          ", so a root run cannot tell who decides which board it changes. Keep the board and the "
                          "control file where only root or the board's account can write, or run as the board's "
                          "account"};
  if (steered.account >= 0 && !way.mayChangeNames(steered.account))
    return FatalError{FatalCode::cannotCreate, userFile + " is not touched: " + steered.because + ", and " +
                                                   accountName(steered.account) + " could not change the files of " +
                                                   shown + " itself, so a root run does not either"};
  return std::nullopt;
}

UserFileReplacement::~UserFileReplacement() { rollBack(); }

void UserFileReplacement::openDirectory(const RunSettings& settings, const std::string& controlPath) {
  if (!runsAsRoot()) {
    if (!directory_.open(place_.directory))
      stopWithReason(FatalCode::cannotRead,
                     "cannot open the directory " + (place_.directory.empty() ? "." : place_.directory));
    return;
  }
  WalkedPath& way = judgedWay_;
  if (const auto refusal = rootRunRefusal(way, settings, controlPath)) throw *refusal;
  judged_ = true;
  if (!way.steps().empty() && way.steps().back().stamp.regular) judgedUserFile_ = way.steps().back().stamp;
  directory_.take(way);
}

// A run that stops before the swap leaves the board as it found it; a
// ZELTRAN.NEW that is not this run's file stays where it is.
void UserFileReplacement::rollBack() {
  if (!newFilePending_) return;
  newFilePending_ = false;
  disarmRemovalOnInterrupt();
  directory_.removeOwn(nameOf(newFileName).c_str(), output_, outputStamp_);
  directory_.remove(nameOf(keptFileName).c_str());
  directory_.remove(nameOf(generationInMaking).c_str());
  if (!generationMade_.empty()) directory_.remove(generationMade_.c_str());
  if (!madeAside_.empty()) directory_.remove(madeAside_.c_str());
}

void UserFileReplacement::createNewFile() {
  const std::string name = nameOf(newFileName), path = pathOf(newFileName);
  // A run that was stopped may have left its new file; a live run's file is never touched.
  for (int attempt = 0; attempt < 2 && !output_; ++attempt) {
    bool existed = false;
    output_ = directory_.createNew(name.c_str(), existed, outputLocked_);
    if (output_) break;
    if (!existed) stopWithReason(FatalCode::cannotCreate, "cannot create " + path);
    refuseLeftover(directory_.judgeLeftover(name.c_str(), true), pathPrefix_);
  }
  if (!output_)
    fatalExit(FatalCode::cannotCreate, path + " came back at once: another run is starting on this board");
  newFilePending_ = true;
  const auto made = stampOf(output_.get());
  if (!made) stopWithReason(FatalCode::cannotCreate, "cannot look at " + path);
  outputStamp_ = *made;
}

void UserFileReplacement::openUserFile() {
  const std::string name = nameOf(userFileName), path = pathOf(userFileName);
  input_ = openBoardFile(directory_, name, path, inputStamp_, userFileAsLink);
  // Who steers the board was judged on the file found then, not on one put in its place since.
  if (judged_ && (!judgedUserFile_ || !sameFile(*judgedUserFile_, inputStamp_)))
    fatalExit(FatalCode::cannotRead, path + " was replaced while the run was starting; nothing was changed. The "
                                            "board must be down while this program runs");
  requireOwnNamesOnly(directory_, place_, path, inputStamp_);
}

// The new file takes the user file's place: it must let in exactly whom the
// user file lets in.
void UserFileReplacement::keepAccess() {
  const std::string problems = copyAccess(input_.get(), inputStamp_, output_.get());
  if (!problems.empty())
    fatalExit(FatalCode::cannotCreate, "cannot give the new file " + problems + " of " + pathOf(userFileName) +
                                           "; nothing was changed. Run as the owner of that file or as root");
  // Without a lock, no permission bits tell other runs to leave it alone.
  if (!outputLocked_ && !setPermissions(output_.get(), 0))
    stopWithReason(FatalCode::cannotCreate, "cannot mark " + pathOf(newFileName));
}

// `name` becomes the source file: another name of it where the file system
// has hard links, else a complete copy on the disk. A generation's copy is
// made under a name of its own and renamed only once whole, as ZELTRAN.BAK
// is before it takes the name USER.BB$. Tells whether it is another name.
bool UserFileReplacement::linkOrCopy(const std::string& sourceName, std::FILE* source, const FileStamp& sourceStamp,
                                     const std::string& name) const {
  const std::string path = pathOfEntry(name), sourcePath = pathOfEntry(sourceName);
  switch (directory_.link(sourceName.c_str(), name.c_str())) {
    case Linked::yes:
      if (!directory_.names(name.c_str(), sourceStamp))
        fatalExit(FatalCode::cannotRead, sourcePath + " was replaced during the run; nothing was changed");
      return true;
    case Linked::failed: stopWithReason(FatalCode::cannotCreate, "cannot give " + sourcePath + " the name " + path);
    case Linked::unsupported: break;
  }
  const std::string inMaking = name == nameOf(keptFileName) ? name : nameOf(generationInMaking);
  FileHandle copy = directory_.createPlain(inMaking.c_str());
  if (!copy) stopWithReason(FatalCode::cannotCreate, "cannot create " + pathOfEntry(inMaking));
  std::setvbuf(copy.get(), nullptr, _IONBF, 0);
  const std::string problems = copyAccess(source, sourceStamp, copy.get());
  if (!problems.empty())
    fatalExit(FatalCode::cannotCreate,
              "cannot give the copy " + path + " " + problems + " of " + sourcePath + "; nothing was changed");
  if (!copyWhole(source, copy.get()) || !syncFile(copy.get()) || std::fclose(copy.release()) != 0 ||
      (inMaking != name && !directory_.rename(inMaking.c_str(), name.c_str())))
    stopWithReason(FatalCode::cannotCreate, "cannot copy " + sourcePath + " to " + path);
  return false;
}

std::string UserFileReplacement::keepAside(const std::string& name, std::FILE* file, const FileStamp& stamp,
                                           KeepAside how) {
  for (const std::string& generation : generationsIn(directory_, place_))
    if (directory_.names(generation.c_str(), stamp)) return generation;
  const std::string generation = nextGenerationName(directory_, place_);
  linkOrCopy(name, file, stamp, generation);
  madeAside_ = generation;  // the numbers of the backups stay as they were, should the run stop before the swap
  if (how == KeepAside::untilSwap) keptAside_ = generation;
  return generation;
}

// The new file must be whole on the disk, with its permissions, before it
// can take the user file's name.
void UserFileReplacement::syncNewFile() {
  if (!outputLocked_ && !setPermissions(output_.get(), inputStamp_.mode))
    stopWithReason(FatalCode::cannotWrite, "cannot give " + pathOf(newFileName) + " its permissions");
  if (!syncFile(output_.get())) stopWithReason(FatalCode::cannotWrite, "cannot write " + pathOf(newFileName));
}

void UserFileReplacement::requireOwnNewFile() const {
  if (!directory_.names(nameOf(newFileName).c_str(), outputStamp_))
    fatalExit(FatalCode::cannotCreate, pathOf(newFileName) +
                                           " is no longer this run's file: another process replaced or removed it; "
                                           "nothing was changed");
}

// A board node that wrote to the user file during the run would lose its
// write: the name still reaches the file the run read, with its size and
// last write as found, through the open file; and before the run gives it
// names of its own, which move it, its change time too (a write that set
// its time back, new permissions).
void UserFileReplacement::requireUnchangedUserFile(const std::string& state, bool namesGiven) const {
  const auto now = stampOf(input_.get());
  const auto named = directory_.entryStamp(nameOf(userFileName).c_str());
  const bool unchanged = now && named && sameFile(*named, inputStamp_) && now->size == inputStamp_.size &&
                         now->modified == inputStamp_.modified && (namesGiven || now->changed == inputStamp_.changed);
  if (!unchanged)
    fatalExit(FatalCode::cannotRead, pathOf(userFileName) + " changed during the run; " + state +
                                         ". The board must be down while this program runs");
}

// ZELTRAN.BAK becomes the file that USER.BBS is now, and with KEEPBACKUPS a
// generation too, both made as carefully. Tells whether the backup is
// another name of it.
bool UserFileReplacement::setBackupAside() {
  const std::string userName = nameOf(userFileName);
  // A run stopped between its two renames left the backup made already.
  const bool backupIsTheOldFile = directory_.names(nameOf(backupFileName).c_str(), inputStamp_) ||
                                  linkOrCopy(userName, input_.get(), inputStamp_, nameOf(keptFileName));
  if (keepBackups_ != 0) {
    const std::string generation = nextGenerationName(directory_, place_);
    linkOrCopy(userName, input_.get(), inputStamp_, generation);
    generationMade_ = generation;  // this run's to remove, should it stop before the swap
  }
  return backupIsTheOldFile;
}

// The previous backup goes only once the new one is complete, and USER.BBS
// names the old file or the new one at every moment.
void UserFileReplacement::swap() {
  const std::string backupName = nameOf(backupFileName), keptName = nameOf(keptFileName);
  // From the first rename on, a generation kept aside may be the only file of what USER.BB$ was.
  madeAside_.clear();
  if (!directory_.names(backupName.c_str(), inputStamp_) && !directory_.rename(keptName.c_str(), backupName.c_str()))
    stopWithReason(FatalCode::cannotCreate, "cannot rename " + pathOf(keptFileName) + " to " + pathOf(backupFileName));
  requireOwnNewFile();
  requireUnchangedUserFile(pathOf(userFileName) + " is untouched", true);
  // Until the run has told how the swap ended, the next run must not take
  // its word for it: a kill from here on leaves this said.
  if (!writeUnfinishedNote("a run began to replace " + pathOf(userFileName) + " and did not finish: " +
                               pathOf(userFileName) + " is the file it found or its new one, and " +
                               pathOf(backupFileName) + " is the file it found",
                           true))
    stopWithReason(FatalCode::cannotCreate, "cannot write " + pathOf(unfinishedRunFileName) + "; " +
                                                pathOf(userFileName) + " is untouched and " + pathOf(backupFileName) +
                                                " is a copy of it");
  if (!directory_.replace(nameOf(newFileName).c_str(), nameOf(userFileName).c_str(), output_, input_))
    stopWithReason(FatalCode::cannotWrite, "cannot rename " + pathOf(newFileName) + " to " + pathOf(userFileName) +
                                               "; " + pathOf(userFileName) + " is untouched and " +
                                               pathOf(backupFileName) + " is a copy of it");
  newFilePending_ = false;
  disarmRemovalOnInterrupt();
}

// The new file is in place: from here on a failure says so.
void UserFileReplacement::confirmOnDisk(bool backupIsTheOldFile) {
  if (!directory_.sync())
    stopWithReason(FatalCode::unfinishedSwap,
                   "the new " + pathOf(userFileName) +
                       " is in place, but the system could not confirm that it is on disk; check the board before "
                       "running again");
  // Where the platform closed the old file for the swap, USER.BB$ is it, if it is another name of it.
  const std::string backupName = nameOf(backupFileName);
  const auto old = input_ ? stampOf(input_.get())
                          : (backupIsTheOldFile ? directory_.stamp(backupName.c_str()) : std::optional(inputStamp_));
  if (!old || old->size != inputStamp_.size || old->modified != inputStamp_.modified) {
    oldFileWritten_ = true;  // the note must not let the next run take the new file for whole
    fatalExit(FatalCode::unfinishedSwap,
              pathOf(userFileName) + " was written to while it was being replaced: the new " + pathOf(userFileName) +
                  " lacks that write, " +
                  (backupIsTheOldFile ? "which only " + pathOf(backupFileName) + " holds"
                                      : "and so does " + pathOf(backupFileName) + ", copied before it") +
                  ". The board must be down while this program runs");
  }
}

// Two names hold the same users: one file, or two files of the same bytes.
// Where either cannot be read, they count as different.
bool UserFileReplacement::sameContent(const std::string& a, const std::string& b) const {
  const auto first = directory_.entryStamp(a.c_str()), second = directory_.entryStamp(b.c_str());
  if (!first || !second || !first->regular || !second->regular) return false;
  if (sameFile(*first, *second)) return true;
  if (first->size != second->size) return false;
  const FileHandle one = directory_.openForReading(a.c_str()), other = directory_.openForReading(b.c_str());
  const auto oneStamp = one ? stampOf(one.get()) : std::nullopt, otherStamp = other ? stampOf(other.get()) : std::nullopt;
  if (!oneStamp || !otherStamp || !sameFile(*oneStamp, *first) || !sameFile(*otherStamp, *second)) return false;
  std::vector<char> left(1 << 16), right(1 << 16);
  for (;;) {
    const std::size_t got = std::fread(left.data(), 1, left.size(), one.get());
    if (std::fread(right.data(), 1, right.size(), other.get()) != got ||
        !std::equal(left.begin(), left.begin() + static_cast<std::ptrdiff_t>(got), right.begin()))
      return false;
    if (got < left.size()) return std::ferror(one.get()) == 0 && std::ferror(other.get()) == 0;
  }
}

// The n most recently made generations that hold users no other backup
// holds stay: the newest that holds what USER.BBS holds, and the newest that
// holds what USER.BB$ holds, are kept and do not count, for they cost no
// backup; one that holds what a newer one holds goes. So a restore, whose
// generations hold the file it brings back and the file it replaced, keeps
// every older backup. What is no plain file at a generation's name is none:
// it neither counts nor goes. One that cannot go is tried again by the next
// run. Without KEEPBACKUPS none are touched: a line left out of the control
// file must not take the generations that an earlier setting kept.
void UserFileReplacement::removeOldGenerations() const {
  if (keepBackups_ == 0) {
    if (!keptAside_.empty()) directory_.remove(keptAside_.c_str());
    return;
  }
  const std::string current[] = {nameOf(userFileName), nameOf(backupFileName)};
  bool currentKept[] = {false, false};
  std::vector<std::string> kept;
  for (const std::string& generation : generationsIn(directory_, place_)) {
    const auto entry = directory_.entryStamp(generation.c_str());
    if (!entry || !entry->regular) continue;
    const auto holds = [&](const std::string& other) { return sameContent(generation, other); };
    const auto* const same = std::find_if(std::begin(current), std::end(current), holds);
    bool keep = false;
    if (same != std::end(current)) {
      bool& already = currentKept[same - std::begin(current)];
      keep = !already;
      already = true;
    } else if (kept.size() < keepBackups_ && std::none_of(kept.begin(), kept.end(), holds)) {
      keep = true;
      kept.push_back(generation);
    }
    if (!keep) directory_.remove(generation.c_str());
  }
}

// ZELTRAN.ERR, whole and on disk, in place of any earlier one. With
// `identities`, the files the run found, kept and made, as they are now, so
// that the next run can tell which of them USER.BBS is.
bool UserFileReplacement::writeUnfinishedNote(const std::string& text, bool identities) const {
  const std::string name = nameOf(unfinishedRunFileName);
  LocalTime now = localTimeAt(secondsNow());
  now.year %= 10000;
  std::string lines = formatTime(now, isoTimePattern) + " " + text + "\n";
  if (identities) {
    // The file found as the run read it: a write since then, however late,
    // must show as one to the next run.
    auto found = input_ ? stampOf(input_.get()) : std::nullopt;
    if (found) found->size = inputStamp_.size, found->modified = inputStamp_.modified;
    const auto kept = directory_.entryStamp(nameOf(backupFileName).c_str());
    const auto made = output_ ? stampOf(output_.get()) : std::nullopt;
    if (found && kept && made) lines += noteIdentityLines({*found, *kept, *made});
  }
  if (!directory_.remove(name.c_str())) return false;
  FileHandle note = directory_.createPlain(name.c_str());
  // Whoever may read the user file may read what stops the next run; the
  // note is written all the same where that cannot be given.
  const std::string userName = nameOf(userFileName);
  FileHandle userFile = input_ ? nullptr : directory_.openForReading(userName.c_str());
  std::FILE* const from = input_ ? input_.get() : userFile.get();
  const auto fromStamp = input_ ? std::optional(inputStamp_) : from ? stampOf(from) : std::nullopt;
  if (note && fromStamp) copyAccess(from, *fromStamp, note.get());
  return note && std::fwrite(lines.data(), 1, lines.size(), note.get()) == lines.size() && syncFile(note.get()) &&
         std::fclose(note.release()) == 0 && directory_.sync();
}

HeldSignal UserFileReplacement::signalDuringSwap() { return held_ ? held_->take() : HeldSignal::none; }

std::string signalDuringSwapLine(HeldSignal signal) {
  const char* const what = signal == HeldSignal::hangup        ? "a hangup"
                           : signal == HeldSignal::termination ? "a termination"
                                                               : "an interrupt";
  return std::string(what) + " came during the swap; the run finished first";
}

// What the commit must open, at most at once: ZELTRAN.ERR, a copy in the
// making or the directory's listing, and a file looked at by its place
// before it is opened. (Comparing two generations afterwards may take more;
// where it cannot, it keeps both.)
constexpr unsigned commitHandles = 2;

// The commit's descriptors are in hand before the pass: a run short of
// them stops here, before its first marking line, not in its commit.
void UserFileReplacement::reserveForCommit() {
  if (!directory_.reserveHandles(commitHandles))
    stopWithReason(FatalCode::cannotCreate, "cannot keep in hand what the swap opens (" +
                                                pathOf(unfinishedRunFileName) + ", a copy or generation of " +
                                                pathOf(userFileName) + "); nothing was changed");
}

void UserFileReplacement::commit(const std::function<void()>& lastLook) {
  directory_.releaseReserved();
  syncNewFile();
  requireOwnNewFile();
  requireUnchangedUserFile("nothing was changed", false);
  const bool backupIsTheOldFile = setBackupAside();
  if (lastLook) lastLook();
  held_.emplace();  // interrupts wait from the first rename to the end of the report
  try {
    swap();
    confirmOnDisk(backupIsTheOldFile);
  } catch (...) {
    const FatalError error = currentFatalError();
    if (error.code == FatalCode::unfinishedSwap)
      writeUnfinishedNote(error.detail, !oldFileWritten_);
    else  // the board is as a run can vouch for: no note, not half a one either
      directory_.remove(nameOf(unfinishedRunFileName).c_str());
    held_->take();  // the run is stopping already, and says why
    throw;
  }
  // A note left behind would stop the next run for nothing.
  if (!directory_.remove(nameOf(unfinishedRunFileName).c_str())) {
    held_->take();
    stopWithReason(FatalCode::unfinishedSwap, "the new " + pathOf(userFileName) + " is in place, but " +
                                                  pathOf(unfinishedRunFileName) +
                                                  " cannot be removed and would stop the next run; remove it");
  }
  directory_.sync();
  removeOldGenerations();
  output_.reset();
  input_.reset();
}

FileHandle UserFileReplacement::madeFileToRead() const {
  FileHandle file = directory_.openForReading(nameOf(userFileName).c_str());
  const auto now = file ? stampOf(file.get()) : std::nullopt;
  if (!now || !sameFile(*now, outputStamp_)) return {};
  return file;
}

std::string UserFileReplacement::previousFileNames() const {
  std::string names = pathOf(backupFileName);
  if (!generationMade_.empty() && directory_.entryStamp(generationMade_.c_str()))
    names += " and " + pathOfEntry(generationMade_);
  return names;
}

std::vector<FileStamp> UserFileReplacement::boardFiles() const {
  std::vector<FileStamp> found = {inputStamp_, outputStamp_};
  for (const char* name : {userFileName, backupFileName, newFileName, keptFileName})
    if (const auto stamp = directory_.stamp(nameOf(name).c_str())) found.push_back(*stamp);
  return found;
}

std::optional<std::string> unfinishedRunIn(const BoardDirectory& directory, const BoardPlace& place) {
  const auto note = readNote(directory, place);
  if (!note) return std::nullopt;
  return note->shown;
}

std::string unfinishedRunLine(const std::string& note, const std::string& userFile, const std::string& notePath) {
  return "an earlier run did not finish with " + userFile + " (" + notePath + ": " + note + "): check the board (" +
         restoreCommandName + " lists the backups), then remove " + notePath;
}

bool copyWhole(std::FILE* from, std::FILE* to) {
  if (std::fseek(from, 0, SEEK_SET) != 0) return false;
  std::vector<char> buffer(1 << 20);
  for (;;) {
    const std::size_t got = std::fread(buffer.data(), 1, buffer.size(), from);
    if (got > 0 && (std::fwrite(buffer.data(), 1, got, to) != got || std::ferror(to))) return false;
    if (got < buffer.size()) return std::ferror(from) == 0;
  }
}

FileHandle openUserFileToRead(const RunSettings& settings) {
  const BoardPlace place = boardPlace(settings.userPath);
  BoardDirectory directory;
  if (!directory.open(place.directory))
    stopWithReason(FatalCode::cannotRead, "cannot open the directory " + userFilePrefix(settings.userPath));
  FileStamp stamp;
  return openBoardFile(directory, place.namePrefix + userFileName, userFilePrefix(settings.userPath) + userFileName,
                       stamp, userFileAsLink);
}

}  // namespace zeltran
