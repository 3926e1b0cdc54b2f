#include "userfile/record_lines.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstring>

namespace zeltran {

namespace {

// The high bit of each byte of the word that is a control byte: a byte below
// 0x20 borrows into it, and so does 0x7F once turned to zero; bytes from 0x80
// up are masked out by ~word.
std::uint64_t controlBits(std::uint64_t word) {
  constexpr std::uint64_t ones = 0x0101010101010101, highs = 0x8080808080808080;
  const std::uint64_t below = (word - 0x20 * ones) & ~word & highs;
  const std::uint64_t del = word ^ (0x7F * ones);
  return below | ((del - ones) & ~del & highs);
}

std::uint64_t controlBitsAt(const char* at) {
  std::uint64_t word;
  std::memcpy(&word, at, 8);
  return controlBits(word);
}

// Eight bytes at a time, the last eight overlapping those before them where
// the length is not a multiple of eight; `length` is at least eight.
bool regionHoldsControlByte(const char* text, std::size_t length) {
  std::uint64_t found = controlBitsAt(text + length - 8);
  for (std::size_t at = 0; at + 8 < length; at += 8) found |= controlBitsAt(text + at);
  return found != 0;
}

// A control byte could move the cursor, set the window title or begin a
// forged log line: it is shown as '?'.
void maskControlBytes(char* text, std::size_t length) {
  for (std::size_t i = 0; i < length; ++i)
    if (isControlByte(text[i])) text[i] = '?';
}

// Writes the name as the console and the log show it, padded with blanks to
// `width`, and gives the end. The blanks go first and the name
// over them; blanks are no control bytes, so the look for them takes the
// whole width, eight bytes at a time.
template <std::size_t width>
char* putName(char* at, std::string_view name) {
  static_assert(width >= 8);
  std::memset(at, ' ', width);
  std::memcpy(at, name.data(), name.size());
  const std::size_t shown = std::max(name.size(), width);
  if (regionHoldsControlByte(at, shown)) maskControlBytes(at, name.size());
  return at + shown;
}

// Room for a 16-bit number padded to six places.
constexpr std::size_t numberRoom = 6;

template <std::size_t width>
char* putNumber(char* at, std::uint16_t value) {
  static_assert(width <= numberRoom);
  std::memset(at, ' ', width);
  char* const end = std::to_chars(at, at + numberRoom, value).ptr;
  return std::max(end, at + width);
}

char* putText(char* at, std::string_view text) {
  std::memcpy(at, text.data(), text.size());
  return at + text.size();
}

}  // namespace

bool holdsControlByte(std::string_view text) {
  if (text.size() >= 8) return regionHoldsControlByte(text.data(), text.size());
  std::uint64_t word = 0x4141414141414141;  // 'A' past the end of the text
  std::memcpy(&word, text.data(), text.size());
  return controlBits(word) != 0;
}

std::string shownName(std::string_view name) {
  std::string shown(name);
  maskControlBytes(shown.data(), shown.size());
  return shown;
}

// Both lines are written in place into a buffer that is sized once per line:
// they are made for every record of the file.
void formatProgressLine(std::string& line, std::string_view name) {
  constexpr std::string_view prefix = "Processing: ";
  constexpr std::size_t width = 36;
  line.resize(prefix.size() + std::max(name.size(), width) + 1);
  char* at = putText(line.data(), prefix);
  at = putName<width>(at, name);
  *at = '\r';
}

void formatMarkingLine(std::string& line, std::string_view name, std::uint16_t access, std::uint16_t calls,
                       std::uint16_t dayCount, bool purge) {
  constexpr std::size_t width = 25;
  line.resize(9 + std::max(name.size(), width) + 3 * (2 + numberRoom));
  char* at = putText(line.data(), purge ? "Purging: " : "Marking: ");
  at = putName<width>(at, name);
  at = putNumber<numberRoom>(putText(at, "A="), access);
  at = putNumber<numberRoom>(putText(at, "C="), calls);
  at = putNumber<0>(putText(at, "D="), dayCount);
  line.resize(static_cast<std::size_t>(at - line.data()));
}

}  // namespace zeltran
