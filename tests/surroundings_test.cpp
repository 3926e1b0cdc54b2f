// Bad surroundings through the real program: closed standard streams, a log
// that names a file of the board, a huge control file, names holding control
// bytes and an owner that cannot be kept.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <iostream>
#include <tuple>

#include "base/fatal.h"
#include "base/platform.h"
#include "driver/check.h"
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

// The three ways to close the output streams, first without and then with a log, since the log is
// one more file that could land on a freed descriptor.
const StreamCase streamCases[] = {
    {">&-", true, false, false},
    {"2>&-", false, true, false},
    {">&- 2>&-", true, true, false},
    {">&- with a log", true, false, true},
    {"2>&- with a log", false, true, true},
    {">&- 2>&- with a log", true, true, true},
};

// A new file takes the lowest free descriptor. If a run left 1 or 2 closed, the next file it
// opened could get that number and console text would go into it. Two boards with the same bytes
// are therefore run, one with open streams and one with closed, and their files must match byte
// for byte.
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

// A limit of 2 allows descriptors 0 and 1 alone. The run must then end with status 6 and leave the
// board as it was laid out: the same users, no backup and no new file.
TEST(ClosedStreams, ThatCannotBeFilledEndTheRunBeforeAnyFileIsOpened) {
#ifdef ZELTRAN_ADDRESS_SANITIZER
  GTEST_SKIP() << "the sanitizer's runtime cannot start with two descriptors";
#endif
  const test::TempDir board;
  const std::string users = test::boardOf(30);
  writeFile(board / "ZELTRAN.CTL", "DELETE A:5 C:0 D:365\n");
  writeFile(board / "USER.BBS", users);
  test::ProgramOptions options;
  options.closeOut = options.closeErr = true;
  options.openFileLimit = 2;  // standard output can be filled, standard error cannot
  EXPECT_EQ(test::runProgram(board.path(), {}, options).status, 6);
  EXPECT_EQ(readFile(board / "USER.BBS"), users);
  EXPECT_FALSE(fs::exists(board / "USER.BB$"));
  EXPECT_FALSE(fs::exists(board / "ZELTRAN.NEW"));
}

struct LogCase {
  const char* logFile;
  // Whether USER.BB$ stands there before the run. It must neither appear when false nor vanish
  // when true.
  bool backupExists;
};

TEST(LogThatIsABoardFile, IsFatal7BeforeTheUserFileIsTouched) {
  // Several names reach the same file by another spelling, such as `./` or `sub/../`, so comparing
  // the text of the names would not be enough. The two names with a date are refused although no
  // such file exists on the board.
  const LogCase cases[] = {{"USER.BBS", false},      {"USER.BB$", false},    {"USER.BB$", true},
                           {"./USER.BB$", false},    {"ZELTRAN.NEW", false}, {"../BOARD/USER.BBS", false},
                           {"sub/../USER.BB$", true}, {"USER.BBS-000003-19950614-140233Z", false},
                           {"USER.BBS-19950614-140233", false}};
  for (const LogCase& c : cases) {
    SCOPED_TRACE(c.logFile);
    const test::TempDir scratch;
    const fs::path board = scratch.path() / "BOARD";
    // Both directories are needed to resolve the names: `../BOARD/USER.BBS` relies on the board
    // being called BOARD, and `sub/../USER.BB$` on `sub` being there.
    fs::create_directories(board / "sub");
    const std::string users = test::boardOf(30);
    writeFile(board / "ZELTRAN.CTL", std::string("LOGFILE ") + c.logFile + "\nDELETE A:5 C:0 D:365\n");
    writeFile(board / "USER.BBS", users);
    if (c.backupExists) writeFile(board / "USER.BB$", "an older backup");
    const auto result = test::runProgram(board, {});
    EXPECT_EQ(result.status, 7);
    // The whole output is compared, so a single line about a user before the fatal screen would
    // fail the test.
    EXPECT_EQ(result.out, test::bannerAndFatalScreen(FatalCode::cannotLog));
    EXPECT_EQ(result.err, std::string("zeltran: the log ") + c.logFile + " is a file of the board\n");
    EXPECT_EQ(readFile(board / "USER.BBS"), users);
    EXPECT_EQ(fs::exists(board / "USER.BB$"), c.backupExists);
    EXPECT_FALSE(fs::exists(board / "ZELTRAN.NEW"));
  }
}

