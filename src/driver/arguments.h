#pragma once

#include <string>
#include <vector>

namespace zeltran {

class Console;

// The control file's path from the command line: the one argument exactly
// as written (names respect case here), or the default. Fatal 1 for more.
std::string controlPathFrom(const std::vector<std::string>& arguments);

// What every program takes besides its own options.
struct CommonArguments {
  bool help = false;
  bool version = false;
  std::vector<std::string> paths;  // for controlPathFrom
};

// Takes --help (or -?, and on Windows /?, /h and /H), --version or a path;
// fatal 1 for any other option.
void takeCommonArgument(const std::string& argument, CommonArguments& common);

// For the programs beside the run, inside a catch block: what was thrown, as
// the detail line, the fatal message and the program's usage, all on
// standard error. Gives the exit status.
int reportFatalOnStandardError(Console& console, const char* command, const std::string& usage);

}  // namespace zeltran
