#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "userfile/purge_pass.h"

namespace zeltran {

// A rule as the sysop finds it in the control file: its number, its terms
// as the run reads them and its line, "rule 4 (A:50 C:1 D:7, line 59)"
// (C:0: any number of calls).
std::string ruleLabel(const PurgeRuleTable& rules, const std::vector<std::size_t>& ruleLines, std::size_t index);

// One line of a run's totals, without its line end: "14 records read; rule
// 1 (A:10 C:3 D:90, line 45) purged 2: ANN, BOB; rule 2 (A:5 C:0 D:365,
// line 46) purged 0; 1 dropped as deleted before; 9 kept; the previous
// USER.BBS is now USER.BB$". A rule names up to five of the users it took
// ("..., EVE and 29 more"); without PURGE it tells those it marked newly
// from those marked already: "marked 348: 2 newly (ANN, BOB), 346 marked
// already".
std::string runTotalsLine(const PassTotals& totals, const PurgeRuleTable& rules,
                          const std::vector<std::size_t>& ruleLines, bool purge, const std::string& previousFileNames);

// Why the limit stops a run with these totals, without its line end: "12
// of 30 examined users would go (40%), more than MAXPURGE 25 allows;
// MAXPURGE 40 would let the run through"; nothing where the run may go on.
// The users taken are those marked and, under PURGE, dropped. The run, its
// check first and the preview decide by this alone.
std::optional<std::string> purgeLimitStop(const PassTotals& totals, unsigned maxPurge);

// A user file that ended in a piece shorter than a record, said once the
// swap is through, without its line end.
std::string trailingPieceLine(std::uint64_t bytes, const std::string& userFile, const std::string& backupFile);

}  // namespace zeltran
