// A root run, preview or restore opens nothing that the board's account can
// steer: the log goes only where the one account that steers its path could
// write itself, whatever owners, access control lists and links say, and no
// program opens a pipe or a device planted at the name of a board's file.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <grp.h>
#include <pwd.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <iostream>
#include <tuple>

#include "base/fatal.h"
#include "base/platform.h"
#include "support.h"

namespace zeltran {
namespace {

namespace fs = std::filesystem;
using test::readFile;
using test::writeFile;

constexpr uid_t boardAccount = 65534;
constexpr uid_t otherAccount = 4343;
const std::string rule = "DELETE A:5 C:0 D:365\n";

void own(const fs::path& path, uid_t account) { ASSERT_EQ(lchown(path.c_str(), account, account), 0) << path; }

// Gives `who` ('u' an account, 'g' a group) rights to a file through its
// access control list, as setfacl -m would: the list's mask widens to let
// them in, and the mode's group bits show the mask.
void grant(const fs::path& path, char who, std::uint32_t id, unsigned rights, int mask = -1) {
  struct stat info {};
  ASSERT_EQ(stat(path.c_str(), &info), 0);
  const unsigned owner = (info.st_mode >> 6) & 7, group = (info.st_mode >> 3) & 7, others = info.st_mode & 7;
  std::string list;
  const auto put = [&](std::uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) list.push_back(static_cast<char>((value >> (8 * i)) & 0xff));
  };
  const auto entry = [&](std::uint16_t tag, unsigned permissions, std::uint32_t entryId) {
    put(tag, 2);
    put(permissions, 2);
    put(entryId, 4);
  };
  constexpr std::uint32_t noId = 0xffffffff;
  put(2, 4);
  entry(0x01, owner, noId);
  if (who == 'u') entry(0x02, rights, id);
  entry(0x04, group, noId);
  if (who == 'g') entry(0x08, rights, id);
  entry(0x10, mask < 0 ? group | rights : static_cast<unsigned>(mask), noId);
  entry(0x20, others, noId);
  ASSERT_EQ(setxattr(path.c_str(), "system.posix_acl_access", list.data(), list.size(), 0), 0)
      << path << ": " << systemReason();
}

// A root cron run: the board in `top`/board, the control file there, the
// log wherever the case puts it; everything root's 0755 unless it says.
struct Layout {
  fs::path top;
  fs::path board;
  fs::path rootOnly;  // root's 0700 directory with root's files
};

struct RootCase {
  const char* what;
  const char* logFile;  // LOGFILE, with TOP for the layout's top directory
  void (*prepare)(const Layout&);
  const char* before;  // stall the run just before this call ...
  const char* act;     // ... until this shell command has run (TOP and BOARD replaced)
  int status;
  const char* err;  // a part of standard error
  void (*check)(const Layout&);
};

std::string filled(std::string text, const Layout& layout) {
  for (const auto& [mark, path] : {std::pair{"TOP", layout.top}, std::pair{"BOARD", layout.board}})
    for (std::size_t at; (at = text.find(mark)) != std::string::npos;)
      text.replace(at, std::string_view(mark).size(), path.string());
  return text;
}

void rootsScriptUntouched(const Layout& layout) {
  EXPECT_EQ(readFile(layout.rootOnly / "script"), "#!/bin/sh\necho root\n");
  EXPECT_FALSE(fs::exists(layout.rootOnly / "zel.log"));
}

void logOf(const Layout& layout, const fs::path& log, uid_t owner) {
  struct stat info {};
  ASSERT_EQ(stat(log.c_str(), &info), 0) << log;
  EXPECT_EQ(info.st_uid, owner);
  EXPECT_NE(readFile(log).find("Marking: USER 3"), std::string::npos);
  rootsScriptUntouched(layout);
}

void controlFileListsTheBoardAccount(const Layout& layout) { grant(layout.board / "ZELTRAN.CTL", 'u', boardAccount, 6); }

void logDirectoryListsTheBoardAccount(const Layout& layout) {
  fs::create_directory(layout.top / "logs");
  grant(layout.top / "logs", 'u', boardAccount, 7);
  // The board's account renamed root's script to the log's name.
  fs::copy_file(layout.rootOnly / "script", layout.top / "logs" / "zel.log");
  fs::permissions(layout.top / "logs" / "zel.log", fs::perms::owner_all);
}

// The mask lets the listed account read and search, not write.
void logDirectoryListsTheBoardAccountBehindAMask(const Layout& layout) {
  fs::create_directory(layout.top / "logs");
  grant(layout.top / "logs", 'u', boardAccount, 7, 5);
}

// The mode's group bits show the list's mask; the owning group itself may not write.
void logDirectoryOfAnotherGroupListsTheBoardAccount(const Layout& layout) {
  fs::create_directory(layout.top / "logs");
  ASSERT_EQ(chown((layout.top / "logs").c_str(), 0, 4), 0);
  grant(layout.top / "logs", 'u', boardAccount, 7);
}

void logDirectoryListsAGroup(const Layout& layout) {
  fs::create_directory(layout.top / "logs");
  grant(layout.top / "logs", 'g', boardAccount, 7);
}

void logDirectoryOfAnotherAccount(const Layout& layout) {
  controlFileListsTheBoardAccount(layout);
  fs::create_directory(layout.top / "logs");
  own(layout.top / "logs", otherAccount);
}

// Root linked /var/log/zeltran, say, to a directory of the board's account.
void linkedToTheBoardsLogs(const Layout& layout) {
  fs::create_directory(layout.board / "logs");
  own(layout.board / "logs", boardAccount);
  fs::create_directory_symlink(layout.board / "logs", layout.top / "logs");
}

void rootsOwnLogDirectory(const Layout& layout) { fs::create_directory(layout.top / "logs"); }

void loggedAsTheBoardAccount(const Layout& layout) { logOf(layout, layout.board / "logs" / "zel.log", boardAccount); }
void loggedAsRoot(const Layout& layout) { logOf(layout, layout.top / "logs" / "zel.log", 0); }
void loggedAsTheBoardAccountInTheBoard(const Layout& layout) {
  logOf(layout, layout.board / "zel.log", boardAccount);
}

void boardOfTheBoardAccount(const Layout& layout) { own(layout.board, boardAccount); }

void boardWithALogOfTheBoardAccount(const Layout& layout) {
  boardOfTheBoardAccount(layout);
  writeFile(layout.board / "zel.log", "");
  own(layout.board / "zel.log", boardAccount);
}

const RootCase rootCases[] = {
    {"root's alone", "TOP/logs/zel.log", rootsOwnLogDirectory, nullptr, nullptr, 0, "", loggedAsRoot},
    {"the board's own directory", "zel.log", boardOfTheBoardAccount, nullptr, nullptr, 0, "",
     loggedAsTheBoardAccountInTheBoard},
    {"a control file that the board's account may write through its list", "TOP/root-only/script",
     controlFileListsTheBoardAccount, nullptr, nullptr, 7,
     "with the rights of nobody (the control file ZELTRAN.CTL can be written by nobody (access control list)): "
     "Permission denied\n",
     rootsScriptUntouched},
    {"root's log directory with a list entry for the board's account", "TOP/logs/zel.log",
     logDirectoryListsTheBoardAccount, nullptr, nullptr, 7, "(access control list)): Permission denied\n",
     [](const Layout& layout) {
       EXPECT_EQ(readFile(layout.top / "logs" / "zel.log"), "#!/bin/sh\necho root\n");
     }},
    {"a list entry that the mask keeps from writing", "TOP/logs/zel.log", logDirectoryListsTheBoardAccountBehindAMask,
     nullptr, nullptr, 0, "", loggedAsRoot},
    {"a list entry in a directory of another group that may not write", "TOP/logs/zel.log",
     logDirectoryOfAnotherGroupListsTheBoardAccount, nullptr, nullptr, 0, "",
     [](const Layout& layout) { logOf(layout, layout.top / "logs" / "zel.log", boardAccount); }},
    {"a list entry for a group", "TOP/logs/zel.log", logDirectoryListsAGroup, nullptr, nullptr, 7,
     "logs can be written by the group nogroup (access control list), and root owns TOP/logs: ", nullptr},
    {"two accounts, one of them through a list", "TOP/logs/zel.log", logDirectoryOfAnotherAccount, nullptr, nullptr, 7,
     "can be written by nobody (access control list), but the directory ", nullptr},
    {"root's link to the board account's directory", "TOP/logs/zel.log", linkedToTheBoardsLogs, nullptr, nullptr, 0,
     "", loggedAsTheBoardAccount},
    {"that directory swapped for a link to a root-only one as the log is opened", "TOP/logs/zel.log",
     linkedToTheBoardsLogs, "openat zel.log", "mv BOARD/logs BOARD/old && ln -s TOP/root-only BOARD/logs", 7,
     "zeltran: the log TOP/logs/zel.log is not opened: its path changed while it was being opened\n",
     rootsScriptUntouched},
    {"a link on the way that climbs out with ..", "TOP/logs/../logs/zel.log", linkedToTheBoardsLogs, nullptr, nullptr,
     0, "", loggedAsTheBoardAccount},
    // Opened as another account, only the file judged, or none at all where none was.
    {"a log that comes after the walk found none", "zel.log", boardOfTheBoardAccount, "openat zel.log",
     "echo planted > BOARD/zel.log && chmod 666 BOARD/zel.log", 7,
     "(the directory BOARD belongs to nobody): it changed while it was being opened\n",
     [](const Layout& layout) { EXPECT_EQ(readFile(layout.board / "zel.log"), "planted\n"); }},
    {"a log replaced after the walk", "zel.log", boardWithALogOfTheBoardAccount, "openat zel.log #2",
     "rm BOARD/zel.log && echo planted > BOARD/zel.log && chmod 666 BOARD/zel.log", 7,
     "(the directory BOARD belongs to nobody): it changed while it was being opened\n",
     [](const Layout& layout) { EXPECT_EQ(readFile(layout.board / "zel.log"), "planted\n"); }},
    // Who steers the board was judged with the user file found then.
    {"a user file replaced after the walk", "zel.log", boardOfTheBoardAccount,
     "unlinkat ZELTRAN.BAK", "mv BOARD/USER.BBS BOARD/old && cp BOARD/old BOARD/USER.BBS", 5,
     "USER.BBS was replaced while the run was starting; nothing was changed", nullptr},
};

TEST(RootRun, OpensTheLogOnlyAsTheOneAccountThatSteersItsRealPath) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to give files to other accounts";
  for (const RootCase& c : rootCases) {
    SCOPED_TRACE(c.what);
    const test::TempDir scratch;
    const Layout layout{scratch.path(), scratch.path() / "board", scratch.path() / "root-only"};
    fs::create_directory(layout.board);
    fs::create_directory(layout.rootOnly);
    fs::permissions(layout.rootOnly, fs::perms::owner_all);
    writeFile(layout.rootOnly / "script", "#!/bin/sh\necho root\n");
    fs::permissions(layout.rootOnly / "script", fs::perms::owner_all);
    writeFile(layout.board / "ZELTRAN.CTL", "LOGFILE " + filled(c.logFile, layout) + "\n" + rule);
    const std::string users = test::boardOf(30);
    writeFile(layout.board / "USER.BBS", users);
    c.prepare(layout);
    test::ProgramOptions options;
    if (c.before)
      options.environment = {std::string("ZELTRAN_BEFORE=") + c.before, "ZELTRAN_DO=" + filled(c.act, layout)};
    const auto result = test::runProgram(layout.board, {}, options);
    EXPECT_EQ(result.status, c.status) << result.err;
    EXPECT_NE(result.err.find(filled(c.err, layout)), std::string::npos) << result.err;
    if (c.status != 0) {
      EXPECT_TRUE(result.out.ends_with(fatalScreenText(static_cast<FatalCode>(c.status))));
      EXPECT_EQ(readFile(layout.board / "USER.BBS"), users);
      EXPECT_FALSE(fs::exists(layout.board / "ZELTRAN.NEW"));
      EXPECT_FALSE(fs::exists(layout.board / "USER.BB$"));
    }
    if (c.check) c.check(layout);
    // The check says so wherever the run refuses the log outright.
    if (c.before) continue;
    test::ProgramOptions check;
    check.program = PREVIEW_BIN;
    const auto checked = test::runProgram(layout.board, {"--check"}, check);
    const bool refused = result.err.find(" is not opened: ") != std::string::npos;
    EXPECT_EQ(checked.out.find(": a root run stops with status 7, because ") != std::string::npos, refused)
        << checked.out;
  }
}