// What may stand at the log's name, and in whose directory: a root run from
// cron writes only where the board's account could write itself.
struct PlantedLog {
  const char* what;
  bool rootOnly;  // needs root to give files to another account
  // Called once the control file and USER.BBS are written and before the program starts.
  // `elsewhere` is a second directory, outside the board, for the targets of links.
  void (*prepare)(const test::TempDir& board, const test::TempDir& elsewhere);
  int status;
  const char* err;  // a part of standard error
  // Called after the run whatever its status; null when the status, the message and the common
  // checks are enough.
  void (*check)(const test::TempDir& board, const test::TempDir& elsewhere);
};

// The expected message for root's log calls this account nobody, so the number and that text
// belong together.
constexpr uid_t boardAccount = 65534;

void symlinkToAFileElsewhere(const test::TempDir& board, const test::TempDir& elsewhere) {
  writeFile(elsewhere / "victim", "precious");
  fs::create_symlink(elsewhere / "victim", board / "zel.log");
}

void victimUntouched(const test::TempDir&, const test::TempDir& elsewhere) {
  EXPECT_EQ(readFile(elsewhere / "victim"), "precious");
}

void pipeAtTheLog(const test::TempDir& board, const test::TempDir&) {
  // Opening a pipe for writing normally waits for a reader, and none ever comes here, so a program
  // that simply opened its log would hang instead of ending with 7.
  ASSERT_EQ(mkfifo((board / "zel.log").c_str(), 0644), 0);
}

void danglingLinkToTheBackup(const test::TempDir& board, const test::TempDir&) {
  // The relative target is resolved from the link's own directory, so it names the board's backup,
  // which does not exist yet. Creating a log through the link would make a file under the backup's
  // name, which noBackupMade looks for.
  fs::create_symlink("USER.BB$", board / "zel.log");
}

void noBackupMade(const test::TempDir& board, const test::TempDir&) { EXPECT_FALSE(fs::exists(board / "USER.BB$")); }

// Lays only the older backup. The rename in mid-run comes from the environment the test sets, and
// the test recognizes this case by comparing `prepare` with this function, so another function in
// that row would lose the rename.
void logBecomesTheBackupDuringThePass(const test::TempDir& board, const test::TempDir&) {
  writeFile(board / "USER.BB$", "an older backup");
}

// Gives away the directory alone; the control file and USER.BBS, already written, stay root's.
void boardOfAnotherAccount(const test::TempDir& board, const test::TempDir&) {
  ASSERT_EQ(chown(board.path().c_str(), boardAccount, boardAccount), 0);
}

void logBelongsToTheBoardAccount(const test::TempDir& board, const test::TempDir&) {
  struct stat log {};
  ASSERT_EQ(stat((board / "zel.log").c_str(), &log), 0);
  // Run by root, a plain create would leave a log owned by root. The account's ownership shows
  // whose rights made the file, and the line for USER 3, whose last call is 400 days back against
  // a limit of 365, shows that the log was really written.
  EXPECT_EQ(log.st_uid, boardAccount);
  EXPECT_NE(readFile(board / "zel.log").find("Marking: USER 3"), std::string::npos);
}

// Root itself could append to this file. The expected "Permission denied" therefore shows that the
// open is made with the rights of the directory's owner, who may not write a file that root made
// with the usual permissions.
void rootsLogInTheBoardAccountsDirectory(const test::TempDir& board, const test::TempDir& elsewhere) {
  boardOfAnotherAccount(board, elsewhere);
  writeFile(board / "zel.log", "written by root\n");
}

// The account owns the victim and could write it, so ownership and permissions give no reason to
// refuse. Only the link count of 2 tells that the log's name also leads to a file elsewhere. Both
// directories lie under the same temporary directory, as a hard link cannot cross file systems.
void hardLinkToAFileOfTheBoardAccount(const test::TempDir& board, const test::TempDir& elsewhere) {
  boardOfAnotherAccount(board, elsewhere);
  writeFile(elsewhere / "victim", "precious");
  ASSERT_EQ(chown((elsewhere / "victim").c_str(), boardAccount, boardAccount), 0);
  fs::create_hard_link(elsewhere / "victim", board / "zel.log");
}

void directoryEveryoneWrites(const test::TempDir& board, const test::TempDir&) {
  fs::permissions(board.path(), fs::perms::all);
}

