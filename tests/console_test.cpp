#include "report/console.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <thread>

#include "base/platform.h"
#include "support.h"

namespace zeltran {
namespace {

// Both streams opened on one file apart (">f 2>f"): one buffer must serve
// both, or each would write over the other.
TEST(Console, KeepsTheOrderOfBothStreamsOnOneDestination) {
  {
    const test::TempDir dir;
    const std::string path = dir / "both";
    std::FILE* out = std::fopen(path.c_str(), "w");
    std::FILE* err = std::fopen(path.c_str(), "w");
    ASSERT_TRUE(sameDestination(out, err));
    std::string expected;
    {
      Console console(out, err, Console::Sharing::merged, false);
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

TEST(Console, OnATerminalShowsPendingTextWithoutAnotherWrite) {
  const test::TempDir dir;
  std::FILE* out = std::fopen((dir / "out").c_str(), "w");
  std::FILE* err = std::fopen((dir / "err").c_str(), "w");
  {
    Console console(out, err, Console::Sharing::separate, true);
    console.err("Processing: A STALLED READ\r");
    // However busy the machine: the console's own thread writes it, with no
    // other call from here.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (test::readFile(dir / "err").empty() && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(test::readFile(dir / "err"), "Processing: A STALLED READ\r");
  }
  std::fclose(out);
  std::fclose(err);
}

}  // namespace
}  // namespace zeltran
