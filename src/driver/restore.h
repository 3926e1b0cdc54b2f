#pragma once

#include <string>
#include <vector>

#include "base/local_time.h"

namespace zeltran {

class Console;

// Lists the backups of a board's user file, or puts one back as USER.BBS
// through the same replacement as a run, so that a restore can be undone in
// turn. Arguments: [--list | --to N] [ctlfile], --help, --version. Gives the
// exit status.
int runRestore(const std::vector<std::string>& arguments, Console& console, const Clock& clock);

}  // namespace zeltran