// One row expects success, the board account's own directory; it shows that a root run still gets
// its log where the directory has a single owner. The other rows end with status 7.
const PlantedLog plantedLogs[] = {
    {"a symbolic link to a file elsewhere", false, symlinkToAFileElsewhere, 7,
     "zeltran: cannot open the log zel.log: it is a symbolic link\n", victimUntouched},
    {"a pipe", false, pipeAtTheLog, 7, "zeltran: cannot open the log zel.log: it is not a regular file\n", nullptr},
    {"a dangling link to USER.BB$", false, danglingLinkToTheBackup, 7,
     "zeltran: cannot open the log zel.log: it is a symbolic link\n", noBackupMade},
    {"the log renamed to USER.BB$ during the pass", false, logBecomesTheBackupDuringThePass, 7,
     "zeltran: the log zel.log is now a file of the board; nothing was changed\n", nullptr},
    {"the board account's directory: the log is opened with its rights", true, boardOfAnotherAccount, 0, "",
     logBelongsToTheBoardAccount},
    {"root's log in the board account's directory", true, rootsLogInTheBoardAccountsDirectory, 7,
     " belongs to nobody): Permission denied\n", nullptr},
    {"a hard link to a file of the board account", true, hardLinkToAFileOfTheBoardAccount, 7,
     "zeltran: the log zel.log is not opened: it has 2 names (hard links), and the directory ", victimUntouched},
    {"a directory every account can write", true, directoryEveryoneWrites, 7,
     " can be written by every account, so a root run cannot tell who decides where it writes. Keep the log and the "
     "control file where only root or the board's account can write, or run as the board's account\n",
     nullptr},
};

