#include "control/control_text.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <optional>
#include <vector>

#include "base/shown_text.h"

namespace zeltran {

namespace {

constexpr char ctrlZ = '\x1a';
// Lines were read through a 256-byte buffer: a piece holds at most 255
// characters, its line feed included; the rest of a longer line is a new piece.
constexpr std::size_t maxPieceLength = 255;
// The bytes that end a piece, or that a read drops or stops at.
constexpr std::string_view piecePunctuation("\n\r\x1a", 3);

bool isSeparator(char c) { return c == ' ' || c == '\t' || c == '\n'; }

// White space as the standard text-to-integer conversion skips it.
bool isCSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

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

// Why a DELETE line's terms make no rule, or nothing.
std::string whyNoRule(const std::optional<std::int16_t>& access, const std::optional<std::int16_t>& calls,
                      const std::optional<std::int16_t>& days) {
  std::string why;
  const auto add = [&why](std::string_view reason) {
    if (!why.empty()) why += "; ";
    why += reason;
  };
  if (!access)
    add("no A term");
  else if (*access <= 0)
    add("A is not above 0");
  if (!calls)
    add("no C term");
  else if (*calls < 0)
    add("C is below 0");
  if (!days)
    add("no D term");
  else if (*days <= 0)
    add("D is not above 0");
  return why;
}

void addDeleteRule(ControlFile& control, LineReading& reading) {
  if (control.rules.size() >= maxPurgeRules) {
    reading.twentyFirst = true;
    reading.verdict = "ignored: a 21st rule";
    return;
  }
  // Not given, given, or given and out of range: each says something else.
  std::optional<std::int16_t> access, calls, days;
  for (std::size_t i = 1; i < reading.tokens.size(); ++i) {
    const std::string_view term = reading.tokens[i];
    if (term.empty()) continue;
    const TermReading value = readTerm(term);
    reading.terms[i - 1] = value;
    switch (asciiUpper(term.front())) {
      case 'A': access = value.value; break;
      case 'C': calls = value.value; break;
      case 'D': days = value.value; break;
      default: break;
    }
  }
  reading.ignoredBecause = whyNoRule(access, calls, days);
  if (!reading.ignoredBecause.empty()) {
    reading.verdict = "ignored: " + reading.ignoredBecause;
    return;
  }
  control.rules.push_back(
      {static_cast<std::uint16_t>(*access), static_cast<std::uint16_t>(*calls), static_cast<std::uint16_t>(*days)});
  control.ruleLines.push_back(reading.line);
  reading.ruleIndex = static_cast<int>(control.rules.size()) - 1;
  reading.verdict = "rule " + std::to_string(control.rules.size());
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

// A later line of the same keyword replaces its failure; another keyword's stands.
void forgetUnapplied(ControlFile& control, Keyword keyword) {
  std::erase_if(control.unapplied, [keyword](const ControlFile::Unapplied& u) { return u.keyword == keyword; });
}

// A whole number within the keyword's range, digits only; anything else
// leaves the line unread.
void setNumber(unsigned& value, std::size_t& valueLine, LineReading& reading, ControlFile& control) {
  const KeywordRow& row = keywordRow(reading.keyword);
  const std::string_view digits = reading.tokens[1];
  unsigned number = 0;
  bool valid = !digits.empty() && digits.size() <= 3;
  for (const char c : digits) {
    valid = valid && c >= '0' && c <= '9';
    if (valid) number = number * 10 + static_cast<unsigned>(c - '0');
  }
  if (!valid || number < row.least || number > row.most) {
    reading.valueRefused = true;
    reading.verdict = "ignored: no number from " + std::to_string(row.least) + " to " + std::to_string(row.most);
    if (row.failsClosed) forgetUnapplied(control, reading.keyword);
    if (row.failsClosed) control.unapplied.push_back({reading.keyword, reading.line, std::string(reading.tokens[1])});
    return;
  }
  forgetUnapplied(control, reading.keyword);
  reading.overrides = valueLine;
  value = number;
  valueLine = reading.line;
}

void setPath(std::string& value, std::size_t& valueLine, std::string_view argument, LineReading& reading) {
  reading.overrides = valueLine;
  value = clearsValue(argument) ? std::string() : std::string(argument);
  valueLine = reading.line;
}

// A line that sets nothing: how it reads.
std::string ignoredLineVerdict(const std::array<std::string_view, 4>& tokens) {
  if (!keywordBehindByteOrderMark(tokens).empty()) return "ignored: a byte-order mark before the keyword";
  std::string_view keyword = tokens[0];
  if (keyword.starts_with(byteOrderMark)) keyword.remove_prefix(byteOrderMark.size());
  if (keyword.empty()) return "empty";
  return isCommentToken(keyword) ? "comment" : "ignored: not a keyword";
}

// "MAXPURGE=10" or "KEEPBACKUPS:3" is a safety setting whose value cannot
// be read: it must not pass for no setting at all.
void refuseGluedSafetySetting(ControlFile& control, const LineReading& reading) {
  const std::string_view token = reading.tokens[0];
  for (const KeywordRow& row : keywordTable) {
    const std::string_view name = row.name;
    if (!row.failsClosed || token.size() <= name.size() || !keywordIs(token.substr(0, name.size()), name)) continue;
    const char next = token[name.size()];
    const char upper = asciiUpper(next);
    if ((next >= '0' && next <= '9') || (upper >= 'A' && upper <= 'Z')) continue;
    forgetUnapplied(control, row.keyword);
    control.unapplied.push_back({row.keyword, reading.line, std::string(token)});
  }
}

// A path line sets the path, or clears it.
void applyPath(const KeywordRow& row, ControlFile& control, LineReading& reading) {
  std::string& path = control.settings.*row.path.run;
  setPath(path, control.*row.path.line, reading.tokens[1], reading);
  if (row.path.on != nullptr) control.settings.*row.path.on = !path.empty();
  if (path.empty()) reading.verdict += std::string(" (") + row.words.clearedVerdict + ")";
}

void applyLine(ControlFile& control, std::string_view line, LineReading& reading) {
  reading.tokens = splitTokens(line);
  reading.rest = restAfterThreeArguments(line, reading.tokens);
  const std::string_view keyword = reading.tokens[0];
  reading.keyword = keywordOf(keyword);
  reading.verdict = "setting ";
  for (const char c : keyword.substr(0, 11)) reading.verdict.push_back(asciiUpper(c));
  const KeywordRow& row = keywordRow(reading.keyword);
  if (reading.keyword == Keyword::none) {
    reading.verdict = ignoredLineVerdict(reading.tokens);
    refuseGluedSafetySetting(control, reading);
    return;
  }
  switch (row.value) {
    case KeywordValue::none: control.settings.*row.flag.run = true; break;
    case KeywordValue::path: applyPath(row, control, reading); break;
    case KeywordValue::number:
      setNumber(control.settings.*row.number.run, control.*row.number.line, reading, control);
      break;
    case KeywordValue::rule: addDeleteRule(control, reading); break;
  }
}

}  // namespace

bool stopsOn(const ControlFile& control, Keyword keyword) {
  return std::any_of(control.unapplied.begin(), control.unapplied.end(),
                     [keyword](const ControlFile::Unapplied& u) { return u.keyword == keyword; });
}

std::string unappliedText(const ControlFile& control, const std::string& controlPath) {
  std::string text;
  for (const ControlFile::Unapplied& u : control.unapplied) {
    const KeywordRow& row = keywordRow(u.keyword);
    text += (text.empty() ? "" : "; ") + std::string("line ") + std::to_string(u.line) + " of the control file " +
            controlPath + ": " + row.name + " \"" + shownName(u.value) + "\" is no whole number from " +
            std::to_string(row.least) + " to " + std::to_string(row.most);
  }
  return text.empty() ? text : text + ", and a run does not go on with a safety setting it cannot apply";
}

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

// Edits (insert, delete, change, swap two neighbours) from one word to the
// other, ignoring case; enough to tell a typing slip from another word. The
// table is kept three rows at a time, on the stack for words of a keyword's
// length: the check asks for it of many words. A way of at most `most` edits
// never passes a cell further than `most` from the diagonal, so only the
// cells within that band are worked out; those beyond it count as one more.
std::size_t editsBetween(std::string_view a, std::string_view b, std::size_t most) {
  const std::size_t longer = std::max(a.size(), b.size());
  // Each edit changes the length by one at most.
  if (longer - std::min(a.size(), b.size()) > most) return most + 1;
  const std::size_t band = std::min(most, longer);
  const std::size_t beyond = band + 1;
  constexpr std::size_t stackWidth = 32;
  const std::size_t width = b.size() + 1;
  std::array<std::size_t, 3 * stackWidth> small;  // each cell is written before it is read
  std::vector<std::size_t> large;
  if (width > stackWidth) large.resize(3 * width);
  std::size_t* const rows = large.empty() ? small.data() : large.data();
  const auto row = [&](std::size_t i) { return rows + (i % 3) * width; };
  for (std::size_t j = 0; j <= b.size(); ++j) row(0)[j] = j;
  std::size_t upLeast = 0;  // the least of row i - 1
  for (std::size_t i = 1; i <= a.size(); ++i) {
    std::size_t* const d = row(i);
    const std::size_t* const up = row(i + 2);   // row i - 1
    const std::size_t* const up2 = row(i + 1);  // row i - 2
    const char ai = asciiUpper(a[i - 1]);
    const std::size_t first = i > band ? i - band : 1, last = std::min(b.size(), i + band);
    d[first - 1] = first == 1 ? i : beyond;
    if (last < b.size()) d[last + 1] = beyond;
    std::size_t least = d[first - 1];
    for (std::size_t j = first; j <= last; ++j) {
      const std::size_t change = ai == asciiUpper(b[j - 1]) ? 0 : 1;
      d[j] = std::min(std::min(up[j], d[j - 1]) + 1, up[j - 1] + change);
      if (i > 1 && j > 1 && ai == asciiUpper(b[j - 2]) && asciiUpper(a[i - 2]) == asciiUpper(b[j - 1]))
        d[j] = std::min(d[j], up2[j - 2] + 1);
      least = std::min(least, d[j]);
    }
    // Every later row builds on these two: once both are past `most`, so is the end.
    if (least > most && upLeast > most) return most + 1;
    upLeast = least;
  }
  const std::size_t edits = row(a.size())[b.size()];
  return edits > most ? most + 1 : edits;
}

namespace {

// A slip of a keyword: as many edits as a quarter of its letters, at least one.
constexpr std::size_t slipsAllowed(std::string_view name) { return std::max<std::size_t>(1, name.size() / 4); }

// No longer word is a slip of any keyword, nor the beginning of one.
constexpr std::size_t longestSlip = [] {
  std::size_t longest = 0;
  for (const KeywordRow& row : keywordTable) {
    const std::string_view name = row.name;
    longest = std::max(longest, name.size() + slipsAllowed(name));
  }
  return longest;
}();

// The letters a word holds, ignoring case, one bit each; other characters are none of them.
constexpr std::uint32_t lettersIn(std::string_view word) {
  std::uint32_t letters = 0;
  for (const char c : word) {
    const char upper = asciiUpper(c);
    if (upper >= 'A' && upper <= 'Z') letters |= std::uint32_t{1} << (upper - 'A');
  }
  return letters;
}

// The characters of a word that are none of the letters: each is one edit at
// least, as no swap of neighbours brings it into the other word.
std::size_t charactersOutside(std::string_view word, std::uint32_t letters) {
  return static_cast<std::size_t>(std::count_if(word.begin(), word.end(), [letters](char c) {
    const char upper = asciiUpper(c);
    return upper < 'A' || upper > 'Z' || (letters & (std::uint32_t{1} << (upper - 'A'))) == 0;
  }));
}

constexpr std::array<std::uint32_t, keywordTable.size()> keywordLetters = [] {
  std::array<std::uint32_t, keywordTable.size()> letters{};
  for (std::size_t at = 0; at < keywordTable.size(); ++at) letters[at] = lettersIn(keywordTable[at].name);
  return letters;
}();

bool beginsWith(std::string_view name, std::string_view word) {
  return word.size() < name.size() && keywordIs(word, name.substr(0, word.size()));
}

}  // namespace

std::vector<Keyword> nearKeywords(std::string_view word) {
  std::vector<Keyword> near;  // allocates only for a word that is near a keyword
  if (word.size() < 3 || word.size() > longestSlip) return near;
  std::size_t least = longestSlip;
  const std::uint32_t wordLetters = lettersIn(word);
  for (std::size_t at = 0; at < keywordTable.size(); ++at) {
    const KeywordRow& row = keywordTable[at];
    const std::string_view name = row.name;
    const std::size_t allowed = std::min(slipsAllowed(name), least);
    // At least as many edits as the lengths differ, or as either word has
    // characters the other lacks: most keywords need no count.
    if (std::max(word.size(), name.size()) - std::min(word.size(), name.size()) > allowed ||
        charactersOutside(word, keywordLetters[at]) > allowed || charactersOutside(name, wordLetters) > allowed)
      continue;
    const std::size_t edits = editsBetween(word, name, allowed);
    if (edits > allowed) continue;
    if (edits < least) near.clear();
    least = edits;
    near.push_back(row.keyword);
  }
  if (!near.empty()) return near;
  for (const KeywordRow& row : keywordTable)
    if (beginsWith(row.name, word)) near.push_back(row.keyword);
  return near;
}

Keyword keywordOf(std::string_view token) {
  for (const KeywordRow& row : keywordTable)
    if (keywordIs(token, row.name)) return row.keyword;
  return Keyword::none;
}

// The table holds the keywords in the order of their names: a keyword's row is found by its number.
static_assert([] {
  for (std::size_t at = 0; at < keywordTable.size(); ++at)
    if (keywordTable[at].keyword != static_cast<Keyword>(at + 1)) return false;
  return true;
}());

const KeywordRow& keywordRow(Keyword keyword) {
  static constexpr KeywordRow none{};
  const auto at = static_cast<std::size_t>(keyword);
  return at >= 1 && at <= keywordTable.size() ? keywordTable[at - 1] : none;
}

const char* keywordName(Keyword keyword) { return keywordRow(keyword).name; }

std::string settingPath(const KeywordRow& row, const RunSettings& settings) {
  if (row.path.run == nullptr || (row.path.on != nullptr && !(settings.*row.path.on))) return {};
  return settings.*row.path.run;
}

bool isCommentToken(std::string_view token) { return !token.empty() && (token.front() == ';' || token.front() == '#'); }

std::string_view keywordBehindByteOrderMark(const std::array<std::string_view, 4>& tokens) {
  if (!tokens[0].starts_with(byteOrderMark)) return {};
  const std::string_view behind = tokens[0].substr(byteOrderMark.size());
  const std::string_view meant = behind.empty() ? tokens[1] : behind;
  return isCommentToken(meant) ? std::string_view() : meant;
}

ControlTextReader::ControlTextReader(LineListener listener) : listener_(std::move(listener)) {}

bool ControlTextReader::feed(std::string_view bytes) {
  while (!bytes.empty()) {
    if (ended_) return false;  // a Ctrl-Z ended the text: nothing after it is read
    // The plain bytes up to the next one that ends a piece or is dropped, or until the piece is full.
    const std::string_view plain = bytes.substr(0, maxPieceLength - piece_.size());
    const std::size_t length = std::min(plain.find_first_of(piecePunctuation), plain.size());
    const bool lineEnds = length < plain.size() && plain[length] == '\n';
    const bool pieceEnds = lineEnds || piece_.size() + length == maxPieceLength;
    const std::string_view taken = bytes.substr(0, length + (lineEnds ? 1 : 0));
    bytes.remove_prefix(taken.size());
    if (pieceEnds && piece_.empty()) {  // a whole piece within these bytes is read where it lies
      applyPiece(taken);
      continue;
    }
    piece_.append(taken);
    if (pieceEnds) {
      applyPiece(piece_);
      piece_.clear();
      continue;
    }
    if (bytes.empty()) break;
    // A Ctrl-Z, where a text-mode read ends, or carriage returns, which it drops.
    ended_ = bytes.front() == ctrlZ;
    if (ended_) return false;
    bytes.remove_prefix(std::min(bytes.find_first_not_of('\r'), bytes.size()));
  }
  return !ended_;
}

ControlFile ControlTextReader::finish() {
  if (!piece_.empty()) applyPiece(piece_);  // the last line needs no line feed
  piece_.clear();
  return std::move(control_);
}

void ControlTextReader::applyPiece(std::string_view whole) {
  // A zero byte ends the line's text.
  const std::string_view piece = whole.substr(0, whole.find('\0'));
  LineReading reading;
  reading.line = line_;
  applyLine(control_, piece, reading);
  const bool lineEnds = whole.back() == '\n';
  reading.cut = !lineEnds && whole.size() == maxPieceLength;
  reading.laterPiece = continues_;
  if (listener_) {
    reading.text = piece.substr(0, piece.size() - (!piece.empty() && piece.back() == '\n' ? 1 : 0));
    listener_(reading, control_);
  }
  continues_ = reading.cut;
  if (lineEnds) ++line_;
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
