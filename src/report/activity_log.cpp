#include "report/activity_log.h"

#include "base/fatal.h"
#include "base/program.h"

namespace zeltran {

namespace {
constexpr std::size_t pendingLimit = 64 * 1024;
}  // namespace

ActivityLog::ActivityLog(Clock clock) : clock_(std::move(clock)) {}

ActivityLog::~ActivityLog() { close(); }

void ActivityLog::open(const RunSettings& settings) {
  if (!settings.logEnabled) return;
  // Text mode: each line feed becomes the platform's line end. Append mode
  // writes after whatever the file ends with, a Ctrl-Z included.
  file_ = std::fopen(settings.logPath.c_str(), "a");
  if (!file_) fatalExit(FatalCode::cannotLog);
  // The log's lines are gathered here and written in large pieces: a purge
  // may log a line per user.
  std::setvbuf(file_, nullptr, _IONBF, 0);
  pending_.reserve(pendingLimit);
  logMax_ = settings.logMax;
  logCriteria_ = settings.logCriteria;
}

void ActivityLog::put(std::string_view text) {
  if (!file_) return;
  pending_.append(text);
  if (pending_.size() >= pendingLimit) flush();
}

void ActivityLog::flush() {
  if (file_ && !pending_.empty()) std::fwrite(pending_.data(), 1, pending_.size(), file_);
  pending_.clear();
}

// Taken at the moment of each line.
std::string ActivityLog::timePrefix() { return logTimePrefix(clock_()); }

void ActivityLog::writeLine(std::string_view text) {
  if (!file_) return;
  if (logMax_) put(timePrefix());
  put(text);
  put("\n");
}

void ActivityLog::writeHeader() {
  if (!file_) return;
  // One prefix for the whole header.
  const std::string prefix = logMax_ ? timePrefix() : std::string();
  put("\n" + prefix + programTitle() + "\n");
  put(prefix + noticeLine() + "\n");
  if (!logMax_) put("(Program started:  " + logDateStamp(clock_()) + ")\n");
  if (logCriteria_) put(prefix + "\n");
}

void ActivityLog::writeRulesTable(const PurgeRuleTable& rules) {
  if (!file_) return;
  if (logCriteria_) {
    writeLine(rulesTableTitle);
    writeLine(rulesTableColumns);
    for (const PurgeRule& rule : rules) writeLine(formatRuleRow(rule));
  }
  writeLine("");
}

void ActivityLog::writeMarkingLine(std::string_view text) { writeLine(text); }

void ActivityLog::writeTrailer() {
  if (!file_) return;
  if (logMax_) {
    const std::string prefix = timePrefix();
    put(prefix + "\n");
    put(prefix + completionLine());
  } else {
    put("\n(Program finished:  " + logDateStamp(clock_()) + ")\n");
    put(completionLine());
  }
  put("\n");
}

void ActivityLog::close() {
  flush();
  if (file_) std::fclose(file_);
  file_ = nullptr;
}

}  // namespace zeltran
