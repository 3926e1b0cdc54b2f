#include "userfile/user_files.h"

#include <utility>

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

bool isBoardFile(const std::string& path, const RunSettings& settings) {
  const BoardPlace board = boardPlace(settings.userPath);
  const BoardPlace candidate = splitPath(path);
  const auto target = stampOfPath(path);
  const auto boardDirectory = stampOfPath(board.directory.empty() ? "." : board.directory);
  const auto candidateDirectory = stampOfPath(candidate.directory.empty() ? "." : candidate.directory);
  const bool sameDirectory = boardDirectory && candidateDirectory && sameFile(*boardDirectory, *candidateDirectory);
  for (const char* name : {userFileName, backupFileName, newFileName}) {
    const std::string boardName = board.namePrefix + name;
    if (!target && sameDirectory && sameName(candidate.namePrefix, boardName)) return true;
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

// Fatal 5 unless it is a file that can be read. Opening does not wait, even
// for a pipe planted at the name.
FileHandle openForReading(const BoardDirectory& directory, const std::string& name, const std::string& path,
                          FileStamp& stamp) {
  FileHandle input = directory.openForReading(name.c_str());
  if (!input) fatalExit(FatalCode::cannotRead);
  const auto found = stampOf(input.get());
  if (!found) fatalExit(FatalCode::cannotRead);
  if (!found->regular) fatalExit(FatalCode::cannotRead, path + " is not a file");
  stamp = *found;
  return input;
}

void openUserFile(UserFiles& files) {
  files.input =
      openForReading(files.directory, files.nameOf(userFileName), files.pathOf(userFileName), files.inputStamp);
}

void checkBackupCanBeReplaced(const UserFiles& files) {
  const auto backup = files.directory.entryStamp(files.nameOf(backupFileName).c_str());
  if (backup && backup->directory)
    fatalExit(FatalCode::cannotCreate, files.pathOf(backupFileName) + " is a directory and cannot be replaced");
}

}  // namespace

FileHandle openUserFileToRead(const RunSettings& settings) {
  const BoardPlace place = boardPlace(settings.userPath);
  BoardDirectory directory;
  if (!directory.open(place.directory)) fatalExit(FatalCode::cannotRead);
  FileStamp stamp;
  return openForReading(directory, place.namePrefix + userFileName, userFilePrefix(settings.userPath) + userFileName,
                        stamp);
}

UserFiles prepareUserFiles(const RunSettings& settings) {
  UserFiles files;
  files.pathPrefix = userFilePrefix(settings.userPath);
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
