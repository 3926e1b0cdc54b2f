#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "userfile/backups.h"
#include "userfile/user_files.h"
#include "userfile/user_record.h"

namespace zeltran {

// A user that a restore by user brings back into USER.BBS, as the new
// USER.BBS holds the record: one at a time, while the report reads them.
struct UserBroughtBack {
  std::array<std::uint8_t, userRecordSize> record{};  // as the new USER.BBS holds it
  std::uint64_t recordNumber = 0;                     // in the new USER.BBS, from 1
  bool added = false;     // at the end, from the backup; else in a record of USER.BBS:
  bool replaced = false;  // the backup's record in place of a new one, else USER.BBS's own, unmarked

  UserRecord view() const { return UserRecord{std::span<const std::uint8_t, userRecordSize>(record)}; }
};

// A name that the restore does not bring back, and why.
struct NameNotBack {
  enum class Why {
    heldTwiceInBackup,    // the backup holds the name in `times` records: which is meant?
    heldTwiceInUserFile,  // USER.BBS holds it in `times` records
    notInBackup,          // a --name the backup does not hold
    markedInBackup,       // a --name the backup holds only marked as deleted
    inUserFile,           // a --name USER.BBS holds already, not marked
    registeredAgain,      // USER.BBS holds the name again, in a new record: fewer calls than the backup's
    noSuchRecord,         // a --record past the backup's end: record `times`
  };
  std::string name;  // as the files hold it; a --name not found, as given
  Why why = Why::notInBackup;
  std::uint64_t times = 0;
  NamedRecord inBackup, inUserFile;  // registeredAgain: the old record and the new one
};

// What a restore by user does where USER.BBS holds a user again in a new
// record: tells of it, or puts the backup's record in its place.
enum class RegisteredAgain { tell, replace };

// Whom a restore by user brings back: every user it can, or only those
// named, and those whose records in the backup are given (a name that
// cannot be typed): each as if named as the record names the user.
struct UsersChosen {
  std::vector<std::string> names;
  std::vector<std::uint64_t> records;  // from 1, as --find numbers them
};

struct UsersRestored {
  struct InPlace {
    std::uint64_t recordNumber;  // from 1
    bool replaced;               // the backup's record in place of a new one; else unmarked
  };
  std::vector<InPlace> inPlace;         // the users brought back into USER.BBS's records, in its order
  std::uint64_t firstAdded = 0;         // the users added at the end: records firstAdded ...
  std::uint64_t added = 0;              // ... and the `added` - 1 after it
  std::vector<NameNotBack> notBack;     // in the order of the backup; --names not found last
  std::uint64_t records = 0;            // of the new file
  std::uint64_t trailingBytes = 0;      // a piece of USER.BBS shorter than a record, left out as a run does
  std::string backupKeptAs;             // USER.BB$, which the swap replaces, stays as this generation

  std::uint64_t back() const { return inPlace.size() + added; }
};

// Writes the new file of a restore by user: every record of USER.BBS as it
// is, but for users whom the backup holds (not marked as deleted) and
// USER.BBS holds only marked, who get the backup's status word back in
// place; then, at the end and in the backup's order, the backup's records of
// users whom USER.BBS lacks. With `names`, only users whose name is one of
// them, without regard to the case of A to Z; else every such user. A user
// whom USER.BBS holds again, once, not marked, with fewer calls than the
// backup's record (registered anew since) is told of, or with `replace`
// the backup's record takes the new one's place. A name
// held by more than one record of either file is not guessed at: it is left
// as it is, and told. Fatal 5 when a file cannot be read or the backup is
// refused (openBackupToRestore) or changes meanwhile, 6 when the new file
// cannot be written; USER.BB$ is kept through the commit as copyBackup
// keeps it. What is held meanwhile is a few bytes a record, never a record:
// the records go from file to file.
UsersRestored restoreUsers(UserFileReplacement& files, const BackupFile& backup, const UsersChosen& chosen,
                           RegisteredAgain again = RegisteredAgain::tell);

// Gives `each` every user brought back, as `newUserFile` (the new USER.BBS,
// open for reading) holds the record, in the order of the file. Fatal 5 on a
// read error, or where the file ends too soon.
void forEachUserBack(std::FILE* newUserFile, const std::string& path, const UsersRestored& restored,
                     const std::function<void(const UserBroughtBack&)>& each);

}  // namespace zeltran
