/*
 * Runs the preview in process on small boards written to temporary directories, with the clock
 * fixed so that day counts can be compared as text. Most of the checks compare the whole report or
 * CSV byte for byte, so a change of wording or column width shows up here. One test runs the real
 * purge on the same board after the preview and requires both to name the same records. That
 * comparison works on sets of record numbers, which the helpers in the middle take from the CSV,
 * the run's output and the user file before and after.
 */
#include "driver/preview.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <sstream>

#include "base/fatal.h"
#include "report/preview_report.h"
#include "support.h"

namespace zeltran {
namespace {

namespace fs = std::filesystem;
using test::readFile;
using test::user;
using test::writeFile;

// The fixed clock makes the ages given to user() come out as the same day counts on whatever day
// the tests run.
test::RunOutput preview(const std::vector<std::string>& arguments) {
  return test::runInProcess(arguments, test::june15th1995, runPreview);
}

// The numbers after a name are access, calls, days since the last call and status bits: 1 is
// deleted, 2 permanent, 3 both, and 0x40 counts as neither. Order matters, because the first
// record is the sysop's and is passed over. JUST UNDER and WEIRD BITS differ by one day, 89
// against 90, on either side of the first rule's limit.
std::vector<UserSpec> variedBoard() {
  return {
      user("SYSOP", 5, 1, 5000),           user("JOHN, \"JR\" SMITH", 5, 0, 400), user("MARY KEPT", 50, 10, 1000),
      user("PERM OLD", 1, 1, 5000, 2),     user("GONE BEFORE", 60, 1, 10, 1),     user("JUST UNDER", 10, 3, 89),
      user("WEIRD BITS", 10, 3, 90, 0x40), user("NO CALLS", 5, 0, 366),           user("BOTH", 1, 1, 5000, 3),
  };
}

// Four records are examined: MARY KEPT, GONE BEFORE, JUST UNDER and WEIRD BITS. WEIRD BITS (10, 3,
// 90) meets rule 1 exactly, as all three limits are inclusive, and goes together with GONE BEFORE,
// so 2 are dropped and 7 kept. BOTH stays although it is deleted, because permanent is decided
// first.
TEST(Preview, ShowsWhatARunWouldDoAndChangesNothing) {
  const test::TempDir board;
  writeFile(board / "ZELTRAN.CTL",
            "USERPATH " + board.path().string() + "\nKEEPNOCALLS\nPURGE\nDELETE A:10 C:3 D:90\nDELETE A:5 C:0 D:365\n");
  // Four bytes are too few for a record, so they must be reported as a trailing fragment and not
  // counted as a tenth user.
  const std::string users = userFileBytes(variedBoard()) + "frag";
  writeFile(board / "USER.BBS", users);
  const auto result = preview({board / "ZELTRAN.CTL"});
  EXPECT_EQ(result.status, 0);
  const std::string file = board.path().string() + "/USER.BBS";
  EXPECT_EQ(result.out, "Preview of " + file +
                            " on 1995-06-15 (nothing is changed)\n"
                            "\n"
                            "Settings:\n"
                            "  CHKFIRST     off\n"
                            "  PURGE        on\n"
                            "  KEEPNOCALLS  on\n"
                            "  LOGCRITERIA  off\n"
                            "  LOGMAX       off\n"
                            "  LOGFILE      (none)\n"
                            "  USER.BBS     " +
                            file +
                            "\n"
                            "\n"
                            "Purge Rules:\n"
                            "Rule  Line  Access (<=)      Calls (<=)      Days (>=)\n"
                            "   1     4      10                3              90\n"
                            "   2     5       5              n/a             365\n"
                            "\n"
                            "  No. Name                      Access Calls  Days St  Action\n"
                            "    1 SYSOP                          5     1  5000 -   skip: sysop record\n"
                            "    2 JOHN, \"JR\" SMITH               5     0   400 -   skip: no calls\n"
                            "    3 MARY KEPT                     50    10  1000 -   keep\n"
                            "    4 PERM OLD                       1     1  5000 P   skip: permanent\n"
                            "    5 GONE BEFORE                   60     1    10 D   drop: deleted before\n"
                            "    6 JUST UNDER                    10     3    89 -   keep\n"
                            "    7 WEIRD BITS                    10     3    90 -   purge: rule 1 (line 4)\n"
                            "    8 NO CALLS                       5     0   366 -   skip: no calls\n"
                            "    9 BOTH                           1     1  5000 PD  skip: permanent\n"
                            "\n"
                            "Records:  9\n"
                            "Examined: 4\n"
                            "Marked:   1\n"
                            "  by rule 1 (line 4): 1\n"
                            "  by rule 2 (line 5): 0\n"
                            "Deleted before the run, marked by no rule: 1\n"
                            "Dropped:  2\n"
                            "Kept:     7\n"
                            "Trailing fragment: 4 bytes, kept in the backup but not in the new file\n");
  // The report has to fit an 80-column screen. The two lines that contain the board's path are
  // left out, since the length of a temporary directory's name is not the program's to control.
  for (const std::string& line : test::linesOf(result.out)) {
    if (!line.starts_with("Preview of") && !line.starts_with("  USER.BBS")) {
      EXPECT_LE(line.size(), 80u) << line;
    }
  }
  EXPECT_EQ(result.err, "");
  // PURGE is on, so a real run would rewrite the user file and leave a backup; the preview may do
  // neither.
  EXPECT_EQ(readFile(board / "USER.BBS"), users);
  EXPECT_FALSE(fs::exists(board / "USER.BB$"));
}

// Standard output must hold nothing but CSV, so the totals go to standard error. Without PURGE the
// matching user is only marked, which is why nothing is dropped and both records are kept.
TEST(Preview, CsvQuotesNamesAndPutsTheSummaryAside) {
  const test::TempDir board;
  writeFile(board / "ZELTRAN.CTL", "USERPATH " + board.path().string() + "\nDELETE A:5 C:0 D:365\n");
  writeFile(board / "USER.BBS", userFileBytes({user("SYSOP", 5, 1, 1), user("JOHN, \"JR\" SMITH", 5, 0, 400)}));
  const auto result = preview({"--csv", board / "ZELTRAN.CTL"});
  EXPECT_EQ(result.status, 0);
  // A name with a comma or quotes is put in quotes and its own quotes are doubled. The last call
  // is worked out from the day count: 400 days before 1995-06-15 is 1994-05-11. The last field
  // stays empty when no rule matched.
  EXPECT_EQ(result.out,
            "record,name,access,calls,days,last_call,permanent,deleted,action,rule_line\n"
            "1,SYSOP,5,1,1,1995-06-14,no,no,skip: sysop record,\n"
            "2,\"JOHN, \"\"JR\"\" SMITH\",5,0,400,1994-05-11,no,no,mark: rule 1 (line 2),2\n");
  EXPECT_EQ(result.err,
            "Records:  2\nExamined: 1\nMarked:   1\n  by rule 1 (line 2): 1\n"
            "Deleted before the run, marked by no rule: 0\nDropped:  0\nKept:     2\n");
}

TEST(Preview, FatalErrorsGoToStandardErrorWithTheRunsCodesAndThePreviewsUsage) {
  const test::TempDir board;
  const std::string control = board / "ZELTRAN.CTL";
  struct Case {
    std::vector<std::string> arguments;
    std::string controlText;
    FatalCode code;
  };
  // The first three cases fail on the arguments alone. PURGE without a DELETE line leaves no
  // rules, and the last case has a valid control file but no USER.BBS in the directory it names.
  const Case cases[] = {
      {{"a", "b"}, "", FatalCode::badArguments},
      {{"--cvs"}, "", FatalCode::badArguments},
      {{"--csv", "--check"}, "", FatalCode::badArguments},
      {{board / "MISSING.CTL"}, "", FatalCode::noControlFile},
      {{control}, "PURGE\n", FatalCode::noPurgeRules},
      {{"--csv", control}, "USERPATH " + board.path().string() + "\nDELETE A:1 C:0 D:1\n", FatalCode::cannotRead},
  };
  for (const Case& c : cases) {
    writeFile(control, c.controlText);
    const auto result = preview(c.arguments);
    EXPECT_EQ(result.status, static_cast<int>(c.code));
    EXPECT_EQ(result.out, "");
    EXPECT_NE(result.err.find("\n\n" + fatalMessage(c.code) + "\n\nUsage: zeltran-preview [--csv] [ctlfile]\n"),
              std::string::npos)
        << result.err;
  }
}

// The records named by the CSV's action column, by their number.
std::set<std::string> recordsWhoseActionStartsWith(const std::string& csv, const std::vector<std::string>& words) {
  std::set<std::string> records;
  std::istringstream lines(csv);
  std::string line;
  std::getline(lines, line);  // heading
  while (std::getline(lines, line)) {
    std::vector<std::string> fields;
    std::istringstream cells(line);
    // Splits at every comma without regard to quotes, so it only suits boards whose names contain
    // neither, such as "U12". An empty rule_line at the end of a line adds no field, which leaves
    // the action at index 8 all the same.
    for (std::string cell; std::getline(cells, cell, ',');) fields.push_back(cell);
    const std::string action = fields.at(8);
    for (const std::string& word : words)
      if (action.starts_with(word)) records.insert(line.substr(0, line.find(',')));
  }
  return records;
}

// Record numbers of the marking lines, found by each user's unique name "U<n>".
std::set<std::string> markedByRun(const std::string& out) {
  std::set<std::string> records;
  std::istringstream lines(out);
  std::string line;
  // Both prefixes are ten characters long up to and including the U, so the number starts at
  // position 10 and stoi stops at the padding after it. Names count from 0 and records from 1:
  // "Marking: U37" gives record 38.
  while (std::getline(lines, line))
    if (line.starts_with("Marking: U") || line.starts_with("Purging: U"))
      records.insert(std::to_string(std::stoi(line.substr(10)) + 1));
  return records;
}

// Record numbers of the users that the run left out of the new file.
std::set<std::string> droppedByRun(const std::string& before, const std::string& after) {
  // Records are matched by name, since their positions shift once earlier ones are gone. The name
  // is read from the record's second byte up to a zero byte, and must be unique: a dropped user
  // who shared a name with a kept one would go unnoticed.
  std::set<std::string> kept, dropped;
  for (std::size_t at = 0; at + userRecordSize <= after.size(); at += userRecordSize)
    kept.insert(std::string(after.c_str() + at + 1));
  for (std::size_t at = 0, number = 1; at + userRecordSize <= before.size(); at += userRecordSize, ++number)
    if (!kept.count(std::string(before.c_str() + at + 1))) dropped.insert(std::to_string(number));
  return dropped;
}

TEST(Preview, AgreesWithTheRunOnEveryRecord) {
  std::vector<UserSpec> list;
  for (int i = 0; i < 300; ++i) {
    // The first test that fits decides: user 143 is divisible by both 11 and 13 and becomes
    // deleted, not permanent. The different cycles for access, calls and days mix values on both
    // sides of the rules' limits.
    const auto status = static_cast<std::uint16_t>(i % 11 == 0 ? 1 : i % 13 == 0 ? 2 : i % 17 == 0 ? 3 : 0);
    list.push_back(user("U" + std::to_string(i), static_cast<std::uint16_t>(i % 40), static_cast<std::uint16_t>(i % 7),
                        (i * 37) % 800, status));
  }
  const std::string users = userFileBytes(list);
  const std::string rules = "DELETE A:10 C:3 D:90\nDELETE A:30 C:0 D:400\nDELETE A:35 C:5 D:700\n";
  for (const std::string switches : {"", "PURGE\n", "CHKFIRST\nKEEPNOCALLS\n", "PURGE\nCHKFIRST\n"}) {
    SCOPED_TRACE(switches);
    const test::TempDir board;
    writeFile(board / "ZELTRAN.CTL", "USERPATH " + board.path().string() + "\n" + switches + rules);
    writeFile(board / "USER.BBS", users);
    // The preview has to come first, because the run replaces the USER.BBS that both of them
    // judge.
    const auto shown = preview({"--csv", board / "ZELTRAN.CTL"});
    const auto run = test::runInProcess({board / "ZELTRAN.CTL"});
    ASSERT_EQ(run.status, 0);
    // A rule's matches read "mark" or, under PURGE, "purge"; records that leave the file read
    // "purge" or "drop". Without PURGE the second comparison is therefore between two empty sets.
    EXPECT_EQ(recordsWhoseActionStartsWith(shown.out, {"mark", "purge"}), markedByRun(run.out));
    EXPECT_EQ(recordsWhoseActionStartsWith(shown.out, {"purge", "drop"}),
              droppedByRun(users, readFile(board / "USER.BBS")));
  }
}

}  // namespace
}  // namespace zeltran

