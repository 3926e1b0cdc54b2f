// zeltran-restore --users and --find, through the real program: users come
// back from a backup one by one, every other record stays as it is, and the
// restore goes through the same replacement as a run.

#include <gtest/gtest.h>

#include <filesystem>

#include "support.h"

namespace zeltran {
namespace {

namespace fs = std::filesystem;
using test::readFile;
using test::writeFile;

// A user as a board keeps one: the bytes the purge does not look at stay the
// same from file to file, wherever the record stands.
struct Kept {
  std::string name;
  std::uint16_t access = 5;
  std::uint16_t calls = 1;
  int daysAgo = 10;
  std::uint16_t status = 0;
};

std::string recordOf(const Kept& user) {
  unsigned seed = 7;
  for (const char c : user.name) seed = seed * 31 + static_cast<unsigned char>(c);
  const UserSpec wanted = test::user(user.name, user.access, user.calls, user.daysAgo, user.status);
  const UserBlock block = makeUserRecord(wanted, seed);
  return std::string(reinterpret_cast<const char*>(block.data()), block.size());
}

std::string fileOf(const std::vector<Kept>& users) {
  std::string bytes;
  for (const Kept& user : users) bytes += recordOf(user);
  return bytes;
}

const char* const generation = "USER.BBS-000001-19950612-120000Z";

class RestoreUsers : public ::testing::Test {
 protected:
  test::RunOutput restore(const std::vector<std::string>& arguments, test::ProgramOptions options = {}) {
    options.program = RESTORE_BIN;
    return test::runProgram(board.path(), arguments, options);
  }

