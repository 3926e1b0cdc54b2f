#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "control/control_text.h"

namespace zeltran {

// What the check knows beyond the control file's text.
struct CheckContext {
  long daysSince1980 = -1;          // from 1 January 1980, the earliest last call a record holds, to today
  bool backslashSeparates = false;  // "\" and "c:" are path syntax here
};

// The check's warnings, each with its line (0: of the file as a whole).
// Warnings are listed after the lines; a control file of any size keeps at
// most `warningsKept` in memory and counts the rest.
struct CheckWarnings {
  static constexpr std::size_t warningsKept = 1000;
  std::vector<std::string> kept;
  std::uint64_t count = 0;

  void add(std::size_t line, const std::string& text) {
    ++count;
    if (kept.size() < warningsKept) kept.push_back((line ? "line " + std::to_string(line) + ": " : "") + text);
  }
};

// One line as the check lists it: the reader's verdict, and a warning
// wherever a run reads the line otherwise than a person would.
struct LineAccount {
  std::size_t line = 0;  // counted from 1
  std::string text;      // as read, without its line feed
  std::string verdict;
  std::vector<std::string> warnings;
};

// The check's rules over the reader's account of a line and the settings and
// rules so far (this line's included). Comments that a run ignores anyway
// are no difference.
LineAccount checkedLine(const LineReading& reading, const ControlFile& soFar, const CheckContext& context);

// Warnings about the control file's bytes as a whole (its first few
// thousand are enough): a text encoding or line ends a run reads otherwise.
std::vector<std::string> encodingWarnings(std::string_view head);

}  // namespace zeltran
