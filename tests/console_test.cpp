#include "report/console.h"

#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <cstdio>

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
  // The write is awaited as an event of the file, not for a time: however
  // busy the machine, the console's own thread writes it, with no other call
  // from here (a console that never writes hangs the test until its limit).
  const int watch = inotify_init1(IN_CLOEXEC);
  ASSERT_GE(watch, 0);
  ASSERT_GE(inotify_add_watch(watch, (dir / "err").c_str(), IN_MODIFY), 0);
  {
    Console console(out, err, Console::Sharing::separate, true);
    console.err("Processing: A STALLED READ\r");
    alignas(inotify_event) char event[sizeof(inotify_event) + 256];
    ASSERT_GT(read(watch, event, sizeof event), 0);
    EXPECT_EQ(test::readFile(dir / "err"), "Processing: A STALLED READ\r");
  }
  close(watch);
  std::fclose(out);
  std::fclose(err);
}

}  // namespace
}  // namespace zeltran
