#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "base/local_time.h"
#include "userfile/user_files.h"

namespace zeltran {

// A file the board keeps of an earlier USER.BBS: USER.BB$, or a generation.
struct BackupFile {
  std::string name;  // in the board's directory
  std::string path;  // as messages name it
  LocalTime made;    // when a run set it aside
};

// USER.BB$ first where it exists, then the generations, newest first: the
// numbers that the restore program shows and takes, from 1.
std::vector<BackupFile> findBackups(const BoardDirectory& directory, const BoardPlace& place,
                                    const std::string& pathPrefix);

// The users of a user file, as far as a comparison by name needs them.
struct UserFileUsers {
  std::uint64_t records = 0;
  std::vector<std::uint64_t> names;  // a key of each name not marked deleted; sorted, each once
};

// Reads a whole user file from where it stands; fatal 5 on a read error.
UserFileUsers readUsers(std::FILE* file);

// A key of a user's name: names with one key are taken for one name.
std::uint64_t nameKey(std::string_view name);

// How many names of `from` are not in `in`.
std::uint64_t namesMissing(const std::vector<std::uint64_t>& from, const std::vector<std::uint64_t>& in);

// Opens a backup for reading: fatal 5 when it is not a plain file of its
// own (a symbolic link, a pipe) or cannot be read.
FileHandle openBackup(const BoardDirectory& directory, const BackupFile& backup, FileStamp& stamp);

// Copies the backup into the replacement's new file, so that commit() puts it
// back as USER.BBS; gives its record count. Fatal 5 as openBackup, and when
// it changes meanwhile;
// under root, also when it belongs to another owner than USER.BBS, whose
// readers would then see a file they could not read before; 6 when the new
// file cannot be written. USER.BB$, which the commit replaces before the
// swap, is kept as a generation as well (fatal 4 when it cannot be).
std::uint64_t copyBackup(UserFileReplacement& files, const BackupFile& backup);

}  // namespace zeltran
