/*
 * Decides for one user record whether it goes into the new user file. judgeRecord first sorts out
 * the exempt records, and only for the rest counts the days since the last call and looks for the
 * first matching rule. The functions keep no state between records.
 */
#include "userfile/verdict.h"


namespace zeltran {

bool ruleMatches(const PurgeRule& rule, std::uint16_t access, std::uint16_t calls, std::uint16_t dayCount) {
  // Evaluated whole, without a branch per term: most users meet no rule.
  return (rule.days <= dayCount) & (rule.access >= access) & ((rule.calls == 0) | (rule.calls >= calls));
}

int firstMatchingRule(const PurgeRuleTable& rules, std::uint16_t access, std::uint16_t calls, std::uint16_t dayCount) {
  for (std::size_t i = 0; i < rules.size(); ++i)
    if (ruleMatches(rules[i], access, calls, dayCount)) return static_cast<int>(i);
  return -1;
}

std::uint16_t recordDayCount(const UserRecord& record, DayNumber today) {
  const CallDate last = lastCallDate(record);
  return daysSince(today, dayNumber(last.month, last.day, last.year));
}

namespace {

Examination examinationOf(const UserRecord& record, std::uint64_t recordNumber, const RunSettings& settings) {
  // The order settles which reason is given: a permanent first record without CHKFIRST comes out
  // as sysopRecord, not permanent.
  if (recordNumber == 1 && !settings.chkFirst) return Examination::sysopRecord;
  if (isPermanent(record)) return Examination::permanent;
  if (userCalls(record) == 0 && settings.keepNoCalls) return Examination::noCalls;
  return Examination::examined;
}

}  // namespace

Verdict judgeRecord(const UserRecord& record, std::uint64_t recordNumber, const RunSettings& settings,
                    const PurgeRuleTable& rules, DayNumber today) {
  Verdict verdict;
  verdict.examination = examinationOf(record, recordNumber, settings);
  if (verdict.examination == Examination::examined) {
    verdict.dayCount = recordDayCount(record, today);
    verdict.ruleIndex = firstMatchingRule(rules, userAccess(record), userCalls(record), verdict.dayCount);
  }
  // A matched record is deleted from here on; so is one the board deleted before.
  const bool deleted = verdict.ruleIndex >= 0 || isDeleted(record);
  // Permanent is tested again because an exempt record can still carry the deleted mark, and PURGE
  // would drop it here.
  verdict.keep = !(settings.purge && deleted && !isPermanent(record));
  return verdict;
}

bool overPurgeLimit(std::uint64_t taken, std::uint64_t examined, unsigned maxPurge) {
  // Multiplied out to avoid rounding: at limit 10, 10 of 100 gives 1000 > 1000, false; 11 gives
  // 1100, true.
  return maxPurge != 0 && taken * 100 > examined * maxPurge;
}

}  // namespace zeltran
