// zeltran-restore, through the real program: it lists the backups that runs
// kept and puts one back through the same replacement as a run, so that a
// restore can be undone in turn and changes nothing when it fails.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <filesystem>

#include "base/fatal.h"
#include "support.h"

namespace zeltran {
namespace {

namespace fs = std::filesystem;
using test::readFile;
using test::writeFile;

const char* const newestGeneration = "USER.BBS-19950614-140233";
const char* const oldestGeneration = "USER.BBS-19950613-140233";

// The name of the generation with the highest number.
std::string newestGenerationIn(const test::TempDir& board) {
  std::string newest;
  for (const auto& entry : fs::directory_iterator(board.path())) {
    const std::string name = entry.path().filename().string();
    if (name.starts_with("USER.BBS-") && name.ends_with("Z") && name > newest) newest = name;
  }
  return newest;
}

class Restore : public ::testing::Test {
 protected:
  // USER.BBS, USER.BB$ and two generations, each a board of its own size.
  void SetUp() override {
    writeFile(board / "ZELTRAN.CTL", "KEEPBACKUPS 5\nDELETE A:5 C:0 D:365\n");
    writeFile(board / "USER.BBS", current);
    writeFile(board / "USER.BB$", test::boardOf(6));
    writeFile(board / newestGeneration, test::boardOf(7));
    writeFile(board / oldestGeneration, test::boardOf(8));
  }

  test::RunOutput restore(const std::vector<std::string>& arguments, test::ProgramOptions options = {}) {
    options.program = RESTORE_BIN;
    return test::runProgram(board.path(), arguments, options);
  }

  std::vector<std::string> names() const {
    std::vector<std::string> found;
    for (const auto& entry : fs::directory_iterator(board.path())) found.push_back(entry.path().filename().string());
    std::sort(found.begin(), found.end());
    return found;
  }

