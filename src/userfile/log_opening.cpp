#include "userfile/log_opening.h"

#include "userfile/user_files.h"

namespace zeltran {

namespace {

// How a run words a log it refuses outright, rather than one it fails to open.
std::string notOpened(const std::string& named) { return named + " is not opened: "; }

}  // namespace

LogOpening::LogOpening(const RunSettings& settings, const std::string& controlPath)
    : path_(settings.logPath), named_("the log " + settings.logPath) {
  // The way to the log is walked once, and the log opened where it ends.
  std::string why;
  if (!way_.walk(path_, false, why)) fatalExit(FatalCode::cannotLog, "cannot open " + named_ + ": " + why);
  // A root run from cron must not write where the board's account points it.
  if (runsAsRoot()) access_ = whoSteers(steeringOf(way_, named_, controlPath));
  if (!access_.refusal.empty())
    fatalExit(FatalCode::cannotLog, notOpened(named_) + access_.refusal +
                                         ", so a root run cannot tell who decides where it writes. Keep the log and "
                                         "the control file where only root or the board's account can write, or run "
                                         "as the board's account");
}

void LogOpening::refuseOpening(const std::string& why) const {
  if (access_.account >= 0)
    fatalExit(FatalCode::cannotLog, "cannot open " + named_ + " with the rights of " + accountName(access_.account) +
                                        " (" + access_.because + "): " + why);
  fatalExit(FatalCode::cannotLog, "cannot open " + named_ + ": " + why);
}

void LogOpening::requireOpened(std::FILE* file) const {
  // A directory on the way swapped for a link since the walk: the log is
  // where the walk judged it, but not where the path now leads.
  if (!way_.leadsTo(file))
    fatalExit(FatalCode::cannotLog, notOpened(named_) + "its path changed while it was being opened");
  const auto stamp = stampOf(file);
  // A second name planted elsewhere would have the run write into another file.
  if (access_.account >= 0 && stamp && stamp->links > 1)
    fatalExit(FatalCode::cannotLog, notOpened(named_) + "it has " + std::to_string(stamp->links) +
                                        " names (hard links), and " + access_.because);
}

FileHandle LogOpening::open() const {
  // Text mode: each line feed becomes the platform's line end. Append mode
  // writes after whatever the file ends with, a Ctrl-Z included.
  std::string why;
  FileHandle file = way_.openForAppending(access_.account, why, access_.sharedWith);
  if (!file) refuseOpening(why);
  requireOpened(file.get());
  return file;
}

std::optional<FatalError> LogOpening::tryOpening() const {
  try {
    // What stands at the name as the opening would refuse it, looked at
    // first: a device (NUL, CON on Windows) is never opened.
    if (const std::string why = way_.refusalToAppend(); !why.empty()) refuseOpening(why);
    if (entryStampOfPath(path_)) {
      // Opened and closed, nothing written: the run's own opening decides.
      std::string why;
      const FileHandle file = way_.openForAppending(access_.account, why);
      if (!file) refuseOpening(why);
      requireOpened(file.get());
    } else if (!way_.mayChangeNames(access_.account)) {
      refuseOpening(systemReason());
    }
  } catch (const FatalError& error) {
    return error;
  }
  return std::nullopt;
}

void requireLogApartFromBoard(const RunSettings& settings) {
  if (settings.logEnabled && isBoardFile(settings.logPath, settings))
    fatalExit(FatalCode::cannotLog, "the log " + settings.logPath + " is a file of the board");
}

std::string whyNotOpened(const FatalError& refusal, const std::string& logPath) {
  const std::string prefix = notOpened("the log " + logPath);
  return refusal.detail.starts_with(prefix) ? refusal.detail.substr(prefix.size()) : std::string();
}

std::optional<FatalError> logRefusal(const RunSettings& settings, const std::string& controlPath) {
  if (!settings.logEnabled) return std::nullopt;
  try {
    requireLogApartFromBoard(settings);
    return LogOpening(settings, controlPath).tryOpening();
  } catch (const FatalError& error) {
    return error;
  }
}

}  // namespace zeltran
