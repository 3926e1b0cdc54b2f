#include "userfile/user_files.h"

#include <algorithm>
#include <cstdio>
#include <tuple>
#include <utility>
#include <vector>

#include "base/fatal.h"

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

std::string generationStamp(const LocalTime& time) {
  char stamp[32];
  std::snprintf(stamp, sizeof stamp, "%04d%02d%02d-%02d%02d%02d", time.year % 10000, time.month % 100, time.day % 100,
                time.hour % 100, time.minute % 100, time.second % 100);
  return stamp;
}

bool isGenerationName(std::string_view name) {
  if (!name.starts_with(generationPrefix)) return false;
  name.remove_prefix(std::string_view(generationPrefix).size());
  if (name.size() < 15 || name[8] != '-') return false;
  for (std::size_t i = 0; i < name.size(); ++i) {
    const bool digit = name[i] >= '0' && name[i] <= '9';
    if (!digit && i != 8 && !(i == 15 && name[i] == '-')) return false;
  }
  return name.size() == 15 || (name.size() > 16 && name[15] == '-');
}

std::vector<std::string> generationsIn(const BoardDirectory& directory, const BoardPlace& place) {
  std::vector<std::string> found;
  for (std::string& name : directory.namesStartingWith(place.namePrefix + generationPrefix))
    if (isGenerationName(std::string_view(name).substr(place.namePrefix.size()))) found.push_back(std::move(name));
  // Newest first: by the time in the name, then by the number of a later
  // run in the same second ("-2", "-10"), compared as numbers without
  // converting them.
  const std::size_t timeEnd = place.namePrefix.size() + std::string_view(generationPrefix).size() + 15;
  const auto key = [timeEnd](const std::string& name) {
    const std::string_view time = std::string_view(name).substr(0, timeEnd),
                           run = std::string_view(name).substr(timeEnd);
    return std::tuple(time, run.size(), run);
  };
  std::sort(found.begin(), found.end(), [&](const std::string& a, const std::string& b) { return key(a) > key(b); });
  return found;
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
  for (const char* name : {userFileName, backupFileName, newFileName, keptFileName}) {
    const std::string boardName = board.namePrefix + name;
    if (!target && sameDirectory &&
        (sameName(candidate.namePrefix, boardName) || (folds && equalFolded(candidate.namePrefix, boardName))))
      return true;
    const auto boardFile = stampOfPath(board.directory + boardName);
    if (target && boardFile && sameFile(*target, *boardFile)) return true;
  }
  return false;
}

UserFileReplacement::UserFileReplacement(UserFileReplacement&& other) noexcept
    : pathPrefix(std::move(other.pathPrefix)),
      keepBackups(other.keepBackups),
      generationTime(std::move(other.generationTime)),
      generationMade(std::move(other.generationMade)),
      keptAside(std::move(other.keptAside)),
      place(std::move(other.place)),
      directory(std::move(other.directory)),
      input(std::move(other.input)),
      inputStamp(other.inputStamp),
      output(std::move(other.output)),
      outputStamp(other.outputStamp),
      outputLocked(other.outputLocked),
      newFilePending(std::exchange(other.newFilePending, false)) {}

UserFileReplacement::~UserFileReplacement() {
  // A run that stops before the swap leaves the board as it found it; a
  // ZELTRAN.NEW that is not this run's file stays where it is.
  if (newFilePending) {
    BoardDirectory::forgetOnInterrupt();
    directory.removeOwn(nameOf(newFileName).c_str(), output, outputStamp);
    directory.remove(nameOf(keptFileName).c_str());
    if (!generationMade.empty()) directory.remove(generationMade.c_str());
  }
  output.reset();
  BoardDirectory::releaseInterrupts();
}

