#include "control/control_file.h"

#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <vector>

#include "base/fatal.h"
#include "support.h"

namespace zeltran {
namespace {

using namespace std::string_literals;

// Settings as one readable line, so a table row can state them whole.
std::string describe(const RunSettings& s) {
  std::string text;
  if (s.chkFirst) text += "chkfirst ";
  if (s.purge) text += "purge ";
  if (s.logMax) text += "logmax ";
  if (s.keepNoCalls) text += "keepnocalls ";
  if (s.logCriteria) text += "logcriteria ";
  if (s.logEnabled) text += "log=" + s.logPath + " ";
  if (!s.logEnabled && !s.logPath.empty()) text += "stray-logpath ";
  if (!s.userPath.empty()) text += "userpath=" + s.userPath + " ";
  if (s.maxPurge != 0) text += "maxpurge=" + std::to_string(s.maxPurge) + " ";
  return text;
}

std::string describe(const PurgeRuleTable& rules) {
  std::string text;
  for (const PurgeRule& r : rules)
    text += std::to_string(r.access) + "/" + std::to_string(r.calls) + "/" + std::to_string(r.days) + " ";
  return text;
}

struct ControlCase {
  const char* what;
  std::string text;
  std::string settings;
  std::string rules;  // access/calls/days of each stored rule
};

void PrintTo(const ControlCase& c, std::ostream* os) { *os << c.what; }

std::string manyRules(int count) {
  std::string text;
  for (int i = 1; i <= count; ++i) text += "DELETE A:" + std::to_string(i) + " C:0 D:9\n";
  return text;
}

std::string twentyRules() {
  std::string rules;
  for (int i = 1; i <= 20; ++i) rules += std::to_string(i) + "/0/9 ";
  return rules;
}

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

TEST_P(ControlText, YieldsSettingsAndRules) {
  const ControlCase& c = GetParam();
  const ControlFile control = parseControlText(c.text);
  EXPECT_EQ(describe(control.settings), c.settings);
  EXPECT_EQ(describe(control.rules), c.rules);
}

INSTANTIATE_TEST_SUITE_P(Lines, ControlText, ::testing::ValuesIn(controlCases),
                         [](const ::testing::TestParamInfo<ControlCase>& param) {
                           std::string name;
                           for (const char* p = param.param.what; *p; ++p)
                             name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
                           return name;
                         });

TEST(RuleTermValue, ReadsFromTheThirdCharacterAndWraps) {
  const std::vector<std::pair<std::string, std::int16_t>> cases = {
      {"A:10", 10},    {"a=10", 10},    {"D-30", 30},    {"A10", 0},
      {"A", 0},        {"C:", 0},       {"A:+7", 7},     {"A:-7", -7},
      {"A:12x", 12},   {"A:\v5", 5},    {"A:65546", 10}, {"D:32768", -32768},
      {"A:65535", -1}, {"A:-65536", 0}, {"A:x9", 0},     {"A:99999999999999999999", -1},  // 10^20 - 1 modulo 2^16
  };
  for (const auto& [term, value] : cases) EXPECT_EQ(ruleTermValue(term), value) << term;
}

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
