/*
 * Formats the preview of a run, as text and as CSV, from verdicts and totals worked out elsewhere.
 * The text form is previewHead(), then previewLine() for each record, then previewSummary(); the
 * CSV form is its heading and previewCsvLine(). Both take the action wording from previewAction()
 * and so agree on it. checkLine() serves a separate listing of control file lines. Nothing here
 * writes to a file or changes a record.
 */
#include "report/preview_report.h"

#include <algorithm>
#include <cstdio>
#include <string_view>

#include "base/shown_text.h"
#include "report/run_totals.h"
#include "userfile/record_lines.h"

namespace zeltran {

namespace {

// Pads but does not cut: text longer than the width comes back whole and pushes the later columns
// right.
std::string padded(std::string_view text, std::size_t width) {
  std::string line;
  line.reserve(std::max(text.size(), width));
  line.append(text);
  if (text.size() < width) line.append(width - text.size(), ' ');
  return line;
}

std::string onOff(bool on) { return on ? "on" : "off"; }

// RFC 4180: a field with a comma, quote or line break is quoted, quotes doubled.
std::string csvField(const std::string& text) {
  // For example, a,"b" becomes "a,""b""", while a field without these characters stays bare.
  if (text.find_first_of(",\"\r\n") == std::string::npos) return text;
  std::string quoted = "\"";
  for (char c : text) quoted += (c == '"') ? std::string("\"\"") : std::string(1, c);
  return quoted + "\"";
}

}  // namespace

std::string ruleName(const ControlFile& control, std::size_t ruleIndex) {
  std::string name = "rule " + std::to_string(ruleIndex + 1);
  if (ruleIndex < control.ruleLines.size()) name += " (line " + std::to_string(control.ruleLines[ruleIndex]) + ")";
  return name;
}

// The order of the tests decides the wording. A rule that caught the record comes first, and a
// negative ruleIndex means that none did; a record dropped without a rule was therefore deleted
// before. Only a record that is kept and unmarked gets as far as the reason it was skipped.
std::string previewAction(const Verdict& verdict, const ControlFile& control) {
  if (verdict.ruleIndex >= 0)
    return std::string(control.settings.purge ? "purge: " : "mark: ") +
           ruleName(control, static_cast<std::size_t>(verdict.ruleIndex));
  if (!verdict.keep) return "drop: deleted before";
  switch (verdict.examination) {
    case Examination::sysopRecord: return "skip: sysop record";
    case Examination::permanent: return "skip: permanent";
    case Examination::noCalls: return "skip: no calls";
    case Examination::examined: break;
  }
  return "keep";
}

// Both flags are tested together first, or a permanent record that is also deleted would show only
// "P".
std::string previewStatus(const PreviewRow& row) {
  if (row.permanent && row.deleted) return "PD";
  if (row.permanent) return "P";
  if (row.deleted) return "D";
  return "-";
}

namespace {

// A keyword's setting as the settings list shows it; empty where the list leaves it out.
std::string listedSetting(const KeywordRow& row, const RunSettings& s) {
  // The table row holds pointers to members of RunSettings, so s.*row.flag.run reads the field
  // that belongs to this keyword. A new keyword of an existing kind needs a table row and no code
  // here.
  switch (row.value) {
    case KeywordValue::none: return onOff(s.*row.flag.run);
    case KeywordValue::path: {
      const std::string path = settingPath(row, s);
      return path.empty() ? std::string("(none)") : path;
    }
    case KeywordValue::number: {
      const unsigned number = s.*row.number.run;
      // A number at its off value gives empty text, which makes settingsText() leave the whole
      // line out.
      return number == row.number.off ? std::string() : std::to_string(number) + row.words.unit;
    }
    // Rules have their own table, built by numberedRulesText().
    case KeywordValue::rule: break;
  }
  return "";
}

}  // namespace

std::string settingsText(const ControlFile& control, const std::string& userFile, const std::string& userFileNote) {
  // The paths come from the control file as written: control bytes in them show as '?'.
  const auto line = [](std::string name, const std::string& value) {
    // Pads to 13 columns but leaves at least one space: "USER.BBS" grows from 8 to 13 characters,
    // a name of 15 to 16.
    name.resize(std::max<std::size_t>(name.size() + 1, 13), ' ');
    return "  " + name + shownName(value) + "\n";
  };
  std::string text = "Settings:\n";
  // Going through the positions in the outer loop lists the settings by listedAt, not by table
  // order. Positions start at 1, so a row with listedAt 0 is not shown.
  for (unsigned at = 1; at <= keywordTable.size(); ++at)
    for (const KeywordRow& row : keywordTable) {
      if (row.words.listedAt != at) continue;
      if (const std::string value = listedSetting(row, control.settings); !value.empty()) text += line(row.name, value);
    }
  return text + line("USER.BBS", userFile + userFileNote) + "\n";
}

std::string numberedRulesText(const ControlFile& control) {
  std::string text = std::string(rulesTableTitle) + "\nRule  Line  " + rulesTableColumns + "\n";
  for (std::size_t i = 0; i < control.rules.size(); ++i) {
    char number[32];
    std::snprintf(number, sizeof number, "%4zu  %4zu  ", i + 1,
                  i < control.ruleLines.size() ? control.ruleLines[i] : 0);
    text += number + formatRuleRow(control.rules[i]) + "\n";
  }
  return text + "\n";
}

// The heading fits 80 columns for names up to 25 characters; longer names
// push the rest on.
std::string previewHead(const std::string& userFile, const std::string& date, const ControlFile& control) {
  return "Preview of " + shownName(userFile) + " on " + date + " (nothing is changed)\n\n" + settingsText(control, userFile, "") +
         numberedRulesText(control) + "  No. Name                      Access Calls  Days St  Action\n";
}

// The widths here must match the column heading at the end of previewHead(). The name goes through
// shownName() before it is padded, so the padding counts what is really shown.
std::string previewLine(const PreviewRow& row, const ControlFile& control) {
  char number[24];
  std::snprintf(number, sizeof number, "%5llu ", static_cast<unsigned long long>(row.recordNumber));
  char figures[48];
  // The braces make the compiler reject a field type that might not fit in unsigned, which the %u
  // formats rely on.
  std::snprintf(figures, sizeof figures, " %6u %5u %5u ", unsigned{row.access}, unsigned{row.calls},
                unsigned{row.dayCount});
  return number + padded(shownName(row.name), 25) + figures + padded(previewStatus(row), 2) + "  " +
         previewAction(row.verdict, control) + "\n";
}

// The counts come first, then a warning if a real run would stop. Settings that cannot be applied
// are tested before the purge limit, since they would stop a run earlier, so at most one of the
// two warnings appears.
std::string previewSummary(const PassTotals& totals, const ControlFile& control, const std::string& controlPath) {
  std::string text = "\nRecords:  " + std::to_string(totals.records) + "\n" +
                     "Examined: " + std::to_string(totals.examined) + "\n" +
                     "Marked:   " + std::to_string(totals.marked()) + "\n";
  // Every rule, those that catch nobody too.
  for (std::size_t i = 0; i < control.rules.size(); ++i)
    text += "  by " + ruleName(control, i) + ": " +
            std::to_string(i < totals.markedByRule.size() ? totals.markedByRule[i] : 0) + "\n";
  // Dropped is derived, not counted: 1000 records with 940 kept give 60.
  text += "Deleted before the run, marked by no rule: " + std::to_string(totals.deletedBefore) + "\n" +
          "Dropped:  " + std::to_string(totals.records - totals.kept) + "\n" + "Kept:     " +
          std::to_string(totals.kept) + "\n";
  if (totals.trailingBytes != 0)
    text += "Trailing fragment: " + std::to_string(totals.trailingBytes) +
            " bytes, kept in the backup but not in the new file\n";
  // Where a run would stop with 9, and with its words.
  if (const std::string unapplied = unappliedText(control, controlPath); !unapplied.empty())
    text += "A run would stop before it opens anything, with status 9: " + unapplied + "\n";
  else if (const auto over = purgeLimitStop(totals, control.settings.maxPurge))
    text += "A run would stop here with status 9: " + *over + "\n";
  return text;
}

// The order of these names must match the order in which previewCsvLine() joins its fields.
std::string previewCsvHeading() {
  return "record,name,access,calls,days,last_call,permanent,deleted,action,rule_line\n";
}

std::string previewCsvLine(const PreviewRow& row, const ControlFile& control) {
  const int rule = row.verdict.ruleIndex;
  // The last field stays empty when no rule caught the record or the rule's line is not known, so
  // each row still has ten fields.
  const std::string ruleLine = rule >= 0 && static_cast<std::size_t>(rule) < control.ruleLines.size()
                                   ? std::to_string(control.ruleLines[static_cast<std::size_t>(rule)])
                                   : std::string();
  // Unlike previewLine(), this passes the name through csvField() alone, without padding or
  // shownName().
  return std::to_string(row.recordNumber) + "," + csvField(row.name) + "," + std::to_string(row.access) + "," +
         std::to_string(row.calls) + "," + std::to_string(row.dayCount) + "," + callDateText(row.lastCall) + "," +
         (row.permanent ? "yes" : "no") + "," + (row.deleted ? "yes" : "no") + "," +
         csvField(previewAction(row.verdict, control)) + "," + ruleLine + "\n";
}

// The verdict is padded to 28 columns so that the quoted control file lines start at one column; a
// longer verdict shifts its own line only.
std::string checkLine(const LineAccount& account) {
  char number[24];
  std::snprintf(number, sizeof number, "%5zu  ", account.line);
  return number + padded(account.verdict, 28) + "  " + shownName(account.text) + "\n";
}

}  // namespace zeltran