namespace {

[[noreturn]] void stopWithReason(FatalCode code, const std::string& what) {
  fatalExit(code, what + ": " + systemReason());
}

void createNewFile(UserFileReplacement& files) {
  const std::string name = files.nameOf(newFileName), path = files.pathOf(newFileName);
  // A run that was stopped may have left its new file; a live run's file is never touched.
  for (int attempt = 0; attempt < 2; ++attempt) {
    bool existed = false;
    files.output = files.directory.createNew(name.c_str(), existed, files.outputLocked);
    if (files.output) break;
    if (!existed) stopWithReason(FatalCode::cannotCreate, "cannot create " + path);
    switch (files.directory.judgeLeftover(name.c_str(), true)) {
      case Leftover::removed: continue;
      case Leftover::alive:
        fatalExit(FatalCode::cannotCreate,
                  "another run is working on " + files.pathOf(userFileName) + "; nothing was changed");
      case Leftover::stuck: fatalExit(FatalCode::cannotCreate, path + " is in the way and cannot be removed");
      case Leftover::unknown:
        fatalExit(FatalCode::cannotCreate,
                  path +
                      " exists: another run is writing this board, or a run was stopped; if no run is alive, "
                      "remove that file and run again");
    }
  }
  if (!files.output)
    fatalExit(FatalCode::cannotCreate, path + " came back at once: another run is starting on this board");
  files.newFilePending = true;
  const auto made = stampOf(files.output.get());
  if (!made) stopWithReason(FatalCode::cannotCreate, "cannot look at " + path);
  files.outputStamp = *made;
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

void openUserFile(UserFileReplacement& files) {
  const std::string name = files.nameOf(userFileName), path = files.pathOf(userFileName);
  files.input = openBoardFile(files.directory, name, path, files.inputStamp, userFileAsLink);
  if (hasNamesElsewhere(files.directory, files.place, files.inputStamp))
    fatalExit(FatalCode::cannotRead, path + " has " + std::to_string(files.inputStamp.links) +
                                         " names (hard links); nothing was changed. Give it one name and run again");
}

void checkBackupCanBeReplaced(const UserFileReplacement& files) {
  const auto backup = files.directory.entryStamp(files.nameOf(backupFileName).c_str());
  if (backup && backup->directory)
    fatalExit(FatalCode::cannotCreate, files.pathOf(backupFileName) + " is a directory and cannot be replaced");
}

// The new file takes the user file's place: it must let in exactly whom the
// user file lets in.
void keepAccess(UserFileReplacement& files) {
  const std::string problems = copyAccess(files.input.get(), files.inputStamp, files.output.get());
  if (!problems.empty())
    fatalExit(FatalCode::cannotCreate, "cannot give the new file " + problems + " of " + files.pathOf(userFileName) +
                                           "; nothing was changed. Run as the owner of that file or as root");
  // Without a lock, no permission bits tell other runs to leave it alone.
  if (!files.outputLocked && !setPermissions(files.output.get(), 0))
    stopWithReason(FatalCode::cannotCreate, "cannot mark " + files.pathOf(newFileName));
}

// A file of the board that another name is to reach.
struct Source {
  std::string name;  // in the directory
  std::string path;  // for messages
  std::FILE* file;
  const FileStamp& stamp;
};

Source userFileSource(const UserFileReplacement& files) {
  return {files.nameOf(userFileName), files.pathOf(userFileName), files.input.get(), files.inputStamp};
}

// `name` becomes the source file: another name of it where the file system
// has hard links, else a complete copy on the disk. Tells whether it is
// another name.
bool linkOrCopy(const UserFileReplacement& files, const Source& source, const std::string& name) {
  const std::string path = files.pathOfEntry(name);
  switch (files.directory.link(source.name.c_str(), name.c_str())) {
    case Linked::yes:
      if (!files.directory.names(name.c_str(), source.stamp))
        fatalExit(FatalCode::cannotRead, source.path + " was replaced during the run; nothing was changed");
      return true;
    case Linked::failed: stopWithReason(FatalCode::cannotCreate, "cannot give " + source.path + " the name " + path);
    case Linked::unsupported: break;
  }
  FileHandle copy = files.directory.createPlain(name.c_str());
  if (!copy) stopWithReason(FatalCode::cannotCreate, "cannot create " + path);
  std::setvbuf(copy.get(), nullptr, _IONBF, 0);
  const std::string problems = copyAccess(source.file, source.stamp, copy.get());
  if (!problems.empty())
    fatalExit(FatalCode::cannotCreate,
              "cannot give the copy " + path + " " + problems + " of " + source.path + "; nothing was changed");
  if (!copyWhole(source.file, copy.get()) || !syncFile(copy.get()) || std::fclose(copy.release()) != 0)
    stopWithReason(FatalCode::cannotCreate, "cannot copy " + source.path + " to " + path);
  return false;
}

// ZELTRAN.BAK becomes the file that USER.BBS is now. Tells whether it is
// another name of it.
bool makeBackup(UserFileReplacement& files) {
  // A run stopped between its two renames left the backup made already.
  if (files.directory.names(files.nameOf(backupFileName).c_str(), files.inputStamp)) return true;
  // The run cleared this name when it took the board.
  return linkOrCopy(files, userFileSource(files), files.nameOf(keptFileName));
}

// A generation's name for the time that no file has yet: "-2" and on after
// the first.
std::string freeGenerationName(const UserFileReplacement& files, const std::string& time) {
  const std::string base = files.nameOf(generationPrefix) + time;
  std::string name = base;
  for (int again = 2; files.directory.entryStamp(name.c_str()); ++again) name = base + "-" + std::to_string(again);
  return name;
}

// With KEEPBACKUPS, the file that USER.BBS is now is kept under the run's
// dated name too, made as carefully as the backup.
void makeGeneration(UserFileReplacement& files) {
  if (files.keepBackups == 0 || files.generationTime.empty()) return;
  const std::string name = freeGenerationName(files, files.generationTime);
  files.generationMade = name;  // from here on this run's to remove, whole or not
  linkOrCopy(files, userFileSource(files), name);
}

// Only the newest generations stay; one that cannot go is tried again by the next run.
// Without KEEPBACKUPS none are touched: a line left out of the control file
// must not take the generations that an earlier setting kept.
void removeOldGenerations(const UserFileReplacement& files) {
  if (files.keepBackups == 0) {
    if (!files.keptAside.empty()) files.directory.remove(files.keptAside.c_str());
    return;
  }
  const std::vector<std::string> generations = generationsIn(files.directory, files.place);
  for (std::size_t i = files.keepBackups; i < generations.size(); ++i) files.directory.remove(generations[i].c_str());
}

// A board node that wrote to the user file during the run would lose its write.
void requireUnchangedUserFile(const UserFileReplacement& files, const std::string& state) {
  const auto now = files.directory.entryStamp(files.nameOf(userFileName).c_str());
  if (!now || !unchangedSince(files.inputStamp, *now))
    fatalExit(FatalCode::cannotRead, files.pathOf(userFileName) + " changed during the run; " + state +
                                         ". The board must be down while this program runs");
}

// The same once USER.BBS has a second name, which moves its change time.
void requireUnwrittenUserFile(const UserFileReplacement& files, const std::string& state) {
  const auto now = stampOf(files.input.get());
  if (!now || now->size != files.inputStamp.size || now->modified != files.inputStamp.modified)
    fatalExit(FatalCode::cannotRead, files.pathOf(userFileName) + " changed during the run; " + state +
                                         ". The board must be down while this program runs");
}

void requireOwnNewFile(const UserFileReplacement& files) {
  if (!files.directory.names(files.nameOf(newFileName).c_str(), files.outputStamp))
    fatalExit(FatalCode::cannotCreate, files.pathOf(newFileName) +
                                           " is no longer this run's file: another process replaced or removed it; "
                                           "nothing was changed");
}

}  // namespace

void keepAsGeneration(UserFileReplacement& files, const std::string& name, std::FILE* file, const FileStamp& stamp,
                      const LocalTime& made) {
  for (const std::string& generation : generationsIn(files.directory, files.place))
    if (files.directory.names(generation.c_str(), stamp)) return;
  const std::string path = files.pathOfEntry(name);
  const std::string generation = freeGenerationName(files, generationStamp(made));
  linkOrCopy(files, {name, path, file, stamp}, generation);
  files.keptAside = generation;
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

UserFileReplacement prepareUserFiles(const RunSettings& settings) {
  UserFileReplacement files;
  files.keepBackups = settings.keepBackups;
  files.pathPrefix = userFilePrefix(settings.userPath);
  files.place = boardPlace(settings.userPath);
  if (!files.directory.open(files.place.directory))
    stopWithReason(FatalCode::cannotRead,
                   "cannot open the directory " + (files.place.directory.empty() ? "." : files.place.directory));

  // Two runs on one board would each write a new file from the same users:
  // stop before touching anything. Where the directory cannot be locked, the
  // exclusively created new file is the lock.
  const Lock lock = files.directory.lock();
  if (lock == Lock::busy)
    fatalExit(FatalCode::cannotCreate,
              "another run is working on " + files.pathOf(userFileName) + "; nothing was changed");
  createNewFile(files);
  // Holding the board, this run alone may clear a stopped run's backup in the making.
  if (!files.directory.remove(files.nameOf(keptFileName).c_str()))
    stopWithReason(FatalCode::cannotCreate, "cannot remove " + files.pathOf(keptFileName));

  openUserFile(files);
  checkBackupCanBeReplaced(files);
  keepAccess(files);

  // The pass reads and writes in large blocks of its own.
  std::setvbuf(files.input.get(), nullptr, _IONBF, 0);
  std::setvbuf(files.output.get(), nullptr, _IONBF, 0);
  return files;
}

std::vector<FileStamp> UserFileReplacement::boardFiles() const {
  std::vector<FileStamp> found = {inputStamp, outputStamp};
  for (const char* name : {userFileName, backupFileName, newFileName, keptFileName})
    if (const auto stamp = directory.stamp(nameOf(name).c_str())) found.push_back(*stamp);
  return found;
}

void UserFileReplacement::commit(const std::function<void()>& lastLook) {
  const std::string userName = nameOf(userFileName), backupName = nameOf(backupFileName), newName = nameOf(newFileName),
                    keptName = nameOf(keptFileName);
  // The new file must be whole on the disk, with its permissions, before it
  // can take the user file's name.
  if (!outputLocked && !setPermissions(output.get(), inputStamp.mode))
    stopWithReason(FatalCode::cannotWrite, "cannot give " + pathOf(newFileName) + " its permissions");
  if (!syncFile(output.get())) stopWithReason(FatalCode::cannotWrite, "cannot write " + pathOf(newFileName));
  requireOwnNewFile(*this);
  requireUnchangedUserFile(*this, "nothing was changed");

  // The previous backup goes only once the new one is complete, and
  // USER.BBS names the old file or the new one at every moment.
  const bool backupIsTheOldFile = makeBackup(*this);
  makeGeneration(*this);
  if (lastLook) lastLook();
  BoardDirectory::holdInterrupts();  // the board is about to change
  const bool backupMadeBefore = directory.names(backupName.c_str(), inputStamp);
  if (!backupMadeBefore && !directory.rename(keptName.c_str(), backupName.c_str()))
    stopWithReason(FatalCode::cannotCreate, "cannot rename " + pathOf(keptFileName) + " to " + pathOf(backupFileName));
  requireOwnNewFile(*this);
  requireUnwrittenUserFile(*this, pathOf(userFileName) + " is untouched");
  if (!directory.replace(newName.c_str(), userName.c_str(), output, input))
    stopWithReason(FatalCode::cannotWrite, "cannot rename " + pathOf(newFileName) + " to " + pathOf(userFileName) +
                                               "; " + pathOf(userFileName) + " is untouched and " +
                                               pathOf(backupFileName) + " is a copy of it");
  newFilePending = false;

  // The new file is in place: from here on a failure says so.
  if (!directory.sync())
    stopWithReason(FatalCode::unfinishedSwap,
                   "the new " + pathOf(userFileName) +
                       " is in place, but the system could not confirm that it is on disk; check the board before "
                       "running again");
  // Where the platform closed the old file for the swap, USER.BB$ is it, if it is another name of it.
  const auto old = input ? stampOf(input.get())
                         : (backupIsTheOldFile ? directory.stamp(backupName.c_str()) : std::optional(inputStamp));
  if (!old || old->size != inputStamp.size || old->modified != inputStamp.modified)
    fatalExit(FatalCode::unfinishedSwap,
              pathOf(userFileName) + " was written to while it was being replaced: the new " + pathOf(userFileName) +
                  " lacks that write, " +
                  (backupIsTheOldFile ? "which only " + pathOf(backupFileName) + " holds"
                                      : "and so does " + pathOf(backupFileName) + ", copied before it") +
                  ". The board must be down while this program runs");
  removeOldGenerations(*this);
  output.reset();
  input.reset();
  BoardDirectory::releaseInterrupts();
}

}  // namespace zeltran