// Where the board is: a root run or restore changes only a board that the
// account steering the control file and the way to the board could change
// itself.
TEST(RootRun, ChangesNoBoardThatTheAccountSteeringItsPathCouldNotChange) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to give files to other accounts";
  const struct {
    const char* what;
    bool homeOfTheBoardAccount;  // else the control file is the board account's and names the victim
  } cases[] = {{"a USERPATH written by the board's account", false},
               {"a board directory swapped for a link by the account that owns the directory above it", true}};
  for (const auto& c : cases) {
    for (const char* program : {ZELTRAN_BIN, RESTORE_BIN}) {
      SCOPED_TRACE(std::string(c.what) + ", " + program);
      const test::TempDir scratch;
      const fs::path victim = scratch.path() / "victim", home = scratch.path() / "home", etc = scratch.path() / "etc";
      for (const fs::path& directory : {victim, home, etc}) fs::create_directory(directory);
      fs::permissions(victim, fs::perms::owner_all);
      const std::string users = test::boardOf(30);
      writeFile(victim / "USER.BBS", users);
      writeFile(victim / "USER.BB$", users);
      fs::path board = home / "board", control = board / "ZELTRAN.CTL";
      if (c.homeOfTheBoardAccount) {
        own(home, boardAccount);
        fs::create_directory_symlink(victim, board);  // where the account's own board was
        own(board, boardAccount);
        control = etc / "ZELTRAN.CTL";
        writeFile(control, "USERPATH " + board.string() + "\n" + rule);
      } else {
        fs::create_directory(board);
        own(board, boardAccount);
        writeFile(control, "USERPATH " + victim.string() + "\n" + rule);
        own(control, boardAccount);
      }
      test::ProgramOptions options;
      options.program = program;
      std::vector<std::string> arguments = {control.string()};
      if (std::string_view(program) == RESTORE_BIN) arguments = {"--to", "1", control.string()};
      const auto result = test::runProgram(etc, arguments, options);
      EXPECT_EQ(result.status, 4) << result.err;
      EXPECT_NE(result.err.find("USER.BBS is not touched: "), std::string::npos) << result.err;
      EXPECT_NE(result.err.find(", and nobody could not change the files of "), std::string::npos) << result.err;
      std::vector<std::string> names;
      for (const auto& entry : fs::directory_iterator(victim)) names.push_back(entry.path().filename().string());
      std::sort(names.begin(), names.end());
      EXPECT_EQ(names, (std::vector<std::string>{"USER.BB$", "USER.BBS"}));
      EXPECT_EQ(readFile(victim / "USER.BBS"), users);
      // The check, as root, says what the run does.
      options.program = PREVIEW_BIN;
      const auto checked = test::runProgram(etc, {"--check", control.string()}, options);
      EXPECT_EQ(checked.status, 8);
      EXPECT_NE(checked.out.find("a root run stops with status 4: "), std::string::npos) << checked.out;
    }
  }
}