  test::TempDir board;
  const std::string current = test::boardOf(5);
};

// Every backup comes back whole, the file it replaced becomes USER.BB$ and a
// generation, and --to 1 undoes the restore; with hard links and without.
TEST_F(Restore, EachBackupComesBackAndTheRestoreCanBeUndone) {
  const std::vector<std::string> backups = {"USER.BB$", newestGeneration, oldestGeneration};
  for (const bool links : {true, false}) {
    for (std::size_t number = 1; number <= backups.size(); ++number) {
      SCOPED_TRACE(std::to_string(number) + (links ? "" : ", no hard links"));
      for (const auto& entry : fs::directory_iterator(board.path())) fs::remove(entry.path());
      SetUp();
      const std::string chosen = readFile(board / backups[number - 1]);
      test::ProgramOptions options;
      if (!links) options.environment = {"ZELTRAN_NO_LINK=1"};

      const auto restored = restore({"--to", std::to_string(number)}, options);
      EXPECT_EQ(restored.status, 0) << restored.err;
      EXPECT_EQ(restored.err, "");
      EXPECT_EQ(readFile(board / "USER.BBS"), chosen);
      EXPECT_EQ(readFile(board / "USER.BB$"), current);
      EXPECT_EQ(readFile(board / newestGenerationIn(board)), current);

      options.at = "1995-06-15 14:05:00";
      EXPECT_EQ(restore({"--to=1"}, options).status, 0);
      EXPECT_EQ(readFile(board / "USER.BBS"), current);
      EXPECT_EQ(readFile(board / "USER.BB$"), chosen);
      EXPECT_FALSE(fs::exists(board / "ZELTRAN.NEW"));
      EXPECT_FALSE(fs::exists(board / "ZELTRAN.BAK"));
    }
  }
}

// A generation that holds what USER.BBS or USER.BB$ holds costs no backup,
// and one that holds what a newer one holds goes: a restore with
// KEEPBACKUPS 2 keeps every backup it found.
TEST_F(Restore, KeepsEveryDistinctBackupAndNoDuplicate) {
  for (const bool links : {true, false}) {
    SCOPED_TRACE(links ? "hard links" : "no hard links");
    for (const auto& entry : fs::directory_iterator(board.path())) fs::remove(entry.path());
    SetUp();
    writeFile(board / "ZELTRAN.CTL", "KEEPBACKUPS 2\nDELETE A:5 C:0 D:365\n");
    writeFile(board / "USER.BBS-19950612-140233", test::boardOf(7));  // an older copy of the newest
    const std::string backup = readFile(board / "USER.BB$");
    test::ProgramOptions options;
    if (!links) options.environment = {"ZELTRAN_NO_LINK=1"};
    ASSERT_EQ(restore({"--to", "1"}, options).status, 0);
    EXPECT_EQ(readFile(board / "USER.BBS"), backup);
    std::vector<std::string> held;
    for (const std::string& name : names())
      if (name.starts_with("USER.BB$") || name.starts_with("USER.BBS-")) held.push_back(readFile(board / name));
    for (const std::string& wanted : {current, test::boardOf(7), test::boardOf(8)})
      EXPECT_EQ(std::count(held.begin(), held.end(), wanted), wanted == current ? 2 : 1);
    EXPECT_FALSE(fs::exists(board / "USER.BBS-19950612-140233"));
  }
}

// After a run that could not vouch for its work, the list says so first; a
// restore is the sysop's answer and clears it.
TEST_F(Restore, ListsAnUnfinishedRunAndARestoreClearsIt) {
  writeFile(board / "ZELTRAN.ERR", "1995-06-14 03:00:00 a run could not vouch for its work\n");
  const auto listed = restore({});
  EXPECT_EQ(listed.status, 0);
  EXPECT_TRUE(listed.out.starts_with("Note: an earlier run did not finish with USER.BBS (ZELTRAN.ERR: 1995-06-14 "
                                     "03:00:00 a run could not vouch for its work): check the board"))
      << listed.out;
  EXPECT_EQ(restore({"--to", "1"}).status, 0);
  EXPECT_FALSE(fs::exists(board / "ZELTRAN.ERR"));
}

// Without KEEPBACKUPS, USER.BB$ is kept aside only until its restore is through.
TEST_F(Restore, WithoutGenerationsLeavesNoneOfItsOwn) {
  writeFile(board / "ZELTRAN.CTL", "DELETE A:5 C:0 D:365\n");
  const std::string previousBackup = readFile(board / "USER.BB$");
  const auto before = names();
  EXPECT_EQ(restore({"--to", "1"}).status, 0);
  EXPECT_EQ(readFile(board / "USER.BBS"), previousBackup);
  EXPECT_EQ(readFile(board / "USER.BB$"), current);
  EXPECT_EQ(names(), before);
}

TEST_F(Restore, TellsWhatItPutBackAndWhereTheReplacedFileIs) {
  const auto result = restore({"--to", "3"});
  EXPECT_EQ(result.out,
            "Backup 3, USER.BBS-19950613-140233 (8 records), is USER.BBS again.\n"
            "The file it replaced is USER.BB$: zeltran-restore --to 1 undoes this.\n");
}

// A stop between the commit's renames must not take the backup being restored:
// USER.BB$ is replaced first.
TEST_F(Restore, USERBBDollarOutlivesAStopBetweenTheRenames) {
  const std::string previousBackup = readFile(board / "USER.BB$");
  test::ProgramOptions options;
  options.environment = {"ZELTRAN_FAIL=renameat ZELTRAN.NEW"};
  const auto result = restore({"--to", "1"}, options);
  EXPECT_EQ(result.status, 6);
  EXPECT_EQ(readFile(board / "USER.BBS"), current);
  bool kept = false;
  for (const std::string& name : names())
    kept = kept || (name != "USER.BBS" && readFile(board / name) == previousBackup);
  EXPECT_TRUE(kept) << "the backup being restored is in no file";
}

// Users are compared by name, and a user marked as deleted is not one; a
// user both hold in records that differ is one a whole restore winds back.
TEST_F(Restore, ListsEachBackupWithTheUsersARestoreBringsBackTakesAndWindsBack) {
  writeFile(board / "USER.BBS", userFileBytes({test::user("ANN", 5, 1, 10), test::user("BOB", 5, 2, 1),
                                               test::user("CY", 5, 1, 10, statusDeleted)}));
  writeFile(board / "USER.BB$", userFileBytes({test::user("ANN", 5, 1, 10), test::user("BOB", 5, 1, 10),
                                               test::user("CY", 5, 1, 10), test::user("DI", 5, 1, 10)}));
  writeFile(board / newestGeneration, userFileBytes({test::user("ANN", 5, 1, 10)}));
  fs::remove(board / oldestGeneration);
  fs::create_symlink("/etc/passwd", board / oldestGeneration);

  auto result = restore({});
  EXPECT_EQ(result.status, 0);
  // USER.BB$ was made when it was renamed into place: the file system's time, not the frozen clock.
  auto lines = test::linesOf(result.out);
  ASSERT_EQ(lines.size(), 16u);
  lines[3].replace(7, 19, "YYYY-MM-DD hh:mm:ss");
  EXPECT_EQ(lines, (std::vector<std::string>{
                       "Backups of USER.BBS (3 records), newest first:",
                       "",
                       "  No.  Made                   Records     Back     Lost  Changed  File",
                       "    1  YYYY-MM-DD hh:mm:ss          4        2        0        1  USER.BB$",
                       "    2  1995-06-14 14:02:33          1        0        1        0  USER.BBS-19950614-140233",
                       "    3  1995-06-13 14:02:33  USER.BBS-19950613-140233 is a symbolic link, not a backup",
                       "",
                       "Users by name, those marked as deleted left out. Back: the backup holds",
                       "them and USER.BBS lacks them. Lost: USER.BBS holds them and the backup",
                       "lacks them; they joined since, and must register again after --to N.",
                       "Changed: both hold them, in records that differ (calls, last call, ...);",
                       "--to N winds them back. A file with two names is one backup.",
                       "",
                       "zeltran-restore --to N puts backup N back whole as USER.BBS; the file it",
                       "replaces becomes USER.BB$. zeltran-restore --users N brings back only",
                       "the users who are back in N and leaves every other record as it is.",
                   }));

  fs::remove(board / "USER.BBS");
  result = restore({"--list"});
  EXPECT_EQ(result.status, 0);
  EXPECT_TRUE(result.out.starts_with("Backups of USER.BBS (which cannot be read now), newest first:\n"));
  EXPECT_EQ(result.err, "zeltran-restore: cannot read USER.BBS: No such file or directory\n");

  for (const std::string& name : names())
    if (name != "ZELTRAN.CTL") fs::remove(board / name);
  result = restore({});
  EXPECT_EQ(result.out, "No backups of USER.BBS.\n");
}

// USER.BB$ and the generation that the same run made are one file under two
// names: one backup, made when the generation's name says, and the numbers
// of --to follow the list.
TEST_F(Restore, ListsOneFileUnderTwoNamesAsOneBackup) {
  fs::remove(board / newestGeneration);
  fs::create_hard_link(board / "USER.BB$", board / "USER.BBS-000007-19950614-120000Z");
  auto result = restore({});
  EXPECT_EQ(result.status, 0);
  const auto lines = test::linesOf(result.out);
  ASSERT_GE(lines.size(), 5u);
  EXPECT_EQ(lines[3], "    1  1995-06-14 12:00:00          6        1        0        0  USER.BB$ = "
                      "USER.BBS-000007-19950614-120000Z")
      << result.out;
  EXPECT_EQ(lines[4], "    2  1995-06-13 14:02:33          8        3        0        0  USER.BBS-19950613-140233");
  EXPECT_EQ(lines[5], "");

  result = restore({"--to", "2"});
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(readFile(board / "USER.BBS"), test::boardOf(8));
  EXPECT_EQ(result.out,
            "Backup 2, USER.BBS-19950613-140233 (8 records), is USER.BBS again.\n"
            "The file it replaced is USER.BB$: zeltran-restore --to 1 undoes this.\n");
}

struct Refusal {
  const char* what;
  std::vector<std::string> arguments;
  void (*prepare)(const test::TempDir& board);
  int status;
  const char* err;  // the first line on standard error
};

void nothing(const test::TempDir&) {}

void linkAsGeneration(const test::TempDir& board) {
  fs::remove(board / newestGeneration);
  fs::create_symlink("USER.BBS", board / newestGeneration);
}

void noControlFile(const test::TempDir& board) { fs::remove(board / "ZELTRAN.CTL"); }

const Refusal refusals[] = {
    {"no such backup",
     {"--to", "5"},
     nothing,
     5,
     "zeltran-restore: there is no backup 5 of USER.BBS (3 in all); nothing was changed"},
    {"backup 0", {"--to", "0"}, nothing, 1, "zeltran-restore: --to takes a backup's number from --list, not \"0\""},
    {"not a number",
     {"--to", "2x"},
     nothing,
     1,
     "zeltran-restore: --to takes a backup's number from --list, not \"2x\""},
    {"no number", {"--to"}, nothing, 1, "zeltran-restore: --to takes a backup's number from --list"},
    {"both modes", {"--list", "--to", "1"}, nothing, 1, "zeltran-restore: --list and --to do not go together"},
    {"an unknown option", {"--force"}, nothing, 1, "zeltran-restore: unknown option --force"},
    {"two control files",
     {"a.ctl", "b.ctl"},
     nothing,
     1,
     "zeltran-restore: one control file at most, not 2 (\"a.ctl\", \"b.ctl\")"},
    {"no control file",
     {"--to", "1"},
     noControlFile,
     2,
     "zeltran-restore: cannot open the control file ZELTRAN.CTL: No such file or directory"},
    {"a symbolic link at a generation's name",
     {"--to", "2"},
     linkAsGeneration,
     5,
     "zeltran-restore: USER.BBS-19950614-140233 is a symbolic link, not a backup"},
};

TEST_F(Restore, RefusesWhatItCannotPutBackAndChangesNothing) {
  for (const Refusal& refusal : refusals) {
    SCOPED_TRACE(refusal.what);
    for (const auto& entry : fs::directory_iterator(board.path())) fs::remove(entry.path());
    SetUp();
    refusal.prepare(board);
    const auto before = names();
    const auto result = restore(refusal.arguments);
    EXPECT_EQ(result.status, refusal.status);
    EXPECT_EQ(test::linesOf(result.err).at(0), refusal.err);
    EXPECT_NE(result.err.find(fatalMessage(static_cast<FatalCode>(refusal.status))), std::string::npos);
    EXPECT_EQ(names(), before);
    if (fs::exists(board / "USER.BBS")) {
      EXPECT_EQ(readFile(board / "USER.BBS"), current);
    }
  }
}

TEST_F(Restore, RefusesWhileARunHoldsTheBoard) {
  const int held = open(board.path().c_str(), O_RDONLY);
  ASSERT_EQ(flock(held, LOCK_EX), 0);
  const auto result = restore({"--to", "2"});
  close(held);
  EXPECT_EQ(result.status, 4);
  EXPECT_EQ(test::linesOf(result.err).at(0),
            "zeltran-restore: another run is working on USER.BBS; nothing was changed");
  EXPECT_EQ(readFile(board / "USER.BBS"), current);
}

// Under root, a file that the board's account planted at a backup's name
// must not become a user file that account can read.
TEST_F(Restore, AsRootRefusesABackupOfAnotherOwner) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root";
  ASSERT_EQ(chown((board / newestGeneration).c_str(), 65534, 65534), 0);
  const auto result = restore({"--to", "2"});
  EXPECT_EQ(result.status, 5);
  EXPECT_EQ(test::linesOf(result.err).at(0),
            "zeltran-restore: USER.BBS-19950614-140233 belongs to nobody:nogroup, not to root:root as USER.BBS does; "
            "it is not restored");
  EXPECT_EQ(readFile(board / "USER.BBS"), current);
}

}  // namespace
}  // namespace zeltran
