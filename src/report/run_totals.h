#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "userfile/purge_pass.h"

namespace zeltran {

// One line of a run's totals, without its line end: "14 records read; rule 1
// (line 45) marked 1, ...; 1 dropped as deleted before; 9 kept; the previous
// USER.BBS is now USER.BB$".
std::string runTotalsLine(const PassTotals& totals, const std::vector<std::size_t>& ruleLines, bool purge,
                          const std::string& previousFileNames);

}  // namespace zeltran
