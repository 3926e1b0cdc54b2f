#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace zeltran {

// 0x00-0x1F and 0x7F; the high half of the code page is shown as it is.
inline bool isControlByte(char c) {
  const auto byte = static_cast<unsigned char>(c);
  return (byte < 0x20) | (byte == 0x7F);
}

// The name with each control byte shown as '?'.
std::string shownName(std::string_view name);

// "Processing: <name padded to 36>\r", into a reused buffer; in this and the
// marking line, control bytes of the name are shown as '?'.
void formatProgressLine(std::string& line, std::string_view name);

// "Marking: <name padded to 25>A=<6>C=<6>D=<n>", or "Purging:" under PURGE;
// no line end.
void formatMarkingLine(std::string& line, std::string_view name, std::uint16_t access, std::uint16_t calls,
                       std::uint16_t dayCount, bool purge);

}  // namespace zeltran
