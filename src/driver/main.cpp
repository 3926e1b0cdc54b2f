#include <csignal>
#include <string>
#include <vector>

#include "base/platform.h"
#include "driver/run.h"
#include "report/console.h"

int main(int argc, char** argv) {
  zeltran::fillClosedStandardStreams();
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
