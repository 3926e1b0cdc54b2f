// The check and a run side by side on odd boards: zeltran-preview --check
// passes exactly where a run gets past its board and its log, and where the
// run stops, the check names the file and the status.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>

#include "support.h"

namespace zeltran {
namespace {

namespace fs = std::filesystem;
using test::readFile;
using test::writeFile;

// Serves as user and group number alike, see own.
constexpr uid_t boardAccount = 65534;

// One board and what both programs must make of it. logFile is pasted after the word LOGFILE as it
// stands, so it can bring further control lines along, as the KEEPBACKUPS case does. A null
// warning goes with run status 0.
struct OddBoard {
  const char* what;
  const char* logFile;  // LOGFILE, TOP for the directory above the board; "" for no log
  void (*lay)(const fs::path& top, const fs::path& board);
  bool asBoardAccount;  // check and run with the board account's rights, which own the board
  int runStatus;
  const char* warning;  // a part of the check's warnings, where the run stops
};

// lchown changes a link itself and not what it points to. A failed ASSERT leaves only this helper;
// the calling test goes on with the failure noted.
void own(const fs::path& path, uid_t account) { ASSERT_EQ(lchown(path.c_str(), account, account), 0) << path; }
void nothing(const fs::path&, const fs::path&) {}
// The board's account steers the board, and a log in it, for a root run.
void boardOfTheBoardAccount(const fs::path&, const fs::path& board) { own(board, boardAccount); }
// The new directory stays root's, because the test itself runs as root, while the board belongs to
// its account. That is the conflict the cases with TOP/logs need.
void rootsLogDirectory(const fs::path& top, const fs::path& board) {
  boardOfTheBoardAccount(top, board);
  fs::create_directory(top / "logs");
}

// Each lay function works on a board that already has its control file, 30 users and its owner, so
// it can take away or replace any of these. The lambdas capture nothing, which is what lets them
// stand as plain function pointers.
const OddBoard oddBoards[] = {
    {"an ordinary board", "zel.log", nothing, false, 0, nullptr},
    {"USER.BB$ a directory", "zel.log", [](const fs::path&, const fs::path& b) { fs::create_directory(b / "USER.BB$"); },
     false, 4, "USER.BB$ is a directory and cannot be replaced: a run stops with status 4"},
    {"ZELTRAN.GEN a directory with a file in it", "zel.log",
     [](const fs::path&, const fs::path& b) {
       fs::create_directory(b / "ZELTRAN.GEN");
       writeFile(b / "ZELTRAN.GEN" / "x", "x");
     },
     false, 4, "ZELTRAN.GEN is a directory and cannot be removed: a run stops with status 4"},
    {"ZELTRAN.BAK an empty directory", "zel.log",
     [](const fs::path&, const fs::path& b) { fs::create_directory(b / "ZELTRAN.BAK"); }, false, 4,
     "ZELTRAN.BAK is a directory and cannot be removed: a run stops with status 4"},
    {"a stopped run's ZELTRAN.GEN and ZELTRAN.NEW", "zel.log",
     [](const fs::path&, const fs::path& b) {
       // Leftovers under these two names must not stop the next run, unlike the directories in the
       // cases above.
       writeFile(b / "ZELTRAN.GEN", "half a copy");
       writeFile(b / "ZELTRAN.NEW", "half a run");
     },
     false, 0, nullptr},
    {"a generation of the highest number, with KEEPBACKUPS", "zel.log\nKEEPBACKUPS 2",
     [](const fs::path&, const fs::path& b) { writeFile(b / "USER.BBS-9999999999999999999-19950614-140233Z", ""); },
     false, 4, "has the highest number a generation can have; rename it "},
    {"USER.BB$ a link to nowhere", "zel.log",
     [](const fs::path&, const fs::path& b) { fs::create_symlink("nowhere", b / "USER.BB$"); }, false, 0, nullptr},
    {"no USER.BBS", "zel.log", [](const fs::path&, const fs::path& b) { fs::remove(b / "USER.BBS"); }, false, 5,
     "USER.BBS does not exist: a run stops with status 5"},
    {"USER.BBS a directory", "zel.log",
     [](const fs::path&, const fs::path& b) {
       // The file has to go first, since a directory cannot be created over it.
       fs::remove(b / "USER.BBS");
       fs::create_directory(b / "USER.BBS");
     },
     false, 5, "USER.BBS is not a file: a run stops with status 5"},
    {"the log a directory", "zel.log", [](const fs::path&, const fs::path& b) { fs::create_directory(b / "zel.log"); },
     false, 7, "LOGFILE zel.log is a directory: a run stops with status 7"},
    {"the log a file of the board", "USER.BB$", nothing, false, 7,
     "LOGFILE USER.BB$ is a file of the board: a run stops with status 7"},
    {"the log a generation", "USER.BBS-000001-19950614-140233Z", nothing, false, 7,
     "LOGFILE USER.BBS-000001-19950614-140233Z is a file of the board: a run stops with status 7"},
    // A note linked to a file of root's: told, never read out.
    {"ZELTRAN.ERR a second name of root's file", "zel.log",
     [](const fs::path& top, const fs::path& b) {
       // The board's account steers this board, so a note found in it may be a second name for a
       // file that account cannot read. The run stops with status 4, and the check tells of the
       // note's two names instead of its text.
       boardOfTheBoardAccount(top, b);
       writeFile(top / "secret", "ROOT'S SECRET\n");
       fs::create_hard_link(top / "secret", b / "ZELTRAN.ERR");
     },
     false, 4, "(ZELTRAN.ERR: (not read: it has 2 names))"},
    {"the log in no directory", "gone/zel.log", nothing, false, 7,
     "LOGFILE gone/zel.log: no such directory: a run stops with status 7"},
    // The board's account running it itself.
    {"a board directory its account may not write", "", [](const fs::path&, const fs::path& b) {
       // Permissions like these do not hold back root, so the case only works with the board
       // account's rights. The directory can still be read and entered, which leaves creating a
       // file as the step that fails.
       fs::permissions(b, fs::perms::owner_read | fs::perms::owner_exec);
     },
     true, 4, "cannot create ZELTRAN.NEW: Permission denied: a run stops with status 4"},
    {"a USER.BBS its account may not read", "",
     [](const fs::path&, const fs::path& b) { fs::permissions(b / "USER.BBS", fs::perms::none); }, true, 5,
     "cannot read USER.BBS: Permission denied: a run stops with status 5"},
    {"root's log that the account may not write", "zel.log",
     [](const fs::path&, const fs::path& b) {
       // The account owns the directory but not this log, and opening an existing file for writing
       // depends on the file's own permissions.
       writeFile(b / "zel.log", "root's\n");
       own(b / "zel.log", 0);
     },
     true, 7, "LOGFILE zel.log: a run stops with status 7: cannot open the log zel.log: Permission denied"},
    {"a log its account may not create", "TOP/logs/zel.log",
     [](const fs::path& top, const fs::path&) { fs::create_directory(top / "logs"); }, true, 7,
     "/logs/zel.log: a run stops with status 7: cannot open the log "},
    // Root, for a board that its account steers.
    {"the board account's log in its board", "zel.log", boardOfTheBoardAccount, false, 0, nullptr},
    {"a log with a second name", "zel.log",
     [](const fs::path& top, const fs::path& b) {
       boardOfTheBoardAccount(top, b);
       writeFile(b / "zel.log", "");
       // The log belongs to the same account as the board, so the owner gives no reason to stop;
       // the hard link made next is the only thing wrong with it.
       own(b / "zel.log", boardAccount);
       fs::create_hard_link(b / "zel.log", top / "zel.log");
     },
     false, 7, "LOGFILE zel.log: a root run stops with status 7, because it has 2 names (hard links), and "},
    {"a log where the account steering it may not create one", "TOP/logs/zel.log", rootsLogDirectory, false, 7,
     "/logs/zel.log: a root run stops with status 7: cannot open the log "},
    {"a log of root's that the account steering it may not write", "TOP/logs/zel.log",
     [](const fs::path& top, const fs::path& b) {
       // The log exists already and is root's, so the case tests writing to a file, where the one
       // before tests creating it.
       rootsLogDirectory(top, b);
       writeFile(top / "logs" / "zel.log", "root's\n");
     },
     false, 7, "/logs/zel.log: a root run stops with status 7: cannot open the log "},
};

// Sorted because directory iteration has no fixed order. Only names are gathered, so a changed
// content would not show here.
std::vector<std::string> namesIn(const fs::path& directory) {
  std::vector<std::string> names;
  for (const auto& entry : fs::recursive_directory_iterator(directory)) names.push_back(entry.path().string());
  std::sort(names.begin(), names.end());
  return names;
}

TEST(CheckAndRun, TheCheckPassesExactlyWhereARunGetsPastItsBoardAndLog) {
  // Giving files away and starting a program as another account both need root.
  if (geteuid() != 0) GTEST_SKIP() << "needs root to give the board to its account";
  for (const OddBoard& c : oddBoards) {
    SCOPED_TRACE(c.what);
    const test::TempDir top;
    const fs::path board = top.path() / "board";
    fs::create_directory(board);
    std::string log = c.logFile;
    // Puts the real path of the temporary directory in place of the three letters TOP.
    if (log.starts_with("TOP")) log = top.path().string() + log.substr(3);
    writeFile(board / "ZELTRAN.CTL", (log.empty() ? "" : "LOGFILE " + log + "\n") + "DELETE A:5 C:0 D:365\n");
    const std::string users = test::boardOf(30);
    writeFile(board / "USER.BBS", users);
    // The owner is set before lay runs, so a case can still hand a single file back to root.
    if (c.asBoardAccount)
      for (const fs::path& path : {board, board / "ZELTRAN.CTL", board / "USER.BBS"}) own(path, boardAccount);
    c.lay(top.path(), board);
    // Taken after lay, since two cases leave no regular user file whose content could be compared
    // later.
    const bool hadUsers = fs::is_regular_file(board / "USER.BBS");
    const auto before = namesIn(top.path());

    test::ProgramOptions options;
    options.runAs = c.asBoardAccount ? static_cast<int>(boardAccount) : -1;
    options.program = PREVIEW_BIN;
    // The check has to come before the run: a run changes the board, and the check would then
    // judge another one than the run met.
    const auto checked = test::runProgram(board, {"--check"}, options);
    EXPECT_EQ(namesIn(top.path()), before);  // the check made and removed nothing
    options.program = ZELTRAN_BIN;
    const auto run = test::runProgram(board, {}, options);

    EXPECT_EQ(run.status, c.runStatus) << run.err;
    // All that both programs printed, apart from the check's error stream, is searched for the
    // text of root's file.
    EXPECT_EQ((checked.out + run.out + run.err).find("SECRET"), std::string::npos);
    // The check has one status for trouble, 8, whatever the run's own status is; a run that would
    // end with 5 still gives 8 here, and the warning names the 5.
    EXPECT_EQ(checked.status, c.runStatus == 0 ? 0 : 8) << checked.out;
    if (c.warning) {
      EXPECT_NE(checked.out.find(c.warning), std::string::npos) << checked.out;
    }
    // A stopped run leaves the users byte for byte as they were and no half-written new file
    // beside them.
    if (c.runStatus != 0) {
      if (hadUsers) {
        EXPECT_EQ(readFile(board / "USER.BBS"), users);
      }
      EXPECT_FALSE(fs::exists(board / "ZELTRAN.NEW"));
    }
  }
}

}  // namespace
}  // namespace zeltran