TEST(PlantedLog, IsNeverFollowedAndARootRunWritesOnlyWhereTheBoardAccountCould) {
  for (const PlantedLog& c : plantedLogs) {
    SCOPED_TRACE(c.what);
    // Skips the single row, not the test, so the link, pipe and rename rows still run without
    // root.
    if (c.rootOnly && geteuid() != 0) continue;
    const test::TempDir board, elsewhere;
    const std::string users = test::boardOf(30);
    writeFile(board / "ZELTRAN.CTL", "LOGFILE zel.log\nDELETE A:5 C:0 D:365\n");
    writeFile(board / "USER.BBS", users);
    // Must follow the two writes above, so that the directory changes hands or permissions with
    // root's files already in it.
    c.prepare(board, elsewhere);
    test::ProgramOptions options;
    if (c.prepare == logBecomesTheBackupDuringThePass) options.environment = {"ZELTRAN_RENAME=zel.log USER.BB$"};
    const auto result = test::runProgram(board.path(), {}, options);
    EXPECT_EQ(result.status, c.status);
    EXPECT_NE(result.err.find(c.err), std::string::npos) << result.err;
    if (c.status != 0) {
      // Only the end is compared: in the rename case the pass has already begun, so more than the
      // banner can come before the fatal screen.
      EXPECT_TRUE(result.out.ends_with(fatalScreenText(FatalCode::cannotLog)));
      EXPECT_EQ(readFile(board / "USER.BBS"), users);
      EXPECT_FALSE(fs::exists(board / "ZELTRAN.NEW"));
    }
    if (c.check) c.check(board, elsewhere);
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
    // Written block by block, so the test itself holds about 1 MB and not 100. The only rule comes
    // last, so an equal user file below shows that the run read to the end.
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
  // Holding even one hundredth of the 100 MB would add some 977 KiB and break this limit.
  EXPECT_LT(big.peakKiB, base.peakKiB + 256);
}

// The check reads every byte of a control file twice, and its memory stays
// the same however much follows the end of a run's text or however long a
// line is: a small file against some 4 MB.
TEST(HugeControlFile, TheCheckReadsItInFlatMemory) {
#ifdef ZELTRAN_ADDRESS_SANITIZER
  GTEST_SKIP() << "the sanitizer's runtime holds freed memory back in a quarantine";
#endif
  const std::string rule = "DELETE A:5 C:0 D:365\n";
  // At 6 bytes a line this makes 666,667 lines, 4,000,002 bytes.
  std::string switches;
  while (switches.size() < 4'000'000) switches += "PURGE\n";
  std::string lineEndsAlone = switches;
  // The same bytes with no line feed left among them: split at line feeds this is one line of 4
  // MB, split at carriage returns 666,667 short ones.
  std::replace(lineEndsAlone.begin(), lineEndsAlone.end(), '\n', '\r');
  // Lines of many carriage returns each, which a person reads as many lines.
  std::string returnsWithin;
  while (returnsWithin.size() < 4'000'000) returnsWithin += "PURGE" + std::string(4000, '\r') + "\n";
  // A start in UTF-16, where a person finds no line end in what follows.
  std::string utf16Start = "\xFF\xFE";
  // Each character becomes two bytes, low byte first, so P is 50 00. The braces matter: with
  // parentheses the string would be a run of zero bytes as long as the character's code.
  for (const char c : std::string("PURGE\r\n")) utf16Start += std::string{c, '\0'};
  std::string plainLines;
  while (plainLines.size() < 4'000'000) plainLines += "KEEPNOCALLS\n" + rule;
  // Lines that each warn of thousands of pieces, or quote a path of 60 KB.
  std::string manyPieces, longPaths;
  // Each line holds 8,000 pieces of 8 bytes and a line feed, 64,001 bytes, which stays under the
  // 64 KiB a person reads of a line. It takes 63 such lines to pass 4,000,000 bytes.
  while (manyPieces.size() < 4'000'000) {
    std::string line;
    while (line.size() < 64'000) line += "- PURGE\r";
    manyPieces += line + "\n";
  }
  while (longPaths.size() < 4'000'000) {
    std::string path;
    while (path.size() < 60'000) path += "a b";
    longPaths += "LOGFILE \"" + path + "\"\n";
  }
  const struct {
    const char* what;
    // Both texts have the same shape and must give the same status, so a difference in peak memory
    // comes from length alone.
    std::string small, huge;
    int status;
  } cases[] = {
      {"lines after a Ctrl-Z", rule + "\x1a\nPURGE\n", rule + "\x1a\n" + switches, checkWarningsStatus},
      {"one long comment", rule + "; x\n", rule + ";" + std::string(4'000'000, 'x') + "\n", 0},
      // A person reads the first 64 KiB of a line, the small file too.
      {"lines ended by carriage returns alone", rule + lineEndsAlone.substr(0, 100'000) + "\n",
       rule + lineEndsAlone + "\n", checkWarningsStatus},
      {"lines of carriage returns", rule + returnsWithin.substr(0, 100'000), rule + returnsWithin, 0},
      // A run's lines wait for a person's of the same number a few hundred lines at most.
      {"plain lines after a start in UTF-16", utf16Start + plainLines.substr(0, 100'000), utf16Start + plainLines,
       checkWarningsStatus},
      {"lines of thousands of pieces to warn of", rule + manyPieces.substr(0, manyPieces.find('\n') + 1),
       rule + manyPieces, checkWarningsStatus},
      {"paths of 60 KB to warn of", rule + longPaths.substr(0, longPaths.find('\n') + 1), rule + longPaths,
       checkWarningsStatus},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    long peak[2] = {0, 0};
    for (const std::string* text : {&c.small, &c.huge}) {
      const test::TempDir board;
      writeFile(board / "ZELTRAN.CTL", *text);
      writeFile(board / "USER.BBS", test::boardOf(30));
      test::ProgramOptions options;
      options.program = PREVIEW_BIN;
      const auto result = test::runProgram(board.path(), {"--check"}, options);
      EXPECT_EQ(result.status, c.status);
      // The loop runs over addresses, so comparing the pointer tells which text was used: 0 for
      // the small one, 1 for the huge one.
      peak[text == &c.small ? 0 : 1] = result.peakKiB;
    }
    std::cout << "[          ] peak memory: " << peak[0] << " KiB with a small file, " << peak[1] << " KiB with 4 MB\n";
    EXPECT_LT(peak[1], peak[0] + 2048);  // the thousand warnings kept in full take about 1 MB
  }
}

// Memory stays the same at any size of board: the log, the console and the
// preview pass their text on in pieces, whatever a run marks. The small board
// already fills every buffer the programs have.
TEST(FlatMemory, ALargeBoardTakesNoMoreThanASmallOne) {
#ifdef ZELTRAN_ADDRESS_SANITIZER
  GTEST_SKIP() << "the sanitizer's runtime holds freed memory back in a quarantine";
#endif
  const struct {
    const char* what;
    const char* program;
    std::vector<std::string> arguments;
    bool merged;
  } cases[] = {
      {"a run with its log", ZELTRAN_BIN, {}, false},
      {"a run with both streams to one file", ZELTRAN_BIN, {}, true},
      {"a preview", PREVIEW_BIN, {}, false},
      {"a check", PREVIEW_BIN, {"--check"}, false},
  };
  // Every user but the sysop is marked: a line for each on the console and in the log.
  const std::string control = "LOGFILE zel.log\nLOGMAX\nLOGCRITERIA\nDELETE A:5 C:0 D:365\n";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    long peak[2] = {0, 0};
    // Each size gets a fresh board, so neither the log nor the marks of the smaller run reach the
    // larger one.
    for (const int size : {10'000, 100'000}) {
      const test::TempDir board;
      writeFile(board / "ZELTRAN.CTL", control);
      writeFile(board / "USER.BBS", test::boardOf(size, 1));
      test::ProgramOptions options;
      options.program = c.program;
      options.merged = c.merged;
      const auto result = test::runProgram(board.path(), c.arguments, options);
      EXPECT_EQ(result.status, 0);
      peak[size == 10'000 ? 0 : 1] = result.peakKiB;
    }
    std::cout << "[          ] peak memory: " << peak[0] << " KiB at 10,000 users, " << peak[1] << " KiB at 100,000\n";
    // The larger board has 90,000 more users, so keeping just 12 bytes for each of them would take
    // 1,080,000 bytes and exceed this 1 MiB.
    EXPECT_LT(peak[1], peak[0] + 1024);
  }
}

TEST(ControlBytesInNames, AreShownAsQuestionMarksAndWrittenUnchanged) {
  const test::TempDir board;
  writeFile(board / "ZELTRAN.CTL", "LOGFILE zel.log\nDELETE A:5 C:0 D:365\n");
  // Five bytes here are control bytes: escape, bell, carriage return, line feed and delete. The
  // two above 0x7f are letters in the board's character set and must be shown as they are.
  const std::string hostile = "EVIL\x1b]0;owned\x07\rX\nFORGED\x7f\xe9T\xc9";
  const std::string users = userFileBytes({user("SYSOP", 100, 1, 1), user(hostile, 5, 1, 400)});
  writeFile(board / "USER.BBS", users);
  const auto result = test::runProgram(board.path(), {});
  ASSERT_EQ(result.status, 0);
  const std::string shown = "EVIL?]0;owned??X?FORGED?\xe9T\xc9";
  EXPECT_NE(result.out.find("Marking: " + shown + "A=5"), std::string::npos);
  // The name is 27 bytes long, as each control byte becomes exactly one question mark, so 9 spaces
  // fill the field of 36.
  EXPECT_NE(result.err.find("Processing: " + shown + std::string(36 - shown.size(), ' ') + "\r"), std::string::npos);
  const std::string log = readFile(board / "zel.log");
  EXPECT_NE(log.find("\nMarking: " + shown + "A=5"), std::string::npos);
  for (const std::string& text : {result.out, result.err, log}) {
    EXPECT_EQ(text.find('\x1b'), std::string::npos);
    EXPECT_EQ(text.find('\x07'), std::string::npos);
    // A line feed passed on as it is would put FORGED at the start of a line of its own, where it
    // could pass for a line of the program's.
    EXPECT_EQ(text.find("\nFORGED"), std::string::npos);
  }
  std::string marked = users;
  // Record 1, the second user, gets status 1 in its low byte; the sysop, who called a day ago,
  // keeps his record.
  marked[userRecordSize + userField::status] = 1;
  EXPECT_EQ(readFile(board / "USER.BBS"), marked);  // the name's bytes pass through

  // A run in this process does not start in the board's directory, so the control file now has to
  // name it.
  writeFile(board / "ZELTRAN.CTL", "USERPATH " + board.path().string() + "\nDELETE A:5 C:0 D:365\n");
  const auto table = test::runInProcess({board / "ZELTRAN.CTL"}, test::june15th1995, runPreview);
  EXPECT_NE(table.out.find("    2 " + shown), std::string::npos);
  const auto csv = test::runInProcess({"--csv", board / "ZELTRAN.CTL"}, test::june15th1995, runPreview);
  // Unlike the table, the CSV carries the name's own bytes. The quotes keep its line feed inside
  // the field.
  EXPECT_NE(csv.out.find("2,\"" + hostile + "\""), std::string::npos);
}

// An access control list as the kernel keeps it: version 2, then entries of
// tag, permissions and id, sorted by tag.
std::string accessList(std::initializer_list<std::tuple<std::uint16_t, std::uint16_t, std::uint32_t>> entries) {
  std::string bytes;
  const auto put = [&](std::uint32_t value, int size) {
    for (int i = 0; i < size; ++i) bytes.push_back(static_cast<char>((value >> (8 * i)) & 0xff));
  };
  put(2, 4);
  // Entries are written in the order given, so the caller has to pass them sorted. Each takes 8
  // bytes after the 4 of the version: five entries make 44.
  for (const auto& [tag, permissions, id] : entries) {
    put(tag, 2);
    put(permissions, 2);
    put(id, 4);
  }
  return bytes;
}

std::string attribute(const fs::path& file, const char* name) {
  std::string value(1024, '\0');
  const ssize_t size = getxattr(file.c_str(), name, value.data(), value.size());
  // Any failure gives "(none)", be it a missing attribute or a value over 1024 bytes.
  return size < 0 ? "(none)" : value.substr(0, static_cast<std::size_t>(size));
}

class Access : public ::testing::Test {
 protected:
  void SetUp() override {
    // A skip in SetUp also keeps the test's body from running.
    if (geteuid() != 0) GTEST_SKIP() << "needs root to give files to another account";
    writeFile(board / "ZELTRAN.CTL", "DELETE A:5 C:0 D:365\n");
    // The one entry with a real id is the account 65534; the others carry 0xffffffff in its place.
    writeFile(board / "USER.BBS", users);
    // Owner and the board node's account may read and write; nobody else may.
    const std::uint32_t none = 0xffffffff, node = 65534;
    const std::string list =
        accessList({{0x01, 6, none}, {0x02, 6, node}, {0x04, 0, none}, {0x10, 6, none}, {0x20, 0, none}});
    ASSERT_EQ(setxattr((board / "USER.BBS").c_str(), "system.posix_acl_access", list.data(), list.size(), 0), 0);
    ASSERT_EQ(setxattr((board / "USER.BBS").c_str(), "user.board", "node 1", 6, 0), 0);
    ASSERT_EQ(chown((board / "USER.BBS").c_str(), 0, 65534), 0);
    // Comes last, so that `before` holds the mode and owner as the list and the chown left them.
    ASSERT_EQ(stat((board / "USER.BBS").c_str(), &before), 0);
  }

  test::TempDir board;
  const std::string users = test::boardOf(30);
  struct stat before {};
};

TEST_F(Access, TheNewFileKeepsOwnerGroupPermissionsAccessListAndAttributes) {
  const std::string list = attribute(board / "USER.BBS", "system.posix_acl_access");
  ASSERT_EQ(test::runProgram(board.path(), {}).status, 0);
  struct stat made {};
  ASSERT_EQ(stat((board / "USER.BBS").c_str(), &made), 0);
  // A different inode shows that USER.BBS was replaced and not rewritten in place, so the equal
  // values below were carried over to a new file.
  EXPECT_NE(made.st_ino, before.st_ino);
  EXPECT_EQ(made.st_mode, before.st_mode);
  EXPECT_EQ(made.st_uid, before.st_uid);
  EXPECT_EQ(made.st_gid, before.st_gid);
  EXPECT_EQ(attribute(board / "USER.BBS", "system.posix_acl_access"), list);
  EXPECT_EQ(attribute(board / "USER.BBS", "user.board"), "node 1");
}

TEST_F(Access, AMemberOfTheGroupWhoCannotKeepTheOwnerStopsBeforeThePass) {
  fs::permissions(board.path(), fs::perms::all);  // the node's account may make files here
  test::ProgramOptions options;
  options.runAs = 65534;  // may write the file through the list, may not give a file to root
  const auto result = test::runProgram(board.path(), {}, options);
  EXPECT_EQ(result.status, 4);
  EXPECT_EQ(result.out, test::bannerAndFatalScreen(FatalCode::cannotCreate));
  // The group's name differs between systems, so it is looked up and not written out. An ordinary
  // account cannot give a file to root, hence "Operation not permitted".
  EXPECT_EQ(result.err, "zeltran: cannot give the new file the owner root:" + groupName(65534) +
                            " (Operation not permitted) of USER.BBS; nothing was changed. Run as the owner of that "
                            "file or as root\n");
  EXPECT_EQ(readFile(board / "USER.BBS"), users);
  EXPECT_FALSE(fs::exists(board / "USER.BB$"));
  EXPECT_FALSE(fs::exists(board / "ZELTRAN.NEW"));
}

}  // namespace
}  // namespace zeltran
