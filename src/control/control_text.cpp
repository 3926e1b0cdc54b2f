#include "control/control_text.h"

#include <array>
#include <cstdio>

namespace zeltran {

namespace {

constexpr char ctrlZ = '\x1a';
// Lines were read through a 256-byte buffer: a piece holds at most 255
// characters, its line feed included; the rest of a longer line is a new piece.
constexpr std::size_t maxPieceLength = 255;

bool isSeparator(char c) { return c == ' ' || c == '\t' || c == '\n'; }

// White space as the standard text-to-integer conversion skips it.
bool isCSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

char asciiUpper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

bool keywordIs(std::string_view token, std::string_view keyword) {
  if (token.size() != keyword.size()) return false;
  for (std::size_t i = 0; i < token.size(); ++i)
    if (asciiUpper(token[i]) != keyword[i]) return false;
  return true;
}

// The keyword and up to three arguments; missing tokens are empty.
std::array<std::string_view, 4> splitTokens(std::string_view line) {
  std::array<std::string_view, 4> tokens{};
  std::size_t pos = 0;
  for (auto& token : tokens) {
    while (pos < line.size() && isSeparator(line[pos])) ++pos;
    const std::size_t start = pos;
    while (pos < line.size() && !isSeparator(line[pos])) ++pos;
    token = line.substr(start, pos - start);
  }
  return tokens;
}

bool clearsValue(std::string_view argument) { return argument.empty() || argument.front() == ';'; }

void addDeleteRule(PurgeRuleTable& rules, const std::array<std::string_view, 4>& tokens) {
  if (rules.size() >= maxPurgeRules) return;
  std::int16_t access = -1, calls = -1, days = -1;
  for (std::size_t i = 1; i < tokens.size(); ++i) {
    const std::string_view term = tokens[i];
    if (term.empty()) continue;
    switch (asciiUpper(term.front())) {
      case 'A': access = ruleTermValue(term); break;
      case 'C': calls = ruleTermValue(term); break;
      case 'D': days = ruleTermValue(term); break;
      default: break;
    }
  }
  if (access > 0 && calls >= 0 && days > 0)
    rules.push_back(
        {static_cast<std::uint16_t>(access), static_cast<std::uint16_t>(calls), static_cast<std::uint16_t>(days)});
}

void applyLine(ControlFile& control, std::string_view line) {
  const auto tokens = splitTokens(line);
  const std::string_view keyword = tokens[0];
  RunSettings& s = control.settings;
  if (keywordIs(keyword, "CHKFIRST")) {
    s.chkFirst = true;
  } else if (keywordIs(keyword, "PURGE")) {
    s.purge = true;
  } else if (keywordIs(keyword, "LOGMAX")) {
    s.logMax = true;
  } else if (keywordIs(keyword, "KEEPNOCALLS")) {
    s.keepNoCalls = true;
  } else if (keywordIs(keyword, "LOGCRITERIA")) {
    s.logCriteria = true;
  } else if (keywordIs(keyword, "LOGFILE")) {
    s.logEnabled = !clearsValue(tokens[1]);
    s.logPath = s.logEnabled ? std::string(tokens[1]) : std::string();
  } else if (keywordIs(keyword, "USERPATH")) {
    s.userPath = clearsValue(tokens[1]) ? std::string() : std::string(tokens[1]);
  } else if (keywordIs(keyword, "DELETE")) {
    addDeleteRule(control.rules, tokens);
  }
}

}  // namespace

std::int16_t ruleTermValue(std::string_view term) {
  // The letter and one more character come first. A term that is its letter
  // alone has no number at all.
  if (term.size() < 2) return 0;
  std::string_view digits = term.substr(2);
  std::size_t pos = 0;
  while (pos < digits.size() && isCSpace(digits[pos])) ++pos;
  bool negative = false;
  if (pos < digits.size() && (digits[pos] == '+' || digits[pos] == '-')) negative = digits[pos++] == '-';
  // Kept modulo 2^16 throughout: the stored value wraps at 16 bits.
  std::uint16_t value = 0;
  for (; pos < digits.size() && digits[pos] >= '0' && digits[pos] <= '9'; ++pos)
    value = static_cast<std::uint16_t>(value * 10u + static_cast<unsigned>(digits[pos] - '0'));
  if (negative) value = static_cast<std::uint16_t>(0u - value);
  return static_cast<std::int16_t>(value);
}

bool ControlTextReader::feed(std::string_view bytes) {
  for (const char c : bytes) {
    if (ended_ || c == ctrlZ) {  // a text-mode read ends here: nothing after it is read
      ended_ = true;
      return false;
    }
    if (c == '\r') continue;  // and drops every carriage return
    piece_.push_back(c);
    if (c == '\n' || piece_.size() == maxPieceLength) applyPiece();
  }
  return true;
}

ControlFile ControlTextReader::finish() {
  if (!piece_.empty()) applyPiece();  // the last line needs no line feed
  return std::move(control_);
}

void ControlTextReader::applyPiece() {
  // A zero byte ends the line's text.
  const std::string_view piece = std::string_view(piece_).substr(0, piece_.find('\0'));
  applyLine(control_, piece);
  piece_.clear();
}

ControlFile parseControlText(std::string_view text) {
  ControlTextReader reader;
  reader.feed(text);
  return reader.finish();
}

std::string formatRuleRow(const PurgeRule& rule) {
  char row[64];
  if (rule.calls == 0)
    std::snprintf(row, sizeof row, "%6u%17s%16u", unsigned{rule.access}, "n/a", unsigned{rule.days});
  else
    std::snprintf(row, sizeof row, "%6u%17u%16u", unsigned{rule.access}, unsigned{rule.calls}, unsigned{rule.days});
  return row;
}

std::string rulesTableText(const PurgeRuleTable& rules) {
  std::string text = std::string(rulesTableTitle) + "\n" + rulesTableColumns + "\n";
  for (const PurgeRule& rule : rules) text += formatRuleRow(rule) + "\n";
  return text + "\n";
}

}  // namespace zeltran
