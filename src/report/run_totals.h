#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "userfile/purge_pass.h"

namespace zeltran {

// One line of a run's totals, without its line end: "14 records read; rule 1
// (line 45) marked 1, ...; 1 dropped as deleted before; 9 kept; the previous
// USER.BBS is now USER.BB$".
std::string runTotalsLine(const PassTotals& totals, const std::vector<std::size_t>& ruleLines, bool purge,
                          const std::string& previousFileNames);

// A user file that ended in a piece shorter than a record, said once the
// swap is through, without its line end.
std::string trailingPieceLine(std::uint64_t bytes, const std::string& userFile, const std::string& backupFile);

}  // namespace zeltran
