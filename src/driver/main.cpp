#include <string>
#include <vector>

#include "base/fatal.h"
#include "base/platform.h"
#include "driver/run.h"
#include "report/console.h"

int main(int argc, char** argv) {
  // A file of the run must never take the number of a closed console stream
  // and receive console text: without the null device to fill them, no run.
  if (!zeltran::prepareWritingProcess()) return static_cast<int>(zeltran::FatalCode::cannotWrite);
  const std::vector<std::string> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
  return zeltran::runZeltran(arguments, zeltran::Console::standard(), zeltran::systemLocalTime);
}
