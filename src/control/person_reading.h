#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "control/control_text.h"

namespace zeltran {

// A person's reading of the control file: lenient and generous, it takes
// each line as the sysop who wrote it most likely meant it. The run never
// reads a file this way; the check compares the two readings and warns
// where they differ. Keywords come from the one keyword table. A table of
// rewrites turns each line into the lines its writer meant, in the run's own
// words, and the run's own reader reads those: only the rewrites are a
// person's.

// MeantRule and FileMeaning, what both readings come to, live beside the
// keyword table, whose rows say which field of it each keyword sets.

bool stopsOn(const FileMeaning& meaning, Keyword keyword);

// The keywords whose settings differ between two meanings; deleteRule
// stands for the rules, in order.
std::vector<Keyword> differingSettings(const FileMeaning& a, const FileMeaning& b);

// "PURGE on", "LOGFILE zel.log", "no log", "MAXPURGE 10", "2 rules: ...".
std::string settingText(const FileMeaning& meaning, Keyword keyword);

std::string ruleText(const MeantRule& rule);  // "DELETE A:10 C:2 D:30"

// What one line seems to say to a person.
struct PersonAction {
  enum class Kind {
    turnOn,     // a switch
    turnOff,    // "NOPURGE", "PURGE NO": a switch off, a path cleared, a number back to none
    setPath,    // LOGFILE, USERPATH; an empty path clears
    setNumber,  // MAXPURGE, KEEPBACKUPS, as meant (perhaps outside the keyword's range)
    addRule,
    undecided,  // looks like an instruction, but nothing tells which
  };
  Kind kind = Kind::undecided;
  Keyword keyword = Keyword::none;  // with undecided: none when even the setting cannot be told
  std::string path;
  long number = 0;
  MeantRule rule;
  std::string why;    // undecided: why it cannot be told
  bool bare = false;  // setPath: the keyword alone, with no value
};

struct PersonLine {
  std::size_t line = 0;  // counted from 1, by line feeds, as a run counts
  std::vector<PersonAction> actions;
  std::vector<std::string> seen;  // what a person reads past: "quotes around the path", "a comment in the style //"
  bool prose = false;             // words about the file rather than an instruction
  bool comment = false;           // a comment of any style
};

// Applies a person's reading of one line to a meaning.
void applyPersonLine(const PersonLine& line, FileMeaning& meaning);

// What the line seems to say ("PURGE off", "DELETE A:10 C:2 D:30"), and
// the lines to write so that a run does it: empty where no line of a control
// file can say it, with `cannot` telling why.
struct PersonWording {
  std::string says;
  std::string write;   // the lines to write, or empty
  std::string cannot;  // why it cannot be written, or empty
};
PersonWording wordingOf(const PersonLine& line);

// The lines of a file as a person sees them in an editor: UTF-16 decoded,
// carriage returns alone ending lines within the line a run counts, zero
// bytes and end-of-file marks passed over, comments of many languages
// (blocks across lines too) taken as comments. Reads in pieces of any size
// and holds no more than one line (of at most 64 KiB; the rest of a longer
// one is dropped).
struct ByteFacts {
  bool utf16 = false;
  std::uint64_t zeroBytes = 0;               // not UTF-16
  std::uint64_t carriageReturnsInLine = 0;   // carriage returns followed by more text on the same line
  std::size_t firstSplitLine = 0;            // the first line that holds one
  std::size_t ctrlZLine = 0;                 // the first Ctrl-Z; 0 for none
  bool textAfterCtrlZ = false;               // something but blanks and line ends after it
};

// A comment over several lines ("/*", "#if 0", "[disabled]") that the lines
// read so far opened and did not close.
struct OpenComment {
  std::size_t kind = 0;  // one past its place among the kinds; 0: none open
};

class PersonReader {
 public:
  using Listener = std::function<void(PersonLine&&)>;
  // `backslashSeparates`: "\" and "c:" are path syntax on this system.
  PersonReader(Listener listener, bool backslashSeparates);
  void feed(std::string_view bytes);
  void finish();
  const ByteFacts& facts() const { return facts_; }

 private:
  void decide(std::string_view head);
  void take(std::string_view bytes);
  void takeDecided(std::string_view bytes);
  void noteFacts(std::string_view part);
  void endLine();

  Listener listener_;
  bool backslashSeparates_;
  ByteFacts facts_;
  std::string head_;  // the first bytes, until the encoding is decided
  bool decided_ = false;
  bool bigEndian_ = false;
  bool skipMark_ = false;
  std::string pendingUnit_;  // half a UTF-16 unit or surrogate pair
  std::string line_;
  bool lineOverflow_ = false;
  std::size_t lineNumber_ = 1;
  OpenComment openComment_;
};

// One line's text, read with the comment the lines before left open, which
// it updates.
PersonLine readPersonLine(std::string_view text, OpenComment& open, bool backslashSeparates);

}  // namespace zeltran
