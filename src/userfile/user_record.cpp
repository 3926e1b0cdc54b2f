/*
 * Decodes single fields of a user record in place. The name functions return views into the
 * record's own bytes, so a view lasts only as long as that buffer.
 */
#include "userfile/user_record.h"

#include <algorithm>
#include <cstring>

#include "control/control_text.h"

namespace zeltran {

std::string_view userName(UserRecord record) {
  const std::uint8_t* begin = record.bytes.data() + userField::name;
  const std::size_t room = userRecordSize - userField::name;
  const void* zero = std::memchr(begin, 0, room);
  const std::size_t length = zero ? static_cast<std::size_t>(static_cast<const std::uint8_t*>(zero) - begin) : room;
  return {reinterpret_cast<const char*>(begin), length};
}

std::string_view userKeyName(UserRecord record) {
  const std::string_view name = userName(record);
  // The cut is at 128 bytes: a name whose first zero is at offset 200 gives a 128-byte key.
  return name.substr(0, std::min(name.size(), userField::calls - userField::name));
}

std::string foldedName(std::string_view name) {
  std::string folded(name);
  for (char& c : folded) c = asciiUpper(c);
  return folded;
}

bool sameNameFolded(std::string_view a, std::string_view b) {
  // Sizes are compared first because this std::equal reads as many characters of b as a has.
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                            [](char x, char y) { return asciiUpper(x) == asciiUpper(y); });
}

CallDate lastCallDate(UserRecord record) {
  const unsigned packed = readLe16(&record.bytes[userField::lastCall]);
  // 0x1E65 gives day 5, month 3, year 1980 + 15 = 1995; a stored zero gives day 0, month 0, 1980.
  return {packed & 0x1Fu, (packed >> 5) & 0x0Fu, 1980u + (packed >> 9)};
}

void markDeleted(WritableUserRecord record) { writeLe16(&record.bytes[userField::status], statusDeleted); }

}  // namespace zeltran