  test::TempDir board;
};

const Kept sysop{"SYSOP", 100, 90, 1};
const Kept alice{"ALICE MILLER", 50, 1, 10};
const Kept bob{"BOB", 50, 1, 8};
const Kept carol{"CAROL", 10, 30, 2};
const Kept dan{"DAN", 5, 1, 400};
const Kept eve{"EVE", 20, 1, 0};  // joined since

Kept with(Kept user, std::uint16_t calls, int daysAgo) {
  user.calls = calls;
  user.daysAgo = daysAgo;
  return user;
}

Kept withStatus(Kept user, std::uint16_t status) {
  user.status = status;
  return user;
}

struct UsersCase {
  const char* what;
  std::vector<Kept> backup;   // USER.BB$, backup 1
  std::vector<Kept> current;  // USER.BBS
  std::vector<std::string> names;
  std::vector<Kept> after;  // USER.BBS after the restore
  int status;
  std::vector<std::string> err;  // the lines on standard error
};

const UsersCase usersCases[] = {
    {"purged users come back at the end; new users and new calls stay",
     {sysop, alice, bob, carol, dan},
     {sysop, with(carol, 31, 0), eve},
     {},
     {sysop, with(carol, 31, 0), eve, alice, bob, dan},
     0,
     {}},
    {"marked users get the backup's status word back where they are",
     {sysop, alice, withStatus(bob, 4), carol},
     {sysop, withStatus(alice, statusDeleted), withStatus(bob, statusDeleted), with(carol, 33, 0)},
     {},
     {sysop, alice, withStatus(bob, 4), with(carol, 33, 0)},
     0,
     {}},
    {"a user marked since, with calls since, keeps the calls",
     {sysop, alice},
     {sysop, withStatus(with(alice, 7, 1), statusDeleted)},
     {},
     {sysop, with(alice, 7, 1)},
     0,
     {}},
    {"--name brings back that user alone, in any case",
     {sysop, alice, bob, dan},
     {sysop, eve},
     {"alice miller"},
     {sysop, eve, alice},
     0,
     {}},
    {"two --names",
     {sysop, alice, bob, dan},
     {sysop, withStatus(bob, statusDeleted)},
     {"DAN", "BOB"},
     {sysop, bob, dan},
     0,
     {}},
    {"a name held twice in the backup is not guessed; the others come back",
     {sysop, alice, with(alice, 9, 3), bob},
     {sysop},
     {},
     {sysop, bob},
     8,
     {"zeltran-restore: \"ALICE MILLER\" is the name of 2 records of USER.BB$: not brought back, for nothing tells "
      "which one is meant"}},
    {"a name held twice in USER.BBS is not guessed",
     {sysop, alice, bob},
     {sysop, withStatus(alice, statusDeleted), withStatus(with(alice, 3, 1), statusDeleted)},
     {},
     {sysop, withStatus(alice, statusDeleted), withStatus(with(alice, 3, 1), statusDeleted), bob},
     8,
     {"zeltran-restore: \"ALICE MILLER\" is the name of 2 records of USER.BBS: not brought back, for nothing tells "
      "which one is meant"}},
    {"a name in neither file",
     {sysop, alice},
     {sysop},
     {"ZOE", "ALICE MILLER"},
     {sysop, alice},
     8,
     {"zeltran-restore: USER.BB$ holds no user named \"ZOE\""}},
    {"a --name that USER.BBS holds already is no failure",
     {sysop, alice},
     {sysop, with(alice, 2, 0)},
     {"Alice Miller"},
     {sysop, with(alice, 2, 0)},
     0,
     {"zeltran-restore: \"ALICE MILLER\" is in USER.BBS already, not marked"}},
    {"a name in another case is the same user: no second record of a user who is there",
     {sysop, alice, bob},
     {sysop, {"Alice Miller", 50, 3, 0}},
     {},
     {sysop, {"Alice Miller", 50, 3, 0}, bob},
     0,
     {}},
    {"... and one marked in another case is unmarked where it is",
     {sysop, alice},
     {sysop, withStatus({"alice miller", 50, 3, 0}, statusDeleted)},
     {},
     {sysop, {"alice miller", 50, 3, 0}},
     0,
     {}},
    {"a user the backup holds marked stays out",
     {sysop, withStatus(dan, statusDeleted), bob},
     {sysop},
     {},
     {sysop, bob},
     0,
     {}},
    {"... and is told of when named",
     {sysop, withStatus(dan, statusDeleted), bob},
     {sysop},
     {"DAN"},
     {sysop},
     8,
     {"zeltran-restore: \"DAN\" is marked as deleted in USER.BB$ too: not brought back"}},
};

// Each board after the restore; the file it replaced is USER.BB$ when
// anybody came back, and nothing changed when nobody did.
TEST_F(RestoreUsers, BringsBackTheUsersAndLeavesEveryOtherRecord) {
  for (const UsersCase& c : usersCases) {
    SCOPED_TRACE(c.what);
    for (const auto& entry : fs::directory_iterator(board.path())) fs::remove_all(entry.path());
    writeFile(board / "ZELTRAN.CTL", "DELETE A:50 C:1 D:7\n");
    writeFile(board / "USER.BB$", fileOf(c.backup));
    writeFile(board / "USER.BBS", fileOf(c.current));
    std::vector<std::string> arguments = {"--users", "1"};
    for (const std::string& name : c.names) arguments.insert(arguments.end(), {"--name", name});

    const auto result = restore(arguments);
    EXPECT_EQ(result.status, c.status) << result.err;
    EXPECT_EQ(test::linesOf(result.err), c.err);
    EXPECT_EQ(readFile(board / "USER.BBS"), fileOf(c.after));
    const bool changed = fileOf(c.after) != fileOf(c.current);
    EXPECT_EQ(readFile(board / "USER.BB$"), fileOf(changed ? c.current : c.backup));
    // The swap replaced USER.BB$: as it was, it stays as a generation, for
    // the users who did not come back are in no other file.
    std::vector<fs::path> generations;
    for (const auto& entry : fs::directory_iterator(board.path()))
      if (entry.path().filename().string().starts_with("USER.BBS-")) generations.push_back(entry.path());
    ASSERT_EQ(generations.size(), changed ? 1u : 0u);
    if (changed) {
      EXPECT_EQ(readFile(generations[0]), fileOf(c.backup));
      EXPECT_NE(result.out.find("Backup 1 as it was stays as " + generations[0].filename().string() + ".\n"),
                std::string::npos)
          << result.out;
    }
    if (!changed) {
      EXPECT_NE(result.out.find("holds no user to bring back into USER.BBS; nothing was changed"), std::string::npos)
          << result.out;
    }
    EXPECT_FALSE(fs::exists(board / "ZELTRAN.NEW"));
  }
}

// The report names each user, where the user went, and how many of them
// the rules would take again; the log says what came back from where; and
// --to 1 undoes the restore.
TEST_F(RestoreUsers, TellsWhomItBroughtBackAndWhatTheRulesWouldDo) {
  writeFile(board / "ZELTRAN.CTL",
            "LOGFILE zel.log\nKEEPBACKUPS 3\nPURGE\nDELETE A:5 C:0 D:365\n; the slip\nDELETE A:50 C:1 D:7\n");
  writeFile(board / generation, fileOf({sysop, alice, bob, carol, dan}));
  writeFile(board / "USER.BBS", fileOf({sysop, withStatus(carol, statusDeleted), eve}));
  writeFile(board / "zel.log", "earlier\n");
  const std::string before = readFile(board / "USER.BBS");

  const auto result = restore({"--users", "1"});
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(result.out,
            "Backup 1, USER.BBS-000001-19950612-120000Z (made 1995-06-12 12:00:00), brings back 4 users into "
            "USER.BBS:\n"
            "\n"
            "Back:    CAROL                    A=10    C=30    last call 1995-06-13, unmarked in record 2\n"
            "Back:    ALICE MILLER             A=50    C=1     last call 1995-06-05, added as record 4\n"
            "Back:    BOB                      A=50    C=1     last call 1995-06-07, added as record 5\n"
            "Back:    DAN                      A=5     C=1     last call 1994-05-11, added as record 6\n"
            "\n"
            "Users whom USER.BBS lacked are added at its end: the purge that left\n"
            "them out had moved every record after them up already.\n"
            "Every other record of USER.BBS is as it was.\n"
            "The rules of ZELTRAN.CTL would purge 3 of them again on the next run:\n"
            "  rule 1 (A:5 C:0 D:365, line 4): 1\n"
            "  rule 2 (A:50 C:1 D:7, line 6): 2\n"
            "Change those rules before the next run, or it takes them again.\n"
            "The file it replaced is USER.BB$: zeltran-restore --to 1 undoes this.\n");
  EXPECT_EQ(readFile(board / "zel.log"),
            "earlier\n(1995 Jun 15  14:02:33) Restored 4 users from backup 1 (USER.BBS-000001-19950612-120000Z, made "
            "1995-06-12 12:00:00) into USER.BBS: CAROL, ALICE MILLER, BOB, DAN\n");
  EXPECT_EQ(readFile(board / "USER.BB$"), before);

  // Undone as a whole-file restore is, and that is logged too.
  test::ProgramOptions later;
  later.at = "1995-06-15 14:10:00";
  const auto undone = restore({"--to", "1"}, later);
  EXPECT_EQ(undone.status, 0) << undone.err;
  EXPECT_EQ(readFile(board / "USER.BBS"), before);
  EXPECT_NE(readFile(board / "zel.log").find("(1995 Jun 15  14:10:00) Restored backup 1 (USER.BB$"),
            std::string::npos);
}

// Under LOGMAX the line carries the time prefix, as every line of a run.
TEST_F(RestoreUsers, LogsWithTheTimePrefixUnderLogMax) {
  writeFile(board / "ZELTRAN.CTL", "LOGFILE zel.log\nLOGMAX\nDELETE A:5 C:0 D:365\n");
  writeFile(board / generation, fileOf({sysop, alice}));
  writeFile(board / "USER.BBS", fileOf({sysop}));
  ASSERT_EQ(restore({"--users", "1", "--name", "ALICE MILLER"}).status, 0);
  EXPECT_EQ(readFile(board / "zel.log"),
            "+ 15 Jun 14:02:33 ZEL  Restored 1 user from backup 1 (USER.BBS-000001-19950612-120000Z, made "
            "1995-06-12 12:00:00) into USER.BBS: ALICE MILLER\n");
}

// The whole way: a run purges with a wrong rule, users join and call, and
// --users 1 gives a board with every user the run took, every user who
// joined since, and every other record as it was before the restore.
TEST_F(RestoreUsers, UndoesAWrongRuleAfterNewUsersAndNewCalls) {
  writeFile(board / "ZELTRAN.CTL", "PURGE\nDELETE A:50 C:1 D:7\n");
  const std::vector<Kept> users = {sysop, alice, bob, carol, dan, with(eve, 1, 30)};
  writeFile(board / "USER.BBS", fileOf(users));
  test::ProgramOptions options;
  ASSERT_EQ(test::runProgram(board.path(), {}, options).status, 0);
  const std::string purged = readFile(board / "USER.BBS");
  ASSERT_EQ(purged, fileOf({sysop, carol}));

  // The board goes on: CAROL calls again, FRED joins.
  const Kept fred{"FRED", 10, 1, 0};
  writeFile(board / "USER.BBS", fileOf({sysop, with(carol, 31, 0), fred}));
  const auto result = restore({"--users", "1"});
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(readFile(board / "USER.BBS"), fileOf({sysop, with(carol, 31, 0), fred, alice, bob, dan, with(eve, 1, 30)}));
  EXPECT_NE(result.out.find("would purge 4 of them again on the next run:\n  rule 1 (A:50 C:1 D:7, line 2): 4\n"),
            std::string::npos)
      << result.out;
}

// Backups are numbered as --list numbers them; a generation serves as well.
TEST_F(RestoreUsers, TakesAnyBackupByItsNumber) {
  writeFile(board / "ZELTRAN.CTL", "DELETE A:5 C:0 D:365\n");
  writeFile(board / "USER.BB$", fileOf({sysop}));
  writeFile(board / generation, fileOf({sysop, bob}));
  writeFile(board / "USER.BBS", fileOf({sysop}));
  auto result = restore({"--users", "3"});
  EXPECT_EQ(result.status, 5);
  EXPECT_EQ(test::linesOf(result.err).at(0),
            "zeltran-restore: there is no backup 3 of USER.BBS (2 in all); nothing was changed");
  result = restore({"--users=2"});
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(readFile(board / "USER.BBS"), fileOf({sysop, bob}));
}

struct BadArguments {
  std::vector<std::string> arguments;
  const char* err;
};

TEST_F(RestoreUsers, RefusesArgumentsThatDoNotGoTogether) {
  writeFile(board / "ZELTRAN.CTL", "DELETE A:5 C:0 D:365\n");
  writeFile(board / "USER.BBS", fileOf({sysop}));
  const BadArguments cases[] = {
      {{"--users", "x"}, "zeltran-restore: --users takes a backup's number from --list, not \"x\""},
      {{"--users"}, "zeltran-restore: --users takes a backup's number from --list"},
      {{"--name", "BOB"}, "zeltran-restore: --name goes with --users only"},
      {{"--users", "1", "--name"}, "zeltran-restore: --name takes a user's name"},
      {{"--users", "1", "--name="}, "zeltran-restore: --name takes a user's name, not an empty one"},
      {{"--users", "1", "--to", "1"}, "zeltran-restore: --users and --to do not go together"},
      {{"--find", "BOB", "--list"}, "zeltran-restore: --find and --list do not go together"},
      {{"--find"}, "zeltran-restore: --find takes a user's name"},
  };
  for (const BadArguments& c : cases) {
    SCOPED_TRACE(c.err);
    const auto result = restore(c.arguments);
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(test::linesOf(result.err).at(0), c.err);
    EXPECT_EQ(readFile(board / "USER.BBS"), fileOf({sysop}));
  }
}

// The whole way with a user who registers again after a wrong purge: her
// old record is in the backup, a new one with fewer calls in USER.BBS.
// --users brings back every other user and names her, with both records;
// --find shows both and the command that puts the old record back in the
// new one's place, which then stays in USER.BB$.
TEST_F(RestoreUsers, AUserRegisteredAgainIsNamedAndComesBackByTheOption) {
  writeFile(board / "ZELTRAN.CTL", "PURGE\nKEEPBACKUPS 3\nDELETE A:50 C:1 D:7\n");
  const std::vector<Kept> users = {sysop, alice, bob, carol, dan, with(eve, 1, 30)};
  writeFile(board / "USER.BBS", fileOf(users));
  ASSERT_EQ(test::runProgram(board.path(), {}, {}).status, 0);
  ASSERT_EQ(readFile(board / "USER.BBS"), fileOf({sysop, carol}));

  // CAROL calls again, FRED joins, ALICE registers anew: no calls yet.
  const Kept fred{"FRED", 10, 1, 0}, aliceAgain{"ALICE MILLER", 5, 0, 0};
  writeFile(board / "USER.BBS", fileOf({sysop, with(carol, 31, 0), fred, aliceAgain}));
  auto result = restore({"--users", "1"});
  EXPECT_EQ(result.status, 11) << result.err;
  EXPECT_EQ(test::linesOf(result.err),
            (std::vector<std::string>{
                "zeltran-restore: \"ALICE MILLER\" is in USER.BBS again as a new user, record 4 (A=5 C=0, last call "
                "1995-06-15); USER.BB$ holds the old one, record 2 (A=50 C=1, last call 1995-06-05): not brought back "
                "(--replace-new puts the old record in the new one's place)"}));
  const std::string afterUsers = fileOf({sysop, with(carol, 31, 0), fred, aliceAgain, bob, dan, with(eve, 1, 30)});
  EXPECT_EQ(readFile(board / "USER.BBS"), afterUsers);

  result = restore({"--find", "ALICE MILLER"});
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_TRUE(result.out.ends_with(
      "\n\"ALICE MILLER\" is in USER.BBS again as a new user, record 4 (A=5 C=0, last call 1995-06-15);\n"
      "backup 2 holds the old one, record 2 (A=50 C=1, last call 1995-06-05).\n"
      "zeltran-restore --users 2 --name 'ALICE MILLER' --replace-new\n"
      "puts the old record back in the new one's place.\n"))
      << result.out;
  EXPECT_NE(result.out.find("    -  now                       4  there           5      0  1995-06-15  USER.BBS\n"),
            std::string::npos)
      << result.out;

  result = restore({"--users", "2", "--name", "ALICE MILLER", "--replace-new"});
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(readFile(board / "USER.BBS"), fileOf({sysop, with(carol, 31, 0), fred, alice, bob, dan, with(eve, 1, 30)}));
  EXPECT_EQ(readFile(board / "USER.BB$"), afterUsers);
  EXPECT_NE(result.out.find("Back:    ALICE MILLER             A=50    C=1     last call 1995-06-05, in place of the "
                            "new record 4\n"),
            std::string::npos)
      << result.out;
  EXPECT_NE(result.out.find("Each new record that an old one replaced stays in USER.BB$, the file this\nrestore "
                            "replaced.\n"),
            std::string::npos)
      << result.out;

  // The option without --users, and a user that is no new registration: no change.
  EXPECT_EQ(restore({"--find", "ALICE MILLER", "--replace-new"}).status, 1);
  result = restore({"--users", "1", "--name", "BOB", "--replace-new"});
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(test::linesOf(result.err), (std::vector<std::string>{"zeltran-restore: \"BOB\" is in USER.BBS already, not marked"}));
}

// A name with a control byte matches no name typed: --find suggests its
// record in the backup, and --record brings that user back.
TEST_F(RestoreUsers, BringsBackANameThatCannotBeTypedByItsRecord) {
  writeFile(board / "ZELTRAN.CTL", "DELETE A:5 C:0 D:365\n");
  const Kept bell{"BELL\aMAN", 50, 1, 10};
  writeFile(board / "USER.BB$", fileOf({sysop, bob, bell, carol}));
  writeFile(board / "USER.BBS", fileOf({sysop, carol}));
  auto result = restore({"--find", bell.name});
  EXPECT_TRUE(result.out.ends_with("zeltran-restore --users 1 --record 3 brings the user back\n"
                                   "from backup 1, the newest that holds the name not marked.\n"))
      << result.out;

  const BadArguments refused[] = {
      {{"--record", "3"}, "zeltran-restore: --record goes with --users only"},
      {{"--users", "1", "--record", "0"}, "zeltran-restore: --record takes a record's number from --find, not \"0\""},
      {{"--users", "1", "--record", "x"}, "zeltran-restore: --record takes a record's number from --find, not \"x\""},
  };
  for (const BadArguments& c : refused) {
    SCOPED_TRACE(c.err);
    result = restore(c.arguments);
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(test::linesOf(result.err).at(0), c.err);
  }
  result = restore({"--users", "1", "--record", "9"});
  EXPECT_EQ(result.status, 8);
  EXPECT_EQ(test::linesOf(result.err), (std::vector<std::string>{"zeltran-restore: USER.BB$ has no record 9"}));
  EXPECT_EQ(readFile(board / "USER.BBS"), fileOf({sysop, carol}));

  result = restore({"--users", "1", "--record", "3"});
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(readFile(board / "USER.BBS"), fileOf({sysop, carol, bell}));
}

// --find: the user in USER.BBS and every backup, newest first, with the
// backup to bring the user back from.
TEST_F(RestoreUsers, FindsAUserInEveryBackup) {
  writeFile(board / "ZELTRAN.CTL", "DELETE A:5 C:0 D:365\n");
  writeFile(board / "USER.BBS", fileOf({sysop, carol}));
  writeFile(board / "USER.BB$", fileOf({sysop, withStatus(alice, statusDeleted), carol}));
  writeFile(board / "USER.BBS-000002-19950613-120000Z", fileOf({sysop, with(alice, 4, 3), carol}));
  writeFile(board / "USER.BBS-000001-19950612-120000Z", fileOf({sysop, carol}));

  auto result = restore({"--find", "Alice Miller"});
  EXPECT_EQ(result.status, 0) << result.err;
  auto lines = test::linesOf(result.out);
  ASSERT_EQ(lines.size(), 10u) << result.out;
  lines[4].replace(7, 19, "YYYY-MM-DD hh:mm:ss");  // USER.BB$: when the file system renamed it
  EXPECT_EQ(lines,
            (std::vector<std::string>{
                "\"Alice Miller\" in USER.BBS and its backups, newest first:",
                "",
                "  No.  Made                 Record  Status     Access  Calls  Last call   File",
                "    -  now                          not there                             USER.BBS",
                "    1  YYYY-MM-DD hh:mm:ss       2  marked         50      1  1995-06-05  USER.BB$",
                "    2  1995-06-13 12:00:00       2  there          50      4  1995-06-12  "
                "USER.BBS-000002-19950613-120000Z",
                "    3  1995-06-12 12:00:00          not there                             "
                "USER.BBS-000001-19950612-120000Z",
                "",
                "zeltran-restore --users 2 --name 'Alice Miller' brings the user back",
                "from backup 2, the newest that holds the name not marked.",
            }));

  result = restore({"--find=CAROL"});
  EXPECT_EQ(result.status, 0);
  EXPECT_TRUE(result.out.ends_with("\n\"CAROL\" is in USER.BBS, not marked.\n")) << result.out;

  result = restore({"--find", "ZOE"});
  EXPECT_EQ(result.status, 8);
  EXPECT_TRUE(result.out.ends_with("\n\"ZOE\" is in none of these files.\n")) << result.out;

  // A name with a quote goes in the shell's quotes; one with a control byte
  // cannot be typed, and the whole backup brings the user back.
  const struct {
    Kept user;
    const char* footer;
  } names[] = {
      {{"O'BRIEN", 50, 1, 10},
       "\nzeltran-restore --users 1 --name 'O'\\''BRIEN' brings the user back\n"
       "from backup 1, the newest that holds the name not marked.\n"},
      {{"BELL\aMAN", 50, 1, 10},
       "\n\"BELL?MAN\" cannot be typed in a command (it holds a control byte, shown as ?): its record in "
       "the backup stands for it.\n"
       "zeltran-restore --users 1 --record 2 brings the user back\n"
       "from backup 1, the newest that holds the name not marked.\n"},
  };
  for (const auto& c : names) {
    writeFile(board / "USER.BB$", fileOf({sysop, c.user, carol}));
    result = restore({"--find", c.user.name});
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_TRUE(result.out.ends_with(c.footer)) << result.out;
  }
}

// A restore stopped before its swap, by a failure or a kill at each of its
// steps, leaves the backups numbered as they were: the same command then
// brings back the same users. A backup is taken by its file name too.
TEST_F(RestoreUsers, AStopBeforeTheSwapLeavesTheNumbersAsTheyWere) {
  const char* const older = "USER.BBS-000001-19950610-120000Z";
  const struct {
    std::vector<std::string> arguments;
    std::vector<Kept> after;
  } commands[] = {
      {{"--users", "1"}, {sysop, alice}},
      {{"--users", "2"}, {sysop, alice, bob}},
      {{"--users", older}, {sysop, alice, bob}},
  };
  const char* const steps[] = {"linkat USER.BB$", "fsync ZELTRAN.NEW", "linkat USER.BBS", "linkat USER.BBS #2",
                               "renameat ZELTRAN.BAK"};
  for (const auto& command : commands)
    for (const char* step : steps)
      for (const char* how : {"ZELTRAN_FAIL=", "ZELTRAN_KILL="}) {
        SCOPED_TRACE(command.arguments[1] + ", " + how + step);
        for (const auto& entry : fs::directory_iterator(board.path())) fs::remove_all(entry.path());
        writeFile(board / "ZELTRAN.CTL", "KEEPBACKUPS 3\nDELETE A:5 C:0 D:365\n");
        writeFile(board / older, fileOf({sysop, alice, bob}));
        writeFile(board / "USER.BB$", fileOf({sysop, alice}));
        writeFile(board / "USER.BBS", fileOf({sysop}));
        test::ProgramOptions stopped;
        stopped.program = RESTORE_BIN;
        stopped.environment = {std::string(how) + step};
        const test::TempDir console;
        const int status = test::waitForProgram(
            test::startProgram(board.path(), command.arguments, stopped, console / "out", console / "err"));
        if (status == 0) continue;  // a step this restore does not take (a generation's backup is kept already)
        ASSERT_EQ(readFile(board / "USER.BBS"), fileOf({sysop}));

        const auto again = restore(command.arguments);
        EXPECT_EQ(again.status, 0) << again.err;
        EXPECT_EQ(readFile(board / "USER.BBS"), fileOf(command.after)) << again.out;
      }
  writeFile(board / "USER.BBS", fileOf({sysop}));
  const auto missing = restore({"--to", "USER.BBS-000009-19950610-120000Z"});
  EXPECT_EQ(missing.status, 5);
  EXPECT_EQ(test::linesOf(missing.err).at(0),
            "zeltran-restore: there is no backup USER.BBS-000009-19950610-120000Z of USER.BBS; nothing was changed");
}

// A restore that stops after its swap (status 10) has still changed
// USER.BBS: the console and the log must say what came back, as after a
// clean restore, or the log goes on saying the users were purged.
TEST_F(RestoreUsers, AStopAfterTheSwapStillTellsAndLogsWhatCameBack) {
  const struct {
    std::vector<std::string> arguments;
    const char* environment;
    const char* out;  // a line that the report holds
    const char* log;  // the start of the restore's log line
  } cases[] = {
      {{"--users", "1"}, "ZELTRAN_TOUCH_AT=renameat ZELTRAN.NEW", "Back:    ALICE MILLER",
       "(1995 Jun 15  14:02:33) Restored 1 user from backup 1 (USER.BB$"},
      {{"--users", "1"}, "ZELTRAN_FAIL=unlinkat ZELTRAN.ERR #2", "Back:    ALICE MILLER",
       "(1995 Jun 15  14:02:33) Restored 1 user from backup 1 (USER.BB$"},
      {{"--to", "1"}, "ZELTRAN_TOUCH_AT=renameat ZELTRAN.NEW", "USER.BB$",
       "(1995 Jun 15  14:02:33) Restored backup 1 (USER.BB$"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.arguments[0]) + ", " + c.environment);
    for (const auto& entry : fs::directory_iterator(board.path())) fs::remove_all(entry.path());
    writeFile(board / "ZELTRAN.CTL", "LOGFILE zel.log\nDELETE A:5 C:0 D:365\n");
    writeFile(board / "USER.BB$", fileOf({sysop, alice}));
    writeFile(board / "USER.BBS", fileOf({sysop}));
    test::ProgramOptions options;
    options.environment = {c.environment};

    const auto result = restore(c.arguments, options);
    EXPECT_EQ(result.status, 10) << result.err;
    EXPECT_EQ(readFile(board / "USER.BBS"), fileOf({sysop, alice}));
    EXPECT_NE(result.out.find(c.out), std::string::npos) << result.out;
    EXPECT_TRUE(readFile(board / "zel.log").starts_with(c.log)) << readFile(board / "zel.log");
  }
}

}  // namespace
}  // namespace zeltran
