/*
 * Appends a run's lines to the log through one memory buffer. open() sets the stream and the two
 * format flags, the write methods build text and hand it to put(), and flush() passes the gathered
 * bytes on. While file_ is null, put() drops its text, so callers need not ask whether logging is
 * on.
 */
#include "report/activity_log.h"

#include "base/fatal.h"
#include "base/program.h"
#include "userfile/log_opening.h"

namespace zeltran {

namespace {
constexpr std::size_t pendingLimit = 64 * 1024;
}  // namespace

ActivityLog::ActivityLog(Clock clock, Complaint complain) : complain_(std::move(complain)), clock_(std::move(clock)) {}

// Writes out what is still pending; after an explicit close(), file_ is null and this does nothing
// more.
ActivityLog::~ActivityLog() { close(); }

void ActivityLog::open(const RunSettings& settings, const std::string& controlPath) {
  if (!settings.logEnabled) return;
  path_ = settings.logPath;
  FileHandle file = LogOpening(settings, controlPath).open();
  // From here on this object owns the stream, and close() is what ends it.
  file_ = file.release();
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
  // Checked after the append, so a line is not split: 65,535 pending bytes plus a 100-byte line go
  // out as one piece of 65,635.
  if (pending_.size() >= pendingLimit) flush();
}

void ActivityLog::flush() {
  if (file_ && !pending_.empty() &&
      (std::fwrite(pending_.data(), 1, pending_.size(), file_) != pending_.size() || std::ferror(file_)))
    complainOnce();
  // Cleared after a failed write too: those lines are lost, not tried again, so a full disk cannot
  // make the buffer grow.
  pending_.clear();
}

void ActivityLog::complainOnce() {
  if (complained_ || !complain_) return;
  complained_ = true;
  complain_("cannot write to the log " + path_ + ": " + systemReason() + "; the run goes on without it");
}

std::optional<FileStamp> ActivityLog::identity() const {
  if (!file_) return std::nullopt;
  return stampOf(file_);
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
  // Written without the criteria table too; under LOGMAX this line holds the time prefix alone.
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

void ActivityLog::writeStopLine(int status, bool userFileChanged) {
  writeLine("Stopped with exit status " + std::to_string(status) + ": USER.BBS was " +
            (userFileChanged ? "replaced by the new file" : "not changed") + ".");
  // Flushed at once, so the line does not depend on a later close().
  flush();
}

void ActivityLog::writeStandaloneLine(std::string_view text) {
  startStandaloneLine(text);
  endLine();
}

void ActivityLog::startStandaloneLine(std::string_view text) {
  if (!file_) return;
  // The clock is read only here: pieces added by continueLine() carry no time of their own.
  put(logMax_ ? timePrefix() : "(" + logDateStamp(clock_()) + ") ");
  put(text);
}

void ActivityLog::endLine() {
  put("\n");
  flush();
}

void ActivityLog::close() {
  flush();
  if (file_ && std::fclose(file_) != 0) complainOnce();
  // Nulled even when fclose fails, because the stream may not be used or closed again after that
  // call.
  file_ = nullptr;
}

}  // namespace zeltran
