#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace zeltran {

inline constexpr std::size_t userRecordSize = 460;

// One record of the user file, seen in place. Only the status word is ever
// written; every other byte belongs to the board software and passes through.
struct UserRecord {
  std::span<std::uint8_t, userRecordSize> bytes;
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

std::uint16_t readLe16(const std::uint8_t* at);
void writeLe16(std::uint8_t* at, std::uint16_t value);

struct CallDate {
  unsigned day;
  unsigned month;
  unsigned year;  // four digits
};

// Up to the first zero byte, and never past the record's end.
std::string_view userName(const UserRecord& record);
std::uint16_t userCalls(const UserRecord& record);
std::uint16_t userStatus(const UserRecord& record);
std::uint16_t userAccess(const UserRecord& record);
// The packed date as stored: day in bits 0-4, month in 5-8, year-1980 in 9-15.
CallDate lastCallDate(const UserRecord& record);

bool isDeleted(const UserRecord& record);
bool isPermanent(const UserRecord& record);
// The whole status word becomes "deleted": every other bit is cleared.
void markDeleted(UserRecord& record);

}  // namespace zeltran
