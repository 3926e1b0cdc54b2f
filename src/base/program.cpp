/*
 * Builds short texts that the programs print about themselves; title, version and completion lines
 * draw on the constants in the header, while the notice is fixed here.
 */
#include "base/program.h"

#include <cstdio>

namespace zeltran {

std::string programTitle() { return std::string(programName) + " (v" + programVersion + ")"; }

std::string versionLine(const char* command) { return std::string(command) + " " + programVersion + "\n"; }

std::string noticeLine() {
  char text[96];
  std::snprintf(text, sizeof text, "Free software, %s.  Provided as is, without warranty.", "1995");
  return text;
}

std::string completionLine() { return std::string("Operation complete.  Thank-you for using ") + programName + ".\n"; }

}  // namespace zeltran
