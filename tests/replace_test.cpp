// How the new user file takes the old one's place, through the real program:
// whatever stops a run, USER.BBS is afterwards the file it found or the
// complete new one, and the next ordinary run completes as a clean one would.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <sstream>

#include "base/fatal.h"
#include "base/program.h"
#include "support.h"
#include "userfile/user_files.h"

namespace zeltran {
namespace {

namespace fs = std::filesystem;
using test::readFile;
using test::writeFile;

const char* const purgeRule = "PURGE\nDELETE A:5 C:0 D:365\n";
const char* const olderBackup = "an older backup";

// What one clean run makes of a board of 20 users.
const std::string& cleanResult() {
  static const std::string result = [] {
    const test::TempDir board;
    writeFile(board / "ZELTRAN.CTL", purgeRule);
    writeFile(board / "USER.BBS", test::boardOf(20));
    if (test::runProgram(board.path(), {}).status != 0) throw std::runtime_error("the clean run failed");
    return readFile(board / "USER.BBS");
  }();
  return result;
}

enum class Left { oldFile, newFile };

struct Scenario {
  const char* what;
  void (*prepare)(const test::TempDir& board, const test::TempDir& elsewhere);
  test::ProgramOptions options;
  int status;
  const char* err;  // expected on standard error besides the progress lines
  Left left;
  void (*check)(const test::TempDir& board, const test::TempDir& elsewhere);
};

void nothing(const test::TempDir&, const test::TempDir&) {}

void logOverTheLimit(const test::TempDir& board, const test::TempDir&) {
  writeFile(board / "ZELTRAN.CTL", std::string("LOGFILE zel.log\n") + purgeRule);
  writeFile(board / "zel.log", std::string(20000, 'L'));
}

void symlinkAtTheNewName(const test::TempDir& board, const test::TempDir& elsewhere) {
  writeFile(elsewhere / "victim", "precious");
  fs::create_symlink(elsewhere / "victim", board / "ZELTRAN.NEW");
}

void victimUntouched(const test::TempDir&, const test::TempDir& elsewhere) {
  EXPECT_EQ(readFile(elsewhere / "victim"), "precious");
}

void userFileIsASymlink(const test::TempDir& board, const test::TempDir& elsewhere) {
  fs::rename(board / "USER.BBS", elsewhere / "victim");
  fs::create_symlink(elsewhere / "victim", board / "USER.BBS");
}

void linkLeftAsItWas(const test::TempDir& board, const test::TempDir& elsewhere) {
  EXPECT_EQ(readFile(elsewhere / "victim"), test::boardOf(20));
  EXPECT_TRUE(fs::is_symlink(board / "USER.BBS"));
  fs::remove(board / "USER.BBS");  // as the message says: run on the file itself
  fs::rename(elsewhere / "victim", board / "USER.BBS");
}

void userFileHasTwoNames(const test::TempDir& board, const test::TempDir& elsewhere) {
  fs::create_hard_link(board / "USER.BBS", elsewhere / "second name");
}

void secondNameLeftAsItWas(const test::TempDir& board, const test::TempDir& elsewhere) {
  EXPECT_EQ(fs::hard_link_count(board / "USER.BBS"), 2u);
  fs::remove(elsewhere / "second name");
}

void userFileIsADirectory(const test::TempDir& board, const test::TempDir&) {
  fs::remove(board / "USER.BBS");
  fs::create_directory(board / "USER.BBS");
}

void leftoverNewFile(const test::TempDir& board, const test::TempDir&) {
  writeFile(board / "ZELTRAN.NEW", "half a run");
}

void directoryAtTheNewName(const test::TempDir& board, const test::TempDir&) {
  fs::create_directory(board / "ZELTRAN.NEW");
}

void directoryGoneAgain(const test::TempDir& board, const test::TempDir&) { fs::remove(board / "ZELTRAN.NEW"); }

void leftoverKept(const test::TempDir& board, const test::TempDir&) {
  EXPECT_EQ(readFile(board / "ZELTRAN.NEW"), "half a run");
  fs::remove(board / "ZELTRAN.NEW");  // as the message says; the next run may go
}

test::ProgramOptions withEnvironment(std::vector<std::string> variables, long fileSizeLimit = 0) {
  test::ProgramOptions options;
  options.environment = std::move(variables);
  options.fileSizeLimit = fileSizeLimit;
  return options;
}

const Scenario scenarios[] = {
    {"file-size limit on the new user file", nothing, withEnvironment({}, 4096), 6,
     "zeltran: cannot write ZELTRAN.NEW: File too large\n", Left::oldFile, nullptr},
    {"file-size limit on the log: its writes fail, the run does not", logOverTheLimit, withEnvironment({}, 16384), 0,
     "zeltran: cannot write to the log zel.log: File too large; the run goes on without it\n", Left::newFile, nullptr},
    {"a board node writes to USER.BBS during the pass", nothing, withEnvironment({"ZELTRAN_TOUCH=USER.BBS"}), 5,
     "zeltran: USER.BBS changed during the run; nothing was changed. The board must be down while this program "
     "runs\n",
     Left::oldFile, nullptr},
    {"a board node writes to USER.BBS and sets its time back", nothing,
     withEnvironment({"ZELTRAN_BEFORE=fsync ZELTRAN.NEW",
                      "ZELTRAN_DO=t=$(stat -c %y USER.BBS); dd if=USER.BBS of=USER.BBS bs=1 skip=40 seek=40 "
                      "count=1 conv=notrunc 2>/dev/null; touch -d \"$t\" USER.BBS"}),
     5,
     "zeltran: USER.BBS changed during the run; nothing was changed. The board must be down while this program "
     "runs\n",
     Left::oldFile, nullptr},
    {"the sysop changes USER.BBS's permissions during the pass", nothing,
     withEnvironment({"ZELTRAN_BEFORE=fsync ZELTRAN.NEW", "ZELTRAN_DO=chmod 600 USER.BBS"}), 5,
     "zeltran: USER.BBS changed during the run; nothing was changed. The board must be down while this program "
     "runs\n",
     Left::oldFile, nullptr},
    {"symbolic link planted at the new file's name", symlinkAtTheNewName, {}, 0, "", Left::newFile, victimUntouched},
    {"USER.BBS is a symbolic link",
     userFileIsASymlink,
     {},
     5,
     "zeltran: USER.BBS is a symbolic link; nothing was changed. Run on the file it leads to\n",
     Left::oldFile,
     linkLeftAsItWas},
    {"USER.BBS has a second name",
     userFileHasTwoNames,
     {},
     5,
     "zeltran: USER.BBS has 2 names (hard links); nothing was changed. Give it one name and run again\n",
     Left::oldFile,
     secondNameLeftAsItWas},
    {"USER.BBS is a directory",
     userFileIsADirectory,
     {},
     5,
     "zeltran: USER.BBS is not a file\n",
     Left::oldFile,
     nullptr},
    {"a stopped run's new file is cleared by the lock holder", leftoverNewFile, {}, 0, "", Left::newFile, nullptr},
    {"a directory in the way of the new file",
     directoryAtTheNewName,
     {},
     4,
     "zeltran: ZELTRAN.NEW is in the way and cannot be removed\n",
     Left::oldFile,
     directoryGoneAgain},
    {"the writer thread cannot start", nothing, withEnvironment({"ZELTRAN_NO_THREADS=1"}), 6,
     "zeltran: unexpected failure: Resource temporarily unavailable; nothing was changed\n", Left::oldFile, nullptr},
    {"no directory locks: the new file is the lock", nothing, withEnvironment({"ZELTRAN_NO_FLOCK=1"}), 0, "",
     Left::newFile, nullptr},
    {"no directory locks and a new file already there", leftoverNewFile, withEnvironment({"ZELTRAN_NO_FLOCK=1"}), 4,
     "zeltran: ZELTRAN.NEW exists: another run is writing this board, or a run was stopped; if no run is alive, "
     "remove that file and run again\n",
     Left::oldFile, leftoverKept},
};

// Standard error without the progress lines.
std::string messagesIn(const std::string& err) {
  std::string messages;
  std::istringstream lines(err);
  std::string line;
  while (std::getline(lines, line, '\n')) {
    const std::size_t lastReturn = line.rfind('\r');
    messages += (lastReturn == std::string::npos ? line : line.substr(lastReturn + 1)) + "\n";
  }
  return messages == "\n" ? "" : messages;
}

TEST(ReplacingTheUserFile, EveryStopLeavesTheOldOrTheNewFileAndTheNextRunCompletes) {
  for (const Scenario& s : scenarios) {
    SCOPED_TRACE(s.what);
    const test::TempDir board, elsewhere;
    const std::string original = test::boardOf(20);
    writeFile(board / "ZELTRAN.CTL", purgeRule);
    writeFile(board / "USER.BBS", original);
    writeFile(board / "USER.BB$", olderBackup);
    s.prepare(board, elsewhere);

    const auto result = test::runProgram(board.path(), {}, s.options);
    EXPECT_EQ(result.status, s.status);
    EXPECT_EQ(messagesIn(result.err), s.err);
    if (s.status != 0) {
      EXPECT_TRUE(result.out.ends_with(fatalScreenText(static_cast<FatalCode>(s.status))));
    }
    if (s.left == Left::newFile) {
      EXPECT_EQ(readFile(board / "USER.BBS"), cleanResult());
      EXPECT_EQ(readFile(board / "USER.BB$"), original);
      EXPECT_FALSE(fs::exists(board / "ZELTRAN.NEW"));
    } else {
      if (fs::is_regular_file(board / "USER.BBS")) {
        EXPECT_EQ(readFile(board / "USER.BBS"), original);
      }
      EXPECT_EQ(readFile(board / "USER.BB$"), olderBackup);
    }
    if (s.check) s.check(board, elsewhere);

    if (!fs::is_regular_file(fs::symlink_status(board / "USER.BBS"))) continue;  // nothing for a next run to do
    EXPECT_EQ(test::runProgram(board.path(), {}).status, 0);
    EXPECT_EQ(readFile(board / "USER.BBS"), cleanResult());
    EXPECT_FALSE(fs::exists(board / "ZELTRAN.NEW"));
  }
}

TEST(ReplacingTheUserFile, SyncsTheNewFileThenSwapsThenSyncsTheDirectoryThenReports) {
  const test::TempDir board, outputs;
  writeFile(board / "ZELTRAN.CTL", purgeRule);
  writeFile(board / "USER.BBS", test::boardOf(20));
  const auto result = test::runProgram(board.path(), {}, withEnvironment({"ZELTRAN_CALL_LOG=" + (outputs / "calls")}));
  ASSERT_EQ(result.status, 0);
  const std::string directory = board.path().filename().string();
  std::vector<std::string> calls;
  std::vector<long> printed;  // bytes on standard output at each call
  for (const std::string& line : test::linesOf(readFile(outputs / "calls"))) {
    if (line.starts_with("linkat /proc/self/fd/")) continue;  // the new file gets its name
    const std::size_t lastBlank = line.rfind(' ');
    calls.push_back(line.substr(0, lastBlank));
    printed.push_back(std::stol(line.substr(lastBlank + 1)));
  }
  EXPECT_EQ(calls, (std::vector<std::string>{"unlinkat ZELTRAN.BAK", "unlinkat ZELTRAN.GEN", "fsync ZELTRAN.NEW",
                                             "linkat USER.BBS ZELTRAN.BAK", "renameat ZELTRAN.BAK USER.BB$",
                                             "unlinkat ZELTRAN.ERR", "fsync ZELTRAN.ERR", "fsync " + directory,
                                             "renameat ZELTRAN.NEW USER.BBS", "fsync " + directory,
                                             "unlinkat ZELTRAN.ERR", "fsync " + directory}));
  const long beforeClosing = static_cast<long>(result.out.size() - test::closingText().size());
  for (const long bytes : printed) EXPECT_LE(bytes, beforeClosing);
}

// The steps of a commit, each failing, killed or interrupted in turn, with
// and without hard links. From the first rename on, interrupts wait for the
// swap; from the note in ZELTRAN.ERR on, a kill leaves the note, which stops
// the next run until the sysop removes it.
struct Step {
  const char* call;  // "call name" as file_calls.cpp takes it; "fsync ." is the board's directory
  bool links;
  int failedStatus;  // when the call fails
  Left left;         // USER.BBS after that failure
  bool freshBackup;  // USER.BB$ is the file that USER.BBS was, not the older backup
  bool held;         // an interrupt before this call waits for the swap
  bool noteOnKill;   // a kill before this call leaves the note
};

const Step steps[] = {
    {"fsync ZELTRAN.NEW", true, 6, Left::oldFile, false, false, false},
    {"unlinkat ZELTRAN.BAK", true, 4, Left::oldFile, false, false, false},
    {"linkat USER.BBS", true, 4, Left::oldFile, false, false, false},
    {"renameat ZELTRAN.BAK", true, 4, Left::oldFile, false, true, false},
    {"fsync ZELTRAN.ERR", true, 4, Left::oldFile, true, true, true},
    {"renameat ZELTRAN.NEW", true, 6, Left::oldFile, true, true, true},
    {"fsync . #2", true, 10, Left::newFile, true, true, true},
    {"fsync ZELTRAN.NEW", false, 6, Left::oldFile, false, false, false},
    {"fsync ZELTRAN.BAK", false, 4, Left::oldFile, false, false, false},
    {"renameat ZELTRAN.BAK", false, 4, Left::oldFile, false, true, false},
    {"renameat ZELTRAN.NEW", false, 6, Left::oldFile, true, true, true},
    {"fsync . #2", false, 10, Left::newFile, true, true, true},
};

class CommitSteps : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* name : {"USER.BBS", "USER.BB$", "ZELTRAN.NEW", "ZELTRAN.BAK", "ZELTRAN.ERR"}) fs::remove(board / name);
    writeFile(board / "ZELTRAN.CTL", purgeRule);
    writeFile(board / "USER.BBS", original);
    writeFile(board / "USER.BB$", olderBackup);
  }

  test::RunOutput runWith(const Step& step, const char* variable, std::vector<std::string> environment = {}) {
    std::string call = step.call;
    if (call.starts_with("fsync .")) call.replace(6, 1, board.path().filename().string());
    environment.push_back(std::string(variable) + "=" + call);
    if (!step.links) environment.push_back("ZELTRAN_NO_LINK=1");
    test::ProgramOptions options = withEnvironment(environment);
    const int pid = test::startProgram(board.path(), {}, options, outputs / "out", outputs / "err");
    return {test::waitForProgram(pid), readFile(outputs / "out"), readFile(outputs / "err")};
  }

  // USER.BBS is the old file or the new one, USER.BB$ a backup, and the next
  // ordinary run completes as a clean one would; where the run left its note,
  // that run says first, in one line, which of the two USER.BBS is, and
  // removes the note.
  // Without hard links USER.BB$ is a copy, and the file the swap replaced is
  // gone with any write made to it meanwhile: that note stops the next run
  // until the sysop has looked and removed it.
  void expectRecoverable(bool noteLeft, bool links = true) {
    const std::string userFile = readFile(board / "USER.BBS");
    EXPECT_TRUE(userFile == original || userFile == cleanResult());
    const std::string backup = readFile(board / "USER.BB$");
    EXPECT_TRUE(backup == olderBackup || backup == original);
    ASSERT_EQ(fs::exists(board / "ZELTRAN.ERR"), noteLeft);
    if (noteLeft && !links && userFile != original) {
      const auto stopped = test::runProgram(board.path(), {});
      EXPECT_EQ(stopped.status, 4);
      EXPECT_NE(stopped.err.find("USER.BB$ is not the file it found (it is another file): a write to that file "
                                 "during the swap would be in neither"),
                std::string::npos)
          << stopped.err;
      EXPECT_EQ(readFile(board / "USER.BBS"), userFile);
      fs::remove(board / "ZELTRAN.ERR");
      noteLeft = false;
    }
    const auto next = test::runProgram(board.path(), {});
    EXPECT_EQ(next.status, 0) << next.err;
    if (noteLeft) {
      const std::string said =
          userFile == original
              ? "stopped before its swap: USER.BBS is the file it found, unchanged; the note is removed and this run "
                "goes on\n"
              : "was stopped after its swap: USER.BBS is the complete new file it made, and USER.BB$ the file it "
                "replaced; the note is removed and this run goes on\n";
      EXPECT_TRUE(next.err.starts_with("zeltran: ZELTRAN.ERR: the run of 1995-06-15 14:02:33 " + said)) << next.err;
    }
    EXPECT_FALSE(fs::exists(board / "ZELTRAN.ERR"));
    EXPECT_EQ(readFile(board / "USER.BBS"), cleanResult());
    EXPECT_EQ(readFile(board / "USER.BB$"), userFile);
    EXPECT_FALSE(fs::exists(board / "ZELTRAN.NEW"));
    EXPECT_FALSE(fs::exists(board / "ZELTRAN.BAK"));
  }

  const std::string original = test::boardOf(20);
  test::TempDir board, outputs;
};

