/*
 * Turns descriptions of users into the bytes of a user file. The descriptions come either from a
 * text list with fields separated by '|' or from a seeded generator, and both give the same
 * UserSpec values. makeUserRecord lays one of these into a fixed-size block, and userFileBytes
 * joins the blocks in list order. Last-call dates are packed into 16 bits on the way, and relative
 * ones are counted back from the day the caller passes in.
 */
#include "user_maker.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <stdexcept>

namespace zeltran {

std::uint16_t packDate(unsigned day, unsigned month, unsigned year) {
  // Day in bits 0 to 4, month in 5 to 8, years since 1980 in 9 to 15. For 15 March 1995 that is 15
  // + 96 + 7680 = 0x1E6F. The masks keep a value from spilling into its neighbour; the year field
  // reaches 2107, and 2108 wraps to 1980.
  return static_cast<std::uint16_t>((day & 0x1Fu) | ((month & 0x0Fu) << 5) | (((year - 1980u) & 0x7Fu) << 9));
}

CallDate daysBefore(CallDate today, int days) {
  using namespace std::chrono;
  // Counting in whole days gets month ends and leap years right: one day before 1 March 1996 is 29
  // February.
  const sys_days date =
      sys_days{year{static_cast<int>(today.year)} / month{today.month} / day{today.day}} - std::chrono::days{days};
  const year_month_day ymd{date};
  return {static_cast<unsigned>(ymd.day()), static_cast<unsigned>(ymd.month()),
          static_cast<unsigned>(static_cast<int>(ymd.year()))};
}

UserBlock makeUserRecord(const UserSpec& user, unsigned fillSeed) {
  UserBlock block{};
  // The | 1 makes each filler byte odd and so never zero. Bytes outside the known fields thus
  // differ from an empty record, and code that disturbs them can be noticed.
  for (std::size_t i = 0; i < block.size(); ++i) block[i] = static_cast<std::uint8_t>((i * 31u + fillSeed * 17u) | 1u);
  // The name field is 36 bytes, zero-padded.
  std::fill_n(block.begin(), 36, std::uint8_t{0});
  // A name of 36 bytes or more leaves no zero byte in its field, and a longer one runs on into the
  // record. The four words are written afterwards, so they hold their values even then.
  std::copy_n(user.name.begin(), std::min<std::size_t>(user.name.size(), userRecordSize), block.begin());
  writeLe16(&block[userField::calls], user.calls);
  writeLe16(&block[userField::status], user.status);
  writeLe16(&block[userField::lastCall], user.lastCall);
  writeLe16(&block[userField::access], user.access);
  return block;
}

std::string userFileBytes(const std::vector<UserSpec>& users) {
  std::string bytes;
  bytes.reserve(users.size() * userRecordSize);
  for (std::size_t i = 0; i < users.size(); ++i) {
    const UserBlock block = makeUserRecord(users[i], static_cast<unsigned>(i));
    bytes.append(reinterpret_cast<const char*>(block.data()), block.size());
  }
  return bytes;
}

namespace {

std::string_view trimmed(std::string_view text) {
  const auto first = text.find_first_not_of(" \t\r");
  // Without this return, substr would throw on text that is all blanks. The result points into the
  // caller's text and lives no longer than it.
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(" \t\r") - first + 1);
}

unsigned number(std::string_view text, int base = 10) {
  unsigned value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, base);
  // The number must fill the whole text: from_chars would accept the 12 in 12x, but end then stops
  // short. Signs, inner blanks and values too big for unsigned are refused too.
  if (error != std::errc() || end != text.data() + text.size() || text.empty())
    throw std::runtime_error("not a number: '" + std::string(text) + "'");
  return value;
}

std::uint16_t word(std::string_view text) {
  const unsigned value = number(text);
  if (value > 0xFFFF) throw std::runtime_error("out of range: '" + std::string(text) + "'");
  return static_cast<std::uint16_t>(value);
}

