// Faults, crashes, overlapping runs and extreme input: whatever happens, a
// run ends with status 0 or its fatal code, and every record of the user
// file can still be found whole in USER.BB$ or USER.BBS.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <algorithm>
#include <filesystem>
#include <iostream>
#include <random>
#include <set>
#include <thread>

#include "base/fatal.h"
#include "control/control_file.h"
#include "support.h"
#include "userfile/user_record.h"

namespace zeltran {
namespace {

namespace fs = std::filesystem;
using test::readFile;
using test::user;
using test::writeFile;

using test::boardOf;

// One row for every way a run can fail before the swap: what is wrong, the
// status, the line on standard error, and the board after (the user file the
// run found, and nothing left behind).
struct FaultCase {
  const char* what;
  std::string control;  // no control file when empty
  void (*prepare)(const fs::path& board);
  long openFileLimit;
  long fileSizeLimit;
  FatalCode code;
  std::string err;
  std::vector<std::string> arguments = {};
};

void noPreparation(const fs::path&) {}

std::vector<std::string> namesIn(const fs::path& directory) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(directory)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

void backupIsABusyDirectory(const fs::path& board) {
  fs::create_directory(board / "USER.BB$");
  writeFile(board / "USER.BB$" / "keep", "x");
}

void userFileIsMissing(const fs::path& board) { fs::remove(board / "USER.BBS"); }

void controlFileIsADirectory(const fs::path& board) { fs::create_directory(board / "dir.ctl"); }

constexpr int boardAccount = 65534;

// The board and its files belong to the account the run is started as.
void boardOfItsAccount(const fs::path& board) {
  if (geteuid() != 0) return;
  for (const auto& entry : fs::directory_iterator(board)) ASSERT_EQ(chown(entry.path().c_str(), boardAccount, boardAccount), 0);
  ASSERT_EQ(chown(board.c_str(), boardAccount, boardAccount), 0);
}

const char* const oneRule = "DELETE A:5 C:0 D:365\n";

const FaultCase faultCases[] = {
    {"no control file", "", noPreparation, 0, 0, FatalCode::noControlFile,
     "zeltran: cannot open the control file ZELTRAN.CTL: No such file or directory\n"},
    {"a named control file that is not there", oneRule, noPreparation, 0, 0, FatalCode::noControlFile,
     "zeltran: cannot open the control file nothere.ctl: No such file or directory\n", {"nothere.ctl"}},
    {"a control file that is a directory", oneRule, controlFileIsADirectory, 0, 0, FatalCode::noControlFile,
     "zeltran: cannot read the control file dir.ctl: Is a directory\n", {"dir.ctl"}},
    {"no valid rule", "DELETE A:10 D:30\n", noPreparation, 0, 0, FatalCode::noPurgeRules,
     "zeltran: the control file ZELTRAN.CTL holds no valid DELETE line; zeltran-preview --check shows how each "
     "line reads\n"},
    // Descriptors 0 to 2 are the console, 3 the board's directory, 4 the new
    // file and 5 the user file; the limit decides which open fails first. (A
    // root run needs more to judge who steers the board: these run as the
    // board's account, which owns the board.)
    {"new user file cannot be created", oneRule, boardOfItsAccount, 4, 0, FatalCode::cannotCreate,
     "zeltran: cannot create ZELTRAN.NEW: Too many open files\n"},
    {"old backup cannot be replaced", oneRule, backupIsABusyDirectory, 0, 0, FatalCode::cannotCreate,
     "zeltran: USER.BB$ is a directory and cannot be replaced\n"},
    {"user file cannot be opened", oneRule, boardOfItsAccount, 5, 0, FatalCode::cannotRead,
     "zeltran: cannot read USER.BBS: Too many open files\n"},
    {"user file is missing", oneRule, userFileIsMissing, 0, 0, FatalCode::cannotRead,
     "zeltran: cannot read USER.BBS: No such file or directory\n"},
    {"disk full", oneRule, noPreparation, 0, 20480, FatalCode::cannotWrite,
     "zeltran: cannot write ZELTRAN.NEW: File too large\n"},
    {"log through a regular file", std::string("LOGFILE USER.BBS/zel.log\n") + oneRule, noPreparation, 0, 0,
     FatalCode::cannotLog, "zeltran: cannot open the log USER.BBS/zel.log: Not a directory\n"},
    {"log in a missing directory", std::string("LOGFILE gone/zel.log\n") + oneRule, noPreparation, 0, 0,
     FatalCode::cannotLog, "zeltran: cannot open the log gone/zel.log: No such file or directory\n"},
};

TEST(Faults, EachStopsWithItsScreenAndItsLineAndLosesNoRecord) {
  for (const FaultCase& c : faultCases) {
    SCOPED_TRACE(c.what);
    const test::TempDir board;
    const std::string original = boardOf(200);
    if (!c.control.empty()) writeFile(board / "ZELTRAN.CTL", c.control);
    writeFile(board / "USER.BBS", original);
    c.prepare(board.path());
    const std::vector<std::string> before = namesIn(board.path());
    test::ProgramOptions options;
    options.openFileLimit = c.openFileLimit;
    options.fileSizeLimit = c.fileSizeLimit;
    if (c.prepare == boardOfItsAccount && geteuid() == 0) options.runAs = boardAccount;
    const auto result = test::runProgram(board.path(), c.arguments, options);
    EXPECT_EQ(result.status, static_cast<int>(c.code));
    if (c.code == FatalCode::cannotWrite) {
      // The rules table and marking lines come before the write that fails,
      // and the progress lines before the detail line.
      EXPECT_TRUE(result.out.ends_with(fatalScreenText(c.code)));
      EXPECT_TRUE(result.err.ends_with(c.err)) << result.err;
    } else {
      EXPECT_EQ(result.out, test::bannerAndFatalScreen(c.code));
      EXPECT_EQ(result.err, c.err);
    }
    EXPECT_EQ(namesIn(board.path()), before);  // nothing made, nothing taken
    if (c.prepare != userFileIsMissing) {
      EXPECT_EQ(readFile(board / "USER.BBS"), original);
    }
  }
}

// The log is accepted before the board is touched: a bad log is status 7
// whatever the board's state, not 5 or 4 from a look at the board.
TEST(Faults, ABadLogIsToldBeforeAMissingOrLockedBoard) {
  for (const bool locked : {false, true}) {
    SCOPED_TRACE(locked ? "board locked" : "user file missing");
    const test::TempDir board;
    writeFile(board / "ZELTRAN.CTL", std::string("LOGFILE gone/zel.log\n") + oneRule);
    if (locked) writeFile(board / "USER.BBS", boardOf(10));
    const int held = open(board.path().c_str(), O_RDONLY);
    ASSERT_EQ(flock(held, locked ? LOCK_EX : LOCK_UN), 0);
    const auto result = test::runProgram(board.path(), {});
    close(held);
    EXPECT_EQ(result.status, static_cast<int>(FatalCode::cannotLog)) << result.err;
  }
}

// A safety setting that cannot be read is none to ignore: the run stops
// before anything changes, and says which line holds what.
TEST(PurgeLimit, ALimitThatCannotBeReadStopsTheRunWith9) {
  const struct {
    const char* lines;
    int status;
    const char* err;
  } cases[] = {
      {"MAXPURGE 0", 9, "line 2 of the control file ZELTRAN.CTL: MAXPURGE \"0\" is no whole number from 1 to 100"},
      {"MAXPURGE 101", 9, "MAXPURGE \"101\" is no whole number"},
      {"MAXPURGE -5", 9, "MAXPURGE \"-5\" is no whole number"},
      {"MAXPURGE 5.5", 9, "MAXPURGE \"5.5\" is no whole number"},
      {"MAXPURGE ten", 9, "MAXPURGE \"ten\" is no whole number"},
      {"MAXPURGE 99999999999", 9, "MAXPURGE \"99999999999\" is no whole number"},
      {"MAXPURGE 10%", 9, "MAXPURGE \"10%\" is no whole number"},
      {"MAXPURGE", 9, "MAXPURGE \"\" is no whole number"},
      {"MAXPURGE ten\nMAXPURGE 100", 0, ""},  // the last line counts
      {"MAXPURGE 100\nMAXPURGE ten", 9, "line 3 of the control file ZELTRAN.CTL: MAXPURGE \"ten\""},
      // The keyword with its value glued on is that setting unread, not no setting.
      {"MAXPURGE=10", 9, "line 2 of the control file ZELTRAN.CTL: MAXPURGE \"MAXPURGE=10\" is no whole number"},
      {"maxpurge: 10", 9, "MAXPURGE \"maxpurge:\" is no whole number"},
      {"KEEPBACKUPS=2", 9, "KEEPBACKUPS \"KEEPBACKUPS=2\" is no whole number"},
      {"MAXPURGEX 10", 0, ""},
      // The number of generations to keep is a safety setting too.
      {"KEEPBACKUPS 100", 9,
       "line 2 of the control file ZELTRAN.CTL: KEEPBACKUPS \"100\" is no whole number from 0 to 99, and a run does "
       "not go on with a safety setting it cannot apply"},
      {"KEEPBACKUPS -1", 9, "KEEPBACKUPS \"-1\" is no whole number"},
      {"KEEPBACKUPS 3x", 9, "KEEPBACKUPS \"3x\" is no whole number"},
      {"KEEPBACKUPS 2.0", 9, "KEEPBACKUPS \"2.0\" is no whole number"},
      {"KEEPBACKUPS", 9, "KEEPBACKUPS \"\" is no whole number"},
      {"KEEPBACKUPS 100\nKEEPBACKUPS 2", 0, ""},
      // A good line of one keyword leaves the other's failure standing.
      {"MAXPURGE ten\nKEEPBACKUPS 2", 9, "line 2 of the control file ZELTRAN.CTL: MAXPURGE \"ten\""},
      {"KEEPBACKUPS 100\nMAXPURGE 50", 9, "line 2 of the control file ZELTRAN.CTL: KEEPBACKUPS \"100\""},
      {"MAXPURGE 50\nKEEPBACKUPS x\nMAXPURGE 60", 9, "line 3 of the control file ZELTRAN.CTL: KEEPBACKUPS \"x\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.lines);
    const test::TempDir board;
    const std::string original = boardOf(20);
    writeFile(board / "ZELTRAN.CTL", std::string("PURGE\n") + c.lines + "\n" + oneRule);
    writeFile(board / "USER.BBS", original);
    const auto result = test::runProgram(board.path(), {});
    EXPECT_EQ(result.status, c.status) << result.err;
    EXPECT_NE(result.err.find(c.err), std::string::npos) << result.err;
    if (c.status != 0) {
      EXPECT_EQ(result.out, test::bannerAndFatalScreen(FatalCode::overPurgeLimit));
      EXPECT_EQ(namesIn(board.path()), (std::vector<std::string>{"USER.BBS", "ZELTRAN.CTL"}));
      EXPECT_EQ(readFile(board / "USER.BBS"), original);
    }
    // The preview says where a run stops, with the run's words.
    test::ProgramOptions preview;
    preview.program = PREVIEW_BIN;
    const std::string shown = test::runProgram(board.path(), {}, preview).out;
    const std::string nothing = "; nothing was changed\n";
    if (c.status == 0) {
      EXPECT_EQ(shown.find("A run would stop"), std::string::npos) << shown;
    } else if (result.err.ends_with(nothing)) {
      EXPECT_TRUE(shown.ends_with("\nA run would stop before it opens anything, with status 9: " +
                                  result.err.substr(9, result.err.size() - 9 - nothing.size()) + "\n"))
          << shown;
    } else {
      ADD_FAILURE() << result.err;
    }
  }
}

TEST(PurgeLimit, AboveItARunStopsWith9AndChangesNothing) {
  // Every third of 19 examined users meets the rule: 6 users, 31.6 per cent.
  const struct {
    int limit;
    int status;
  } cases[] = {{31, 9}, {32, 0}, {100, 0}};
  const std::string reason =
      "6 of 19 examined users would go (31.6%), more than MAXPURGE 31 allows; MAXPURGE 32 would let the run through";
  for (const auto& c : cases) {
    for (const bool checked : {false, true}) {
      SCOPED_TRACE(std::to_string(c.limit) + (checked ? " --checked" : ""));
      const test::TempDir board;
      const std::string original = boardOf(20);
      writeFile(board / "ZELTRAN.CTL",
                "PURGE\nMAXPURGE " + std::to_string(c.limit) + "\n" + oneRule + "LOGFILE zel.log\n");
      writeFile(board / "USER.BBS", original);
      writeFile(board / "USER.BB$", "an older backup");
      const auto result = test::runProgram(board.path(), checked ? std::vector<std::string>{"--checked"}
                                                                 : std::vector<std::string>{});
      EXPECT_EQ(result.status, c.status);
      if (c.status == 0) {
        EXPECT_EQ(readFile(board / "USER.BBS").size(), 14 * userRecordSize);
        EXPECT_NE(result.out.find("Purging:"), std::string::npos);
        continue;
      }
      EXPECT_EQ(readFile(board / "USER.BBS"), original);
      EXPECT_EQ(readFile(board / "USER.BB$"), "an older backup");
      EXPECT_FALSE(fs::exists(board / "ZELTRAN.NEW"));
      if (checked) {
        // The reason alone, before anything is opened for writing: not even the log.
        EXPECT_EQ(result.out, "");
        EXPECT_EQ(result.err, "zeltran: not run: " + reason + "\n");
        EXPECT_FALSE(fs::exists(board / "zel.log"));
        continue;
      }
      // Counted before anyone is named: nobody reads as purged.
      EXPECT_EQ(result.out.find("Purging:"), std::string::npos);
      const std::string log = readFile(board / "zel.log");
      EXPECT_EQ(log.find("Purging:"), std::string::npos) << log;
      EXPECT_TRUE(log.ends_with("Stopped with exit status 9: USER.BBS was not changed.\n")) << log;
      // The message alone: the usage screen would bury the reason.
      EXPECT_TRUE(result.out.ends_with("\n\nToo many users would go; nothing was changed.\n\n")) << result.out;
      EXPECT_EQ(result.err, "zeltran: " + reason + "; nothing was changed (rule 1 (line 3) 6, deleted before 0)\n");
      // The preview says the same of the same board.
      test::ProgramOptions preview;
      preview.program = PREVIEW_BIN;
      EXPECT_NE(test::runProgram(board.path(), {}, preview).out.find("A run would stop here with status 9: " + reason + "\n"),
                std::string::npos);
    }
  }
}

// The share and the least passing limit at their edges.
TEST(PurgeLimit, TheStopNamesTheLeastLimitThatWouldPass) {
  const struct {
    const char* lines;
    std::vector<UserSpec> users;
    const char* err;
  } cases[] = {
      {"MAXPURGE 1\nDELETE A:5 C:0 D:30\n",
       {user("SYSOP", 100, 1, 0), user("A", 5, 1, 400), user("B", 5, 1, 400)},
       "2 of 2 examined users would go (100%), more than MAXPURGE 1 allows; MAXPURGE 100 would let the run through"},
      {"MAXPURGE 1\nDELETE A:5 C:0 D:30\n",
       {user("SYSOP", 100, 1, 0), user("A", 5, 1, 400), user("B", 5, 1, 10), user("C", 5, 1, 10)},
       "1 of 3 examined users would go (33.3%), more than MAXPURGE 1 allows; MAXPURGE 34 would let the run through"},
      // 19.05%: not "19%, more than MAXPURGE 19".
      {"MAXPURGE 19\nDELETE A:5 C:0 D:30\n",
       [] {
         std::vector<UserSpec> users{user("SYSOP", 100, 1, 0)};
         for (int i = 1; i <= 21; ++i) users.push_back(user("U" + std::to_string(i), 5, 1, i % 5 ? 10 : 400));
         return users;
       }(),
       "4 of 21 examined users would go (just over 19%), more than MAXPURGE 19 allows; MAXPURGE 20 would let the "
       "run through"},
      // Dropped as deleted before, but never examined: no limit lets it through.
      {"MAXPURGE 50\nPURGE\nKEEPNOCALLS\nDELETE A:5 C:0 D:30\n",
       {user("SYSOP", 100, 1, 0), user("GONE", 5, 0, 10, 1)},
       "1 of 0 examined users would go, more than MAXPURGE 50 allows; no MAXPURGE would let the run through"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.err);
    const test::TempDir board;
    writeFile(board / "ZELTRAN.CTL", c.lines);
    writeFile(board / "USER.BBS", userFileBytes(c.users));
    const auto result = test::runProgram(board.path(), {"--checked"});
    EXPECT_EQ(result.status, 9);
    EXPECT_EQ(result.err, std::string("zeltran: not run: ") + c.err + "\n");
  }
}

// A sysop, then 20 users the run examines: four whom the rule takes (one of
// them marked as deleted before the run), one deleted before whom no rule
// takes, and fifteen who called lately; with `noCalls`, one more deleted
// before who never called, whom KEEPNOCALLS keeps from being examined.
std::string limitBoard(bool noCalls) {
  std::vector<UserSpec> users{user("SYSOP", 100, 1, 0)};
  for (int i = 0; i < 4; ++i) users.push_back(user("OLD" + std::to_string(i), 5, 1, 400, i == 0 ? statusDeleted : 0));
  users.push_back(user("GONE", 50, 9, 10, statusDeleted));
  for (int i = 0; i < 15; ++i) users.push_back(user("NEW" + std::to_string(i), 5, 1, 10));
  if (noCalls) users.push_back(user("NEVER", 5, 0, 10, statusDeleted));
  return userFileBytes(users);
}

// The run, its check first and the preview stop at the same count: users
// marked by a rule, those marked already too, and under PURGE those dropped
// as deleted before, examined or not; a share exactly at the limit passes.
TEST(PurgeLimit, TheRunItsCheckAndThePreviewStopAtTheSameCount) {
  const struct {
    const char* switches;
    bool noCalls;
    int limit;
    const char* reason;  // empty where the run goes on
  } cases[] = {
      {"", false, 20, ""},
      {"", false, 19, "4 of 20 examined users would go (20%), more than MAXPURGE 19 allows; MAXPURGE 20 would let the "
                      "run through"},
      {"KEEPNOCALLS\n", true, 20, ""},  // never called and deleted: not taken without PURGE
      {"PURGE\n", false, 25, ""},
      {"PURGE\n", false, 24, "5 of 20 examined users would go (25%), more than MAXPURGE 24 allows; MAXPURGE 25 would "
                             "let the run through"},
      {"PURGE\nKEEPNOCALLS\n", true, 30, ""},
      {"PURGE\nKEEPNOCALLS\n", true, 29, "6 of 20 examined users would go (30%), more than MAXPURGE 29 allows; "
                                         "MAXPURGE 30 would let the run through"},
      {"PURGE\nCHKFIRST\n", false, 23, "5 of 21 examined users would go (23.8%), more than MAXPURGE 23 allows; "
                                       "MAXPURGE 24 would let the run through"},
  };
  for (const auto& c : cases) {
    const std::string control = std::string(c.switches) + "MAXPURGE " + std::to_string(c.limit) + "\n" + oneRule;
    SCOPED_TRACE(control);
    const std::string reason = std::string(c.reason);
    const test::TempDir board;
    const std::string original = limitBoard(c.noCalls);
    writeFile(board / "ZELTRAN.CTL", control);
    test::ProgramOptions preview;
    preview.program = PREVIEW_BIN;
    writeFile(board / "USER.BBS", original);
    const std::string shown = test::runProgram(board.path(), {}, preview).out;
    const std::string previewStop = "A run would stop here with status 9: " + reason + "\n";
    EXPECT_EQ(shown.find("A run would stop"), reason.empty() ? std::string::npos : shown.size() - previewStop.size());
    if (!reason.empty()) {
      EXPECT_TRUE(shown.ends_with(previewStop)) << shown;
    }
    const auto checked = test::runProgram(board.path(), {"--checked"});
    EXPECT_EQ(checked.status, reason.empty() ? 0 : 9);
    writeFile(board / "USER.BBS", original);
    const auto run = test::runProgram(board.path(), {});
    EXPECT_EQ(run.status, reason.empty() ? 0 : 9);
    if (reason.empty()) continue;
    EXPECT_EQ(checked.err, "zeltran: not run: " + reason + "\n");
    EXPECT_TRUE(run.err.starts_with("zeltran: " + reason + "; nothing was changed (rule 1 (line ")) << run.err;
    EXPECT_EQ(readFile(board / "USER.BBS"), original);
  }
}

// A board node that writes USER.BBS between the count and the pass: the
// limit is not held against a board the pass would not read, and nobody is
// named as marked. Stalled at the rewind after the count, no timing: once
// with a user more whom the rule takes, which would take the run past its
// limit, and once with a byte rewritten as it was, which only the file's
// times tell.
TEST(PurgeLimit, ABoardWrittenBetweenTheCountAndThePassStopsWith5AndNamesNobody) {
  const test::TempDir elsewhere;
  writeFile(elsewhere / "more", userFileBytes({user("LATE", 5, 1, 400)}));
  const std::vector<std::string> writes[] = {
      {"ZELTRAN_BEFORE=fseek USER.BBS", "ZELTRAN_DO=cat '" + (elsewhere / "more") + "' >> USER.BBS"},
      {"ZELTRAN_TOUCH_AT=fseek USER.BBS"},
  };
  for (const auto& environment : writes) {
    SCOPED_TRACE(environment.front());
    const test::TempDir board;
    // 6 of 19 examined (31.6%) would go, 7 of 20 (35%) with LATE.
    writeFile(board / "ZELTRAN.CTL", "PURGE\nMAXPURGE 32\n" + std::string(oneRule) + "LOGFILE zel.log\n");
    writeFile(board / "USER.BBS", boardOf(20));
    test::ProgramOptions options;
    options.environment = environment;
    const auto result = test::runProgram(board.path(), {}, options);
    EXPECT_EQ(result.status, 5) << result.err;
    EXPECT_EQ(result.err, "zeltran: USER.BBS changed during the run; nothing was changed. The board must be down "
                          "while this program runs\n");
    EXPECT_EQ(result.out.find("Purging:"), std::string::npos) << result.out;
    const std::string log = readFile(board / "zel.log");
    EXPECT_EQ(log.find("Purging:"), std::string::npos) << log;
    EXPECT_TRUE(log.ends_with("Stopped with exit status 5: USER.BBS was not changed.\n")) << log;
    const std::string written = readFile(board / "USER.BBS");
    EXPECT_EQ(written.size(), (environment.size() == 2 ? 21 : 20) * userRecordSize);
    EXPECT_EQ(written.substr(0, 20 * userRecordSize), boardOf(20));
    EXPECT_EQ(namesIn(board.path()), (std::vector<std::string>{"USER.BBS", "ZELTRAN.CTL", "zel.log"}));
  }
}

TEST(Faults, BoardLockedByAnotherRunIsFatal4AndTouchesNothing) {
  const test::TempDir board;
  const std::string original = boardOf(10);
  writeFile(board / "ZELTRAN.CTL", oneRule);
  writeFile(board / "USER.BBS", original);
  writeFile(board / "USER.BB$", "previous backup");
  const int held = open(board.path().c_str(), O_RDONLY);
  ASSERT_EQ(flock(held, LOCK_EX), 0);
  const auto result = test::runProgram(board.path(), {});
  close(held);
  EXPECT_EQ(result.status, 4);
  EXPECT_EQ(result.out, test::bannerAndFatalScreen(FatalCode::cannotCreate));
  EXPECT_EQ(result.err, "zeltran: another run is working on USER.BBS; nothing was changed\n");
  EXPECT_EQ(readFile(board / "USER.BBS"), original);
  EXPECT_EQ(readFile(board / "USER.BB$"), "previous backup");
}

int startQuietly(const fs::path& board, const std::vector<std::string>& environment = {}) {
  test::ProgramOptions options;
  options.environment = environment;
  return test::startProgram(board, {}, options, "/dev/null", "/dev/null");
}

// 40,000 users, 18 MB: the pass writes its new file in some 80 blocks.
const int blocksOfAPass = 70;

// Killed at a block of the pass chosen by the program's own writes, not by a
// clock: USER.BBS is the old file, and the next run finishes the job as one
// clean run would. The kills during the swap are the commit steps' tests.
TEST(CrashSafety, KilledAtAnyBlockOfThePassTheNextRunCompletes) {
  const test::TempDir board;
  const std::string original = boardOf(40000);
  writeFile(board / "ZELTRAN.CTL", std::string("PURGE\n") + oneRule);
  writeFile(board / "USER.BBS", original);
  ASSERT_EQ(test::waitForProgram(startQuietly(board.path())), 0);
  const std::string purged = readFile(board / "USER.BBS");  // purging again changes nothing
  for (int block = 1; block <= blocksOfAPass; block += 7) {
    SCOPED_TRACE("killed at block " + std::to_string(block));
    writeFile(board / "USER.BBS", original);
    writeFile(board / "USER.BB$", "an older backup");
    const int child = startQuietly(board.path(), {"ZELTRAN_KILL=fwrite ZELTRAN.NEW #" + std::to_string(block)});
    ASSERT_EQ(test::waitForProgram(child), -SIGKILL);
    EXPECT_EQ(readFile(board / "USER.BBS"), original);
    EXPECT_EQ(readFile(board / "USER.BB$"), "an older backup");
    EXPECT_TRUE(fs::exists(board / "ZELTRAN.NEW"));
    ASSERT_EQ(test::waitForProgram(startQuietly(board.path())), 0);
    EXPECT_EQ(readFile(board / "USER.BBS"), purged);
    EXPECT_FALSE(fs::exists(board / "ZELTRAN.NEW"));
    EXPECT_FALSE(fs::exists(board / "ZELTRAN.ERR"));
  }
}

// Interrupted at a block of the pass: the run removes its new file on the
// way out and leaves the board as it was.
TEST(CrashSafety, AnInterruptedRunRemovesItsNewFile) {
  const test::TempDir board;
  const std::string original = boardOf(40000);
  writeFile(board / "ZELTRAN.CTL", std::string("PURGE\n") + oneRule);
  for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
    for (const int block : {1, 30, 60}) {
      SCOPED_TRACE("signal " + std::to_string(signal) + " at block " + std::to_string(block));
      writeFile(board / "USER.BBS", original);
      fs::remove(board / "USER.BB$");
      const int child = startQuietly(board.path(), {"ZELTRAN_SIGNAL=fwrite ZELTRAN.NEW #" + std::to_string(block),
                                                    "ZELTRAN_SIGNAL_NUMBER=" + std::to_string(signal)});
      EXPECT_EQ(test::waitForProgram(child), -signal);
      EXPECT_EQ(readFile(board / "USER.BBS"), original);
      EXPECT_FALSE(fs::exists(board / "ZELTRAN.NEW"));
      EXPECT_FALSE(fs::exists(board / "USER.BB$"));
    }
  }
}

// A limit on open files, swept over a run with a log and generations, with
// and without hard links: each run stops before the pass, at a step whose
// status the order of the run gives (nothing printed past the rules table,
// nothing changed), or completes; none stops in its commit after naming
// users it did not take, and no user is ever lost.
TEST(Descriptors, ALimitSweptOverARunStopsBeforeThePassOrCompletes) {
#ifdef ZELTRAN_ADDRESS_SANITIZER
  GTEST_SKIP() << "the sanitizer's runtime needs descriptors of its own at these limits";
#endif
  const test::TempDir board;
  const std::string original = boardOf(200);
  writeFile(board / "ZELTRAN.CTL", std::string("LOGFILE zel.log\nKEEPBACKUPS 2\nPURGE\n") + oneRule);
  for (const bool links : {true, false}) {
    std::set<int> statuses;
    for (long limit = 4; limit <= 24; ++limit) {  // below 4 the system cannot start the program
      SCOPED_TRACE(std::to_string(limit) + " open files" + (links ? "" : ", no hard links"));
      for (const auto& entry : fs::directory_iterator(board.path()))
        if (entry.path().filename() != "ZELTRAN.CTL") fs::remove(entry.path());
      writeFile(board / "USER.BBS", original);
      test::ProgramOptions options;
      options.openFileLimit = limit;
      if (!links) options.environment = {"ZELTRAN_NO_LINK=1"};
      const auto result = test::runProgram(board.path(), {}, options);
      statuses.insert(result.status);
      EXPECT_FALSE(fs::exists(board / "ZELTRAN.NEW"));
      EXPECT_FALSE(fs::exists(board / "ZELTRAN.ERR"));
      if (result.status == 0) {
        EXPECT_EQ(readFile(board / "USER.BB$"), original);
        EXPECT_EQ(readFile(board / "USER.BBS").size(), original.size() - 66 * userRecordSize);
        continue;
      }
      EXPECT_TRUE(result.status == 2 || result.status == 4 || result.status == 5 || result.status == 7)
          << result.status << " " << result.err;
      EXPECT_EQ(result.out.find("Purging:"), std::string::npos) << result.out;
      EXPECT_TRUE(result.out.ends_with(fatalScreenText(static_cast<FatalCode>(result.status))));
      EXPECT_EQ(readFile(board / "USER.BBS"), original);
    }
    EXPECT_TRUE(statuses.contains(0));
    EXPECT_TRUE(statuses.contains(4));
  }
}

TEST(OverlappingRuns, NeverLoseTheBackup) {
  const test::TempDir board;
  const std::string original = boardOf(40000);
  writeFile(board / "ZELTRAN.CTL", oneRule);
  writeFile(board / "USER.BBS", original);
  ASSERT_EQ(test::waitForProgram(startQuietly(board.path())), 0);
  const std::string marked = readFile(board / "USER.BBS");  // marking again changes nothing
  for (int round = 0; round < 10; ++round) {
    writeFile(board / "USER.BBS", original);
    fs::remove(board / "USER.BB$");
    const int first = startQuietly(board.path());
    const int second = startQuietly(board.path());
    const int a = test::waitForProgram(first), b = test::waitForProgram(second);
    EXPECT_TRUE((a == 0 || a == 4) && (b == 0 || b == 4) && (a == 0 || b == 0)) << a << " " << b;
    EXPECT_TRUE(readFile(board / "USER.BBS") == marked) << "round " << round;
    const std::string backup = readFile(board / "USER.BB$");
    EXPECT_TRUE(backup == original || backup == marked) << "round " << round;
  }
}

TEST(Extremes, HugeAndBinaryControlFiles) {
  // Several megabytes of comments, then a rule.
  std::string big;
  while (big.size() < 5'000'000) big += "; a comment line that says nothing at all about any rule\n";
  EXPECT_EQ(parseControlText(big + "DELETE A:1 C:0 D:1\n").rules.size(), 1u);
  // A line of 100,000 blanks: its last piece begins 40 blanks before the rule.
  EXPECT_EQ(parseControlText(std::string(100'000, ' ') + "DELETE A:1 C:0 D:1\n").rules.size(), 1u);
  EXPECT_EQ(parseControlText(std::string(100'000, 'x') + "\nDELETE A:1 C:0 D:1\n").rules.size(), 1u);
  std::mt19937 random(7);
  std::string garbage(1'000'000, '\0');
  for (char& c : garbage) c = static_cast<char>(random());
  EXPECT_LE(parseControlText(garbage).rules.size(), maxPurgeRules);
}

TEST(Extremes, TinyAndLargeUserFiles) {
  const std::string large = boardOf(100'000);
  for (const std::string& users : {std::string(1, 'x'), std::string(459, 'y'), large}) {
    SCOPED_TRACE(users.size());
    const test::TempDir board;
    writeFile(board / "ZELTRAN.CTL", std::string("PURGE\n") + oneRule);
    writeFile(board / "USER.BBS", users);
    const auto result = test::runProgram(board.path(), {});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(readFile(board / "USER.BB$"), users);
    const std::string written = readFile(board / "USER.BBS");
    const std::size_t records = users.size() / userRecordSize;
    // Every third user but the sysop meets the rule and is purged.
    EXPECT_EQ(written.size() / userRecordSize, records == 0 ? 0 : records - (records - 1) / 3);
    EXPECT_EQ(written.size() % userRecordSize, 0u);
  }
}

}  // namespace
}  // namespace zeltran

namespace zeltran {
namespace {

TEST(BrokenPipe, AReaderThatGoesAwayDoesNotStopTheRun) {
  const test::TempDir board;
  const std::string original = boardOf(5000);
  writeFile(board / "ZELTRAN.CTL", oneRule);
  writeFile(board / "USER.BBS", original);
  // "true" reads nothing and exits: every console write meets a closed pipe.
  const std::string command = "cd '" + board.path().string() + "' && '" ZELTRAN_BIN "' 2>&1 | true";
  ASSERT_EQ(std::system(command.c_str()), 0);
  EXPECT_TRUE(readFile(board / "USER.BB$") == original);
  EXPECT_EQ(readFile(board / "USER.BBS").size(), original.size());
}

}  // namespace
}  // namespace zeltran
