#include "userfile/backups.h"

#include <algorithm>

#include "base/fatal.h"
#include "userfile/record_reader.h"
#include "userfile/user_record.h"

namespace zeltran {

std::vector<BackupFile> findBackups(const BoardDirectory& directory, const BoardPlace& place,
                                    const std::string& pathPrefix) {
  std::vector<BackupFile> found;
  const std::string backupName = place.namePrefix + backupFileName;
  // The run that set USER.BB$ aside renamed it into place, which moved its change time.
  if (const auto backup = directory.entryStamp(backupName.c_str()))
    found.push_back({backupName, pathPrefix + backupFileName, localTimeAt(backup->changed / 1'000'000'000)});
  for (const std::string& name : generationsIn(directory, place)) {
    const std::string_view inDirectory = std::string_view(name).substr(place.namePrefix.size());
    const auto generation = readGenerationName(inDirectory.substr(std::string_view(generationPrefix).size()));
    found.push_back({name, pathPrefix + std::string(inDirectory), madeLocally(*generation)});
  }
  return found;
}

std::uint64_t nameKey(std::string_view name) {
  // FNV-1a: eight bytes a user, whatever the board's size.
  std::uint64_t key = 14695981039346656037ULL;
  for (const char c : name) key = (key ^ static_cast<std::uint8_t>(c)) * 1099511628211ULL;
  return key;
}

UserFileUsers readUsers(std::FILE* file) {
  UserFileUsers users;
  RecordReader reader(file);
  forEachRecord(reader, [&](UserRecord record) {
    ++users.records;
    if (!isDeleted(record)) users.names.push_back(nameKey(userName(record)));
  });
  std::sort(users.names.begin(), users.names.end());
  users.names.erase(std::unique(users.names.begin(), users.names.end()), users.names.end());
  return users;
}

std::uint64_t namesMissing(const std::vector<std::uint64_t>& from, const std::vector<std::uint64_t>& in) {
  std::uint64_t missing = 0;
  for (const std::uint64_t key : from)
    if (!std::binary_search(in.begin(), in.end(), key)) ++missing;
  return missing;
}

FileHandle openBackup(const BoardDirectory& directory, const BackupFile& backup, FileStamp& stamp) {
  return openBoardFile(directory, backup.name, backup.path, stamp, " is a symbolic link, not a backup");
}

std::uint64_t copyBackup(UserFileReplacement& files, const BackupFile& backup) {
  FileStamp before;
  const FileHandle input = openBackup(files.directory(), backup, before);
  if (runsAsRoot() && before.owner != files.userFileStamp().owner)
    fatalExit(FatalCode::cannotRead, backup.path + " belongs to " + ownerText(before) + ", not to " +
                                         ownerText(files.userFileStamp()) + " as " + files.pathOf(userFileName) +
                                         " does; it is not restored");
  if (!copyWhole(input.get(), files.newFile()))
    fatalExit(std::ferror(input.get()) ? FatalCode::cannotRead : FatalCode::cannotWrite,
              "cannot copy " + backup.path + " to " + files.pathOf(newFileName) + ": " + systemReason());
  const auto after = stampOf(input.get());
  if (!after || !unchangedSince(before, *after))
    fatalExit(FatalCode::cannotRead, backup.path + " changed while it was copied; nothing was changed");
  // The commit replaces USER.BB$ before the swap: what is being restored
  // must outlive a stop between the two.
  if (backup.name == files.nameOf(backupFileName))
    files.keepAside(backup.name, input.get(), before);
  return after->size / userRecordSize;
}

}  // namespace zeltran
