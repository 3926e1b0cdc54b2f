#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "base/shown_text.h"

namespace zeltran {

// "Processing: <name padded to 36>\r", into a reused buffer; in this and the
// marking line, control bytes of the name are shown as '?'.
void formatProgressLine(std::string& line, std::string_view name);

// "Marking: <name padded to 25>A=<6>C=<6>D=<n>", or "Purging:" under PURGE;
// no line end.
void formatMarkingLine(std::string& line, std::string_view name, std::uint16_t access, std::uint16_t calls,
                       std::uint16_t dayCount, bool purge);

}  // namespace zeltran
