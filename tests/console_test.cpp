#include "report/console.h"

#include <gtest/gtest.h>

#include <cstdio>

#include "support.h"

namespace zeltran {
namespace {

// Both streams appending to one file, as a terminal or "2>&1" would give them.
TEST(Console, KeepsTheOrderOfBothStreamsOnOneDestination) {
  for (const auto sharing : {Console::Sharing::merged, Console::Sharing::interleaved}) {
    const test::TempDir dir;
    const std::string path = dir / "both";
    std::FILE* out = std::fopen(path.c_str(), "a");
    std::FILE* err = std::fopen(path.c_str(), "a");
    std::string expected;
    {
      Console console(out, err, sharing, false);
      for (int i = 0; i < 3000; ++i) {
        const std::string progress = "progress " + std::to_string(i) + "\r";
        console.err(progress);
        expected += progress;
        if (i % 7 == 0) {
          const std::string mark = "mark " + std::to_string(i) + "\n";
          console.out(mark);
          expected += mark;
        }
      }
    }
    std::fclose(out);
    std::fclose(err);
    EXPECT_EQ(test::readFile(path), expected);
  }
}

}  // namespace
}  // namespace zeltran
