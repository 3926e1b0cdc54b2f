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

void toStart(std::FILE* file) {
  if (std::fseek(file, 0, SEEK_SET) != 0) stopOnReadError(errno);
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

// Where each first 16 bits of a key begin in an array sorted by key: a
// look-up then searches a handful of neighbours, not the whole array.
class Buckets {
 public:
  Buckets() = default;
  template <typename Item, typename KeyOf>
  Buckets(const std::vector<Item>& items, KeyOf keyOf) : starts_((std::size_t{1} << 16) + 1, 0) {
    for (const Item& item : items) ++starts_[(keyOf(item) >> 48) + 1];
    for (std::size_t i = 1; i < starts_.size(); ++i) starts_[i] += starts_[i - 1];
  }
  template <typename Item>
  std::pair<const Item*, const Item*> of(const std::vector<Item>& items, std::uint64_t key) const {
    if (starts_.empty()) return {items.data(), items.data() + items.size()};
    const std::size_t bucket = key >> 48;
    return {items.data() + starts_[bucket], items.data() + starts_[bucket + 1]};
  }

 private:
  std::vector<std::size_t> starts_;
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

HeldName heldName(std::vector<HeldRecord>& held, const Buckets& buckets, std::uint64_t key) {
  const auto [from, to] = buckets.of(held, key);
  const auto range = std::equal_range(from, to, HeldRecord::of(key, 0), [](const HeldRecord& a, const HeldRecord& b) {
    return nameBefore(a.word(), b.word());
  });
  return {held.data() + (range.first - held.data()), held.data() + (range.second - held.data())};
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
enum Deed : std::uint64_t { none = 0, unmark = 2, add = 4, replace = 6 };
// Before the deeds: the backup's record is another user's than the one
// that USER.BBS holds of the name, who has fewer calls: a user registered anew.
constexpr std::uint64_t anotherBit = 2;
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

// The names of the backup's records numbered `records`, from 1, where the
// restore reads them from; a number past its end is told.
std::vector<std::string> namesOfRecords(std::FILE* input, const std::vector<std::uint64_t>& records,
                                        std::vector<NameNotBack>& told) {
  std::vector<std::string> found(records.size());
  std::vector<bool> seen(records.size(), false);
  if (records.empty()) return found;
  RecordReader reader(input);
  std::uint64_t number = 0;
  forEachRecord(reader, [&](UserRecord record) {
    ++number;
    for (std::size_t i = 0; i < records.size(); ++i)
      if (records[i] == number) {
        found[i] = std::string(userKeyName(record));
        seen[i] = true;
      }
  });
  toStart(input);
  for (std::size_t i = records.size(); i-- > 0;)
    if (!seen[i]) {
      told.push_back({{}, NameNotBack::Why::noSuchRecord, records[i], {}, {}});
      found.erase(found.begin() + static_cast<std::ptrdiff_t>(i));
    }
  std::reverse(told.begin(), told.end());
  return found;
}

// The backup's records that a restore might act on: those of names that
// USER.BBS does not hold unmarked or holds again in a new record, or all of
// the names chosen.
void readBackup(std::FILE* input, std::uint64_t records, const NameKeys& keys, std::vector<HeldRecord>& held,
                const Buckets& buckets, const std::vector<std::string>& names, bool named, Plan& plan) {
  plan.deeds.reserve(named ? 0 : records);
  plan.nameFound.assign(names.size(), false);
  RecordReader reader(input);
  forEachRecord(reader, [&](UserRecord record) {
    const std::string_view name = userKeyName(record);
    bool chosen = !named;
    for (std::size_t i = 0; i < names.size(); ++i)
      if (sameNameFolded(name, names[i])) chosen = plan.nameFound[i] = true;
    if (!chosen) return;
    const std::uint64_t key = keyOf(keys, record);
    const HeldName current = heldName(held, buckets, key);
    if (current.size() != 0) current.begin->countBackupRecord();
    const bool another = current.size() == 1 && current.live() == 1 && !isDeleted(record) &&
                         userCalls(record) > current.begin->calls();
    if (named || current.live() == 0 || another) plan.deeds.push_back(key | (another ? anotherBit : 0));
  });
  std::sort(plan.deeds.begin(), plan.deeds.end());
}

// Each name's deed, or why it is told; without --name, only names a restore
// would act on are told of.
void decide(Plan& plan, std::vector<HeldRecord>& held, const Buckets& buckets, bool named, RegisteredAgain again) {
  using Why = NameNotBack::Why;
  for (auto at = plan.deeds.begin(); at != plan.deeds.end();) {
    const auto end = std::find_if(at, plan.deeds.end(), [&](std::uint64_t word) { return !sameName(word, *at); });
    const bool live = std::any_of(at, end, [](std::uint64_t word) { return word & liveBit; });
    const bool another = std::any_of(at, end, [](std::uint64_t word) { return word & anotherBit; });
    const HeldName current = heldName(held, buckets, *at);
    const auto tell = [&](Why why) { plan.told.push_back({*at & ~NameKeys::lowBits, why, current.size()}); };
    std::uint64_t deed = none;
    if (!live) {
      if (named) tell(Why::markedInBackup);
    } else if (another) {
      if (current.begin->backupRecords() > 1)
        tell(Why::heldTwiceInBackup);
      else if (again == RegisteredAgain::replace)
        deed = replace;
      else
        tell(Why::registeredAgain);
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
const Item* findName(const std::vector<Item>& items, std::uint64_t key, KeyOf keyOf, const Buckets& buckets = {}) {
  const auto [from, to] = buckets.of(items, key);
  const Item* found =
      std::lower_bound(from, to, key, [&](const Item& item, std::uint64_t k) { return nameBefore(keyOf(item), k); });
  return found != to && sameName(keyOf(*found), key) ? found : nullptr;
}

std::uint64_t wordOf(std::uint64_t word) { return word; }
std::uint64_t toldKey(const Told& told) { return told.key; }

// The status words that the users unmarked get back, the records that take
// new ones' places, and the names told with how many records of the backup
// hold them, in the order of the backup.
struct FromBackup {
  std::vector<std::pair<std::uint64_t, std::uint16_t>> statuses;  // key, status word; sorted by key
  std::vector<std::pair<std::uint64_t, NamedRecord>> replacing;   // by key: a user or so a registration
  std::vector<NameNotBack> told;
  std::vector<std::uint64_t> toldKeys;  // of each told name
};

NamedRecord namedRecord(UserRecord record, std::uint64_t number) {
  NamedRecord named;
  named.recordNumber = number;
  std::copy(record.bytes.begin(), record.bytes.end(), named.record.begin());
  return named;
}

FromBackup readStatusesAndNames(std::FILE* input, const NameKeys& keys, const Plan& plan, const Buckets& deeds) {
  FromBackup found;
  std::vector<std::size_t> toldAt(plan.told.size(), SIZE_MAX);  // in found.told
  RecordReader reader(input);
  std::uint64_t number = 0;
  forEachRecord(reader, [&](UserRecord record) {
    ++number;
    const std::uint64_t key = keyOf(keys, record);
    const std::uint64_t* deed = findName(plan.deeds, key, wordOf, deeds);
    if (deed && deedOf(*deed) == unmark)
      found.statuses.emplace_back(key & ~NameKeys::lowBits, userStatus(record));
    else if (deed && deedOf(*deed) == replace)
      found.replacing.emplace_back(key & ~NameKeys::lowBits, namedRecord(record, number));
    const Told* told = findName(plan.told, key, toldKey);
    if (!told) return;
    std::size_t& at = toldAt[static_cast<std::size_t>(told - plan.told.data())];
    if (at == SIZE_MAX) {
      at = found.told.size();
      const bool counted = told->why == NameNotBack::Why::heldTwiceInBackup;
      found.told.push_back({std::string(userKeyName(record)), told->why, counted ? 0 : told->times, {}, {}});
      found.toldKeys.push_back(told->key);
    }
    if (told->why == NameNotBack::Why::registeredAgain && !isDeleted(record))
      found.told[at].inBackup = namedRecord(record, number);
    if (told->why == NameNotBack::Why::heldTwiceInBackup) ++found.told[at].times;
  });
  std::sort(found.statuses.begin(), found.statuses.end());
  std::sort(found.replacing.begin(), found.replacing.end(),
            [](const auto& a, const auto& b) { return a.first < b.first; });
  return found;
}

// The new records of users registered again, for their lines.
void readNewRecords(std::FILE* userFile, const NameKeys& keys, FromBackup& from) {
  std::vector<std::pair<std::uint64_t, std::size_t>> wanted;  // key, told name
  for (std::size_t i = 0; i < from.told.size(); ++i)
    if (from.told[i].why == NameNotBack::Why::registeredAgain) wanted.emplace_back(from.toldKeys[i], i);
  if (wanted.empty()) return;
  std::sort(wanted.begin(), wanted.end());
  toStart(userFile);
  RecordReader reader(userFile);
  std::uint64_t number = 0;
  forEachRecord(reader, [&](UserRecord record) {
    ++number;
    if (isDeleted(record)) return;
    if (const auto found = findName(wanted, keyOf(keys, record), [](const auto& w) { return w.first; }))
      from.told[found->second].inUserFile = namedRecord(record, number);
  });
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
      if (from.statuses.empty() && from.replacing.empty()) continue;
      const UserRecord record{std::span<const std::uint8_t, userRecordSize>(block.data() + at, userRecordSize)};
      const std::uint64_t key = keyOf(keys, record);
      const auto status = findName(from.statuses, key, [](const auto& s) { return s.first; });
      const auto old = findName(from.replacing, key, [](const auto& r) { return r.first; });
      if (!status && !old) continue;
      if (isDeleted(record) != (status != nullptr)) changedWhileRead(files.pathOf(userFileName));
      if (status)
        writeLe16(block.data() + at + userField::status, status->second);
      else
        std::copy(old->second.record.begin(), old->second.record.end(), block.data() + at);
      restored.inPlace.push_back({index + 1, old != nullptr});
    }
    write(files, block.data(), whole);
  }
  if (restored.inPlace.size() != from.statuses.size() + from.replacing.size()) changedWhileRead(files.pathOf(userFileName));
  restored.trailingBytes = reader.fragmentBytes();
  restored.records = index;
}

// Then, at the end and in the backup's order, the users whom USER.BBS lacks.
void addFromBackup(UserFileReplacement& files, std::FILE* input, const std::string& path, const NameKeys& keys,
                   const Plan& plan, const Buckets& deeds, UsersRestored& restored) {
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
      const std::uint64_t* deed = findName(plan.deeds, keyOf(keys, record), wordOf, deeds);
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

UsersRestored restoreUsers(UserFileReplacement& files, const BackupFile& backup, const UsersChosen& chosen,
                           RegisteredAgain again) {
  UsersRestored restored;
  const std::vector<std::string>& names = chosen.names;
  const NameKeys keys;
  std::vector<HeldRecord> held = holdUserFile(files.userFile(), recordsIn(files.userFileStamp()), keys);

  FileStamp opened;
  const FileHandle input = openBackupToRestore(files, backup, opened);
  Plan plan;
  std::vector<NameNotBack> noRecord;
  std::vector<std::string> byRecord = namesOfRecords(input.get(), chosen.records, noRecord);
  byRecord.insert(byRecord.end(), names.begin(), names.end());
  const bool named = !names.empty() || !chosen.records.empty();
  {
    const Buckets buckets(held, [](const HeldRecord& r) { return r.word(); });
    readBackup(input.get(), recordsIn(opened), keys, held, buckets, byRecord, named, plan);
    decide(plan, held, buckets, named, again);
  }
  std::vector<HeldRecord>().swap(held);
  const Buckets deeds(plan.deeds, wordOf);

  FromBackup from;
  if (!plan.told.empty() ||
      std::any_of(plan.deeds.begin(), plan.deeds.end(), [](std::uint64_t w) { return deedOf(w) != add; })) {
    toStart(input.get());
    from = readStatusesAndNames(input.get(), keys, plan, deeds);
    readNewRecords(files.userFile(), keys, from);
  }
  restored.notBack = std::move(from.told);
  const std::size_t first = byRecord.size() - names.size();
  for (std::size_t i = 0; i < names.size(); ++i)
    if (!plan.nameFound[first + i]) restored.notBack.push_back({names[i], NameNotBack::Why::notInBackup, 0, {}, {}});
  restored.notBack.insert(restored.notBack.end(), noRecord.begin(), noRecord.end());
  if (plan.deeds.empty()) return restored;  // nothing to write

  writeUserFile(files, keys, from, restored);
  addFromBackup(files, input.get(), backup.path, keys, plan, deeds, restored);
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
  // Straight to the first user's record, in steps that any long can hold.
  std::uint64_t number = numberOf(0) - 1;  // of the record read last
  toStart(newUserFile);
  constexpr std::uint64_t step = (std::uint64_t{1} << 30) / userRecordSize;  // records
  for (std::uint64_t left = number; left != 0;) {
    const std::uint64_t records = std::min(left, step);
    if (std::fseek(newUserFile, static_cast<long>(records * userRecordSize), SEEK_CUR) != 0) stopOnReadError(errno);
    left -= records;
  }
  RecordReader reader(newUserFile);
  UserBroughtBack user;
  forEachRecord(reader, [&](UserRecord record) {
    if (done == restored.back() || ++number != numberOf(done)) return;
    std::copy(record.bytes.begin(), record.bytes.end(), user.record.begin());
    user.recordNumber = number;
    user.added = done >= restored.inPlace.size();
    user.replaced = !user.added && restored.inPlace[done].replaced;
    ++done;
    each(user);
  });
  if (done != restored.back())
    fatalExit(FatalCode::cannotRead, path + " ends before its record " + std::to_string(numberOf(done)));
}

}  // namespace zeltran
