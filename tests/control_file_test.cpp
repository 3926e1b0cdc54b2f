/*
 * Checks how control text becomes settings and purge rules, mostly by writing the results out as
 * text and comparing strings. A table of small texts covers the parsing rules, and the same kind
 * of text is then fed to the streaming reader in pieces of different sizes, to show that the cuts
 * leave no trace. The spelling help for keywords is held against a slow reference built here on a
 * complete edit-distance table, so the quick version and the plain one must agree. Only the last
 * test touches the disk, for the errors that stop a run.
 */
#include "control/control_file.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <string>
#include <vector>

#include "base/fatal.h"
#include "support.h"

namespace zeltran {
namespace {

using namespace std::string_literals;

// Settings as one readable line, so a table row can state them whole.
std::string describe(const RunSettings& s) {
  // Each part ends in a blank, also the last one, so the expected strings in the table need that
  // trailing blank too.
  std::string text;
  if (s.chkFirst) text += "chkfirst ";
  if (s.purge) text += "purge ";
  if (s.logMax) text += "logmax ";
  if (s.keepNoCalls) text += "keepnocalls ";
  if (s.logCriteria) text += "logcriteria ";
  if (s.logEnabled) text += "log=" + s.logPath + " ";
  // A path left behind while the log is off gets a word of its own. Without it, the rows where
  // LOGFILE turns the log off would pass even if the old path stayed in the settings.
  if (!s.logEnabled && !s.logPath.empty()) text += "stray-logpath ";
  if (!s.userPath.empty()) text += "userpath=" + s.userPath + " ";
  if (s.maxPurge != 0) text += "maxpurge=" + std::to_string(s.maxPurge) + " ";
  return text;
}

// Rules come out in stored order, so a change of order fails a row as surely as a wrong number. A
// rule with access 5, calls 0 and days 30 gives "5/0/30 ".
std::string describe(const PurgeRuleTable& rules) {
  std::string text;
  for (const PurgeRule& r : rules)
    text += std::to_string(r.access) + "/" + std::to_string(r.calls) + "/" + std::to_string(r.days) + " ";
  return text;
}

// One row of the table. The text is a std::string because some rows hold zero bytes, at which a
// plain C string would end; those rows need the s suffix on their literal.
struct ControlCase {
  const char* what;
  std::string text;
  std::string settings;
  std::string rules;  // access/calls/days of each stored rule
};

// GoogleTest finds this by argument-dependent lookup and prints the row's name on a failure, in
// place of a dump of the struct's bytes.
void PrintTo(const ControlCase& c, std::ostream* os) { *os << c.what; }

// The access number counts up from 1, so each rule can be told from its neighbours.
std::string manyRules(int count) {
  std::string text;
  for (int i = 1; i <= count; ++i) text += "DELETE A:" + std::to_string(i) + " C:0 D:9\n";
  return text;
}

// Expects rules 1 to 20 of manyRules(21). Were the extra rule to replace an earlier one, a 21
// would show up here.
std::string twentyRules() {
  std::string rules;
  for (int i = 1; i <= 20; ++i) rules += std::to_string(i) + "/0/9 ";
  return rules;
}

// Some rows rest on exact sums. 65546 - 65536 = 10, so that access is kept, while 32768 days wraps
// to -32768 and the rule is dropped. "LOGFILE " is 8 characters, and 247 more fill a piece of 255,
// so PURGE starts the next one. "DELETE A:1 C:0 D:1" is 18, and 237 blanks bring it to 255 just
// before the line feed. The Ctrl-Z literal is closed before DELETE because a hex escape would take
// the D and E as further digits.
const std::vector<ControlCase> controlCases = {
    {"lower case throughout", "delete a:5 c:0 d:30\n", "", "5/0/30 "},
    {"terms in any order", "DELETE D=90 A=10 C=3\n", "", "10/3/90 "},
    {"calls missing", "DELETE A:10 D:30\n", "", ""},
    {"access zero", "DELETE A:0 C:0 D:30\n", "", ""},
    {"days zero", "DELETE A:10 C:0 D:0\n", "", ""},
    {"negative calls", "DELETE A:10 C:-1 D:5\n", "", ""},
    {"fifth token never read", "DELETE A:10 A:20 C:1 D:5\n", "", ""},
    {"other letters ignored", "DELETE X:1 A:4 C:2\n", "", ""},
    {"empty calls term means any", "DELETE A:7 C: D:3\n", "", "7/0/3 "},
    {"bare letters give zero", "DELETE A C:0 D:3\nDELETE A:2 C D:3\nDELETE A:2 C:0 D\n", "", "2/0/3 "},
    {"access wraps at 16 bits", "DELETE A:65546 C:0 D:1\n", "", "10/0/1 "},
    {"days wraps negative", "DELETE A:1 C:0 D:32768\n", "", ""},
    {"twenty-first rule ignored", manyRules(21), "", twentyRules()},
    {"tabs separate", "DELETE\tA:3\tC:4\tD:5\n", "", "3/4/5 "},
    {"every switch, any case", "chkfirst\nPurge\nLOGMAX\nkeepNoCalls\nLogCriteria\nDELETE A:1 C:0 D:1\n",
     "chkfirst purge logmax keepnocalls logcriteria ", "1/0/1 "},
    {"leading blanks allowed", "   PURGE\n\t  CHKFIRST\n", "chkfirst purge ", ""},
    {"keyword matched whole", "PURGE;\nPURGEX\nCHK\n;PURGE\n", "", ""},
    {"arguments after switches ignored", "PURGE now please\n", "purge ", ""},
    {"log and user path kept as written", "LOGFILE /var/log/Zel.log\nUSERPATH /srv/Board\n",
     "log=/var/log/Zel.log userpath=/srv/Board ", ""},
    {"last LOGFILE wins", "LOGFILE a.log\nLOGFILE b.log\n", "log=b.log ", ""},
    {"LOGFILE alone turns log off", "LOGFILE c:\\log.txt\nLOGFILE\n", "", ""},
    {"LOGFILE ;none turns log off", "LOGFILE c:\\log.txt\nLOGFILE ;none\n", "", ""},
    {"USERPATH cleared", "USERPATH /srv/bbs\nUSERPATH ;here\n", "", ""},
    {"CR LF reads as LF", "PURGE\r\nDELETE A:5 C:0 D:30\r\nLOGFILE x.log\r\n", "purge log=x.log ", "5/0/30 "},
    {"CR-only lines run together", "PURGE\rDELETE A:5 C:0 D:30\r", "", ""},
    {"Ctrl-Z ends the file",
     "DELETE A:1 C:0 D:1\n\x1a"
     "DELETE A:2 C:0 D:2\nPURGE\n",
     "", "1/0/1 "},
    {"zero byte ends the line's text", "DELETE A:1 C:0\0 D:1\nPUR\0GE\nCHKFIRST\0junk\n"s, "chkfirst ", ""},
    {"last line needs no line feed", "DELETE A:9 C:0 D:9", "", "9/0/9 "},
    // A line longer than 255 characters goes on as a line of its own.
    {"long line split into pieces", "LOGFILE " + std::string(247, 'x') + "PURGE\n",
     "purge log=" + std::string(247, 'x') + " ", ""},
    {"a 255-character piece ends before its line feed", "DELETE A:1 C:0 D:1" + std::string(237, ' ') + "\nPURGE\n",
     "purge ", "1/0/1 "},
    {"empty file", "", "", ""},
    // Beyond the original keywords.
    {"a limit per run, the last one counting", "MAXPURGE 50\nmaxpurge 10\n", "maxpurge=10 ", ""},
    {"a limit outside 1 to 100 is no limit", "MAXPURGE 0\nMAXPURGE 101\nMAXPURGE 10%\nMAXPURGE\n", "", ""},
};

class ControlText : public ::testing::TestWithParam<ControlCase> {};

// A text without rules is no error at this level: such rows simply expect an empty rule string.
// The fatal error for it belongs to readControlFile, tested at the end.
TEST_P(ControlText, YieldsSettingsAndRules) {
  const ControlCase& c = GetParam();
  const ControlFile control = parseControlText(c.text);
  EXPECT_EQ(describe(control.settings), c.settings);
  EXPECT_EQ(describe(control.rules), c.rules);
}

INSTANTIATE_TEST_SUITE_P(Lines, ControlText, ::testing::ValuesIn(controlCases),
                         [](const ::testing::TestParamInfo<ControlCase>& param) {
                           // GoogleTest accepts only letters, digits and underscores here and
                           // wants each name once, so two rows must not differ in punctuation
                           // alone. "CR LF reads as LF" becomes CR_LF_reads_as_LF.
                           std::string name;
                           for (const char* p = param.param.what; *p; ++p)
                             name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
                           return name;
                         });

// Everything a listener hears of a reading, and what it comes to, as text.
struct HeardReading {
  std::string told;
  bool fedOn = true;  // feed() never said that the text has ended
};

// pieceSize must be above zero, or the loop would not advance. An empty text skips the loop and
// goes straight to finish().
HeardReading readInPieces(std::string_view text, std::size_t pieceSize) {
  HeardReading heard;
  // Each reading becomes one line of text: "+" marks a later piece of a long line and "/" one that
  // was cut. The listener writes into heard by reference, which works because heard outlives the
  // reader.
  ControlTextReader reader([&](const LineReading& r, const ControlFile&) {
    heard.told += std::to_string(r.line) + (r.laterPiece ? "+" : "") + (r.cut ? "/" : "") + " [" +
                  std::string(r.text) + "] " + r.verdict + "\n";
  });
  // feed() stands first so that it still runs once fedOn is false. With the operands swapped, the
  // bytes after a Ctrl-Z would no longer be fed, and nothing would show that they are ignored.
  for (std::size_t at = 0; at < text.size(); at += pieceSize)
    heard.fedOn = reader.feed(text.substr(at, pieceSize)) && heard.fedOn;
  // An unfinished last line can only be known to be over here, so the summary is added after this
  // call.
  const ControlFile control = reader.finish();
  heard.told += describe(control.settings) + "| " + describe(control.rules);
  return heard;
}

TEST(ControlTextReader, ReadsTheSameWhateverPiecesTheBytesComeIn) {
  // 21 + 300 = 321 characters, which is one full piece of 255 and a rest of 66.
  const std::string longLine = "DELETE A:10 C:0 D:90 " + std::string(300, 'x');
  const std::vector<std::string> texts = {
      "PURGE\r\nDELETE A:10 C:0 D:90\r\nLOGFILE zel.log\n",
      "PURGE\rLOGMAX\r\r\nDELETE A:1 C:2 D:3",  // carriage returns dropped, the last line without a line feed
      "DELETE A:10 C:0 D:90\nPURGE\x1a\nLOGMAX\n",  // nothing after a Ctrl-Z
      "\x1a" "PURGE\n",
      "USERPATH b\0ard\nPURGE\n"s,  // a zero byte ends a line's text
      longLine + "\n" + std::string(254, 'y') + "\n" + std::string(255, 'z') + "\nCHKFIRST\n" + std::string(510, ' '),
      std::string(254, ' ') + "\r\nPURGE\n",
      "",
  };
  for (const std::string& text : texts) {
    // One more than the length feeds the text in a single call and keeps the size above zero for
    // the empty text.
    const HeardReading whole = readInPieces(text, text.size() + 1);
    EXPECT_EQ(whole.fedOn, text.find('\x1a') == std::string::npos) << text;
    // Size 1 parts each CR from its LF, and 254 to 256 put the cuts just before, at and after the
    // limit of a piece.
    for (const std::size_t size : std::vector<std::size_t>{1, 2, 3, 7, 254, 255, 256}) {
      const HeardReading pieces = readInPieces(text, size);
      EXPECT_EQ(pieces.told, whole.told) << size << ": " << text;
      EXPECT_EQ(pieces.fedOn, whole.fedOn) << size << ": " << text;
    }
  }
}

// Edits from one word to the other, ignoring case, with the whole table.
std::size_t allEditsBetween(std::string_view a, std::string_view b) {
  const auto same = [](char x, char y) { return asciiUpper(x) == asciiUpper(y); };
  // d[i][j] is the number of edits between the first i characters of a and the first j of b; the
  // first row and column are pure insertions or deletions.
  std::vector<std::vector<std::size_t>> d(a.size() + 1, std::vector<std::size_t>(b.size() + 1));
  for (std::size_t i = 0; i <= a.size(); ++i) d[i][0] = i;
  for (std::size_t j = 0; j <= b.size(); ++j) d[0][j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i)
    for (std::size_t j = 1; j <= b.size(); ++j) {
      d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + (same(a[i - 1], b[j - 1]) ? 0 : 1)});
      // Two neighbours changing places count as one edit. PRUGE against PURGE gives d[1][1] + 1 =
      // 1, where two substitutions would give 2.
      if (i > 1 && j > 1 && same(a[i - 1], b[j - 2]) && same(a[i - 2], b[j - 1]))
        d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
    }
  return d[a.size()][b.size()];
}

