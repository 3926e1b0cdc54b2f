/*
 * Masking writes over control bytes in place, so the length stays; shownName does this on its own
 * copy.
 */
#include "base/shown_text.h"

namespace zeltran {

void maskControlBytes(char* text, std::size_t length) {
  for (std::size_t i = 0; i < length; ++i)
    if (isControlByte(text[i])) text[i] = '?';
}

std::string shownName(std::string_view text) {
  std::string shown(text);
  maskControlBytes(shown.data(), shown.size());
  return shown;
}

}  // namespace zeltran
