#pragma once

#include <optional>
#include <string>

#include "base/fatal.h"
#include "base/platform.h"
#include "control/control_text.h"
#include "userfile/steering.h"

namespace zeltran {

// The log that LOGFILE names, as every run opens it: the way to it walked
// once, who steers it judged on that walk, the file opened at its end with
// that account's rights. The check tries the same steps, so that it passes
// a log exactly where a run opens it.
class LogOpening {
 public:
  // Walks the way and judges who steers it. Fatal 7 where the way cannot be
  // walked, or where a root run cannot tell who steers it.
  LogOpening(const RunSettings& settings, const std::string& controlPath);
  LogOpening(const LogOpening&) = delete;
  LogOpening& operator=(const LogOpening&) = delete;

  // Opens the log for appending, creating it where it is missing. Fatal 7
  // where it cannot be opened with the rights of the account that steers
  // it, where its path changed meanwhile, or where a log opened with
  // another account's rights has more than one name.
  FileHandle open() const;

  // The same opening tried without writing anything: a file at the name is
  // opened as open() opens it and closed at once; a missing one is not
  // created, the account is asked whether it could make names where it
  // would be. Why a run would not open it, as open() tells it; nothing
  // where it would.
  std::optional<FatalError> tryOpening() const;

 private:
  // What a run requires of the log it opened before it writes a line.
  void requireOpened(std::FILE* file) const;
  [[noreturn]] void refuseOpening(const std::string& why) const;

  std::string path_;
  std::string named_;  // "the log zel.log", as messages name it
  WalkedPath way_;
  Steered access_;
};

// A log that is a file of the board would be read as users or lost in the
// swap: fatal 7.
void requireLogApartFromBoard(const RunSettings& settings);

// Why a run would not open the log, asked as tryOpening asks it, with the
// board's files first: nothing where LOGFILE is off or a run would open it.
std::optional<FatalError> logRefusal(const RunSettings& settings, const std::string& controlPath);

// Where a run refuses the log outright (who steers it, its names), rather
// than failing to open it: why, as the refusal tells it; else empty.
std::string whyNotOpened(const FatalError& refusal, const std::string& logPath);

}  // namespace zeltran
