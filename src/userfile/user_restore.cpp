#include "userfile/user_restore.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>

#include "base/fatal.h"
#include "userfile/record_reader.h"

namespace zeltran {

namespace {

// One record of a file, as the restore tells users apart: by the whole
// name, folded as foldedName folds it, never by a digest of it, which a
// name chosen to match another's digest could pass for.
struct Sighting {
  std::string name;
  std::uint64_t index;  // in the file, from 0
  bool deleted;
};

bool byName(const Sighting& a, const Sighting& b) {
  return a.name < b.name || (a.name == b.name && a.index < b.index);
}

struct Group {
  std::vector<Sighting>::const_iterator begin, end;
  std::size_t size() const { return static_cast<std::size_t>(end - begin); }
  bool live() const {
    return std::any_of(begin, end, [](const Sighting& s) { return !s.deleted; });
  }
};

Group groupOf(const std::vector<Sighting>& sorted, const std::string& name) {
  const auto range = std::equal_range(sorted.begin(), sorted.end(), Sighting{name, 0, false},
                                      [](const Sighting& a, const Sighting& b) { return a.name < b.name; });
  return {range.first, range.second};
}

// The users the restore brings back, and the names it tells of, by their
// records in the backup.
struct Plan {
  std::map<std::uint64_t, std::uint64_t> inPlace;  // backup index -> index in USER.BBS
  std::vector<std::uint64_t> added;                // backup indexes
  std::map<std::uint64_t, NameNotBack> notBack;    // backup index -> what is told, without the name yet
  std::vector<std::string> namesNotInBackup;
};

Plan plan(const std::vector<Sighting>& current, const std::vector<Sighting>& backup,
          const std::vector<std::string>& chosenNames, bool named) {
  Plan plan;
  for (auto at = backup.begin(); at != backup.end();) {
    const Group inBackup = groupOf(backup, at->name);
    at = inBackup.end;
    if (named && !std::binary_search(chosenNames.begin(), chosenNames.end(), inBackup.begin->name)) continue;
    const Group inUserFile = groupOf(current, inBackup.begin->name);
    const std::uint64_t first = inBackup.begin->index;
    using Why = NameNotBack::Why;
    // Without --name, only names a restore would act on are told of.
    if (!inBackup.live()) {
      if (named) plan.notBack[first] = {{}, Why::markedInBackup, 0};
    } else if (inUserFile.live()) {
      if (named) plan.notBack[first] = {{}, Why::inUserFile, 0};
    } else if (inBackup.size() > 1) {
      plan.notBack[first] = {{}, Why::heldTwiceInBackup, inBackup.size()};
    } else if (inUserFile.size() > 1) {
      plan.notBack[first] = {{}, Why::heldTwiceInUserFile, inUserFile.size()};
    } else if (inUserFile.size() == 1) {
      plan.inPlace[first] = inUserFile.begin->index;
    } else {
      plan.added.push_back(first);
    }
  }
  std::sort(plan.added.begin(), plan.added.end());
  return plan;
}

using Block = std::vector<std::uint8_t>;
constexpr std::size_t recordsPerBlock = 512;

UserRecord recordAt(const Block& block, std::size_t at) {
  return UserRecord{std::span<const std::uint8_t, userRecordSize>(block.data() + at, userRecordSize)};
}

// Every record of a file, as sightings; `each` sees each record too.
template <typename Each>
std::vector<Sighting> sightingsOf(std::FILE* file, Each&& each) {
  std::vector<Sighting> found;
  RecordReader reader(file);
  std::uint64_t index = 0;
  forEachRecord(reader, [&](UserRecord record) {
    found.push_back({foldedName(userKeyName(record)), index, isDeleted(record)});
    each(record, index++);
  });
  std::sort(found.begin(), found.end(), byName);
  return found;
}

void toStart(std::FILE* file) {
  if (std::fseek(file, 0, SEEK_SET) != 0) stopOnReadError(errno);
}

void write(UserFileReplacement& files, const std::uint8_t* bytes, std::size_t size) {
  if (size != 0 && std::fwrite(bytes, 1, size, files.newFile()) != size)
    fatalExit(FatalCode::cannotWrite, "cannot write " + files.pathOf(newFileName) + ": " + systemReason());
}

}  // namespace

UsersRestored restoreUsers(UserFileReplacement& files, const BackupFile& backup,
                           const std::vector<std::string>& names) {
  UsersRestored restored;
  const std::vector<Sighting> current = sightingsOf(files.userFile(), [](UserRecord, std::uint64_t) {});

  FileStamp opened;
  const FileHandle input = openBackupToRestore(files, backup, opened);
  std::vector<bool> nameFound(names.size(), false);
  std::vector<std::string> chosenNames;
  const std::vector<Sighting> held = sightingsOf(input.get(), [&](UserRecord record, std::uint64_t) {
    const std::string_view name = userKeyName(record);
    for (std::size_t i = 0; i < names.size(); ++i)
      if (sameNameFolded(name, names[i])) {
        nameFound[i] = true;
        chosenNames.push_back(foldedName(name));
      }
  });
  std::sort(chosenNames.begin(), chosenNames.end());
  Plan chosen = plan(current, held, chosenNames, !names.empty());

  // The backup's records of the users brought back, and the names told of.
  std::map<std::uint64_t, UserBroughtBack> fromBackup;  // by backup index
  toStart(input.get());
  {
    RecordReader reader(input.get());
    std::uint64_t index = 0;
    forEachRecord(reader, [&](UserRecord record) {
      const std::uint64_t at = index++;
      if (const auto told = chosen.notBack.find(at); told != chosen.notBack.end())
        told->second.name = std::string(userKeyName(record));
      if (chosen.inPlace.count(at) || std::binary_search(chosen.added.begin(), chosen.added.end(), at)) {
        UserBroughtBack& user = fromBackup[at];
        std::copy(record.bytes.begin(), record.bytes.end(), user.record.begin());
      }
    });
  }
  // A backup cut short since the first reading: fatal 5, as any backup changed while read.
  if (fromBackup.size() != chosen.inPlace.size() + chosen.added.size())
    fatalExit(FatalCode::cannotRead, backup.path + " changed while it was read; nothing was changed");
  // Each record goes from here to the report's list: one copy of it at a time.
  const auto take = [&](std::uint64_t at) { return std::move(fromBackup.extract(at).mapped()); };
  restored.back.reserve(fromBackup.size());
  for (const auto& [at, told] : chosen.notBack) restored.notBack.push_back(told);
  for (std::size_t i = 0; i < names.size(); ++i)
    if (!nameFound[i]) restored.notBack.push_back({names[i], NameNotBack::Why::notInBackup, 0});
  if (chosen.inPlace.empty() && chosen.added.empty()) return restored;  // nothing to write

  // USER.BBS as it is, with the users marked there given their status back.
  std::map<std::uint64_t, std::uint64_t> unmark;  // index in USER.BBS -> backup index
  for (const auto& [at, index] : chosen.inPlace) unmark[index] = at;
  toStart(files.userFile());
  RecordReader reader(files.userFile());
  Block block(recordsPerBlock * userRecordSize);
  std::uint64_t index = 0;
  while (const std::size_t whole = reader.read(block)) {
    for (std::size_t at = 0; at < whole; at += userRecordSize, ++index) {
      const auto found = unmark.find(index);
      if (found == unmark.end()) continue;
      UserBroughtBack user = take(found->second);
      if (!sameNameFolded(userKeyName(recordAt(block, at)), userKeyName(user.view())))
        fatalExit(FatalCode::cannotRead, files.pathOf(userFileName) + " changed while it was read; nothing was changed");
      const std::uint16_t status = userStatus(user.view());
      writeLe16(block.data() + at + userField::status, status);
      std::copy_n(block.data() + at, userRecordSize, user.record.begin());
      user.recordNumber = index + 1;
      restored.back.push_back(user);
    }
    write(files, block.data(), whole);
  }
  restored.trailingBytes = reader.fragmentBytes();
  restored.records = index;
  for (const std::uint64_t at : chosen.added) {
    UserBroughtBack user = take(at);
    user.added = true;
    user.recordNumber = ++restored.records;
    write(files, user.record.data(), user.record.size());
    restored.back.push_back(user);
  }
  if (!restored.back.empty())
    restored.backupKeptAs =
        holdBackupThroughCommit(files, backup, input.get(), opened, UserFileReplacement::KeepAside::forGood);
  return restored;
}

}  // namespace zeltran
