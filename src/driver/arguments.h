#pragma once

#include <span>
#include <string>
#include <string_view>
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

// An option of a program, without its "--"; `takesValue`: the next argument
// (or what follows "=") is its value.
struct OptionWord {
  std::string_view word;
  bool takesValue = false;
};

inline constexpr OptionWord runOptionWords[] = {{"quiet"}, {"totals"}, {"checked"}};
inline constexpr OptionWord previewOptionWords[] = {{"csv"}, {"check"}};
inline constexpr OptionWord restoreOptionWords[] = {
    {"list"}, {"to", true}, {"users", true}, {"name", true}, {"record", true}, {"replace-new"}, {"find", true}};

// Where options may begin with "/" (takesSlashOptions), "/word" and
// "/word=value" (the word in any case) are read as "--word" where the word
// is one of the program's `options` or help or version; "/?", "/h", "/H",
// the values of options and paths with a dot or a second "/" stay as they
// are. Any other "/word" is fatal 1. Elsewhere the arguments as they are.
std::vector<std::string> withSlashOptions(const std::vector<std::string>& arguments,
                                          std::span<const OptionWord> options);

// A program's help with its options in the form of the system it runs on:
// "/quiet" where options may begin with "/" (columns kept, and ".\--name"
// for "./--name"), else as written ("--quiet").
std::string helpShown(const std::string& help);

// Takes --help (or -?, and on Windows /?, /h and /H), --version or a path;
// fatal 1 for any other option.
void takeCommonArgument(const std::string& argument, CommonArguments& common);

// For the programs beside the run, inside a catch block: what was thrown, as
// the detail line, the fatal message and the program's usage, all on
// standard error. Gives the exit status.
int reportFatalOnStandardError(Console& console, const char* command, const std::string& usage);

}  // namespace zeltran
