#pragma once

#include <cstdint>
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
};

// Reads the control file's bytes as the program always has: carriage returns
// dropped, Ctrl-Z ends the text, lines handled as pieces of at most 255
// characters. Never fails: what it does not understand it passes over.
// Takes the bytes in pieces of any size and holds no more than one line.
class ControlTextReader {
 public:
  // False once a Ctrl-Z has ended the text; the rest need not be read.
  bool feed(std::string_view bytes);
  ControlFile finish();

 private:
  void applyPiece();

  ControlFile control_;
  std::string piece_;
  bool ended_ = false;
};

// The whole text at once.
ControlFile parseControlText(std::string_view text);

// The value of a DELETE term such as "A:10": the number from its third
// character on, wrapped to a signed 16-bit value.
std::int16_t ruleTermValue(std::string_view term);

std::string formatRuleRow(const PurgeRule& rule);

inline constexpr const char* rulesTableTitle = "Purge Rules:";
inline constexpr const char* rulesTableColumns = "Access (<=)      Calls (<=)      Days (>=)";

// The table as shown on the console, line ends included.
std::string rulesTableText(const PurgeRuleTable& rules);

}  // namespace zeltran
