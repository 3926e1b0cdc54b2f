#pragma once

#include <string>
#include <vector>

#include "base/local_time.h"

namespace zeltran {

class Console;

// Shows, record by record, what a run with the same control file would do,
// and changes nothing. Arguments: [--csv] [ctlfile]. Gives the exit status.
int runPreview(const std::vector<std::string>& arguments, Console& console, const Clock& clock);

}  // namespace zeltran
