#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "userfile/user_record.h"

namespace zeltran {

// The fields of a user that the purge looks at; the record's other bytes
// are filled with a pattern, so that a test can see them carried through.
struct UserSpec {
  std::string name;
  std::uint16_t access = 10;
  std::uint16_t calls = 1;
  std::uint16_t status = 0;
  std::uint16_t lastCall = 0;  // packed date
};

using UserBlock = std::array<std::uint8_t, userRecordSize>;

std::uint16_t packDate(unsigned day, unsigned month, unsigned year);
CallDate daysBefore(CallDate today, int days);

UserBlock makeUserRecord(const UserSpec& user, unsigned fillSeed);
std::string userFileBytes(const std::vector<UserSpec>& users);

// A user list of lines "name | access | calls | status | last call", where
// the last call is YYYY-MM-DD, -N (days before today) or a packed 0xNNNN.
// Blank lines and lines starting with '#' are passed over. Throws
// std::runtime_error naming the line that it cannot read.
std::vector<UserSpec> parseUserList(std::string_view text, CallDate today);

// A varied board for benchmarks: the same count and seed give the same file.
std::vector<UserSpec> randomUsers(std::size_t count, unsigned seed, CallDate today);

}  // namespace zeltran