// A board that several accounts share, each of which could change its files
// itself: a root run works there every night as the owner of its directory
// (or as the one account among them where root owns it); where one of them
// could not, or could not read the user file or write the log, it stops. Accounts of this machine: postgres is in ssl-cert beside
// its own group; sync has nobody's group nogroup; daemon has neither.
struct SharedBoardCase {
  const char* what;
  const char* board;  // "account:group mode" of the board's directory, and "account rights" that its list adds
  const char* control;
  const char* users;  // of USER.BBS
  const char* log;    // of a zel.log already there, or nullptr for none
  const char* listed;  // an account that the control file's access control list lets write it, or nullptr
  bool logged;        // LOGFILE zel.log
  const char* fail;   // ZELTRAN_FAIL, BOARD the board's directory name; or nullptr
  int status;
  const char* err;  // a part of standard error
  const char* logWriter;  // the account that wrote the log, where the run went ahead
};

const SharedBoardCase sharedBoards[] = {
    {"a board whose group its account has beside its own", "root:ssl-cert 0775", "postgres:postgres 0644",
     "postgres:ssl-cert 0664", nullptr, nullptr, true, nullptr, 0, "", "postgres"},
    {"the same without a log", "root:ssl-cert 0775", "postgres:postgres 0644", "postgres:ssl-cert 0664", nullptr,
     nullptr, false, nullptr, 0, "", nullptr},
    {"the sysop's login in the board's group", "nobody:nogroup 0775", "sync:nogroup 0644", "nobody:nogroup 0664",
     nullptr, nullptr, true, nullptr, 0, "", "nobody"},
    {"the same without a log", "nobody:nogroup 0775", "sync:nogroup 0644", "nobody:nogroup 0664", nullptr, nullptr,
     false, nullptr, 0, "", nullptr},
    {"a steering account outside the board's group", "nobody:nogroup 0775", "daemon:daemon 0644",
     "nobody:nogroup 0664", nullptr, nullptr, false, nullptr, 4, ", and daemon could not change the files of ",
     nullptr},
    {"the same with the log on the board", "nobody:nogroup 0775", "daemon:daemon 0644", "nobody:nogroup 0664",
     nullptr, nullptr, true, nullptr, 7, ", and daemon could not change the files of ", nullptr},
    // The user file is only read and renamed: the board software's usual 0644 will do.
    {"a user file that only its owner may write", "nobody:nogroup 0775", "sync:nogroup 0644", "nobody:nogroup 0644",
     nullptr, nullptr, true, nullptr, 0, "", "nobody"},
    // Any of them could have put another's file at the name: a run reads and writes only what each could.
    {"a user file that the board's group may not read", "nobody:nogroup 0775", "sync:nogroup 0644",
     "nobody:nogroup 0600", nullptr, nullptr, false, nullptr, 4,
     ", and nothing shows that every account of the group nogroup could read ", nullptr},
    {"a log that the board's group may not write", "nobody:nogroup 0775", "sync:nogroup 0644", "nobody:nogroup 0664",
     "nobody:nogroup 0600", nullptr, true, nullptr, 7,
     ", and nothing shows that every account of the group nogroup could write ", nullptr},
    // A group that steers the control file but may not change the board could send a run to any board.
    {"a control file that the board's group may write, on a board it may not", "nobody:nogroup 0755",
     "root:nogroup 0664", "nobody:nogroup 0664", nullptr, nullptr, false, nullptr, 4,
     ", and nothing shows that every account of the group nogroup could change the files of ", nullptr},
    {"a board whose list keeps one account of its group from changing it", "nobody:nogroup 0775 sync 5",
     "root:nogroup 0664", "nobody:nogroup 0664", nullptr, nullptr, false, nullptr, 4,
     ", and nothing shows that every account of the group nogroup could change the files of ", nullptr},
    {"a board whose list lets in an account that may not read its user file", "nobody:nogroup 0775 daemon 7",
     "daemon:daemon 0644", "nobody:nogroup 0640", nullptr, nullptr, false, nullptr, 4,
     ", and daemon could not read ", nullptr},
    {"root's board that two accounts in its group steer", "root:nogroup 0775", "sync:nogroup 0644",
     "nobody:nogroup 0664", nullptr, "_apt", false, nullptr, 4, ": no one account's rights stand for all of theirs",
     nullptr},
    {"root's board that one account in its group steers", "root:nogroup 0775", "sync:nogroup 0644",
     "nobody:nogroup 0664", nullptr, nullptr, true, nullptr, 0, "", "sync"},
    // The note that a run could not vouch for the board is the board account's to read.
    {"a stop after the swap", "nobody:nogroup 0755", "root:root 0644", "nobody:nogroup 0640", nullptr, nullptr, false,
     "fsync BOARD #2", 10, "", nullptr},
};

