#pragma once

#include <array>
#include <cstdint>

#include "control/control_text.h"
#include "userfile/day_number.h"
#include "userfile/user_record.h"

namespace zeltran {

// Why a record was or was not held against the rules.
enum class Examination {
  examined,
  sysopRecord,  // the file's first record, without CHKFIRST
  permanent,
  noCalls,  // no calls yet, under KEEPNOCALLS
};

// What the pass does with one record.
struct Verdict {
  Examination examination = Examination::examined;
  std::uint16_t dayCount = 0;  // set for examined records only
  int ruleIndex = -1;          // the first rule that matches, or -1
  bool keep = true;            // written to the new user file
};

// Days from the record's last call to today.
std::uint16_t recordDayCount(const UserRecord& record, DayNumber today);

// What a rule means: access at most A, calls at most C (any with C 0), and
// at least D days since the last call.
bool ruleMatches(const PurgeRule& rule, std::uint16_t access, std::uint16_t calls, std::uint16_t dayCount);

// The first rule that matches, found in three look-ups rather than a test of
// every rule: the pass asks for each record, and a full table of twenty
// rules, most of which match nobody, is the common case.
class RuleMatcher {
 public:
  explicit RuleMatcher(const PurgeRuleTable& rules);

  // Index of the first rule that matches, or -1.
  int firstMatch(std::uint16_t access, std::uint16_t calls, std::uint16_t dayCount) const;

 private:
  // One term of every rule, each as "value at most bound": the rules'
  // bounds in ascending order, filled up with 0xFFFF, and for each of them
  // the rules (a bit each) whose bound is at least as high.
  struct Term {
    std::array<std::uint16_t, 32> bounds;
    std::array<std::uint32_t, 32> rulesFrom;
    std::uint32_t met(std::uint16_t value) const;
  };
  static Term termOf(const PurgeRuleTable& rules, std::uint16_t (*boundOf)(const PurgeRule&));

  Term access_;
  Term calls_;
  Term daysAgo_;  // counted down from 0xFFFF, so that more days is a lower value
};

// What a run takes from the board: users marked by a rule, and under PURGE
// users dropped as deleted before the run. More than `maxPurge` per cent of
// the examined records stops a run before the swap (0: no limit).
bool overPurgeLimit(std::uint64_t taken, std::uint64_t examined, unsigned maxPurge);

// The whole decision for one record; recordNumber counts from 1.
Verdict judgeRecord(const UserRecord& record, std::uint64_t recordNumber, const RunSettings& settings,
                    const RuleMatcher& rules, DayNumber today);

}  // namespace zeltran