namespace zeltran {
namespace {

// The rule needs 366 days and the user has 365 on June 15. Were the days counted from a later
// reading of the clock, after midnight, the user would reach 366 and be marked instead of kept.
TEST(Preview, CountsDaysFromTheDateItStartedOn) {
  const test::TempDir board;
  writeFile(board / "ZELTRAN.CTL", "USERPATH " + board.path().string() + "\nDELETE A:5 C:0 D:366\n");
  writeFile(board / "USER.BBS", userFileBytes({user("SYSOP", 1, 1, 1), user("A YEAR AGO", 5, 1, 365)}));
  int readings = 0;
  // The first reading is one second before midnight and later ones fall on the next day. The
  // counter is captured by reference, so copies of the clock go on from the same count.
  const Clock crossingMidnight = [&readings] {
    return readings++ == 0 ? LocalTime{1995, 6, 15, 23, 59, 59} : LocalTime{1995, 6, 16, 0, 0, 1};
  };
  const auto result = test::runInProcess({board / "ZELTRAN.CTL"}, crossingMidnight, runPreview);
  EXPECT_EQ(result.status, 0);
  EXPECT_NE(result.out.find(" on 1995-06-15 "), std::string::npos);
  EXPECT_NE(result.out.find("A YEAR AGO                     5     1   365 -   keep\n"), std::string::npos)
      << result.out;
}

}  // namespace
}  // namespace zeltran