// Gives a file an "account:group mode".
void give(const fs::path& path, const std::string& access) {
  const std::size_t colon = access.find(':'), space = access.find(' ');
  const passwd* account = getpwnam(access.substr(0, colon).c_str());
  const group* team = getgrnam(access.substr(colon + 1, space - colon - 1).c_str());
  ASSERT_TRUE(account && team) << access;
  ASSERT_EQ(chown(path.c_str(), account->pw_uid, team->gr_gid), 0) << path;
  ASSERT_EQ(chmod(path.c_str(), static_cast<mode_t>(std::stoul(access.substr(space + 1), nullptr, 8))), 0);
}

uid_t ownerOf(const fs::path& path) {
  struct stat info {};
  EXPECT_EQ(stat(path.c_str(), &info), 0) << path;
  return info.st_uid;
}

TEST(RootRun, WorksOnABoardSharedByAccountsThatCouldEachChangeIt) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to give files to other accounts";
  for (const SharedBoardCase& c : sharedBoards) {
    SCOPED_TRACE(c.what);
    bool accountsHere = true;
    for (const char* name : {"postgres", "sync", "_apt", "daemon", "nobody"}) accountsHere &= getpwnam(name) != nullptr;
    for (const char* name : {"ssl-cert", "nogroup"}) accountsHere &= getgrnam(name) != nullptr;
    if (!accountsHere) GTEST_SKIP() << "the machine lacks an account or group these boards are given to";
    const test::TempDir scratch;
    const fs::path board = scratch.path() / "board";
    fs::create_directory(board);
    writeFile(board / "ZELTRAN.CTL", std::string(c.logged ? "LOGFILE zel.log\n" : "") + rule);
    const std::string users = test::boardOf(30);
    writeFile(board / "USER.BBS", users);
    give(board, c.board);
    if (const std::string access = c.board; std::count(access.begin(), access.end(), ' ') == 3) {
      const std::size_t at = access.find(' ', access.find(' ') + 1) + 1, space = access.find(' ', at);
      grant(board, 'u', getpwnam(access.substr(at, space - at).c_str())->pw_uid,
            static_cast<unsigned>(std::stoul(access.substr(space + 1))));
    }
    give(board / "ZELTRAN.CTL", c.control);
    give(board / "USER.BBS", c.users);
    if (c.log) {
      writeFile(board / "zel.log", "private\n");
      give(board / "zel.log", c.log);
    }
    if (c.listed) grant(board / "ZELTRAN.CTL", 'u', getpwnam(c.listed)->pw_uid, 6);
    test::ProgramOptions options;
    if (c.fail) options.environment = {"ZELTRAN_FAIL=" + filled(c.fail, {scratch.path(), "board", {}})};
    // Every night alike: the log the first run made does not stop the next.
    for (int night = 0; night < (c.status == 0 ? 2 : 1); ++night) {
      const auto result = test::runProgram(board, {}, options);
      EXPECT_EQ(result.status, c.status) << result.err;
      EXPECT_NE(result.err.find(c.err), std::string::npos) << result.err;
    }
    struct stat userFile {};
    ASSERT_EQ(stat((board / "USER.BBS").c_str(), &userFile), 0);
    EXPECT_EQ(userFile.st_uid, getpwnam(std::string(c.users).substr(0, std::string(c.users).find(':')).c_str())->pw_uid);
    EXPECT_EQ(readFile(board / "USER.BBS") == users, c.status != 0 && c.status != 10);
    EXPECT_FALSE(fs::exists(board / "ZELTRAN.NEW"));
    if (c.logWriter) {
      EXPECT_EQ(ownerOf(board / "zel.log"), getpwnam(c.logWriter)->pw_uid);
      EXPECT_NE(readFile(board / "zel.log").find("Marking: USER 3"), std::string::npos);
    }
    if (c.log) {
      EXPECT_EQ(readFile(board / "zel.log"), "private\n");
    }
    if (c.fail) {
      struct stat note {};
      ASSERT_EQ(stat((board / "ZELTRAN.ERR").c_str(), &note), 0);
      EXPECT_EQ(note.st_uid, userFile.st_uid);
      EXPECT_EQ(note.st_gid, userFile.st_gid);
      EXPECT_EQ(note.st_mode, userFile.st_mode);
    }
  }
}