std::string describe(const Step& step) { return std::string(step.call) + (step.links ? "" : ", no hard links"); }

TEST_F(CommitSteps, AFailedStepLeavesTheOldFileOrTheNewAndSaysWhichWithItsStatus) {
  for (const Step& step : steps) {
    SCOPED_TRACE(describe(step));
    SetUp();
    const auto result = runWith(step, "ZELTRAN_FAIL");
    EXPECT_EQ(result.status, step.failedStatus);
    EXPECT_TRUE(result.out.ends_with(fatalScreenText(static_cast<FatalCode>(step.failedStatus))));
    EXPECT_NE(messagesIn(result.err).find("Input/output error"), std::string::npos) << result.err;
    EXPECT_EQ(readFile(board / "USER.BBS"), step.left == Left::oldFile ? original : cleanResult());
    EXPECT_EQ(readFile(board / "USER.BB$"), step.freshBackup ? original : olderBackup);
    EXPECT_FALSE(fs::exists(board / "ZELTRAN.NEW"));
    EXPECT_FALSE(fs::exists(board / "ZELTRAN.BAK"));
    expectRecoverable(step.failedStatus == 10, step.links);
  }
}

TEST_F(CommitSteps, AKillAtAnyStepLeavesUserBbsAndTheNextRunCompletes) {
  for (const Step& step : steps) {
    SCOPED_TRACE(describe(step));
    SetUp();
    EXPECT_EQ(runWith(step, "ZELTRAN_KILL").status, -SIGKILL);
    ASSERT_TRUE(fs::is_regular_file(board / "USER.BBS"));
    expectRecoverable(step.noteOnKill, step.links);
  }
}

