#pragma once

#include <algorithm>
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
  bool operator==(const RunSettings&) const = default;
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

// A rule as meant: the numbers as written, which need not fit a rule a run
// can hold ("D:70000").
struct MeantRule {
  long access = 0;
  long calls = 0;
  long days = 0;
  bool operator==(const MeantRule&) const = default;
};

// What the settings and rules of a control file come to, in terms that both
// the run's reading and a person's reading share (see person_reading.h).
struct FileMeaning {
  bool chkFirst = false;
  bool purge = false;
  bool logMax = false;
  bool keepNoCalls = false;
  bool logCriteria = false;
  std::string logPath;   // empty: no log
  std::string userPath;  // empty: the current directory
  long maxPurge = 0;     // 0: no limit
  long keepBackups = 0;
  // Safety settings that a run cannot apply, so that it stops with status 9.
  std::vector<Keyword> stops;
  std::vector<MeantRule> rules;
  bool operator==(const FileMeaning&) const = default;
};

// Where a keyword's setting lives: in the run's settings, in the meaning
// both readings share, and (a path or a number) the line that set it last.
struct SwitchField {
  bool RunSettings::*run = nullptr;
  bool FileMeaning::*meant = nullptr;
};
struct PathField {
  std::string RunSettings::*run = nullptr;
  std::string FileMeaning::*meant = nullptr;
  std::size_t ControlFile::*line = nullptr;
  bool RunSettings::*on = nullptr;  // a flag that the path is set, where the run keeps one
};
struct NumberField {
  unsigned RunSettings::*run = nullptr;
  long FileMeaning::*meant = nullptr;
  std::size_t ControlFile::*line = nullptr;
  unsigned off = 0;  // what a file without the keyword has, and turning it off restores
};

// How a setting is said where the plain wording ("PURGE on", "MAXPURGE 10",
// "USERPATH \"x\"") does not do.
struct KeywordWords {
  const char* off = nullptr;        // off, empty or back to none: "no log", "no generations"; unset: "NAME off"
  const char* noOffLine = nullptr;  // no line turns it off: "no line lifts the limit"; unset: "no line turns NAME off"
  // A path:
  const char* shownAs = nullptr;         // before the quoted path: "the log"; unset: the name
  const char* cleared = nullptr;         // a line that clears it, in brief: "no log", "the current directory"
  const char* clearedVerdict = nullptr;  // the same in the reader's verdict: "current directory"
  const char* clearedRun = nullptr;      // what a run does with such a line: "turns the log off"
  const char* names = nullptr;           // what the path names: "file", "directory"
  // The settings list of the preview and the check:
  unsigned listedAt = 0;  // the place in the list, from 1; 0: not listed
  const char* unit = "";  // a number: what follows it there
};

struct KeywordRow {
  Keyword keyword = Keyword::none;
  const char* name = "";
  KeywordValue value = KeywordValue::none;
  unsigned least = 0;  // a number's range
  unsigned most = 0;
  bool failsClosed = false;  // a safety setting: a value a run cannot apply stops the run
  SwitchField flag{};        // a switch
  PathField path{};          // a path
  NumberField number{};      // a number
  KeywordWords words{};
};

// A switch: the keyword alone turns its flag on; `listedAt` is its place in the settings list.
constexpr KeywordRow switchRow(Keyword keyword, const char* name, bool RunSettings::*run, bool FileMeaning::*meant,
                               unsigned listedAt) {
  return {.keyword = keyword, .name = name, .flag = {run, meant}, .words = {.listedAt = listedAt}};
}

