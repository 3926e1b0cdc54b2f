// zeltran-preview --check: every line of the control file with what a run
// makes of it, and a warning wherever a line does not read as it looks.

#include <gtest/gtest.h>

#include <map>
#include <sstream>

#include "control/control_text.h"
#include "driver/preview.h"
#include "support.h"

namespace zeltran {
namespace {

using test::readFile;
using test::user;
using test::writeFile;

struct LineCase {
  const char* text;     // the line, after two good rules
  const char* verdict;  // what the reader makes of it
  const char* warning;  // a part of the warning it must give; "" for none
};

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
    // Lines that do not.
    {"DELETE A:50 C5 D:500", "rule 3", "\"C5\": the character after the letter is skipped, so it reads as C:0"},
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
    {"PURGE;", "ignored: not a keyword", "\"PURGE;\" is not a keyword (PURGE?)"},
    {"USER PATH board", "ignored: not a keyword", "\"USER\" is not a keyword (USERPATH?)"},
    {"\xEF\xBB\xBF"
     "CHKFIRST",
     "ignored: a byte-order mark before the keyword",
     "a byte-order mark (from a UTF-8 editor) comes before \"CHKFIRST\""},
    {"USERPATH my board", "setting USERPATH", "only \"my\" is read: a path cannot hold blanks"},
    {"LOGFILE my log.txt", "setting LOGFILE", "only \"my\" is read: a path cannot hold blanks"},
    {"DELETE A:5 C:1 D:900", "rule 3", "rule 3 can never match: rule 1 (line 1) comes first"},
};

// The accounts of the lines after two rules: A:10 C:2 D:30 and A:60 C:0 D:365.
std::vector<LineAccount> accountsOf(const std::string& lines) {
  std::vector<LineAccount> accounts;
  parseControlText("DELETE A:10 C:2 D:30\nDELETE A:60 C:0 D:365\n" + lines,
                   [&](const LineAccount& account) { accounts.push_back(account); });
  return {accounts.begin() + 2, accounts.end()};
}

TEST(CheckLines, EachLineGetsItsVerdictAndItsWarnings) {
  for (const LineCase& c : lineCases) {
    SCOPED_TRACE(c.text);
    const auto accounts = accountsOf(std::string(c.text) + "\n");
    ASSERT_EQ(accounts.size(), 1u);
    EXPECT_EQ(accounts[0].line, 3u);
    EXPECT_EQ(accounts[0].verdict, c.verdict);
    if (*c.warning == '\0') {
      EXPECT_TRUE(accounts[0].warnings.empty()) << accounts[0].warnings.front();
    } else {
      ASSERT_FALSE(accounts[0].warnings.empty());
      EXPECT_NE(accounts[0].warnings.front().find(c.warning), std::string::npos) << accounts[0].warnings.front();
    }
  }
}

TEST(CheckLines, ATwentyFirstRuleAndALongLineAreTold) {
  std::string rules;
  for (int i = 0; i < 19; ++i) rules += "DELETE A:1 C:1 D:" + std::to_string(1000 + i) + "\n";
  auto accounts = accountsOf(rules);
  EXPECT_EQ(accounts.back().verdict, "ignored: a 21st rule");
  EXPECT_EQ(accounts.back().warnings, std::vector<std::string>{"only 20 rules count: this rule is ignored"});

  accounts = accountsOf(std::string(300, 'x') + "\nPURGE\n");
  ASSERT_EQ(accounts.size(), 3u);  // two pieces of line 3, then line 4
  EXPECT_EQ(accounts[0].line, 3u);
  EXPECT_EQ(accounts[1].line, 3u);
  EXPECT_EQ(accounts[2].line, 4u);
  EXPECT_NE(accounts[1].warnings.front().find("read in pieces"), std::string::npos);
  EXPECT_TRUE(accounts[2].warnings.empty());
}

TEST(CheckLines, RulesKnowTheirLines) {
  const ControlFile control =
      parseControlText("; rules\nDELETE A:10 D:30\nDELETE A:10 C:2 D:30\n\nDELETE A:5 C:0 D:9\n");
  EXPECT_EQ(control.ruleLines, (std::vector<std::size_t>{3, 5}));
}

class Check : public test::BoardTest {
 protected:
  test::RunOutput check() {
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
  EXPECT_EQ(userFile(), original);  // nothing touched
}

TEST_F(Check, ExitsWith8OnWarningsAnd3WithoutARule) {
  users({user("SYSOP", 1, 1, 1)});
  control("PUGRE\nDELETE A:10 C:2 D:30\n");
  auto result = check();
  EXPECT_EQ(result.status, checkWarningsStatus);
  EXPECT_TRUE(
      result.out.ends_with("Warnings:\n  line 2: \"PUGRE\" is not a keyword (PURGE?), so the line is ignored\n"
                           "1 warning.\n"))
      << result.out;

  control("DELETE A:10 D:30\n");
  result = check();
  EXPECT_EQ(result.status, 3);
  EXPECT_NE(result.out.find("no valid rule: a run stops with status 3"), std::string::npos);

  control("USERPATH " + (board / "nowhere") + "\nLOGFILE " + (board / "gone/zel.log") + "\nDELETE A:10 C:2 D:30\n");
  result = check();
  EXPECT_EQ(result.status, checkWarningsStatus);
  EXPECT_NE(result.out.find("line 2: USERPATH " + (board / "nowhere") + ": no such directory"), std::string::npos);
  EXPECT_NE(result.out.find("line 3: LOGFILE " + (board / "gone/zel.log") + ": no such directory"), std::string::npos)
      << result.out;
}

TEST_F(Check, AMissingUserFileIsAWarning) {
  control("DELETE A:10 C:2 D:30\n");
  const auto result = check();
  EXPECT_EQ(result.status, checkWarningsStatus);
  EXPECT_NE(result.out.find("USER.BBS does not exist: a run stops with status 5"), std::string::npos);
}

TEST_F(Check, WarnsOfWhatARunRefusesAtTheUserFileAndTheLog) {
  const std::string userFile = board / "USER.BBS", log = board / "zel.log";
  const struct {
    const char* what;
    void (*prepare)(const std::string& userFile, const std::string& log);
    const char* warning;  // nothing: no warning
  } cases[] = {
      {"USER.BBS with a second name elsewhere",
       [](const std::string& u, const std::string&) { std::filesystem::create_hard_link(u, u + ".elsewhere"); },
       "USER.BBS has 2 names (hard links): a run stops with status 5"},
      {"USER.BBS with USER.BB$ as its second name, as a stopped run leaves it",
       [](const std::string& u, const std::string&) {
         std::filesystem::create_hard_link(u, std::filesystem::path(u).parent_path() / "USER.BB$");
       },
       nullptr},
      {"USER.BBS a symbolic link",
       [](const std::string& u, const std::string&) {
         std::filesystem::rename(u, u + ".real");
         std::filesystem::create_symlink(u + ".real", u);
       },
       "USER.BBS is a symbolic link: a run stops with status 5"},
      {"the log a symbolic link",
       [](const std::string&, const std::string& l) { std::filesystem::create_symlink("x", l); },
       "zel.log is a symbolic link: a run stops with status 7"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    for (const char* name : {"USER.BBS", "USER.BB$", "USER.BBS.elsewhere", "USER.BBS.real", "zel.log"})
      std::filesystem::remove(board / name);
    users({user("SYSOP", 1, 1, 1)});
    control("LOGFILE " + log + "\nDELETE A:10 C:2 D:30\n");
    c.prepare(userFile, log);
    const auto result = check();
    EXPECT_EQ(result.status, c.warning ? checkWarningsStatus : 0);
    if (c.warning) {
      EXPECT_TRUE(result.out.ends_with(std::string(c.warning) + "\n1 warning.\n")) << result.out;
    }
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
  for (int i = 0; i < 60; ++i)
    list.push_back(user("U" + std::to_string(i), static_cast<std::uint16_t>(i % 70), 2, 20 + i * 7));
  users(list);
  const auto shown = test::runInProcess({board / "ZELTRAN.CTL"}, test::june15th1995, runPreview);
  const auto counts = countsByRule(shown.out);
  EXPECT_EQ(counts.size(), 3u);
  EXPECT_TRUE(counts.count("rule 1 (line 3)") && counts.count("rule 2 (line 4)") && counts.count("rule 3 (line 5)"));
  EXPECT_EQ(counts.at("rule 3 (line 5)"), 0);  // rule 2 takes every user it would: shown, not hidden

  const auto run = runInProcess();
  ASSERT_EQ(run.status, 0);
  int markingLines = 0;
  std::istringstream lines(run.out);
  for (std::string line; std::getline(lines, line);) markingLines += line.starts_with("Marking: ");
  EXPECT_EQ(counts.at("rule 1 (line 3)") + counts.at("rule 2 (line 4)") + counts.at("rule 3 (line 5)"), markingLines);
  EXPECT_NE(shown.out.find("Marked:   " + std::to_string(markingLines) + "\n"), std::string::npos);
}

}  // namespace
}  // namespace zeltran
