#pragma once

#include <string>

#include "control/control_text.h"

namespace zeltran {

// Opens and reads the control file; fatal 2 when it cannot be read whole,
// fatal 3 when it holds no valid rule.
ControlFile readControlFile(const std::string& controlPath);

}  // namespace zeltran
