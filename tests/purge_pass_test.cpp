#include "userfile/purge_pass.h"

#include <gtest/gtest.h>

#include <thread>
#include <chrono>

#include "base/fatal.h"
#include "report/activity_log.h"
#include "report/console.h"
#include "support.h"
#include "userfile/block_pipeline.h"
#include "userfile/record_reader.h"
#include "userfile/record_lines.h"
#include "userfile/user_files.h"
#include "userfile/verdict.h"

namespace zeltran {
namespace {

using test::june15th1995;
using test::user;

const DayNumber june15th = dayNumber(6, 15, 1995);

struct JudgeCase {
  const char* what;
  UserSpec user;
  std::uint64_t recordNumber;
  RunSettings settings;
  Examination examination;
  int ruleIndex;
  bool keep;
};

RunSettings with(bool chkFirst, bool purge, bool keepNoCalls) {
  RunSettings s;
  s.chkFirst = chkFirst;
  s.purge = purge;
  s.keepNoCalls = keepNoCalls;
  return s;
}

const PurgeRuleTable judgeRules = {{10, 3, 90}, {5, 0, 365}, {100, 0, 1000}};

const JudgeCase judgeCases[] = {
    {"equal values match", user("A", 10, 3, 90), 2, {}, Examination::examined, 0, true},
    {"one day short", user("A", 10, 3, 89), 2, {}, Examination::examined, -1, true},
    {"one call too many", user("A", 10, 4, 90), 2, {}, Examination::examined, -1, true},
    {"access too high", user("A", 11, 3, 90), 2, {}, Examination::examined, -1, true},
    {"calls 0 matches any calls", user("A", 5, 9000, 365), 2, {}, Examination::examined, 1, true},
    {"two rules match, the first wins", user("A", 5, 1, 400), 2, {}, Examination::examined, 0, true},
    {"sysop record passed over", user("S", 1, 1, 5000), 1, {}, Examination::sysopRecord, -1, true},
    {"sysop record examined with CHKFIRST", user("S", 1, 1, 5000), 1, with(true, false, false), Examination::examined,
     0, true},
    {"record 65537 is not the sysop's", user("S", 1, 1, 5000), 65537, {}, Examination::examined, 0, true},
    {"permanent never judged", user("P", 1, 1, 5000, 2), 2, with(false, true, false), Examination::permanent, -1, true},
    {"deleted and permanent kept", user("P", 1, 1, 5000, 3), 2, with(false, true, false), Examination::permanent, -1,
     true},
    {"no calls kept with KEEPNOCALLS", user("N", 1, 0, 5000), 2, with(false, false, true), Examination::noCalls, -1,
     true},
    {"no calls judged without KEEPNOCALLS", user("N", 1, 0, 5000), 2, {}, Examination::examined, 0, true},
    {"matched record dropped under PURGE", user("A", 10, 3, 90), 2, with(false, true, false), Examination::examined, 0,
     false},
    {"deleted before the run dropped under PURGE", user("D", 500, 3, 1, 1), 2, with(false, true, false),
     Examination::examined, -1, false},
    {"deleted sysop record dropped under PURGE", user("S", 1, 1, 1, 1), 1, with(false, true, false),
     Examination::sysopRecord, -1, false},
    {"deleted record kept without PURGE", user("D", 500, 3, 1, 1), 2, {}, Examination::examined, -1, true},
    {"future last call counts as today", user("F", 1, 1, -400), 2, {}, Examination::examined, -1, true},
};

TEST(JudgeRecord, DecidesExaminationRuleAndKeep) {
  for (const JudgeCase& c : judgeCases) {
    UserBlock block = makeUserRecord(c.user, 0);
    const Verdict verdict = judgeRecord(UserRecord{block}, c.recordNumber, c.settings, judgeRules, june15th);
    EXPECT_EQ(verdict.examination, c.examination) << c.what;
    EXPECT_EQ(verdict.ruleIndex, c.ruleIndex) << c.what;
    EXPECT_EQ(verdict.keep, c.keep) << c.what;
  }
}

TEST(JudgeRecord, DayCountOfAnAllZeroDate) {
  UserBlock block = makeUserRecord({"Z", 1, 1, 0, 0}, 0);
  EXPECT_EQ(judgeRecord(UserRecord{block}, 2, {}, judgeRules, june15th).dayCount, 5676);
}

TEST(ConsoleLines, ProgressAndMarkingFormats) {
  std::string line;
  formatProgressLine(line, "JOHN SMITH");
  EXPECT_EQ(line, "Processing: JOHN SMITH                          \r");
  formatMarkingLine(line, "JOHN SMITH", 5, 0, 400, false);
  EXPECT_EQ(line, "Marking: JOHN SMITH               A=5     C=0     D=400");
  formatMarkingLine(line, "JOHN SMITH", 5, 0, 400, true);
  EXPECT_EQ(line, "Purging: JOHN SMITH               A=5     C=0     D=400");
  // Widths are minimums: a long name and wide numbers push the columns on.
  formatMarkingLine(line, "A NAME OF TWENTY-SIX CHARS", 65535, 65535, 65535, false);
  EXPECT_EQ(line, "Marking: A NAME OF TWENTY-SIX CHARSA=65535 C=65535 D=65535");
  formatProgressLine(line, std::string(40, 'L'));
  EXPECT_EQ(line, "Processing: " + std::string(40, 'L') + "\r");
  // A line is made afresh whatever was in the buffer before.
  formatProgressLine(line, "AL");
  EXPECT_EQ(line, "Processing: AL" + std::string(34, ' ') + "\r");
}

// Every control byte, and nothing else, shows as '?', wherever it stands.
TEST(ConsoleLines, ControlBytesAreFoundWhereverTheyStand) {
  for (int value = 0; value < 256; ++value) {
    const std::string name = "AB" + std::string(1, static_cast<char>(value)) + "C";
    EXPECT_EQ(shownName(name)[2] == '?' && value != '?', isControlByte(static_cast<char>(value))) << value;
  }
  EXPECT_EQ(shownName("A\x1b]0;X\x07" "B\x7f\xe9"), "A?]0;X?B?\xe9");
  // The lines look through the padded name; a control byte shows as '?' at
  // any place of a short or a long name, and nothing else changes.
  std::string line;
  for (std::size_t length = 1; length <= 41; ++length) {
    for (std::size_t place = 0; place < length; ++place) {
      std::string name(length, '\xe9'), shown = name;
      name[place] = '\x1b';
      shown[place] = '?';
      formatProgressLine(line, name);
      ASSERT_EQ(line, "Processing: " + shown + std::string(length < 36 ? 36 - length : 0, ' ') + "\r") << length;
      formatMarkingLine(line, name, 1, 2, 3, false);
      ASSERT_EQ(line.substr(0, 9 + std::max<std::size_t>(length, 25)),
                "Marking: " + shown + std::string(length < 25 ? 25 - length : 0, ' '))
          << length;
    }
  }
}

TEST(CompleteUserPath, AddsTheSeparatorOnlyWhenMissing) {
  EXPECT_EQ(userFilePrefix(""), "");
  EXPECT_EQ(userFilePrefix("/srv/bbs"), "/srv/bbs/");
  EXPECT_EQ(userFilePrefix("/srv/bbs/"), "/srv/bbs/");
  EXPECT_EQ(userFilePrefix("c:"), "c:");
  EXPECT_EQ(userFilePrefix("c:\\bbs\\"), "c:\\bbs\\");
}

}  // namespace
}  // namespace zeltran

