#include <string>
#include <vector>

#include "driver/run.h"
#include "report/console.h"

int main(int argc, char** argv) {
  const std::vector<std::string> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
  return zeltran::runZeltran(arguments, zeltran::Console::standard(), zeltran::systemLocalTime);
}
