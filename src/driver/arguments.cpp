/*
 * Turns the words of a command line into options and paths, and words the help and the fatal
 * messages. Where options may begin with a slash, withSlashOptions rewrites them to the "--" form;
 * that must come before takeCommonArgument, which would put "/quiet" among the paths.
 * controlPathFrom then chooses from the paths gathered. helpShown goes the other way, from "--" to
 * the slash.
 */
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

namespace {

constexpr OptionWord commonOptionWords[] = {{"help"}, {"version"}};

std::string lowered(std::string_view text) {
  std::string lower(text);
  for (char& c : lower)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return lower;
}

// The option of that word, of the program or every program's.
const OptionWord* optionOf(std::string_view word, std::span<const OptionWord> options) {
  for (const auto list : {options, std::span<const OptionWord>(commonOptionWords)})
    for (const OptionWord& option : list)
      if (option.word == word) return &option;
  return nullptr;
}

// A letter, then letters, digits or hyphens: "replace-new" passes, while "home/x", "a.txt" and the
// empty text fail, which is how withSlashOptions tells a path from an option.
bool isWord(std::string_view text) {
  if (text.empty() || !((text[0] >= 'a' && text[0] <= 'z') || (text[0] >= 'A' && text[0] <= 'Z'))) return false;
  for (const char c : text)
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-')) return false;
  return true;
}

}  // namespace

std::vector<std::string> withSlashOptions(const std::vector<std::string>& arguments,
                                          std::span<const OptionWord> options) {
  if (!takesSlashOptions()) return arguments;
  std::vector<std::string> read;
  // The body may step i once more: with the restore options {"/to", "/x"} becomes {"--to", "/x"},
  // and "/x" is not judged as an option itself.
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    const std::string& argument = arguments[i];
    read.push_back(argument);
    const bool slash = argument.starts_with("/");
    if (!slash && !argument.starts_with("--")) continue;
    const std::size_t equals = argument.find('=');
    // For "/to=5" the "=" is at 3 and the word is the 2 characters from 1; for "--to=5" it is at 4
    // and they start at 2.
    const std::string_view word =
        std::string_view(argument).substr(slash ? 1 : 2, equals == std::string::npos ? std::string::npos
                                                                                       : equals - (slash ? 1 : 2));
    if (slash && (!isWord(word) || word == "h" || word == "H")) continue;  // a path, or help
    const OptionWord* option = optionOf(slash ? lowered(word) : std::string(word), options);
    if (slash && option == nullptr)
      fatalExit(FatalCode::badArguments, "unknown option " + argument + ": options begin with -- or /; a path that "
                                         "begins with / can be written \\" + argument.substr(1) + ", or .\\" +
                                         argument.substr(1) + " in the current directory");
    // Only the word is lowered; from the "=" on the text is kept, so "/TO=Dir" becomes "--to=Dir".
    if (slash) read.back() = "--" + lowered(word) + (equals == std::string::npos ? "" : argument.substr(equals));
    // The value stays as written, whatever it looks like.
    if (option != nullptr && option->takesValue && equals == std::string::npos && i + 1 < arguments.size())
      read.push_back(arguments[++i]);
  }
  return read;
}

std::string helpShown(const std::string& help) {
  if (!takesSlashOptions()) return help;
  std::string shown;
  std::size_t i = 0;
  while (i < help.size()) {
    // "--word" where it begins an option, not "./--name".
    const bool begins = i == 0 || std::string_view(" [(|\n").find(help[i - 1]) != std::string_view::npos;
    if (begins && help.compare(i, 2, "--") == 0) {
      // A hyphen counts only after the first letter, so "--replace-new" is read whole, while a
      // third hyphen straight after "--" leaves an empty word that matches no option.
      std::size_t end = i + 2;
      while (end < help.size() && ((help[end] >= 'a' && help[end] <= 'z') || (help[end] == '-' && end > i + 2))) ++end;
      const std::string_view word = std::string_view(help).substr(i + 2, end - i - 2);
      if (optionOf(word, runOptionWords) || optionOf(word, previewOptionWords) || optionOf(word, restoreOptionWords)) {
        // The slash form is one character shorter, so where two spaces follow, one more is put in.
        shown += "/";
        shown += word;
        // A column after it stays where it was.
        if (help.compare(end, 2, "  ") == 0) shown += ' ';
        i = end;
        continue;
      }
    }
    // A control file named like an option, the Windows way: .\--name.
    if (help.compare(i, 4, "./--") == 0) {
      // Only "./" is passed over: the "--" after it then has "/" before it, so it does not begin
      // an option and is copied as it stands.
      shown += ".\\";
      i += 2;
      continue;
    }
    shown += help[i++];
  }
  return shown;
}

void takeCommonArgument(const std::string& argument, CommonArguments& common) {
  // "-?" on every system; "/?", "/h" and "/H" where options may begin with "/".
  const bool slashHelp = takesSlashOptions() && (argument == "/?" || argument == "/h" || argument == "/H");
  // A program must take its own "--" options out first, as they would be fatal here. A single
  // hyphen with anything but "?" after it falls through to the paths.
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
  // The usage follows only for the codes that fatalShowsUsage picks out.
  console.err("\n\n" + fatalMessage(error.code) + "\n\n" + (fatalShowsUsage(error.code) ? usage + "\n" : ""));
  return static_cast<int>(error.code);
}

}  // namespace zeltran
