#include "report/preview_report.h"

#include <cstdio>

#include "userfile/record_lines.h"

namespace zeltran {

std::string previewAction(const Verdict& verdict, bool purge) {
  if (verdict.ruleIndex >= 0)
    return std::string(purge ? "purge" : "mark") + " by rule " + std::to_string(verdict.ruleIndex + 1);
  if (!verdict.keep) return "drop: already deleted";
  switch (verdict.examination) {
    case Examination::sysopRecord: return "skip: sysop record";
    case Examination::permanent: return "skip: permanent";
    case Examination::noCalls: return "skip: no calls";
    case Examination::examined: break;
  }
  return "keep";
}

std::string previewStatus(const PreviewRow& row) {
  if (row.permanent && row.deleted) return "permanent,deleted";
  if (row.permanent) return "permanent";
  if (row.deleted) return "deleted";
  return "-";
}

std::string previewTitle(const std::string& userFile, const std::string& date) {
  return "Preview of " + userFile + " on " + date + " (nothing is changed)\n\n";
}

std::string previewHeading() {
  char text[160];
  std::snprintf(text, sizeof text, "%7s  %-36s  %6s  %6s  %6s  %-17s  %s\n", "Record", "Name", "Access", "Calls",
                "Days", "Status", "Action");
  return text;
}

std::string previewLine(const PreviewRow& row, bool purge) {
  char numbers[96];
  std::snprintf(numbers, sizeof numbers, "  %6u  %6u  %6u  ", unsigned{row.access}, unsigned{row.calls},
                unsigned{row.dayCount});
  char record[24];
  std::snprintf(record, sizeof record, "%7llu  ", static_cast<unsigned long long>(row.recordNumber));
  std::string name = shownName(row.name);
  if (name.size() < 36) name.append(36 - name.size(), ' ');
  std::string status = previewStatus(row);
  if (status.size() < 17) status.append(17 - status.size(), ' ');
  return record + name + numbers + status + "  " + previewAction(row.verdict, purge) + "\n";
}

std::string previewSummary(const PreviewTotals& totals) {
  std::string text =
      "\nRecords:  " + std::to_string(totals.records) + "\n" + "Examined: " + std::to_string(totals.examined) + "\n" +
      "Marked:   " + std::to_string(totals.marked) + "\n" + "Dropped:  " + std::to_string(totals.dropped) + "\n" +
      "Kept:     " + std::to_string(totals.kept) + "\n";
  if (totals.fragmentBytes != 0)
    text += "Trailing fragment: " + std::to_string(totals.fragmentBytes) +
            " bytes, kept in the backup but not in the new file\n";
  return text;
}

namespace {

// RFC 4180: a field with a comma, quote or line break is quoted, quotes doubled.
std::string csvField(const std::string& text) {
  if (text.find_first_of(",\"\r\n") == std::string::npos) return text;
  std::string quoted = "\"";
  for (char c : text) quoted += (c == '"') ? std::string("\"\"") : std::string(1, c);
  return quoted + "\"";
}

}  // namespace

std::string previewCsvHeading() { return "record,name,access,calls,days,permanent,deleted,action\n"; }

std::string previewCsvLine(const PreviewRow& row, bool purge) {
  return std::to_string(row.recordNumber) + "," + csvField(row.name) + "," + std::to_string(row.access) + "," +
         std::to_string(row.calls) + "," + std::to_string(row.dayCount) + "," + (row.permanent ? "yes" : "no") + "," +
         (row.deleted ? "yes" : "no") + "," + csvField(previewAction(row.verdict, purge)) + "\n";
}

}  // namespace zeltran
