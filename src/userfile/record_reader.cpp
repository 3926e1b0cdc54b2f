#include "userfile/record_reader.h"

#include <cerrno>
#include <cstring>
#include <string>

#include "base/fatal.h"
#include "userfile/user_record.h"

namespace zeltran {

std::size_t RecordReader::read(std::span<std::uint8_t> block) {
  if (ended_) return 0;
  // A short read means the end of the file (or an error): nothing is carried over.
  const std::size_t got = std::fread(block.data(), 1, block.size(), input_);
  if (std::ferror(input_))
    fatalExit(FatalCode::cannotRead, std::string("cannot read the user file: ") + std::strerror(errno));
  if (got < block.size()) {
    ended_ = true;
    fragmentBytes_ = got % userRecordSize;
  }
  return got - got % userRecordSize;
}

}  // namespace zeltran
