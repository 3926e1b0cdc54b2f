#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "base/local_time.h"
#include "userfile/user_files.h"
#include "userfile/user_record.h"

namespace zeltran {

// A file the board keeps of an earlier USER.BBS: USER.BB$, a generation, or
// both, where they are one file under two names.
struct BackupFile {
  std::string name;                     // in the board's directory: the name it is opened by
  std::string path;                     // that name as messages name it
  std::vector<std::string> otherPaths;  // its other names, as messages name them
  LocalTime made;                       // when a run set it aside

  // Every name of it: "USER.BB$ = USER.BBS-000012-20261216-043002Z".
  std::string shown() const;
};

// USER.BB$ first where it exists, then the generations, newest first: the
// numbers that the restore program shows and takes, from 1. A file with two
// names (USER.BB$ and the generation that the same run made, as hard links)
// is one backup, at the place of its first name. A generation's time is the
// one in its name; USER.BB$ alone was made when a run renamed it into place,
// which set its change time.
std::vector<BackupFile> findBackups(const BoardDirectory& directory, const BoardPlace& place,
                                    const std::string& pathPrefix);

// One user of a user file, for a comparison by name: a key of the name, and
// one of the whole record.
struct UserKey {
  std::uint64_t name = 0;
  std::uint64_t record = 0;
};

// The users of a user file, as far as a comparison by name needs them.
struct UserFileUsers {
  std::uint64_t records = 0;
  std::vector<UserKey> users;  // users not marked deleted; sorted by name key, each name once (the first)
};

// Reads a whole user file from where it stands; fatal 5 on a read error.
UserFileUsers readUsers(std::FILE* file);

// A key of a user's name (userKeyName): names with one key are taken for
// one name, as different names are once in many million million boards.
std::uint64_t nameKey(std::string_view name);

// A key of a whole record: records with one key are taken for the same.
std::uint64_t recordKey(UserRecord record);

// A record of a user file found by its name.
struct NamedRecord {
  std::uint64_t recordNumber = 0;  // from 1
  std::array<std::uint8_t, userRecordSize> record{};

  UserRecord view() const { return UserRecord{std::span<const std::uint8_t, userRecordSize>(record)}; }
};

// The records of a user file, read from where it stands, whose name is
// `name` but for the case of A to Z, in file order. Fatal 5 on a read error.
std::vector<NamedRecord> recordsNamed(std::FILE* file, std::string_view name);

// What a whole-file restore does to the users of USER.BBS, by name.
struct UsersCompared {
  std::uint64_t back = 0;     // the backup holds them, USER.BBS does not: they come back
  std::uint64_t lost = 0;     // USER.BBS holds them, the backup does not: they go
  std::uint64_t changed = 0;  // both hold them, in records that differ: they are wound back
};

UsersCompared compareUsers(const UserFileUsers& backup, const UserFileUsers& current);

// Opens a backup for reading: fatal 5 when it is not a plain file of its
// own (a symbolic link, a pipe) or cannot be read.
FileHandle openBackup(const BoardDirectory& directory, const BackupFile& backup, FileStamp& stamp);

// Opens a backup whose records are to go into the replacement's new file:
// as openBackup, and under root also fatal 5 when it belongs to another
// owner than USER.BBS, whose readers would then see records they could not
// read before.
FileHandle openBackupToRestore(const UserFileReplacement& files, const BackupFile& backup, FileStamp& stamp);

// Copies the backup into the replacement's new file, so that commit() puts it
// back as USER.BBS; gives its record count. Fatal 5 as openBackupToRestore,
// and when it changes meanwhile; 6 when the new file cannot be written.
// USER.BB$, which the commit replaces before the swap, is kept as a
// generation as well (fatal 4 when it cannot be).
std::uint64_t copyBackup(UserFileReplacement& files, const BackupFile& backup);

// A backup that has been read for a restore must be as it was when opened
// (fatal 5), and outlive a stop between the commit's renames where it is
// USER.BB$, which the commit replaces first (fatal 4 when it cannot); a
// restore of some of its users keeps it for good. Gives the generation that
// keeps USER.BB$, or "" for a backup that is no USER.BB$.
std::string holdBackupThroughCommit(UserFileReplacement& files, const BackupFile& backup, std::FILE* input,
                                    const FileStamp& opened, UserFileReplacement::KeepAside how);

}  // namespace zeltran
