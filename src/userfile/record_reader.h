#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <span>

#include "userfile/user_record.h"

namespace zeltran {

// Reads the whole records of a user file, many at a time, for the run and
// the preview alike. A trailing piece shorter than a record is not a record:
// it is counted and left alone.
class RecordReader {
 public:
  explicit RecordReader(std::FILE* input) : input_(input) {}

  // Fills the front of `block`, a whole number of records long, with the
  // next records and gives their bytes: 0 at the end of the file. Fatal 5 on
  // a read error, which must not pass for the end: the rest of the users
  // would be lost.
  std::size_t read(std::span<std::uint8_t> block);

  // The same without the fatal error, for a thread that cannot raise it:
  // false on a read error, with the system's error number in `error`.
  bool tryRead(std::span<std::uint8_t> block, std::size_t& whole, int& error);

  // Bytes of a trailing piece of a record, once the end has been reached.
  std::size_t fragmentBytes() const { return fragmentBytes_; }

 private:
  std::FILE* input_;
  std::size_t fragmentBytes_ = 0;
  bool ended_ = false;
};

// Fatal 5 for a read of the user file that failed with the system's `error`.
[[noreturn]] void stopOnReadError(int error);

// Gives `each` every whole record that the reader has left, in file order,
// for a look that changes nothing (the preview, the list of backups).
template <typename Each>
void forEachRecord(RecordReader& reader, Each&& each) {
  std::array<std::uint8_t, 64 * userRecordSize> block;
  while (const std::size_t whole = reader.read(block))
    for (std::size_t at = 0; at < whole; at += userRecordSize)
      each(UserRecord{std::span<const std::uint8_t, userRecordSize>(block.data() + at, userRecordSize)});
}

}  // namespace zeltran
