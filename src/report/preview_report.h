#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "control/control_check.h"
#include "control/control_text.h"
#include "userfile/preview_pass.h"

namespace zeltran {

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

// The title, the settings, the rules and the table's heading.
std::string previewHead(const std::string& userFile, const std::string& date, const ControlFile& control);
std::string previewLine(const PreviewRow& row, const ControlFile& control);
// The totals, and where and why a run on the control file at `controlPath`
// would stop with 9.
std::string previewSummary(const PassTotals& totals, const ControlFile& control, const std::string& controlPath);

std::string previewCsvHeading();
std::string previewCsvLine(const PreviewRow& row, const ControlFile& control);

// "  12  rule 2              DELETE A:10 C:2 D:60": a line of the control
// file as read, for --check.
std::string checkLine(const LineAccount& account);

}  // namespace zeltran
