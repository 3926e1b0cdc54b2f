// The layers of the sources point down: a file includes files of its own
// folder or of a lower one, never of a higher one; and the pure core (text
// rules, record view, day numbers, the decision, the line texts) does no I/O
// of its own.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>

namespace zeltran {
namespace {

namespace fs = std::filesystem;

// From the bottom up.
const std::map<std::string, int> layerOf = {
    {"base", 0}, {"control", 1}, {"userfile", 2}, {"report", 3}, {"driver", 4},
};

const std::set<std::string> pureCore = {
    "base/shown_text",      "control/control_text", "control/person_reading", "userfile/day_number", "userfile/user_record", "userfile/verdict",
    "userfile/record_lines",
};

// What the pure core may use below it: no platform calls, no file handles.
const std::set<std::string> allowedUnderTheCore = {"base/fatal.h", "base/program.h", "base/local_time.h",
                                                    "base/shown_text.h"};

std::vector<std::string> projectIncludes(const fs::path& file) {
  static const std::regex include(R"(^\s*#\s*include\s+"([^"]+)\")");
  std::vector<std::string> found;
  std::ifstream in(file);
  std::smatch match;
  for (std::string line; std::getline(in, line);)
    if (std::regex_search(line, match, include)) found.push_back(match[1]);
  return found;
}

TEST(Layers, IncludesPointDown) {
  const fs::path sources = ZELTRAN_SOURCE_DIR;
  int files = 0;
  for (const auto& entry : fs::recursive_directory_iterator(sources)) {
    if (!entry.is_regular_file()) continue;
    const fs::path relative = fs::relative(entry.path(), sources);
    const std::string folder = relative.begin()->string();
    ASSERT_TRUE(layerOf.count(folder)) << "a folder of no known layer: " << folder;
    const std::string stem = (relative.parent_path() / relative.stem()).generic_string();
    ++files;
    for (const std::string& included : projectIncludes(entry.path())) {
      SCOPED_TRACE(relative.generic_string() + " includes " + included);
      const std::string includedFolder = fs::path(included).begin()->string();
      ASSERT_TRUE(layerOf.count(includedFolder));
      EXPECT_LE(layerOf.at(includedFolder), layerOf.at(folder));
      if (pureCore.count(stem)) {
        const std::string includedStem =
            (fs::path(included).parent_path() / fs::path(included).stem()).generic_string();
        EXPECT_TRUE(pureCore.count(includedStem) || allowedUnderTheCore.count(included));
      }
    }
  }
  EXPECT_GT(files, 20);  // the walk found the sources
}

// Inside a folder too: no file reaches back, through the includes of its
// own folder, to a file that includes it (a source and its header are one).
TEST(Layers, NoIncludeRunsBackUpInsideAFolder) {
  const fs::path sources = ZELTRAN_SOURCE_DIR;
  std::map<std::string, std::set<std::string>> uses;  // "driver/check" -> {"driver/arguments"}
  const auto stemOf = [](const fs::path& path) { return (path.parent_path() / path.stem()).generic_string(); };
  for (const auto& entry : fs::recursive_directory_iterator(sources)) {
    if (!entry.is_regular_file()) continue;
    const fs::path relative = fs::relative(entry.path(), sources);
    const std::string stem = stemOf(relative);
    uses[stem];
    for (const std::string& included : projectIncludes(entry.path())) {
      const std::string includedStem = stemOf(included);
      if (includedStem != stem && fs::path(included).parent_path() == relative.parent_path())
        uses[stem].insert(includedStem);
    }
  }
  for (const auto& [start, direct] : uses) {
    std::set<std::string> reached;
    std::vector<std::string> ahead(direct.begin(), direct.end());
    while (!ahead.empty()) {
      const std::string next = ahead.back();
      ahead.pop_back();
      if (!reached.insert(next).second) continue;
      for (const std::string& further : uses[next]) ahead.push_back(further);
    }
    EXPECT_FALSE(reached.count(start)) << start << " reaches back to itself through the includes of its folder";
  }
}

}  // namespace
}  // namespace zeltran