TEST(EditsBetween, CountsAsTheWholeTableDoesUpToTheMostAsked) {
  const std::vector<std::string> words = {
      "", "p", "PURGE", "purge", "PRUGE", "PURG", "PURGEE", "UPRGE", "EGRUP", "LOGFILE", "LOGFIEL", "LGOFILE",
      "KEEPNOCALLS", "KEPNOCALS", "keepnocall", "CHKFIRST", "chkfirts", "MAXPURGE", "MAXPURG", "KEEPBACKUPS",
      "USERPATH", "userpth", "USER", "DELETE", "xyz", std::string(40, 'a'), std::string(38, 'a') + "ba",
      "KEEPBACKUPS" + std::string(30, 'S')};
  for (const std::string& a : words)
    for (const std::string& b : words) {
      const std::size_t all = allEditsBetween(a, b);
      // Past the limit the answer is just most + 1: LOGFILE and xyz are 7 edits apart, but within
      // 2 the result is 3. SIZE_MAX is kept out of the sum because adding 1 would wrap it to 0.
      for (const std::size_t most : {std::size_t{0}, std::size_t{1}, std::size_t{2}, std::size_t{3}, SIZE_MAX})
        EXPECT_EQ(editsBetween(a, b, most), std::min(all, most == SIZE_MAX ? all : most + 1))
            << a << " / " << b << " within " << most;
    }
}

