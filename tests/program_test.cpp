// The real program in a temporary board directory, its clock frozen.

#include "base/program.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "base/fatal.h"
#include "support.h"
#include "userfile/user_record.h"

namespace zeltran {
namespace {

namespace fs = std::filesystem;
using test::readFile;
using test::user;
using test::writeFile;

std::vector<std::string> filesIn(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename().string());
  // Directory order is unspecified; sorting lets tests compare with a fixed list, in which
  // capitals come before small letters.
  std::sort(names.begin(), names.end());
  return names;
}

class Program : public test::BoardTest {};

// The arguments are refused before any file is made, so even the log and the backup must be
// absent. The fatal screen goes to standard output and the precise reason to standard error.
TEST_F(Program, TwoArgumentsAreFatal1AndOpenNothing) {
  const auto result = test::runProgram(board.path(), {"a.ctl", "b.ctl"});
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.out, test::bannerAndFatalScreen(FatalCode::badArguments));
  EXPECT_EQ(result.err, "zeltran: one control file at most, not 2 (\"a.ctl\", \"b.ctl\")\n");
  EXPECT_TRUE(filesIn(board.path()).empty());
}

// SYSOP, with access 1 and 1000 days, would meet the rule too, but the first record is passed over
// without CHKFIRST. Progress lines end in a carriage return and go to standard error, apart from
// the marking lines on standard output.
TEST_F(Program, CompleteRunWithTheDefaultControlFile) {
  writeFile(board / "ZELTRAN.CTL", "DELETE A:5 C:0 D:365\n");
  const std::string users = userFileBytes({user("SYSOP", 1, 1, 1000), user("JOHN SMITH", 5, 0, 400)});
  writeFile(board / "USER.BBS", users);
  const auto result = test::runProgram(board.path(), {});
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.out, test::bannerText() + test::rulesTable("     5              n/a             365\n") +
                            "Marking: JOHN SMITH               A=5     C=0     D=400\n" + test::closingText());
  EXPECT_EQ(result.err,
            "Processing: SYSOP                               \r"
            "Processing: JOHN SMITH                          \r");
  EXPECT_EQ(readFile(board / "USER.BB$"), users);
  std::string marked = users;
  // Without PURGE the matched record stays in its place, and only its status byte changes to
  // deleted. The offset is one whole record, to reach the second user, plus the place of the
  // status field.
  marked[userRecordSize + userField::status] = 1;
  EXPECT_EQ(readFile(board / "USER.BBS"), marked);
}

TEST_F(Program, ControlPathIsUsedAsWritten) {
  writeFile(board / "rules.ctl", "DELETE A:5 C:0 D:365\n");
  writeFile(board / "USER.BBS", userFileBytes({user("SYSOP", 1, 1, 1)}));
  EXPECT_EQ(test::runProgram(board.path(), {"rules.ctl"}).status, 0);
  EXPECT_EQ(test::runProgram(board.path(), {"RULES.CTL"}).status, 2);
}

// The two switches only say what a log would contain. With no LOGFILE to name one, the run may add
// nothing to the board but the backup.
TEST_F(Program, LogCriteriaWithoutLogFileWritesNoLog) {
  writeFile(board / "ZELTRAN.CTL", "LOGCRITERIA\nLOGMAX\nDELETE A:5 C:0 D:365\n");
  writeFile(board / "USER.BBS", userFileBytes({user("SYSOP", 1, 1, 1), user("JOHN", 5, 0, 400)}));
  EXPECT_EQ(test::runProgram(board.path(), {}).status, 0);
  EXPECT_EQ(filesIn(board.path()), (std::vector<std::string>{"USER.BB$", "USER.BBS", "ZELTRAN.CTL"}));
}

