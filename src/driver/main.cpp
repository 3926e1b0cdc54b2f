#include <csignal>
#include <string>
#include <vector>

#include "base/fatal.h"
#include "base/platform.h"
#include "driver/run.h"
#include "report/console.h"

int main(int argc, char** argv) {
  // A file of the run must never take the number of a closed console stream
  // and receive console text: without the null device to fill them, no run.
  if (!zeltran::fillClosedStandardStreams()) return static_cast<int>(zeltran::FatalCode::cannotWrite);
#ifdef SIGPIPE
  // A reader that goes away (zeltran | head) must not stop the run halfway
  // through the user file: console writes are not checked anyway.
  std::signal(SIGPIPE, SIG_IGN);
#endif
#ifdef SIGXFSZ
  // A file-size limit must be a failed write (status 6), not a kill that
  // leaves no screen.
  std::signal(SIGXFSZ, SIG_IGN);
#endif
  const std::vector<std::string> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
  return zeltran::runZeltran(arguments, zeltran::Console::standard(), zeltran::systemLocalTime);
}
