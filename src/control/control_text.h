#pragma once

#include <array>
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
  unsigned maxPurge = 0;     // MAXPURGE: most users a run may take, per cent of those examined; 0: no limit
  unsigned keepBackups = 0;  // KEEPBACKUPS: dated copies of replaced user files kept besides USER.BB$
};

struct PurgeRule {
  std::uint16_t access = 0;
  std::uint16_t calls = 0;  // 0: calls are not considered
  std::uint16_t days = 0;
};

inline constexpr std::size_t maxPurgeRules = 20;

// Rules in the order of their lines; the first that matches a user wins.
using PurgeRuleTable = std::vector<PurgeRule>;

enum class Keyword {
  none,
  chkFirst,
  purge,
  logMax,
  keepNoCalls,
  logCriteria,
  logFile,
  userPath,
  deleteRule,
  maxPurge,  // beyond the original eight: a run without them reads every file as before
  keepBackups,
};

struct ControlFile {
  RunSettings settings;
  PurgeRuleTable rules;
  std::vector<std::size_t> ruleLines;  // the line of each rule, counted from 1
  std::size_t userPathLine = 0;        // the line that set USERPATH last; 0 for none
  std::size_t logFileLine = 0;         // the line that set LOGFILE last; 0 for none
  std::size_t maxPurgeLine = 0;        // the line that set MAXPURGE last; 0 for none
  std::size_t keepBackupsLine = 0;     // the line that set KEEPBACKUPS last; 0 for none
  // Safety settings whose value a run cannot apply, each not set again by a
  // later line of its own keyword: at most one per keyword, in line order.
  struct Unapplied {
    Keyword keyword = Keyword::none;
    std::size_t line = 0;
    std::string value;  // as written; empty for the keyword alone
  };
  std::vector<Unapplied> unapplied;
};

// Whether a safety setting of this keyword is one a run cannot apply.
bool stopsOn(const ControlFile& control, Keyword keyword);

// What stops a run before it opens anything, one line: "line 3 of the control
// file ZELTRAN.CTL: KEEPBACKUPS \"100\" is no whole number from 0 to 99, ...";
// empty where nothing does.
std::string unappliedText(const ControlFile& control, const std::string& controlPath);

// What follows a keyword on its line.
enum class KeywordValue {
  none,    // a switch: the keyword alone turns it on
  number,  // a whole number within the keyword's range
  path,    // a file or directory; none, or a comment, clears it
  rule,    // DELETE's three terms
};

struct KeywordRow {
  Keyword keyword;
  const char* name;
  KeywordValue value;
  unsigned least = 0;  // a number's range
  unsigned most = 0;
  bool failsClosed = false;  // a safety setting: a value a run cannot apply stops the run
};

// Every keyword, in the order the reader has always tried them: the one
// table that the reader, the check, its guesses at near misses and every
// message read. A keyword is one row.
inline constexpr std::array<KeywordRow, 10> keywordTable = {{
    {Keyword::chkFirst, "CHKFIRST", KeywordValue::none},
    {Keyword::purge, "PURGE", KeywordValue::none},
    {Keyword::logMax, "LOGMAX", KeywordValue::none},
    {Keyword::keepNoCalls, "KEEPNOCALLS", KeywordValue::none},
    {Keyword::logCriteria, "LOGCRITERIA", KeywordValue::none},
    {Keyword::logFile, "LOGFILE", KeywordValue::path},
    {Keyword::userPath, "USERPATH", KeywordValue::path},
    {Keyword::deleteRule, "DELETE", KeywordValue::rule},
    {Keyword::maxPurge, "MAXPURGE", KeywordValue::number, 1, 100, true},
    {Keyword::keepBackups, "KEEPBACKUPS", KeywordValue::number, 0, 99, true},
}};

// The row of a keyword; for none, a row without a name.
const KeywordRow& keywordRow(Keyword keyword);

inline constexpr char asciiUpper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

// A DELETE term such as "A:10" as the reader takes it.
struct TermReading {
  std::int16_t value = 0;  // the number from the term's third character on, wrapped to 16 bits
  bool wrapped = false;    // the number as written does not fit
  std::string_view rest;   // what follows the number, ignored
};

// How the reader took one line of the control file (one piece of a longer
// one): what it saw and what it made of it, and nothing more. The check's
// rules judge it from this; a run never looks.
struct LineReading {
  std::size_t line = 0;                      // counted from 1
  std::string_view text;                     // as read, without its line feed
  std::array<std::string_view, 4> tokens{};  // the keyword and three arguments; missing ones empty
  std::string_view rest;                     // what follows the third argument: never read
  Keyword keyword = Keyword::none;
  std::string verdict;        // "setting PURGE", "rule 2", "comment", "ignored: no C term"...
  bool laterPiece = false;    // not the first piece of its line
  bool cut = false;           // the line goes on in the next piece
  std::size_t overrides = 0;  // a path or a number: the line whose value this one replaces
  bool valueRefused = false;  // a number outside its keyword's range, or none: the line sets nothing
  // DELETE only:
  std::array<TermReading, 3> terms{};  // of arguments 1 to 3
  bool twentyFirst = false;            // the table was full
  std::string ignoredBecause;          // "no C term; D is not above 0" for a rule not stored
  int ruleIndex = -1;                  // the rule it stored
};

// Hears of every line as it is read, with the settings and rules so far
// (this line's included); a run has none.
using LineListener = std::function<void(const LineReading&, const ControlFile&)>;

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

TermReading readTerm(std::string_view term);
std::int16_t ruleTermValue(std::string_view term);

// The keyword a token is, without regard to case.
Keyword keywordOf(std::string_view token);

// Edits (insert, delete, change, swap two neighbours) from one word to the
// other, ignoring case; enough to tell a typing slip from another word.
// Where only a few matter, `most + 1` stands for any number above `most`.
std::size_t editsBetween(std::string_view a, std::string_view b, std::size_t most = SIZE_MAX);
const char* keywordName(Keyword keyword);  // "PURGE"; "" for none

// A token that starts a comment where the reader ignores the rest anyway.
bool isCommentToken(std::string_view token);

inline constexpr std::string_view byteOrderMark = "\xEF\xBB\xBF";

// What a person takes for the keyword of a line that a UTF-8 editor began
// with a byte-order mark, which hides the keyword from the reader: empty
// where there is no mark, or nothing but a comment behind it.
std::string_view keywordBehindByteOrderMark(const std::array<std::string_view, 4>& tokens);

std::string formatRuleRow(const PurgeRule& rule);

inline constexpr const char* rulesTableTitle = "Purge Rules:";
inline constexpr const char* rulesTableColumns = "Access (<=)      Calls (<=)      Days (>=)";

// The table as shown on the console, line ends included.
std::string rulesTableText(const PurgeRuleTable& rules);

}  // namespace zeltran
