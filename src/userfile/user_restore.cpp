#include "userfile/user_restore.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <random>

#include "base/fatal.h"
#include "control/control_text.h"
#include "userfile/record_reader.h"

namespace zeltran {

namespace {

// Users are told apart by their whole names, folded as foldedName folds
// them, through a key of 61 bits under a seed that each restore draws
// afresh: nobody can choose a name to share another's key, and two of a
// million names share one once in many million restores. The three low
// bits of a key word say what is known of its record.
class NameKeys {
 public:
  NameKeys() : seed_(freshSeed()) {}

  std::uint64_t of(std::string_view name) const {
    std::uint64_t key = seed_ ^ (name.size() * 0x9E3779B97F4A7C15ULL);
    for (const char c : name) key = (key ^ static_cast<std::uint8_t>(asciiUpper(c))) * 0x100000001B3ULL;
    key ^= key >> 33;
    key *= 0xFF51AFD7ED558CCDULL;
    key ^= key >> 33;
    key *= 0xC4CEB9FE1A85EC53ULL;
    key ^= key >> 33;
    return key & ~lowBits;
  }

  static constexpr std::uint64_t lowBits = 7;

 private:
  static std::uint64_t freshSeed() {
    std::uint64_t seed = static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
    try {
      std::random_device device;
      seed ^= (static_cast<std::uint64_t>(device()) << 32) ^ device();
    } catch (...) {
      // The clock alone: a board whose names were chosen against it is no likelier for that.
    }
    return seed;
  }

  std::uint64_t seed_;
};

constexpr std::uint64_t liveBit = 1;  // the record is not marked as deleted
bool sameName(std::uint64_t a, std::uint64_t b) { return (a | NameKeys::lowBits) == (b | NameKeys::lowBits); }
bool nameBefore(std::uint64_t a, std::uint64_t b) { return (a | NameKeys::lowBits) < (b | NameKeys::lowBits); }

std::uint64_t keyOf(const NameKeys& keys, UserRecord record) {
  return keys.of(userKeyName(record)) | (isDeleted(record) ? 0 : liveBit);
}

// A record of USER.BBS while the restore plans: ten bytes, the key word and
// the calls; bits 1 and 2 of the first record of a name count the backup's
// records of it, up to three.
struct HeldRecord {
  std::array<std::uint16_t, 5> parts;

