#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "base/local_time.h"
#include "base/shown_text.h"
#include "userfile/user_record.h"

namespace zeltran {

// "Processing: <name padded to 36>\r", into a reused buffer; in this and the
// marking line, control bytes of the name are shown as '?'.
void formatProgressLine(std::string& line, std::string_view name);

// "Marking: <name padded to 25>A=<6>C=<6>D=<n>", or "Purging:" under PURGE;
// no line end.
void formatMarkingLine(std::string& line, std::string_view name, std::uint16_t access, std::uint16_t calls,
                       std::uint16_t dayCount, bool purge);

// "1995-06-15": a user's last call as the preview and the restore show it.
inline std::string callDateText(const CallDate& date) {
  return formatTime({static_cast<int>(date.year), static_cast<int>(date.month), static_cast<int>(date.day)},
                    isoDatePattern);
}

}  // namespace zeltran
