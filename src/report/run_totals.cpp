#include "report/run_totals.h"

namespace zeltran {

std::string ruleLabel(const PurgeRuleTable& rules, const std::vector<std::size_t>& ruleLines, std::size_t index) {
  const PurgeRule& rule = rules.at(index);
  return "rule " + std::to_string(index + 1) + " (A:" + std::to_string(rule.access) + " C:" +
         std::to_string(rule.calls) + " D:" + std::to_string(rule.days) + ", line " +
         std::to_string(index < ruleLines.size() ? ruleLines[index] : 0) + ")";
}

std::string trailingPieceLine(std::uint64_t bytes, const std::string& userFile, const std::string& backupFile) {
  return userFile + " ended in a piece of " + std::to_string(bytes) +
         " bytes, shorter than a record: it is no user, and the new " + userFile + " leaves it out; " + backupFile +
         " keeps it until the next run replaces that file";
}

std::string runTotalsLine(const PassTotals& totals, const std::vector<std::size_t>& ruleLines, bool purge,
                          const std::string& previousFileNames) {
  std::string line = std::to_string(totals.records) + " records read; ";
  for (std::size_t i = 0; i < totals.markedByRule.size(); ++i)
    line += "rule " + std::to_string(i + 1) + " (line " + std::to_string(i < ruleLines.size() ? ruleLines[i] : 0) +
            ") " + (purge ? "purged " : "marked ") + std::to_string(totals.markedByRule[i]) + ", ";
  if (!totals.markedByRule.empty()) line.replace(line.size() - 2, 2, "; ");
  line += std::to_string(totals.droppedBefore) + " dropped as deleted before; " + std::to_string(totals.kept) + " kept; ";
  if (totals.trailingBytes != 0)
    line += "a trailing piece of " + std::to_string(totals.trailingBytes) + " bytes left out; ";
  return line + "the previous USER.BBS is now " + previousFileNames;
}

}  // namespace zeltran