// Every keyword, in the order the reader has always tried them: the one
// table that the reader, the check, its guesses at near misses and every
// message read. A keyword is one row: what it sets, and how that is said.
inline constexpr std::array<KeywordRow, 10> keywordTable = {{
    switchRow(Keyword::chkFirst, "CHKFIRST", &RunSettings::chkFirst, &FileMeaning::chkFirst, 1),
    switchRow(Keyword::purge, "PURGE", &RunSettings::purge, &FileMeaning::purge, 2),
    switchRow(Keyword::logMax, "LOGMAX", &RunSettings::logMax, &FileMeaning::logMax, 5),
    switchRow(Keyword::keepNoCalls, "KEEPNOCALLS", &RunSettings::keepNoCalls, &FileMeaning::keepNoCalls, 3),
    switchRow(Keyword::logCriteria, "LOGCRITERIA", &RunSettings::logCriteria, &FileMeaning::logCriteria, 4),
    {.keyword = Keyword::logFile,
     .name = "LOGFILE",
     .value = KeywordValue::path,
     .path = {&RunSettings::logPath, &FileMeaning::logPath, &ControlFile::logFileLine, &RunSettings::logEnabled},
     .words = {.off = "no log",
               .shownAs = "the log",
               .cleared = "no log",
               .clearedVerdict = "no log",
               .clearedRun = "turns the log off",
               .names = "file",
               .listedAt = 6}},
    {.keyword = Keyword::userPath,
     .name = "USERPATH",
     .value = KeywordValue::path,
     .path = {&RunSettings::userPath, &FileMeaning::userPath, &ControlFile::userPathLine},
     .words = {.off = "USER.BBS in the current directory",
               .cleared = "the current directory",
               .clearedVerdict = "current directory",
               .clearedRun = "reads USER.BBS in the current directory",
               .names = "directory"}},
    {.keyword = Keyword::deleteRule, .name = "DELETE", .value = KeywordValue::rule},
    {.keyword = Keyword::maxPurge,
     .name = "MAXPURGE",
     .value = KeywordValue::number,
     .least = 1,
     .most = 100,
     .failsClosed = true,
     .number = {&RunSettings::maxPurge, &FileMeaning::maxPurge, &ControlFile::maxPurgeLine},
     .words = {.off = "no MAXPURGE limit",
               .noOffLine = "no line lifts the limit",
               .listedAt = 7,
               .unit = " per cent of the examined users"}},
    {.keyword = Keyword::keepBackups,
     .name = "KEEPBACKUPS",
     .value = KeywordValue::number,
     .least = 0,
     .most = 99,
     .failsClosed = true,
     .number = {&RunSettings::keepBackups, &FileMeaning::keepBackups, &ControlFile::keepBackupsLine},
     .words = {.off = "no generations",
               .listedAt = 8,
               .unit = ", as USER.BBS-<number>-<date>-<time>Z beside USER.BBS (zeltran-restore --list)"}},
}};

// A row says where its kind of setting lives and how a path is said.
constexpr bool isWholeRow(const KeywordRow& row) {
  switch (row.value) {
    case KeywordValue::none: return row.flag.run != nullptr && row.flag.meant != nullptr;
    case KeywordValue::path:
      return row.path.run != nullptr && row.path.meant != nullptr && row.path.line != nullptr &&
             row.words.off != nullptr && row.words.cleared != nullptr && row.words.clearedVerdict != nullptr &&
             row.words.clearedRun != nullptr && row.words.names != nullptr;
    case KeywordValue::number:
      return row.number.run != nullptr && row.number.meant != nullptr && row.number.line != nullptr &&
             row.least <= row.most;
    case KeywordValue::rule: return true;
  }
  return false;
}
static_assert(std::all_of(keywordTable.begin(), keywordTable.end(), isWholeRow));

// The path a path keyword's setting comes to: empty where it is off.
std::string settingPath(const KeywordRow& row, const RunSettings& settings);

// Whether a number is one a line of its keyword can set.
constexpr bool inRange(const KeywordRow& row, long number) {
  return number >= static_cast<long>(row.least) && number <= static_cast<long>(row.most);
}

// The row of a keyword; for none, a row without a name.
const KeywordRow& keywordRow(Keyword keyword);

inline constexpr char asciiUpper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

// Whether a word is the keyword (in capitals), written in any case.
constexpr bool keywordIs(std::string_view token, std::string_view keyword) {
  if (token.size() != keyword.size()) return false;
  for (std::size_t i = 0; i < token.size(); ++i)
    if (asciiUpper(token[i]) != keyword[i]) return false;
  return true;
}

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
  void applyPiece(std::string_view piece);

  ControlFile control_;
  std::string piece_;  // a piece whose bytes came in more than one run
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

// The keywords a word is a slip of, ignoring case: the nearest within a few
// edits (a singular or plural is one), else those it begins; in table order,
// none for another word. Cheap for words that are far from every keyword.
std::vector<Keyword> nearKeywords(std::string_view word);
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
