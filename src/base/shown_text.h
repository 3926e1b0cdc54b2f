#pragma once

#include <string>
#include <string_view>

namespace zeltran {

// 0x00-0x1F and 0x7F; the high half of the code page is shown as it is.
inline bool isControlByte(char c) {
  const auto byte = static_cast<unsigned char>(c);
  return (byte < 0x20) | (byte == 0x7F);
}

// A control byte could move the cursor, set the window title or begin a
// forged log line: wherever the program shows a text it did not write (a
// user's name, a line of the control file, a note found on the disk), each
// control byte is shown as '?'.
void maskControlBytes(char* text, std::size_t length);

// The text with each control byte shown as '?'.
std::string shownName(std::string_view text);

}  // namespace zeltran
