// Any bytes as a control file, read by the check: the run's reading and a
// person's reading compared line by line must never crash, and the run's
// reading stays what the reader alone makes of the bytes.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "control/control_file.h"
#include "control/two_readings.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  for (const bool backslashSeparates : {false, true}) {
    zeltran::TwoReadings readings(zeltran::CheckContext{17000, backslashSeparates});
    // The bytes in the reader's own pieces, as the check is handed them.
    for (std::size_t at = 0; at < text.size(); at += 4096) readings.saw(text.substr(at, 4096));
    const zeltran::ControlFile control = zeltran::parseControlText(
        text, [&](const zeltran::LineReading& reading, const zeltran::ControlFile& soFar) {
          (void)readings.heard(reading, soFar);
        });
    (void)readings.finish(control);
    const zeltran::ControlFile alone = zeltran::parseControlText(text);
    if (alone.rules.size() != control.rules.size() || alone.settings.purge != control.settings.purge ||
        alone.settings.logPath != control.settings.logPath || alone.settings.userPath != control.settings.userPath)
      std::abort();
  }
  return 0;
}
