#include "driver/arguments.h"

#include "base/fatal.h"
#include "base/platform.h"
#include "base/program.h"
#include "report/console.h"

namespace zeltran {

std::string controlPathFrom(const std::vector<std::string>& arguments) {
  if (arguments.size() > 1)
    fatalExit(FatalCode::badArguments, "one control file at most, not " + std::to_string(arguments.size()) + " (\"" +
                                           arguments[0] + "\", \"" + arguments[1] + "\"" +
                                           (arguments.size() > 2 ? ", ..." : "") + ")");
  return arguments.empty() ? std::string(defaultControlPath) : arguments.front();
}

void takeCommonArgument(const std::string& argument, CommonArguments& common) {
  // "-?" on every system; "/?", "/h" and "/H" where options may begin with "/".
  const bool slashHelp = takesSlashOptions() && (argument == "/?" || argument == "/h" || argument == "/H");
  if (argument == "--help" || argument == "-?" || slashHelp)
    common.help = true;
  else if (argument == "--version")
    common.version = true;
  else if (argument.starts_with("--"))
    fatalExit(FatalCode::badArguments, "unknown option " + argument);
  else
    common.paths.push_back(argument);
}

int reportFatalOnStandardError(Console& console, const char* command, const std::string& usage) {
  const FatalError error = currentFatalError();
  console.err(fatalDetailLine(command, error));
  console.err("\n\n" + fatalMessage(error.code) + "\n\n" + (fatalShowsUsage(error.code) ? usage + "\n" : ""));
  return static_cast<int>(error.code);
}

}  // namespace zeltran
