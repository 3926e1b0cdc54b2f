#pragma once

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

// Index of the first rule in table order that matches, or -1.
int firstMatchingRule(const PurgeRuleTable& rules, std::uint16_t access, std::uint16_t calls, std::uint16_t dayCount);

// What a run takes from the board: users marked by a rule, and under PURGE
// users dropped as deleted before the run. More than `maxPurge` per cent of
// the examined records stops a run before the swap (0: no limit).
bool overPurgeLimit(std::uint64_t taken, std::uint64_t examined, unsigned maxPurge);

// The whole decision for one record; recordNumber counts from 1.
Verdict judgeRecord(const UserRecord& record, std::uint64_t recordNumber, const RunSettings& settings,
                    const PurgeRuleTable& rules, DayNumber today);

}  // namespace zeltran