// A hangup, a termination or an interrupt at each step: before the swap the
// run stops at once and leaves the board as it found it; from the first
// rename on it finishes the swap and its whole report, says so in one line
// and ends as the signal ends a program, leaving no note.
TEST_F(CommitSteps, ASignalAtAnyStepEndsAsThatSignalWithTheBoardWhole) {
  const struct {
    int number;
    const char* said;
  } signals[] = {{SIGHUP, "a hangup"}, {SIGTERM, "a termination"}, {SIGINT, "an interrupt"}};
  for (const auto& signal : signals) {
    for (const Step& step : steps) {
      SCOPED_TRACE(describe(step) + ", " + signal.said);
      SetUp();
      const auto result = runWith(step, "ZELTRAN_SIGNAL", {"ZELTRAN_SIGNAL_NUMBER=" + std::to_string(signal.number)});
      EXPECT_EQ(result.status, -signal.number);
      EXPECT_FALSE(fs::exists(board / "ZELTRAN.NEW"));
      EXPECT_FALSE(fs::exists(board / "ZELTRAN.ERR"));
      if (step.held) {
        EXPECT_EQ(readFile(board / "USER.BBS"), cleanResult());
        EXPECT_EQ(readFile(board / "USER.BB$"), original);
        EXPECT_TRUE(messagesIn(result.err)
                        .ends_with(std::string("zeltran: ") + signal.said + " came during the swap; the run finished first\n"))
            << result.err;
        EXPECT_TRUE(result.out.ends_with(test::closingText())) << result.out;
      } else {
        EXPECT_EQ(readFile(board / "USER.BBS"), original);
        EXPECT_EQ(result.err.find("came during the swap"), std::string::npos) << result.err;
      }
      // A copy in the making may stay; the next run clears it.
      expectRecoverable(false);
    }
  }
}