  static HeldRecord of(std::uint64_t word, std::uint16_t calls) {
    return {{static_cast<std::uint16_t>(word >> 48), static_cast<std::uint16_t>(word >> 32),
             static_cast<std::uint16_t>(word >> 16), static_cast<std::uint16_t>(word), calls}};
  }
  std::uint64_t word() const {
    return (std::uint64_t{parts[0]} << 48) | (std::uint64_t{parts[1]} << 32) | (std::uint64_t{parts[2]} << 16) |
           parts[3];
  }
  std::uint16_t calls() const { return parts[4]; }
  unsigned backupRecords() const { return (parts[3] >> 1) & 3u; }
  void countBackupRecord() {
    if (backupRecords() < 3) parts[3] = static_cast<std::uint16_t>(parts[3] + 2);
  }
};

// The records of one name in USER.BBS.
struct HeldName {
  HeldRecord* begin = nullptr;
  HeldRecord* end = nullptr;
  std::size_t size() const { return static_cast<std::size_t>(end - begin); }
  std::size_t live() const {
    return static_cast<std::size_t>(std::count_if(begin, end, [](const HeldRecord& r) { return r.word() & liveBit; }));
  }
};

HeldName heldName(std::vector<HeldRecord>& held, std::uint64_t key) {
  const auto range = std::equal_range(held.begin(), held.end(), HeldRecord::of(key, 0),
                                      [](const HeldRecord& a, const HeldRecord& b) { return nameBefore(a.word(), b.word()); });
  return {held.data() + (range.first - held.begin()), held.data() + (range.second - held.begin())};
}

std::uint64_t recordsIn(const FileStamp& stamp) { return stamp.size / userRecordSize; }

// USER.BBS, a key word a record, sorted by name.
std::vector<HeldRecord> holdUserFile(std::FILE* file, std::uint64_t records, const NameKeys& keys) {
  std::vector<HeldRecord> held;
  held.reserve(records);
  RecordReader reader(file);
  forEachRecord(reader, [&](UserRecord record) { held.push_back(HeldRecord::of(keyOf(keys, record), userCalls(record))); });
  std::sort(held.begin(), held.end(), [](const HeldRecord& a, const HeldRecord& b) { return a.word() < b.word(); });
  return held;
}

// What the restore does with a name of the backup, in bits 1 and 2 of its key word.
enum Deed : std::uint64_t { none = 0, unmark = 2, add = 4 };
std::uint64_t deedOf(std::uint64_t word) { return word & 6; }

struct Told {
  std::uint64_t key;
  NameNotBack::Why why;
  std::uint64_t times;  // of USER.BBS's records; the backup's are counted as its names are read
};

// The names of the backup that the restore acts on or tells of: their key
// words, sorted, each marked with its deed; and the names told, sorted.
struct Plan {
  std::vector<std::uint64_t> deeds;  // the backup's records of names it acts on, by key word
  std::vector<Told> told;
  std::vector<bool> nameFound;  // of each --name
};

// The backup's records that a restore might act on: those of names that
// USER.BBS does not hold unmarked, or all of the names chosen.
void readBackup(std::FILE* input, std::uint64_t records, const NameKeys& keys, std::vector<HeldRecord>& held,
                const std::vector<std::string>& names, Plan& plan) {
  plan.deeds.reserve(names.empty() ? records : 0);
  plan.nameFound.assign(names.size(), false);
  RecordReader reader(input);
  forEachRecord(reader, [&](UserRecord record) {
    const std::string_view name = userKeyName(record);
    bool chosen = names.empty();
    for (std::size_t i = 0; i < names.size(); ++i)
      if (sameNameFolded(name, names[i])) chosen = plan.nameFound[i] = true;
    if (!chosen) return;
    const std::uint64_t key = keyOf(keys, record);
    const HeldName current = heldName(held, key);
    if (current.size() != 0) current.begin->countBackupRecord();
    if (!names.empty() || current.live() == 0) plan.deeds.push_back(key);
  });
  std::sort(plan.deeds.begin(), plan.deeds.end());
}

// Each name's deed, or why it is told; without --name, only names a restore
// would act on are told of.
void decide(Plan& plan, std::vector<HeldRecord>& held, bool named) {
  using Why = NameNotBack::Why;
  for (auto at = plan.deeds.begin(); at != plan.deeds.end();) {
    const auto end = std::find_if(at, plan.deeds.end(), [&](std::uint64_t word) { return !sameName(word, *at); });
    const bool live = std::any_of(at, end, [](std::uint64_t word) { return word & liveBit; });
    const HeldName current = heldName(held, *at);
    const auto tell = [&](Why why) { plan.told.push_back({*at & ~NameKeys::lowBits, why, current.size()}); };
    std::uint64_t deed = none;
    if (!live) {
      if (named) tell(Why::markedInBackup);
    } else if (current.live() != 0) {
      if (named) tell(Why::inUserFile);
    } else if (end - at > 1) {
      tell(Why::heldTwiceInBackup);
    } else if (current.size() > 1) {
      tell(Why::heldTwiceInUserFile);
    } else {
      deed = current.size() == 1 ? unmark : add;
    }
    for (; at != end; ++at) *at = (*at & ~std::uint64_t{6}) | deed;
  }
  std::erase_if(plan.deeds, [](std::uint64_t word) { return deedOf(word) == none; });
  std::sort(plan.told.begin(), plan.told.end(), [](const Told& a, const Told& b) { return a.key < b.key; });
}

template <typename Item, typename KeyOf>
const Item* findName(const std::vector<Item>& items, std::uint64_t key, KeyOf keyOf) {
  const auto found = std::lower_bound(items.begin(), items.end(), key,
                                      [&](const Item& item, std::uint64_t k) { return nameBefore(keyOf(item), k); });
  return found != items.end() && sameName(keyOf(*found), key) ? &*found : nullptr;
}

std::uint64_t wordOf(std::uint64_t word) { return word; }
std::uint64_t toldKey(const Told& told) { return told.key; }

// The status words that the users unmarked get back, and the names told
// with how many records of the backup hold them, in the order of the backup.
struct FromBackup {
  std::vector<std::pair<std::uint64_t, std::uint16_t>> statuses;  // key, status word; sorted by key
  std::vector<NameNotBack> told;
};

FromBackup readStatusesAndNames(std::FILE* input, const NameKeys& keys, const Plan& plan) {
  FromBackup found;
  std::vector<std::size_t> toldAt(plan.told.size(), SIZE_MAX);  // in found.told
  RecordReader reader(input);
  forEachRecord(reader, [&](UserRecord record) {
    const std::uint64_t key = keyOf(keys, record);
    if (const std::uint64_t* deed = findName(plan.deeds, key, wordOf); deed && deedOf(*deed) == unmark)
      found.statuses.emplace_back(key & ~NameKeys::lowBits, userStatus(record));
    const Told* told = findName(plan.told, key, toldKey);
    if (!told) return;
    std::size_t& at = toldAt[static_cast<std::size_t>(told - plan.told.data())];
    if (at == SIZE_MAX) {
      at = found.told.size();
      const bool counted = told->why == NameNotBack::Why::heldTwiceInBackup;
      found.told.push_back({std::string(userKeyName(record)), told->why, counted ? 0 : told->times});
    }
    if (told->why == NameNotBack::Why::heldTwiceInBackup) ++found.told[at].times;
  });
  std::sort(found.statuses.begin(), found.statuses.end());
  return found;
}

void toStart(std::FILE* file) {
  if (std::fseek(file, 0, SEEK_SET) != 0) stopOnReadError(errno);
}

void write(UserFileReplacement& files, const std::uint8_t* bytes, std::size_t size) {
  if (size != 0 && std::fwrite(bytes, 1, size, files.newFile()) != size)
    fatalExit(FatalCode::cannotWrite, "cannot write " + files.pathOf(newFileName) + ": " + systemReason());
}

using Block = std::vector<std::uint8_t>;
constexpr std::size_t recordsPerBlock = 512;

[[noreturn]] void changedWhileRead(const std::string& path) {
  fatalExit(FatalCode::cannotRead, path + " changed while it was read; nothing was changed");
}

// USER.BBS as it is, with the users marked there given their status back.
void writeUserFile(UserFileReplacement& files, const NameKeys& keys, const FromBackup& from, UsersRestored& restored) {
  toStart(files.userFile());
  RecordReader reader(files.userFile());
  Block block(recordsPerBlock * userRecordSize);
  std::uint64_t index = 0;
  while (const std::size_t whole = reader.read(block)) {
    for (std::size_t at = 0; at < whole; at += userRecordSize, ++index) {
      if (from.statuses.empty()) continue;
      const UserRecord record{std::span<const std::uint8_t, userRecordSize>(block.data() + at, userRecordSize)};
      const auto found = findName(from.statuses, keyOf(keys, record), [](const auto& s) { return s.first; });
      if (!found) continue;
      if (!isDeleted(record)) changedWhileRead(files.pathOf(userFileName));
      writeLe16(block.data() + at + userField::status, found->second);
      restored.inPlace.push_back({index + 1});
    }
    write(files, block.data(), whole);
  }
  if (restored.inPlace.size() != from.statuses.size()) changedWhileRead(files.pathOf(userFileName));
  restored.trailingBytes = reader.fragmentBytes();
  restored.records = index;
}

// Then, at the end and in the backup's order, the users whom USER.BBS lacks.
void addFromBackup(UserFileReplacement& files, std::FILE* input, const std::string& path, const NameKeys& keys,
                   const Plan& plan, UsersRestored& restored) {
  const auto toAdd = static_cast<std::uint64_t>(
      std::count_if(plan.deeds.begin(), plan.deeds.end(), [](std::uint64_t word) { return deedOf(word) == add; }));
  restored.firstAdded = restored.records + 1;
  if (toAdd == 0) return;
  toStart(input);
  RecordReader reader(input);
  Block block(recordsPerBlock * userRecordSize), out;
  out.reserve(block.size());
  while (const std::size_t whole = reader.read(block)) {
    for (std::size_t at = 0; at < whole; at += userRecordSize) {
      const UserRecord record{std::span<const std::uint8_t, userRecordSize>(block.data() + at, userRecordSize)};
      const std::uint64_t* deed = findName(plan.deeds, keyOf(keys, record), wordOf);
      if (!deed || deedOf(*deed) != add) continue;
      out.insert(out.end(), record.bytes.begin(), record.bytes.end());
      ++restored.added;
    }
    write(files, out.data(), out.size());
    out.clear();
  }
  // A backup cut short since the first reading: fatal 5, as any backup changed while read.
  if (restored.added != toAdd) changedWhileRead(path);
  restored.records += restored.added;
}

}  // namespace

UsersRestored restoreUsers(UserFileReplacement& files, const BackupFile& backup,
                           const std::vector<std::string>& names) {
  UsersRestored restored;
  const NameKeys keys;
  std::vector<HeldRecord> held = holdUserFile(files.userFile(), recordsIn(files.userFileStamp()), keys);

  FileStamp opened;
  const FileHandle input = openBackupToRestore(files, backup, opened);
  Plan plan;
  readBackup(input.get(), recordsIn(opened), keys, held, names, plan);
  decide(plan, held, !names.empty());
  std::vector<HeldRecord>().swap(held);

  FromBackup from;
  if (!plan.told.empty() || std::any_of(plan.deeds.begin(), plan.deeds.end(), [](std::uint64_t w) { return deedOf(w) == unmark; })) {
    toStart(input.get());
    from = readStatusesAndNames(input.get(), keys, plan);
  }
  restored.notBack = std::move(from.told);
  for (std::size_t i = 0; i < names.size(); ++i)
    if (!plan.nameFound[i]) restored.notBack.push_back({names[i], NameNotBack::Why::notInBackup, 0});
  if (plan.deeds.empty()) return restored;  // nothing to write

  writeUserFile(files, keys, from, restored);
  addFromBackup(files, input.get(), backup.path, keys, plan, restored);
  if (restored.back() != 0)
    restored.backupKeptAs =
        holdBackupThroughCommit(files, backup, input.get(), opened, UserFileReplacement::KeepAside::forGood);
  return restored;
}

void forEachUserBack(std::FILE* newUserFile, const std::string& path, const UsersRestored& restored,
                     const std::function<void(const UserBroughtBack&)>& each) {
  std::uint64_t done = 0;  // of the users brought back
  const auto numberOf = [&](std::uint64_t i) {
    return i < restored.inPlace.size() ? restored.inPlace[i].recordNumber : restored.firstAdded + (i - restored.inPlace.size());
  };
  if (restored.back() == 0) return;
  std::uint64_t number = 0;  // of the record read last
  toStart(newUserFile);
  RecordReader reader(newUserFile);
  UserBroughtBack user;
  forEachRecord(reader, [&](UserRecord record) {
    if (done == restored.back() || ++number != numberOf(done)) return;
    std::copy(record.bytes.begin(), record.bytes.end(), user.record.begin());
    user.recordNumber = number;
    user.added = done++ >= restored.inPlace.size();
    each(user);
  });
  if (done != restored.back())
    fatalExit(FatalCode::cannotRead, path + " ends before its record " + std::to_string(numberOf(done)));
}

}  // namespace zeltran
