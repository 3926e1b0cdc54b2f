// zeltran-preview --check: every line of the control file with what a run
// makes of it, and a warning wherever a line does not read as it looks.

#include <gtest/gtest.h>

#include <map>
#include <sstream>

#include "control/control_check.h"
#include "control/control_text.h"
#include "control/person_reading.h"
#include "control/two_readings.h"
#include "driver/check.h"
#include "driver/preview.h"
#include "support.h"

namespace zeltran {
namespace {

using test::readFile;
using test::user;
using test::writeFile;

// One row of the table below. The three strings are held to different standards: the verdict must
// match exactly, the warning has to occur somewhere in the first message given, and an empty
// warning demands that the check has nothing to say at all.
struct LineCase {
  const char* text;     // the line, after two good rules
  const char* verdict;  // what the reader makes of it
  const char* warning;  // a part of the warning it must give; "" for none
};

// The two rules in front, A:10 C:2 D:30 and A:60 C:0 D:365, shape these rows. A:70 lies above both
// access limits, so such a rule is not covered and can stay silent, while A:5 C:1 D:900 falls
// within rule 1. Numbers wrap at 16 bits: 70000 - 65536 = 4464. In "A25" the 2 stands where the
// colon belongs and is skipped, which leaves 5.
const LineCase lineCases[] = {
    // Lines that read as they look.
    {"; a comment", "comment", ""},
    {"", "empty", ""},
    {"PURGE", "setting PURGE", ""},
    {"  purge", "setting PURGE", ""},
    {"LOGFILE zel.log", "setting LOGFILE", ""},
    {"LOGFILE", "setting LOGFILE (no log)", ""},
    {"USERPATH", "setting USERPATH (current directory)", ""},
    {"DELETE A:70 C:1 D:100", "rule 3", ""},
    {"delete d=100 a=70 c=1", "rule 3", ""},
    {"REM a note in the old style", "ignored: not a keyword", ""},
    {"#DELETE A:30 C:5 D:180", "comment", ""},
    {"DELETE A:70 C:1 D:100 ; newbies", "rule 3", ""},
    {"DELETE A:70 C:1 D:100 #newbies", "rule 3", ""},
    {"PURGE # drop them", "setting PURGE", ""},
    {"LOGFILE zel.log # the log", "setting LOGFILE", ""},
    {"USERPATH board ; the board", "setting USERPATH", ""},
    {"\xEF\xBB\xBF; a comment", "comment", ""},
    {"USERPATH a\nUSERPATH a", "setting USERPATH", "this USERPATH replaces the one on line 3: a run uses the last"},
    {"LOGFILE a\nLOGFILE", "setting LOGFILE (no log)", "this LOGFILE replaces the one on line 3: a run uses the last"},
    // Lines that do not.
    {"DELETE A:50 C5 D:500", "rule 3 (calls: any)",
     "\"C5\": the character after the letter is skipped, so it reads as C:0"},
    {"DELETE A25 C:2 D:500", "rule 3", "\"A25\": the character after the letter is skipped, so it reads as A:5"},
    {"DELETE A:50 C:2 D:6m", "rule 3", "\"D:6m\": \"m\" after the number is ignored; it reads as 6"},
    {"DELETE A:10 D:30", "ignored: no C term", "this rule is ignored: no C term"},
    {"DELETE A:0 C:1 D:30", "ignored: A is not above 0", "this rule is ignored: A is not above 0"},
    {"DELETE A:50 C:1 D:0", "ignored: D is not above 0", "this rule is ignored: D is not above 0"},
    {"DELETE A:-1 C:1 D:30", "ignored: A is not above 0", "this rule is ignored: A is not above 0"},
    {"DELETE A:50 C:1 D:70000", "rule 3", "\"D:70000\": the number does not fit in 16 bits and reads as 4464"},
    {"DELETE A:10 A:20 C:1 D:5", "ignored: no D term", "only three terms are read: \"D:5\" is ignored"},
    {"DELETE A:50 C:1 D:500 X:1", "rule 3", "only three terms are read: \"X:1\" is ignored"},
    {"DELETE A:50 C:1 D", "ignored: D is not above 0", "\"D\" has no number: it reads as 0"},
    {"PUGRE", "ignored: not a keyword", "\"PUGRE\" is not a keyword (PURGE?)"},
    {"LOGFLE x", "ignored: not a keyword", "\"LOGFLE\" is not a keyword (LOGFILE?)"},
    {"PURGE;", "ignored: not a keyword",
     "\"PURGE;\" is not a keyword, so the line is ignored: put a blank before \";\""},
    {"USER PATH board", "ignored: not a keyword", "\"USER\" is not a keyword (USERPATH?)"},
    {"\xEF\xBB\xBF"
     "CHKFIRST",
     "ignored: a byte-order mark before the keyword",
     "a byte-order mark (from a UTF-8 editor) comes before \"CHKFIRST\""},
    {"USERPATH my board", "setting USERPATH", "only \"my\" is read: a path cannot hold blanks"},
    {"LOGFILE my log.txt", "setting LOGFILE", "only \"my\" is read: a path cannot hold blanks"},
    {"DELETE A:5 C:1 D:900", "rule 3", "rule 3 can never match: rule 1 (line 1) comes first"},
    // A switch with a value, a keyword with something glued to it or cut short.
    {"PURGE NO", "setting PURGE", "\"NO\" is ignored: PURGE is on"},
    {"KEEPNOCALLS OFF", "setting KEEPNOCALLS", "\"OFF\" is ignored: KEEPNOCALLS is on"},
    {"PURGE=YES", "ignored: not a keyword",
     "\"PURGE=YES\" is not a keyword, so the line is ignored: write PURGE alone to turn it on"},
    {"keepnocalls=yes", "ignored: not a keyword", "write KEEPNOCALLS alone to turn it on"},
    {"PURGE;drop them", "ignored: not a keyword", "so the line is ignored: put a blank before \";drop\""},
    {"[PURGE]", "ignored: not a keyword", "\"[PURGE]\" is not a keyword, so the line is ignored: write PURGE"},
    {"DELETE:A:30 C:5 D:180", "ignored: not a keyword", "so the line is ignored: write DELETE A:30 C:5 D:180"},
    {"USERPATH=board", "ignored: not a keyword", "so the line is ignored: write USERPATH board"},
    {"DEL A:30 C:5 D:180", "ignored: not a keyword", "\"DEL\" is not a keyword (DELETE?), so the line is ignored"},
    // The keywords beyond the original eight.
    {"MAXPURGE 10", "setting MAXPURGE", ""},
    {"MAXPURGE 10%", "ignored: no number from 1 to 100",
     "MAXPURGE takes a whole number from 1 to 100: \"10%\", so a run stops with status 9 unless a later line sets "
     "it"},
    {"KEEPBACKUPS 0", "setting KEEPBACKUPS", ""},
    {"KEEPBACKUPS", "ignored: no number from 0 to 99",
     "KEEPBACKUPS takes a whole number from 0 to 99: it has none, so a run stops with status 9 unless a later line "
     "sets it"},
    {"KEEPBACKUPS 100", "ignored: no number from 0 to 99",
     "KEEPBACKUPS takes a whole number from 0 to 99: \"100\", so a run stops with status 9 unless a later line sets "
     "it"},
    // Another notation, paths of another system, a rule for last calls before any date.
    {"DELETE A<=10 C<=2 D>=30", "ignored: A is not above 0; D is not above 0",
     "a rule in the notation of the rules table is ignored: write DELETE A:10 C:2 D:30"},
    {"USERPATH C:\\BBS", "setting USERPATH",
     "USERPATH C:\\BBS: here \"\\\" is no separator and \"c:\" no drive, so a run takes the whole of it as one "
     "directory name in the current directory"},
    {"LOGFILE logs\\zel.log", "setting LOGFILE", "as one file name in the current directory"},
    {"DELETE A:70 C:1 D:6000", "rule 3",
     "D:6000 is more days than lie between 1 January 1980, the earliest last call a user file holds, and today "
     "(5644): the rule takes only users whose last call lies in the future"},
};

// The accounts of the lines after two rules: A:10 C:2 D:30 and A:60 C:0 D:365.
// Checked on 15 June 1995, 5644 days after 1 January 1980, where paths use "/".
std::vector<LineAccount> accountsOf(const std::string& lines) {
  std::vector<LineAccount> accounts;
  // The callback runs for each reading the parser makes and gets the control file as it stands at
  // that point. This is what lets a check speak of an earlier USERPATH being replaced or of an
  // earlier rule that covers this one.
  parseControlText("DELETE A:10 C:2 D:30\nDELETE A:60 C:0 D:365\n" + lines,
                   [&](const LineReading& reading, const ControlFile& soFar) {
                     // The fixed day count keeps the expected texts independent of the real date.
                     // It is the 5644 that the D:6000 row quotes: 6000 days reach back beyond the
                     // earliest last call, so that row gets its message.
                     accounts.push_back(checkedLine(reading, soFar, {5644, false}));
                   });
  // Drops the accounts of the two leading rules, so callers see just their own lines. This relies
  // on each of those rules giving exactly one account; a change to the leading text has to change
  // the 2 here and the line numbers that the tests expect.
  return {accounts.begin() + 2, accounts.end()};
}

TEST(CheckLines, EachLineGetsItsVerdictAndItsWarnings) {
  for (const LineCase& c : lineCases) {
    SCOPED_TRACE(c.text);
    // A case of two lines is judged by its second.
    const auto accounts = accountsOf(std::string(c.text) + "\n");
    // An assertion that ends the test, because back() on an empty vector is undefined.
    ASSERT_FALSE(accounts.empty());
    const LineAccount& last = accounts.back();
    // One account per line is expected: a single line gives 2 + 1 = 3, and a case of two lines
    // gives 2 + 2 = 4. A line split into pieces would break this sum, so long lines are tested
    // separately.
    EXPECT_EQ(last.line, 2 + accounts.size());
    EXPECT_EQ(last.verdict, c.verdict);
    // How a run reads the line, or a doubt about the rule whatever the reading, or a rule covered.
    const std::vector<std::string>& said = !last.warnings.empty() ? last.warnings
                                           : !last.doubts.empty() ? last.doubts
                                                                  : last.covered;
    // The choice above falls through to the last list when the first two are empty, so an empty
    // result here means that all three are empty.
    if (*c.warning == '\0') {
      EXPECT_TRUE(said.empty()) << said.front();
    } else {
      ASSERT_FALSE(said.empty());
      EXPECT_NE(said.front().find(c.warning), std::string::npos) << said.front();
    }
  }
}

// Every keyword of the one table, with a letter dropped, with a letter
// doubled, and with its value glued on: each is no keyword to a run, and the
// check names the keyword it meant.
TEST(CheckLines, NearMissesOfEveryKeywordAreTold) {
  for (const KeywordRow& row : keywordTable) {
    const std::string name = row.name;
    // The value suits the kind of keyword, with the upper limit standing in for a number, so that
    // the spelling of the keyword is what is wrong with the line and not its value.
    const std::string value = row.value == KeywordValue::none ? "" : row.value == KeywordValue::rule ? "A:5 C:1 D:30"
                              : row.value == KeywordValue::path ? "zel.log"
                                                                  : std::to_string(row.most);
    // For DELETE the three lines become "DELET A:5 C:1 D:30", "DELETEE A:5 C:1 D:30" and
    // "DELETE=A:5 C:1 D:30". Both substr and back() need a name of at least one letter.
    const std::string dropped = name.substr(0, name.size() - 1), doubled = name + name.back();
    for (const std::string& line : {dropped + " " + value, doubled + " " + value, name + "=" + value}) {
      SCOPED_TRACE(line);
      const auto accounts = accountsOf(line + "\n");
      ASSERT_EQ(accounts.size(), 1u);
      EXPECT_EQ(accounts[0].verdict, "ignored: not a keyword");
      ASSERT_FALSE(accounts[0].warnings.empty());
      EXPECT_NE(accounts[0].warnings.front().find(name), std::string::npos) << accounts[0].warnings.front();
    }
  }
}

TEST(CheckLines, ATwentyFirstRuleAndALongLineAreTold) {
  std::string rules;
  // Two leading rules and these 19 make 21, so the last one is the first beyond the limit of 20.
  // The days run from 1000 to 1018, which keeps the rules distinct.
  for (int i = 0; i < 19; ++i) rules += "DELETE A:1 C:1 D:" + std::to_string(1000 + i) + "\n";
  auto accounts = accountsOf(rules);
  EXPECT_EQ(accounts.back().verdict, "ignored: a 21st rule");
  // The whole list is compared, so the rule over the limit must give this one warning and no
  // second one in the same list.
  EXPECT_EQ(accounts.back().warnings, std::vector<std::string>{"only 20 rules count: this rule is ignored"});

  accounts = accountsOf(std::string(300, 'x') + "\nPURGE\n");
  ASSERT_EQ(accounts.size(), 3u);  // two pieces of line 3, then line 4
  EXPECT_EQ(accounts[0].line, 3u);
  EXPECT_EQ(accounts[1].line, 3u);
  EXPECT_EQ(accounts[2].line, 4u);
  // Said once for the line, and not again for a piece that sets nothing.
  EXPECT_NE(accounts[0].warnings.front().find("read in pieces"), std::string::npos);
  EXPECT_TRUE(accounts[1].warnings.empty());
  EXPECT_TRUE(accounts[2].warnings.empty());

  // The blanks alone overfill the first piece, so PURGE lands in the second and takes effect as if
  // it stood on its own line. Here the later piece does set something, and so it has a warning of
  // its own.
  accounts = accountsOf(std::string(255, ' ') + "PURGE\n");
  ASSERT_EQ(accounts.size(), 2u);
  EXPECT_EQ(accounts[1].warnings,
            std::vector<std::string>{
                "this piece of a line longer than 254 characters reads as a line of its own: setting PURGE"});
}

// Read term by term, "A<=10" loses its "<" as the skipped character and "=10" holds no number, so
// A becomes 0; D goes the same way. Comparing the whole list shows that one message about the
// notation replaces separate ones for the terms.
TEST(CheckLines, ARuleInAnotherNotationGetsOneWarning) {
  EXPECT_EQ(
      accountsOf("DELETE A<=10 C<=2 D>=30\n").front().warnings,
      std::vector<std::string>{"a rule in the notation of the rules table is ignored: write DELETE A:10 C:2 D:30"});
}

// A person's reading is the run's own reader's, on the line as its writer
// meant it: where the run reads the line as written, both come to the same
// settings and rules; where no line of the file can hold the value meant
// (blanks in a path, a term beyond 32767), the value stays as meant.
struct MeantLineCase {
  const char* text;
  // Whether the run's parser, given the same text, arrives at the same settings and rules as the
  // person's reading. False is a claim too: the two must then differ.
  bool runReadsItSo;
  // The actions in the order in which the line gives them; one line may hold several.
  std::vector<PersonAction::Kind> kinds;
  FileMeaning meant;  // what the line comes to, from a file without settings
};

TEST(CheckLines, APersonReadsTheMeantLineWithTheRunsReader) {
  using K = PersonAction::Kind;
  // The terms are long so that 40000 and 65566 stay as written instead of being cut to 16 bits.
  const auto rule = [](long access, long calls, long days) {
    FileMeaning meaning;
    meaning.rules.push_back({access, calls, days});
    return meaning;
  };
  FileMeaning onBoth, log, blankLog, limit;
  onBoth.purge = onBoth.keepNoCalls = true;
  log.logPath = "zel.log";
  blankLog.logPath = "my board.log";
  limit.maxPurge = 10;
  // 65566 shows why the value meant has to be kept: 65566 - 65536 = 30, so a run would turn it
  // into a plausible but quite different rule. "2 years" counts as 2 * 365 = 730 days. USERPATH
  // alone and NOPURGE do yield an action, yet leave a file without settings as it was, hence the
  // empty meanings.
  const MeantLineCase cases[] = {
      {"PURGE KEEPNOCALLS", false, {K::turnOn, K::turnOn}, onBoth},
      {"LOGFILE zel.log", true, {K::setPath}, log},
      {"MAXPURGE 10", true, {K::setNumber}, limit},
      {"DELETE A:10 C:0 D:180", true, {K::addRule}, rule(10, 0, 180)},
      {"USERPATH", true, {K::setPath}, {}},
      {"NOPURGE", true, {K::turnOff}, {}},
      {"LOGFILE \"my board.log\"", false, {K::setPath}, blankLog},
      {"DELETE A:40000 C:0 D:30", false, {K::addRule}, rule(40000, 0, 30)},
      {"DELETE A:10 C:0 D:65566", false, {K::addRule}, rule(10, 0, 65566)},
      {"DELETE A:10 C:0 D:2 years", false, {K::addRule}, rule(10, 0, 730)},
  };
  for (const MeantLineCase& c : cases) {
    // A fresh one for each case, so that a comment left open in one line cannot affect the next.
    OpenComment open;
    const PersonLine line = readPersonLine(c.text, open, false);
    std::vector<K> kinds;
    for (const PersonAction& action : line.actions) kinds.push_back(action.kind);
    EXPECT_EQ(kinds, c.kinds) << c.text;
    FileMeaning meaning;
    // The actions are applied to an empty meaning, so the comparison covers what this line alone
    // brings about.
    applyPersonLine(line, meaning);
    EXPECT_EQ(meaning, c.meant) << c.text;
    // The run's result is compared with the person's reading just computed, and the outcome with
    // the flag. For "PURGE KEEPNOCALLS" a run turns on PURGE and ignores the second word, whereas
    // the person's reading turns on both, so the comparison must be false.
    EXPECT_EQ(meaningOf(parseControlText(c.text)) == meaning, c.runReadsItSo) << c.text;
  }
}

// What the bytes are, as a person's reader of the file finds them.
std::vector<std::string> notesOnBytes(std::string_view bytes) {
  PersonReader reader({}, false);
  reader.feed(bytes);
  // The input has to be closed before the facts are taken: whether a final carriage return is
  // followed by a line feed is settled only once no more bytes can come.
  reader.finish();
  return byteNotes(reader.facts());
}

TEST(CheckLines, UTF16AndCarriageReturnsAloneAreNamed) {
  // The length is given because the literal contains zero bytes: two bytes of mark and five
  // letters of two bytes each make 12. Without it the string would end at the first zero, after
  // three bytes.
  EXPECT_NE(notesOnBytes(std::string("\xFF\xFEP\0U\0R\0G\0E\0", 12)).front().find("UTF-16"), std::string::npos);
  EXPECT_NE(notesOnBytes("PURGE\rDELETE A:1 C:0 D:1\r").front().find("carriage returns alone"), std::string::npos);
  EXPECT_TRUE(notesOnBytes("PURGE\r\nDELETE A:1 C:0 D:1\r\n").empty());
  // Zero bytes are zero bytes, and one carriage return at the end of the only line ends nothing early.
  EXPECT_EQ(notesOnBytes(std::string("PURGE\nDELETE A:1 C:0 D:1\n") + std::string(200, '\0')),
            std::vector<std::string>{"the control file holds 200 zero (NUL) bytes: a run reads a line's text up to the "
                                     "first one"});
  EXPECT_TRUE(notesOnBytes("DELETE A:1 C:0 D:1\r").empty());
}

TEST(CheckLines, RulesKnowTheirLines) {
  const ControlFile control =
      parseControlText("; rules\nDELETE A:10 D:30\nDELETE A:10 C:2 D:30\n\nDELETE A:5 C:0 D:9\n");
  EXPECT_EQ(control.ruleLines, (std::vector<std::size_t>{3, 5}));
}

// Runs the check on the board directory of the base class. The tests first put the control file
// and the user file in place and then call check(), which can be repeated after changing either.
class Check : public test::BoardTest {
 protected:
  test::RunOutput check() {
    // Runs inside the test process with the clock set to 15 June 1995, so ages in days come out
    // the same on any date.
    return test::runInProcess({"--check", board / "ZELTRAN.CTL"}, test::june15th1995, runPreview);
  }
};

TEST_F(Check, ExitsWith0WithoutWarnings) {
  control("PURGE\nDELETE A:10 C:2 D:30\n");
  users({user("SYSOP", 1, 1, 1), user("B", 5, 1, 40)});
  const auto result = check();
  EXPECT_EQ(result.status, 0);
  EXPECT_NE(result.out.find("    3  rule 1                        DELETE A:10 C:2 D:30\n"), std::string::npos)
      << result.out;
  EXPECT_NE(result.out.find("  USER.BBS     " + board.path().string() + "/USER.BBS: 2 records\n"), std::string::npos);
  EXPECT_NE(result.out.find("   1     3      10                2              30\n"), std::string::npos);
  EXPECT_TRUE(result.out.ends_with("No warnings.\n"));
  // The check is meant to read and not to write, so the user file must still hold the bytes that
  // users() put there.
  EXPECT_EQ(userFile(), original);  // nothing touched
}

TEST_F(Check, ExitsWith8OnWarningsAnd3WithoutARule) {
  users({user("SYSOP", 1, 1, 1)});
  control("PUGRE\nDELETE A:10 C:2 D:30\n");
  auto result = check();
  EXPECT_EQ(result.status, checkWarningsStatus);
  EXPECT_TRUE(
      result.out.ends_with("Warnings:\n  line 2: a run ignores the line, as \"PUGRE\" is no keyword, but it seems to "
                           "say PURGE; write PURGE\n1 warning.\n"))
      << result.out;

  // The lack of a C term drops the sole rule. That gives a warning as well, but the status for
  // having no rule takes precedence over the one for warnings.
  control("DELETE A:10 D:30\n");
  result = check();
  EXPECT_EQ(result.status, 3);
  EXPECT_NE(result.out.find("no valid rule: a run stops with status 3"), std::string::npos);

  // Two missing directories at once: both must be reported, so the check has to go on after the
  // first problem it finds.
  control("USERPATH " + (board / "nowhere") + "\nLOGFILE " + (board / "gone/zel.log") + "\nDELETE A:10 C:2 D:30\n");
  result = check();
  EXPECT_EQ(result.status, checkWarningsStatus);
  EXPECT_NE(result.out.find("line 2: USERPATH " + (board / "nowhere") + ": no such directory"), std::string::npos);
  EXPECT_NE(result.out.find("line 3: LOGFILE " + (board / "gone/zel.log") + ": no such directory"), std::string::npos)
      << result.out;
}

// zeltran --checked: the check's verdict decides, before anything is opened
// for writing; a run it lets through is the run without the option.
TEST_F(Check, CheckedRunsOnlyWhereTheCheckWarnsOfNothing) {
  const std::string rule = "DELETE A:10 C:2 D:30\n", log = "LOGFILE zel.log\n";
  // Expected twice in the error output, first in the sentence saying why nothing was run and again
  // in the list of warnings.
  const std::string slip = "a run ignores the line, as \"PUGRE\" is no keyword, but it seems to say PURGE; write PURGE";
  const struct {
    const char* what;
    std::string lines;  // the control file; empty: none
    bool userFile;
    int status;
    std::string err;  // for a file that is not run: all it says
  } cases[] = {
      {"a slip", "PUGRE\n" + log + rule, true, 8,
       "zeltran: not run: the control file ZELTRAN.CTL has 1 warning: line 2: " + slip + "\nWarnings:\n  line 2: " +
           slip + "\n1 warning.\n"},
      {"no rule", log, true, 3,
       "zeltran: not run: the control file ZELTRAN.CTL has 1 warning: no valid rule: a run stops with status 3\n"
       "Warnings:\n  no valid rule: a run stops with status 3\n1 warning.\n"},
      {"no user file", log + rule, false, 8,
       "zeltran: not run: the control file ZELTRAN.CTL has 1 warning: " + (board / "USER.BBS") +
           " does not exist: a run stops with status 5\nWarnings:\n  " + (board / "USER.BBS") +
           " does not exist: a run stops with status 5\n1 warning.\n"},
      {"no control file", "", true, 2,
       "zeltran: not run: cannot open the control file ZELTRAN.CTL: No such file or directory\n"},
      {"a clean file", log + rule, true, 0, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case starts from an empty directory. A log or a USER.BB$ left by an earlier case would
    // upset the tests below for files that must not exist.
    std::filesystem::remove_all(board.path());
    std::filesystem::create_directory(board.path());
    if (!c.lines.empty()) control(c.lines);
    // The rule takes B, with access 5 of at most 10, 1 call of at most 2, and 40 days of at least
    // 30. C has access 50 and stays, so the clean run has both a user to drop and one to keep.
    if (c.userFile) users({user("SYSOP", 1, 1, 1), user("B", 5, 1, 40), user("C", 50, 1, 40)});
    const auto result = runProgram({"--checked", "--quiet"});
    EXPECT_EQ(result.status, c.status) << result.err;
    if (c.status != 0) {
      EXPECT_EQ(result.out, "");
      EXPECT_EQ(result.err, c.err);
      // The absence of a log and of a backup shows that the refusal came before any output file
      // was made.
      EXPECT_FALSE(std::filesystem::exists(board / "zel.log"));
      EXPECT_FALSE(std::filesystem::exists(board / "USER.BB$"));
      // Without a user file there is nothing to read back, so the comparison is left out for that
      // case.
      if (c.userFile) {
        EXPECT_EQ(userFile(), original);
      }
      continue;
    }
    // The same run on the same board without --checked says and does the same.
    const std::string checkedUsers = userFile(), checkedLog = readFile(board / "zel.log");
    // Puts back the users and removes the log, so the plain run starts from the same records and
    // its log cannot hold lines from the first.
    writeFile(board / "USER.BBS", original);
    std::filesystem::remove(board / "zel.log");
    const auto plain = runProgram({"--quiet"});
    EXPECT_EQ(plain.status, 0);
    EXPECT_EQ(result.out, plain.out);
    EXPECT_EQ(result.err, plain.err);
    EXPECT_EQ(checkedUsers, userFile());
    // Guards the comparison above against being met by two runs that both did nothing.
    EXPECT_NE(checkedUsers, original);
    EXPECT_EQ(checkedLog, readFile(board / "zel.log"));
  }
}

// users() is not called, so the board has no USER.BBS. The status is the check's own for warnings;
// the 5 appears in the text as what a run would return.
TEST_F(Check, AMissingUserFileIsAWarning) {
  control("DELETE A:10 C:2 D:30\n");
  const auto result = check();
  EXPECT_EQ(result.status, checkWarningsStatus);
  EXPECT_NE(result.out.find("USER.BBS does not exist: a run stops with status 5"), std::string::npos);
}

TEST_F(Check, ACleanFileWithCommentsInEveryAllowedPlaceExitsWith0) {
  users({user("SYSOP", 1, 1, 1), user("B", 5, 1, 40)});
  // Covers a comment after a switch, after a path and after a rule, as well as a rule switched off
  // by "#". The byte-order mark stands before a comment, where it does no harm; before a keyword
  // it would cause the line to be ignored.
  control(
      "; nightly purge\n#DELETE A:99 C:0 D:1 (switched off)\nPURGE ; drop them\nKEEPNOCALLS # never-callers stay\n"
      "LOGFILE " +
      (board / "zel.log") + " ; the log\nDELETE A:10 C:2 D:30 ; newbies\n\xEF\xBB\xBF; the end\n");
  const auto result = check();
  EXPECT_EQ(result.status, 0) << result.out;
  EXPECT_TRUE(result.out.ends_with("No warnings.\n")) << result.out;
}

TEST_F(Check, JudgesTheUserFileAsARunWouldFindIt) {
  // The user file is given as raw bytes, since these cases need contents that a list of users
  // cannot express. The second is 460 * 20 bytes long, a whole number of records, so it gives no
  // warning about a trailing piece on top of the expected one.
  const struct {
    const char* what;
    std::string users;
    const char* warning;
  } cases[] = {
      {"a trailing piece", userFileBytes({user("SYSOP", 1, 1, 1)}) + std::string(100, 'x'),
       "USER.BBS ends in a piece of 100 bytes, shorter than a record: a run does not copy it into the new file (it "
       "stays in USER.BB$)"},
      {"a file of other records", std::string(460 * 20, '\x7f'),
       "USER.BBS may not be a user file of 460-byte records: 20 of 20 records have a last call on no calendar's day "
       "or a name without its end"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    writeFile(board / "USER.BBS", c.users);
    control("DELETE A:10 C:2 D:30\n");
    const auto result = check();
    EXPECT_EQ(result.status, checkWarningsStatus);
    // Matching the end of the output together with "1 warning." also rules out any further
    // warning.
    EXPECT_TRUE(result.out.ends_with(std::string(c.warning) + "\n1 warning.\n")) << result.out;
  }
}

// The paths in the settings come from the control file as written: a control
// byte in one must not reach the terminal, in the check or in the preview.
TEST_F(Check, ShowsControlBytesInThePathsAsQuestionMarks) {
  users({user("SYSOP", 1, 1, 1), user("B", 5, 1, 40)});
  const std::string dir = board.path().string();
  // Each control byte becomes one question mark and the printable characters around it stay: ESC
  // "]0;owned" BEL is shown as "?]0;owned?". Empty options select the preview, which prints the
  // paths too.
  const struct {
    const char* what;
    std::string lines;
    std::vector<std::string> options;
    std::string shown;
  } cases[] = {
      {"the log in the check", "LOGFILE zel\x1b]0;owned\x07.log\n", {"--check"}, "  LOGFILE      zel?]0;owned?.log\n"},
      {"the log in the preview", "LOGFILE zel\x1b]0;owned\x07.log\n", {}, "  LOGFILE      zel?]0;owned?.log\n"},
      {"the user file's directory in the check", "USERPATH " + dir + "/x\x1b[2J\n", {"--check"},
       "  USER.BBS     " + dir + "/x?[2J/USER.BBS"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    control(c.lines + "DELETE A:10 C:2 D:30\n");
    std::vector<std::string> arguments = c.options;
    arguments.push_back(board / "ZELTRAN.CTL");
    const auto result = test::runInProcess(arguments, test::june15th1995, runPreview);
    EXPECT_NE(result.out.find(c.shown), std::string::npos) << result.out;
    // Looks through the whole output, so a raw byte would also be noticed in a warning or another
    // line that repeats the path.
    EXPECT_EQ(result.out.find_first_of("\x1b\x07"), std::string::npos) << result.out;
  }
}

// The same leftover file is judged twice. While the check can tell that its run is over, it is a
// remark and the status stays 0; once that cannot be told, it becomes a warning, because a run
// would then stop.
TEST_F(Check, TellsWhatARunDoesWithAStoppedRunsNewFile) {
  users({user("SYSOP", 1, 1, 1)});
  control("DELETE A:10 C:2 D:30\n");
  writeFile(board / "ZELTRAN.NEW", "half a run");
  auto result = check();
  EXPECT_EQ(result.status, 0) << result.out;  // a run removes it: no reason to stop the nightly run
  EXPECT_NE(result.out.find(": 1 records; a stopped run's ZELTRAN.NEW, which a run removes\n"), std::string::npos);
  std::filesystem::permissions(board / "ZELTRAN.NEW", std::filesystem::perms::none);  // a run without a lock
  result = check();
  EXPECT_EQ(result.status, checkWarningsStatus);
  EXPECT_NE(result.out.find("ZELTRAN.NEW exists and nothing shows whether its run is alive: a run stops with status 4"),
            std::string::npos);
  EXPECT_EQ(test::readFile(board / "ZELTRAN.NEW"), "half a run");
}

TEST_F(Check, APathThatIsADirectoryOrAFileWhereADirectoryShouldBe) {
  users({user("SYSOP", 1, 1, 1)});
  control("LOGFILE " + board.path().string() + "\nDELETE A:10 C:2 D:30\n");
  auto result = check();
  EXPECT_NE(result.out.find("LOGFILE " + board.path().string() + " is a directory: a run stops with status 7"),
            std::string::npos);
  // The control file itself serves as the path, as it is certain to exist and to be a plain file.
  control("USERPATH " + (board / "ZELTRAN.CTL") + "\nDELETE A:10 C:2 D:30\n");
  result = check();
  EXPECT_NE(result.out.find("USERPATH " + (board / "ZELTRAN.CTL") + ": a file, not a directory"), std::string::npos)
      << result.out;
}

// The check and a run agree on odd boards: the check warns exactly where the
// run stops.
TEST_F(Check, WarnsOfWhatARunRefusesAtTheUserFileAndTheLog) {
  const std::string userFile = board / "USER.BBS", log = board / "zel.log";
  const struct {
    const char* what;
    // A plain function pointer, so the lambdas cannot capture anything and get both paths as
    // arguments.
    void (*prepare)(const std::string& userFile, const std::string& log);
    // A null pointer, not an empty string, stands for no warning, and it also sets the expected
    // status of the check to 0.
    const char* warning;  // nothing: no warning
    int runStatus;
  } cases[] = {
      {"USER.BBS with a second name elsewhere",
       [](const std::string& u, const std::string&) { std::filesystem::create_hard_link(u, u + ".elsewhere"); },
       "USER.BBS has 2 names (hard links): a run stops with status 5", 5},
      {"USER.BBS with USER.BB$ as its second name, as a stopped run leaves it",
       [](const std::string& u, const std::string&) {
         // The link count is 2 here as in the first case, but the second name is the backup's,
         // which a stopped run can leave behind. So it is not the count alone that decides, but
         // whether the other names are accounted for.
         std::filesystem::create_hard_link(u, std::filesystem::path(u).parent_path() / "USER.BB$");
       },
       nullptr, 0},
      {"USER.BBS with USER.BB$ and a generation as its other names, as a stopped run leaves it",
       [](const std::string& u, const std::string&) {
         std::filesystem::create_hard_link(u, std::filesystem::path(u).parent_path() / "USER.BB$");
         std::filesystem::create_hard_link(u, std::filesystem::path(u).parent_path() / "USER.BBS-19950614-140233");
       },
       nullptr, 0},
      {"USER.BBS a symbolic link",
       [](const std::string& u, const std::string&) {
         std::filesystem::rename(u, u + ".real");
         std::filesystem::create_symlink(u + ".real", u);
       },
       "USER.BBS is a symbolic link: a run stops with status 5", 5},
      {"the log a symbolic link",
       [](const std::string&, const std::string& l) { std::filesystem::create_symlink("x", l); },
       "zel.log is a symbolic link: a run stops with status 7", 7},
      {"an earlier run that could not vouch for its work",
       [](const std::string& u, const std::string&) {
         test::writeFile(std::filesystem::path(u).parent_path() / "ZELTRAN.ERR", "1995-06-14 03:00:00 disk gone\n");
       },
       "ZELTRAN.ERR: 1995-06-14 03:00:00 disk gone): check the board (zeltran-restore lists the backups), then "
       "remove ",
       4},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Clears what the preparations and the runs of earlier cases leave behind. A name that a new
    // case creates belongs in this list, or it would carry over into the cases after it. Removing
    // a name that does not exist is no error.
    for (const char* name : {"USER.BBS", "USER.BB$", "USER.BBS.elsewhere", "USER.BBS.real", "zel.log",
                             "USER.BBS-19950614-140233", "ZELTRAN.ERR"})
      std::filesystem::remove(board / name);
    // The user file has to be there before prepare is called, as several cases link or rename it.
    users({user("SYSOP", 1, 1, 1)});
    control("LOGFILE " + log + "\nDELETE A:10 C:2 D:30\n");
    c.prepare(userFile, log);
    const auto result = check();
    EXPECT_EQ(result.status, c.warning ? checkWarningsStatus : 0);
    if (c.warning) {
      EXPECT_NE(result.out.find(std::string(c.warning)), std::string::npos) << result.out;
      EXPECT_TRUE(result.out.ends_with("\n1 warning.\n")) << result.out;
    }
    // The run comes after the check, since it may change the board that the check is to judge.
    EXPECT_EQ(runProgram().status, c.runStatus);
  }
}

// "  by rule 1 (line 3): 2" lines of the summary.
std::map<std::string, int> countsByRule(const std::string& summary) {
  std::map<std::string, int> counts;
  std::istringstream lines(summary);
  for (std::string line; std::getline(lines, line);)
    if (line.starts_with("  by "))
      counts[line.substr(5, line.rfind(':') - 5)] = std::stoi(line.substr(line.rfind(':') + 1));
  return counts;
}

TEST_F(Check, PreviewCountsPerRuleAgreeWithTheRun) {
  // A dropped DELETE line first: rule 1 is on line 3, not the first DELETE line.
  control("DELETE A:10 D:30\nDELETE A:10 C:3 D:90\nDELETE A:60 C:0 D:30\nDELETE A:5 C:0 D:365\n");
  std::vector<UserSpec> list{user("SYSOP", 1, 1, 1)};
  // Gives access levels 0 to 59, two calls each, and last calls from 20 to 20 + 59 * 7 = 433 days
  // ago. This spreads the users over both sides of the limits: U10, with access 10 and 90 days,
  // sits exactly on those of rule 1.
  for (int i = 0; i < 60; ++i)
    list.push_back(user("U" + std::to_string(i), static_cast<std::uint16_t>(i % 70), 2, 20 + i * 7));
  users(list);
  // The preview has to come before the run, which rewrites the user file that both are to count.
  const auto shown = test::runInProcess({board / "ZELTRAN.CTL"}, test::june15th1995, runPreview);
  const auto counts = countsByRule(shown.out);
  // Three entries for four DELETE lines: the dropped one gets no count of its own.
  EXPECT_EQ(counts.size(), 3u);
  EXPECT_TRUE(counts.count("rule 1 (line 3)") && counts.count("rule 2 (line 4)") && counts.count("rule 3 (line 5)"));
  EXPECT_EQ(counts.at("rule 3 (line 5)"), 0);  // rule 2 takes every user it would: shown, not hidden

  const auto run = runInProcess();
  ASSERT_EQ(run.status, 0);
  int markingLines = 0;
  std::istringstream lines(run.out);
  // Adds 1 for each line that starts this way, as the bool converts to 0 or 1.
  for (std::string line; std::getline(lines, line);) markingLines += line.starts_with("Marking: ");
  // Each marked user is counted under one rule, so the three counts must add up to the number of
  // users that the run reports marking.
  EXPECT_EQ(counts.at("rule 1 (line 3)") + counts.at("rule 2 (line 4)") + counts.at("rule 3 (line 5)"), markingLines);
  EXPECT_NE(shown.out.find("Marked:   " + std::to_string(markingLines) + "\n"), std::string::npos);
}

}  // namespace
}  // namespace zeltran