// The frozen clock gives every stamp the same time. LOGMAX puts the purging line in the log, and
// the rules table is absent because LOGCRITERIA is not set.
TEST_F(Program, PurgeRunLogsPurgingLinesWithTimeStamps) {
  writeFile(board / "ZELTRAN.CTL", "PURGE\nLOGMAX\nLOGFILE zel.log\nDELETE A:5 C:0 D:365\n");
  writeFile(board / "USER.BBS", userFileBytes({user("SYSOP", 1, 1, 1), user("JOHN", 5, 0, 400)}));
  EXPECT_EQ(test::runProgram(board.path(), {}).status, 0);
  EXPECT_EQ(readFile(board / "zel.log"),
            "\n+ 15 Jun 14:02:33 ZEL  ZELTRAN (v1.20)\n"
            "+ 15 Jun 14:02:33 ZEL  " +
                noticeLine() +
                "\n"
                "+ 15 Jun 14:02:33 ZEL  \n"
                "+ 15 Jun 14:02:33 ZEL  Purging: JOHN                     A=5     C=0     D=400\n"
                "+ 15 Jun 14:02:33 ZEL  \n"
                "+ 15 Jun 14:02:33 ZEL  Operation complete.  Thank-you for using ZELTRAN.\n\n");
}

// --quiet: the same run and the same standard output, no progress lines, and
// one line of totals at the end, agreeing with what the preview counts.
TEST_F(Program, QuietRunsGiveTotalsInsteadOfProgress) {
  // JOHN and BOB fall to rule 1, as C:0 sets no limit on BOB's 9 calls. OLD MARY's access of 40 is
  // too high for rule 1 but within rule 2. GONE was deleted before, and SYSOP and ANN stay: 2 + 1
  // + 1 + 2 makes the 6 records read.
  writeFile(board / "ZELTRAN.CTL", "PURGE\nKEEPBACKUPS 2\nDELETE A:5 C:0 D:365\nDELETE A:50 C:20 D:900\n");
  const std::string users =
      userFileBytes({user("SYSOP", 1, 1, 1), user("JOHN", 5, 0, 400), user("ANN", 5, 1, 10),
                     user("OLD MARY", 40, 3, 1000), user("GONE", 60, 1, 10, statusDeleted), user("BOB", 3, 9, 366)});
  writeFile(board / "USER.BBS", users);
  const auto loud = test::runProgram(board.path(), {});
  // The first run purged the file, so it is written again to give the second run the same input.
  // Both runs use one board, and the expected backup name accordingly carries the number 000002.
  writeFile(board / "USER.BBS", users);
  const auto quiet = test::runProgram(board.path(), {"--quiet"});
  EXPECT_EQ(quiet.status, 0);
  EXPECT_EQ(quiet.out, loud.out);
  EXPECT_EQ(quiet.err,
            "zeltran: 6 records read; rule 1 (A:5 C:0 D:365, line 3) purged 2: JOHN, BOB; rule 2 (A:50 C:20 D:900, "
            "line 4) purged 1: OLD MARY; 1 dropped as deleted before; 2 kept; the previous USER.BBS is now USER.BB$ "
            "and USER.BBS-000002-19950615-140233Z\n");
  EXPECT_EQ(loud.err.find("zeltran:"), std::string::npos);
}

TEST_F(Program, HelpVersionAndUnknownOptions) {
  auto result = test::runProgram(board.path(), {"--help"});
  EXPECT_EQ(result.status, 0);
  // What the programs do today; the fatal screen keeps the old text.
  EXPECT_TRUE(result.out.starts_with("Usage: zeltran [--checked] [--quiet | --totals] [ctlfile]\n")) << result.out;
  // Only key words are looked for, so the help text can be reworded freely as long as these
  // options, settings and companion programs are still mentioned.
  for (const char* told : {"  --checked ", "  --quiet ", "  --totals ", "USERPATH", "PURGE", "CHKFIRST", "KEEPBACKUPS",
                           "zeltran-preview --check", "zeltran-restore"})
    EXPECT_NE(result.out.find(told), std::string::npos) << told;
  result = test::runProgram(board.path(), {"--version"});
  EXPECT_EQ(result.out, "zeltran 1.20\n");
  result = test::runProgram(board.path(), {"--frob"});
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.out, test::bannerAndFatalScreen(FatalCode::badArguments));
  EXPECT_EQ(result.err, "zeltran: unknown option --frob\n");
  // A control file named like an option is still read through a path.
  writeFile(board / "--frob", "DELETE A:5 C:0 D:365\n");
  writeFile(board / "USER.BBS", test::boardOf(3));
  EXPECT_EQ(test::runProgram(board.path(), {"./--frob"}).status, 0);
}

