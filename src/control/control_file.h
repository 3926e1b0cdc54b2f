#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "control/control_text.h"

namespace zeltran {

// Sees every byte of the control file as it is read, to the end of the
// file, past the Ctrl-Z that ends the text for a run; `runEnded` once the
// text has ended for a run and the listener has heard all of it.
using BytesSeen = std::function<void(std::string_view bytes, bool runEnded)>;

// Opens and reads the control file, telling the listener of every line and
// `seen` of all its bytes; fatal 2 when it cannot be read whole.
ControlFile readControlText(const std::string& controlPath, const LineListener& listener, const BytesSeen& seen = {});

// The same for a run: fatal 3 when the file holds no valid rule.
ControlFile readControlFile(const std::string& controlPath);

}  // namespace zeltran
