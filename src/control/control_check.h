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

// One line as the check lists it: the reader's verdict, what a run does
// with the line that its text may not show, and doubts that stand however
// the line is read.
struct LineAccount {
  std::size_t line = 0;  // counted from 1
  std::string text;      // as read, without its line feed
  std::string verdict;
  // How a run reads the line where a person may read it otherwise: "\"C5\":
  // the character after the letter is skipped, so it reads as C:0". Whether
  // each is a warning or a note is for the comparison with a person's
  // reading to say (see two_readings.h).
  std::vector<std::string> warnings;
  // A rule that no person means as it stands: one that can never match, or
  // that takes only users whose last call lies in the future.
  std::vector<std::string> doubts;
  // A rule that an earlier one covers, or one pasted twice: odd, but a run
  // does what the file says.
  std::vector<std::string> covered;
};

// The check's rules over the reader's account of a line and the settings and
// rules so far (this line's included). Comments that a run ignores anyway
// are no difference.
LineAccount checkedLine(const LineReading& reading, const ControlFile& soFar, const CheckContext& context);

}  // namespace zeltran
