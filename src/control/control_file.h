#pragma once

#include <string>

#include "control/control_text.h"

namespace zeltran {

// Opens and reads the control file, telling the listener of every line;
// fatal 2 when it cannot be read whole.
ControlFile readControlText(const std::string& controlPath, const LineListener& listener);

// The first bytes of the control file as they are, for a look at its
// encoding; empty when it cannot be read.
std::string controlFileHead(const std::string& controlPath);

// The same for a run: fatal 3 when the file holds no valid rule.
ControlFile readControlFile(const std::string& controlPath);

}  // namespace zeltran
