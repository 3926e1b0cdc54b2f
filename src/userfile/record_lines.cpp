#include "userfile/record_lines.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstring>

namespace zeltran {

namespace {

// Writes the name as the console and the log show it, padded with blanks to
// `width`, and gives the end.
template <std::size_t width>
char* putName(char* at, std::string_view name) {
  std::memset(at, ' ', width);
  std::memcpy(at, name.data(), name.size());
  maskControlBytes(at, name.size());
  return at + std::max(name.size(), width);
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
