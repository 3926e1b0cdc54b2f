#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "control/control_check.h"
#include "control/control_text.h"
#include "userfile/user_record.h"
#include "userfile/verdict.h"

namespace zeltran {

// One record as the preview shows it.
struct PreviewRow {
  std::uint64_t recordNumber = 0;
  std::string name;
  std::uint16_t access = 0;
  std::uint16_t calls = 0;
  std::uint16_t dayCount = 0;
  CallDate lastCall{};
  bool permanent = false;
  bool deleted = false;
  Verdict verdict;
};

struct PreviewTotals {
  std::uint64_t records = 0;
  std::uint64_t examined = 0;
  std::uint64_t marked = 0;
  std::vector<std::uint64_t> markedByRule;  // one count per rule
  std::uint64_t deletedBefore = 0;          // deleted before the run, not permanent, marked by no rule
  std::uint64_t dropped = 0;
  std::uint64_t kept = 0;
  std::uint64_t fragmentBytes = 0;
};

// "rule 2 (line 8)": how the preview names a rule.
std::string ruleName(const ControlFile& control, std::size_t ruleIndex);

// What a run would do: "keep", "mark: rule 2 (line 8)", "purge: rule 2
// (line 8)", "drop: deleted before" or "skip: sysop record" and the like.
std::string previewAction(const Verdict& verdict, const ControlFile& control);

// "P", "D", "PD" or "-": permanent, deleted.
std::string previewStatus(const PreviewRow& row);

// The settings in effect, one per line; `userFileNote` follows the user
// file's path (its record count, say).
std::string settingsText(const ControlFile& control, const std::string& userFile, const std::string& userFileNote);

// The rules table with each rule's number and line.
std::string numberedRulesText(const ControlFile& control);

std::string previewTitle(const std::string& userFile, const std::string& date);
std::string previewHeading();
std::string previewLine(const PreviewRow& row, const ControlFile& control);
std::string previewSummary(const PreviewTotals& totals, const ControlFile& control);

std::string previewCsvHeading();
std::string previewCsvLine(const PreviewRow& row, const ControlFile& control);

// "  12  rule 2              DELETE A:10 C:2 D:60": a line of the control
// file as read, for --check.
std::string checkLine(const LineAccount& account);

}  // namespace zeltran