// The log is opened with the board account's rights; afterwards the process
// is root again, its groups included.
TEST(RootRun, TakesItsOwnIdentityBackWholeAfterTheLog) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to take another account's rights";
  const test::TempDir board;
  own(board.path(), boardAccount);
  const auto identity = [] {
    std::vector<gid_t> groups(static_cast<std::size_t>(getgroups(0, nullptr)));
    groups.resize(static_cast<std::size_t>(getgroups(static_cast<int>(groups.size()), groups.data())));
    std::sort(groups.begin(), groups.end());
    return std::tuple(geteuid(), getegid(), groups);
  };
  const auto before = identity();
  WalkedPath way;
  std::string why;
  ASSERT_TRUE(way.walk(board / "zel.log", false, why)) << why;
  const FileHandle log = way.openForAppending(boardAccount, why);
  ASSERT_NE(log, nullptr) << why;
  EXPECT_EQ(stampOf(log.get())->owner, static_cast<long>(boardAccount));
  EXPECT_EQ(identity(), before);
}

// Where another account's rights cannot be taken, or root's cannot be taken
// back, the run stops with 7 before it writes anything.
TEST(RootRun, StopsWhenTheChangeOfIdentityFails) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to take another account's rights";
  const struct {
    const char* fail;
    const char* err;
  } cases[] = {
      {"setegid 65534", "with the rights of nobody (the directory "},
      {"seteuid 65534", "with the rights of nobody (the directory "},
      {"seteuid 0", "the rights of root could not be taken back after the log was opened with another account's\n"},
      {"setgroups", "with the rights of nobody (the directory "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.fail);
    const test::TempDir board;
    own(board.path(), boardAccount);
    writeFile(board / "ZELTRAN.CTL", "LOGFILE zel.log\n" + rule);
    const std::string users = test::boardOf(30);
    writeFile(board / "USER.BBS", users);
    test::ProgramOptions options;
    // A process that cannot take root back cannot have a leak checker look
    // at it either: under a sanitizer, only the program's own status counts.
    options.environment = {std::string("ZELTRAN_FAIL=") + c.fail, "ASAN_OPTIONS=detect_leaks=0"};
    const auto result = test::runProgram(board.path(), {}, options);
    EXPECT_EQ(result.status, 7);
    EXPECT_NE(result.err.find(c.err), std::string::npos) << result.err;
    EXPECT_EQ(readFile(board / "USER.BBS"), users);
    EXPECT_FALSE(fs::exists(board / "ZELTRAN.NEW"));
    EXPECT_FALSE(fs::exists(board / "USER.BB$"));
    EXPECT_TRUE(!fs::exists(board / "zel.log") || readFile(board / "zel.log").empty());
  }
}

