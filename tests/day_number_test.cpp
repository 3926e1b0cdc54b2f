#include "userfile/day_number.h"

#include <gtest/gtest.h>

namespace zeltran {
namespace {

struct DayCase {
  unsigned month, day, year;
  DayNumber expected;
};

TEST(DayNumber, MatchesTheCalendarAndTheWorkedValues) {
  const DayCase cases[] = {
      {3, 1, 1936, 0},      {1, 1, 1980, 16011},  {6, 15, 1995, 21655},  {2, 29, 1996, 21914},
      {2, 28, 1996, 21913}, {3, 1, 1996, 21915},  {12, 31, 2099, 59840}, {0, 0, 1980, 15979},
      {3, 15, 1995, 21563}, {2, 28, 1995, 21548}, {3, 1, 1995, 21549},
  };
  for (const DayCase& c : cases)
    EXPECT_EQ(dayNumber(c.month, c.day, c.year), c.expected) << c.year << "-" << c.month << "-" << c.day;
}

TEST(DayNumber, OutOfRangeFieldsStillGiveANumber) {
  // The packed date can hold day 31 of February, or months 13 to 15.
  EXPECT_EQ(dayNumber(13, 1, 1995), 21855);
  EXPECT_EQ(dayNumber(2, 31, 1995), dayNumber(3, 3, 1995));
}

TEST(DaysSince, CountsBackAndNeverIntoTheFuture) {
  const DayNumber today = dayNumber(6, 15, 1995);
  EXPECT_EQ(daysSince(today, today), 0);
  EXPECT_EQ(daysSince(today, dayNumber(0, 0, 1980)), 5676);
  EXPECT_EQ(daysSince(today, dayNumber(6, 14, 1995)), 1);
  // A last call after today, from a clock set wrong, counts as today.
  EXPECT_EQ(daysSince(today, dayNumber(6, 16, 1995)), 0);
  EXPECT_EQ(daysSince(today, dayNumber(1, 1, 2090)), 0);
}

}  // namespace
}  // namespace zeltran
