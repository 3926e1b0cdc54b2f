/*
 * Finds the earlier user files that a board keeps, reads and compares their users, and feeds a
 * backup into the replacement of USER.BBS. findBackups builds the numbered list from which the
 * other functions take their BackupFile. For a comparison, readUsers reduces each file to sorted
 * keys and compareUsers walks two such lists together. For a restore, a backup is opened, read and
 * then checked against the stamp taken at opening, in that order, before the caller commits.
 */
#include "userfile/backups.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <tuple>

#include "base/fatal.h"
#include "userfile/record_reader.h"
#include "userfile/user_record.h"

namespace zeltran {

std::string BackupFile::shown() const {
  std::string text = path;
  for (const std::string& other : otherPaths) text += " = " + other;
  return text;
}

namespace {

// Compares field by field from the year down to the second. Equal times are not earlier, so a tie
// keeps the time already held.
bool earlier(const LocalTime& a, const LocalTime& b) {
  const auto key = [](const LocalTime& t) { return std::tuple(t.year, t.month, t.day, t.hour, t.minute, t.second); };
  return key(a) < key(b);
}

}  // namespace

std::vector<BackupFile> findBackups(const BoardDirectory& directory, const BoardPlace& place,
                                    const std::string& pathPrefix) {
  std::vector<BackupFile> found;
  // Runs parallel to `found`: whatever is added to one must be added to the other, or the search
  // for the same file below would match the wrong backup.
  std::vector<std::optional<FileStamp>> files;  // of each backup found, where it is a plain file
  bool generationTimes = false;                 // of the backup at the front, USER.BB$, once one joins it
  const auto plainFile = [&](const std::string& name) {
    auto stamp = directory.entryStamp(name.c_str());
    // A missing file, a symbolic link or anything but a regular file gives no stamp, and so is
    // never merged with another entry.
    return stamp && stamp->regular && !stamp->symbolicLink ? stamp : std::nullopt;
  };
  const std::string backupName = place.namePrefix + backupFileName;
  // A generation that is USER.BBS itself is no backup: a run stopped before
  // its swap left it, and counting it would shift every number after it.
  const auto userFile = plainFile(place.namePrefix + userFileName);
  // Listed under whatever kind of entry it is, so that it keeps number 1; openBackup is what turns
  // a symbolic link away. Its time is provisional until a generation proves to be the same file.
  if (const auto backup = directory.entryStamp(backupName.c_str())) {
    found.push_back({backupName, pathPrefix + backupFileName, {}, localTimeAt(backup->changed / 1'000'000'000)});
    files.push_back(plainFile(backupName));
  }
  for (const std::string& name : generationsIn(directory, place)) {
    const std::string_view inDirectory = std::string_view(name).substr(place.namePrefix.size());
    // The result is used without a test, so generationsIn must give only names that begin with the
    // board's prefix and that readGenerationName can read.
    const auto generation = readGenerationName(inDirectory.substr(std::string_view(generationPrefix).size()));
    const std::string path = pathPrefix + std::string(inDirectory);
    const LocalTime made = madeLocally(*generation);
    const auto file = plainFile(name);
    if (file && userFile && sameFile(*file, *userFile)) continue;
    // Ends at found.size() when no earlier entry is the same file. A generation without a stamp
    // matches nothing and gets an entry of its own.
    std::size_t same = 0;
    while (same < found.size() && !(file && files[same] && sameFile(*file, *files[same]))) ++same;
    if (same == found.size()) {
      found.push_back({name, path, {}, made});
      files.push_back(file);
      continue;
    }
    // The same file under another name: a generation's name tells when the
    // run that made both set it aside; of two, the older.
    BackupFile& backup = found[same];
    backup.otherPaths.push_back(path);
    // The first generation to join USER.BB$ replaces its change time even when it is later: a
    // change time of 04:29 gives way to a name that says 04:30. After that, only an earlier time
    // replaces the one held.
    const bool fromChangeTime = same == 0 && backup.name == backupName && !generationTimes;
    if (fromChangeTime || earlier(made, backup.made)) backup.made = made;
    if (same == 0) generationTimes = true;
  }
  return found;
}

std::uint64_t nameKey(std::string_view name) {
  // FNV-1a: eight bytes a user, whatever the board's size.
  std::uint64_t key = 14695981039346656037ULL;
  // Hashes the bytes as given, so callers fold the case first, as readUsers does. The cast keeps
  // bytes above 127 from being extended with their sign, which would make keys differ between
  // platforms.
  for (const char c : name) key = (key ^ static_cast<std::uint8_t>(c)) * 1099511628211ULL;
  return key;
}

std::uint64_t recordKey(UserRecord record) {
  // Eight bytes at a time: a list reads every record of every backup.
  std::uint64_t key = 14695981039346656037ULL;
  std::size_t at = 0;
  for (; at + 8 <= userRecordSize; at += 8) {
    std::uint64_t word;
    // Copied because the bytes need not be aligned for a 64-bit read. The word follows the
    // machine's byte order, so these keys suit comparison within a run and not storage in a file.
    std::memcpy(&word, record.bytes.data() + at, 8);
    key = (key ^ word) * 1099511628211ULL;
    // Multiplication carries differences only upwards; the shift brings the high bits down again,
    // so that a change in a word's last bytes reaches the whole key.
    key ^= key >> 29;
  }
  // Takes the bytes left over when the record's size is no multiple of 8.
  for (; at < userRecordSize; ++at) key = (key ^ record.bytes[at]) * 1099511628211ULL;
  return key;
}

UserFileUsers readUsers(std::FILE* file) {
  UserFileUsers users;
  RecordReader reader(file);
  forEachRecord(reader, [&](UserRecord record) {
    // Counts marked records too, so `records` can exceed the number of users kept below.
    ++users.records;
    if (!isDeleted(record)) users.users.push_back({nameKey(foldedName(userKeyName(record))), recordKey(record)});
  });
  const auto byName = [](const UserKey& a, const UserKey& b) { return a.name < b.name; };
  // The stable sort keeps records of one name in file order, so that std::unique leaves the first.
  // It drops only neighbours, hence the sort before it.
  std::stable_sort(users.users.begin(), users.users.end(), byName);
  users.users.erase(std::unique(users.users.begin(), users.users.end(),
                                [](const UserKey& a, const UserKey& b) { return a.name == b.name; }),
                    users.users.end());
  return users;
}

std::vector<NamedRecord> recordsNamed(std::FILE* file, std::string_view name) {
  std::vector<NamedRecord> found;
  RecordReader reader(file);
  std::uint64_t number = 0;
  forEachRecord(reader, [&](UserRecord record) {
    // Counted before the name is tested, so the number is the record's place in the file from 1.
    // Marked records are returned as well; callers test isDeleted themselves.
    ++number;
    if (!sameNameFolded(userKeyName(record), name)) return;
    found.emplace_back().recordNumber = number;
    // UserRecord is only a view, so the bytes are copied to outlast the reader.
    std::copy(record.bytes.begin(), record.bytes.end(), found.back().record.begin());
  });
  return found;
}

// Merges two lists that must be sorted by name key with each key once, as readUsers leaves them.
// Backup keys 1, 3, 5 against current keys 1, 4, 5 give one back (3) and one lost (4); 5 counts as
// changed if its record keys differ.
UsersCompared compareUsers(const UserFileUsers& backup, const UserFileUsers& current) {
  UsersCompared compared;
  auto b = backup.users.begin(), c = current.users.begin();
  while (b != backup.users.end() || c != current.users.end()) {
    // The tests for the end come first, so that neither iterator is dereferenced once its list has
    // run out.
    if (c == current.users.end() || (b != backup.users.end() && b->name < c->name)) {
      ++compared.back;
      ++b;
    } else if (b == backup.users.end() || c->name < b->name) {
      ++compared.lost;
      ++c;
    } else {
      if (b->record != c->record) ++compared.changed;
      ++b;
      ++c;
    }
  }
  return compared;
}

FileHandle openBackup(const BoardDirectory& directory, const BackupFile& backup, FileStamp& stamp) {
  return openBoardFile(directory, backup.name, backup.path, stamp, " is a symbolic link, not a backup");
}

FileHandle openBackupToRestore(const UserFileReplacement& files, const BackupFile& backup, FileStamp& stamp) {
  FileHandle input = openBackup(files.directory(), backup, stamp);
  if (runsAsRoot() && stamp.owner != files.userFileStamp().owner)
    fatalExit(FatalCode::cannotRead, backup.path + " belongs to " + ownerText(stamp) + ", not to " +
                                         ownerText(files.userFileStamp()) + " as " + files.pathOf(userFileName) +
                                         " does; it is not restored");
  return input;
}

std::string holdBackupThroughCommit(UserFileReplacement& files, const BackupFile& backup, std::FILE* input,
                                    const FileStamp& opened, UserFileReplacement::KeepAside how) {
  // Takes the stamp from the open handle, not from the name, so it is the file that was read that
  // is compared.
  const auto now = stampOf(input);
  if (!now || !unchangedSince(opened, *now))
    fatalExit(FatalCode::cannotRead, backup.path + " changed while it was read; nothing was changed");
  // The commit replaces USER.BB$ before the swap: what is being restored
  // must outlive a stop between the two.
  if (backup.name != files.nameOf(backupFileName)) return "";
  return files.keepAside(backup.name, input, opened, how);
}

std::uint64_t copyBackup(UserFileReplacement& files, const BackupFile& backup) {
  FileStamp before;
  const FileHandle input = openBackupToRestore(files, backup, before);
  // An error flag on the input means that reading failed; otherwise the new file is to blame,
  // which decides the fatal code.
  if (!copyWhole(input.get(), files.newFile()))
    fatalExit(std::ferror(input.get()) ? FatalCode::cannotRead : FatalCode::cannotWrite,
              "cannot copy " + backup.path + " to " + files.pathOf(newFileName) + ": " + systemReason());
  // Must come after the copy, so that a change to the backup while it was being read is noticed
  // before the commit.
  holdBackupThroughCommit(files, backup, input.get(), before, UserFileReplacement::KeepAside::untilSwap);
  // Whole records only: the division leaves a trailing piece shorter than a record out of the
  // count.
  return before.size / userRecordSize;
}

}  // namespace zeltran