// A pipe or a device that the board's account linked at a board file's name,
// from a directory only root may read: no program opens it, each says why.
struct LinkedBoardFile {
  const char* name;
  const char* expected;  // a part of what the program says
};

const LinkedBoardFile linkedBoardFiles[] = {
    {"USER.BBS", "USER.BBS is a symbolic link"},
    {"USER.BB$", "USER.BB$ is a symbolic link, not a backup"},
    {"USER.BBS-19950614-140233", "USER.BBS-19950614-140233 is a symbolic link, not a backup"},
};

const struct {
  const char* program;
  std::vector<std::string> arguments;
} everyProgram[] = {
    {ZELTRAN_BIN, {}},
    {PREVIEW_BIN, {}},
    {PREVIEW_BIN, {"--check"}},
    {RESTORE_BIN, {"--list"}},
    {RESTORE_BIN, {"--to", "1"}},
    {RESTORE_BIN, {"--to", "2"}},
};

TEST(EveryProgram, OpensNoPipeOrDeviceLinkedAtABoardFile) {
  for (const bool device : {false, true}) {
    if (device && geteuid() != 0) {
      std::cout << "[  SKIPPED ] a device at a board file's name: needs root to make one\n";
      continue;
    }
    for (const LinkedBoardFile& c : linkedBoardFiles) {
      for (const auto& run : everyProgram) {
        SCOPED_TRACE(std::string(device ? "a device at " : "a pipe at ") + c.name + ", " + run.program + " " +
                     (run.arguments.empty() ? "" : run.arguments[0]));
        const test::TempDir board, hidden;
        fs::permissions(hidden.path(), fs::perms::owner_all);
        const fs::path special = hidden.path() / "special";
        if (device)
          ASSERT_EQ(mknod(special.c_str(), S_IFCHR | 0666, makedev(1, 3)), 0) << systemReason();
        else
          ASSERT_EQ(mkfifo(special.c_str(), 0666), 0);
        const std::string users = test::boardOf(30);
        writeFile(board / "ZELTRAN.CTL", std::string("KEEPBACKUPS 3\n") + rule);
        for (const char* name : {"USER.BBS", "USER.BB$", "USER.BBS-19950614-140233"})
          if (std::string_view(name) != c.name) writeFile(board / name, users);
        fs::create_symlink(special, board / c.name);
        const int watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        ASSERT_GE(watch, 0);
        ASSERT_GE(inotify_add_watch(watch, special.c_str(), IN_OPEN), 0);
        test::ProgramOptions options;
        options.program = run.program;
        const auto result = test::runProgram(board.path(), run.arguments, options);
        char event[4096];
        EXPECT_LT(read(watch, event, sizeof event), 0) << "the program opened it";
        close(watch);
        const std::string said = result.out + result.err;
        // A program that needed that file says why it did not take it.
        if (said.find(c.name) != std::string::npos && result.status != 0) {
          EXPECT_NE(said.find(c.expected), std::string::npos) << said;
        }
        if (std::string_view(c.name) == "USER.BBS") {
          EXPECT_TRUE(fs::is_symlink(board / c.name));
        }
      }
    }
  }
}

