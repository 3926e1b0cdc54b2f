/*
 * Checks the activity log's exact text, its date formats, and the decision about which account
 * steers a root run's log. The log tests write one short run through ActivityLog with a clock the
 * fixture moves by hand, then compare the whole file, so a changed space or line end fails them.
 * The steering tests touch no real files: small helpers build the owners, modes and access lists,
 * and whoSteers is judged on those alone.
 */
#include "report/activity_log.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "base/program.h"
#include "userfile/steering.h"
#include "support.h"

namespace zeltran {
namespace {

using test::readFile;
using test::writeFile;

// Drives the log as a run does, the clock moving on between the steps.
class LogRun : public ::testing::Test {
 protected:
  // Writes one complete log and returns what the file then holds. The purge argument changes only
  // the word in the marking line handed to the log; the settings stay without PURGE, since the log
  // is given its lines ready made.
  std::string write(bool logMax, bool logCriteria, bool purge = false) {
    RunSettings settings;
    settings.logEnabled = true;
    settings.logPath = path;
    settings.logMax = logMax;
    settings.logCriteria = logCriteria;
    // The clock reads the fixture's field at each call, so assigning to now between two steps is
    // enough to move the log's time on.
    ActivityLog log([this] { return now; });
    now = {1995, 6, 15, 14, 2, 33};
    log.open(settings);
    log.writeHeader();
    // The second rule has calls 0, which stands for any number, so the table has to show n/a there
    // and not 0.
    log.writeRulesTable({{10, 3, 90}, {5, 0, 365}});
    now.second = 34;
    log.writeMarkingLine(std::string(purge ? "Purging" : "Marking") +
                         ": JOHN SMITH               A=5     C=0     D=400");
    now.second = 35;
    log.writeTrailer();
    // The log is closed before the file is read back, so that the comparison sees the finished
    // text.
    log.close();
    return readFile(path);
  }

