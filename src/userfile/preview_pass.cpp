#include "userfile/preview_pass.h"

#include "userfile/record_reader.h"

namespace zeltran {

namespace {

PreviewRow previewRow(const UserRecord& record, std::uint64_t recordNumber, const ControlFile& control,
                      DayNumber today) {
  return {recordNumber,
          std::string(userName(record)),
          userAccess(record),
          userCalls(record),
          recordDayCount(record, today),
          lastCallDate(record),
          isPermanent(record),
          isDeleted(record),
          judgeRecord(record, recordNumber, control.settings, control.rules, today)};
}

void count(PreviewTotals& totals, const PreviewRow& row) {
  const Verdict& verdict = row.verdict;
  ++totals.records;
  if (verdict.examination == Examination::examined) ++totals.examined;
  if (verdict.ruleIndex >= 0) {
    ++totals.marked;
    ++totals.markedByRule[static_cast<std::size_t>(verdict.ruleIndex)];
  } else if (row.deleted && !row.permanent) {
    ++totals.deletedBefore;
  }
  ++(verdict.keep ? totals.kept : totals.dropped);
}

}  // namespace

PreviewTotals previewPass(std::FILE* input, const ControlFile& control, DayNumber today,
                          const std::function<void(const PreviewRow&)>& each) {
  PreviewTotals totals;
  totals.markedByRule.assign(control.rules.size(), 0);
  RecordReader reader(input);
  forEachRecord(reader, [&](UserRecord record) {
    const PreviewRow row = previewRow(record, totals.records + 1, control, today);
    count(totals, row);
    each(row);
  });
  totals.fragmentBytes = reader.fragmentBytes();
  return totals;
}

}  // namespace zeltran
