#pragma once

#include <string>

namespace zeltran {

inline constexpr const char* programName = "ZELTRAN";
inline constexpr const char* programVersion = "1.20";
inline constexpr const char* defaultControlPath = "ZELTRAN.CTL";

// "ZELTRAN (v1.20)"
std::string programTitle();

// The maker's notice under the title, without its line end.
std::string noticeLine();

// "Operation complete.  Thank-you for using ZELTRAN.\n"
std::string completionLine();

}  // namespace zeltran