// The keywords a word is a slip of, as the whole table of edits finds them:
// the nearest within a quarter of a keyword's letters, else those it begins.
std::vector<Keyword> nearByTheWholeTable(std::string_view word) {
  std::vector<Keyword> near;
  if (word.size() < 3) return near;
  std::size_t least = SIZE_MAX;
  for (const KeywordRow& row : keywordTable) {
    const std::string_view name = row.name;
    const std::size_t edits = allEditsBetween(word, name);
    // The allowance is a quarter of the keyword's length, rounded down, but at least 1: PURGE
    // allows 1, KEEPNOCALLS 2. Ties stay in the list, in table order, and a nearer keyword clears
    // it.
    if (edits > std::max<std::size_t>(1, name.size() / 4) || edits > least) continue;
    if (edits < least) near.clear();
    least = edits;
    near.push_back(row.keyword);
  }
  if (!near.empty()) return near;
  for (const KeywordRow& row : keywordTable) {
    const std::string_view name = row.name;
    // Zero edits means equal but for case. "pur" is 2 edits from PURGE, too many for a slip, so it
    // can match only as a beginning.
    if (word.size() < name.size() && allEditsBetween(word, name.substr(0, word.size())) == 0)
      near.push_back(row.keyword);
  }
  return near;
}

// Every word one edit from a keyword, and some two.
std::vector<std::string> slipsOfKeywords() {
  std::vector<std::string> words;
  for (const KeywordRow& row : keywordTable) {
    const std::string name = row.name;
    for (std::size_t at = 0; at <= name.size(); ++at) {
      // The five forms made at each position are a letter dropped, two neighbours swapped, a
      // character put in, one replaced, and two replaced by one. The length checks keep substr
      // within the name; at its end only the insertion is left.
      if (at < name.size()) words.push_back(name.substr(0, at) + name.substr(at + 1));
      if (at + 1 < name.size()) words.push_back(name.substr(0, at) + name[at + 1] + name[at] + name.substr(at + 2));
      for (const char c : {'X', 'e', '1', '-', 'L'}) {
        words.push_back(name.substr(0, at) + c + name.substr(at));
        if (at < name.size()) words.push_back(name.substr(0, at) + c + name.substr(at + 1));
        if (at + 1 < name.size()) words.push_back(name.substr(0, at) + c + name.substr(at + 2));
      }
    }
  }
  return words;
}

