#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "control/control_text.h"
#include "userfile/day_number.h"
#include "userfile/purge_pass.h"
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

// Reads the user file from its start and gives `each` every whole record
// with what a run would do with it, in file order; writes nothing. Gives
// the totals, counted as the run counts them.
PassTotals previewPass(std::FILE* input, const ControlFile& control, DayNumber today,
                       const std::function<void(const PreviewRow&)>& each);

}  // namespace zeltran