// The same, where the board's account swaps a pipe in at the name just as a
// program opens the file: the look that comes first is of the file opened.
TEST(EveryProgram, OpensNoPipeSwappedInAtABoardFileAsItOpens) {
  for (const LinkedBoardFile& c : linkedBoardFiles) {
    for (const auto& run : everyProgram) {
      SCOPED_TRACE(std::string(c.name) + ", " + run.program + " " + (run.arguments.empty() ? "" : run.arguments[0]));
      const test::TempDir board;
      const std::string users = test::boardOf(30);
      writeFile(board / "ZELTRAN.CTL", std::string("KEEPBACKUPS 3\n") + rule);
      for (const char* name : {"USER.BBS", "USER.BB$", "USER.BBS-19950614-140233"}) writeFile(board / name, users);
      ASSERT_EQ(mkfifo((board / ".pipe").c_str(), 0666), 0);
      const int watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
      ASSERT_GE(watch, 0);
      ASSERT_GE(inotify_add_watch(watch, (board / ".pipe").c_str(), IN_OPEN), 0);
      test::ProgramOptions options;
      options.program = run.program;
      options.environment = {std::string("ZELTRAN_BEFORE=openat ") + c.name,
                             std::string("ZELTRAN_DO=mv .pipe '") + c.name + "'"};
      test::runProgram(board.path(), run.arguments, options);
      char event[4096];
      EXPECT_LT(read(watch, event, sizeof event), 0) << "the program opened it";
      close(watch);
    }
  }
}

