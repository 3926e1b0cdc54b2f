#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/local_time.h"

namespace zeltran {

// A generation of the user file, kept with KEEPBACKUPS: "USER.BBS-", a
// number that only grows from run to run, and the time it was made in UTC,
// "USER.BBS-000042-20261216-224301Z". The number orders them, so that no
// clock set back or time zone can put a new one before an old one; the time
// is for the sysop. Earlier versions named them by the run's local time
// alone, "USER.BBS-20261216-224301" ("-2" and on after a second run in one
// second): such names are still generations, older than any numbered one.
inline constexpr const char* generationPrefix = "USER.BBS-";

// The numbers go up to 19 digits.
inline constexpr std::uint64_t highestGenerationNumber = 9'999'999'999'999'999'999ULL;

struct GenerationName {
  std::uint64_t sequence = 0;  // 0 for a name by local time alone
  LocalTime made;              // in UTC where `utc`, else the local time in the name
  bool utc = false;
  std::uint64_t sameSecond = 0;  // a name by local time: the "-2" of a second run in one second
};

// What follows the prefix, read; nothing where it is no generation's name.
std::optional<GenerationName> readGenerationName(std::string_view afterPrefix);

// What follows the prefix for the generation numbered `sequence`, made at
// `secondsSince1970`.
std::string generationNameFor(std::uint64_t sequence, std::int64_t secondsSince1970);

// `a` was made after `b`.
bool madeAfter(const GenerationName& a, const GenerationName& b);

// When it was made, on the local clock.
LocalTime madeLocally(const GenerationName& generation);

}  // namespace zeltran
