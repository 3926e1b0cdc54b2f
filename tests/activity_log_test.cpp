#include "report/activity_log.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "base/program.h"
#include "support.h"

namespace zeltran {
namespace {

using test::readFile;
using test::writeFile;

// Drives the log as a run does, the clock moving on between the steps.
class LogRun : public ::testing::Test {
 protected:
  std::string write(bool logMax, bool logCriteria, bool purge = false) {
    RunSettings settings;
    settings.logEnabled = true;
    settings.logPath = path;
    settings.logMax = logMax;
    settings.logCriteria = logCriteria;
    ActivityLog log([this] { return now; });
    now = {1995, 6, 15, 14, 2, 33};
    log.open(settings);
    log.writeHeader();
    log.writeRulesTable({{10, 3, 90}, {5, 0, 365}});
    now.second = 34;
    log.writeMarkingLine(std::string(purge ? "Purging" : "Marking") +
                         ": JOHN SMITH               A=5     C=0     D=400");
    now.second = 35;
    log.writeTrailer();
    log.close();
    return readFile(path);
  }

  test::TempDir dir;
  std::string path = dir / "ZELTRAN.LOG";
  LocalTime now;
};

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

TEST_F(LogRun, WithoutCriteriaAnEmptyLineStandsForTheRules) {
  EXPECT_EQ(write(false, false, true), "\nZELTRAN (v1.20)\n" + noticeLine() +
                                           "\n(Program started:  1995 Jun 15  14:02:33)\n"
                                           "\n"
                                           "Purging: JOHN SMITH               A=5     C=0     D=400\n"
                                           "\n(Program finished:  1995 Jun 15  14:02:35)\n"
                                           "Operation complete.  Thank-you for using ZELTRAN.\n\n");
}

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

TEST_F(LogRun, AppendsAfterWhateverTheFileHolds) {
  const std::string appended = write(false, true);
  for (const std::string earlier : {"an earlier run\n", "an earlier run\n\x1a"}) {
    writeFile(path, earlier);
    EXPECT_EQ(write(false, true), earlier + appended);
  }
}

TEST(LogTime, MonthNamesAreEnglishAndFieldsTwoDigits) {
  EXPECT_EQ(logTimePrefix({2026, 1, 2, 3, 4, 5}), "+ 02 Jan 03:04:05 ZEL  ");
  EXPECT_EQ(logTimePrefix({2026, 12, 31, 23, 59, 59}), "+ 31 Dec 23:59:59 ZEL  ");
  EXPECT_EQ(logDateStamp({1995, 9, 7, 0, 0, 0}), "1995 Sep 07  00:00:00");
}

}  // namespace
}  // namespace zeltran
