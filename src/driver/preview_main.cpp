/*
 * Fills closed standard streams before runPreview starts, passes it the arguments after argv[0]
 * (none when argc is 0) and returns its status.
 */
#include <string>
#include <vector>

#include "base/platform.h"
#include "driver/preview.h"
#include "report/console.h"

int main(int argc, char** argv) {
  zeltran::fillClosedStandardStreams();
  const std::vector<std::string> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
  return zeltran::runPreview(arguments, zeltran::Console::standard(), zeltran::systemLocalTime);
}
