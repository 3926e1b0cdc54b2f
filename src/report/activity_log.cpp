#include "report/activity_log.h"

#include "base/fatal.h"
#include "base/program.h"
#include "userfile/steering.h"

namespace zeltran {

namespace {
constexpr std::size_t pendingLimit = 64 * 1024;
}  // namespace

ActivityLog::ActivityLog(Clock clock, Complaint complain) : complain_(std::move(complain)), clock_(std::move(clock)) {}

ActivityLog::~ActivityLog() { close(); }

void ActivityLog::open(const RunSettings& settings, const std::string& controlPath) {
  if (!settings.logEnabled) return;
  path_ = settings.logPath;
  const std::string named = "the log " + path_;
  // The way to the log is walked once, and the log opened where it ends.
  WalkedPath way;
  std::string why;
  if (!way.walk(path_, false, why)) fatalExit(FatalCode::cannotLog, "cannot open " + named + ": " + why);
  // A root run from cron must not write where the board's account points it.
  Steered access;
  if (runsAsRoot()) access = whoSteers(steeringOf(way, named, controlPath));
  if (!access.refusal.empty())
    fatalExit(FatalCode::cannotLog, named + " is not opened: " + access.refusal +
                                        ", so a root run cannot tell who decides where it writes. Keep the log and "
                                        "the control file where only root or the board's account can write, or run "
                                        "as the board's account");
  // Text mode: each line feed becomes the platform's line end. Append mode
  // writes after whatever the file ends with, a Ctrl-Z included.
  FileHandle file = way.openForAppending(access.account, why);
  if (!file && access.account >= 0)
    fatalExit(FatalCode::cannotLog, "cannot open " + named + " with the rights of " + accountName(access.account) +
                                        " (" + access.because + "): " + why);
  if (!file) fatalExit(FatalCode::cannotLog, "cannot open " + named + ": " + why);
  // A directory on the way swapped for a link since the walk: the log is
  // where the walk judged it, but not where the path now leads.
  if (!way.leadsTo(file.get()))
    fatalExit(FatalCode::cannotLog, named + " is not opened: its path changed while it was being opened");
  const auto stamp = stampOf(file.get());
  // A second name planted elsewhere would have the run write into another file.
  if (access.account >= 0 && stamp && stamp->links > 1)
    fatalExit(FatalCode::cannotLog, named + " is not opened: it has " + std::to_string(stamp->links) +
                                        " names (hard links), and " + access.because);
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
  if (pending_.size() >= pendingLimit) flush();
}

void ActivityLog::flush() {
  if (file_ && !pending_.empty() &&
      (std::fwrite(pending_.data(), 1, pending_.size(), file_) != pending_.size() || std::ferror(file_)))
    complainOnce();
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
  flush();
}

void ActivityLog::writeStandaloneLine(std::string_view text) {
  if (!file_) return;
  if (!logMax_) put("(" + logDateStamp(clock_()) + ") ");
  writeLine(text);
  flush();
}

void ActivityLog::close() {
  flush();
  if (file_ && std::fclose(file_) != 0) complainOnce();
  file_ = nullptr;
}

}  // namespace zeltran
