// Whole runs in this process on a fixed date, each on a board directory of
// its own, comparing the console and both user files byte for byte.

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <system_error>

#include "base/fatal.h"
#include "control/control_file.h"
#include "support.h"
#include "userfile/user_record.h"

namespace zeltran {
namespace {

using test::readFile;
using test::user;
using test::writeFile;

// The name is padded to 36 columns, so a shorter name covers a longer one before it when the
// carriage return sends the cursor back: SYSOP gets 31 spaces. A longer name gets none; without
// the test the unsigned subtraction would wrap to a huge count.
std::string progress(const std::string& name) {
  return "Processing: " + name + std::string(name.size() < 36 ? 36 - name.size() : 0, ' ') + "\r";
}

class BoardRun : public test::BoardTest {
 protected:
  test::RunOutput run() { return runInProcess(); }
};

// The first rule takes access up to 10 with at most 3 calls after 90 days, the second access up to
// 5 with any number of calls after 365 days.
const char* const twoRules = "DELETE A:10 C:3 D:90\nDELETE A:5 C:0 D:365\n";
const std::string twoRulesTable = test::rulesTable(
    "    10                3              90\n"
    "     5              n/a             365\n");

// The arguments after the name are access, calls, days since the last call and the status word.
// The tests address these users by position through record(i), so a new user belongs at the end.
// JUST UNDER misses the first rule by one day, 89 against 90, and the second because access 10 is
// above 5.
std::vector<UserSpec> mixedBoard() {
  return {
      user("SYSOP", 5, 1, 5000),            // 0: meets a rule, but is the sysop
      user("JOHN SMITH", 5, 0, 400),        // 1: marked
      user("MARY KEPT", 50, 10, 1000),      // 2: access too high
      user("PERM OLD", 1, 1, 5000, 2),      // 3: permanent
      user("GONE BEFORE", 60, 1, 10, 1),    // 4: deleted by the board, meets no rule
      user("JUST UNDER", 10, 3, 89),        // 5: one day short
      user("WEIRD BITS", 10, 3, 90, 0x40),  // 6: marked, status word becomes 1
  };
}

// Each record read is shown, also the exempt and the deleted ones, so the list names all seven
// users in file order.
std::string mixedProgress() {
  std::string text;
  for (const char* name : {"SYSOP", "JOHN SMITH", "MARY KEPT", "PERM OLD", "GONE BEFORE", "JUST UNDER", "WEIRD BITS"})
    text += progress(name);
  return text;
}

// Without PURGE the file keeps its length and only status words change. WEIRD BITS had 0x40 there
// and ends with exactly 1, so the mark replaces the word and is not added to its bits. GONE BEFORE
// stays untouched and gets no line.
TEST_F(BoardRun, MarksMatchingUsersAndKeepsEveryRecord) {
  control(twoRules);
  users(mixedBoard());
  const auto result = run();
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.out, test::bannerText() + twoRulesTable +
                            "Marking: JOHN SMITH               A=5     C=0     D=400\n"
                            "Marking: WEIRD BITS               A=10    C=3     D=90\n" +
                            test::closingText());
  // Progress goes to the error stream and the report to the output, which is why each can be
  // compared whole.
  EXPECT_EQ(result.err, mixedProgress());
  EXPECT_EQ(backupFile(), original);
  EXPECT_EQ(userFile(), record(0) + withStatus(record(1), 1) + record(2) + record(3) + record(4) + record(5) +
                            withStatus(record(6), 1));
}

// Record 4 meets no rule but goes as well, because the board had deleted it before; it gets no
// Purging line, since only matches are reported. Records 0 and 3 stay, as the first record and as
// a permanent one.
TEST_F(BoardRun, PurgeDropsMatchedAndEarlierDeletedRecords) {
  control(std::string("PURGE\n") + twoRules);
  users(mixedBoard());
  const auto result = run();
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.out, test::bannerText() + twoRulesTable +
                            "Purging: JOHN SMITH               A=5     C=0     D=400\n"
                            "Purging: WEIRD BITS               A=10    C=3     D=90\n" +
                            test::closingText());
  EXPECT_EQ(backupFile(), original);
  EXPECT_EQ(userFile(), record(0) + record(2) + record(3) + record(5));
}

// SYSOP has access 5, 1 call and 5000 days, so the first rule takes it as soon as its place in the
// file no longer protects it.
TEST_F(BoardRun, ChkFirstExaminesTheSysopRecord) {
  control(std::string("CHKFIRST\n") + twoRules);
  users(mixedBoard());
  const auto result = run();
  EXPECT_NE(result.out.find("Marking: SYSOP                    A=5     C=1     D=5000\n"), std::string::npos);
  EXPECT_EQ(userFile().substr(0, userRecordSize), withStatus(record(0), 1));
}

