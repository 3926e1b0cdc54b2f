#include "report/run_totals.h"

namespace zeltran {

std::string runTotalsLine(const PassTotals& totals, const std::vector<std::size_t>& ruleLines, bool purge,
                          const std::string& previousFileNames) {
  std::string line = std::to_string(totals.records) + " records read; ";
  for (std::size_t i = 0; i < totals.markedByRule.size(); ++i)
    line += "rule " + std::to_string(i + 1) + " (line " + std::to_string(i < ruleLines.size() ? ruleLines[i] : 0) +
            ") " + (purge ? "purged " : "marked ") + std::to_string(totals.markedByRule[i]) + ", ";
  if (!totals.markedByRule.empty()) line.replace(line.size() - 2, 2, "; ");
  return line + std::to_string(totals.droppedBefore) + " dropped as deleted before; " + std::to_string(totals.kept) +
         " kept; the previous USER.BBS is now " + previousFileNames;
}

}  // namespace zeltran
