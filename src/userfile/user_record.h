#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace zeltran {

inline constexpr std::size_t userRecordSize = 460;

// One record of the user file, seen in place, for reading.
struct UserRecord {
  std::span<const std::uint8_t, userRecordSize> bytes;
};

// A record the pass may change. Only the status word is ever written; every
// other byte belongs to the board software and passes through.
struct WritableUserRecord {
  std::span<std::uint8_t, userRecordSize> bytes;
  operator UserRecord() const { return {bytes}; }
};

namespace userField {
inline constexpr std::size_t name = 0;
inline constexpr std::size_t calls = 128;
inline constexpr std::size_t status = 164;
inline constexpr std::size_t lastCall = 192;
inline constexpr std::size_t access = 404;
}  // namespace userField

inline constexpr std::uint16_t statusDeleted = 1;
inline constexpr std::uint16_t statusPermanent = 2;

inline std::uint16_t readLe16(const std::uint8_t* at) { return static_cast<std::uint16_t>(at[0] | (at[1] << 8)); }

inline void writeLe16(std::uint8_t* at, std::uint16_t value) {
  at[0] = static_cast<std::uint8_t>(value & 0xFF);
  at[1] = static_cast<std::uint8_t>(value >> 8);
}

struct CallDate {
  unsigned day;
  unsigned month;
  unsigned year;  // four digits
};

// Up to the first zero byte, and never past the record's end.
std::string_view userName(UserRecord record);
// The name by which a user is known from one file to another: as userName,
// but never running on into the calls and the fields after them, which runs
// and the board change. The same as userName for every name shorter than
// 128 bytes.
std::string_view userKeyName(UserRecord record);
// Two names are one user from one file to another and for the sysop's
// look-ups (--name, --find): equal but for the case of the letters A to Z,
// as a board that takes "Alice Miller" for ALICE MILLER at its log-in.
std::string foldedName(std::string_view name);
bool sameNameFolded(std::string_view a, std::string_view b);
inline std::uint16_t userCalls(UserRecord record) { return readLe16(&record.bytes[userField::calls]); }
inline std::uint16_t userStatus(UserRecord record) { return readLe16(&record.bytes[userField::status]); }
inline std::uint16_t userAccess(UserRecord record) { return readLe16(&record.bytes[userField::access]); }
// The packed date as stored: day in bits 0-4, month in 5-8, year-1980 in 9-15.
CallDate lastCallDate(UserRecord record);

inline bool isDeleted(UserRecord record) { return (userStatus(record) & statusDeleted) != 0; }
inline bool isPermanent(UserRecord record) { return (userStatus(record) & statusPermanent) != 0; }
// The whole status word becomes "deleted": every other bit is cleared.
void markDeleted(WritableUserRecord record);

}  // namespace zeltran
