#pragma once

#include <cstdint>
#include <string>

#include "userfile/verdict.h"

namespace zeltran {

// One record as the preview shows it.
struct PreviewRow {
  std::uint64_t recordNumber = 0;
  std::string name;
  std::uint16_t access = 0;
  std::uint16_t calls = 0;
  std::uint16_t dayCount = 0;
  bool permanent = false;
  bool deleted = false;
  Verdict verdict;
};

struct PreviewTotals {
  std::uint64_t records = 0;
  std::uint64_t examined = 0;
  std::uint64_t marked = 0;
  std::uint64_t dropped = 0;
  std::uint64_t kept = 0;
  std::uint64_t fragmentBytes = 0;
};

// What a run would do: "keep", "mark by rule 2", "purge by rule 2",
// "drop: already deleted" or "skip: sysop record" and the like.
std::string previewAction(const Verdict& verdict, bool purge);

std::string previewStatus(const PreviewRow& row);  // "permanent", "deleted", both or "-"

std::string previewTitle(const std::string& userFile, const std::string& date);
std::string previewHeading();
std::string previewLine(const PreviewRow& row, bool purge);
std::string previewSummary(const PreviewTotals& totals);

std::string previewCsvHeading();
std::string previewCsvLine(const PreviewRow& row, bool purge);

}  // namespace zeltran