namespace zeltran {
namespace {

// A board that cuts the user file short while the pass reads it: the pass
// ends early, and the swap finds the file changed and leaves it alone.
TEST(RunPurgePass, AUserFileCutShortDuringThePassIsFatal5AndNothingIsSwapped) {
  const test::TempDir board;
  const std::string users = test::boardOf(20'000);
  test::writeFile(board / "USER.BBS", users);
  RunSettings settings;
  settings.userPath = board.path().string();
  const std::uint64_t cutAt = 5'000;
  try {
    UserFileReplacement files(settings, "");
    std::uint64_t seen = 0;
    const PassTotals totals = runPurgePass({files.userFile(), files.newFile(), "ZELTRAN.NEW"}, settings, {{1, 0, 1}}, 0,
                                           {[&](std::string_view) {
                                              if (++seen == cutAt)
                                                std::filesystem::resize_file(board / "USER.BBS", cutAt * userRecordSize);
                                            },
                                            [](std::string_view) {}});
    EXPECT_LT(totals.records, 20'000u);
    files.commit();
    ADD_FAILURE() << "no fatal error";
  } catch (const FatalError& error) {
    EXPECT_EQ(error.code, FatalCode::cannotRead);
  }
  EXPECT_EQ(test::readFile(board / "USER.BBS"), users.substr(0, cutAt * userRecordSize));
  EXPECT_FALSE(std::filesystem::exists(board / "ZELTRAN.NEW"));
  EXPECT_FALSE(std::filesystem::exists(board / "USER.BB$"));
}

TEST(RunPurgePass, ReadErrorIsFatal5AndLeavesTheBoardAsItWas) {
  const test::TempDir board;
  const std::string users = test::boardOf(10);
  test::writeFile(board / "USER.BBS", users);
  RunSettings settings;
  settings.userPath = board.path().string();
  {
    const UserFileReplacement files(settings, "");
    ASSERT_TRUE(std::filesystem::exists(board / "ZELTRAN.NEW"));
    // A directory opens for reading but every read of it fails.
    const FileHandle unreadable(std::fopen(board.path().c_str(), "rb"));
    try {
      runPurgePass({unreadable.get(), files.newFile(), "ZELTRAN.NEW"}, settings, {{1, 0, 1}}, 0, {[](std::string_view) {}, [](std::string_view) {}});
      ADD_FAILURE() << "no fatal error";
    } catch (const FatalError& error) {
      EXPECT_EQ(error.code, FatalCode::cannotRead);
    }
  }
  EXPECT_EQ(test::readFile(board / "USER.BBS"), users);
  EXPECT_FALSE(std::filesystem::exists(board / "ZELTRAN.NEW"));
  EXPECT_FALSE(std::filesystem::exists(board / "USER.BB$"));
}

}  // namespace
}  // namespace zeltran

namespace zeltran {
namespace {

// Whichever thread reads a block, the pass gets the records in file order,
// and the new file gets what the pass handed over, in that order.
TEST(BlockPipeline, KeepsTheFileOrderWhoeverReads) {
  const test::TempDir dir;
  const std::string users = test::boardOf(2000) + "frag";
  test::writeFile(dir / "in", users);
  std::FILE* input = std::fopen((dir / "in").c_str(), "rb");
  std::FILE* output = std::fopen((dir / "out").c_str(), "wb");
  ASSERT_TRUE(input && output);
  std::string seen;
  {
    RecordReader reader(input);
    BlockPipeline blocks(reader, output, 3 * userRecordSize, 3);
    for (int block = 0;; ++block) {
      const std::span<std::uint8_t> records = blocks.nextBlock();
      if (records.empty()) break;
      seen.append(reinterpret_cast<const char*>(records.data()), records.size());
      // Now and then the pass is slow, and the other thread reads ahead.
      if (block % 50 == 0) std::this_thread::sleep_for(std::chrono::milliseconds(2));
      blocks.write(records, records.size());
    }
    EXPECT_TRUE(blocks.finish());
    EXPECT_EQ(reader.fragmentBytes(), 4u);
  }
  std::fclose(input);
  std::fclose(output);
  EXPECT_EQ(seen, users.substr(0, 2000 * userRecordSize));
  EXPECT_EQ(test::readFile(dir / "out"), seen);
}

// Ten users through a pipeline of two blocks of two records into `output`.
struct PipelineEnd {
  bool finished;
  bool failed;
  int error;
};

PipelineEnd carryTenUsers(std::FILE* output) {
  const test::TempDir dir;
  test::writeFile(dir / "in", test::boardOf(10));
  const FileHandle input(std::fopen((dir / "in").c_str(), "rb"));
  EXPECT_TRUE(input && output);
  std::setvbuf(output, nullptr, _IONBF, 0);
  RecordReader reader(input.get());
  BlockPipeline blocks(reader, output, 2 * userRecordSize, 2);
  while (true) {
    const std::span<std::uint8_t> records = blocks.nextBlock();
    if (records.empty()) break;
    blocks.write(records, records.size());
  }
  const bool finished = blocks.finish();
  return {finished, blocks.failed(), blocks.error()};
}

TEST(BlockPipeline, AFailedWriteStaysFailedThroughTheBlocksAfterIt) {
  const FileHandle full(std::fopen("/dev/full", "wb"));
  const PipelineEnd end = carryTenUsers(full.get());
  EXPECT_FALSE(end.finished);
  EXPECT_TRUE(end.failed);
  EXPECT_EQ(end.error, ENOSPC);
}

// A new file whose first write fails and whose later writes succeed, as a
// disk that was full for a moment: the pass must still fail, with nothing
// written after the failure, or it would put a short file in place.
TEST(BlockPipeline, AWriteThatFailsOnceFailsThePassEvenWhenLaterWritesSucceed) {
  struct Flaky {
    int calls = 0;
    std::string written;
  } flaky;
  cookie_io_functions_t calls{};
  calls.write = [](void* cookie, const char* bytes, std::size_t size) -> ssize_t {
    auto& state = *static_cast<Flaky*>(cookie);
    if (state.calls++ == 0) {
      errno = EIO;
      return -1;
    }
    state.written.append(bytes, size);
    return static_cast<ssize_t>(size);
  };
  const FileHandle output(fopencookie(&flaky, "wb", calls));
  const PipelineEnd end = carryTenUsers(output.get());
  EXPECT_FALSE(end.finished);
  EXPECT_TRUE(end.failed);
  EXPECT_EQ(end.error, EIO);
  // No block after the failed one is written: whatever the library made of
  // that one write, less than two blocks' bytes reach the file.
  EXPECT_LT(flaky.written.size(), 2 * 2 * userRecordSize);
}

}  // namespace
}  // namespace zeltran