// JOHN SMITH would meet the first rule with 0 calls and 400 days, so only the setting can have
// spared him.
TEST_F(BoardRun, KeepNoCallsSparesUsersWhoNeverCalled) {
  control(std::string("KEEPNOCALLS\n") + twoRules);
  users(mixedBoard());
  const auto result = run();
  EXPECT_EQ(result.out.find("JOHN SMITH"), std::string::npos);
  EXPECT_EQ(userFile().substr(userRecordSize, userRecordSize), record(1));
}

// Status 3 is deleted and permanent together, and 0xFFFF has both bits set among all others. Both
// users also meet the first rule, and CHKFIRST takes away the first one's protection, so nothing
// but the permanent bit keeps them.
TEST_F(BoardRun, PermanentDeletedRecordSurvivesPurge) {
  control(std::string("PURGE\nCHKFIRST\n") + twoRules);
  users({user("SYSOP", 1, 1, 5000, 3), user("ALSO", 1, 1, 5000, 0xFFFF)});
  EXPECT_EQ(run().status, 0);
  EXPECT_EQ(userFile(), original);
}

// No records is not an error: the run still puts an empty new file in place and leaves an empty
// backup.
TEST_F(BoardRun, EmptyUserFileGivesEmptyFileAndNoProgress) {
  control(twoRules);
  users({});
  const auto result = run();
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.out, test::bannerText() + twoRulesTable + test::closingText());
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(userFile(), "");
  EXPECT_EQ(backupFile(), "");
}

TEST_F(BoardRun, TrailingFragmentStaysInTheBackupOnly) {
  control(twoRules);
  users({user("A", 50, 1, 1), user("B", 50, 1, 1)});
  // 459 bytes are less than one record, so they must not be read as a user.
  writeFile(board / "USER.BBS", original + std::string(459, 'F'));
  const auto result = run();
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(userFile(), original);
  EXPECT_EQ(backupFile(), original + std::string(459, 'F'));
  // Said, not dropped without a word; counted in the totals.
  const std::string userFile = board / "USER.BBS";
  // Only the end is compared, because the progress lines come before it on the same stream.
  EXPECT_TRUE(result.err.ends_with("zeltran: " + userFile +
                                   " ended in a piece of 459 bytes, shorter than a record: it is no user, and the new " +
                                   userFile + " leaves it out; " + board / "USER.BB$" +
                                   " keeps it until the next run replaces that file\n"))
      << result.err;
  // The first run left USER.BBS without its fragment, so the file is laid anew before the quiet
  // run.
  writeFile(board / "USER.BBS", original + "xyz");
  const auto quiet = test::runInProcess({board / "ZELTRAN.CTL", "--quiet"});
  EXPECT_NE(quiet.err.find("; a trailing piece of 3 bytes left out; "), std::string::npos) << quiet.err;
}

TEST_F(BoardRun, ManyRecordsAcrossReadBlocks) {
  // More records than one read block holds, with a fragment after them.
  std::vector<UserSpec> list;
  // Each third user has 400 days and meets the first rule; the others have 10 days and meet none.
  for (int i = 0; i < 5000; ++i) list.push_back(user("U" + std::to_string(i), 5, 1, i % 3 == 0 ? 400 : 10));
  control(std::string("PURGE\n") + twoRules);
  users(list);
  writeFile(board / "USER.BBS", original + "xyz");
  const auto result = run();
  EXPECT_EQ(result.status, 0);
  // Record 0 has 400 days too, but stays as the first record. Of the 5000 users 1666 are dropped,
  // and the loop starts at 1 to leave the first out of that count.
  std::string expected = record(0);
  for (std::size_t i = 1; i < list.size(); ++i)
    if (i % 3 != 0) expected += record(i);
  EXPECT_EQ(userFile(), expected);
  EXPECT_EQ(backupFile(), original + "xyz");
}

TEST_F(BoardRun, ReplacesAnOldBackup) {
  control(twoRules);
  users({user("A", 50, 1, 1)});
  writeFile(board / "USER.BB$", "an older backup");
  EXPECT_EQ(run().status, 0);
  EXPECT_EQ(backupFile(), original);
}

// No user file is laid here. The run stops after the banner and before the rules table, and must
// not leave an empty user file or backup behind.
TEST_F(BoardRun, MissingUserFileIsFatal5AndTouchesNothing) {
  control(twoRules);
  const auto result = run();
  EXPECT_EQ(result.status, 5);
  EXPECT_EQ(result.out, test::bannerText() + fatalScreenText(FatalCode::cannotRead));
  EXPECT_FALSE(std::filesystem::exists(board / "USER.BBS"));
  EXPECT_FALSE(std::filesystem::exists(board / "USER.BB$"));
}

