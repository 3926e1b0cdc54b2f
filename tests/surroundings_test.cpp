// Bad surroundings through the real program: closed standard streams, a log
// that names a file of the board, a huge control file, names holding control
// bytes and an owner that cannot be kept.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <iostream>

#include "base/fatal.h"
#include "driver/preview.h"
#include "support.h"
#include "userfile/user_record.h"

namespace zeltran {
namespace {

namespace fs = std::filesystem;
using test::readFile;
using test::user;
using test::writeFile;

const char* const loggedRun = "LOGFILE zel.log\nLOGCRITERIA\nDELETE A:5 C:0 D:365\n";

struct StreamCase {
  const char* what;
  bool closeOut;
  bool closeErr;
  bool log;
};

const StreamCase streamCases[] = {
    {">&-", true, false, false},
    {"2>&-", false, true, false},
    {">&- 2>&-", true, true, false},
    {">&- with a log", true, false, true},
    {"2>&- with a log", false, true, true},
    {">&- 2>&- with a log", true, true, true},
};

TEST(ClosedStreams, LeaveTheUserFileAndTheLogAsOpenStreamsWould) {
  for (const StreamCase& c : streamCases) {
    SCOPED_TRACE(c.what);
    const std::string control = c.log ? loggedRun : "DELETE A:5 C:0 D:365\n";
    const test::TempDir open, closed;
    for (const test::TempDir* board : {&open, &closed}) {
      writeFile(*board / "ZELTRAN.CTL", control);
      writeFile(*board / "USER.BBS", test::boardOf(300));
    }
    ASSERT_EQ(test::runProgram(open.path(), {}).status, 0);
    test::ProgramOptions options;
    options.closeOut = c.closeOut;
    options.closeErr = c.closeErr;
    EXPECT_EQ(test::runProgram(closed.path(), {}, options).status, 0);
    EXPECT_EQ(readFile(closed / "USER.BBS"), readFile(open / "USER.BBS"));
    EXPECT_EQ(readFile(closed / "USER.BB$"), readFile(open / "USER.BB$"));
    if (c.log) {
      EXPECT_EQ(readFile(closed / "zel.log"), readFile(open / "zel.log"));
    }
  }
}

struct LogCase {
  const char* logFile;
  bool backupExists;
};

TEST(LogThatIsABoardFile, IsFatal7BeforeTheUserFileIsTouched) {
  const LogCase cases[] = {{"USER.BBS", false},      {"USER.BB$", false},    {"USER.BB$", true},
                           {"./USER.BB$", false},    {"ZELTRAN.NEW", false}, {"../BOARD/USER.BBS", false},
                           {"sub/../USER.BB$", true}};
  for (const LogCase& c : cases) {
    SCOPED_TRACE(c.logFile);
    const test::TempDir scratch;
    const fs::path board = scratch.path() / "BOARD";
    fs::create_directories(board / "sub");
    const std::string users = test::boardOf(30);
    writeFile(board / "ZELTRAN.CTL", std::string("LOGFILE ") + c.logFile + "\nDELETE A:5 C:0 D:365\n");
    writeFile(board / "USER.BBS", users);
    if (c.backupExists) writeFile(board / "USER.BB$", "an older backup");
    const auto result = test::runProgram(board, {});
    EXPECT_EQ(result.status, 7);
    EXPECT_EQ(result.out, test::bannerAndFatalScreen(FatalCode::cannotLog));
    EXPECT_EQ(result.err, std::string("zeltran: the log ") + c.logFile + " is a file of the board\n");
    EXPECT_EQ(readFile(board / "USER.BBS"), users);
    EXPECT_EQ(fs::exists(board / "USER.BB$"), c.backupExists);
    EXPECT_FALSE(fs::exists(board / "ZELTRAN.NEW"));
  }
}

TEST(HugeControlFile, ReadsInFlatMemory) {
  const test::TempDir small, huge;
  const std::string rule = "DELETE A:5 C:0 D:365\n";
  writeFile(small / "ZELTRAN.CTL", rule);
  std::string comments;
  while (comments.size() < 1'000'000) comments += "; a comment that says nothing about any rule at all\n";
  {
    std::FILE* file = std::fopen((huge / "ZELTRAN.CTL").c_str(), "wb");
    ASSERT_NE(file, nullptr);
    for (int i = 0; i < 100; ++i) std::fwrite(comments.data(), 1, comments.size(), file);  // 100 MB
    std::fputs(rule.c_str(), file);
    std::fclose(file);
  }
  for (const test::TempDir* board : {&small, &huge}) writeFile(*board / "USER.BBS", test::boardOf(30));
  const auto base = test::runProgram(small.path(), {});
  const auto big = test::runProgram(huge.path(), {});
  EXPECT_EQ(big.status, 0);
  EXPECT_EQ(readFile(huge / "USER.BBS"), readFile(small / "USER.BBS"));
  std::cout << "[          ] peak memory: " << base.peakKiB << " KiB with a small control file, " << big.peakKiB
            << " KiB with 100 MB\n";
  EXPECT_LT(big.peakKiB, base.peakKiB + 256);
}

TEST(ControlBytesInNames, AreShownAsQuestionMarksAndWrittenUnchanged) {
  const test::TempDir board;
  writeFile(board / "ZELTRAN.CTL", "LOGFILE zel.log\nDELETE A:5 C:0 D:365\n");
  const std::string hostile = "EVIL\x1b]0;owned\x07\rX\nFORGED\x7f\xe9T\xc9";
  const std::string users = userFileBytes({user("SYSOP", 100, 1, 1), user(hostile, 5, 1, 400)});
  writeFile(board / "USER.BBS", users);
  const auto result = test::runProgram(board.path(), {});
  ASSERT_EQ(result.status, 0);
  const std::string shown = "EVIL?]0;owned??X?FORGED?\xe9T\xc9";
  EXPECT_NE(result.out.find("Marking: " + shown + "A=5"), std::string::npos);
  EXPECT_NE(result.err.find("Processing: " + shown + std::string(36 - shown.size(), ' ') + "\r"), std::string::npos);
  const std::string log = readFile(board / "zel.log");
  EXPECT_NE(log.find("\nMarking: " + shown + "A=5"), std::string::npos);
  for (const std::string& text : {result.out, result.err, log}) {
    EXPECT_EQ(text.find('\x1b'), std::string::npos);
    EXPECT_EQ(text.find('\x07'), std::string::npos);
    EXPECT_EQ(text.find("\nFORGED"), std::string::npos);
  }
  std::string marked = users;
  marked[userRecordSize + userField::status] = 1;
  EXPECT_EQ(readFile(board / "USER.BBS"), marked);  // the name's bytes pass through

  writeFile(board / "ZELTRAN.CTL", "USERPATH " + board.path().string() + "\nDELETE A:5 C:0 D:365\n");
  const auto table = test::runInProcess({board / "ZELTRAN.CTL"}, test::june15th1995, runPreview);
  EXPECT_NE(table.out.find("    2 " + shown), std::string::npos);
  const auto csv = test::runInProcess({"--csv", board / "ZELTRAN.CTL"}, test::june15th1995, runPreview);
  EXPECT_NE(csv.out.find("2,\"" + hostile + "\""), std::string::npos);
}

TEST(Ownership, AnOwnerThatCannotBeKeptIsToldAndTheRunGoesOn) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to run the program as another account";
  const test::TempDir board;
  fs::permissions(board.path(), fs::perms::all);  // the unprivileged run must write here
  writeFile(board / "ZELTRAN.CTL", "DELETE A:5 C:0 D:365\n");
  const std::string users = test::boardOf(30);
  writeFile(board / "USER.BBS", users);
  fs::permissions(board / "USER.BBS",
                  fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read);
  test::ProgramOptions options;
  options.runAs = 65534;
  const auto result = test::runProgram(board.path(), {}, options);
  EXPECT_EQ(result.status, 0);
  struct stat made {};
  ASSERT_EQ(stat((board / "USER.BBS").c_str(), &made), 0);
  EXPECT_EQ(made.st_uid, 65534u);
  EXPECT_NE(result.err.find("zeltran: cannot keep the owner of USER.BBS: the new file belongs to "), std::string::npos)
      << result.err;
  EXPECT_NE(result.err.find(", not to root:root\n"), std::string::npos) << result.err;
  EXPECT_EQ(readFile(board / "USER.BB$"), users);
}

}  // namespace
}  // namespace zeltran
