/*
 * Turns each record that countPurgePass judges into a PreviewRow and hands it to the caller's
 * listener, so judging and counting stay in the purge pass.
 */
#include "userfile/preview_pass.h"

namespace zeltran {

namespace {

PreviewRow previewRow(const UserRecord& record, std::uint64_t recordNumber, const Verdict& verdict,
                      DayNumber today) {
  // The values follow the order of PreviewRow's fields. The name is copied, since the record lies
  // in a block buffer that the next read overwrites.
  return {recordNumber,
          std::string(userName(record)),
          userAccess(record),
          userCalls(record),
          recordDayCount(record, today),
          lastCallDate(record),
          isPermanent(record),
          isDeleted(record),
          verdict};
}

}  // namespace

PassTotals previewPass(std::FILE* input, const ControlFile& control, DayNumber today,
                       const std::function<void(const PreviewRow&)>& each) {
  return countPurgePass(input, control.settings, control.rules, today,
                        [&](const UserRecord& record, std::uint64_t recordNumber, const Verdict& verdict) {
                          each(previewRow(record, recordNumber, verdict, today));
                        });
}

}  // namespace zeltran
