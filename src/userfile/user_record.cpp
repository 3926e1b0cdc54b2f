#include "userfile/user_record.h"

#include <algorithm>

namespace zeltran {

std::uint16_t readLe16(const std::uint8_t* at) { return static_cast<std::uint16_t>(at[0] | (at[1] << 8)); }

void writeLe16(std::uint8_t* at, std::uint16_t value) {
  at[0] = static_cast<std::uint8_t>(value & 0xFF);
  at[1] = static_cast<std::uint8_t>(value >> 8);
}

std::string_view userName(const UserRecord& record) {
  const std::uint8_t* begin = record.bytes.data() + userField::name;
  const std::uint8_t* end = std::find(begin, begin + (userRecordSize - userField::name), std::uint8_t{0});
  return {reinterpret_cast<const char*>(begin), static_cast<std::size_t>(end - begin)};
}

std::uint16_t userCalls(const UserRecord& record) { return readLe16(&record.bytes[userField::calls]); }
std::uint16_t userStatus(const UserRecord& record) { return readLe16(&record.bytes[userField::status]); }
std::uint16_t userAccess(const UserRecord& record) { return readLe16(&record.bytes[userField::access]); }

CallDate lastCallDate(const UserRecord& record) {
  const unsigned packed = readLe16(&record.bytes[userField::lastCall]);
  return {packed & 0x1Fu, (packed >> 5) & 0x0Fu, 1980u + (packed >> 9)};
}

bool isDeleted(const UserRecord& record) { return (userStatus(record) & statusDeleted) != 0; }
bool isPermanent(const UserRecord& record) { return (userStatus(record) & statusPermanent) != 0; }

void markDeleted(UserRecord& record) { writeLe16(&record.bytes[userField::status], statusDeleted); }

}  // namespace zeltran
