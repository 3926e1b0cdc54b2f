#include "userfile/purge_pass.h"

#include <cerrno>
#include <cstring>
#include <vector>

#include "base/fatal.h"
#include "userfile/block_pipeline.h"
#include "userfile/record_lines.h"
#include "userfile/record_reader.h"
#include "userfile/verdict.h"

namespace zeltran {

namespace {

// Blocks of 235 KB: larger ones cost a small board more in first touches of
// their memory than they save a large one in hand-overs between the threads.
constexpr std::size_t recordsPerBlock = 512;
constexpr std::size_t blocksInFlight = 4;

struct PassContext {
  const RunSettings& settings;
  const PurgeRuleTable& rules;
  DayNumber today;
  const PassReport& report;
  std::uint64_t recordNumber;  // the file's first record is 1; never wraps
  std::string progress;        // the line buffers, kept from record to record
  std::string line;
  PassTotals totals;
};

// The record as it was before the pass judged it.
void count(PassTotals& totals, const Verdict& verdict, const UserRecord& record) {
  ++totals.records;
  if (verdict.keep) ++totals.kept;
  if (verdict.examination == Examination::examined) ++totals.examined;
  if (verdict.ruleIndex >= 0) {
    ++totals.markedByRule[static_cast<std::size_t>(verdict.ruleIndex)];
    if (isDeleted(record)) ++totals.markedBeforeByRule[static_cast<std::size_t>(verdict.ruleIndex)];
  } else if (isDeleted(record) && !isPermanent(record)) {
    ++totals.deletedBefore;
    if (!verdict.keep) ++totals.droppedBefore;
  }
}

void startTotals(PassTotals& totals, std::size_t rules) {
  totals.markedByRule.assign(rules, 0);
  totals.markedBeforeByRule.assign(rules, 0);
  totals.namesByRule.assign(rules, {});
}

// Reports, judges and marks one record; tells whether it goes into the new file.
bool processRecord(WritableUserRecord record, PassContext& pass) {
  std::string_view name = userName(record);
  if (pass.report.progress) {
    formatProgressLine(pass.progress, name);
    pass.report.progress(pass.progress);
  }
  const Verdict verdict = judgeRecord(record, pass.recordNumber, pass.settings, pass.rules, pass.today);
  const bool markedBefore = isDeleted(record);
  count(pass.totals, verdict, record);
  if (verdict.ruleIndex >= 0) {
    markDeleted(record);
    // A name with no zero byte before the status word runs on into it.
    if (name.size() > userField::status) name = userName(record);
    std::vector<std::string>& names = pass.totals.namesByRule[static_cast<std::size_t>(verdict.ruleIndex)];
    if (names.size() < namesKeptPerRule && (pass.settings.purge || !markedBefore)) names.push_back(shownName(name));
    formatMarkingLine(pass.line, name, userAccess(record), userCalls(record), verdict.dayCount, pass.settings.purge);
    pass.report.marking(pass.line);
  }
  return verdict.keep;
}

// Passes every record of a block; kept records move down over dropped ones.
// Gives the bytes to write.
std::size_t processBlock(std::uint8_t* bytes, std::size_t wholeBytes, PassContext& pass) {
  std::size_t kept = 0;
  for (std::size_t at = 0; at < wholeBytes; at += userRecordSize) {
    ++pass.recordNumber;
    if (!processRecord(WritableUserRecord{std::span<std::uint8_t, userRecordSize>(bytes + at, userRecordSize)}, pass))
      continue;
    if (kept != at) std::memmove(bytes + kept, bytes + at, userRecordSize);
    kept += userRecordSize;
  }
  return kept;
}

}  // namespace

std::uint64_t PassTotals::marked() const {
  std::uint64_t all = 0;
  for (const std::uint64_t count : markedByRule) all += count;
  return all;
}

std::uint64_t PassTotals::taken() const { return marked() + droppedBefore; }

PassTotals runPurgePass(const PassFiles& files, const RunSettings& settings, const PurgeRuleTable& rules,
                        DayNumber today, const PassReport& report) {
  PassContext pass{settings, rules, today, report, 0, {}, {}, {}};
  pass.progress.reserve(1024);
  startTotals(pass.totals, rules.size());
  pass.line.reserve(1024);
  RecordReader reader(files.userFile);
  BlockPipeline blocks(reader, files.newFile, recordsPerBlock * userRecordSize, blocksInFlight);
  for (;;) {
    const std::span<std::uint8_t> block = blocks.nextBlock();
    if (block.empty()) break;  // a trailing fragment stays in the old file only
    blocks.write(block, processBlock(block.data(), block.size(), pass));
    if (blocks.failed()) break;
  }

  if (!blocks.finish())
    fatalExit(FatalCode::cannotWrite,
              "cannot write " + files.newFilePath + ": " + std::strerror(blocks.error()));
  pass.totals.trailingBytes = reader.fragmentBytes();
  return pass.totals;
}

PassTotals countPurgePass(std::FILE* userFile, const RunSettings& settings, const PurgeRuleTable& rules,
                          DayNumber today, const EachVerdict& each) {
  PassTotals totals;
  startTotals(totals, rules.size());
  RecordReader reader(userFile);
  std::uint64_t recordNumber = 0;
  std::vector<std::uint8_t> block(recordsPerBlock * userRecordSize);
  while (const std::size_t whole = reader.read(block))
    for (std::size_t at = 0; at < whole; at += userRecordSize) {
      const UserRecord record{std::span<const std::uint8_t, userRecordSize>(block.data() + at, userRecordSize)};
      const Verdict verdict = judgeRecord(record, ++recordNumber, settings, rules, today);
      count(totals, verdict, record);
      if (each) each(record, recordNumber, verdict);
    }
  totals.trailingBytes = reader.fragmentBytes();
  if (std::fseek(userFile, 0, SEEK_SET) != 0) stopOnReadError(errno);
  return totals;
}

}  // namespace zeltran