const std::string stoppedByNote = "zeltran: an earlier run did not finish with USER.BBS (ZELTRAN.ERR of 1995-06-15 14:02:33): ";
const std::string checkTheBoard =
    "; check the board (zeltran-restore lists the backups), then remove ZELTRAN.ERR and run again; nothing was "
    "changed\n";

struct NoteCase {
  const char* what;
  std::vector<std::string> environment;  // the run killed in its swap
  const char* then;                      // a shell command after it, in the board
  int status;                            // of the next run
  std::string err;                       // its first line
};

const NoteCase noteCases[] = {
    {"the file found", {"ZELTRAN_KILL=renameat ZELTRAN.NEW"}, "", 0,
     "zeltran: ZELTRAN.ERR: the run of 1995-06-15 14:02:33 stopped before its swap: USER.BBS is the file it found, "
     "unchanged; the note is removed and this run goes on\n"},
    {"the new file", {"ZELTRAN_KILL=fsync . #2"}, "", 0,
     "zeltran: ZELTRAN.ERR: the run of 1995-06-15 14:02:33 was stopped after its swap: USER.BBS is the complete new "
     "file it made, and USER.BB$ the file it replaced; the note is removed and this run goes on\n"},
    {"neither: the new file written since", {"ZELTRAN_KILL=fsync . #2"}, "printf x >> USER.BBS", 4,
     stoppedByNote + "USER.BBS is neither the file that run found (it is another file) nor the new file it made (6441 "
                     "bytes, not 6440, written since); USER.BB$ is the file it found" + checkTheBoard},
    {"neither: another file", {"ZELTRAN_KILL=fsync . #2"}, "cp USER.BBS x && mv x USER.BBS", 4,
     stoppedByNote + "USER.BBS is neither the file that run found (it is another file) nor the new file it made (it is "
                     "another file); USER.BB$ is the file it found" + checkTheBoard},
    {"a write to the old file during the swap",
     {"ZELTRAN_BEFORE=renameat ZELTRAN.NEW", "ZELTRAN_DO=printf x >> USER.BBS", "ZELTRAN_KILL=fsync . #2"}, "", 4,
     stoppedByNote + "USER.BBS is the new file that run made, but USER.BB$, the file it found, was written to during "
                     "the swap (9201 bytes, not 9200, written since): the new USER.BBS lacks that write, which only "
                     "USER.BB$ holds" + checkTheBoard},
    {"a copy kept, and a write to the old file during the swap",
     {"ZELTRAN_NO_LINK=1", "ZELTRAN_BEFORE=renameat ZELTRAN.NEW", "ZELTRAN_DO=printf x >> USER.BBS",
      "ZELTRAN_KILL=fsync . #2"},
     "", 4,
     stoppedByNote + "USER.BBS is the new file that run made, but USER.BB$ is not the file it found (it is another "
                     "file): a write to that file during the swap would be in neither" + checkTheBoard},
    {"a directory at the note's name", {}, "rm -f ZELTRAN.ERR && mkdir ZELTRAN.ERR", 4,
     "zeltran: ZELTRAN.ERR is a directory, where this program keeps its note of a run that did not finish; nothing "
     "was changed. Move it away and run again\n"},
};

