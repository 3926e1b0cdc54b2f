// Any bytes as a control file: the reader must never crash, never store a
// rule outside the valid ranges and never store more than twenty.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "control/control_file.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const zeltran::ControlFile control =
      zeltran::parseControlText(std::string_view(reinterpret_cast<const char*>(data), size));
  if (control.rules.size() > zeltran::maxPurgeRules) std::abort();
  for (const zeltran::PurgeRule& rule : control.rules) {
    const bool valid =
        rule.access >= 1 && rule.access <= 32767 && rule.calls <= 32767 && rule.days >= 1 && rule.days <= 32767;
    if (!valid) std::abort();
  }
  if (!control.settings.logEnabled && !control.settings.logPath.empty()) std::abort();
  return 0;
}
