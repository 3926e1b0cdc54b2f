/*
 * Reads and builds the part of a backup's name that follows the prefix, and tells which of two
 * generations is newer. Reading knows two forms by their last character: a closing 'Z' means a
 * number and a UTC time, anything else a local time with an optional run suffix. Both fill one
 * GenerationName, which madeAfter and madeLocally work on without the text.
 */
#include "userfile/generations.h"

#include <algorithm>
#include <cstdio>
#include <tuple>

namespace zeltran {

namespace {

bool allDigits(std::string_view text) {
  if (text.empty()) return false;
  for (const char c : text)
    if (c < '0' || c > '9') return false;
  return true;
}

// At most 19 digits: every such number fits.
std::optional<std::uint64_t> number(std::string_view digits) {
  if (!allDigits(digits) || digits.size() > 19) return std::nullopt;
  std::uint64_t value = 0;
  for (const char c : digits) value = value * 10 + static_cast<std::uint64_t>(c - '0');
  return value;
}

// "20261216-224301": a date and a time of day, as the name has them.
std::optional<LocalTime> readStamp(std::string_view stamp) {
  // The length is tested first, so that stamp[8] and both substr calls stay within the text.
  if (stamp.size() != 15 || stamp[8] != '-' || !allDigits(stamp.substr(0, 8)) || !allDigits(stamp.substr(9)))
    return std::nullopt;
  const auto part = [&](std::size_t at, std::size_t digits) { return static_cast<int>(*number(stamp.substr(at, digits))); };
  return LocalTime{part(0, 4), part(4, 2), part(6, 2), part(9, 2), part(11, 2), part(13, 2)};
}

}  // namespace

std::optional<GenerationName> readGenerationName(std::string_view afterPrefix) {
  GenerationName generation;
  if (afterPrefix.ends_with('Z')) {
    // "000042-20261216-224301Z"
    const std::size_t dash = afterPrefix.find('-');
    // The number is padded to six digits when written, so "42-20261216-224301Z" is no generation's
    // name.
    if (dash == std::string_view::npos || dash < 6) return std::nullopt;
    const auto sequence = number(afterPrefix.substr(0, dash));
    // Leaves out the dash and the 'Z': of 23 characters with the dash at 6, the 15 from position 7
    // on are the stamp.
    const auto made = readStamp(afterPrefix.substr(dash + 1, afterPrefix.size() - dash - 2));
    // A sequence of 0 stands for a name by local time, so a numbered name may not carry it.
    if (!sequence || *sequence == 0 || !made) return std::nullopt;
    generation.sequence = *sequence;
    generation.made = *made;
    generation.utc = true;
    return generation;
  }
  // "20261216-224301", "20261216-224301-2"
  const auto made = readStamp(afterPrefix.substr(0, 15));
  if (!made) return std::nullopt;
  generation.made = *made;
  if (afterPrefix.size() > 15) {
    // "-2" gives 2; a dash with nothing after it is refused, as number() takes no empty text.
    const auto run = afterPrefix[15] == '-' ? number(afterPrefix.substr(16)) : std::nullopt;
    if (!run) return std::nullopt;
    generation.sameSecond = *run;
  }
  return generation;
}

std::string generationNameFor(std::uint64_t sequence, std::int64_t secondsSince1970) {
  // A clock beyond the years of four digits still names a generation.
  const LocalTime t = utcTimeAt(std::clamp<std::int64_t>(secondsSince1970, 0, 253402300799));
  char number[32];
  std::snprintf(number, sizeof number, "%06llu-", static_cast<unsigned long long>(sequence));
  return number + formatTime(t, generationTimePattern);
}

bool madeAfter(const GenerationName& a, const GenerationName& b) {
  const auto key = [](const GenerationName& g) {
    const LocalTime& t = g.made;
    return std::tuple(g.sequence, t.year, t.month, t.day, t.hour, t.minute, t.second, g.sameSecond);
  };
  // The sequence is compared first, so a clock set back cannot reorder numbered names; equal keys
  // give false both ways, as a sort's comparison needs.
  return key(a) > key(b);
}

LocalTime madeLocally(const GenerationName& generation) {
  return generation.utc ? localTimeAt(secondsOfUtc(generation.made)) : generation.made;
}

}  // namespace zeltran
