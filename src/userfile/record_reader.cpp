/*
 * Cuts a stream into whole records, block by block, and remembers how many bytes were left over at
 * its end. read() wraps tryRead() and turns its failure into a fatal error.
 */
#include "userfile/record_reader.h"

#include <cerrno>
#include <cstring>
#include <string>

#include "base/fatal.h"
#include "userfile/user_record.h"

namespace zeltran {

void stopOnReadError(int error) {
  fatalExit(FatalCode::cannotRead, std::string("cannot read the user file: ") + std::strerror(error));
}

std::size_t RecordReader::read(std::span<std::uint8_t> block) {
  std::size_t whole = 0;
  int error = 0;
  if (!tryRead(block, whole, error)) stopOnReadError(error);
  return whole;
}

bool RecordReader::tryRead(std::span<std::uint8_t> block, std::size_t& whole, int& error) {
  whole = 0;
  if (ended_) return true;
  // A short read means the end of the file (or an error): nothing is carried over.
  const std::size_t got = std::fread(block.data(), 1, block.size(), input_);
  // Tested before the short count, so that a failed read is not taken for the end.
  if (std::ferror(input_)) {
    error = errno;
    return false;
  }
  if (got < block.size()) {
    ended_ = true;
    fragmentBytes_ = got % userRecordSize;
  }
  whole = got - got % userRecordSize;
  return true;
}

}  // namespace zeltran
