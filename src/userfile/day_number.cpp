/*
 * Turns calendar dates into consecutive day counts and measures the gap between two of them, with
 * integer arithmetic alone.
 */
#include "userfile/day_number.h"

namespace zeltran {

DayNumber dayNumber(unsigned month, unsigned day, unsigned year) {
  // The shifted year begins in March, so that February's leap day comes last.
  const bool afterFebruary = month > 2;
  const unsigned shiftedMonth = afterFebruary ? month - 3 : month + 9;
  const auto shiftedYear = static_cast<std::uint16_t>(afterFebruary ? year - 1936 : year - 1937);
  const std::uint32_t yearDays = (1461u * shiftedYear) / 4u;
  // Days before the shifted month: 0 for March, 31 for April, 61 for May. So 29 February 1940
  // gives 29 + 1095 + 337 - 1 = 1460, and 1 March gives 1461.
  const std::uint32_t monthDays = (153u * shiftedMonth + 2u) / 5u;
  return static_cast<DayNumber>(day + yearDays + monthDays - 1u);
}

std::uint16_t daysSince(DayNumber today, DayNumber lastCall) {
  // Without the test, a call dated one day ahead would give 65535.
  return lastCall > today ? 0 : static_cast<std::uint16_t>(today - lastCall);
}

DayNumber dayNumberOf(const LocalTime& date) {
  return dayNumber(static_cast<unsigned>(date.month), static_cast<unsigned>(date.day),
                   static_cast<unsigned>(date.year));
}

}  // namespace zeltran
