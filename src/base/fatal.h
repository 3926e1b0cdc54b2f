#pragma once

#include <string>

namespace zeltran {

// A fatal condition's number is also the program's exit status.
enum class FatalCode : int {
  badArguments = 1,
  noControlFile = 2,
  noPurgeRules = 3,
  cannotCreate = 4,
  cannotRead = 5,
  cannotWrite = 6,
  cannotLog = 7,
  // MAXPURGE: the run would take more users than the control file allows.
  overPurgeLimit = 9,
  // The new user file took the old one's place, but something after that
  // failed: nothing is untouched any more, and running again is not safe
  // before a look.
  unfinishedSwap = 10,
};

// Thrown where a fatal condition is met and caught once, at the top of the
// run, which prints the screen and ends with the code as exit status.
// A detail, when there is one, is told on standard error before the screen.
struct FatalError {
  FatalCode code;
  std::string detail;
};

[[noreturn]] void fatalExit(FatalCode code, std::string detail = {});

// Whatever was thrown, as a fatal error: the program's own as it is, anything
// else (a thread that cannot start, memory) as a failure to write the output,
// which leaves the board as it was. Call only inside a catch block.
FatalError currentFatalError();

std::string fatalMessage(FatalCode code);

// "zeltran: <detail>\n" for standard error, or nothing without a detail.
std::string fatalDetailLine(const char* command, const FatalError& error);

// The seven codes the program has always had show the help and usage text
// under their message; a stop that the sysop's command line did not cause
// and that help cannot mend (the limit, an unfinished swap) shows its
// message alone, so that its reason is not buried.
bool fatalShowsUsage(FatalCode code);

// The whole screen: the message, then the help and usage text where the
// code shows it.
std::string fatalScreenText(FatalCode code);
std::string usageText();

}  // namespace zeltran
