#pragma once

#include "base/local_time.h"

#include <cstdint>

namespace zeltran {

// Days since 1 March 1936, in 16 bits. Every fourth year is a leap year,
// which holds up to 28 February 2100.
using DayNumber = std::uint16_t;

// Accepts any month and day, in range or not, and gives a number all the same.
DayNumber dayNumber(unsigned month, unsigned day, unsigned year);

// The day number of a date of the clock.
DayNumber dayNumberOf(const LocalTime& date);

// Days from the last call to today. A last call dated after today, from a
// clock set wrong, counts as today: it must never make a user look ancient.
std::uint16_t daysSince(DayNumber today, DayNumber lastCall);

}  // namespace zeltran