std::uint16_t lastCallField(std::string_view text, CallDate today) {
  // Three forms: 0x1E6F gives the packed word itself, -30 counts back from today (from 15 March
  // 1995 to 13 February), and 1995-03-15 is read by position. The raw form can hold dates that no
  // calendar has.
  if (text.starts_with("0x")) return static_cast<std::uint16_t>(number(text.substr(2), 16));
  if (text.starts_with("-")) {
    const CallDate date = daysBefore(today, static_cast<int>(number(text.substr(1))));
    return packDate(date.day, date.month, date.year);
  }
  if (text.size() != 10 || text[4] != '-' || text[7] != '-')
    throw std::runtime_error("not a date: '" + std::string(text) + "'");
  return packDate(number(text.substr(8, 2)), number(text.substr(5, 2)), number(text.substr(0, 4)));
}

UserSpec parseUserLine(std::string_view line, CallDate today) {
  std::vector<std::string_view> fields;
  for (std::size_t start = 0;;) {
    const std::size_t bar = line.find('|', start);
    // On the last field bar is npos, and substr cuts the huge length down to the end of the line.
    // Empty fields are kept, so they count towards the five.
    fields.push_back(trimmed(line.substr(start, bar - start)));
    if (bar == std::string_view::npos) break;
    start = bar + 1;
  }
  if (fields.size() != 5) throw std::runtime_error("expected five fields separated by '|'");
  // The order in a line is name, access, calls, status, last call, as in JOHN SMITH | 10 | 25 | 0
  // | -30.
  return {std::string(fields[0]), word(fields[1]), word(fields[2]), word(fields[3]), lastCallField(fields[4], today)};
}

}  // namespace

std::vector<UserSpec> parseUserList(std::string_view text, CallDate today) {
  std::vector<UserSpec> users;
  std::size_t lineNumber = 0;
  for (std::size_t start = 0; start < text.size();) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view line = trimmed(text.substr(start, end - start));
    start = end + 1;
    // Counted before blank lines and comments are skipped, so the number in an error matches the
    // one an editor shows.
    ++lineNumber;
    if (line.empty() || line.front() == '#') continue;
    try {
      users.push_back(parseUserLine(line, today));
    } catch (const std::runtime_error& error) {
      throw std::runtime_error("line " + std::to_string(lineNumber) + ": " + error.what());
    }
  }
  return users;
}

std::vector<UserSpec> randomUsers(std::size_t count, unsigned seed, CallDate today) {
  static const char* const given[] = {"JOHN", "MARY", "ALICE", "BOB", "CAROL", "DAVE", "ERIN", "FRANK"};
  static const char* const family[] = {"SMITH", "JONES", "MILLER", "NGUYEN", "GARCIA", "KOWALSKI", "O'BRIEN"};
  static const std::uint16_t levels[] = {5, 10, 20, 30, 50, 100, 200};
  std::uint32_t state = seed * 2654435761u + 1u;
  auto next = [&state](std::uint32_t bound) {
    state = state * 1664525u + 1013904223u;  // a small LCG: the same every time, on every machine
    // The low bits of such a generator repeat after short cycles, so the lowest eight are dropped.
    return (state >> 8) % bound;
  };
  std::vector<UserSpec> users;
  users.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    UserSpec user;
    // The bounds 8 and 7 must match the lengths of the tables. The index at the end keeps names
    // distinct. Each draw moves the shared state, so adding or removing one changes the users that
    // follow.
    user.name = std::string(given[next(8)]) + " " + family[next(7)] + " " + std::to_string(i);
    user.access = levels[next(7)];
    user.calls = static_cast<std::uint16_t>(next(10) == 0 ? 0 : next(400));
    const std::uint32_t statusRoll = next(100);
    // Out of 100 rolls, 85 give no flag, 7 deleted, 5 permanent and 3 deleted with a further bit
    // set, so readers meet a status that is not exactly 1.
    user.status = static_cast<std::uint16_t>(statusRoll < 85 ? 0 : statusRoll < 92 ? 1 : statusRoll < 97 ? 2 : 0x41);
    const CallDate last = daysBefore(today, static_cast<int>(next(1500)));
    user.lastCall = packDate(last.day, last.month, last.year);
    users.push_back(std::move(user));
  }
  return users;
}

}  // namespace zeltran
