#include "userfile/record_lines.h"

#include <charconv>
#include <cstdint>
#include <cstring>

namespace zeltran {

namespace {

void appendPadded(std::string& line, std::string_view text, std::size_t width) {
  line.append(text);
  if (text.size() < width) line.append(width - text.size(), ' ');
}

void appendNumber(std::string& line, std::uint16_t value, std::size_t width) {
  char digits[8];
  const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
  appendPadded(line, std::string_view(digits, static_cast<std::size_t>(end - digits)), width);
}

// A name as the console and the log show it: a control byte could move the
// cursor, set the window title or begin a forged log line.
void appendName(std::string& line, std::string_view name, std::size_t width) {
  const std::size_t start = line.size();
  appendPadded(line, name, width);
  if (!holdsControlByte(name)) return;
  char* shown = line.data() + start;
  for (std::size_t i = 0; i < name.size(); ++i) shown[i] = isControlByte(shown[i]) ? '?' : shown[i];
}

}  // namespace

namespace {

// A byte below 0x20 borrows into its high bit, and so does 0x7F once turned
// to zero; bytes from 0x80 up are masked out by ~word.
bool wordHoldsControlByte(std::uint64_t word) {
  constexpr std::uint64_t ones = 0x0101010101010101, highs = 0x8080808080808080;
  const std::uint64_t below = (word - 0x20 * ones) & ~word & highs;
  const std::uint64_t del = word ^ (0x7F * ones);
  return (below | ((del - ones) & ~del & highs)) != 0;
}

}  // namespace

bool holdsControlByte(std::string_view text) {
  std::size_t at = 0;
  std::uint64_t word;
  for (; at + 8 <= text.size(); at += 8) {
    std::memcpy(&word, text.data() + at, 8);
    if (wordHoldsControlByte(word)) return true;
  }
  if (at == text.size()) return false;
  word = 0x4141414141414141;  // 'A' past the end of the text
  std::memcpy(&word, text.data() + at, text.size() - at);
  return wordHoldsControlByte(word);
}

std::string shownName(std::string_view name) {
  std::string shown;
  appendName(shown, name, 0);
  return shown;
}

void formatProgressLine(std::string& line, std::string_view name) {
  // The line before was most likely a progress line too: its prefix stays.
  constexpr std::string_view prefix = "Processing: ";
  if (line.starts_with(prefix))
    line.resize(prefix.size());
  else
    line.assign(prefix);
  appendName(line, name, 36);
  line.push_back('\r');
}

void formatMarkingLine(std::string& line, std::string_view name, std::uint16_t access, std::uint16_t calls,
                       std::uint16_t dayCount, bool purge) {
  line.assign(purge ? "Purging: " : "Marking: ");
  appendName(line, name, 25);
  line.append("A=");
  appendNumber(line, access, 6);
  line.append("C=");
  appendNumber(line, calls, 6);
  line.append("D=");
  appendNumber(line, dayCount, 0);
}

}  // namespace zeltran