// A run killed in its swap leaves ZELTRAN.ERR with the files it found, kept
// and made. The next run holds USER.BBS and USER.BB$ against them: the file
// found or the new file, the note goes in one line and the run goes on;
// neither, or a USER.BB$ written to during the swap, it stops and says what
// differs and which file holds what. What it cannot read as a note, it
// leaves.
TEST_F(CommitSteps, TheNextRunHoldsTheBoardAgainstTheNote) {
  for (const NoteCase& c : noteCases) {
    SCOPED_TRACE(c.what);
    SetUp();
    fs::remove_all(board / "ZELTRAN.ERR");
    std::vector<std::string> environment = c.environment;
    for (std::string& variable : environment)
      if (variable.ends_with("fsync . #2")) variable.replace(variable.size() - 4, 1, board.path().filename().string());
    if (!environment.empty()) {
      const int pid = test::startProgram(board.path(), {}, withEnvironment(environment), outputs / "out", outputs / "err");
      ASSERT_EQ(test::waitForProgram(pid), -SIGKILL);
      ASSERT_TRUE(fs::is_regular_file(board / "ZELTRAN.ERR"));
    }
    if (*c.then) {
      ASSERT_EQ(std::system(("cd '" + board.path().string() + "' && " + c.then).c_str()), 0);
    }
    const std::string userFile = readFile(board / "USER.BBS"), backup = readFile(board / "USER.BB$");
    const auto next = test::runProgram(board.path(), {});
    EXPECT_EQ(next.status, c.status);
    EXPECT_TRUE(next.err.starts_with(c.err)) << next.err;
    if (c.status == 0) {
      EXPECT_FALSE(fs::exists(board / "ZELTRAN.ERR"));
      EXPECT_EQ(readFile(board / "USER.BBS"), cleanResult());
      EXPECT_EQ(readFile(board / "USER.BB$"), userFile);
      continue;
    }
    EXPECT_EQ(next.err, c.err);
    EXPECT_TRUE(next.out.ends_with(fatalScreenText(FatalCode::cannotCreate)));
    EXPECT_TRUE(fs::exists(board / "ZELTRAN.ERR"));
    EXPECT_EQ(readFile(board / "USER.BBS"), userFile);
    EXPECT_EQ(readFile(board / "USER.BB$"), backup);
    fs::remove_all(board / "ZELTRAN.ERR");
  }
}

// A restore is held to the note as a run is, and says so in the same line.
TEST_F(CommitSteps, ARestoreSettlesTheNoteAsARunDoes) {
  const std::string dir = board.path().filename().string();
  const int pid = test::startProgram(board.path(), {}, withEnvironment({"ZELTRAN_KILL=fsync " + dir + " #2"}),
                                     outputs / "out", outputs / "err");
  ASSERT_EQ(test::waitForProgram(pid), -SIGKILL);
  test::ProgramOptions options;
  options.program = RESTORE_BIN;
  const auto restored = test::runProgram(board.path(), {"--to", "1"}, options);
  EXPECT_EQ(restored.status, 0) << restored.err;
  EXPECT_TRUE(restored.err.starts_with("zeltran-restore: ZELTRAN.ERR: the run of 1995-06-15 14:02:33 was stopped "
                                       "after its swap"))
      << restored.err;
  EXPECT_FALSE(fs::exists(board / "ZELTRAN.ERR"));
  EXPECT_EQ(readFile(board / "USER.BBS"), original);
}

// A note that cannot go after the swap would stop the next run for nothing:
// the run says so with 10 rather than 0.
TEST_F(CommitSteps, ANoteThatCannotGoIsNoSuccess) {
  test::ProgramOptions options = withEnvironment({"ZELTRAN_FAIL=unlinkat ZELTRAN.ERR #2"});
  const auto result = test::runProgram(board.path(), {}, options);
  EXPECT_EQ(result.status, 10);
  EXPECT_NE(messagesIn(result.err).find("ZELTRAN.ERR cannot be removed and would stop the next run; remove it"),
            std::string::npos)
      << result.err;
  EXPECT_EQ(readFile(board / "USER.BBS"), cleanResult());
}

