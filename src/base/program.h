#pragma once

#include <string>

namespace zeltran {

inline constexpr const char* programName = "ZELTRAN";
inline constexpr const char* programVersion = "1.20";
inline constexpr const char* defaultControlPath = "ZELTRAN.CTL";
// How the programs name themselves in a message on standard error.
inline constexpr const char* commandName = "zeltran";
inline constexpr const char* previewCommandName = "zeltran-preview";
inline constexpr const char* restoreCommandName = "zeltran-restore";

// "ZELTRAN (v1.20)"
std::string programTitle();

// What --version shows: "zeltran 1.20\n".
std::string versionLine(const char* command);

// The maker's notice under the title, without its line end.
std::string noticeLine();

// "Operation complete.  Thank-you for using ZELTRAN.\n"
std::string completionLine();

}  // namespace zeltran