TEST(NearKeywords, FindsWhatTheWholeTableOfEditsFinds) {
  std::vector<std::string> words = slipsOfKeywords();
  // Words the generator does not aim at: beginnings, strangers, and a letter that takes two bytes
  // in UTF-8 and so counts as two edits.
  for (const char* other : {"pur", "log", "LOGFILES", "users", "keep", "SOMETHINGELSE", "a:b:c", "ÄPURGE"})
    words.emplace_back(other);
  for (const std::string& word : words) EXPECT_EQ(nearKeywords(word), nearByTheWholeTable(word)) << word;
}

// The second character is skipped whatever it is, so "D-30" is 30 while "A:-7" is -7, and "A10"
// reads only the "0".
TEST(RuleTermValue, ReadsFromTheThirdCharacterAndWraps) {
  const std::vector<std::pair<std::string, std::int16_t>> cases = {
      {"A:10", 10},    {"a=10", 10},    {"D-30", 30},    {"A10", 0},
      {"A", 0},        {"C:", 0},       {"A:+7", 7},     {"A:-7", -7},
      {"A:12x", 12},   {"A:\v5", 5},    {"A:65546", 10}, {"D:32768", -32768},
      {"A:65535", -1}, {"A:-65536", 0}, {"A:x9", 0},     {"A:99999999999999999999", -1},  // 10^20 - 1 modulo 2^16
  };
  for (const auto& [term, value] : cases) EXPECT_EQ(ruleTermValue(term), value) << term;
}

