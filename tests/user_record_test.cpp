#include "userfile/user_record.h"

#include <gtest/gtest.h>

#include "support.h"

namespace zeltran {
namespace {

TEST(UserRecord, DecodesItsFieldsLittleEndian) {
  UserBlock block = makeUserRecord({"JOHN SMITH", 0x0102, 0x0304, 0x0002, 0x1E6F}, 7);
  const UserRecord record{block};
  EXPECT_EQ(userName(record), "JOHN SMITH");
  EXPECT_EQ(userAccess(record), 0x0102);
  EXPECT_EQ(userCalls(record), 0x0304);
  EXPECT_EQ(block[userField::calls], 0x04);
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
  for (const Case c : {Case{0, false, false}, Case{1, true, false}, Case{2, false, true}, Case{3, true, true},
                       Case{0x41, true, false}, Case{0xFFFC, false, false}}) {
    UserBlock block = makeUserRecord({"X", 1, 1, c.status, 0}, 0);
    const UserRecord record{block};
    EXPECT_EQ(isDeleted(record), c.deleted) << c.status;
    EXPECT_EQ(isPermanent(record), c.permanent) << c.status;
  }
}

TEST(UserRecord, MarkingRewritesOnlyTheStatusWord) {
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

}  // namespace
}  // namespace zeltran
