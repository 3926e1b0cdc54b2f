#include "control/control_text.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <optional>

namespace zeltran {

namespace {

constexpr char ctrlZ = '\x1a';
// Lines were read through a 256-byte buffer: a piece holds at most 255
// characters, its line feed included; the rest of a longer line is a new piece.
constexpr std::size_t maxPieceLength = 255;

constexpr std::string_view onlyTwentyRules = "only 20 rules count: this rule is ignored";
constexpr std::string_view readInPieces =
    "a line longer than 254 characters is read in pieces, each as a line of its own";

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

constexpr std::array<std::string_view, 8> keywords = {"CHKFIRST",    "PURGE",   "LOGMAX",   "KEEPNOCALLS",
                                                      "LOGCRITERIA", "LOGFILE", "USERPATH", "DELETE"};

std::string quoted(std::string_view text) { return "\"" + std::string(text) + "\""; }

// Edits (insert, delete, change, swap two neighbours) from one word to the
// other, ignoring case; enough to tell a typing slip from another word.
std::size_t editsBetween(std::string_view a, std::string_view b) {
  std::vector<std::vector<std::size_t>> d(a.size() + 1, std::vector<std::size_t>(b.size() + 1));
  for (std::size_t i = 0; i <= a.size(); ++i) d[i][0] = i;
  for (std::size_t j = 0; j <= b.size(); ++j) d[0][j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i)
    for (std::size_t j = 1; j <= b.size(); ++j) {
      const std::size_t change = asciiUpper(a[i - 1]) == asciiUpper(b[j - 1]) ? 0 : 1;
      d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + change});
      if (i > 1 && j > 1 && asciiUpper(a[i - 1]) == asciiUpper(b[j - 2]) &&
          asciiUpper(a[i - 2]) == asciiUpper(b[j - 1]))
        d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
    }
  return d[a.size()][b.size()];
}

// The keyword that an ignored line probably meant, or nothing.
std::string_view meantKeyword(const std::array<std::string_view, 4>& tokens) {
  const std::string_view word = tokens[0];
  if (word.size() > 40) return {};
  for (const std::string_view keyword : keywords) {
    if (editsBetween(word, keyword) <= std::max<std::size_t>(1, keyword.size() / 4)) return keyword;
    // "USER PATH": a keyword broken in two.
    if (!tokens[1].empty() && word.size() + tokens[1].size() == keyword.size() &&
        keywordIs(std::string(word) + std::string(tokens[1]), keyword))
      return keyword;
  }
  return {};
}

void checkTerm(std::string_view term, const TermReading& reading, LineAccount& account) {
  const std::string value = std::to_string(reading.value);
  if (term.size() < 2)
    account.warnings.push_back(quoted(term) + " has no number: it reads as " + value);
  else if (term[1] != ':' && term[1] != '=')
    account.warnings.push_back(quoted(term) + ": the character after the letter is skipped, so it reads as " +
                               std::string(1, term[0]) + ":" + value);
  if (reading.wrapped)
    account.warnings.push_back(quoted(term) + ": the number does not fit in 16 bits and reads as " + value);
  if (!reading.rest.empty())
    account.warnings.push_back(quoted(term) + ": " + quoted(reading.rest) +
                               " after the number is ignored; it reads as " + value);
}

// A rule that every user of `later` also meets: `later` can never match.
bool shadows(const PurgeRule& earlier, const PurgeRule& later) {
  const bool calls = earlier.calls == 0 || (later.calls != 0 && earlier.calls >= later.calls);
  return earlier.access >= later.access && earlier.days <= later.days && calls;
}

void addDeleteRule(ControlFile& control, const std::array<std::string_view, 4>& tokens, std::string_view rest,
                   std::size_t lineNumber, LineAccount& account) {
  if (control.rules.size() >= maxPurgeRules) {
    account.verdict = "ignored: a 21st rule";
    account.warnings.emplace_back(onlyTwentyRules);
    return;
  }
  // Not given, given, or given and out of range: each says something else.
  std::optional<std::int16_t> access, calls, days;
  for (std::size_t i = 1; i < tokens.size(); ++i) {
    const std::string_view term = tokens[i];
    if (term.empty()) continue;
    const TermReading reading = readTerm(term);
    switch (asciiUpper(term.front())) {
      case 'A': access = reading.value; break;
      case 'C': calls = reading.value; break;
      case 'D': days = reading.value; break;
      default: account.warnings.push_back(quoted(term) + " is not a term (A, C or D) and is ignored"); continue;
    }
    checkTerm(term, reading, account);
  }
  if (!rest.empty()) account.warnings.push_back("only three terms are read: " + quoted(rest) + " is ignored");

  std::string missing;
  if (!access)
    missing += " no A term;";
  else if (*access <= 0)
    missing += " A is not above 0;";
  if (!calls)
    missing += " no C term;";
  else if (*calls < 0)
    missing += " C is below 0;";
  if (!days)
    missing += " no D term;";
  else if (*days <= 0)
    missing += " D is not above 0;";
  if (!missing.empty()) {
    missing.pop_back();
    account.verdict = "ignored:" + missing;
    account.warnings.push_back("this rule is ignored:" + missing);
    return;
  }
  const PurgeRule rule{static_cast<std::uint16_t>(*access), static_cast<std::uint16_t>(*calls),
                       static_cast<std::uint16_t>(*days)};
  for (std::size_t i = 0; i < control.rules.size(); ++i)
    if (shadows(control.rules[i], rule)) {
      account.warnings.push_back("rule " + std::to_string(control.rules.size() + 1) + " can never match: rule " +
                                 std::to_string(i + 1) + " (line " + std::to_string(control.ruleLines[i]) +
                                 ") comes first and takes every user it would");
      break;
    }
  control.rules.push_back(rule);
  control.ruleLines.push_back(lineNumber);
  account.verdict = "rule " + std::to_string(control.rules.size());
}

