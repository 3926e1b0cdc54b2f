#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace zeltran {

struct RunSettings {
  bool chkFirst = false;
  bool purge = false;
  bool logMax = false;
  bool keepNoCalls = false;
  bool logCriteria = false;
  bool logEnabled = false;
  std::string logPath;
  std::string userPath;
};

struct PurgeRule {
  std::uint16_t access = 0;
  std::uint16_t calls = 0;  // 0: calls are not considered
  std::uint16_t days = 0;
};

inline constexpr std::size_t maxPurgeRules = 20;

// Rules in the order of their lines; the first that matches a user wins.
using PurgeRuleTable = std::vector<PurgeRule>;

struct ControlFile {
  RunSettings settings;
  PurgeRuleTable rules;
  std::vector<std::size_t> ruleLines;  // the line of each rule, counted from 1
  std::size_t userPathLine = 0;        // the line that set USERPATH last; 0 for none
  std::size_t logFileLine = 0;         // the line that set LOGFILE last; 0 for none
};

// How the reader took one line of the control file (one piece of a longer one).
struct LineAccount {
  std::size_t line = 0;               // counted from 1
  std::string text;                   // as read, without its line feed
  std::string verdict;                // "setting PURGE", "rule 2", "comment", "ignored: no C term"...
  std::vector<std::string> warnings;  // where the line does not read as it looks
};

// Hears of every line as it is read; a run has none.
using LineListener = std::function<void(const LineAccount&)>;

// Reads the control file's bytes as the program always has: carriage returns
// dropped, Ctrl-Z ends the text, lines handled as pieces of at most 255
// characters. Never fails: what it does not understand it passes over.
// Takes the bytes in pieces of any size and holds no more than one line.
class ControlTextReader {
 public:
  explicit ControlTextReader(LineListener listener = {});
  // False once a Ctrl-Z has ended the text; the rest need not be read.
  bool feed(std::string_view bytes);
  ControlFile finish();

 private:
  void applyPiece();

  ControlFile control_;
  std::string piece_;
  std::size_t line_ = 1;    // the line the piece belongs to
  bool continues_ = false;  // the piece is the rest of a line cut at 255 characters
  bool ended_ = false;
  LineListener listener_;
};

// The whole text at once.
ControlFile parseControlText(std::string_view text, const LineListener& listener = {});

// A DELETE term such as "A:10" as the reader takes it.
struct TermReading {
  std::int16_t value = 0;  // the number from the term's third character on, wrapped to 16 bits
  bool wrapped = false;    // the number as written does not fit
  std::string_view rest;   // what follows the number, ignored
};

TermReading readTerm(std::string_view term);
std::int16_t ruleTermValue(std::string_view term);

std::string formatRuleRow(const PurgeRule& rule);

inline constexpr const char* rulesTableTitle = "Purge Rules:";
inline constexpr const char* rulesTableColumns = "Access (<=)      Calls (<=)      Days (>=)";

// The table as shown on the console, line ends included.
std::string rulesTableText(const PurgeRuleTable& rules);

}  // namespace zeltran
