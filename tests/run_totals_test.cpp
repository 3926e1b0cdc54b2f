// The line of totals at the end of a run (--quiet, --totals), through the
// real programs: held against what the preview of the same board says of
// every record.

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>

#include "support.h"

namespace zeltran {
namespace {

using test::readFile;
using test::user;
using test::writeFile;

// One row of the preview's table for scripts (no name here holds a comma).
struct PreviewRecord {
  std::string name;
  bool deleted = false;
  std::string action;
};

std::vector<PreviewRecord> previewRecords(const std::string& csv) {
  std::vector<PreviewRecord> records;
  const auto lines = test::linesOf(csv);
  for (std::size_t i = 1; i < lines.size(); ++i) {
    std::vector<std::string> fields;
    std::istringstream in(lines[i]);
    for (std::string field; std::getline(in, field, ',');) fields.push_back(field);
    records.push_back({fields.at(1), fields.at(7) == "yes", fields.at(8)});
  }
  return records;
}

struct Rule {
  const char* terms;  // as the totals show them
  int line;
};

// What the totals must say, from the preview's verdict on every record.
std::string expectedTotals(const std::vector<PreviewRecord>& records, const std::vector<Rule>& rules, bool purge,
                           const std::string& kept) {
  std::string line = std::to_string(records.size()) + " records read; ";
  for (std::size_t i = 0; i < rules.size(); ++i) {
    const std::string action = std::string(purge ? "purge" : "mark") + ": rule " + std::to_string(i + 1) + " (line " +
                               std::to_string(rules[i].line) + ")";
    std::uint64_t taken = 0, before = 0;
    std::vector<std::string> names;
    for (const PreviewRecord& record : records) {
      if (record.action != action) continue;
      ++taken;
      if (record.deleted) ++before;
      if ((purge || !record.deleted) && names.size() < 5) names.push_back(record.name);
    }
    std::string listed;
    for (const std::string& name : names) listed += (listed.empty() ? "" : ", ") + name;
    const std::uint64_t shown = purge ? taken : taken - before;
    if (shown > names.size()) listed += " and " + std::to_string(shown - names.size()) + " more";
    line += "rule " + std::to_string(i + 1) + " (" + rules[i].terms + ", line " + std::to_string(rules[i].line) + ") " +
            (purge ? "purged " : "marked ") + std::to_string(taken);
    if (taken != 0 && purge) line += ": " + listed;
    if (taken != 0 && !purge)
      line += ": " + std::to_string(taken - before) + " newly" + (taken != before ? " (" + listed + ")" : "") + ", " +
              std::to_string(before) + " marked already";
    line += "; ";
  }
  std::uint64_t dropped = 0;
  for (const PreviewRecord& record : records) dropped += record.action == "drop: deleted before";
  return line + std::to_string(dropped) + " dropped as deleted before; " + kept +
         " kept; the previous USER.BBS is now USER.BB$";
}

std::vector<UserSpec> handMadeBoard() {
  std::vector<UserSpec> users = {user("SYSOP", 200, 5, 900), user("PERM", 1, 1, 900, statusPermanent),
                                 user("GONE", 90, 40, 1, statusDeleted)};
  // Rule 1 takes many, some of them marked by an earlier run.
  for (int i = 0; i < 9; ++i)
    users.push_back(user("OLD " + std::to_string(i), 5, 1, 400 + i, i % 3 == 0 ? statusDeleted : 0));
  users.push_back(user("SLIP", 50, 1, 8));
  users.push_back(user("ACTIVE", 50, 30, 1));
  return users;
}

struct TotalsCase {
  const char* what;
  std::vector<UserSpec> (*board)();
  bool purge;
};

std::vector<UserSpec> randomBoard() { return randomUsers(400, 29, test::june15th1995Date); }

const TotalsCase totalsCases[] = {
    {"marking, by hand", handMadeBoard, false},
    {"purging, by hand", handMadeBoard, true},
    {"marking, a random board", randomBoard, false},
    {"purging, a random board", randomBoard, true},
};

class RunTotals : public ::testing::Test {
 protected:
  test::TempDir board;
};

// --quiet gives the totals instead of the progress lines, --totals after
// them on a line of its own; standard output is the run's either way, and a
// run without either has no totals.
TEST_F(RunTotals, NameEachRuleByItsTermsAndAgreeWithThePreview) {
  const std::vector<Rule> rules = {{"A:10 C:0 D:365", 2}, {"A:50 C:1 D:7", 4}, {"A:3 C:2 D:30000", 5}};
  for (const TotalsCase& c : totalsCases) {
    SCOPED_TRACE(c.what);
    writeFile(board / "ZELTRAN.CTL", std::string(c.purge ? "PURGE\n" : "; marking\n") +
                                         "DELETE A:10 C:0 D:365\n; the slip\nDELETE A:50 C:1 D:7\nDELETE A:3 C:2 "
                                         "D:30000\n");
    const std::string users = userFileBytes(c.board());
    writeFile(board / "USER.BBS", users);
    test::ProgramOptions preview;
    preview.program = PREVIEW_BIN;
    const auto looked = test::runProgram(board.path(), {"--csv"}, preview);
    ASSERT_EQ(looked.status, 0) << looked.err;
    const std::string summary = looked.err.substr(looked.err.find("Kept:     ") + 10);
    const std::string kept = summary.substr(0, summary.find('\n'));
    const std::string expected = "zeltran: " + expectedTotals(previewRecords(looked.out), rules, c.purge, kept) + "\n";

    const auto plain = test::runProgram(board.path(), {});
    ASSERT_EQ(plain.status, 0);
    EXPECT_EQ(plain.err.find("zeltran:"), std::string::npos);
    for (const char* option : {"--quiet", "--totals"}) {
      SCOPED_TRACE(option);
      writeFile(board / "USER.BBS", users);
      const auto run = test::runProgram(board.path(), {option});
      EXPECT_EQ(run.status, 0);
      EXPECT_EQ(run.out, plain.out);
      // The plain run saw the file this one sees: the same users, marked or not alike.
      writeFile(board / "USER.BBS", users);
      const auto again = test::runProgram(board.path(), {});
      EXPECT_EQ(run.err, std::string(option) == "--quiet" ? expected : again.err + "\n" + expected);
    }
    writeFile(board / "USER.BBS", users);
  }
}

// Of many users a rule takes, five are named; marked already, none.
TEST_F(RunTotals, NameFiveUsersARuleTookAndCountTheRest) {
  writeFile(board / "ZELTRAN.CTL", "DELETE A:10 C:0 D:365\n");
  std::vector<UserSpec> users = {user("SYSOP", 200, 5, 900)};
  for (int i = 0; i < 40; ++i) users.push_back(user("U" + std::to_string(i), 5, 1, 400));
  users.push_back(user("MARKED", 5, 1, 400, statusDeleted));
  writeFile(board / "USER.BBS", userFileBytes(users));
  const auto run = test::runProgram(board.path(), {"--quiet"});
  EXPECT_EQ(run.err,
            "zeltran: 42 records read; rule 1 (A:10 C:0 D:365, line 1) marked 41: 40 newly (U0, U1, U2, U3, U4 and "
            "35 more), 1 marked already; 0 dropped as deleted before; 42 kept; the previous USER.BBS is now "
            "USER.BB$\n");
  // The next night: nobody new.
  const auto next = test::runProgram(board.path(), {"--quiet"});
  EXPECT_NE(next.err.find("marked 41: 0 newly, 41 marked already;"), std::string::npos) << next.err;
}

}  // namespace
}  // namespace zeltran