void checkOnePath(const std::array<std::string_view, 4>& tokens, LineAccount& account) {
  if (!tokens[2].empty() && tokens[2].front() != ';')
    account.warnings.push_back("only " + quoted(tokens[1]) + " is read: a path cannot hold blanks");
}

// What follows the third argument: never read.
std::string_view restAfterThreeArguments(std::string_view line, const std::array<std::string_view, 4>& tokens) {
  if (tokens[3].empty()) return {};
  std::size_t pos = static_cast<std::size_t>(tokens[3].data() + tokens[3].size() - line.data());
  while (pos < line.size() && isSeparator(line[pos])) ++pos;
  std::string_view rest = line.substr(pos);
  while (!rest.empty() && isSeparator(rest.back())) rest.remove_suffix(1);
  return rest;
}

void applyLine(ControlFile& control, std::string_view line, std::size_t lineNumber, LineAccount& account,
               bool accounting) {
  const auto tokens = splitTokens(line);
  const std::string_view keyword = tokens[0];
  RunSettings& s = control.settings;
  account.verdict = "setting ";
  for (const char c : keyword.substr(0, 11)) account.verdict.push_back(asciiUpper(c));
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
    control.logFileLine = lineNumber;
    if (!s.logEnabled) account.verdict += " (no log)";
    checkOnePath(tokens, account);
  } else if (keywordIs(keyword, "USERPATH")) {
    s.userPath = clearsValue(tokens[1]) ? std::string() : std::string(tokens[1]);
    control.userPathLine = lineNumber;
    if (s.userPath.empty()) account.verdict += " (current directory)";
    checkOnePath(tokens, account);
  } else if (keywordIs(keyword, "DELETE")) {
    addDeleteRule(control, tokens, restAfterThreeArguments(line, tokens), lineNumber, account);
  } else if (keyword.empty()) {
    account.verdict = "empty";
  } else if (keyword.front() == ';') {
    account.verdict = "comment";
  } else if (keyword.starts_with("\xEF\xBB\xBF")) {
    account.verdict = "ignored: a byte-order mark before the keyword";
    account.warnings.push_back("a byte-order mark (from a UTF-8 editor) comes before " + quoted(keyword.substr(3)) +
                               ", so the line is ignored; save the file as plain text");
  } else {
    account.verdict = "ignored: not a keyword";
    // Looking for a slip costs time a run need not spend: only a listener hears of it.
    const std::string_view meant = accounting ? meantKeyword(tokens) : std::string_view();
    if (!meant.empty())
      account.warnings.push_back(quoted(keyword) + " is not a keyword (" + std::string(meant) +
                                 "?), so the line is ignored");
  }
}

}  // namespace

TermReading readTerm(std::string_view term) {
  TermReading reading;
  // The letter and one more character come first. A term that is its letter
  // alone has no number at all.
  if (term.size() < 2) return reading;
  std::string_view digits = term.substr(2);
  std::size_t pos = 0;
  while (pos < digits.size() && isCSpace(digits[pos])) ++pos;
  bool negative = false;
  if (pos < digits.size() && (digits[pos] == '+' || digits[pos] == '-')) negative = digits[pos++] == '-';
  // Kept modulo 2^16 throughout: the stored value wraps at 16 bits.
  std::uint16_t value = 0;
  std::uint64_t whole = 0;  // as written, up to a bound far beyond 16 bits
  for (; pos < digits.size() && digits[pos] >= '0' && digits[pos] <= '9'; ++pos) {
    value = static_cast<std::uint16_t>(value * 10u + static_cast<unsigned>(digits[pos] - '0'));
    whole = std::min<std::uint64_t>(whole * 10 + static_cast<unsigned>(digits[pos] - '0'), 1'000'000);
  }
  if (negative) value = static_cast<std::uint16_t>(0u - value);
  reading.value = static_cast<std::int16_t>(value);
  reading.wrapped = whole > (negative ? 32768u : 32767u);
  reading.rest = digits.substr(pos);
  return reading;
}

std::int16_t ruleTermValue(std::string_view term) { return readTerm(term).value; }

ControlTextReader::ControlTextReader(LineListener listener) : listener_(std::move(listener)) {}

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
  LineAccount account;
  account.line = line_;
  applyLine(control_, piece, line_, account, static_cast<bool>(listener_));
  const bool lineEnds = piece_.back() == '\n';
  const bool cut = !lineEnds && piece_.size() == maxPieceLength;
  if (continues_ || cut) account.warnings.emplace(account.warnings.begin(), readInPieces);
  if (listener_) {
    account.text.assign(piece.substr(0, piece.size() - (!piece.empty() && piece.back() == '\n' ? 1 : 0)));
    listener_(account);
  }
  continues_ = cut;
  if (lineEnds) ++line_;
  piece_.clear();
}

ControlFile parseControlText(std::string_view text, const LineListener& listener) {
  ControlTextReader reader(listener);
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
