/*
 * Checks how user records are decoded and changed in memory, and how names are quoted. Most record
 * tests let makeUserRecord lay a spec into a byte block, wrap the block in a read-only or writable
 * view, and compare what the accessors return with the spec.
 */
#include "userfile/user_record.h"

#include <gtest/gtest.h>

#include "base/platform.h"
#include "support.h"

namespace zeltran {
namespace {

TEST(UserRecord, DecodesItsFieldsLittleEndian) {
  UserBlock block = makeUserRecord({"JOHN SMITH", 0x0102, 0x0304, 0x0002, 0x1E6F}, 7);
  const UserRecord record{block};
  EXPECT_EQ(userName(record), "JOHN SMITH");
  EXPECT_EQ(userAccess(record), 0x0102);
  EXPECT_EQ(userCalls(record), 0x0304);
  // Looks at the raw byte too: a writer and a reader that both swapped the halves would still
  // agree on 0x0304.
  EXPECT_EQ(block[userField::calls], 0x04);
  // 0x1E6F from the low bits up: day 0x0F = 15, the next four bits give month 3, and the top seven
  // give 15, so 1980 + 15 = 1995.
  const CallDate last = lastCallDate(record);
  EXPECT_EQ(last.day, 15u);
  EXPECT_EQ(last.month, 3u);
  EXPECT_EQ(last.year, 1995u);
  EXPECT_TRUE(isPermanent(record));
  EXPECT_FALSE(isDeleted(record));
}

TEST(UserRecord, StatusBits) {
  struct Case {
    std::uint16_t status;
    bool deleted, permanent;
  };
  // Bit 0 means deleted, bit 1 permanent; 0x41 and 0xFFFC show that the other bits change neither
  // answer.
  for (const Case c : {Case{0, false, false}, Case{1, true, false}, Case{2, false, true}, Case{3, true, true},
                       Case{0x41, true, false}, Case{0xFFFC, false, false}}) {
    UserBlock block = makeUserRecord({"X", 1, 1, c.status, 0}, 0);
    const UserRecord record{block};
    EXPECT_EQ(isDeleted(record), c.deleted) << c.status;
    EXPECT_EQ(isPermanent(record), c.permanent) << c.status;
  }
}

TEST(UserRecord, MarkingRewritesOnlyTheStatusWord) {
  // The old status has high bits set, so the expected 1 proves that the whole word is replaced;
  // setting bit 0 alone would leave 0xF0F5.
  UserBlock block = makeUserRecord({"ANN", 5, 9, 0xF0F4, 0x1E6F}, 3);
  const UserBlock before = block;
  const WritableUserRecord record{block};
  markDeleted(record);
  EXPECT_EQ(userStatus(record), 1);
  for (std::size_t i = 0; i < userRecordSize; ++i) {
    if (i != userField::status && i != userField::status + 1) {
      EXPECT_EQ(block[i], before[i]) << "byte " << i;
    }
  }
}

TEST(UserRecord, NameWithoutZeroByteStopsAtTheRecordEnd) {
  UserBlock block;
  block.fill('N');
  EXPECT_EQ(userName(UserRecord{block}).size(), userRecordSize);
  block[40] = 0;
  EXPECT_EQ(userName(UserRecord{block}).size(), 40u);
}

// A name in a suggested command, quoted for the shell of the system the
// program runs on; nothing where no quoted form can be typed.
TEST(UserRecord, NamesAreQuotedForTheSystemsShell) {
  struct Case {
    const char* name;
    std::optional<std::string> posix, windows;
  };
  const Case cases[] = {
      {"ALICE MILLER", "'ALICE MILLER'", "\"ALICE MILLER\""},
      {"O'BRIEN", "'O'\\''BRIEN'", "\"O'BRIEN\""},
      {"A & B | C", "'A & B | C'", "\"A & B | C\""},
      {"SAY \"HI\"", "'SAY \"HI\"'", std::nullopt},
      {"100% $ `X`", "'100% $ `X`'", std::nullopt},
      {"BELL\aMAN", std::nullopt, std::nullopt},
      {"DEL\x7F", std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each run tests one column, the one for the system it runs on.
    EXPECT_EQ(shellQuoted(c.name), takesSlashOptions() ? c.windows : c.posix);
  }
}

}  // namespace
}  // namespace zeltran
