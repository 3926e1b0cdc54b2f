#pragma once

#include <string>
#include <vector>

#include "base/local_time.h"

namespace zeltran {

class Console;

// One whole run, from the banner to the closing lines; gives the exit status:
// 0 after a complete run, the fatal code otherwise.
int runZeltran(const std::vector<std::string>& arguments, Console& console, const Clock& clock);

}  // namespace zeltran