TEST_F(CommitSteps, AWriteToTheOldFileDuringTheSwapIsToldWithWhereItIs) {
  const struct {
    const char* at;
    bool links;
    int status;
    const char* err;
  } cases[] = {
      {"renameat ZELTRAN.BAK", true, 5,
       "zeltran: USER.BBS changed during the run; USER.BBS is untouched. The board must be down while this program "
       "runs\n"},
      {"renameat ZELTRAN.NEW", true, 10,
       "zeltran: USER.BBS was written to while it was being replaced: the new USER.BBS lacks that write, which only "
       "USER.BB$ holds. The board must be down while this program runs\n"},
      {"renameat ZELTRAN.NEW", false, 10,
       "zeltran: USER.BBS was written to while it was being replaced: the new USER.BBS lacks that write, and so "
       "does USER.BB$, copied before it. The board must be down while this program runs\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.at) + (c.links ? "" : ", no hard links"));
    SetUp();
    const auto result = runWith({c.at, c.links, 0, Left::newFile, true, true, true}, "ZELTRAN_TOUCH_AT");
    EXPECT_EQ(result.status, c.status);
    EXPECT_EQ(messagesIn(result.err), c.err);
    EXPECT_FALSE(fs::exists(board / "ZELTRAN.NEW"));
    if (c.status == 5) {
      EXPECT_EQ(readFile(board / "USER.BBS"), original);  // the write included: it is the same bytes
    }
  }
}

TEST(NewFile, AFileThatTookItsNameDuringThePassIsNeverPutInPlace) {
  const test::TempDir board;
  const std::string original = test::boardOf(20);
  writeFile(board / "ZELTRAN.CTL", purgeRule);
  writeFile(board / "USER.BBS", original);
  writeFile(board / "USER.BB$", olderBackup);
  const auto result = test::runProgram(board.path(), {}, withEnvironment({"ZELTRAN_SWAP_NEW=1"}));
  EXPECT_EQ(result.status, 4);
  EXPECT_EQ(messagesIn(result.err),
            "zeltran: ZELTRAN.NEW is no longer this run's file: another process replaced or removed it; nothing was "
            "changed\n");
  EXPECT_EQ(readFile(board / "USER.BBS"), original);
  EXPECT_EQ(readFile(board / "USER.BB$"), olderBackup);
  EXPECT_EQ(readFile(board / "ZELTRAN.NEW"), "foreign");  // not this run's to remove
}

struct LeftoverCase {
  const char* what;
  fs::perms mode;
  bool heldByALiveRun;
  int status;
  const char* err;
};

TEST(NewFile, ALeftoverGoesOnlyWhenNoLiveRunCanBeWritingIt) {
  const LeftoverCase cases[] = {
      {"a dead run's file", fs::perms::owner_read | fs::perms::owner_write, false, 0, ""},
      {"a live run's file, locked", fs::perms::owner_read | fs::perms::owner_write, true, 4,
       "zeltran: another run is working on USER.BBS; nothing was changed\n"},
      {"the file of a run that could not lock it", fs::perms::none, false, 4,
       "zeltran: ZELTRAN.NEW exists: another run is writing this board, or a run was stopped; if no run is alive, "
       "remove that file and run again\n"},
  };
  for (const LeftoverCase& c : cases) {
    SCOPED_TRACE(c.what);
    const test::TempDir board;
    const std::string original = test::boardOf(20);
    writeFile(board / "ZELTRAN.CTL", purgeRule);
    writeFile(board / "USER.BBS", original);
    writeFile(board / "ZELTRAN.NEW", "half a run");
    fs::permissions(board / "ZELTRAN.NEW", c.mode);
    const int held = open((board / "ZELTRAN.NEW").c_str(), O_RDONLY);
    ASSERT_GE(held, 0);
    if (c.heldByALiveRun) {
      ASSERT_EQ(flock(held, LOCK_EX), 0);
    }
    const auto result = test::runProgram(board.path(), {});
    close(held);
    EXPECT_EQ(result.status, c.status);
    EXPECT_EQ(messagesIn(result.err), c.err);
    if (c.status == 0) {
      EXPECT_EQ(readFile(board / "USER.BBS"), cleanResult());
    } else {
      EXPECT_EQ(readFile(board / "USER.BBS"), original);
      EXPECT_EQ(readFile(board / "ZELTRAN.NEW"), "half a run");
    }
  }
}

// KEEPBACKUPS: every run keeps the file it replaced under a dated name too.
class Generations : public ::testing::Test {
 protected:
  // Runs once a day at 14:02:33, from 11 June 1995 on, each on a board of its own size.
  std::vector<std::string> runDays(int days, const std::vector<std::string>& environment = {}) {
    std::vector<std::string> replaced;
    for (int day = 0; day < days; ++day) {
      writeFile(board / "USER.BBS", test::boardOf(20 + day));
      replaced.push_back(readFile(board / "USER.BBS"));
      test::ProgramOptions options = withEnvironment(environment);
      options.at = "1995-06-" + std::to_string(11 + day) + " 14:02:33";
      EXPECT_EQ(test::runProgram(board.path(), {}, options).status, 0);
    }
    return replaced;
  }

  std::vector<std::string> generationNames() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(board.path()))
      if (entry.path().filename().string().starts_with("USER.BBS-")) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }

  test::TempDir board;
};

TEST_F(Generations, KeepTheFilesTheLastRunsReplacedAndNoMore) {
  for (const bool links : {true, false}) {
    SCOPED_TRACE(links ? "hard links" : "no hard links");
    for (const std::string& name : generationNames()) fs::remove(board / name);
    writeFile(board / "ZELTRAN.CTL", "KEEPBACKUPS 3\nDELETE A:5 C:0 D:365\n");
    const auto replaced =
        runDays(5, links ? std::vector<std::string>{} : std::vector<std::string>{"ZELTRAN_NO_LINK=1"});
    // The newest holds what USER.BB$ holds: three more besides.
    EXPECT_EQ(generationNames(),
              (std::vector<std::string>{"USER.BBS-000002-19950612-140233Z", "USER.BBS-000003-19950613-140233Z",
                                        "USER.BBS-000004-19950614-140233Z", "USER.BBS-000005-19950615-140233Z"}));
    for (int run = 2; run <= 5; ++run)
      EXPECT_EQ(readFile(board / generationNames()[static_cast<std::size_t>(run - 2)]), replaced[static_cast<std::size_t>(run - 1)]);
    EXPECT_EQ(readFile(board / "USER.BB$"), replaced[4]);
  }
}

