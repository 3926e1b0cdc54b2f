// Writes the manual's CONTROL FILE PITFALLS section from the table of
// reading examples and what the check says of each.
//
//     manual_pitfalls                      the section, on standard output
//     manual_pitfalls --check man/zeltran.1   exit 1 when the manual's section differs
//     manual_pitfalls --write man/zeltran.1   put the section into the manual

#include <fstream>
#include <iostream>
#include <sstream>
#include <stdexcept>
#include <string>

#include "control/control_text.h"
#include "control/reading_examples.h"
#include "control/two_readings.h"

namespace {

using namespace zeltran;

// Text as the manual's source writes it; in `code`, a hyphen is a minus sign.
std::string roff(const std::string& text, bool code = false) {
  // Throws on bytes from 0x80 up and on control characters below 0x20 other than a newline, so
  // such text stops the tool instead of reaching the manual.
  std::string out;
  for (const char c : text) {
    if (c == '\\')
      out += "\\e";
    else if (c == '-' && code)
      out += "\\-";
    else if (static_cast<unsigned char>(c) >= 0x80 || (c < 0x20 && c != '\n'))
      throw std::runtime_error("not plain text for the manual: " + text);
    else
      out.push_back(c);
  }
  // A line that starts with a dot or an apostrophe is a request to roff; the zero-width \& in
  // front makes it plain text.
  if (!out.empty() && (out.front() == '.' || out.front() == '\'')) out.insert(0, "\\&");
  return out;
}

// What the check says of an example, judged where "/" alone separates paths.
std::string checkSays(const ReadingExample& example) {
  // The example goes through the same steps in a fixed order: the parser's callback passes on
  // readings together with the settings so far, then the raw bytes are handed over, and only then
  // does finish compare the outcome.
  TwoReadings readings({-1, false});
  const ControlFile control = parseControlText(
      example.file, [&](const LineReading& reading, const ControlFile& soFar) { readings.heard(reading, soFar); });
  readings.saw(example.file);
  const CheckFindings findings = readings.finish(control);
  for (const Finding& finding : example.warns ? findings.warnings : findings.notes)
    if (finding.line != 0) return finding.text;
  // Reached when the table and the check disagree. Throwing here keeps the manual from promising a
  // warning or a note that the check does not give.
  throw std::runtime_error(std::string("the check has no ") + (example.warns ? "warning" : "note") + " for " +
                           example.shown);
}

std::string section() {
  // The literals here are already roff source and do not pass through roff(), so their hyphens and
  // backslashes are escaped by hand. The first line must stay identical to the heading that
  // withSection searches for, or the next run will not find the section.
  std::string text =
      ".SH \"CONTROL FILE PITFALLS\"\n"
      "A run reads the control file as it always has, and passes over what it does\n"
      "not understand in silence.\n"
      ".B \"zeltran\\-preview \\-\\-check\"\n"
      "reads every line twice: as a run reads it, and as a person would, generously\n"
      "(keywords with a slip, comments of other languages, numbers with units,\n"
      "quoted paths).\n"
      "Where both come to the same settings and rules, the line is clean, or a note\n"
      "says how a run reads it; where they differ, a warning says what a run does\n"
      "with the line, what it seems to say, and what to write instead; where\n"
      "nothing tells what the line means (a word that is no keyword, followed by a\n"
      "value), a warning says so.\n"
      "A line that differs is only a note when a later line sets the same again,\n"
      "so that the file as a whole comes to what it seems to say.\n"
      "These lines do not do what they seem to; after each, what the check says of\n"
      "it:\n";
  // One .TP entry: the example in bold as its tag, then the reason, then the finding on a line of
  // its own after .br.
  const auto entry = [&](const ReadingExample& example) {
    text += ".TP\n\\fB" + roff(example.shown, true) + "\\fR\n" + roff(example.because) + "\n.br\n" +
            (example.warns ? "Warning: " : "Note: ") + roff(checkSays(example)) + "\n";
  };
  // The table is walked twice, warnings here and notes further down, so its own order only matters
  // within each group.
  for (const ReadingExample& example : readingExamples())
    if (example.warns) entry(example);
  text +=
      ".TP\n"
      "A 21st rule\n"
      "Only twenty rules count.\n"
      ".TP\n"
      "\\fBDELETE A:10 C:0 D:30000\\fR\n"
      "No last call lies that far back (a user file holds dates from 1980 on):\n"
      "the rule takes only users whose last call lies in the future.\n"
      ".PP\n"
      "These look odd, but a run does what they seem to say; the check notes them\n"
      "and exits with 0:\n";
  for (const ReadingExample& example : readingExamples())
    if (!example.warns) entry(example);
  text +=
      ".PP\n"
      "The check also says what the file's bytes are: UTF-16 text, zero bytes,\n"
      "carriage returns alone between the texts of two lines, a Ctrl-Z before the\n"
      "end; a line that these make a run read otherwise is a warning.\n"
      "It also looks at the files a run would find: a\n"
      ".B USER.BBS\n"
      "that ends in a piece of a record or does not look like a user file of\n"
      "460-byte records, a log path that is a directory or that the run's own\n"
      "opening refuses (on Windows a device such as NUL, CON or COM1), and a\n"
      ".B ZELTRAN.NEW\n"
      "left by another run (one that a run removes by itself is no warning).\n";
  return text;
}

std::string readAll(const std::string& path) {
  // Binary mode keeps line ends as they are, which the byte-for-byte comparison in main relies on.
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// The manual with its section replaced by `replacement`.
std::string withSection(const std::string& manual, const std::string& replacement) {
  const std::size_t start = manual.find(".SH \"CONTROL FILE PITFALLS\"\n");
  // The search for the next heading begins after this one's own start. When the first search
  // failed, npos is passed on as it is, because npos + 1 would wrap to 0 and search from the top.
  const std::size_t end = start == std::string::npos ? start : manual.find("\n.SH ", start + 1);
  if (start == std::string::npos || end == std::string::npos)
    throw std::runtime_error("the manual has no CONTROL FILE PITFALLS section");
  // end is the newline before the next .SH, so end + 1 keeps that heading whole, while the
  // replacement brings its own final newline. This needs another section after this one; as the
  // manual's last section it would be reported as not found.
  return manual.substr(0, start) + replacement + manual.substr(end + 1);
}

}  // namespace

int main(int argc, char** argv) {
  try {
    // Built before the arguments are looked at, so an example that the check contradicts ends the
    // run with 2 in every mode.
    const std::string wanted = section();
    if (argc == 1) {
      std::cout << wanted;
      return 0;
    }
    const std::string option = argv[1];
    if (argc != 3 || (option != "--check" && option != "--write")) {
      std::cerr << "usage: manual_pitfalls [--check | --write MANUAL]\n";
      return 2;
    }
    const std::string manual = readAll(argv[2]);
    // Throws before anything is written, so a manual without the section is left as it was.
    const std::string updated = withSection(manual, wanted);
    if (option == "--check") {
      // 0 means up to date and 1 means different; usage errors and exceptions give 2, so a caller
      // can tell a stale manual from a failed run.
      if (updated == manual) return 0;
      std::cerr << argv[2] << ": the CONTROL FILE PITFALLS section is not what the check says; run manual_pitfalls "
                              "--write "
                << argv[2] << "\n";
      return 1;
    }
    // Opening truncates the manual, which is fine at this point because the full new text is
    // already in memory.
    std::ofstream(argv[2], std::ios::binary) << updated;
    return 0;
  } catch (const std::exception& error) {
    std::cerr << "manual_pitfalls: " << error.what() << "\n";
    return 2;
  }
}