// A run that stops once the log is open ends the log with a line that says
// so: its marking lines were not carried out.
TEST_F(Program, ALogOpenedBeforeAStopSaysTheRunStopped) {
  // Each row sets up one way to stop, with the exit status and the words the log must end with.
  // Only the failure after the swap says "replaced", because by then the new file is already in
  // place. Two environment entries are placeholders that the loop below translates: "ZELTRAN.ERR"
  // is a file to create, and the "." stands for the board directory's name, unknown until it
  // exists.
  const struct {
    const char* what;
    const char* extra;  // more control lines
    std::vector<std::string> environment;
    bool userFile;
    int status;
    const char* changed;
  } cases[] = {
      {"no user file", "", {}, false, 5, "not changed"},
      {"the new file cannot be written", "", {"ZELTRAN_FAIL=fsync ZELTRAN.NEW"}, true, 6, "not changed"},
      {"over the limit", "MAXPURGE 10\n", {}, true, 9, "not changed"},
      {"the directory sync after the swap fails", "", {"ZELTRAN_FAIL=fsync . #2"}, true, 10, "replaced by the new file"},
      {"an earlier run could not vouch for its work", "", {"ZELTRAN.ERR"}, true, 4, "not changed"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The cases share one board, so it is emptied first; a ZELTRAN.ERR or USER.BBS left from one
    // case would change how the next one ends.
    for (const auto& entry : fs::directory_iterator(board.path())) fs::remove_all(entry.path());
    writeFile(board / "ZELTRAN.CTL", std::string("LOGMAX\nLOGFILE zel.log\n") + c.extra + "DELETE A:5 C:0 D:365\n");
    if (c.userFile) writeFile(board / "USER.BBS", test::boardOf(6));
    test::ProgramOptions options;
    for (const std::string& variable : c.environment)
      if (variable == "ZELTRAN.ERR")
        writeFile(board / variable, "1995-06-14 03:00:00 a run could not vouch for its work\n");
      else
        options.environment.push_back(variable == "ZELTRAN_FAIL=fsync . #2"
                                          ? "ZELTRAN_FAIL=fsync " + board.path().filename().string() + " #2"
                                          : variable);
    EXPECT_EQ(test::runProgram(board.path(), {}, options).status, c.status);
    // The stop line must be the very last thing in the log, hence the comparison with its end and
    // not a search.
    EXPECT_TRUE(readFile(board / "zel.log")
                    .ends_with("+ 15 Jun 14:02:33 ZEL  Stopped with exit status " + std::to_string(c.status) +
                               ": USER.BBS was " + c.changed + ".\n"))
        << readFile(board / "zel.log");
  }
}

TEST_F(Program, FullDiskIsFatal6WithTheUserFileAsItWasAndLogWithoutTrailer) {
  writeFile(board / "ZELTRAN.CTL", "LOGFILE zel.log\nLOGCRITERIA\nDELETE A:5 C:0 D:365\n");
  std::vector<UserSpec> list;
  // With access 50 no user meets the rule, so all 100 records have to be copied and the new file
  // grows to full size.
  for (int i = 0; i < 100; ++i) list.push_back(user("USER " + std::to_string(i), 50, 1, 1));
  const std::string users = userFileBytes(list);
  writeFile(board / "USER.BBS", users);
  writeFile(board / "zel.log", std::string(2048, 'L'));
  // Files may grow to 8 KiB; the log is already written before the user file fills up.
  test::ProgramOptions options;
  // The limit holds for each file, not for their sum, which is how the log can succeed where the
  // new file fails. A write beyond it raises SIGXFSZ, whose default action kills the process, so
  // status 6 also shows that the program outlives the signal and reports the failed write.
  options.fileSizeLimit = 8192;
  const auto result = test::runProgram(board.path(), {}, options);
  EXPECT_EQ(result.status, 6);
  EXPECT_TRUE(result.out.ends_with(fatalScreenText(FatalCode::cannotWrite))) << result.out;
  EXPECT_EQ(readFile(board / "USER.BBS"), users);
  // Neither the half-written new file nor a backup may remain after the failure.
  EXPECT_EQ(filesIn(board.path()), (std::vector<std::string>{"USER.BBS", "ZELTRAN.CTL", "zel.log"}));
  const std::string log = readFile(board / "zel.log");
  EXPECT_NE(log.find("Purge Rules:\n"), std::string::npos);
  EXPECT_EQ(log.find("Operation complete."), std::string::npos);
}

}  // namespace
}  // namespace zeltran