// The order of making, not the clock, decides which generations stay: after
// five runs with KEEPBACKUPS 3, the inputs of runs 2 to 5, whatever the clock
// said, and the totals name a generation that is there and holds the input.
TEST_F(Generations, StayInTheOrderMadeWhateverTheClock) {
  struct Clocks {
    const char* what;
    std::vector<const char*> at;
  };
  const Clocks table[] = {
      {"forward a day at a time",
       {"1995-06-11 03:00:00", "1995-06-12 03:00:00", "1995-06-13 03:00:00", "1995-06-14 03:00:00",
        "1995-06-15 03:00:00"}},
      {"set back a day", {"1995-06-14 03:00:00", "1995-06-15 03:00:00", "1995-06-16 03:00:00", "1995-06-15 03:00:00",
                          "1995-06-16 03:00:00"}},
      {"set back a year", {"1995-12-15 03:00:00", "1995-12-16 03:00:00", "1995-01-01 03:00:00",
                           "1995-01-02 03:00:00", "1995-01-03 03:00:00"}},
      {"a zone five hours behind for two runs", {"1995-06-14 03:00:00", "1995-06-14 22:00:00", "1995-06-14 18:00:00",
                                                 "1995-06-15 19:00:00", "1995-06-16 03:00:00"}},
      {"five runs in one second", {"1995-06-15 03:00:00", "1995-06-15 03:00:00", "1995-06-15 03:00:00",
                                   "1995-06-15 03:00:00", "1995-06-15 03:00:00"}},
  };
  for (const bool links : {true, false}) {
    for (const Clocks& clocks : table) {
      SCOPED_TRACE(std::string(clocks.what) + (links ? "" : ", no hard links"));
      for (const auto& entry : fs::directory_iterator(board.path())) fs::remove(entry.path());
      writeFile(board / "ZELTRAN.CTL", "KEEPBACKUPS 3\nDELETE A:5 C:0 D:365\n");
      std::vector<std::string> replaced;
      for (std::size_t run = 0; run < clocks.at.size(); ++run) {
        writeFile(board / "USER.BBS", test::boardOf(20 + static_cast<int>(run)));
        replaced.push_back(readFile(board / "USER.BBS"));
        test::ProgramOptions options = withEnvironment(links ? std::vector<std::string>{} : std::vector<std::string>{"ZELTRAN_NO_LINK=1"});
        options.at = clocks.at[run];
        const auto result = test::runProgram(board.path(), {"--quiet"}, options);
        ASSERT_EQ(result.status, 0) << result.err;
        const std::size_t named = result.err.rfind(" and USER.BBS-");
        ASSERT_NE(named, std::string::npos) << result.err;
        const std::string generation = result.err.substr(named + 5, result.err.size() - named - 6);
        EXPECT_EQ(readFile(board / generation), replaced.back()) << generation;
      }
      std::vector<std::string> kept;
      for (const std::string& name : generationNames()) kept.push_back(readFile(board / name));
      EXPECT_EQ(kept, (std::vector<std::string>{replaced[1], replaced[2], replaced[3], replaced[4]}));
    }
  }
}

// A copy stopped halfway never bears a generation's name, and the next run
// clears it.
TEST_F(Generations, AHalfMadeCopyIsNoGeneration) {
  writeFile(board / "ZELTRAN.CTL", "KEEPBACKUPS 3\nDELETE A:5 C:0 D:365\n");
  const std::string original = test::boardOf(2000);
  writeFile(board / "USER.BBS", original);
  const test::TempDir outputs;
  const int pid = test::startProgram(board.path(), {},
                                     withEnvironment({"ZELTRAN_NO_LINK=1", "ZELTRAN_KILL=fsync ZELTRAN.GEN"}),
                                     outputs / "out", outputs / "err");
  EXPECT_EQ(test::waitForProgram(pid), -SIGKILL);
  EXPECT_TRUE(fs::exists(board / "ZELTRAN.GEN"));
  EXPECT_TRUE(generationNames().empty());
  EXPECT_EQ(readFile(board / "USER.BBS"), original);
  EXPECT_EQ(test::runProgram(board.path(), {}, withEnvironment({"ZELTRAN_NO_LINK=1"})).status, 0);
  EXPECT_FALSE(fs::exists(board / "ZELTRAN.GEN"));
  ASSERT_EQ(generationNames().size(), 1u);
  EXPECT_EQ(readFile(board / generationNames()[0]), original);
}

// Runs that change nothing leave one generation of the unchanged file, not
// one a night; what is no plain file at a generation's name takes no place
// of a real one.
TEST_F(Generations, NeitherDuplicatesNorStrangersTakeARealOnesPlace) {
  writeFile(board / "ZELTRAN.CTL", "KEEPBACKUPS 2\nDELETE A:5 C:0 D:365\n");
  const auto replaced = runDays(2);  // two distinct generations
  fs::create_directory(board / "USER.BBS-900000-20200101-000000Z");
  fs::create_symlink("/etc/passwd", board / "USER.BBS-900001-20200101-000000Z");
  const std::string marked = readFile(board / "USER.BBS");
  for (int night = 0; night < 4; ++night) EXPECT_EQ(test::runProgram(board.path(), {}).status, 0);
  std::vector<std::string> held;
  for (const std::string& name : generationNames())
    if (fs::is_regular_file(fs::symlink_status(board / name))) held.push_back(readFile(board / name));
  // The unchanged file once, and both earlier ones.
  EXPECT_EQ(std::count(held.begin(), held.end(), marked), 1);
  EXPECT_EQ(std::count(held.begin(), held.end(), replaced[0]), 1);
  EXPECT_EQ(std::count(held.begin(), held.end(), replaced[1]), 1);
}

// A planted name the next number cannot follow, or that stands where the
// next generation goes, stops the run before anything changes, and no file
// that the run did not make is removed.
TEST_F(Generations, ANameInTheWayStopsTheRunAndStays) {
  writeFile(board / "ZELTRAN.CTL", "KEEPBACKUPS 2\nDELETE A:5 C:0 D:365\n");
  const std::string original = test::boardOf(20);
  const struct {
    const char* planted;
    const char* said;
  } cases[] = {
      {"USER.BBS-9999999999999999999-20200101-000000Z", " has the highest number a generation can have"},
      {"USER.BBS-000001-19950615-140233Z", ""},  // the next one after it is free: no stop
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.planted);
    for (const auto& entry : fs::directory_iterator(board.path()))
      if (entry.path().filename() != "ZELTRAN.CTL") fs::remove(entry.path());
    writeFile(board / "USER.BBS", original);
    writeFile(board / c.planted, "planted");
    const auto result = test::runProgram(board.path(), {});
    EXPECT_EQ(readFile(board / c.planted), "planted");
    if (*c.said == '\0') {
      EXPECT_EQ(result.status, 0);
      continue;
    }
    EXPECT_EQ(result.status, 4);
    EXPECT_NE(result.err.find(c.said), std::string::npos) << result.err;
    EXPECT_EQ(readFile(board / "USER.BBS"), original);
  }
}