// Zero calls prints as n/a because such a rule puts no limit on calls. The rows keep the order of
// the table, and 32767, the largest 16-bit value, checks that the columns still line up.
TEST(RulesTable, ShowsEveryRuleWithNaForAnyCalls) {
  const PurgeRuleTable rules = {{10, 3, 90}, {5, 0, 365}, {32767, 32767, 32767}};
  EXPECT_EQ(rulesTableText(rules),
            "Purge Rules:\n"
            "Access (<=)      Calls (<=)      Days (>=)\n"
            "    10                3              90\n"
            "     5              n/a             365\n"
            " 32767            32767           32767\n"
            "\n");
}

TEST(ReadControlFile, MissingFileIsFatal2AndNoRulesFatal3) {
  const test::TempDir dir;
  try {
    readControlFile(dir / "NOPE.CTL");
    // FAIL() records the failure and returns from the test, so the handler below is not entered by
    // it. An exception of another type would pass the handler and fail the test as well.
    FAIL() << "no fatal error";
  } catch (const FatalError& error) {
    EXPECT_EQ(error.code, FatalCode::noControlFile);
  }
  // A directory opens but cannot be read: never a partly read control file.
  try {
    readControlFile(dir.path().string());
    FAIL() << "no fatal error";
  } catch (const FatalError& error) {
    EXPECT_EQ(error.code, FatalCode::noControlFile);
  }
  // The DELETE line lacks its calls term and gives no rule, so the file is readable and sets PURGE
  // but still has nothing to purge by.
  test::writeFile(dir / "BAD.CTL", "PURGE\nDELETE A:10 D:30\n");
  try {
    readControlFile(dir / "BAD.CTL");
    FAIL() << "no fatal error";
  } catch (const FatalError& error) {
    EXPECT_EQ(error.code, FatalCode::noPurgeRules);
  }
}

}  // namespace
}  // namespace zeltran