// The control file is a text file: a pipe (which could hold every program
// waiting on it) or a device planted at its name is refused, never opened.
TEST(ControlFile, APipeOrADeviceIsRefusedUnopened) {
  for (const bool device : {false, true}) {
    SCOPED_TRACE(device ? "a device" : "a pipe");
    const test::TempDir board, hidden;
    writeFile(board / "USER.BBS", test::boardOf(3));
    const fs::path special = device ? fs::path("/dev/zero") : hidden.path() / "pipe";
    if (!device) {
      ASSERT_EQ(mkfifo(special.c_str(), 0666), 0);
    }
    fs::create_symlink(special, board / "ZELTRAN.CTL");
    const int watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE(inotify_add_watch(watch, special.c_str(), IN_OPEN), 0);
    for (const char* program : {ZELTRAN_BIN, PREVIEW_BIN, RESTORE_BIN}) {
      test::ProgramOptions options;
      options.program = program;
      const auto result = test::runProgram(board.path(), {}, options);
      EXPECT_EQ(result.status, 2) << program;
      EXPECT_NE(result.err.find(std::string("cannot open the control file ZELTRAN.CTL: ") +
                                (device ? "it is a device\n" : "it is not a regular file\n")),
                std::string::npos)
          << result.err;
    }
    char event[4096];
    EXPECT_LT(read(watch, event, sizeof event), 0) << "a program opened it";
    close(watch);
  }
}

}  // namespace
}  // namespace zeltran
