/*
 * Words the counts of a pass for the log and the reports, and says whether the purge limit stops a
 * run. The limit's decision and its explanation are one result: an empty optional lets the run go
 * on, a text is the reason it stops. Rules are named through ruleLabel throughout, and the counts,
 * names and line numbers of the rules are separate lists matched by the rule's index.
 */
#include "report/run_totals.h"

#include "base/shown_text.h"
#include "userfile/verdict.h"

namespace zeltran {

std::string ruleLabel(const PurgeRuleTable& rules, const std::vector<std::size_t>& ruleLines, std::size_t index) {
  const PurgeRule& rule = rules.at(index);
  return "rule " + std::to_string(index + 1) + " (A:" + std::to_string(rule.access) + " C:" +
         std::to_string(rule.calls) + " D:" + std::to_string(rule.days) + ", line " +
         std::to_string(index < ruleLines.size() ? ruleLines[index] : 0) + ")";
}

// "12 of 30 examined users would go (40%), more than MAXPURGE 25 allows;
// MAXPURGE 40 would let the run through": the count, the share and the
// smallest limit that would pass it, so that a stop says all in one line.
std::optional<std::string> purgeLimitStop(const PassTotals& totals, unsigned maxPurge) {
  const std::uint64_t taken = totals.taken(), examined = totals.examined;
  if (!overPurgeLimit(taken, examined, maxPurge)) return std::nullopt;
  std::string text = std::to_string(taken) + " of " + std::to_string(examined) + " examined users would go";
  // With nobody examined there is no share to give, and the division would be by zero.
  if (examined != 0) {
    // The share in tenths of a per cent, rounded to the nearest: 12 of 30 gives 12015 / 30 = 400,
    // shown as 40%, and 1 of 3 gives 333, shown as 33.3%. At a limit of 25, 2501 of 10000 rounds
    // to 250 and so reads "just over 25%".
    const std::uint64_t tenths = (taken * 1000 + examined / 2) / examined;
    // A share only just above the limit must not read as the limit itself.
    if (tenths <= std::uint64_t{maxPurge} * 10)
      text += " (just over " + std::to_string(maxPurge) + "%)";
    else
      text += " (" + std::to_string(tenths / 10) + (tenths % 10 ? "." + std::to_string(tenths % 10) : "") + "%)";
  }
  text += ", more than MAXPURGE " + std::to_string(maxPurge) + " allows; ";
  // The least whole per cent with taken * 100 <= examined * limit.
  const std::uint64_t least = examined == 0 ? 101 : (taken * 100 + examined - 1) / examined;
  // `least` is rounded up, as rounding down would name a limit that still stops the run: 2501 of
  // 10000 gives 26, not 25. With nobody examined, 101 leads to the second sentence.
  return text + (least <= 100 ? "MAXPURGE " + std::to_string(least) + " would let the run through"
                              : "no MAXPURGE would let the run through");
}

std::string trailingPieceLine(std::uint64_t bytes, const std::string& userFile, const std::string& backupFile) {
  return userFile + " ended in a piece of " + std::to_string(bytes) +
         " bytes, shorter than a record: it is no user, and the new " + userFile + " leaves it out; " + backupFile +
         " keeps it until the next run replaces that file";
}

namespace {

// "ANN, BOB, CY, DI, EVE and 29 more"
std::string someNames(const std::vector<std::string>& names, std::uint64_t of) {
  // `of` is the full count and `names` may hold only the first few: five names of 34 end in "and
  // 29 more".
  std::string text;
  for (const std::string& name : names) text += (text.empty() ? "" : ", ") + name;
  if (of > names.size()) text += " and " + std::to_string(of - names.size()) + " more";
  return text;
}

}  // namespace

std::string runTotalsLine(const PassTotals& totals, const PurgeRuleTable& rules,
                          const std::vector<std::size_t>& ruleLines, bool purge, const std::string& previousFileNames) {
  std::string line = std::to_string(totals.records) + " records read; ";
  for (std::size_t i = 0; i < totals.markedByRule.size(); ++i) {
    const std::uint64_t taken = totals.markedByRule[i];
    const std::vector<std::string> none;
    // A rule with no list of names is treated as one with an empty list.
    const std::vector<std::string>& names = i < totals.namesByRule.size() ? totals.namesByRule[i] : none;
    line += ruleLabel(rules, ruleLines, i) + (purge ? " purged " : " marked ") + std::to_string(taken);
    if (purge && taken != 0) {
      line += ": " + someNames(names, taken);
    } else if (!purge && taken != 0) {
      // The users marked before are part of `taken`, so the difference is those marked by this
      // run: 348 taken with 346 before gives 2 newly. The names are counted against that
      // difference, not against `taken`.
      const std::uint64_t before = i < totals.markedBeforeByRule.size() ? totals.markedBeforeByRule[i] : 0;
      line += ": " + std::to_string(taken - before) + " newly";
      if (taken != before) line += " (" + someNames(names, taken - before) + ")";
      line += ", " + std::to_string(before) + " marked already";
    }
    line += "; ";
  }
  line += std::to_string(totals.droppedBefore) + " dropped as deleted before; " + std::to_string(totals.kept) +
          " kept; ";
  if (totals.trailingBytes != 0)
    line += "a trailing piece of " + std::to_string(totals.trailingBytes) + " bytes left out; ";
  return line + "the previous USER.BBS is now " + previousFileNames;
}

}  // namespace zeltran
