#include "userfile/user_record.h"

#include <algorithm>
#include <cstring>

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
  return name.substr(0, std::min(name.size(), userField::calls - userField::name));
}

bool sameNameFolded(std::string_view a, std::string_view b) {
  const auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; };
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (lower(a[i]) != lower(b[i])) return false;
  return true;
}

CallDate lastCallDate(UserRecord record) {
  const unsigned packed = readLe16(&record.bytes[userField::lastCall]);
  return {packed & 0x1Fu, (packed >> 5) & 0x0Fu, 1980u + (packed >> 9)};
}

void markDeleted(WritableUserRecord record) { writeLe16(&record.bytes[userField::status], statusDeleted); }

}  // namespace zeltran
