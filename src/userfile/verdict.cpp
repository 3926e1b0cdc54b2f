#include "userfile/verdict.h"

#include <algorithm>
#include <bit>
#include <stdexcept>

namespace zeltran {

bool ruleMatches(const PurgeRule& rule, std::uint16_t access, std::uint16_t calls, std::uint16_t dayCount) {
  // Evaluated whole, without a branch per term: most users meet no rule.
  return (rule.days <= dayCount) & (rule.access >= access) & ((rule.calls == 0) | (rule.calls >= calls));
}

static_assert(maxPurgeRules <= 31, "a rule is a bit of a 32-bit word, and a term's bounds need a place to spare");

RuleMatcher::RuleMatcher(const PurgeRuleTable& rules)
    : access_(termOf(rules, [](const PurgeRule& rule) { return rule.access; })),
      calls_(termOf(rules, [](const PurgeRule& rule) { return rule.calls == 0 ? std::uint16_t{0xFFFF} : rule.calls; })),
      daysAgo_(termOf(rules, [](const PurgeRule& rule) { return static_cast<std::uint16_t>(0xFFFF - rule.days); })) {}

RuleMatcher::Term RuleMatcher::termOf(const PurgeRuleTable& rules, std::uint16_t (*boundOf)(const PurgeRule&)) {
  if (rules.size() > maxPurgeRules) throw std::invalid_argument("more rules than a run takes");
  Term term;
  term.bounds.fill(0xFFFF);
  term.rulesFrom.fill(0);
  std::size_t count = 0;
  for (const PurgeRule& rule : rules) term.bounds[count++] = boundOf(rule);
  std::sort(term.bounds.begin(), term.bounds.begin() + static_cast<std::ptrdiff_t>(count));
  for (std::size_t k = 0; k < term.bounds.size(); ++k)
    for (std::size_t i = 0; i < rules.size(); ++i)
      if (boundOf(rules[i]) >= term.bounds[k]) term.rulesFrom[k] |= std::uint32_t{1} << i;
  return term;
}

// The rules met are those whose bound is at least the value: from the first
// bound that is. Found without a branch, since the values are the users'.
std::uint32_t RuleMatcher::Term::met(std::uint16_t value) const {
  std::size_t first = 0;
  for (std::size_t step = bounds.size() / 2; step > 0; step /= 2)
    first += bounds[first + step - 1] < value ? step : 0;
  return rulesFrom[first];
}

int RuleMatcher::firstMatch(std::uint16_t access, std::uint16_t calls, std::uint16_t dayCount) const {
  const std::uint32_t rules =
      access_.met(access) & calls_.met(calls) & daysAgo_.met(static_cast<std::uint16_t>(0xFFFF - dayCount));
  return rules == 0 ? -1 : std::countr_zero(rules);
}

std::uint16_t recordDayCount(const UserRecord& record, DayNumber today) {
  const CallDate last = lastCallDate(record);
  return daysSince(today, dayNumber(last.month, last.day, last.year));
}

namespace {

Examination examinationOf(const UserRecord& record, std::uint64_t recordNumber, const RunSettings& settings) {
  if (recordNumber == 1 && !settings.chkFirst) return Examination::sysopRecord;
  if (isPermanent(record)) return Examination::permanent;
  if (userCalls(record) == 0 && settings.keepNoCalls) return Examination::noCalls;
  return Examination::examined;
}

}  // namespace

Verdict judgeRecord(const UserRecord& record, std::uint64_t recordNumber, const RunSettings& settings,
                    const RuleMatcher& rules, DayNumber today) {
  Verdict verdict;
  verdict.examination = examinationOf(record, recordNumber, settings);
  if (verdict.examination == Examination::examined) {
    verdict.dayCount = recordDayCount(record, today);
    verdict.ruleIndex = rules.firstMatch(userAccess(record), userCalls(record), verdict.dayCount);
  }
  // A matched record is deleted from here on; so is one the board deleted before.
  const bool deleted = verdict.ruleIndex >= 0 || isDeleted(record);
  verdict.keep = !(settings.purge && deleted && !isPermanent(record));
  return verdict;
}

bool overPurgeLimit(std::uint64_t taken, std::uint64_t examined, unsigned maxPurge) {
  return maxPurge != 0 && taken * 100 > examined * maxPurge;
}

}  // namespace zeltran
