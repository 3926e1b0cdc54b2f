/*
 * Turns the reading of one line of the control file into messages for the person who wrote it.
 * checkedLine is the way in: it takes a finished reading and the rules gathered so far, and picks
 * one check by the kind of the line's keyword, or looks for the keyword that was meant when there
 * is none. The checks append to the lists of a single LineAccount. They change neither the reading
 * nor the rules, so a line must have been read, and its rule stored, before it is checked.
 */
#include "control/control_check.h"

#include <algorithm>
#include <array>

namespace zeltran {

namespace {

using Warnings = std::vector<std::string>;

// ASCII only, whatever the locale: a byte of the high half counts as a sign, not as a letter.
bool isAlphanumeric(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); }

std::string quoted(std::string_view text) { return "\"" + std::string(text) + "\""; }

std::string upper(std::string_view text) {
  std::string result(text);
  for (char& c : result) c = asciiUpper(c);
  return result;
}

// Keyword::none is ruled out first, so that the table is asked only about a real keyword.
bool isSwitch(Keyword keyword) { return keyword != Keyword::none && keywordRow(keyword).value == KeywordValue::none; }

// The keyword that a word probably meant: a slip, a shortening, or a keyword
// broken in two ("USER PATH"); none for another word.
Keyword meantKeyword(std::string_view word, std::string_view next) {
  // The tests below run row by row, so the first row that passes any of them wins, even if a later
  // name would be closer.
  if (word.size() > 40) return Keyword::none;
  const std::string joined = next.empty() ? std::string() : upper(std::string(word) + std::string(next));
  for (const KeywordRow& row : keywordTable) {
    const Keyword keyword = row.keyword;
    const std::string_view name = row.name;
    // A quarter of the name's length in slips, but at least one: DELETE (6 letters) allows 1,
    // USERPATH (8 letters) allows 2.
    const std::size_t most = std::max<std::size_t>(1, name.size() / 4);
    if (editsBetween(word, name, most) <= most) return keyword;
    // A shortening needs three letters or more: "DEL" stands for DELETE, while "DE" does not pass
    // this test.
    if (word.size() >= 3 && word.size() < name.size() && upper(word) == name.substr(0, word.size())) return keyword;
    // Catches a break that leaves too little for the test above: "US ERPATH" joins to USERPATH.
    if (!next.empty() && joined == name) return keyword;
  }
  return Keyword::none;
}

// "PURGE=YES", "USERPATH=board", "DELETE:A:30": a keyword with something
// glued to it, which the reader takes for no keyword at all.
Keyword gluedKeyword(std::string_view token, std::string_view& glued) {
  for (const KeywordRow& row : keywordTable) {
    const std::string_view name = row.name;
    // The length test comes first because the character after the name is looked at next. That
    // character must be no letter or digit, so "PURGED" is not taken for PURGE with something
    // glued on.
    if (token.size() > name.size() && upper(token.substr(0, name.size())) == name &&
        !isAlphanumeric(token[name.size()])) {
      // The sign stays in the glued part: "PURGE=YES" gives "=YES". Without a match, the caller's
      // view is left untouched.
      glued = token.substr(name.size());
      return row.keyword;
    }
  }
  return Keyword::none;
}

// "[PURGE]", "<DELETE>": a keyword wrapped in other characters.
Keyword wrappedKeyword(std::string_view token) {
  while (!token.empty() && !isAlphanumeric(token.front())) token.remove_prefix(1);
  while (!token.empty() && !isAlphanumeric(token.back())) token.remove_suffix(1);
  // Only the ends were trimmed, so a sign inside the word still keeps it from being a keyword.
  return keywordOf(token);
}

// What to write for a keyword with a value glued to it.
std::string writeInstead(Keyword keyword, std::string_view glued, const LineReading& reading) {
  // Drops the signs that joined the value to the keyword, but keeps a leading dot or slash, which
  // may begin a path: "=./board" becomes "./board".
  std::string_view value = glued;
  while (!value.empty() && !isAlphanumeric(value.front()) && value.front() != '.' && value.front() != '/' &&
         value.front() != '\\')
    value.remove_prefix(1);
  if (isSwitch(keyword)) return "write " + std::string(keywordName(keyword)) + " alone to turn it on";
  std::string line = std::string(keywordName(keyword)) + " " + std::string(value);
  // The rest of the line is carried over up to the first empty token: "DELETE:A:30 C:2" leads to
  // "write DELETE A:30 C:2".
  for (std::size_t i = 1; i < reading.tokens.size() && !reading.tokens[i].empty(); ++i)
    line += " " + std::string(reading.tokens[i]);
  return "write " + line;
}

// A line that is no keyword: silent when it is a comment, else what it
// probably meant.
void checkIgnoredLine(const LineReading& reading, Warnings& warnings) {
  // The tests go from the surest explanation to the loosest guess, and each one that fits ends the
  // search, so a line gets at most one warning from here.
  if (const std::string_view meant = keywordBehindByteOrderMark(reading.tokens); !meant.empty()) {
    warnings.push_back("a byte-order mark (from a UTF-8 editor) comes before " + quoted(meant) +
                       ", so the line is ignored; save the file as plain text");
    return;
  }
  // A mark before a word that is no keyword is taken off too, so that a comment on such a line is
  // still known as one and stays silent.
  std::string_view word = reading.tokens[0];
  if (word.starts_with(byteOrderMark)) word.remove_prefix(byteOrderMark.size());
  if (word.empty() || isCommentToken(word)) return;
  std::string_view glued;
  if (const Keyword keyword = gluedKeyword(word, glued); keyword != Keyword::none) {
    // When the glued part is a comment, the keyword itself was right and only the blank is
    // wanting, so no value is suggested.
    if (isCommentToken(glued))
      warnings.push_back(quoted(word) + " is not a keyword, so the line is ignored: put a blank before " +
                         quoted(glued));
    else
      warnings.push_back(quoted(word) +
                         " is not a keyword, so the line is ignored: " + writeInstead(keyword, glued, reading));
    return;
  }
  if (const Keyword keyword = wrappedKeyword(word); keyword != Keyword::none) {
    warnings.push_back(quoted(word) + " is not a keyword, so the line is ignored: write " + keywordName(keyword));
    return;
  }
  // The second token goes along for a keyword broken in two; it may be empty, and then only the
  // first word is judged.
  if (const Keyword keyword = meantKeyword(word, reading.tokens[1]); keyword != Keyword::none)
    warnings.push_back(quoted(word) + " is not a keyword (" + keywordName(keyword) + "?), so the line is ignored");
}

// A switch takes no value: "PURGE NO" turns purging on.
void checkSwitch(const LineReading& reading, Warnings& warnings) {
  const std::string_view value = reading.tokens[1];
  if (value.empty() || isCommentToken(value)) return;
  warnings.push_back(quoted(value) + " is ignored: " + keywordName(reading.keyword) + " is on");
}

// Either sign is enough: "c:board" has a drive and "a\b" a backslash. A path with forward slashes
// alone passes as an ordinary one.
bool looksLikeWindowsPath(std::string_view path) {
  const bool drive =
      path.size() >= 2 && path[1] == ':' && ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z'));
  return drive || path.find('\\') != std::string_view::npos;
}

// The three checks are independent, so one line can get several warnings. A third token that is no
// comment means that the path was broken at a blank: of "USERPATH my board" only "my" is read. In
// overrides, 0 means that no earlier line set this keyword; any other value is that line's number.
void checkPath(const LineReading& reading, const CheckContext& context, Warnings& warnings) {
  const std::string_view path = reading.tokens[1];
  const char* keyword = keywordName(reading.keyword);
  if (!reading.tokens[2].empty() && !isCommentToken(reading.tokens[2]))
    warnings.push_back("only " + quoted(path) + " is read: a path cannot hold blanks");
  if (!path.empty() && !isCommentToken(path) && !context.backslashSeparates && looksLikeWindowsPath(path))
    warnings.push_back(std::string(keyword) + " " + std::string(path) +
                       ": here \"\\\" is no separator and \"c:\" no drive, so a run takes the whole of it as one " +
                       (reading.keyword == Keyword::userPath ? "directory" : "file") +
                       " name in the current directory");
  if (reading.overrides != 0)
    warnings.push_back("this " + std::string(keyword) + " replaces the one on line " +
                       std::to_string(reading.overrides) + ": a run uses the last");
}

// The value shown is the one in the reading, not worked out again here, so the warning cannot
// differ from it. A lone letter is handled first because the next test looks at the second
// character. The last two checks can add to either of these.
void checkTerm(std::string_view term, const TermReading& reading, Warnings& warnings) {
  const std::string value = std::to_string(reading.value);
  if (term.size() < 2)
    warnings.push_back(quoted(term) + " has no number: it reads as " + value);
  else if (term[1] != ':' && term[1] != '=')
    warnings.push_back(quoted(term) + ": the character after the letter is skipped, so it reads as " +
                       std::string(1, term[0]) + ":" + value);
  if (reading.wrapped) warnings.push_back(quoted(term) + ": the number does not fit in 16 bits and reads as " + value);
  if (!reading.rest.empty())
    warnings.push_back(quoted(term) + ": " + quoted(reading.rest) + " after the number is ignored; it reads as " +
                       value);
}

// "A<=10", "D>=30": a term in the notation of the rules table, not of the file.
bool inTableNotation(std::string_view term) { return term.size() > 2 && (term[1] == '<' || term[1] == '>'); }

// DELETE A<=10 C<=2 D>=30 as the file writes it: DELETE A:10 C:2 D:30.
std::string inFileNotation(const LineReading& reading) {
  // Keeps the letter and the digits of each term and drops the signs between them: "a<=10" becomes
  // "A:10". Empty tokens are unused places and are passed over.
  std::string line = "DELETE";
  for (std::size_t i = 1; i < reading.tokens.size(); ++i) {
    const std::string_view term = reading.tokens[i];
    if (term.empty()) continue;
    std::string digits;
    for (const char c : term.substr(1))
      if (c >= '0' && c <= '9') digits.push_back(c);
    line += " " + std::string(1, asciiUpper(term.front())) + ":" + digits;
  }
  return line;
}

// A rule that every user of `later` also meets: `later` can never match.
bool shadows(const PurgeRule& earlier, const PurgeRule& later) {
  // Access and calls are upper limits and days a lower one; calls of 0 sets no limit. A:10 D:30
  // covers a later A:5 C:2 D:60, since 10 >= 5, 30 <= 60 and the earlier rule leaves calls open.
  // With C:2 on the earlier rule and none on the later, it would not: the later one also takes
  // users with more calls.
  const bool calls = earlier.calls == 0 || (later.calls != 0 && earlier.calls >= later.calls);
  return earlier.access >= later.access && earlier.days <= later.days && calls;
}

// A rule past the limit or in the wrong notation gets that one warning from here and no more, as
// remarks on its terms would not help. Otherwise the terms come first, then the rule as a whole,
// compared with the rules before it and with today's date.
void checkRule(const LineReading& reading, const ControlFile& soFar, const CheckContext& context, LineAccount& account) {
  Warnings& warnings = account.warnings;
  Warnings& doubts = account.doubts;
  if (reading.twentyFirst) {
    warnings.emplace_back("only 20 rules count: this rule is ignored");
    return;
  }
  // The search starts after the keyword itself, and a single term in that notation is enough to
  // have the whole rule written out anew.
  const bool notation = std::any_of(reading.tokens.begin() + 1, reading.tokens.end(), inTableNotation);
  if (notation) {
    warnings.push_back("a rule in the notation of the rules table is ignored: write " + inFileNotation(reading));
    return;
  }
  for (std::size_t i = 1; i < reading.tokens.size(); ++i) {
    const std::string_view term = reading.tokens[i];
    if (term.empty()) continue;
    // What follows a comment sign is the writer's own text, so no term is looked for there.
    if (isCommentToken(term)) break;
    const char letter = asciiUpper(term.front());
    if (letter != 'A' && letter != 'C' && letter != 'D')
      warnings.push_back(quoted(term) + " is not a term (A, C or D) and is ignored");
    else
      checkTerm(term, reading.terms[i - 1], warnings);
  }
  if (!reading.rest.empty() && !isCommentToken(reading.rest))
    warnings.push_back("only three terms are read: " + quoted(reading.rest) + " is ignored");
  // A negative index means that no rule was stored for this line. This must return before the
  // index is made unsigned and used on the rules.
  if (reading.ruleIndex < 0) {
    warnings.push_back("this rule is ignored: " + reading.ignoredBecause);
    return;
  }
  const auto index = static_cast<std::size_t>(reading.ruleIndex);
  const PurgeRule& rule = soFar.rules[index];
  // Only rules with a lower index are compared, and the first that covers this one is named.
  // Indexes count from 0 and the message from 1, so index 3 is shown as rule 4.
  for (std::size_t i = 0; i < index; ++i)
    if (shadows(soFar.rules[i], rule)) {
      account.covered.push_back("rule " + std::to_string(index + 1) + " can never match: rule " + std::to_string(i + 1) +
                         " (line " + std::to_string(soFar.ruleLines[i]) +
                         ") comes first and takes every user it would");
      break;
    }
  // A negative day count switches this check off. The bound itself is still allowed: with 16000
  // days since 1980, D:16000 passes and D:16001 is doubted.
  if (context.daysSince1980 >= 0 && rule.days > context.daysSince1980)
    doubts.push_back("D:" + std::to_string(rule.days) + " is more days than lie between 1 January 1980, the " +
                       "earliest last call a user file holds, and today (" + std::to_string(context.daysSince1980) +
                       "): the rule takes only users whose last call lies in the future");
}

// The name, the range and what a refused value leads to come from the keyword's table row, so the
// message follows the table. When the value is refused, a further word on the line is not
// mentioned. That the line replaces an earlier one is reported separately.
void checkLimit(const LineReading& reading, Warnings& warnings) {
  const KeywordRow& row = keywordRow(reading.keyword);
  const std::string keyword = row.name;
  if (reading.valueRefused)
    warnings.push_back(keyword + " takes a whole number from " + std::to_string(row.least) + " to " +
                       std::to_string(row.most) + ": " +
                       (reading.tokens[1].empty() ? std::string("it has none") : quoted(reading.tokens[1])) +
                       (row.failsClosed ? ", so a run stops with status 9 unless a later line sets it"
                                         : ", so the line is ignored"));
  else if (!reading.tokens[2].empty() && !isCommentToken(reading.tokens[2]))
    warnings.push_back(quoted(reading.tokens[2]) + " is ignored: only the number is read");
  if (reading.overrides != 0)
    warnings.push_back("this " + keyword + " replaces the one on line " + std::to_string(reading.overrides) +
                       ": a run uses the last");
}

// A piece of a long line is a line of its own: said once for the line, and
// again for a later piece only where it sets something.
void checkPieces(const LineReading& reading, Warnings& warnings) {
  // Only the first piece has cut set without laterPiece, so a line in three pieces gets this
  // warning once.
  if (reading.cut && !reading.laterPiece)
    warnings.emplace_back("a line longer than 254 characters is read in pieces, each as a line of its own");
  // A later piece that happens to begin with a keyword takes effect, which the writer may not
  // expect, so its verdict is repeated in the warning.
  const bool setsSomething = reading.keyword != Keyword::none;
  if (reading.laterPiece && setsSomething)
    warnings.push_back("this piece of a line longer than 254 characters reads as a line of its own: " +
                       reading.verdict);
}

}  // namespace