TEST_F(Generations, NoneWithoutTheKeyword) {
  writeFile(board / "ZELTRAN.CTL", "DELETE A:5 C:0 D:365\n");
  runDays(2);
  EXPECT_TRUE(generationNames().empty());
}

// Taking the keyword out must not take the undo history with it.
TEST_F(Generations, AreLeftAloneWhenTheKeywordGoes) {
  writeFile(board / "ZELTRAN.CTL", "KEEPBACKUPS 2\nDELETE A:5 C:0 D:365\n");
  runDays(3);
  const auto kept = generationNames();
  ASSERT_EQ(kept.size(), 3u);
  writeFile(board / "ZELTRAN.CTL", "DELETE A:5 C:0 D:365\n");
  writeFile(board / "USER.BBS", test::boardOf(30));
  test::ProgramOptions options;
  options.at = "1995-06-20 14:02:33";
  EXPECT_EQ(test::runProgram(board.path(), {}, options).status, 0);
  EXPECT_EQ(generationNames(), kept);
}

// A tenth run in one second is newer than a second one, though "-10" < "-2".
TEST_F(Generations, ComeNewestFirst) {
  for (const char* name : {"USER.BBS-19950613-140233", "USER.BBS-19950614-140233", "USER.BBS-19950614-140233-2",
                           "USER.BBS-19950614-140233-10", "USER.BBS-19950614-140232", "USER.BBS-note"})
    writeFile(board / name, "x");
  BoardDirectory directory;
  ASSERT_TRUE(directory.open(board.path().string() + "/"));
  EXPECT_EQ(
      generationsIn(directory, {board.path().string() + "/", ""}),
      (std::vector<std::string>{"USER.BBS-19950614-140233-10", "USER.BBS-19950614-140233-2", "USER.BBS-19950614-140233",
                                "USER.BBS-19950614-140232", "USER.BBS-19950613-140233"}));
}

TEST_F(Generations, OneThatCannotBeMadeStopsTheRunBeforeTheSwap) {
  writeFile(board / "ZELTRAN.CTL", "KEEPBACKUPS 3\nDELETE A:5 C:0 D:365\n");
  const std::string original = test::boardOf(20);
  writeFile(board / "USER.BBS", original);
  writeFile(board / "USER.BB$", olderBackup);
  const auto result = test::runProgram(
      board.path(), {}, withEnvironment({"ZELTRAN_NO_LINK=1", "ZELTRAN_FAIL=fsync ZELTRAN.GEN"}));
  EXPECT_EQ(result.status, 4);
  EXPECT_EQ(messagesIn(result.err), "zeltran: cannot copy USER.BBS to USER.BBS-000001-19950615-140233Z: Input/output error\n");
  EXPECT_EQ(readFile(board / "USER.BBS"), original);
  EXPECT_EQ(readFile(board / "USER.BB$"), olderBackup);
  EXPECT_TRUE(generationNames().empty());
  EXPECT_FALSE(fs::exists(board / "ZELTRAN.BAK"));
  EXPECT_FALSE(fs::exists(board / "ZELTRAN.GEN"));
  EXPECT_FALSE(fs::exists(board / "ZELTRAN.NEW"));
}

// On a terminal the console has a thread of its own: a termination signal
// sent to the process during the swap must still wait for the swap, not
// reach that thread and stop the run between its two renames.
// A hangup or termination during the swap, with standard error on a
// terminal and a log: the swap, the console and the log are finished, the
// run says so in one line and ends as the signal ends a program, with no note.
TEST(ReplacingTheUserFile, ASignalDuringTheSwapWaitsForTheWholeReport) {
  const struct {
    const char* name;
    int number;
    const char* said;
  } signals[] = {{"TERM", SIGTERM, "a termination"}, {"HUP", SIGHUP, "a hangup"}};
  for (const auto& signal : signals) {
    SCOPED_TRACE(signal.name);
    const int terminal = posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(terminal, 0);
    ASSERT_EQ(grantpt(terminal), 0);
    ASSERT_EQ(unlockpt(terminal), 0);
    const test::TempDir board, outputs;
    const std::string original = test::boardOf(20);
    writeFile(board / "ZELTRAN.CTL", std::string(purgeRule) + "LOGFILE zel.log\n");
    writeFile(board / "USER.BBS", original);
    test::ProgramOptions options;
    options.errTo = ptsname(terminal);
    options.environment = {"ZELTRAN_BEFORE=renameat ZELTRAN.NEW",
                           std::string("ZELTRAN_DO=kill -") + signal.name + " $PPID"};
    const int pid = test::startProgram(board.path(), {}, options, outputs / "out", outputs / "err");
    EXPECT_EQ(test::waitForProgram(pid), -signal.number);
    char said[4096] = {};
    const ssize_t got = read(terminal, said, sizeof said - 1);
    close(terminal);
    EXPECT_NE(std::string(said, static_cast<std::size_t>(std::max<ssize_t>(got, 0)))
                  .find(std::string("zeltran: ") + signal.said + " came during the swap; the run finished first"),
              std::string::npos);
    EXPECT_EQ(readFile(board / "USER.BBS"), cleanResult());
    EXPECT_EQ(readFile(board / "USER.BB$"), original);
    EXPECT_FALSE(fs::exists(board / "ZELTRAN.NEW"));
    EXPECT_FALSE(fs::exists(board / "ZELTRAN.ERR"));
    EXPECT_TRUE(readFile(outputs / "out").ends_with(test::closingText()));
    const std::string log = readFile(board / "zel.log");
    EXPECT_TRUE(log.ends_with(completionLine() + "\n")) << log;
    EXPECT_EQ(log.find("Stopped with exit status"), std::string::npos) << log;
    // The next night runs.
    EXPECT_EQ(test::runProgram(board.path(), {}).status, 0);
  }
}

}  // namespace
}  // namespace zeltran
