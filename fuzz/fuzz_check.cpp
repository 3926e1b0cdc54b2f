// Any bytes as a control file, read by the check: the run's reading and a
// person's reading compared line by line must never crash, and the run's
// reading stays what the reader alone makes of the bytes.
//
// The first byte is no part of the file: its lowest bit chooses the system
// whose paths a person reads ("\" and "c:" path syntax or not), the next
// three the size of the pieces the check and the run's reader alone are
// handed the bytes in (a UTF-16 character, a line or the head that decides
// the encoding split across pieces).
// One reading an input keeps each input cheap; the fuzzer flips these bits
// as it flips any other.

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "control/control_file.h"
#include "control/two_readings.h"

namespace {

bool sameReading(const zeltran::ControlFile& a, const zeltran::ControlFile& b) {
  const zeltran::RunSettings &x = a.settings, &y = b.settings;
  const bool sameSettings = x.chkFirst == y.chkFirst && x.purge == y.purge && x.logMax == y.logMax &&
                            x.keepNoCalls == y.keepNoCalls && x.logCriteria == y.logCriteria &&
                            x.logEnabled == y.logEnabled && x.logPath == y.logPath && x.userPath == y.userPath &&
                            x.maxPurge == y.maxPurge && x.keepBackups == y.keepBackups;
  const auto sameRule = [](const zeltran::PurgeRule& r, const zeltran::PurgeRule& s) {
    return r.access == s.access && r.calls == s.calls && r.days == s.days;
  };
  return sameSettings && a.ruleLines == b.ruleLines && a.unapplied.size() == b.unapplied.size() &&
         std::equal(a.rules.begin(), a.rules.end(), b.rules.begin(), b.rules.end(), sameRule);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const bool backslashSeparates = (data[0] & 1) != 0;
  // The bytes first, in pieces as the reads of a run hand them over.
  constexpr std::array<std::size_t, 8> pieceSizes = {4096, 1, 2, 3, 64, 255, 511, 513};
  const std::size_t pieceSize = pieceSizes[(data[0] >> 1) % pieceSizes.size()];
  const std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);
  // The run's reader alone takes the same pieces.
  zeltran::TwoReadings readings(zeltran::CheckContext{17000, backslashSeparates});
  zeltran::ControlTextReader alone;
  for (std::size_t at = 0; at < text.size(); at += pieceSize) {
    readings.saw(text.substr(at, pieceSize));
    alone.feed(text.substr(at, pieceSize));
  }
  const zeltran::ControlFile control = zeltran::parseControlText(
      text, [&](const zeltran::LineReading& reading, const zeltran::ControlFile& soFar) {
        (void)readings.heard(reading, soFar);
      });
  (void)readings.finish(control);
  if (!sameReading(alone.finish(), control)) std::abort();
  return 0;
}