// A ruleIndex of 0 or more must point into soFar.rules, because it is used there unchecked.
LineAccount checkedLine(const LineReading& reading, const ControlFile& soFar, const CheckContext& context) {
  LineAccount account{reading.line, std::string(reading.text), reading.verdict, {}, {}, {}};
  // "n/a" in the rules table is read as "never called" too easily.
  if (reading.ruleIndex >= 0 && soFar.rules[static_cast<std::size_t>(reading.ruleIndex)].calls == 0)
    account.verdict += " (calls: any)";
  // Done before the early return below, so that a cut line is reported even when it is a comment
  // or no keyword at all.
  checkPieces(reading, account.warnings);
  if (reading.keyword == Keyword::none) {
    checkIgnoredLine(reading, account.warnings);
    return account;
  }
  // Past the return above there is a real keyword, so its row can be looked up; the kind of value
  // it takes decides which single check runs.
  switch (keywordRow(reading.keyword).value) {
    case KeywordValue::none: checkSwitch(reading, account.warnings); break;
    case KeywordValue::path: checkPath(reading, context, account.warnings); break;
    case KeywordValue::rule: checkRule(reading, soFar, context, account); break;
    case KeywordValue::number: checkLimit(reading, account.warnings); break;
  }
  return account;
}

}  // namespace zeltran
