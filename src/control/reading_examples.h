#pragma once

#include <string>
#include <vector>

namespace zeltran {

// Control files that a run reads otherwise than their writer may think, and
// some that look odd but read as meant: the manual's CONTROL FILE PITFALLS,
// whose entries say what the check says of each (tools/manual_pitfalls
// writes them), so that the manual cannot drift from the check.
struct ReadingExample {
  const char* shown;    // as the manual shows it
  std::string file;     // the control file judged, on a system where "/" alone separates
  const char* because;  // why, in the manual's words
  bool warns;           // a warning; else a note
};

const std::vector<ReadingExample>& readingExamples();

}  // namespace zeltran
