#pragma once

#include <string>
#include <vector>

#include "base/local_time.h"
#include "userfile/day_number.h"

namespace zeltran {

class Console;

// The control file's path from the command line: the one argument exactly
// as written (names respect case here), or the default. Fatal 1 for more.
std::string controlPathFrom(const std::vector<std::string>& arguments);

// What the preview and the restore take besides their own options.
struct CommonArguments {
  bool help = false;
  bool version = false;
  std::vector<std::string> paths;  // for controlPathFrom
};

// Takes --help, --version or a path; fatal 1 for any other option.
void takeCommonArgument(const std::string& argument, CommonArguments& common);

// For the programs beside the run, inside a catch block: what was thrown, as
// the detail line, the fatal message and the program's usage, all on
// standard error. Gives the exit status.
int reportFatalOnStandardError(Console& console, const char* command, const std::string& usage);

DayNumber dayNumberOf(const LocalTime& date);

// One whole run, from the banner to the closing lines; gives the exit status:
// 0 after a complete run, the fatal code otherwise.
int runZeltran(const std::vector<std::string>& arguments, Console& console, const Clock& clock);

}  // namespace zeltran