namespace zeltran {
namespace {

// Each marking line must directly follow the progress line of the same user, although the two are
// written to different streams. ANN, with 366 days, is marked; MARY is not, since her access of 50
// is above the rule's 5.
TEST(ProgramStreams, BothStreamsToOneFileKeepTheirOrder) {
  const test::TempDir board;
  writeFile(board / "ZELTRAN.CTL", "DELETE A:5 C:0 D:365\n");
  writeFile(board / "USER.BBS", userFileBytes({user("SYSOP", 1, 1, 1000), user("JOHN SMITH", 5, 0, 400),
                                               user("MARY", 50, 1, 1), user("ANN", 1, 2, 366)}));
  test::ProgramOptions options;
  options.merged = true;
  const auto result = test::runProgram(board.path(), {}, options);
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.out, test::bannerText() + test::rulesTable("     5              n/a             365\n") +
                            "Processing: SYSOP                               \r"
                            "Processing: JOHN SMITH                          \r"
                            "Marking: JOHN SMITH               A=5     C=0     D=400\n"
                            "Processing: MARY                                \r"
                            "Processing: ANN                                 \r"
                            "Marking: ANN                      A=1     C=2     D=366\n" +
                            test::closingText());
}

TEST(ProgramStreams, BothStreamsThroughOnePipeKeepTheirOrder) {
  // Enough records to fill the console's buffers many times over.
  const test::TempDir board;
  writeFile(board / "ZELTRAN.CTL", "DELETE A:5 C:0 D:365\n");
  std::vector<UserSpec> list;
  std::string expected = test::bannerText() + test::rulesTable("     5              n/a             365\n");
  // Odd users are 400 days old and get marked, even ones are 1 day old and do not. The first
  // record, USER 0, is even, so passing over the sysop makes no difference to the expected text.
  for (int i = 0; i < 4000; ++i) {
    const std::string name = "USER " + std::to_string(i);
    list.push_back(user(name, 5, 1, i % 2 ? 400 : 1));
    // Names are padded to 36 columns here and to 25 in the marking line: "USER 1" is followed by
    // 30 and by 19 spaces.
    expected += "Processing: " + name + std::string(36 - name.size(), ' ') + "\r";
    if (i % 2) expected += "Marking: " + name + std::string(25 - name.size(), ' ') + "A=5     C=1     D=400\n";
  }
  expected += test::closingText();
  writeFile(board / "USER.BBS", userFileBytes(list));
  // The shell joins both streams into one pipe, where a reader sees them in the order they were
  // written. The frozen time is 1995-06-15 14:02:33 UTC in seconds since 1970, the date the
  // expected day counts rest on.
  const std::string command = "cd '" + board.path().string() +
                              "' && TZ=UTC LD_PRELOAD='" FROZEN_CLOCK "' ZELTRAN_FROZEN_TIME=803224953 '" ZELTRAN_BIN
                              "' 2>&1 | cat >out";
  // The status of a pipeline is that of its last command, here cat, so it is the comparison below
  // that tells whether the program itself did its work.
  ASSERT_EQ(std::system(command.c_str()), 0);
  // Comparing inside EXPECT_TRUE keeps a failure short; EXPECT_EQ would print both texts, with
  // thousands of lines each.
  EXPECT_TRUE(readFile(board / "out") == expected);
}

}  // namespace
}  // namespace zeltran