TEST_F(BoardRun, BackupThatCannotBeReplacedIsFatal4AndLeavesTheUserFile) {
  control(twoRules);
  users({user("A", 5, 1, 400)});
  std::filesystem::create_directory(board / "USER.BB$");
  // The file inside keeps the directory from being replaced as an empty one might be, and its
  // content shows afterwards that nothing was cleared away.
  writeFile(board / "USER.BB$/keep", "x");
  const auto result = run();
  EXPECT_EQ(result.status, 4);
  EXPECT_EQ(userFile(), original);
  EXPECT_EQ(readFile(board / "USER.BB$/keep"), "x");
}

// The first reading of the clock is a second before midnight, every later one after it.
Clock crossingMidnight() {
  // The count is shared, so copies of the clock go on counting together; a plain captured number
  // would start again in each copy.
  auto readings = std::make_shared<int>(0);
  return
      [readings] { return (*readings)++ == 0 ? LocalTime{1995, 6, 15, 23, 59, 59} : LocalTime{1995, 6, 16, 0, 0, 1}; };
}

// The limit is 366 days. Counted from 15 June, A YEAR AGO has 365 and stays; counted from the
// 16th, after midnight, he would reach 366 and be marked.
TEST_F(BoardRun, APassThatCrossesMidnightCountsDaysFromTheStartDate) {
  control("LOGFILE " + (board / "zel.log") + "\nDELETE A:5 C:0 D:366\n");
  users({user("SYSOP", 1, 1, 1), user("A YEAR AGO", 5, 1, 365), user("A DAY MORE", 5, 1, 366)});
  const auto result = test::runInProcess({board / "ZELTRAN.CTL"}, crossingMidnight(), runZeltran);
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.out.find("A YEAR AGO", result.out.find("Purge Rules:")), std::string::npos);
  EXPECT_NE(result.out.find("Marking: A DAY MORE               A=5     C=1     D=366\n"), std::string::npos);
  const std::string log = readFile(board / "zel.log");
  EXPECT_NE(log.find("(Program started:  1995 Jun 16  00:00:01)"), std::string::npos);  // the log's own moments
  EXPECT_EQ(userFile(), record(0) + record(1) + withStatus(record(2), 1));
}

// Anything thrown in the middle of a run that is not the program's own fatal
// error (here from the clock, as a thread that cannot start would throw)
// ends it through status 6: the screen, the reason, and the board as it was.
TEST_F(BoardRun, AnUnexpectedFailureMidRunIsStatus6AndLeavesTheBoard) {
  control("LOGFILE " + (board / "zel.log") + "\nLOGMAX\n" + twoRules);
  users({user("A", 5, 1, 400)});
  writeFile(board / "USER.BB$", "an older backup");
  auto readings = std::make_shared<int>(0);
  // The first reading succeeds, so the run gets under way before the second one throws.
  const Clock failing = [readings] {
    if ((*readings)++ > 0) throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
    return test::june15th1995;
  };
  const auto result = test::runInProcess({board / "ZELTRAN.CTL"}, failing, runZeltran);
  EXPECT_EQ(result.status, 6);
  EXPECT_TRUE(result.out.ends_with(fatalScreenText(FatalCode::cannotWrite)));
  // The text between start and end comes from the standard library and differs between systems, so
  // it is left out of the comparison.
  EXPECT_TRUE(result.err.starts_with("zeltran: unexpected failure: ")) << result.err;
  EXPECT_TRUE(result.err.ends_with("; nothing was changed\n")) << result.err;
  EXPECT_EQ(userFile(), original);
  EXPECT_EQ(backupFile(), "an older backup");
  EXPECT_FALSE(std::filesystem::exists(board / "ZELTRAN.NEW"));
}

TEST_F(BoardRun, NewFileKeepsTheOldPermissions) {
#ifdef _WIN32
  // GTEST_SKIP returns from the test, so nothing below it runs there.
  GTEST_SKIP() << "a new file takes the access rules of its directory";
#endif
  control(twoRules);
  users({user("A", 5, 1, 400)});
  namespace fs = std::filesystem;
  // Write permission for the group is what a usual umask takes from a new file, so a file made
  // with the defaults would not pass.
  fs::permissions(board / "USER.BBS",
                  fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::group_write);
  EXPECT_EQ(run().status, 0);
  EXPECT_EQ(fs::status(board / "USER.BBS").permissions(),
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::group_write);
}

}  // namespace
}  // namespace zeltran