  test::TempDir dir;
  // Must stay below dir: members are initialised in the order of their declaration, and this path
  // is built from dir.
  std::string path = dir / "ZELTRAN.LOG";
  LocalTime now;
};

// Without LOGMAX only the start and finish lines carry a time, seconds 33 and 35. The marking line
// was written at second 34, which appears nowhere.
TEST_F(LogRun, PlainLogWithRules) {
  EXPECT_EQ(write(false, true),
            "\n"
            "ZELTRAN (v1.20)\n" +
                noticeLine() +
                "\n"
                "(Program started:  1995 Jun 15  14:02:33)\n"
                "\n"
                "Purge Rules:\n"
                "Access (<=)      Calls (<=)      Days (>=)\n"
                "    10                3              90\n"
                "     5              n/a             365\n"
                "\n"
                "Marking: JOHN SMITH               A=5     C=0     D=400\n"
                "\n"
                "(Program finished:  1995 Jun 15  14:02:35)\n"
                "Operation complete.  Thank-you for using ZELTRAN.\n"
                "\n");
}

// With LOGMAX the prefix replaces the started and finished lines, and each line shows the moment
// of its own step: 33 for the header and rules, 34 for the marking, 35 for the trailer. The empty
// lines at the very start and end stay without a prefix.
TEST_F(LogRun, TimeStampedLogWithRules) {
  EXPECT_EQ(write(true, true),
            "\n"
            "+ 15 Jun 14:02:33 ZEL  ZELTRAN (v1.20)\n"
            "+ 15 Jun 14:02:33 ZEL  " +
                noticeLine() +
                "\n"
                "+ 15 Jun 14:02:33 ZEL  \n"
                "+ 15 Jun 14:02:33 ZEL  Purge Rules:\n"
                "+ 15 Jun 14:02:33 ZEL  Access (<=)      Calls (<=)      Days (>=)\n"
                "+ 15 Jun 14:02:33 ZEL      10                3              90\n"
                "+ 15 Jun 14:02:33 ZEL       5              n/a             365\n"
                "+ 15 Jun 14:02:33 ZEL  \n"
                "+ 15 Jun 14:02:34 ZEL  Marking: JOHN SMITH               A=5     C=0     D=400\n"
                "+ 15 Jun 14:02:35 ZEL  \n"
                "+ 15 Jun 14:02:35 ZEL  Operation complete.  Thank-you for using ZELTRAN.\n"
                "\n");
}

// writeRulesTable is called here as well; with logCriteria off it leaves one empty line between
// the start time and the first user.
TEST_F(LogRun, WithoutCriteriaAnEmptyLineStandsForTheRules) {
  EXPECT_EQ(write(false, false, true), "\nZELTRAN (v1.20)\n" + noticeLine() +
                                           "\n(Program started:  1995 Jun 15  14:02:33)\n"
                                           "\n"
                                           "Purging: JOHN SMITH               A=5     C=0     D=400\n"
                                           "\n(Program finished:  1995 Jun 15  14:02:35)\n"
                                           "Operation complete.  Thank-you for using ZELTRAN.\n\n");
}

// The line that stands for the rules carries second 33, because it is written together with the
// header, before the clock moves on.
TEST_F(LogRun, TimeStampedWithoutCriteriaHasOnePrefixLineForTheRules) {
  EXPECT_EQ(write(true, false),
            "\n+ 15 Jun 14:02:33 ZEL  ZELTRAN (v1.20)\n"
            "+ 15 Jun 14:02:33 ZEL  " +
                noticeLine() +
                "\n"
                "+ 15 Jun 14:02:33 ZEL  \n"
                "+ 15 Jun 14:02:34 ZEL  Marking: JOHN SMITH               A=5     C=0     D=400\n"
                "+ 15 Jun 14:02:35 ZEL  \n"
                "+ 15 Jun 14:02:35 ZEL  Operation complete.  Thank-you for using ZELTRAN.\n\n");
}

// The clock gives the same moments in each call, so the text of the first write serves as the
// expected addition. The second content ends in 0x1A, the DOS end-of-file character: it stays
// where it is and the new text follows it.
TEST_F(LogRun, AppendsAfterWhateverTheFileHolds) {
  const std::string appended = write(false, true);
  for (const std::string earlier : {"an earlier run\n", "an earlier run\n\x1a"}) {
    writeFile(path, earlier);
    EXPECT_EQ(write(false, true), earlier + appended);
  }
}

// The single-digit values show the leading zeros, and January and December check both ends of the
// month names.
TEST(LogTime, MonthNamesAreEnglishAndFieldsTwoDigits) {
  EXPECT_EQ(logTimePrefix({2026, 1, 2, 3, 4, 5}), "+ 02 Jan 03:04:05 ZEL  ");
  EXPECT_EQ(logTimePrefix({2026, 12, 31, 23, 59, 59}), "+ 31 Dec 23:59:59 ZEL  ");
  EXPECT_EQ(logDateStamp({1995, 9, 7, 0, 0, 0}), "1995 Sep 07  00:00:00");
}

// Every date the programs show comes from one formatter, in a pattern of its own.
TEST(LogTime, EveryDateShownComesFromOneFormatterInItsPattern) {
  const struct {
    LocalTime moment;
    std::string_view pattern;
    const char* shown;
  } cases[] = {
      {{987, 1, 2, 3, 4, 5}, isoDatePattern, "0987-01-02"},
      {{2026, 12, 17, 23, 59, 58}, isoTimePattern, "2026-12-17 23:59:58"},
      {{2026, 12, 17, 23, 59, 58}, generationTimePattern, "20261217-235958Z"},
      {{12026, 7, 1, 0, 0, 0}, isoDatePattern, "12026-07-01"},
      {{2026, 13, 1, 0, 0, 0}, "%b %m, 100%% sure, %", "??? 13, 100% sure, %"},
  };
  for (const auto& c : cases) EXPECT_EQ(formatTime(c.moment, c.pattern), c.shown) << c.pattern;
}

// Who steers a root run's log, from the owners and permissions of what lies
// on the way to it.
FileStamp owned(long owner, unsigned mode, long group = 0, bool directory = true) {
  // A stamp is either a directory or a regular file, never both; the last argument decides, and a
  // directory is the default.
  FileStamp stamp;
  stamp.directory = directory;
  stamp.regular = !directory;
  stamp.owner = owner;
  stamp.group = group;
  stamp.mode = mode;
  return stamp;
}

// newNamesHere marks the directory in which the log's name would be created. It matters for sticky
// directories: mode 01777 is accepted on the way to the log, but refused where the log itself
// goes.
Steering at(const char* what, FileStamp stamp, bool newNamesHere = false, ListedWriters listed = {}) {
  return {what, stamp, newNamesHere, std::move(listed), ""};
}

// Once a list is present, owningGroup and not the mode's group bits tells whether the owning group
// may write. So 0775 with owningGroup false does not count the group, and 0755 with owningGroup
// true does.
ListedWriters listing(std::vector<long> accounts, std::vector<long> groups = {}, bool owningGroup = false) {
  ListedWriters listed;
  listed.listed = true;
  listed.accounts = std::move(accounts);
  listed.groups = std::move(groups);
  listed.owningGroup = owningGroup;
  return listed;
}

// Leaves listed unset, since nothing is known of the entries; whoSteers has to refuse such a place
// instead of judging it by its mode.
ListedWriters unreadableList() {
  ListedWriters listed;
  listed.unreadable = true;
  return listed;
}

// Neither a directory nor a regular file. Mode 0777 is what links usually show, so a check that
// read it like a file's mode would refuse each link as open to every account.
FileStamp link(long owner) {
  FileStamp stamp = owned(owner, 0777, owner, false);
  stamp.regular = false;
  stamp.symbolicLink = true;
  return stamp;
}

// Account -1 has two meanings, told apart by refusal: with an empty refusal nobody besides root
// steers the log, and with a text the run must not go on. The because text names the place that
// led to the account.
struct AccessCase {
  const char* what;
  std::vector<Steering> steering;
  long account;
  const char* because;
  const char* refusal;
};

// One account besides root may steer the log; a second one, a group other than root's, or every
// account leads to a refusal. When the same account turns up twice, the first place found is the
// one named.
TEST(Steered, RootAloneOneAccountOrNobody) {
  // For example, in the case of two accounts 4343 owns the control file and 4242 the board's
  // directory, so the refusal names both places in the order of the list. Root's own entries, and
  // owner -1 from a file system without owners, count for nobody.
  const AccessCase cases[] = {
      {"root's alone",
       {at("the directory /", owned(0, 0755)), at("the directory /var/log", owned(0, 0755), true)},
       -1,
       "",
       ""},
      {"the board's directory",
       {at("the directory /srv", owned(0, 0755)), at("the directory /srv/bbs", owned(4242, 0755, 4242), true)},
       4242,
       "the directory /srv/bbs belongs to 4242",
       ""},
      {"the board's account twice",
       {at("the directory /srv/bbs", owned(4242, 0755)), at("the log /srv/bbs/zel.log", owned(4242, 0644, 0, false))},
       4242,
       "the directory /srv/bbs belongs to 4242",
       ""},
      {"two accounts",
       {at("the control file zeltran.ctl", owned(4343, 0644, 0, false)), at("the directory /srv/bbs", owned(4242, 0755))},
       -1,
       "",
       "the control file zeltran.ctl belongs to 4343, but the directory /srv/bbs belongs to 4242"},
      {"every account's directory",
       {at("the directory /srv/bbs", owned(0, 0777), true)},
       -1,
       "",
       "the directory /srv/bbs can be written by every account"},
      {"a sticky directory on the way",
       {at("the directory /tmp", owned(0, 01777)), at("the directory /tmp/bbs", owned(4242, 0755), true)},
       4242,
       "the directory /tmp/bbs belongs to 4242",
       ""},
      {"a sticky directory that holds the log",
       {at("the directory /tmp", owned(0, 01777), true)},
       -1,
       "",
       "the directory /tmp can be written by every account"},
      {"root's directory that a group writes",
       {at("the directory /srv/bbs", owned(0, 0775, 4242), true)},
       -1,
       "",
       "the directory /srv/bbs can be written by the group 4242"},
      {"root's directory that root's group writes", {at("the directory /srv/bbs", owned(0, 0775, 0), true)}, -1, "", ""},
      // What an access control list lets write counts as the mode bits do.
      {"root's control file that the board's account may write through its list",
       {at("the control file zeltran.ctl", owned(0, 0664, 0, false), false, listing({4242})),
        at("the directory /var/log", owned(0, 0755), true)},
       4242,
       "the control file zeltran.ctl can be written by 4242 (access control list)",
       ""},
      {"a listed account and another owner",
       {at("the directory /srv", owned(0, 0775), false, listing({4242})),
        at("the directory /srv/log", owned(4343, 0755), true)},
       -1,
       "",
       "the directory /srv can be written by 4242 (access control list), but the directory /srv/log belongs to 4343"},
      {"the board's directory that a group without an entry may write",
       {at("the directory /srv/bbs", owned(4242, 0775, 4242), true)},
       -1,
       "",
       "the directory /srv/bbs belongs to 4242, but the directory /srv/bbs can be written by the group 4242"},
      {"a list that lets the owning group write nothing though the mask shows it",
       {at("the directory /srv/log", owned(0, 0775, 4242), true, listing({4343}, {}, false))},
       4343,
       "the directory /srv/log can be written by 4343 (access control list)",
       ""},
      {"root listed", {at("the directory /srv", owned(0, 0775), true, listing({0}, {0}))}, -1, "", ""},
      {"a listed group",
       {at("the directory /srv/log", owned(4242, 0775, 4242), true, listing({}, {4343}))},
       -1,
       "",
       "the directory /srv/log belongs to 4242, but the directory /srv/log can be written by the group 4343 (access "
       "control list)"},
      {"root's directory whose own group may write behind the mask",
       {at("the directory /srv/log", owned(0, 0755, 4242), true, listing({}, {}, true))},
       -1,
       "",
       "the directory /srv/log can be written by the group 4242"},
      {"a list that cannot be read",
       {{"the directory /srv/log", owned(0, 0755), true, unreadableList(),
         "has an access control list that cannot be read"}},
       -1,
       "",
       "the directory /srv/log has an access control list that cannot be read"},
      // A link is replaced, not written: its owner counts, its mode bits do not.
      {"root's link", {at("the link /var/log/zeltran", link(0)), at("the directory /srv", owned(0, 0755), true)}, -1, "", ""},
      {"the board account's link in a sticky directory",
       {at("the directory /tmp", owned(0, 01777)), at("the link /tmp/log", link(4242)),
        at("the directory /srv", owned(0, 0755), true)},
       4242,
       "the link /tmp/log belongs to 4242",
       ""},
      {"a file system without owners", {at("the directory /mnt/fat", owned(-1, 0777), true)}, -1, "", ""},
  };
  for (const AccessCase& c : cases) {
    // Puts the name of the case into a failure message, since all cases fail on the same lines.
    SCOPED_TRACE(c.what);
    // All three results are compared, so a refusal that still named an account, or an account
    // without its reason, would fail.
    const Steered access = whoSteers(c.steering);
    EXPECT_EQ(access.account, c.account);
    EXPECT_EQ(access.because, c.because);
    EXPECT_EQ(access.refusal, c.refusal);
  }
}

}  // namespace
}  // namespace zeltran
